// The grab highlight rendered off-screen (EGL surfaceless; skipped where there is no EGL): a part with the
// glow overlay is brighter than the same part without it.
#include "engine/gles/gles_render_device.h"
#include "engine/io/image.h"
#include "engine/render/environment.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/light_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"
#include "engine/scene/world_environment.h"
#include "game/weapons/grab_glow.h"
#include "tests/game/weapons/weapon_test_util.h"

#include <cstdlib>

namespace game {
namespace {

using engine::Color;
using engine::Image;
using engine::Vector3;

// Sets both the viewport size and the loops in brightness(), so the sum covers the whole picture.
constexpr int W = 96;
constexpr int H = 96;

class GrabGlowRenderTest : public test::WeaponTreeTest
{
protected:
    void SetUp() override
    {
        test::WeaponTreeTest::SetUp();
        // The glow state is static, so it is cleared before the test and again in TearDown.
        GrabGlow::reset();
        engine::GlesRenderDevice::CreateResult r = engine::GlesRenderDevice::create_offscreen();
        if (!r.ok)
        {
            // Skipping in SetUp leaves out the test body, but TearDown still runs, so it must not
            // rely on the device or the part.
            GTEST_SKIP() << "kein GLES 3 ohne Fenster: " << r.message;
        }
        device = r.device;
        harness.tree().extension<engine::RenderSync>().set_device(device);
        harness.tree().extension<engine::MainViewport>().set_size({W, H});
        auto env = std::make_shared<engine::Environment>();
        env->background_mode = engine::Environment::BackgroundMode::COLOR;
        // A nearly black background keeps the sum mostly down to the part, so a change on it is
        // not drowned out.
        env->background_color = {0.02, 0.02, 0.03};
        harness.root()->create_child<engine::WorldEnvironment>("Sky")->set_environment(env);
        auto* sun = harness.root()->create_child<engine::DirectionalLight3D>("Sun");
        sun->look_at_from_position({0.0, 5.0, 2.0}, {}, Vector3::UP);
        part = harness.root()->create_child<engine::Node3D>("Part");
        auto* mesh = part->create_child<engine::MeshInstance3D>("Mesh");
        auto sphere = std::make_shared<engine::SphereMesh>(0.3, 0.6, 32, 16);
        auto grey = std::make_shared<engine::StandardMaterial3D>();
        // Dark enough that the overlay can add light before the colour channels reach their
        // maximum.
        grey->albedo_color = {0.2, 0.2, 0.22, 1.0};
        sphere->set_material(grey);
        mesh->set_mesh(sphere);
        auto* camera = harness.root()->create_child<engine::Camera3D>("Eye");
        camera->set_fov(40.0);
        // At 1.5 away a 40° view reaches 1.5 · tan 20° ≈ 0.55 from the centre, so the sphere of
        // radius 0.3 is fully in the picture.
        camera->set_position({0.0, 0.0, 1.5});
    }
    void TearDown() override
    {
        // Done before the base class tears down, while the part still exists.
        GrabGlow::reset();
        test::WeaponTreeTest::TearDown();
    }

    /// The summed brightness of the picture.
    double brightness(const char* label)
    {
        // Draws the scene in its present state; without this step the picture read back would not
        // show a glow that was just switched.
        harness.step_frames(1);
        const Image image = device->read_main();
        // Saves the pictures for a look by eye only when the variable is set; the result of the
        // test does not depend on it.
        if (const char* dir = std::getenv("VT_RENDER_TEST_DIR"); dir != nullptr)
        {
            (void)engine::save_png(image, std::string(dir) + "/GrabGlowRenderTest_" + label + ".png");
        }
        double sum = 0.0;
        for (int y = 0; y < H; ++y)
        {
            for (int x = 0; x < W; ++x)
            {
                const Color c = image.get_pixel(x, y);
                sum += c.r + c.g + c.b;
            }
        }
        return sum;
    }

    std::shared_ptr<engine::GlesRenderDevice> device;
    engine::Node3D* part = nullptr;
};

TEST_F(GrabGlowRenderTest, GlowingPartIsBrighter)
{
    ASSERT_NE(GrabGlow::material(), nullptr);
    const double plain = brightness("plain");
    // The part itself has no mesh; the 1 counts the single mesh found below it.
    EXPECT_EQ(GrabGlow::set_glow(part, true), 1);
    EXPECT_TRUE(GrabGlow::is_glowing(part));
    const double glowing = brightness("glowing");
    // A fifth more light over the whole picture, background included, is well beyond rounding
    // differences between two frames.
    EXPECT_GT(glowing, plain * 1.2);
    EXPECT_EQ(GrabGlow::set_glow(part, false), 1);
    EXPECT_FALSE(GrabGlow::is_glowing(part));
    // Switching off has to restore the old look: if plain sums to 3000, the new sum may differ by
    // 30 at most.
    EXPECT_NEAR(brightness("off"), plain, plain * 0.01);
}

}  // namespace
}  // namespace game
