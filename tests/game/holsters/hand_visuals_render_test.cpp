// A picture of the hand models on their controllers, rendered off-screen with GLES 3 (skipped without EGL):
// the right hand on the legacy rifle's rear grip, the left on its fore-end; with VT_RENDER_TEST_DIR the
// picture is kept.
#include "engine/core/engine_context.h"
#include "engine/gles/gles_render_device.h"
#include "engine/io/image.h"
#include "engine/render/environment.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/light_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"
#include "engine/scene/world_environment.h"
#include "game/holsters/hand_visuals.h"
#include "game/weapons/m40_weapon.h"
#include "tests/game/weapons/weapon_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace game::test {
namespace {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;

// The viewport, the aspect ratio and the pixel lookup at the end all use these two values; if they
// disagreed, the test would sample the wrong spot.
constexpr int W = 320;
constexpr int H = 240;

class HandVisualsRenderTest : public HandsTest
{
};

TEST_F(HandVisualsRenderTest, PosedHandsShowOnTheRifle)
{
    // A machine without an off-screen GLES 3 context skips the test here, before anything is set
    // up for drawing.
    engine::GlesRenderDevice::CreateResult r = engine::GlesRenderDevice::create_offscreen();
    if (!r.ok)
    {
        GTEST_SKIP() << "kein GLES 3 ohne Fenster: " << r.message;
    }
    engine::SceneTree& tree = harness.tree();
    tree.set_context(std::make_shared<engine::EngineContext>());
    tree.extension<engine::RenderSync>().set_device(r.device);
    tree.extension<engine::MainViewport>().set_size({W, H});
    auto env = std::make_shared<engine::Environment>();
    env->background_mode = engine::Environment::BackgroundMode::COLOR;
    env->background_color = engine::Color(0.55, 0.65, 0.8, 1.0);
    env->ambient_light_source = engine::Environment::AmbientSource::COLOR;
    env->ambient_light_color = engine::Color(0.5, 0.5, 0.5, 1.0);
    scene->create_child<engine::WorldEnvironment>("Env")->set_environment(env);
    scene->create_child<engine::DirectionalLight3D>("Sun")->set_transform(
        {Basis::from_euler_deg({-50, 30, 0}), {}});
    // From the right side, a little above the hands.
    auto* camera = scene->create_child<engine::Camera3D>("Camera");
    camera->set_transform({Basis::from_euler_deg({-20, 70, 0}), {0.75, 1.45, -0.3}});
    camera->make_current();

    // The scenes have to be registered before the HandVisuals node is created, as it builds its
    // hand models from them.
    HandVisuals::register_scenes(tree.scene_registry());
    place(right, {0.0, 1.2, -0.2});
    // The grip is down before the rifle is attached, so the hand counts as holding it from the
    // first frame.
    grip(right, true);
    auto* visuals = origin->create_child<HandVisuals>(HandVisuals::NODE_NAME);
    visuals->show_meshes = true;
    frames(2);
    auto* rifle = static_cast<M40Weapon*>(right->add_child(M40Weapon::instantiate_scene()));
    rifle->attach(right);
    frames(1);
    // place() takes a position relative to the origin node, so the marker's world position is
    // shifted back by it.
    place(left, marker_at(rifle, WeaponNode::MARKER_GRIP_FRONT) - origin->global_position());
    frames(2);
    grip(left, true);
    // This gives the visuals time for a new pose choice; both poses must be right before the
    // picture is read.
    harness.step(0.6);
    ASSERT_EQ(visuals->hand("right")->pose, HandVisuals::POSE_GRIP);
    ASSERT_EQ(visuals->hand("left")->pose, HandVisuals::POSE_SHAFT);
    const engine::Image image = r.device->read_main();
    ASSERT_FALSE(image.is_empty());
    // Saving is optional, and a failed write does not fail the test.
    if (const char* keep = std::getenv("VT_RENDER_TEST_DIR"); keep != nullptr)
    {
        (void)engine::save_png(image, std::string(keep) + "/hands_on_rifle.png");
    }
    const Vector3 at = visuals->hand("right")->hand_root->global_position();
    const Vector3 ndc = camera->project_to_ndc(at, static_cast<double>(W) / H);
    // NDC runs from -1 to 1, so x = 0 lands on column 160. Image rows count from the top, which is
    // why y is flipped: y = 0.5 gives row 60.
    const int px = static_cast<int>((ndc.x + 1.0) * 0.5 * W);
    const int py = static_cast<int>((1.0 - ndc.y) * 0.5 * H);
    const engine::Color c = image.get_pixel(px, py);
    // The sky is 0.55 red and 0.8 blue. A pixel that differs by more than 0.1 in total shows that
    // something was drawn at the hand.
    EXPECT_GT(std::abs(c.b - 0.8) + std::abs(c.r - 0.55), 0.1) << px << "," << py;
}

}  // namespace
}  // namespace game::test
