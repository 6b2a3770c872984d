// A grenade in the hand rendered off-screen (EGL surfaceless; skipped where there is no EGL): the he1 body
// with its pin ring, 0.045 m ahead of the hand, fills the middle of a close view and stands out from the sky.
#include "engine/gles/gles_render_device.h"
#include "engine/io/image.h"
#include "engine/render/environment.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/light_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"
#include "engine/scene/world_environment.h"
#include "game/effects/grenade_held.h"
#include "tests/game/effects/effects_test_util.h"

#include <cmath>
#include <cstdlib>

namespace game {
namespace {

using engine::Color;
using engine::Image;
using engine::Vector3;

// Renders one small frame of a held grenade in front of a plain sky and counts the pixels that
// differ from that sky. SetUp creates the off-screen device, hands it to the tree and builds sky,
// sun and camera; without a device the test is skipped. The test then places the grenade, aims the
// camera at it, runs one frame and reads the picture back, in that order, because the picture
// holds only what stood in the scene when the frame ran.
constexpr int W = 160;
constexpr int H = 120;

class GrenadeHeldRenderTest : public test::EffectsTreeTest
{
protected:
    void SetUp() override
    {
        test::EffectsTreeTest::SetUp();
        engine::GlesRenderDevice::CreateResult r = engine::GlesRenderDevice::create_offscreen();
        if (!r.ok)
        {
            // A skip in SetUp also leaves out the test body, so the device is never used while it
            // is null.
            GTEST_SKIP() << "kein GLES 3 ohne Fenster: " << r.message;
        }
        device = r.device;
        harness.tree().extension<engine::RenderSync>().set_device(device);
        harness.tree().extension<engine::MainViewport>().set_size({W, H});
        auto env = std::make_shared<engine::Environment>();
        env->background_mode = engine::Environment::BackgroundMode::COLOR;
        // One flat colour behind everything, so that a differing pixel can be put down to the
        // grenade.
        env->background_color = SKY;
        env->ambient_light_source = engine::Environment::AmbientSource::COLOR;
        env->ambient_light_color = {0.6, 0.6, 0.65};
        env->ambient_light_energy = 0.6;
        harness.root()->create_child<engine::WorldEnvironment>("Sky")->set_environment(env);
        auto* sun = harness.root()->create_child<engine::DirectionalLight3D>("Sun");
        sun->look_at_from_position({1.0, 3.0, 2.0}, {}, Vector3::UP);
        camera = harness.root()->create_child<engine::Camera3D>("Eye");
        camera->set_fov(40.0);
    }

    // Both the background and the value the pixels are compared with, so the two cannot drift
    // apart.
    static constexpr Color SKY{0.35, 0.5, 0.75, 1.0};
    std::shared_ptr<engine::GlesRenderDevice> device;
    engine::Camera3D* camera = nullptr;
};

TEST_F(GrenadeHeldRenderTest, TheGrenadeShowsInTheHand)
{
    auto* hand = harness.root()->create_child<engine::Node3D>("RightHand");
    hand->set_position({0.0, 1.0, 0.0});
    auto* other = harness.root()->create_child<engine::Node3D>("LeftHand");
    other->set_position({-0.3, 1.0, 0.0});
    auto* grenade =
        static_cast<GrenadeHeld*>(hand->add_child(GrenadeHeld::create(nullptr, "he1", hand, other)));
    ASSERT_TRUE(grenade->has_pin_on_body());
    const Vector3 at = grenade->global_position();
    // The eye is about 0.27 m from the grenade and aims 0.03 m above its origin.
    camera->look_at_from_position(at + Vector3{0.05, 0.08, 0.25}, at + Vector3{0.0, 0.03, 0.0}, Vector3::UP);
    harness.step_frames(1);
    const Image image = device->read_main();
    // Saves the picture for a look by eye when the variable is set. A failed save does not affect
    // the result.
    if (const char* dir = std::getenv("VT_RENDER_TEST_DIR"); dir != nullptr)
    {
        (void)engine::save_png(image, std::string(dir) + "/GrenadeHeldRenderTest_he1.png");
    }
    int body = 0;
    // Only the middle half in each direction is searched: 80 by 60, or 4800 pixels.
    for (int y = H / 4; y < 3 * H / 4; ++y)
    {
        for (int x = W / 4; x < 3 * W / 4; ++x)
        {
            const Color c = image.get_pixel(x, y);
            // The differences of the three channels are added up before the comparison, so small
            // shifts in each can count together.
            body += std::abs(c.r - SKY.r) + std::abs(c.g - SKY.g) + std::abs(c.b - SKY.b) > 0.2 ? 1 : 0;
        }
    }
    // More than a fifth of the searched area, that is over 960 pixels, must show the grenade.
    EXPECT_GT(body, (W / 2) * (H / 2) / 5);
    // A corner must still show sky; otherwise a picture filled with some wrong colour would pass
    // the count above.
    EXPECT_LT(std::abs(image.get_pixel(1, 1).b - SKY.b), 0.05);
}

}  // namespace
}  // namespace game
