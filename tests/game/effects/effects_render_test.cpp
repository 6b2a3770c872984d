// The explosion and the smoke cloud rendered off-screen (EGL surfaceless; skipped where there is no EGL): a
// blast is a bright ball that dims, a grown cloud is grey smoke in front of the dark sky, and a cloud
// dissolved past 1/1.3 shows nothing.
#include "engine/gles/gles_render_device.h"
#include "engine/io/image.h"
#include "engine/render/environment.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"
#include "engine/scene/world_environment.h"
#include "game/effects/shot_fx_explosion.h"
#include "game/effects/smoke_cloud.h"
#include "tests/game/effects/effects_test_util.h"

#include <cstdlib>

namespace game {
namespace {

using engine::Color;
using engine::Image;
using engine::Vector3;

// Odd sizes give the picture a true centre pixel: 161 / 2 = 80 has 80 columns on either side.
constexpr int W = 161;
constexpr int H = 121;

// Adds a device, a dark sky and a camera to the effects tree. Each test places the camera,
// advances the effect and judges single pixels or a pixel count by wide bounds, not by an exact
// picture.
class EffectsRenderTest : public test::EffectsTreeTest
{
protected:
    void SetUp() override
    {
        test::EffectsTreeTest::SetUp();
        engine::GlesRenderDevice::CreateResult r = engine::GlesRenderDevice::create_offscreen();
        if (!r.ok)
        {
            // Skipping in SetUp also keeps the test body from running, so the tests can use
            // `device` and `camera` without a null check.
            GTEST_SKIP() << "kein GLES 3 ohne Fenster: " << r.message;
        }
        device = r.device;
        harness.tree().extension<engine::RenderSync>().set_device(device);
        harness.tree().extension<engine::MainViewport>().set_size({W, H});
        auto env = std::make_shared<engine::Environment>();
        env->background_mode = engine::Environment::BackgroundMode::COLOR;
        env->background_color = {0.05, 0.06, 0.08};
        harness.root()->create_child<engine::WorldEnvironment>("Sky")->set_environment(env);
        camera = harness.root()->create_child<engine::Camera3D>("Eye");
        camera->set_fov(50.0);
    }

    // Steps one frame and reads that frame back, so each call also ages the effects a little. With
    // the environment variable set, the picture is saved for a look as well; a failed save does
    // not fail the test.
    Image render(const char* label)
    {
        harness.step_frames(1);
        Image image = device->read_main();
        if (const char* dir = std::getenv("VT_RENDER_TEST_DIR"); dir != nullptr)
        {
            (void)engine::save_png(image, std::string(dir) + "/EffectsRenderTest_" + label + ".png");
        }
        return image;
    }

    /// Pixels of the centre third that differ clearly from the sky.
    static int smoky_pixels(const Image& image)
    {
        int n = 0;
        // The integer bounds give columns 53 to 106 and rows 40 to 79, which is 54 * 40 = 2160
        // pixels.
        for (int y = H / 3; y < 2 * H / 3; ++y)
        {
            for (int x = W / 3; x < 2 * W / 3; ++x)
            {
                const Color c = image.get_pixel(x, y);
                // The lower bound on red is what keeps the sky out, since its red and blue are
                // close together too.
                const bool grey = c.r > 0.3 && c.r < 0.95 && std::abs(c.r - c.b) < 0.12;
                n += grey ? 1 : 0;
            }
        }
        return n;
    }

    std::shared_ptr<engine::GlesRenderDevice> device;
    engine::Camera3D* camera = nullptr;
};

TEST_F(EffectsRenderTest, ABlastIsABrightBallThatDims)
{
    camera->look_at_from_position({0.0, 1.0, 6.0}, {0.0, 1.0, 0.0}, Vector3::UP);
    ShotFXExplosion* pool = ShotFXExplosion::warm(&harness.tree());
    pool->blast({0.0, 1.0, 0.0}, 6.0);
    harness.step(0.1);
    // The camera looks straight at the blast, so its middle falls on the centre pixel, while the
    // corner pixel must still show sky.
    const Image image = render("blast");
    const Color centre = image.get_pixel(W / 2, H / 2);
    EXPECT_GT(centre.r, 0.8);
    EXPECT_GT(centre.g, 0.6);
    EXPECT_LT(image.get_pixel(2, 2).r, 0.2);
    // Fading, it dims; the blue channel saturates last, so it stays warm.
    harness.step(0.25);
    const Color late = render("blast_late").get_pixel(W / 2, H / 2);
    EXPECT_GT(late.r, 0.2);
    EXPECT_LT(late.r, centre.r - 0.3);
    EXPECT_GT(late.r, late.b);
    // A whole blast time on top of what has already passed, so the ball must be gone and the
    // centre dark again.
    harness.step(ShotFXExplosion::BLAST_TIME);
    EXPECT_LT(render("blast_gone").get_pixel(W / 2, H / 2).r, 0.2);
}

TEST_F(EffectsRenderTest, ACloudShowsSmokeUntilItDissolves)
{
    camera->look_at_from_position({0.0, 2.0, 12.0}, {0.0, 1.5, 0.0}, Vector3::UP);
    engine::Dictionary params;
    params[engine::Variant("radius")] = 3.0;
    params[engine::Variant("grow_s")] = 1.0;
    params[engine::Variant("duration_s")] = 20.0;
    params[engine::Variant("fade_s")] = 4.0;
    // At age 2.0 the cloud is past its 1 s of growth and far from the fade, which starts at 20 - 4
    // = 16 s.
    auto* cloud = static_cast<SmokeCloud*>(harness.root()->add_child(SmokeCloud::create({}, params, 2.0)));
    ASSERT_NE(cloud->material()->shader(), nullptr);
    const Image full = render("smoke");
    const int smoke = smoky_pixels(full);
    // At least a third of the window must be smoke: 53 * 40 / 3 = 706 pixels.
    EXPECT_GT(smoke, (W / 3) * (H / 3) / 3);
    // The old cloud leaves with the frame that the next render steps, so it cannot show in the
    // second picture.
    cloud->queue_free();
    // 80 % into the fade: dissolve 0.8 > 1 / 1.3, every fragment is gone.
    auto* gone = static_cast<SmokeCloud*>(harness.root()->add_child(SmokeCloud::create({}, params, 19.2)));
    EXPECT_GT(gone->dissolve_amount(), 1.0 / 1.3);
    const Image dissolved = render("smoke_dissolved");
    EXPECT_EQ(smoky_pixels(dissolved), 0);
}

}  // namespace
}  // namespace game
