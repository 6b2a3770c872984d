// The mirror rendered off-screen (EGL surfaceless; skipped where there is no EGL): seen from the front, the
// screen shows what stands behind the viewer, on the same side as in a real mirror.
#include "engine/gles/gles_render_device.h"
#include "engine/io/image.h"
#include "engine/math/basis.h"
#include "engine/render/environment.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/light_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"
#include "engine/scene/world_environment.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_server.h"
#include "game/hub/hub_mirror.h"
#include "game/player/rig_nodes.h"
#include "tests/game/weapons/weapon_test_util.h"

#include <cstdlib>
#include <numbers>

namespace game::test {
namespace {

using engine::Color;
using engine::Vector3;

// Size of the main picture. The pixel loop runs over the same numbers, and its halves meet at x =
// 80.
constexpr int W = 160;
constexpr int H = 120;

// Fixture that builds a small hub with a real render device: a viewer, the mirror in front of them
// and two coloured boxes behind them. The viewer looks away from the boxes, so their colours can
// reach the main picture just by way of the mirror.
class MirrorRenderTest : public WeaponTreeTest
{
protected:
    void SetUp() override
    {
        WeaponTreeTest::SetUp();
        engine::GlesRenderDevice::CreateResult r = engine::GlesRenderDevice::create_offscreen();
        // Skipping in SetUp also skips the test body, so device and mirror are not touched while
        // they are still null.
        if (!r.ok)
        {
            GTEST_SKIP() << "kein GLES 3 ohne Fenster: " << r.message;
        }
        device = r.device;
        // Device and picture size are set before the first frame is stepped.
        harness.tree().extension<engine::RenderSync>().set_device(device);
        harness.tree().extension<engine::MainViewport>().set_size({W, H});
        auto env = std::make_shared<engine::Environment>();
        env->background_mode = engine::Environment::BackgroundMode::COLOR;
        // Too dark to count as red or green in the pixel test, where the leading channel has to
        // exceed 0.5.
        env->background_color = {0.05, 0.05, 0.08};
        harness.root()->create_child<engine::WorldEnvironment>("Sky")->set_environment(env);
        auto* sun = harness.root()->create_child<engine::DirectionalLight3D>("Sun");
        sun->look_at_from_position({0.0, 5.0, 0.0}, {1.0, 0.0, 0.3}, Vector3::UP);

        // The XR server takes ownership of the interface and sim is just a borrowed pointer. The
        // cast holds because exactly this type was passed in.
        auto* sim = static_cast<engine::SimulatedXRInterface*>(
            engine::XRServer::of(harness.tree())
                .add_interface(std::make_unique<engine::SimulatedXRInterface>()));
        sim->initialize();
        auto* hub = harness.root()->create_child<engine::Node3D>("Hub");
        auto* origin = hub->create_child<engine::XROrigin3D>(NODE_XR_ORIGIN);
        origin->create_child<engine::XRCamera3D>(NODE_HEAD_CAMERA);
        origin->create_child<engine::XRController3D>(NODE_LEFT_HAND, "left_hand");
        origin->create_child<engine::XRController3D>(NODE_RIGHT_HAND, "right_hand");
        // Behind the viewer, who looks toward +X: red on the right (+Z), green on the left.
        box(hub, {-2.0, 1.7, 1.0}, {0.9, 0.1, 0.1, 1.0});
        box(hub, {-2.0, 1.7, -1.0}, {0.1, 0.9, 0.1, 1.0});
        auto m = std::make_unique<HubMirror>("Mirror");
        // A turn of -90 degrees about the up axis takes local +Z to -X, so the mirror's front
        // faces the viewer. The same turn on the head takes its view direction, local -Z, to +X,
        // toward the mirror.
        m->set_transform(
            {engine::Basis::from_axis_angle(Vector3::UP, -std::numbers::pi / 2.0), {3.3, 0.0, 0.0}});
        mirror = static_cast<HubMirror*>(
            hub->create_child<engine::Node3D>("SpawnPlatform")->add_child(std::move(m)));
        // The mirror is set up after it has joined the tree and after the rig has its camera and
        // both hands.
        mirror->setup(origin);
        sim->set_head_transform(
            {engine::Basis::from_axis_angle(Vector3::UP, -std::numbers::pi / 2.0), {0.4, 1.5, 0.0}});
    }
    static void box(engine::Node3D* parent, const Vector3& at, const Color& colour)
    {
        auto* mesh = parent->create_child<engine::MeshInstance3D>("Box");
        auto cube = std::make_shared<engine::BoxMesh>();
        cube->set_size({0.8, 0.8, 0.8});
        auto mat = std::make_shared<engine::StandardMaterial3D>();
        mat->albedo_color = colour;
        // Unshaded, so the sun's direction cannot change the colours that the pixel test compares.
        mat->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
        cube->surface_set_material(0, mat);
        mesh->set_mesh(cube);
        mesh->set_position(at);
    }

    // Shared with the render sync, while the mirror below belongs to the scene tree.
    std::shared_ptr<engine::GlesRenderDevice> device;
    HubMirror* mirror = nullptr;
};

TEST_F(MirrorRenderTest, ScreenShowsTheRoomBehindTheViewerMirrored)
{
    // The mirror does not redraw its picture on each frame, so a few frames are needed before the
    // main picture shows a finished one.
    harness.step_frames(4);
    ASSERT_TRUE(mirror->active());
    const engine::Image picture = device->read_main();
    // Optional output for looking at the pictures by eye. Failed writes are ignored and do not
    // affect the result.
    if (const char* dir = std::getenv("VT_RENDER_TEST_DIR"); dir != nullptr)
    {
        (void)engine::save_png(picture, std::string(dir) + "/MirrorRenderTest_main.png");
        (void)engine::save_png(device->read_view(mirror->view()->viewport_id()),
                               std::string(dir) + "/MirrorRenderTest_view.png");
    }
    // Mostly red pixels on the right half, mostly green on the left half.
    int red_right = 0;
    int red_left = 0;
    int green_left = 0;
    int green_right = 0;
    for (int y = 0; y < H; ++y)
    {
        for (int x = 0; x < W; ++x)
        {
            const Color c = picture.get_pixel(x, y);
            // The second condition keeps bright neutral pixels out. A red box of 0.9 / 0.1 counts
            // as red, and the background counts as neither.
            const bool red = c.r > 0.5 && c.g < 0.3;
            const bool green = c.g > 0.5 && c.r < 0.3;
            (x >= W / 2 ? red_right : red_left) += red ? 1 : 0;
            (x < W / 2 ? green_left : green_right) += green ? 1 : 0;
        }
    }
    // The minimum of 20 keeps the ratio checks from passing on a stray pixel, as 1 against 0
    // would. The ratio leaves room for a few pixels across the middle: with 100 red on the right,
    // 24 on the left still pass and 25 do not. A picture with its sides swapped fails both ratios.
    EXPECT_GT(red_right, 20);
    EXPECT_GT(green_left, 20);
    EXPECT_GT(red_right, red_left * 4);
    EXPECT_GT(green_left, green_right * 4);
}

}  // namespace
}  // namespace game::test
