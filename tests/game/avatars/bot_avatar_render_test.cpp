// A picture of bots rendered off-screen with GLES 3 (skipped without EGL): an engaged team-B bot aiming its
// rifle and a jogging team-A bot; kept in the build folder (bots.png) and, with VT_RENDER_TEST_DIR, there.
#include "game/avatars/bot_avatar.h"

#include "engine/core/engine_context.h"
#include "engine/gles/gles_render_device.h"
#include "engine/io/image.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/environment.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/light_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/resource_cache.h"
#include "engine/scene/skeleton_3d.h"
#include "engine/scene/viewport.h"
#include "engine/scene/world_environment.h"
#include "engine/ui/font.h"
#include "game/match/match_team.h"
#include "game/net/combat_net.h"
#include "game/net/match_net.h"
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

// Renders two bots into an off-screen image and checks that their bodies really appear where their
// skeletons say. The test builds a small scene with a flat sky colour, a sun and a camera, then
// feeds both bots poses and network states for 40 frames. Afterwards it reads the picture back,
// projects each chest bone to a pixel and compares that pixel with the sky. The scene, the device
// and the network nodes are set up before the bots join the tree.
constexpr int W = 320;
constexpr int H = 240;

// The Euler order is pitch, yaw, roll, in degrees, with roll fixed at 0.
Transform3D pose(const Vector3& at, double yaw_deg = 0.0, double pitch_deg = 0.0)
{
    return {Basis::from_euler_deg({pitch_deg, yaw_deg, 0.0}), at};
}

TEST(BotAvatarRenderTest, AnEngagedBotAndAJoggingOne)
{
    engine::GlesRenderDevice::CreateResult r = engine::GlesRenderDevice::create_offscreen();
    if (!r.ok)
    {
        GTEST_SKIP() << "kein GLES 3 ohne Fenster: " << r.message;
    }
    // Team state is static and outlives a test, so it is cleared before and after.
    MatchTeam::reset();
    r.device->set_label_font(engine::Font::load(engine::test::test_package_dir() + "/fonts/DejaVuSans.ttf"));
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
    // Kept in a variable because the loop emits its signal by hand, in place of messages from a
    // peer.
    auto* net = harness.root()->create_child<MatchNet>(MatchNet::NODE_NAME);
    harness.root()->create_child<CombatNet>(CombatNet::NODE_NAME);
    auto* camera = harness.root()->create_child<engine::Camera3D>("Camera");
    camera->set_transform(pose({0.0, 1.4, 4.2}, 0, -4));
    camera->make_current();

    // Id, name and team are set before the bot enters the tree. The root then owns it, and the
    // returned pointer is borrowed.
    auto make = [&](int64_t id, const char* name, const char* team) {
        auto bot = std::make_unique<BotAvatar>("Remote_" + std::to_string(id));
        bot->peer_id = id;
        bot->set_display_name(name);
        bot->set_team(team);
        return static_cast<BotAvatar*>(harness.root()->add_child(std::move(bot)));
    };
    BotAvatar* aimer = make(-1, "[BOT] Alpha", "B");
    BotAvatar* runner = make(-2, "[BOT] Bravo", "A");
    // Read anew for each pose, so the time stamps advance with the stepped frames.
    const auto now = [&] {
        return static_cast<int64_t>(tree.clock().ticks_msec());
    };
    // Alpha's yaw of 200 degrees turns the forward axis -Z towards +Z and slightly to +X, where
    // the camera stands.
    for (int i = 0; i < 40; ++i)
    {
        // Alpha aims at the camera from the left; Bravo jogs across on the right, facing +X.
        const Transform3D look{Basis::from_euler_deg({0, 200, 0}), {-0.8, 1.7, 0}};
        aimer->set_pose(look, look, look, now());
        net->pose_received.emit(-1, look, look, look, BotAvatar::STATE_ENGAGE, 0.0);
        // Moves 2.6 units per 60 frames, matching the speed sent with the jog state. The last
        // frame, i = 39, reaches x = 0.4 + 1.69 = 2.09.
        const double x = 0.4 + 2.6 * i / 60.0;
        const Transform3D run = pose({x, 1.7, -0.6}, -90);
        runner->set_pose(run, run, run, now());
        net->pose_received.emit(-2, run, run, run, BotAvatar::STATE_JOG, 2.6);
        harness.step_frames(1);
    }
    const engine::Image image = r.device->read_main();
    ASSERT_FALSE(image.is_empty());
    (void)engine::save_png(image, "bots.png");
    if (const char* keep = std::getenv("VT_RENDER_TEST_DIR"); keep != nullptr)
    {
        (void)engine::save_png(image, std::string(keep) + "/bots.png");
    }
    // Maps -1..1 to pixels and flips y, since image rows count downwards: (0.5, 0.5) becomes pixel
    // (240, 60). The point must lie inside the view.
    const auto pixel_of = [&](const Vector3& world) {
        const Vector3 ndc = camera->project_to_ndc(world, static_cast<double>(W) / H);
        return image.get_pixel(static_cast<int>((ndc.x + 1.0) * 0.5 * W),
                               static_cast<int>((1.0 - ndc.y) * 0.5 * H));
    };
    // Adds the red and blue distances to the background colour. A mid grey of 0.5 gives 0.05 + 0.3
    // = 0.35 and is not sky.
    const auto sky = [](const engine::Color& c) {
        return std::abs(c.b - 0.8) + std::abs(c.r - 0.55) < 0.1;
    };
    for (BotAvatar* bot : {aimer, runner})
    {
        engine::Skeleton3D* skel = bot->skeleton();
        ASSERT_NE(skel, nullptr);
        // The bone pose is relative to the skeleton, so the skeleton's own transform has to bring
        // it into world space.
        const Vector3 chest =
            skel->global_transform().xform(skel->get_bone_global_pose(skel->find_bone("spine_02")).origin);
        EXPECT_FALSE(sky(pixel_of(chest))) << bot->name();
    }
    EXPECT_EQ(aimer->tree_state(), "Engage");
    // The corner must still show the sky; otherwise a picture filled with one wrong colour would
    // pass the chest checks.
    EXPECT_NEAR(image.get_pixel(2, 2).b, 0.8, 0.05);
    MatchTeam::reset();
}

}  // namespace
}  // namespace game
