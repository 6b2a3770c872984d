// Pictures of posed player bodies, rendered off-screen with GLES 3 (skipped without EGL): a full figure
// reaching forward with a turned head beside a headless ego body; with VT_RENDER_TEST_DIR the picture is
// kept.
#include "game/player/player_body.h"

#include "engine/core/engine_context.h"
#include "engine/gles/gles_render_device.h"
#include "engine/io/image.h"
#include "engine/render/environment.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/light_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/resource_cache.h"
#include "engine/scene/skeleton_3d.h"
#include "engine/scene/viewport.h"
#include "engine/scene/world_environment.h"
#include "tests/support/package_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace game {
namespace {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;

constexpr int W = 320;
constexpr int H = 240;

Transform3D pose(const Vector3& at, double yaw_deg = 0.0, double pitch_deg = 0.0, double roll_deg = 0.0)
{
    return {Basis::from_euler_deg({pitch_deg, yaw_deg, roll_deg}), at};
}

TEST(PlayerBodyRenderTest, PosedFiguresShowOnTheirBackground)
{
    engine::GlesRenderDevice::CreateResult r = engine::GlesRenderDevice::create_offscreen();
    if (!r.ok)
    {
        GTEST_SKIP() << "kein GLES 3 ohne Fenster: " << r.message;
    }
    engine::test::TreeHarness harness;
    engine::SceneTree& tree = harness.tree();
    tree.set_context(std::make_shared<engine::EngineContext>());
    tree.extension<engine::ResourceCache>().set_package_dir(engine::test::test_package_dir());
    tree.extension<engine::RenderSync>().set_device(r.device);
    tree.extension<engine::MainViewport>().set_size({W, H});

    auto env = std::make_shared<engine::Environment>();
    env->background_mode = engine::Environment::BackgroundMode::COLOR;
    env->background_color = engine::Color(0.55, 0.65, 0.8, 1.0);
    env->ambient_light_source = engine::Environment::AmbientSource::COLOR;
    env->ambient_light_color = engine::Color(0.5, 0.5, 0.5, 1.0);
    harness.root()->create_child<engine::WorldEnvironment>("Env")->set_environment(env);
    auto* sun = harness.root()->create_child<engine::DirectionalLight3D>("Sun");
    sun->set_transform(pose({}, 30, -50));
    // The camera stands ahead of the figures (they face -Z) and looks back at them.
    auto* camera = harness.root()->create_child<engine::Camera3D>("Camera");
    camera->set_transform(pose({0.4, 1.3, -3.4}, 180, -5));

    auto* full = harness.root()->create_child<PlayerBody>("Full");
    auto* ego = harness.root()->add_child(std::make_unique<PlayerBody>("Ego"));
    auto* ego_body = static_cast<PlayerBody*>(ego);
    ego_body->show_head = false;
    ego_body->show_belt = false;
    harness.step_frames(1);
    full->set_tint(engine::Color(0.25, 0.6, 1.0, 1.0));
    for (int i = 0; i < 40; ++i)
    {
        // The full figure looks 30° to its left and up, reaches ahead with the left hand and holds the right
        // high to its side; the ego figure stands 1 m to the side with both hands ahead.
        full->update_state(pose({-0.5, 1.7, 0}, 30, 10), pose({-0.75, 1.35, -0.45}, 20, -10, 30),
                           pose({-0.05, 1.75, -0.2}, -20, 40));
        full->set_finger_curl("l", 0.2, 0.9);
        full->set_finger_curl("r", 1.0, 0.1);
        ego_body->update_state(pose({1.0, 1.6, 0}, 0, -25), pose({0.85, 1.2, -0.4}, 0, -30),
                               pose({1.15, 1.2, -0.4}, 0, -30));
        harness.step_frames(1);
    }
    const engine::Image image = r.device->read_main();
    ASSERT_FALSE(image.is_empty());
    if (const char* keep = std::getenv("VT_RENDER_TEST_DIR"); keep != nullptr)
    {
        (void)engine::save_png(image, std::string(keep) + "/player_bodies.png");
    }
    // Project the full figure's pelvis: the picture there is the figure, not the sky.
    const Vector3 hips = full->skeleton()->global_transform().xform(full->bone_global("Hips").origin);
    const Vector3 ndc = camera->project_to_ndc(hips, static_cast<double>(W) / H);
    const int px = static_cast<int>((ndc.x + 1.0) * 0.5 * W);
    const int py = static_cast<int>((1.0 - ndc.y) * 0.5 * H);
    const engine::Color at = image.get_pixel(px, py);
    EXPECT_GT(std::abs(at.b - 0.8) + std::abs(at.r - 0.55), 0.1) << px << "," << py;
    const engine::Color corner = image.get_pixel(2, 2);
    EXPECT_NEAR(corner.b, 0.8, 0.05);
}

}  // namespace
}  // namespace game
