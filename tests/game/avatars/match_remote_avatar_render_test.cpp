// A picture of remote avatars rendered off-screen with GLES 3 (skipped without EGL): a walking team-A
// player with its name plate and a team-B corpse lying after its fall; the picture is kept in the build
// folder (avatars.png) and, with VT_RENDER_TEST_DIR, there.
#include "game/avatars/match_remote_avatar.h"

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
#include "game/player/player_body.h"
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

// The viewport size and the mapping from world points to pixels both use these two, so they must
// stay the same for both.
constexpr int W = 320;
constexpr int H = 240;

// Angles are in degrees here. Yaw comes before pitch in the parameters, but the Euler vector takes
// pitch first.
Transform3D pose(const Vector3& at, double yaw_deg = 0.0, double pitch_deg = 0.0)
{
    return {Basis::from_euler_deg({pitch_deg, yaw_deg, 0.0}), at};
}

TEST(MatchRemoteAvatarRenderTest, AWalkingPlayerAndAFallenOne)
{
    engine::GlesRenderDevice::CreateResult r = engine::GlesRenderDevice::create_offscreen();
    if (!r.ok)
    {
        GTEST_SKIP() << "kein GLES 3 ohne Fenster: " << r.message;
    }
    MatchTeam::reset();
    r.device->set_label_font(engine::Font::load(engine::test::test_package_dir() + "/fonts/DejaVuSans.ttf"));
    engine::test::TreeHarness harness;
    engine::SceneTree& tree = harness.tree();
    tree.set_context(std::make_shared<engine::EngineContext>());
    tree.extension<engine::ResourceCache>().set_package_dir(engine::test::test_package_dir());
    // The device and the viewport size are in place before the first node is made, so everything
    // below is drawn through them.
    tree.extension<engine::RenderSync>().set_device(r.device);
    tree.extension<engine::MainViewport>().set_size({W, H});

    auto env = std::make_shared<engine::Environment>();
    env->background_mode = engine::Environment::BackgroundMode::COLOR;
    // The sky check further down compares with this red and blue, so the values have to change
    // together.
    env->background_color = engine::Color(0.55, 0.65, 0.8, 1.0);
    env->ambient_light_source = engine::Environment::AmbientSource::COLOR;
    env->ambient_light_color = engine::Color(0.5, 0.5, 0.5, 1.0);
    harness.root()->create_child<engine::WorldEnvironment>("Env")->set_environment(env);
    auto* sun = harness.root()->create_child<engine::DirectionalLight3D>("Sun");
    sun->set_transform(pose({}, 30, -50));
    auto* ground = harness.root()->create_child<engine::StaticBody>("Ground");
    ground->set_position({0, -0.5, 0});
    ground->add_child(
        std::make_unique<engine::CollisionShape>("Shape", engine::PhysicsShape::box({80, 1, 80})));
    auto* combat = harness.root()->create_child<CombatNet>(CombatNet::NODE_NAME);
    auto* camera = harness.root()->create_child<engine::Camera3D>("Camera");
    camera->set_transform(pose({0.3, 1.5, 4.6}, 0, -4));
    camera->make_current();

    // Id, name and team are set while the avatar is still outside the tree, which then owns it;
    // the returned pointer is borrowed.
    auto make = [&](int64_t id, const char* name, const char* team) {
        auto avatar = std::make_unique<MatchRemoteAvatar>("Remote_" + std::to_string(id));
        avatar->peer_id = id;
        avatar->set_display_name(name);
        avatar->set_team(team);
        return static_cast<MatchRemoteAvatar*>(harness.root()->add_child(std::move(avatar)));
    };
    MatchRemoteAvatar* walker = make(2, "Kai", "A");
    MatchRemoteAvatar* victim = make(3, "Mara", "B");
    const auto now = [&] {
        return static_cast<int64_t>(tree.clock().ticks_msec());
    };
    for (int i = 0; i < 40; ++i)
    {
        // Kai walks across at 1.2 m/s facing +X; Mara stands to the right, facing the camera.
        const double x = -1.6 + 1.2 * i / 60.0;
        // Yaw -90 faces +X, so the hands lie 0.3 m ahead in x and the left one at -Z. The victim's
        // yaw of 180 faces the camera at +Z, which puts the left hand at the larger x.
        walker->set_pose(pose({x, 1.7, 0}, -90), pose({x + 0.3, 1.1, -0.25}, -90),
                         pose({x + 0.3, 1.1, 0.25}, -90), now());
        victim->set_pose(pose({1.2, 1.7, -0.5}, 180), pose({1.45, 1.0, -0.45}, 180),
                         pose({0.95, 1.0, -0.45}, 180), now());
        harness.step_frames(1);
    }
    // The shot precedes the kill message so that its path is known when the fall begins. It runs
    // towards +Z through x = 1.2, where the victim stands, and pushes the corpse towards the
    // camera.
    combat->shot_fired_received.emit(2, Vector3{1.2, 1.3, -10},
                                     engine::PackedVector3Array{{1.2, 1.3, -10}, {1.2, 1.3, 10}});
    combat->kill_feed_received.emit(2, 3, "chest", 10.0, "m40");
    for (int i = 0; i < 60; ++i)
    {
        // Carries on where the first loop would have gone next: -1.6 + 1.2 * 40 / 60 = -0.8, so
        // the walker does not jump. The victim gets no more poses and has these 60 frames to fall.
        const double x = -0.8 + 1.2 * i / 60.0;
        walker->set_pose(pose({x, 1.7, 0}, -90), pose({x + 0.3, 1.1, -0.25}, -90),
                         pose({x + 0.3, 1.1, 0.25}, -90), now());
        harness.step_frames(1);
    }
    ASSERT_NE(victim->ragdoll(), nullptr);
    const engine::Image image = r.device->read_main();
    ASSERT_FALSE(image.is_empty());
    (void)engine::save_png(image, "avatars.png");
    // Both copies are written before the pixel checks, so a failed check still leaves a picture to
    // look at. Write errors are ignored and do not fail the test.
    if (const char* keep = std::getenv("VT_RENDER_TEST_DIR"); keep != nullptr)
    {
        (void)engine::save_png(image, std::string(keep) + "/avatars.png");
    }
    // Normalized coordinates run from -1 to 1 with y upwards, while image rows run downwards,
    // hence the flipped y. The centre (0, 0) becomes pixel (160, 120). The point has to lie inside
    // the picture: x = 1 would already give column 320, one past the last.
    const auto pixel_of = [&](const Vector3& world) {
        const Vector3 ndc = camera->project_to_ndc(world, static_cast<double>(W) / H);
        return image.get_pixel(static_cast<int>((ndc.x + 1.0) * 0.5 * W),
                               static_cast<int>((1.0 - ndc.y) * 0.5 * H));
    };
    // Adds up how far red and blue are from the background; green is not looked at. Below 0.1 in
    // total counts as sky.
    const auto sky = [](const engine::Color& c) {
        return std::abs(c.b - 0.8) + std::abs(c.r - 0.55) < 0.1;
    };
    engine::Skeleton3D* ws = walker->skeleton();
    // Only something drawn in front of the background passes here, so an avatar that is missing or
    // in the wrong place fails.
    EXPECT_FALSE(sky(
        pixel_of(ws->global_transform().xform(ws->get_bone_global_pose(ws->find_bone("Spine01")).origin))))
        << "the walker's chest";
    engine::Skeleton3D* vs = victim->skeleton();
    const Vector3 corpse_hips =
        vs->global_transform().xform(vs->get_bone_global_pose(vs->find_bone("Hips")).origin);
    // The hips are read from the skeleton, not the picture, so the fall is checked even where the
    // corpse is hard to make out.
    EXPECT_LT(corpse_hips.y, 0.6) << "the corpse lies on the ground";
    // A corner that no avatar reaches must show the plain background, which proves that the frame
    // was cleared and read back with the right colours.
    EXPECT_NEAR(image.get_pixel(2, 2).b, 0.8, 0.05);
    MatchTeam::reset();
}

}  // namespace
}  // namespace game
