// A tracer rendered off-screen (EGL surfaceless; skipped where there is no EGL): a thin warm streak that is
// brightest at the bullet and fades towards its tail.
#include "engine/gles/gles_render_device.h"
#include "engine/io/image.h"
#include "engine/render/environment.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"
#include "engine/scene/world_environment.h"
#include "game/effects/shot_visuals.h"
#include "tests/game/weapons/weapon_test_util.h"

#include <cstdlib>

namespace game {
namespace {

using engine::Color;
using engine::Image;
using engine::Vector3;

constexpr int W = 640;
constexpr int H = 480;

class ShotVisualsRenderTest : public test::WeaponTreeTest
{
protected:
    void SetUp() override
    {
        test::WeaponTreeTest::SetUp();
        engine::GlesRenderDevice::CreateResult r = engine::GlesRenderDevice::create_offscreen();
        if (!r.ok)
        {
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
        camera->set_fov(40.0);
        camera->look_at_from_position({0.0, 1.7, 0.0}, {0.0, 1.7, -3.0}, Vector3::UP);
        visuals = harness.root()->create_child<ShotVisuals>("ShotVisuals");
    }

    Image render(const char* label)
    {
        Image image = device->read_main();
        if (const char* dir = std::getenv("VT_RENDER_TEST_DIR"); dir != nullptr)
        {
            (void)engine::save_png(image, std::string(dir) + "/ShotVisualsRenderTest_" + label + ".png");
        }
        return image;
    }

    /// The brightest red of column `x`, and the row it is in.
    static std::pair<double, int> column_peak(const Image& image, int x)
    {
        double best = 0.0;
        int row = -1;
        for (int y = 0; y < H; ++y)
        {
            const double r = image.get_pixel(x, y).r;
            if (r > best)
            {
                best = r;
                row = y;
            }
        }
        return {best, row};
    }

    std::shared_ptr<engine::GlesRenderDevice> device;
    engine::Camera3D* camera = nullptr;
    ShotVisuals* visuals = nullptr;
};

TEST_F(ShotVisualsRenderTest, TracerIsAWarmStreakFadingFromTheBullet)
{
    // A shot crossing 3 m in front of the eye from left to right, its bullet just right of the centre.
    visuals->_spawn_shot(7, {{-60.0, 1.7, -3.0}, {60.0, 1.7, -3.0}}, CartridgeLibrary::Kind::RIFLE);
    harness.step_once(60.5 / 780.0);
    const Image image = render("tracer");

    // Just behind the bullet the streak is warm and bright, on the row of the eye's height.
    const auto [head, head_row] = column_peak(image, W / 2 + 20);
    ASSERT_GE(head_row, 0);
    EXPECT_NEAR(head_row, H / 2, 4);
    const Color c = image.get_pixel(W / 2 + 20, head_row);
    EXPECT_GT(c.r, 0.4);
    EXPECT_GT(c.r, c.g);
    EXPECT_GT(c.g, c.b);
    // Thin: a few pixels above it the background shows.
    EXPECT_LT(image.get_pixel(W / 2 + 20, head_row - 6).r, 0.1);
    // Farther back along the tail it is dimmer; past the bullet there is nothing.
    const auto [tail, tail_row] = column_peak(image, 40);
    EXPECT_LT(tail, head);
    EXPECT_GT(tail, 0.08);
    EXPECT_LT(column_peak(image, W - 20).first, 0.1);
}

}  // namespace
}  // namespace game
