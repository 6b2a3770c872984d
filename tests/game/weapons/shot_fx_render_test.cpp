// The shot effects rendered off-screen (EGL surfaceless; skipped where there is no EGL): a muzzle flash is
// a warm soft glow, an impact's spark is bright at its start, and casings lying on the ground show brass.
#include "engine/gles/gles_render_device.h"
#include "engine/io/image.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_shape.h"
#include "engine/render/environment.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/light_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"
#include "engine/scene/world_environment.h"
#include "game/weapons/casings_pool.h"
#include "game/weapons/shot_fx.h"
#include "tests/game/weapons/weapon_test_util.h"

#include <cstdlib>

namespace game {
namespace {

using engine::Basis;
using engine::Color;
using engine::Image;
using engine::Transform3D;
using engine::Vector3;

// Draws real frames through an off-screen GLES device and judges single pixels of the result.
// SetUp builds a small lit scene with a dark floor and a camera. Each test aims the camera, starts
// an effect, and calls render(), which steps one frame and reads the main image back. The checks
// are loose colour limits instead of reference images. Both sides are odd, so W / 2 = 80 and H / 2
// = 60 name the exact middle pixel, with 80 columns and 60 rows on either side.
constexpr int W = 161;
constexpr int H = 121;

class ShotFXRenderTest : public test::WeaponTreeTest
{
protected:
    void SetUp() override
    {
        test::WeaponTreeTest::SetUp();
        engine::GlesRenderDevice::CreateResult r = engine::GlesRenderDevice::create_offscreen();
        // Skipping here returns from SetUp and keeps the test body from running, so the bodies may
        // use device and camera without a null check.
        if (!r.ok)
        {
            GTEST_SKIP() << "kein GLES 3 ohne Fenster: " << r.message;
        }
        device = r.device;
        // The tree draws into the same device that render() later reads from, which is why the
        // fixture keeps a shared pointer to it.
        harness.tree().extension<engine::RenderSync>().set_device(device);
        harness.tree().extension<engine::MainViewport>().set_size({W, H});
        auto env = std::make_shared<engine::Environment>();
        env->background_mode = engine::Environment::BackgroundMode::COLOR;
        env->background_color = {0.05, 0.06, 0.08};
        harness.root()->create_child<engine::WorldEnvironment>("Sky")->set_environment(env);
        auto* sun = harness.root()->create_child<engine::DirectionalLight3D>("Sun");
        sun->look_at_from_position({0.0, 5.0, 2.0}, {}, Vector3::UP);
        // A dark floor, on the ground layer for the casings.
        auto* floor = harness.root()->create_child<engine::StaticBody>("Floor");
        // The box is 1 m high and centred at -0.5, so its top lies at y = 0, level with the
        // visible plane. Casings that come to rest on the body therefore appear to lie on the
        // floor.
        floor->set_position({0.0, -0.5, 0.0});
        floor->create_child<engine::CollisionShape>("Shape")->set_shape(
            engine::PhysicsShape::box({20.0, 1.0, 20.0}));
        auto* floor_mesh = harness.root()->create_child<engine::MeshInstance3D>("FloorMesh");
        auto plane = std::make_shared<engine::PlaneMesh>();
        plane->set_size({20.0, 20.0});
        auto grey = std::make_shared<engine::StandardMaterial3D>();
        grey->albedo_color = {0.12, 0.12, 0.13, 1.0};
        plane->set_material(grey);
        floor_mesh->set_mesh(plane);
        camera = harness.root()->create_child<engine::Camera3D>("Eye");
        camera->set_fov(40.0);
    }

    Image render(const char* label)
    {
        // The frame has to be stepped before the read, so an effect started just before this call
        // is one frame old in the image.
        harness.step_frames(1);
        Image image = device->read_main();
        // With the variable set, the picture is also written as a PNG for viewing. The result of
        // saving is dropped on purpose, so an unwritable folder does not fail the test.
        if (const char* dir = std::getenv("VT_RENDER_TEST_DIR"); dir != nullptr)
        {
            (void)engine::save_png(image, std::string(dir) + "/ShotFXRenderTest_" + label + ".png");
        }
        return image;
    }

    std::shared_ptr<engine::GlesRenderDevice> device;
    engine::Camera3D* camera = nullptr;
};

TEST_F(ShotFXRenderTest, MuzzleFlashIsAWarmSoftGlow)
{
    camera->look_at_from_position({0.0, 0.3, 0.5}, {0.0, 0.3, 0.0}, Vector3::UP);
    ShotFX::warm(&harness.tree());
    ShotFX::muzzle_flash(&harness.tree(), Transform3D{Basis::IDENTITY, {0.0, 0.3, 0.0}}, 1.0);
    const Image image = render("flash");
    const Color centre = image.get_pixel(W / 2, H / 2);
    EXPECT_GT(centre.r, 0.8);
    EXPECT_GT(centre.g, 0.6);
    // Warm means that red leads blue by more than 0.2. The background alone cannot meet this, as
    // its blue (0.08) is above its red (0.05).
    EXPECT_GT(centre.r, centre.b + 0.2);
    // Soft: halfway to the quad's edge it is dimmer than the centre, and the corner shows the dark scene.
    const Color half = image.get_pixel(W / 2 + 20, H / 2);
    EXPECT_LT(half.r + half.g + half.b, centre.r + centre.g + centre.b);
    const Color corner = image.get_pixel(2, 2);
    EXPECT_LT(corner.r, 0.3);
    // Lets the flash run out. The second image must then fall below 0.4 red at the same pixel that
    // had to exceed 0.8 before.
    harness.step(0.1);
    const Image gone = render("flash_gone");
    EXPECT_LT(gone.get_pixel(W / 2, H / 2).r, 0.4);
}

TEST_F(ShotFXRenderTest, ImpactSparkIsBrightAtItsStart)
{
    camera->look_at_from_position({0.0, 0.5, 1.5}, {0.0, 0.04, 0.0}, Vector3::UP);
    ShotFX::impact(&harness.tree(), {0.0, 0.0, 0.0});
    const Image image = render("impact");
    const Color centre = image.get_pixel(W / 2, H / 2);
    EXPECT_GT(centre.r, 0.6);
    EXPECT_GT(centre.r, centre.b);
}

TEST_F(ShotFXRenderTest, CasingsOnTheGroundShowBrass)
{
    // Thrown to the right, up and a little forward, they land about 0.8 m to the right of the port.
    camera->look_at_from_position({0.0, 0.8, -0.25}, {0.0, 0.0, -0.3}, Vector3{0.0, 0.0, -1.0});
    // The camera looks almost straight down, so -Z serves as its up vector; world up would be
    // nearly parallel to the view. The angle is wider than the fixture's 40 degrees, to take in
    // more of the floor where casings may roll.
    camera->set_fov(60.0);
    CasingsPool* pool = CasingsPool::warm(&harness.tree());
    for (int i = 0; i < 6; ++i)
    {
        // Starting at x = -0.8 cancels the throw of about 0.8 m, which brings the casings down
        // near x = 0 under the camera. The z offsets run from -0.1 for i = 0 to 0.1 for i = 5, so
        // the casings do not all start in one spot.
        pool->eject(Transform3D{Basis::IDENTITY, {-0.8, 0.1, 0.04 * i - 0.1}}, {},
                    i % 2 == 0 ? CartridgeLibrary::Kind::RIFLE : CartridgeLibrary::Kind::PISTOL);
    }
    harness.step(1.0);  // thrown, bounced and lying
    const Image image = render("casings");
    int brass = 0;
    for (int y = 0; y < H; ++y)
    {
        for (int x = 0; x < W; ++x)
        {
            const Color c = image.get_pixel(x, y);
            // Ratios to blue pick out yellowish pixels whatever the shading. A pixel of (0.5, 0.4,
            // 0.2) counts, since 0.5 > 0.32 and 0.4 > 0.24, while the nearly neutral floor fails
            // the first ratio.
            if (c.r > 0.25 && c.r > c.b * 1.6 && c.g > c.b * 1.2)
            {
                ++brass;
            }
        }
    }
    EXPECT_GT(brass, 15);
}

}  // namespace
}  // namespace game
