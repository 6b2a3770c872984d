// Tests for the player body on the generated soldier model: start-up and hiding, tint, input, trunk, arms,
// wrists and fingers, the grip snap, body tracking, the eye height and the Android lines.
#include "game/player/player_body.h"

#include "engine/core/engine_context.h"
#include "engine/core/platform.h"
#include "engine/io/config_file.h"
#include "engine/io/file_access.h"
#include "engine/math/math_funcs.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/resource_cache.h"
#include "engine/scene/skeleton_3d.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_server.h"
#include "game/player/rig_nodes.h"
#include "game/player/settings.h"
#include "game/player/weapon_grip.h"
#include "tests/support/log_capture.h"
#include "tests/support/package_dir.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace game {
namespace {

using engine::Basis;
using engine::Quaternion;
using engine::Transform3D;
using engine::Vector3;

constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();

double rad(double deg)
{
    return engine::deg_to_rad(deg);
}
double deg(double r)
{
    return engine::rad_to_deg(r);
}

/// An engine transform: pitch about X, then yaw about Y (degrees, Y·X·Z), at `at`.
Transform3D pose(const Vector3& at, double yaw_deg = 0.0, double pitch_deg = 0.0, double roll_deg = 0.0)
{
    // The Euler triple takes the pitch first while pose() takes the yaw first, so pose(at, 30,
    // -10) builds from {-10, 30, 0}. Swapping the two arguments compiles without complaint and
    // turns a look to the side into a nod.
    return {Basis::from_euler_deg({pitch_deg, yaw_deg, roll_deg}), at};
}

/// The mirror image of a transform in the plane x = 0.
Transform3D mirrored(const Transform3D& t)
{
    // The reflection stands on both sides of the basis so that the product stays a proper
    // rotation. With a single m the determinant would be -1 and no quaternion could be taken from
    // it. A yaw of +30° becomes -30° and a roll changes sign too, while a pitch about X stays as
    // it is.
    const Basis m{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    return {m * t.basis * m, {-t.origin.x, t.origin.y, t.origin.z}};
}

double wrapped(double a)
{
    // Differences of two yaws have to pass through here before they are compared: 350° becomes
    // -10°, so a torso and a head on either side of the ±180° seam count as close together.
    return engine::wrapf(a, -engine::PI, engine::PI);
}

/// The figure's yaw of a skeleton-space basis (its +Z), atan2(x, z).
double figure_yaw(const Basis& b)
{
    // A figure facing -Z has its +Z column at (0, 0, -1), and atan2(0, -1) is PI. That is why the
    // tests below expect PI, not 0, for a body that looks straight ahead.
    return std::atan2(b.z.x, b.z.z);
}

bool finite(const Transform3D& t)
{
    // The three axes are checked as well as the origin, because a rotation built from a
    // zero-length direction can be NaN while the position still looks fine.
    return t.origin.is_finite() && t.basis.x.is_finite() && t.basis.y.is_finite() && t.basis.z.is_finite();
}

/// A weapon as the grip snap sees it: markers as children, the grip fields set by the test.
class FixtureWeapon : public engine::Node3D, public WeaponGrip
{
public:
    [[nodiscard]] int grip_state() const override { return mode; }
    [[nodiscard]] engine::Node3D* grip_trigger_hand() const override { return trigger.get(); }
    [[nodiscard]] std::string grip_trigger_anchor_name() const override { return "GripRear"; }
    [[nodiscard]] engine::Node3D* grip_support_hand() const override { return support.get(); }
    [[nodiscard]] std::string grip_support_anchor_name() const override { return "GripFront"; }

    // Handed out unchanged by grip_state(). In the snap test both hands go to their markers at 2,
    // and the left hand comes free again at 1.
    int mode = 2;
    // These two refer to the controllers that hold the weapon, not to the markers. The markers are
    // children of the weapon, named as the two anchor name methods say.
    engine::ObjectRef<engine::Node3D> trigger;
    engine::ObjectRef<engine::Node3D> support;
};

/// A tree with the package, a user data folder and the simulated XR interface.
struct BodyScene
{
    BodyScene()
    {
        context->paths.set_user_data_dir(dir.path());
        // The context goes in after its user data folder is set and before any body exists, so a
        // stored eye height is looked up in this scene's own folder and not in one left by another
        // test.
        harness.tree().set_context(context);
        harness.tree().extension<engine::ResourceCache>().set_package_dir(engine::test::test_package_dir());
        // The server takes ownership of the interface. The plain pointer kept here is only a
        // handle for feeding poses and must not be deleted.
        sim = static_cast<engine::SimulatedXRInterface*>(
            engine::XRServer::of(harness.tree())
                .add_interface(std::make_unique<engine::SimulatedXRInterface>()));
        sim->initialize();
        // The record that the permission was asked for belongs to the class, not to a body, so it
        // would outlive the scene and make the Android tests depend on the order in which tests
        // run.
        PlayerBody::reset_class_state();
    }

    /// A remote body under the root, configured by `setup` before it enters the tree.
    PlayerBody* remote(const std::function<void(PlayerBody&)>& setup = {})
    {
        auto body = std::make_unique<PlayerBody>("Body");
        if (setup)
        {
            // The switches are set before add_child because the figure is built while the body
            // enters the tree: several tests read skeleton() directly after this call, without
            // running a frame.
            setup(*body);
        }
        return static_cast<PlayerBody*>(harness.root()->add_child(std::move(body)));
    }

    /// The XR origin with head camera and both controllers; the head 1.7 m up looking along -Z.
    void make_rig()
    {
        origin = harness.root()->create_child<engine::XROrigin3D>(NODE_XR_ORIGIN);
        camera = origin->create_child<engine::XRCamera3D>(NODE_HEAD_CAMERA);
        left = origin->create_child<engine::XRController3D>(NODE_LEFT_HAND, "left_hand");
        right = origin->create_child<engine::XRController3D>(NODE_RIGHT_HAND, "right_hand");
        sim->set_controller_connected("left_hand", true);
        sim->set_controller_connected("right_hand", true);
        sim->set_head_transform(pose({0, 1.7, 0}));
        sim->set_pose("left_hand", "aim", pose({-0.2, 1.3, -0.4}));
        sim->set_pose("right_hand", "aim", pose({0.2, 1.3, -0.4}));
        // One frame runs so that the camera and the controllers can take up the simulated poses
        // before a body is added beside them.
        harness.step_frames(1);
    }

    // Needs make_rig() first, since origin is null until then. Being a child of the origin, next
    // to the camera and controllers, is what sets this body apart from one made by remote(), which
    // gets its poses through update_state().
    PlayerBody* self_driven(std::string_view name, const std::function<void(PlayerBody&)>& setup = {})
    {
        auto body = std::make_unique<PlayerBody>(name);
        if (setup)
        {
            setup(*body);
        }
        return static_cast<PlayerBody*>(origin->add_child(std::move(body)));
    }

    /// Feeds a remote body the same pose for `frames` frames of `dt`.
    void drive(PlayerBody* body, const Transform3D& head, const Transform3D& l, const Transform3D& r,
               int frames, double dt = 1.0 / 60.0)
    {
        for (int i = 0; i < frames; ++i)
        {
            // The pose is handed over before the step, so the frame that follows already works
            // with it. Smoothed values move on by one dt per round, which is why tests choose both
            // the number of frames and their length.
            body->update_state(head, l, r);
            harness.step_once(dt);
        }
    }

    // Members are destroyed in reverse order, so the tree in harness goes first, while the context
    // and the folder that its nodes may still use are alive. Keep dir and context above harness.
    engine::test::TempDir dir;
    std::shared_ptr<engine::EngineContext> context = std::make_shared<engine::EngineContext>();
    engine::test::TreeHarness harness;
    engine::SimulatedXRInterface* sim = nullptr;
    // Null until make_rig() has run. The nodes belong to the tree, these pointers only refer to
    // them.
    engine::XROrigin3D* origin = nullptr;
    engine::XRCamera3D* camera = nullptr;
    engine::XRController3D* left = nullptr;
    engine::XRController3D* right = nullptr;
};

Vector3 world_bone(PlayerBody* body, std::string_view bone)
{
    // bone_global() answers in skeleton space, where the figure faces +Z. The skeleton's global
    // transform adds the turn, the place and the eye height scale of the body, without which a
    // comparison with controller poses would mean nothing.
    return body->skeleton()->global_transform().xform(body->bone_global(bone).origin);
}

Vector3 world_eyes(PlayerBody* body)
{
    const Transform3D head = body->bone_global("Head");
    // The eye offset goes through the head bone's basis, so the eye point swings along when the
    // head turns or nods. Adding it in world axes would only be right for an upright head looking
    // ahead.
    return body->skeleton()->global_transform().xform(
        head.origin + head.basis.xform({0.0, PlayerBody::EYE_OFFSET_UP, PlayerBody::EYE_OFFSET_FORWARD}));
}

engine::MeshInstance3D* skin_of(PlayerBody* body)
{
    return body->skeleton()->find_child<engine::MeshInstance3D>("Soldier_Mesh");
}

// --- Shell ---

TEST(PlayerBodyTest, BeltCarrierShowsOnlyTheBeltBandAndPosesItsHips)
{
    BodyScene scene;
    scene.make_rig();
    PlayerBody* body = scene.self_driven(PlayerBody::NODE_BODY_VISUALS, [](PlayerBody& b) {
        b.show_head = false;
        b.show_arms = false;
        b.show_body = false;
    });
    scene.harness.step_frames(10);
    ASSERT_NE(body->skeleton(), nullptr);
    std::vector<std::string> with_mesh;
    // A std::function is used because the walk has to call itself by name, which a lambda held in
    // auto cannot do. Nodes that have no mesh set are passed over, so an emptied skin node does
    // not count as visible.
    std::function<void(engine::Node*)> walk = [&](engine::Node* n) {
        if (auto* mi = dynamic_cast<engine::MeshInstance3D*>(n); mi != nullptr && mi->mesh() != nullptr)
        {
            with_mesh.push_back(mi->name());
        }
        for (const auto& c : n->children())
        {
            walk(c.get());
        }
    };
    walk(body);
    // Comparing the whole list also catches a second band or a skin that is still there, which a
    // mere search for the band would miss.
    EXPECT_EQ(with_mesh, std::vector<std::string>{"BeltBand"});
    auto* band = body->skeleton()->find_child("Belt")->find_child<engine::MeshInstance3D>("BeltBand");
    ASSERT_NE(band, nullptr);
    EXPECT_TRUE(band->is_visible_in_tree());
    const int hips = body->skeleton()->find_bone("Hips");
    // Even without a skin the pelvis has to be posed, because the belt hangs on the skeleton and
    // would otherwise stay where the rest pose puts it.
    EXPECT_FALSE(body->skeleton()->get_bone_pose(hips) == body->skeleton()->get_bone_rest(hips));
    EXPECT_TRUE(body->is_self_driven());
    // Nothing in this test sets the flag, so a self-driven body has it on by itself. The remote
    // body in the grip snap test has to be given it.
    EXPECT_TRUE(body->snap_weapon_grip);
}

TEST(PlayerBodyTest, ShowBodyOffWithTheHeadShownWarnsAndKeepsTheFigure)
{
    BodyScene scene;
    // The capture starts before the body is made, so a warning given while it enters the tree is
    // counted too.
    engine::test::LogCapture log;
    PlayerBody* body = scene.remote([](PlayerBody& b) { b.show_body = false; });
    scene.harness.step_frames(1);
    EXPECT_EQ(
        log.count("PlayerBody: show_body=false ohne show_head+show_arms=false nicht unterstuetzt — Figur "
                  "bleibt sichtbar."),
        1U);
    ASSERT_NE(skin_of(body), nullptr);
    EXPECT_NE(skin_of(body)->mesh(), nullptr);
}

TEST(PlayerBodyTest, HeadlessEgoBodyWithoutHandsCollapsesTheirBonesOnTheEgoLayer)
{
    BodyScene scene;
    PlayerBody* ego = scene.remote([](PlayerBody& b) {
        b.show_head = false;
        b.show_hands = false;
        b.show_belt = false;
        b.ego_view = true;
    });
    PlayerBody* normal = scene.remote();
    scene.drive(ego, pose({0, 1.7, 0}), pose({-0.2, 1.3, -0.5}), pose({0.2, 1.3, -0.5}), 5);
    engine::Skeleton3D* sk = ego->skeleton();
    // A hidden part is shrunk to almost nothing through its bone's scale. The forearm is checked
    // beside it to show that the shrinking begins at the wrist and does not take the arm with it.
    EXPECT_LT(sk->get_bone_pose_scale(sk->find_bone("LeftHand")).x, 0.01);
    EXPECT_GT(sk->get_bone_pose_scale(sk->find_bone("LeftForeArm")).x, 0.9);
    EXPECT_LT(sk->get_bone_pose_scale(sk->find_bone("Head")).x, 0.01);
    // Equality, not a bit test: the ego skin must have left the ordinary layer 1, on which the
    // normal body further down is still found. Otherwise a camera that leaves out the ego layer
    // would show it all the same.
    EXPECT_EQ(skin_of(ego)->layers(), PlayerBody::EGO_LAYER_BIT);
    EXPECT_EQ(skin_of(ego)->cast_shadow(), engine::GeometryInstance3D::ShadowCasting::OFF);
    auto* cap = sk->find_child("NeckCap")->find_child<engine::MeshInstance3D>("NeckCapMesh");
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->layers(), PlayerBody::EGO_LAYER_BIT);
    EXPECT_EQ(skin_of(normal)->layers(), 1U);
    EXPECT_GT(normal->skeleton()->get_bone_pose_scale(normal->skeleton()->find_bone("LeftHand")).x, 0.9);
    // 1048575 is 2^20 - 1, so this holds only if the ego bit lies among the lowest 20 layer bits.
    EXPECT_EQ(PlayerBody::EGO_LAYER_BIT & 1048575U, PlayerBody::EGO_LAYER_BIT);
    // The stripped skin moves no vertex with a hidden bone any more.
    const engine::SurfaceArrays& arrays = skin_of(ego)->mesh()->surface_get_arrays(0);
    const int left_hand = sk->find_bone("LeftHand");
    // Bone indices and weights run in parallel, one weight per index. The hand's index may remain
    // in the array as long as its weight is zero. ASSERT stops at the first bad entry and so
    // spares the log thousands of lines.
    for (size_t i = 0; i < arrays.bones.size(); ++i)
    {
        ASSERT_NE(arrays.bones[i] == left_hand && arrays.weights[i] > 0.0, true);
    }
}

TEST(PlayerBodyTest, TintingTwiceEqualsTintingOnceWithTheSecondColour)
{
    BodyScene scene;
    PlayerBody* twice = scene.remote();
    PlayerBody* once = scene.remote();
    scene.harness.step_frames(1);
    twice->set_tint(engine::Color(1, 0, 0, 1));
    engine::MeshInstance3D* skin = skin_of(twice);
    const int surfaces = skin->mesh()->surface_count();
    std::vector<std::shared_ptr<engine::Material>> first;
    for (int s = 0; s < surfaces; ++s)
    {
        // The pointers are kept, not the colours, so that the second tint can be checked for
        // reusing the very same material objects.
        first.push_back(skin->get_active_material(s));
    }
    auto* band = twice->skeleton()->find_child("Belt")->find_child<engine::MeshInstance3D>("BeltBand");
    const auto band_first = band->material_override();
    twice->set_tint(engine::Color(0, 0, 1, 1));
    once->set_tint(engine::Color(0, 0, 1, 1));
    auto albedo = [](const std::shared_ptr<engine::Material>& m) {
        return std::dynamic_pointer_cast<engine::StandardMaterial3D>(m)->albedo_color;
    };
    const auto* shared_base =
        dynamic_cast<engine::StandardMaterial3D*>(skin->mesh()->surface_get_material(0).get());
    ASSERT_NE(shared_base, nullptr);
    for (int s = 0; s < surfaces; ++s)
    {
        EXPECT_EQ(skin->get_active_material(s), first[static_cast<size_t>(s)]) << "no new material";
        // The second tint has to start from the untinted colour. If it were multiplied onto the
        // first, red (1, 0, 0) times blue (0, 0, 1) would give black, and the body tinted once
        // would look different.
        EXPECT_EQ(albedo(skin->get_active_material(s)), albedo(skin_of(once)->get_active_material(s)));
    }
    // The mesh carries a material of its own, which other bodies may show as well. A tint written
    // into that one would make both sides equal here.
    EXPECT_NE(albedo(skin->get_active_material(0)), shared_base->albedo_color);
    EXPECT_EQ(band->material_override(), band_first);
    auto* once_band = once->skeleton()->find_child("Belt")->find_child<engine::MeshInstance3D>("BeltBand");
    EXPECT_EQ(albedo(band->material_override()), albedo(once_band->material_override()));
    EXPECT_NE(albedo(band->material_override()), engine::Color(0.16, 0.14, 0.12, 1.0));
}

TEST(PlayerBodyTest, FingerCurlsAreClampedAndRemoteTransformsStoredUnchanged)
{
    BodyScene scene;
    PlayerBody* body = scene.remote();
    scene.harness.step_frames(1);
    body->set_finger_curl("l", 1.5, -0.2);
    // The first value is the trigger, the second the grip: 1.5 is cut to 1.0 and -0.2 to 0.0.
    // Index 0 is the side called "l", and the right side, which got no value, stays at its relaxed
    // curl.
    EXPECT_EQ(body->finger_trigger(0), 1.0);
    EXPECT_EQ(body->finger_grip(0), 0.0);
    EXPECT_EQ(body->finger_trigger(1), PlayerBody::RELAXED_CURL);
    const PoseFrame before = body->get_pose();
    EXPECT_EQ(before.head, Transform3D::IDENTITY);
    const Transform3D h = pose({0.3, 1.6, 0.2}, 30, -10);
    const Transform3D l = pose({0.1, 1.2, -0.3}, 10);
    body->update_state(h, l, Transform3D::IDENTITY);
    const PoseFrame after = body->get_pose();
    EXPECT_EQ(after.head, h);
    EXPECT_EQ(after.left, l);
    // The identity is kept as it came, with no replacement by a guessed hand position, because it
    // is the sign for an untracked hand and the receiver has to be able to recognise it.
    EXPECT_EQ(after.right, Transform3D::IDENTITY);
}

TEST(PlayerBodyTest, SelfDrivenPoseHasTheIdentityForAnUntrackedHand)
{
    BodyScene scene;
    scene.make_rig();
    PlayerBody* body = scene.self_driven(PlayerBody::NODE_BODY_VISUALS);
    // The last argument marks the hand as untracked although a believable position is still
    // delivered. The frame must then carry the identity and not that stale position.
    scene.sim->set_pose("right_hand", "aim", pose({0.2, 1.3, -0.4}), false);
    scene.harness.step_frames(2);
    const PoseFrame frame = body->get_pose();
    EXPECT_EQ(frame.right, Transform3D::IDENTITY);
    EXPECT_NE(frame.left, Transform3D::IDENTITY);
    EXPECT_NEAR(frame.head.origin.y, 1.7, 1e-9);
}

TEST(PlayerBodyTest, MissingModelWarnsOnceAndThenDoesNothing)
{
    BodyScene scene;
    // The package folder is pointed at the temporary one, which holds no model. This has to happen
    // before the body is added, since that is when the figure is built.
    scene.harness.tree().extension<engine::ResourceCache>().set_package_dir(scene.dir.path());
    engine::test::LogCapture log;
    PlayerBody* body = scene.remote();
    body->update_state(pose({0, 1.7, 0}), Transform3D::IDENTITY, Transform3D::IDENTITY);
    // Twenty further frames after an update give the warning the chance to come again, so the
    // count of one below covers the later frames as well as the start.
    scene.harness.step_frames(20);
    EXPECT_EQ(log.count("PlayerBody: Mannequin-GLB nicht ladbar"), 1U);
    EXPECT_EQ(body->skeleton(), nullptr);
    EXPECT_TRUE(body->children().empty());
}

TEST(PlayerBodyTest, PosingSwitchedOffKeepsTheLastPose)
{
    BodyScene scene;
    PlayerBody* body = scene.remote();
    scene.drive(body, pose({0, 1.7, 0}), pose({-0.2, 1.3, -0.5}), pose({0.2, 1.3, -0.5}), 10);
    body->set_process(false);
    const Transform3D hand = body->bone_global("LeftHand");
    body->update_state(pose({0, 1.5, 0}, 60), pose({-0.4, 1.6, -0.2}), pose({0.4, 1.0, -0.5}));
    // Switched off a second time after update_state(), so the test holds whether or not that call
    // turns processing on again.
    body->set_process(false);
    scene.harness.step_frames(10);
    EXPECT_EQ(body->bone_global("LeftHand"), hand);
}

// --- Trunk ---

struct TurnCase
{
    double head_yaw_deg;
    // Puts the hands at z = 0.5 instead of -0.5, which is at the back of a figure that starts out
    // facing -Z, and so in front of one that has turned round by 170°.
    bool hands_behind;
    int frames;
};

TEST(PlayerBodyTest, TorsoFollowsTheHandsWithinItsLimits)
{
    const TurnCase cases[] = {
        {40, false, 60}, {-40, false, 60}, {80, false, 120}, {-80, false, 120}, {170, true, 120}};
    for (const TurnCase& c : cases)
    {
        SCOPED_TRACE(c.head_yaw_deg);
        // Each case gets a new scene, because the torso yaw is carried from frame to frame and a
        // previous turn would shift the starting point.
        BodyScene scene;
        PlayerBody* body = scene.remote();
        const double z = c.hands_behind ? 0.5 : -0.5;
        const Transform3D l = pose({-0.2, 1.3, z});
        const Transform3D r = pose({0.2, 1.3, z});
        // Ten frames looking straight ahead let the torso settle, so that start stands for a calm
        // figure with a yaw near PI.
        scene.drive(body, pose({0, 1.7, 0}), l, r, 10);
        const double start = *body->torso_yaw();
        EXPECT_NEAR(wrapped(figure_yaw(body->bone_global("Hips").basis) - engine::PI), 0.0, 0.02);
        const Transform3D head = pose({0, 1.7, 0}, c.head_yaw_deg);
        // Head yaws are given for a view along -Z, torso yaws for the figure's +Z, hence the added
        // PI. For 40° the sum is 220°, which wraps to -140°.
        const double head_figure_yaw = wrapped(engine::PI + rad(c.head_yaw_deg));
        double worst = 0.0;
        for (int i = 0; i < c.frames; ++i)
        {
            // Stepping singly lets worst see every frame on the way. A torso that ends up well
            // placed but lags too far behind the head in between would still fail.
            scene.drive(body, head, l, r, 1);
            worst = std::max(worst, std::abs(wrapped(*body->torso_yaw() - head_figure_yaw)));
        }
        const double off = deg(std::abs(wrapped(*body->torso_yaw() - head_figure_yaw)));
        EXPECT_LE(deg(worst), 90.5);
        EXPECT_LT((world_eyes(body) - head.origin).length(), 0.01);
        if (std::abs(c.head_yaw_deg) == 40)
        {
            // With the hands kept ahead, a glance of 40° must hardly move the torso. The neck bone
            // takes between 8° and 30° of it, and the rest is left to the head.
            EXPECT_LT(deg(std::abs(wrapped(*body->torso_yaw() - start))), 3.0);
            const double neck = deg(std::abs(wrapped(figure_yaw(body->bone_global("neck").basis) - start)));
            EXPECT_GT(neck, 8.0);
            EXPECT_LT(neck, 30.0);
        }
        if (std::abs(c.head_yaw_deg) == 80)
        {
            // At 80° the torso has to give way in part: staying 40° to 52° behind the head means
            // it has turned by about 28° to 40°, while the hands still hold it back.
            EXPECT_GE(off, 40.0);
            EXPECT_LE(off, 52.0);
        }
    }
}

TEST(PlayerBodyTest, EyesMeetTheHeadForEveryEyeHeightAndYaw)
{
    for (const double eye : {1.655, 1.8, 1.55})
    {
        for (const double yaw : {0.0, 70.0})
        {
            SCOPED_TRACE(std::to_string(eye) + " / " + std::to_string(yaw));
            BodyScene scene;
            scene.make_rig();
            PlayerBody* body = scene.self_driven(PlayerBody::NODE_EGO_BODY);
            scene.harness.step_frames(1);
            // A calibration to 1.8 scales the whole figure by 1.8 / 1.655, about 1.088, and one to
            // 1.55 shrinks it to about 0.937. The false keeps the value out of the file.
            body->calibrate_eye_height(eye, false);
            // Keep the automatic calibration out: the head moves every frame by more than the band.
            const Transform3D head = pose({0.1, eye, -0.05}, yaw, -15);
            scene.sim->set_head_transform(head);
            // The hands are placed relative to the head, so at a yaw of 70° they are still ahead
            // of the player and do not pull the torso back.
            scene.sim->set_pose("left_hand", "aim", pose(head.xform({-0.2, -0.4, -0.3}), yaw));
            scene.sim->set_pose("right_hand", "aim", pose(head.xform({0.2, -0.4, -0.3}), yaw));
            scene.harness.step_frames(40);
            EXPECT_NEAR(body->scale().x, eye / 1.655, 1e-9);
            // The eyes are compared with the camera node, not with the number fed in, so scale,
            // trunk and neck together have to bring them to where the player really looks from.
            EXPECT_LT((world_eyes(body) - scene.camera->global_position()).length(), 0.01);
        }
    }
}

TEST(PlayerBodyTest, EgoPelvisSitsBehindTheHeadWithoutSidewaysOffset)
{
    BodyScene scene;
    PlayerBody* ego = scene.remote([](PlayerBody& b) {
        b.show_head = false;
        b.show_belt = false;
        b.show_hands = false;
        b.ego_view = true;
    });
    const Transform3D head = pose({0, 1.7, 0}, 45);
    scene.drive(ego, head, pose({-0.3, 1.3, -0.5}, 45), pose({0.3, 1.3, -0.5}, 45), 60);
    const double torso = *ego->torso_yaw();
    // Forward and side come from the torso's yaw, not the head's. A yaw of PI gives (0, 0, -1) as
    // forward. The head is turned by 45° so that an offset applied along world axes would show up
    // as a sideways part.
    const Vector3 fwd(std::sin(torso), 0, std::cos(torso));
    const Vector3 side(fwd.z, 0, -fwd.x);
    const Vector3 pelvis = world_bone(ego, "Hips");
    Vector3 rel = pelvis - head.origin;
    // The pelvis hangs far below the head. Only the distance over the floor is of interest here,
    // so the height is taken out.
    rel.y = 0;
    EXPECT_NEAR(rel.dot(fwd), -PlayerBody::EGO_BACK_OFFSET, 0.01);
    EXPECT_NEAR(rel.dot(side), 0.0, 0.01);
}

TEST(PlayerBodyTest, ALowHeadLeavesThePelvisAtItsLowestHeight)
{
    BodyScene scene;
    PlayerBody* body = scene.remote();
    scene.drive(body, pose({0, 0.7, 0}), pose({-0.2, 0.5, -0.4}), pose({0.2, 0.5, -0.4}), 10);
    EXPECT_NEAR(world_bone(body, "Hips").y, PlayerBody::HIP_MIN, 1e-9);
    // Once the pelvis has stopped sinking, the trunk above it keeps its length, so the eyes end up
    // above the real head. This is the case in which eyes and head are allowed to part.
    EXPECT_GT(world_eyes(body).y, 0.7);
}

// --- Arms ---

TEST(PlayerBodyTest, WristsReachTheirTargetsAndElbowsHangOutside)
{
    BodyScene scene;
    PlayerBody* body = scene.remote();
    const Transform3D l = pose({-0.15, 1.3, -0.5}, 0, -20);
    const Transform3D r = pose({0.15, 1.3, -0.5}, 0, -20);
    scene.drive(body, pose({0, 1.7, 0}), l, r, 30);
    for (const auto& [bone, ctl] : {std::pair{"Left", l}, std::pair{"Right", r}})
    {
        SCOPED_TRACE(bone);
        const std::string p = bone;
        const Vector3 wrist = world_bone(body, p + "Hand");
        const Vector3 elbow = world_bone(body, p + "ForeArm");
        const Vector3 shoulder = world_bone(body, p + "Arm");
        // grip_target() turns a controller pose into the place for the wrist. The controller's own
        // origin would be the wrong thing to compare with, as the hand bone does not sit there.
        EXPECT_LT((wrist - PlayerBody::grip_target(ctl)).length(), 0.03);
        // The swivel lifts the elbow toward the line of the pitched-down hand; with this model's short
        // forearm it settles a few centimetres above the wrist.
        EXPECT_LT(elbow.y, wrist.y + 0.05);
        EXPECT_LT(elbow.y, shoulder.y);
        // Outward for the figure facing -Z: its left is -X.
        const double out = p == "Left" ? -1.0 : 1.0;
        EXPECT_GT((elbow.x - shoulder.x) * out, -0.02);
    }
    // The stretched reach.
    const Transform3D far = pose({-0.42, 1.4, -0.55}, 0, -20);
    // Only the left hand moves and the body goes on from its settled pose, so this also shows the
    // arm stretching out from a bent position.
    scene.drive(body, pose({0, 1.7, 0}), far, r, 30);
    EXPECT_LT((world_bone(body, "LeftHand") - PlayerBody::grip_target(far)).length(), 0.03);
}

TEST(PlayerBodyTest, TwoHandPosesSettleWithTheClavicleInItsLimits)
{
    struct Hands
    {
        const char* name;
        Vector3 left;
        Vector3 right;
    };
    const Hands cases[] = {
        {"high ahead", {-0.15, 1.95, -0.45}, {0.15, 1.95, -0.45}},
        {"high sides", {-0.6, 1.9, -0.1}, {0.6, 1.9, -0.1}},
        {"overhead", {-0.1, 2.05, -0.05}, {0.1, 2.0, -0.05}},
        {"crossed", {0.15, 1.3, -0.4}, {-0.15, 1.3, -0.4}},
        {"behind head", {-0.1, 1.75, 0.18}, {0.1, 1.75, 0.18}},
        {"low", {-0.2, 0.95, -0.2}, {0.2, 0.95, -0.2}},
    };
    // One body goes through all the poses in turn, so each begins from the arms of the one before.
    // An elbow that stays caught on the wrong side after a change would come to light this way.
    BodyScene scene;
    PlayerBody* body = scene.remote();
    const Transform3D head = pose({0, 1.7, 0});
    for (const Hands& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Transform3D l = pose(c.left, 0, -20);
        const Transform3D r = pose(c.right, 0, -20);
        std::vector<Quaternion> last;
        for (int frame = 0; frame < 40; ++frame)
        {
            scene.drive(body, head, l, r, 1);
            std::vector<Quaternion> now;
            for (const char* b : {"LeftArm", "LeftForeArm", "RightArm", "RightForeArm"})
            {
                // The basis is made orthonormal first, because a quaternion can only be read from
                // a pure rotation without scale.
                now.push_back(body->bone_global(b).basis.orthonormalized().get_rotation_quaternion());
            }
            if (frame > 25)
            {
                // The first 26 frames may be spent moving. After that no arm bone may turn by more
                // than 0.05 rad, about 2.9°, from one frame to the next, which an elbow flipping
                // between two solutions would exceed.
                for (size_t i = 0; i < now.size(); ++i)
                {
                    EXPECT_LT(now[i].angle_to(last[i]), 0.05) << frame;
                }
            }
            last = now;
            const engine::Vector2 clav = body->clavicle(0);
            // The ranges are checked in every frame and not just at the end, so the clavicle may
            // not overshoot while it travels from one pose to the next.
            EXPECT_GE(clav.x, 0.0);
            EXPECT_LE(clav.x, 0.45 + 1e-9);
            EXPECT_GE(clav.y, 0.0);
            EXPECT_LE(clav.y, 0.26 + 1e-9);
        }
        const Vector3 target = PlayerBody::grip_target(l);
        // Measured from the shoulder as the clavicle has moved it. A target more than 0.65 m away
        // is not required to be reached, so only the steadiness and the clavicle limits count for
        // it.
        if ((target - world_bone(body, "LeftArm")).length() <= 0.65)
        {
            EXPECT_LT((world_bone(body, "LeftHand") - target).length(), 0.05);
        }
    }
}

TEST(PlayerBodyTest, IdentityHandsKeepEveryPoseFinite)
{
    BodyScene scene;
    PlayerBody* body = scene.remote();
    // Both hands carry the sign for untracked. Taken literally they would be two targets on the
    // floor at the origin, and directions worked out from them could degenerate.
    scene.drive(body, pose({0, 1.7, 0}), Transform3D::IDENTITY, Transform3D::IDENTITY, 30);
    engine::Skeleton3D* sk = body->skeleton();
    for (int b = 0; b < sk->get_bone_count(); ++b)
    {
        ASSERT_TRUE(finite(sk->get_bone_global_pose(b))) << sk->get_bone_name(b);
    }
    // The untracked hands hang at the sides, below the shoulders.
    EXPECT_LT(world_bone(body, "LeftHand").y, world_bone(body, "LeftArm").y - 0.3);
    EXPECT_LT(world_bone(body, "RightHand").y, world_bone(body, "RightArm").y - 0.3);
}

TEST(PlayerBodyTest, SoftWristKeepsSmallBendsAndNeverReachesTheLimit)
{
    const double limit = rad(75);
    EXPECT_DOUBLE_EQ(PlayerBody::soft_bend(rad(55), limit), rad(55));
    // Up to 60° a bend passes unchanged, and the 15° left up to the limit are filled along a tanh.
    // For 65° that is 60 + 15 · tanh(5 / 15), about 64.8°. At 85° it comes to about 74°, still
    // short of 75°.
    EXPECT_NEAR(deg(PlayerBody::soft_bend(rad(65), limit)), 60.0 + 15.0 * std::tanh(5.0 / 15.0), 1e-9);
    EXPECT_NEAR(deg(PlayerBody::soft_bend(rad(65), limit)), 64.8, 0.05);
    EXPECT_LT(PlayerBody::soft_bend(rad(85), limit), limit);
}

TEST(PlayerBodyTest, WristTwistIsFollowedPastHalfATurnOntoTheTwistBone)
{
    BodyScene scene;
    PlayerBody* body = scene.remote();
    const Transform3D head = pose({0, 1.655, 0});
    engine::Skeleton3D* sk = body->skeleton();
    double last = 0.0;
    // The roll grows by 2° per step up to 300°. A single pose cannot tell 190° from -170°, so the
    // body has to carry the twist on from one frame to the next, and large jumps in the input
    // would make that ambiguous.
    for (int step = 0; step <= 300; step += 2)
    {
        const Transform3D r = pose({0.2, 1.3, -0.45}, 0, 0, -step);
        scene.drive(body, head, mirrored(r), r, 3, 0.0111);
        const int bone = sk->find_bone("RightForeArmTwist");
        // angle_to() gives an unsigned angle between the current rotation and the rest pose, so it
        // measures how far the bone is twisted but not which way.
        const double turn = deg(sk->get_bone_pose_rotation(bone).angle_to(
            sk->get_bone_rest(bone).basis.get_rotation_quaternion()));
        if (step > 0)
        {
            // A twist that lost count at half a turn would swing to the other side and change by
            // far more than 14° within one step.
            EXPECT_LT(std::abs(turn - last), 14.0) << step;
        }
        EXPECT_LE(turn, 0.7 * 155.0 + 1.0);
        last = turn;
    }
    // The first 100° count in full, and the remaining 200° are squeezed into at most 55° by the
    // tanh, which gives about 154.9°. The twist bone takes 0.7 of that, about 108.4°.
    EXPECT_NEAR(last, 0.7 * (100.0 + 55.0 * std::tanh(200.0 / 55.0)), 3.0);
}

TEST(PlayerBodyTest, SidesMirrorEachOther)
{
    struct Ctl
    {
        const char* name;
        Transform3D right;
    };
    const Ctl cases[] = {
        {"hanging", pose({0.25, 0.95, -0.05}, 0, -80)},
        {"ahead", pose({0.18, 1.3, -0.45})},
        {"ahead rolled +60", pose({0.18, 1.3, -0.45}, 0, 0, 60)},
        {"ahead rolled -60", pose({0.18, 1.3, -0.45}, 0, 0, -60)},
        {"ahead turned +30", pose({0.18, 1.3, -0.45}, 30)},
        {"ahead turned -30", pose({0.18, 1.3, -0.45}, -30)},
        {"mouth down", pose({0.06, 1.5, -0.15}, 0, -70)},
        {"high", pose({0.25, 1.85, -0.3}, 0, 30)},
        {"side rolled", pose({0.55, 1.35, -0.1}, -60, 0, 60)},
        {"behind head", pose({0.12, 1.7, 0.15}, 0, 40)},
        {"aiming", pose({0.1, 1.5, -0.35}, 0, 5)},
    };
    const Basis m{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const Ctl& c : cases)
    {
        SCOPED_TRACE(c.name);
        BodyScene scene;
        PlayerBody* body = scene.remote();
        // Sixty frames of 0.05 s make three seconds, enough for smoothed values to come to rest.
        // The left hand is fed the exact mirror image of the right, so a difference in the result
        // comes from the body itself.
        scene.drive(body, pose({0, 1.655, 0}), mirrored(c.right), c.right, 60, 0.05);
        engine::Skeleton3D* sk = body->skeleton();
        for (const char* bone : {"Arm", "ForeArm", "Hand", "Shoulder"})
        {
            SCOPED_TRACE(bone);
            const int li = sk->find_bone(std::string("Left") + bone);
            const int ri = sk->find_bone(std::string("Right") + bone);
            const Transform3D lg = sk->get_bone_global_pose(li);
            const Transform3D rg = sk->get_bone_global_pose(ri);
            // The rest rotation is taken out first, its transpose being its inverse, because left
            // and right bones need not have their rest axes laid out as mirror images. What
            // remains is the turn away from the rest pose, which can be compared.
            const Basis lrel = lg.basis.orthonormalized() * sk->get_bone_global_rest(li).basis.transposed();
            const Basis rrel = rg.basis.orthonormalized() * sk->get_bone_global_rest(ri).basis.transposed();
            const Quaternion a = lrel.get_rotation_quaternion();
            // The right side is mirrored as in mirrored() before the two turns are compared.
            // Without it, an outward turn left and an outward turn right would count as opposites.
            const Quaternion b = (m * rrel * m).get_rotation_quaternion();
            EXPECT_LT(deg(a.angle_to(b)), 6.0);
            EXPECT_LT((lg.origin - Vector3(-rg.origin.x, rg.origin.y, rg.origin.z)).length(), 0.02);
        }
    }
}

TEST(PlayerBodyTest, FingersCurlSmoothlyAndAlikeOnBothSides)
{
    BodyScene scene;
    PlayerBody* body = scene.remote();
    const Transform3D r = pose({0.18, 1.3, -0.45});
    engine::Skeleton3D* sk = body->skeleton();
    // Filled finger by finger with three segments each, so an entry stands at 3 · finger + segment
    // - 1. The check at the end relies on this order: 3 · 2 + 1 - 1 = 6 is the first segment of
    // the middle finger.
    std::vector<std::pair<int, int>> twins;
    for (const char* f : {"Thumb", "Index", "Middle", "Ring", "Pinky"})
    {
        for (int k = 1; k <= 3; ++k)
        {
            const std::string n = std::string("Hand") + f + std::to_string(k);
            twins.emplace_back(sk->find_bone("Left" + n), sk->find_bone("Right" + n));
        }
    }
    auto bend = [&](int bone) {
        return deg(sk->get_bone_pose_rotation(bone).angle_to(
            sk->get_bone_rest(bone).basis.get_rotation_quaternion()));
    };
    std::vector<double> last(twins.size(), 0.0);
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int i = 0; i <= 20; ++i)
        {
            const double v = i * 0.05;
            // The first pass sweeps the trigger from 0 to 1 with the grip held at 0.3, the second
            // the other way round, so each input's effect on the fingers is seen separately.
            body->set_finger_curl("l", pass == 0 ? v : 0.3, pass == 0 ? 0.3 : v);
            body->set_finger_curl("r", pass == 0 ? v : 0.3, pass == 0 ? 0.3 : v);
            scene.drive(body, pose({0, 1.655, 0}), mirrored(r), r, 1);
            for (size_t t = 0; t < twins.size(); ++t)
            {
                const double l_bend = bend(twins[t].first);
                // The first step of a pass has nothing to be compared with: between the passes the
                // inputs jump from (1, 0.3) to (0.3, 0), which may well bend a finger by more than
                // 12°.
                if (i > 0)
                {
                    EXPECT_LT(std::abs(l_bend - last[t]), 12.0);
                }
                EXPECT_NEAR(l_bend, bend(twins[t].second), 1.0);
                last[t] = l_bend;
            }
        }
    }
    EXPECT_NEAR(bend(twins[6].first), 80.0, 0.5);  // the middle finger's first segment at a full grip
}

// --- Grip snap ---

TEST(PlayerBodyTest, HandsSnapOntoTheGripsOfATwoHandedWeapon)
{
    BodyScene scene;
    scene.make_rig();
    PlayerBody* body = scene.remote();
    const Transform3D head = pose({0, 1.7, 0});
    const Transform3D l = pose({-0.1, 1.35, -0.6}, 0, -10);
    const Transform3D r = pose({0.1, 1.35, -0.3}, 0, -10);
    scene.sim->set_pose("left_hand", "aim", l);
    scene.sim->set_pose("right_hand", "aim", r);
    scene.drive(body, head, l, r, 30);
    // The place of the wrist without a weapon, kept as the reference to which the hand must return
    // once it is let go.
    const Vector3 free_left = world_bone(body, "LeftHand");
    EXPECT_LT((free_left - PlayerBody::grip_target(l)).length(), 0.03);

    auto* weapon = scene.harness.root()->create_child<FixtureWeapon>("Weapon");
    // The body is never handed the weapon, so membership in this group is what lets it be found.
    weapon->add_to_group(WeaponGrip::NODE_GROUP);
    weapon->trigger = engine::ObjectRef<engine::Node3D>(scene.right);
    weapon->support = engine::ObjectRef<engine::Node3D>(scene.left);
    auto* rear = weapon->create_child<engine::Node3D>("GripRear");
    auto* front = weapon->create_child<engine::Node3D>("GripFront");
    // Each marker lies about 7 cm from its controller, 5 cm along each of two axes. That is close
    // enough to be snapped to, and further than the 4 cm tolerance, so a hand that stayed at its
    // controller would fail.
    const Transform3D rear_at{r.basis, r.origin + Vector3(0, 0.05, 0.05)};
    const Transform3D front_at{l.basis, l.origin + Vector3(0, 0.05, -0.05)};
    rear->set_global_transform(rear_at);
    front->set_global_transform(front_at);
    body->snap_weapon_grip = true;
    scene.drive(body, head, l, r, 40);
    EXPECT_LT((world_bone(body, "LeftHand") - PlayerBody::grip_target(front_at)).length(), 0.04);
    EXPECT_LT((world_bone(body, "RightHand") - PlayerBody::grip_target(rear_at)).length(), 0.04);
    // Exactly 1 is expected, so the weight must arrive at its end within the 40 frames and not
    // merely creep toward it.
    EXPECT_DOUBLE_EQ(body->grip_weight(0), 1.0);

    weapon->mode = 1;
    scene.drive(body, head, l, r, 40);
    EXPECT_LT((world_bone(body, "LeftHand") - free_left).length(), 0.04);
    EXPECT_DOUBLE_EQ(body->grip_weight(0), 0.0);

    // A marker out of reach of its controller is not snapped to.
    weapon->mode = 2;
    front->set_global_transform({l.basis, l.origin + Vector3(0, 0, -0.5)});
    scene.drive(body, head, l, r, 40);
    EXPECT_LT((world_bone(body, "LeftHand") - free_left).length(), 0.04);
    EXPECT_DOUBLE_EQ(body->grip_weight(0), 0.0);
    // The two hands are judged separately: the front marker 0.5 m off frees only the left hand,
    // while the right one stays on the rear grip.
    EXPECT_DOUBLE_EQ(body->grip_weight(1), 1.0);
}

// --- Body tracking ---

TEST(PlayerBodyTest, ElbowHintNeedsAValidPlausibleTrackedUpperArm)
{
    using J = engine::XRBodyTracker::Joint;
    constexpr uint32_t VALID = engine::XRBodyTracker::POSITION_VALID;
    // Tracked includes valid. The tests use the two levels to tell a measured joint from one that
    // merely has a usable position.
    constexpr uint32_t TRACKED = VALID | engine::XRBodyTracker::POSITION_TRACKED;
    BodyScene scene;
    scene.make_rig();
    PlayerBody* body = scene.self_driven(PlayerBody::NODE_EGO_BODY);
    scene.harness.step_frames(1);
    const Vector3 shoulder(-0.18, 1.45, 0.0);
    const Vector3 elbow = shoulder + Vector3(-0.3, -0.05, 0.0);
    auto set = [&](bool present, bool data, uint32_t upper_flags, uint32_t lower_flags,
                   const Vector3& lower) {
        scene.sim->set_body_tracker_present(present);
        scene.sim->set_body_tracking_data(data);
        scene.sim->set_body_joint(J::LEFT_UPPER_ARM, Transform3D{Basis::IDENTITY, shoulder}, upper_flags);
        scene.sim->set_body_joint(J::LEFT_LOWER_ARM, Transform3D{Basis::IDENTITY, lower}, lower_flags);
        // The frame lets the body take in the new joints. Asked without it, it could still answer
        // from the previous case.
        scene.harness.step_frames(1);
    };
    struct HintCase
    {
        const char* name;
        bool present;
        bool data;
        uint32_t upper;
        uint32_t lower;
        Vector3 lower_at;
        bool expect;
    };
    // The elbow of the plausible case lies about 0.30 m from the shoulder, a length fit for an
    // upper arm. In the last case both joints are tracked as well, so the 5 m distance alone has
    // to rule the hint out.
    const HintCase cases[] = {
        {"no tracker", false, false, TRACKED, TRACKED, elbow, false},
        {"no data", true, false, TRACKED, TRACKED, elbow, false},
        {"lower invalid", true, true, TRACKED, 0, elbow, false},
        {"only lower valid", true, true, 0, TRACKED, elbow, false},
        {"plausible", true, true, TRACKED, TRACKED, elbow, true},
        {"5 m away", true, true, TRACKED, TRACKED, shoulder + Vector3(-5, 0, 0), false},
    };
    for (const HintCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        set(c.present, c.data, c.upper, c.lower, c.lower_at);
        const std::optional<Vector3> hint = body->tracked_elbow_dir(0);
        ASSERT_EQ(hint.has_value(), c.expect);
        if (hint.has_value())
        {
            // The hint is a direction from shoulder to elbow, not a position. With both vectors of
            // length 1, a dot product above 0.999 means less than about 2.6° apart.
            EXPECT_GT(hint->dot(Vector3(-0.3, -0.05, 0).normalized()), 0.999);
        }
    }
    body->use_body_tracking = false;
    EXPECT_FALSE(body->tracked_elbow_dir(0).has_value());
    body->use_body_tracking = true;

    // Valid but not tracked: the weight rises toward 0.5 only.
    set(true, true, VALID, VALID, elbow);
    scene.harness.step_frames(20);
    EXPECT_GT(body->elbow_weight(0), 0.1);
    EXPECT_LE(body->elbow_weight(0), 0.5);
}

TEST(PlayerBodyTest, TrackedTorsoWeightFollowsTheJointConfidence)
{
    using J = engine::XRBodyTracker::Joint;
    constexpr uint32_t VALID = engine::XRBodyTracker::POSITION_VALID;
    constexpr uint32_t TRACKED = VALID | engine::XRBodyTracker::POSITION_TRACKED;
    BodyScene scene;
    scene.make_rig();
    PlayerBody* body = scene.self_driven(PlayerBody::NODE_EGO_BODY);
    scene.sim->set_body_tracker_present(true);
    scene.sim->set_body_tracking_data(true);
    // The player faces -Z: the left joints lie at -X.
    auto joints = [&](double yaw_deg, uint32_t shoulders, uint32_t hips) {
        // Shoulders and hips are turned together about the vertical axis, so the joints always
        // agree with each other and only the angle to the head varies.
        const Basis turn = Basis::from_axis_angle(Vector3::UP, rad(yaw_deg));
        scene.sim->set_body_joint(J::LEFT_SHOULDER, {Basis::IDENTITY, turn.xform({-0.18, 1.45, 0})},
                                  shoulders);
        scene.sim->set_body_joint(J::RIGHT_SHOULDER, {Basis::IDENTITY, turn.xform({0.18, 1.45, 0})},
                                  shoulders);
        scene.sim->set_body_joint(J::LEFT_UPPER_LEG, {Basis::IDENTITY, turn.xform({-0.1, 0.95, 0})}, hips);
        scene.sim->set_body_joint(J::RIGHT_UPPER_LEG, {Basis::IDENTITY, turn.xform({0.1, 0.95, 0})}, hips);
        scene.harness.step_frames(1);
    };
    const double head_yaw = engine::PI;  // the figure's yaw of a head looking along -Z
    joints(0, TRACKED, TRACKED);
    auto both = body->tracked_torso_yaw(head_yaw);
    ASSERT_TRUE(both.has_value());
    EXPECT_DOUBLE_EQ(both->weight, 1.0);
    EXPECT_NEAR(wrapped(both->yaw - head_yaw), 0.0, 1e-9);
    joints(0, VALID, 0);
    auto shoulders = body->tracked_torso_yaw(head_yaw);
    ASSERT_TRUE(shoulders.has_value());
    // Hip joints without any flag are left out, and shoulders that are valid but not tracked count
    // half. A yaw is still given, only with less weight.
    EXPECT_DOUBLE_EQ(shoulders->weight, 0.5);
    joints(130, TRACKED, TRACKED);
    // A torso turned 130° away from the head is not believable, so no value is given at all, even
    // though all four joints are tracked.
    EXPECT_FALSE(body->tracked_torso_yaw(head_yaw).has_value());
}

// --- Eye height ---

TEST(PlayerBodyTest, CalibrationClampsScalesAndPersistsOnlyWhenAsked)
{
    BodyScene scene;
    scene.make_rig();
    PlayerBody* body = scene.self_driven(PlayerBody::NODE_EGO_BODY);
    scene.sim->set_head_transform(pose({0, 1.2, 0}));  // crouched: never calibrates
    scene.harness.step_frames(2);
    const std::string file = scene.dir.path() + "/eye_height.cfg";
    body->calibrate_eye_height(1.8, false);
    EXPECT_NEAR(body->scale().x, 1.8 / 1.655, 0.001);
    EXPECT_NEAR(body->scale().z, 1.8 / 1.655, 0.001);
    EXPECT_FALSE(engine::file_exists(file));
    // Heights are held between 1.3 and 2.1: 2.5 becomes 2.1 and 1.0 becomes 1.3. The limit applies
    // to the stored value itself, not just to the scale made from it.
    body->calibrate_eye_height(2.5, false);
    EXPECT_DOUBLE_EQ(body->eye_height, 2.1);
    body->calibrate_eye_height(1.0, false);
    EXPECT_DOUBLE_EQ(body->eye_height, 1.3);
    // Comparisons with NaN are false, so a plain clamp would let it pass and ruin the scale. It
    // has to be turned away beforehand, leaving 1.3 in place, and writes no file although storing
    // is asked for.
    body->calibrate_eye_height(NAN_VALUE, true);
    EXPECT_DOUBLE_EQ(body->eye_height, 1.3);
    EXPECT_FALSE(engine::file_exists(file));
}

struct HeadCase
{
    const char* name;
    std::vector<double> heights;  ///< one per frame, then held
    bool calibrates;
};

TEST(PlayerBodyTest, AutomaticCalibrationTakesASteadyStandingSecond)
{
    const HeadCase cases[] = {
        {"steady 1.70", {1.70, 1.705, 1.695, 1.70}, true},
        {"crouched 1.40", {1.40}, false},
        {"too tall 2.2", {2.2}, false},
        {"NaN never becomes the reference", {1.70, NAN_VALUE, 1.70}, true},
    };
    for (const HeadCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        BodyScene scene;
        scene.make_rig();
        PlayerBody* body = scene.self_driven(PlayerBody::NODE_EGO_BODY);
        for (const double h : c.heights)
        {
            scene.sim->set_head_transform(pose({0, h, 0}));
            scene.harness.step_frames(1);
        }
        // The last height is held for 70 more frames, so a steady head gets its full second even
        // when the frames before it contained a NaN.
        scene.harness.step_frames(70);
        const std::string file = scene.dir.path() + "/eye_height.cfg";
        ASSERT_EQ(engine::file_exists(file), c.calibrates);
        if (c.calibrates)
        {
            engine::ConfigFile cfg;
            ASSERT_TRUE(cfg.load(file).ok);
            EXPECT_DOUBLE_EQ(cfg.get_value("player", "eye_height").as_float(), 1.70);
            // The file holds this one key and nothing else in its section, so a further stored
            // value has to be added here on purpose.
            EXPECT_EQ(cfg.get_section_keys("player").size(), 1U);
            // Once in a life: a new height does not calibrate again.
            scene.sim->set_head_transform(pose({0, 1.9, 0}));
            scene.harness.step_frames(120);
            EXPECT_DOUBLE_EQ(body->eye_height, 1.70);
        }
    }

    // A jump beyond the band restarts the second.
    BodyScene scene;
    scene.make_rig();
    PlayerBody* body = scene.self_driven(PlayerBody::NODE_EGO_BODY);
    scene.sim->set_head_transform(pose({0, 1.70, 0}));
    // The head is steady for 0.8 s, then jumps by 5 cm. Half a second later 1.3 s have passed in
    // all but only 0.5 s at the new height, so the model's height must still apply. After 0.6 s
    // more, 1.1 s are complete and 1.75 is taken.
    scene.harness.step(0.8);
    scene.sim->set_head_transform(pose({0, 1.75, 0}));
    scene.harness.step(0.5);
    EXPECT_DOUBLE_EQ(body->eye_height, PlayerBody::MODEL_EYE_HEIGHT);
    scene.harness.step(0.6);
    EXPECT_DOUBLE_EQ(body->eye_height, 1.75);
}

TEST(PlayerBodyTest, StoredEyeHeightAppliesToSelfDrivenBodiesOnly)
{
    struct FileCase
    {
        const char* text;
        double scale;
    };
    // A number that is not finite, a text and a missing section must all lead to the model's own
    // height and so to a scale of 1.
    const FileCase cases[] = {
        {"[player]\neye_height=1.9\n", 1.9 / 1.655},
        {"[player]\neye_height=nan\n", 1.0},
        {"[player]\neye_height=\"hoch\"\n", 1.0},
        {"[other]\nx=1\n", 1.0},
    };
    for (const FileCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        BodyScene scene;
        // Written before the body is made, since the stored height is read when the body starts
        // up.
        ASSERT_TRUE(engine::write_file_atomic(scene.dir.path() + "/eye_height.cfg", c.text).ok);
        scene.make_rig();
        // A crouching height keeps the automatic calibration from stepping in, so the scale seen
        // below can only come from the file.
        scene.sim->set_head_transform(pose({0, 1.2, 0}));
        PlayerBody* self = scene.self_driven(PlayerBody::NODE_EGO_BODY);
        PlayerBody* remote = scene.remote();
        scene.harness.step_frames(1);
        EXPECT_NEAR(self->scale().x, c.scale, 1e-9);
        EXPECT_TRUE(std::isfinite(self->eye_height));
        // A remote body shows another player, so the height stored on this device must not scale
        // it.
        EXPECT_EQ(remote->scale().x, 1.0);
    }
}

// --- Android ---

TEST(PlayerBodyTest, AndroidPrintsItsLinesAndAsksThePermissionOncePerRun)
{
    BodyScene scene;
    scene.context->platform.set_feature(engine::FEATURE_ANDROID, true);
    auto requester = std::make_unique<engine::FakePermissionRequester>();
    // The platform becomes the owner in the move below, so the plain pointer has to be taken
    // before it to be able to count the requests later.
    engine::FakePermissionRequester* fake = requester.get();
    scene.context->platform.set_permission_requester(std::move(requester));
    scene.make_rig();
    engine::test::LogCapture log;
    scene.self_driven(PlayerBody::NODE_BODY_VISUALS);
    scene.self_driven(PlayerBody::NODE_EGO_BODY);
    scene.harness.step(1.1);
    EXPECT_EQ(fake->pending_count("com.oculus.permission.BODY_TRACKING"), 1U);
    EXPECT_TRUE(PlayerBody::permission_asked());
    // Two bodies with one line each in 1.1 s make 2. The request is left unanswered, which is why
    // the line says berechtigung=false.
    EXPECT_EQ(
        log.count("VTR_BODY an=true berechtigung=false tracker=false daten=false | gewicht L=0.00 R=0.00"),
        2U);
    EXPECT_GE(log.count("VTR_ARM | L ctl("), 2U);
    // A third body that starts later must not ask again, as the record belongs to the class and
    // not to the single body.
    scene.self_driven(PlayerBody::NODE_MIRROR_BODY);
    scene.harness.step(1.0);
    EXPECT_EQ(fake->pending_count("com.oculus.permission.BODY_TRACKING"), 1U);
}

TEST(PlayerBodyTest, OffAndroidThePermissionCountsAsGrantedAndNothingIsPrinted)
{
    BodyScene scene;
    scene.make_rig();
    engine::test::LogCapture log;
    scene.self_driven(PlayerBody::NODE_EGO_BODY);
    scene.harness.step(1.5);
    EXPECT_FALSE(PlayerBody::permission_asked());
    // The common prefix covers both kinds of line, VTR_BODY and VTR_ARM, and 1.5 s is longer than
    // the time in which they appear on Android.
    EXPECT_EQ(log.count("VTR_"), 0U);
}

}  // namespace
}  // namespace game
