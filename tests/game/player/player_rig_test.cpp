// Tests for the player rig: stance, configuration, sticks, sprint, turning, the open menu and the lock,
// ground following, walls, water and bounds on physics fixtures and on the example map's world.
#include "game/player/player_rig.h"

#include "engine/core/engine_context.h"
#include "engine/io/file_access.h"
#include "engine/math/basis.h"
#include "engine/math/math_funcs.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_space.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_server.h"
#include "game/catalog/game_package.h"
#include "game/match/match_state.h"
#include "game/player/rig_nodes.h"
#include "game/player/settings.h"
#include "game/player/wrist_menu_control.h"
#include "game/world/vtmap_reader.h"
#include "game/world/vtmap_world.h"
#include "tests/support/log_capture.h"
#include "tests/support/package_dir.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace game {
namespace {

using engine::Transform3D;
using engine::Vector2;
using engine::Vector3;

// The expected distances, angles and falls below are computed with this step, so they hold only
// while one harness frame advances the rig by exactly 1/60 s. At the fallback speed of 3.0 m/s
// that is 0.05 m per frame.
constexpr double FRAME_S = 1.0 / 60.0;
constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
// Bodies of a match carry the rig's own world bit as well as layer 1. Tests that need geometry the
// rig must ignore pass plain 1U instead, which lacks the WELT_MASK bit.
constexpr uint32_t MATCH_LAYER = PlayerRig::WELT_MASK | 1U;

/// The wrist menu as a fixture: open or closed, nothing shown.
class FixtureMenu : public engine::Node3D, public WristMenuControl
{
public:
    [[nodiscard]] bool is_open() const override { return _open; }
    void set_open(bool open) override
    {
        // Setting the present state again emits nothing, so open_changed reports real changes
        // only.
        if (open == _open)
        {
            return;
        }
        // The state is stored before the signal goes out, so a handler that asks is_open() already
        // gets the new value.
        _open = open;
        open_changed.emit(open);
    }
    [[nodiscard]] std::string menu_context() const override { return _context; }
    void set_menu_context(std::string_view context) override { _context = std::string(context); }

private:
    bool _open = false;
    std::string _context{CONTEXT_HUB};
};

/// The hub as a fixture: it carries the wrist menu and nothing else.
class FixtureHub : public engine::Node3D, public WristMenuHost
{
public:
    [[nodiscard]] WristMenuControl* wrist_menu() const override { return menu.get(); }
    engine::ObjectRef<FixtureMenu> menu;
};

/// The hub's rig: origin, head camera, both controllers with the wrist menu on the left one, and the rig,
/// on the simulated XR interface. The head stands 1.7 m above the origin, looking along -Z.
struct RigScene
{
    // Builds the nodes from the outside in, because each is created as a child of the one before.
    // With with_setup false the rig still hangs under the origin and runs, but it never learns of
    // the hub.
    explicit RigScene(bool with_setup = true)
    {
        // The context comes first, before the XR server is fetched from the tree and any node
        // exists, so that everything created below finds it.
        harness.tree().set_context(context);
        sim = static_cast<engine::SimulatedXRInterface*>(
            engine::XRServer::of(harness.tree())
                .add_interface(std::make_unique<engine::SimulatedXRInterface>()));
        sim->initialize();
        hub = harness.root()->create_child<FixtureHub>("Hub");
        origin = hub->create_child<engine::XROrigin3D>(NODE_XR_ORIGIN);
        camera = origin->create_child<engine::XRCamera3D>(NODE_HEAD_CAMERA);
        left = origin->create_child<engine::XRController3D>(NODE_LEFT_HAND, "left_hand");
        right = origin->create_child<engine::XRController3D>(NODE_RIGHT_HAND, "right_hand");
        menu = left->create_child<FixtureMenu>(WristMenuControl::NODE_NAME);
        // The hub hands out this reference through wrist_menu(), so it must be set before setup()
        // receives the hub.
        hub->menu = menu;
        rig = origin->create_child<PlayerRig>(PlayerRig::NODE_NAME);
        sim->set_controller_connected("left_hand", true);
        sim->set_controller_connected("right_hand", true);
        // The pose must be set before the first frame. That frame applies it, and the filtered
        // head height starts at 1.7 m, from which the stance tests calculate.
        head({0.0, 1.7, 0.0});
        harness.step_frames(1);
        if (with_setup)
        {
            rig->setup(hub);
        }
    }

    /// The head pose in the origin's space, applied at the next frame.
    void head(const Vector3& local, double yaw = 0.0)
    {
        // Positive yaw turns counter-clockwise seen from above: at 90° the head looks along -X
        // instead of -Z.
        sim->set_head_transform(Transform3D{engine::Basis::from_axis_angle(Vector3::UP, yaw), local});
    }
    void stick(const char* tracker, double x, double y)
    {
        // The value stays in the simulated interface until it is set again, so a stick counts as
        // held over all the following frames.
        sim->set_vector2(tracker, "primary", Vector2{x, y});
    }
    void move_stick(double x, double y) { stick("left_hand", x, y); }
    void turn_stick(double x) { stick("right_hand", x, 0.0); }
    void frames(int n) { harness.step_frames(n); }

    [[nodiscard]] Vector3 feet() const { return origin->global_position(); }
    void place(const Vector3& p) { origin->set_global_position(p); }
    // The origin looks along its -Z axis, so the negated z column gives the yaw: 0 for an unturned
    // origin, positive after a left turn. It tells the rig's turning, not the head's own yaw.
    [[nodiscard]] double yaw() const { return (-origin->global_basis().z).yaw(); }

    Settings* add_settings()
    {
        // The user data directory is moved to the temporary one before the service is created and
        // joins the tree, so the test's settings do not mix with those of the machine.
        context->paths.set_user_data_dir(dir.path());
        return static_cast<Settings*>(harness.tree().add_service(std::make_unique<Settings>()));
    }
    MatchState* add_match_state()
    {
        // The tree owns the service. The returned pointer is borrowed and serves to set the phase,
        // which the rig reads as it steps.
        return static_cast<MatchState*>(harness.tree().add_service(std::make_unique<MatchState>()));
    }
    /// A static body under the root with one shape, on `layer`.
    engine::StaticBody* add_body(const engine::PhysicsShape& shape, const Vector3& at,
                                 uint32_t layer = MATCH_LAYER)
    {
        auto* body = harness.root()->create_child<engine::StaticBody>("Body");
        body->set_collision_layer(layer);
        body->set_position(at);
        body->create_child<engine::CollisionShape>("Shape")->set_shape(shape);
        return body;
    }
    /// A flat floor whose top is at `top`, 200 m square.
    engine::StaticBody* add_floor(double top, uint32_t layer = MATCH_LAYER)
    {
        // The box is 1 m thick and centred half a metre below its top: for top 5.5 the centre lies
        // at 5.0. It spans ±100 m in x and z, so a point at x = 150 has no floor under it.
        return add_body(engine::PhysicsShape::box({200.0, 1.0, 200.0}), {0.0, top - 0.5, 0.0}, layer);
    }
    // Asks the rig's own static query at the present feet. The result is empty where no ground
    // counts, so tests check has_value() before they dereference it.
    [[nodiscard]] std::optional<double> ground() { return PlayerRig::ground_height(space(), feet()); }
    engine::PhysicsSpace& space() { return engine::PhysicsSpace::of(harness.tree()); }

    // The order of these members matters on destruction, which runs backwards: the harness with
    // its tree goes first, while the context and the temporary directory still exist. The raw
    // pointers below own nothing and dangle once a test removes their node.
    engine::test::TempDir dir;
    std::shared_ptr<engine::EngineContext> context = std::make_shared<engine::EngineContext>();
    engine::test::TreeHarness harness;
    engine::SimulatedXRInterface* sim = nullptr;
    FixtureHub* hub = nullptr;
    engine::XROrigin3D* origin = nullptr;
    engine::XRCamera3D* camera = nullptr;
    engine::XRController3D* left = nullptr;
    engine::XRController3D* right = nullptr;
    FixtureMenu* menu = nullptr;
    PlayerRig* rig = nullptr;
};

/// A one-sided slope y = grade · x over ±50 m, in 2 m cells whose triangles face up (counter-clockwise seen
/// from above), as the world builder makes the terrain.
engine::PhysicsShape slope_mesh(double grade)
{
    std::vector<Vector3> faces;
    const auto at = [grade](double x, double z) {
        return Vector3{x, grade * x, z};
    };
    // The last cell starts at 48 and ends at 50, so the mesh covers the full ±50 m: 50 × 50 cells
    // of two triangles each.
    for (double x = -50.0; x < 50.0; x += 2.0)
    {
        for (double z = -50.0; z < 50.0; z += 2.0)
        {
            // The order gives the upward normal: the edge (0, 0, 2) crossed with (2, 2·grade, 0)
            // is (-4·grade, 4, 0), whose y is positive. With the corners swapped the one-sided
            // mesh would face down, and rays from above would miss it.
            faces.push_back(at(x, z));
            faces.push_back(at(x, z + 2.0));
            faces.push_back(at(x + 2.0, z));
            faces.push_back(at(x + 2.0, z));
            faces.push_back(at(x, z + 2.0));
            faces.push_back(at(x + 2.0, z + 2.0));
        }
    }
    return engine::PhysicsShape::triangle_mesh(std::move(faces), false);
}

// --- Stance ---

TEST(PlayerRigTest, ClassifyHeightFollowsItsTable)
{
    struct Case
    {
        double h;
        // The stance held before as a number: 0 standing, 1 crouching, 2 prone, and -1 for none.
        // The value 7 stands for an out-of-range input, which gives the same results as prone.
        int previous;
        Stance expected;
    };
    // With no previous stance the bare limits 1.15 and 0.75 decide, both inclusive. Otherwise the
    // limit moves 0.05 away from the present stance: from crouching 1.16 stays below 1.20 and 1.22
    // stands up, from standing 1.11 stays above 1.10 and 1.09 crouches. One call moves by one
    // stance at most, so 0.2 from standing gives a crouch and 1.9 from prone does too.
    const Case cases[] = {
        {1.7, -1, Stance::STANDING},  {0.9, -1, Stance::CROUCH},  {0.4, -1, Stance::PRONE},
        {1.15, -1, Stance::STANDING}, {0.75, -1, Stance::CROUCH}, {1.16, 1, Stance::CROUCH},
        {1.22, 1, Stance::STANDING},  {0.72, 1, Stance::CROUCH},  {0.68, 1, Stance::PRONE},
        {1.11, 0, Stance::STANDING},  {1.09, 0, Stance::CROUCH},  {0.2, 0, Stance::CROUCH},
        {0.79, 2, Stance::PRONE},     {0.81, 2, Stance::CROUCH},  {1.9, 2, Stance::CROUCH},
        {1.9, 7, Stance::CROUCH},     {0.5, 7, Stance::PRONE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.h) + " from " + std::to_string(c.previous));
        EXPECT_EQ(PlayerRig::classify_height(c.h, 1.15, 0.75, c.previous, 0.05), c.expected);
    }
    // Without hysteresis the thresholds are exact.
    EXPECT_EQ(PlayerRig::classify_height(1.14, 1.15, 0.75, 0), Stance::CROUCH);
}

TEST(PlayerRigTest, LowHeadGoesProneInTwoUpdatesAndStandsUpInTwoMore)
{
    RigScene s;
    s.rig->set_physics_process(false);  // only the explicit updates below count
    engine::test::SignalRecorder<int, double> changes(s.rig->stance_changed);
    EXPECT_EQ(s.rig->stance(), Stance::STANDING);
    EXPECT_DOUBLE_EQ(s.rig->stability_factor(), 1.0);

    struct Update
    {
        double head_m;
        Stance stance;
        double stability;
    };
    const Update updates[] = {
        {0.4, Stance::CROUCH, 0.65},
        {0.4, Stance::PRONE, 0.5},
        {1.7, Stance::CROUCH, 0.65},
        {1.7, Stance::STANDING, 1.0},
    };
    std::vector<double> heights;
    for (const Update& u : updates)
    {
        s.head({0.0, u.head_m, 0.0});
        // The frame brings the new pose to the camera. Without it update_stance would still read
        // the head height of the round before.
        s.frames(1);
        s.rig->update_stance(0.5);
        EXPECT_EQ(s.rig->stance(), u.stance);
        EXPECT_DOUBLE_EQ(s.rig->stability_factor(), u.stability);
        heights.push_back(s.rig->head_height_m());
    }
    EXPECT_NEAR(heights[1], 0.4, 0.01);
    EXPECT_NEAR(heights[3], 1.7, 0.01);
    // One signal for each change and none besides. Each carries the stance as an int and the
    // filtered height at that moment, which equals what head_height_m() returned right after the
    // update.
    ASSERT_EQ(changes.count(), 4U);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(std::get<0>(changes.at(i)), static_cast<int>(updates[i].stance));
        EXPECT_DOUBLE_EQ(std::get<1>(changes.at(i)), heights[i]);
    }
}

TEST(PlayerRigTest, StanceFollowsTheHeadInThePhysicsStepThroughTheFilter)
{
    RigScene s;
    s.head({0.0, 0.9, 0.0});
    s.frames(1);
    // The filter moves at 8/s: one step of 1/60 s covers an eighth of the way.
    EXPECT_NEAR(s.rig->head_height_m(), 1.7 - 0.8 * (1.0 - std::exp(-8.0 / 60.0)), 1e-9);
    // The height is about 1.6 m after this single step, far above the 1.15 m limit, so a short dip
    // of the head does not change the stance.
    EXPECT_EQ(s.rig->stance(), Stance::STANDING);
    // After 61 steps in all the remaining gap is 0.8 · e^-8.1, below a millimetre, so the height
    // has settled at 0.9 m and the stance has followed.
    s.frames(60);
    EXPECT_EQ(s.rig->stance(), Stance::CROUCH);
    EXPECT_NEAR(s.rig->head_height_m(), 0.9, 0.01);
}

// --- Turning about the head ---

TEST(PlayerRigTest, SnapAroundHeadKeepsTheHeadPoint)
{
    const Transform3D origin{engine::Basis{}, {2.0, 0.0, 1.0}};
    const Vector3 head{2.0, 1.7, 0.4};
    const double angle = engine::deg_to_rad(45.0);
    const Transform3D turned = PlayerRig::snap_around_head(origin, head, angle);
    // The head's place within the origin must be taken from the old transform. The player's head
    // does not move in the room during a turn, so the same local point has to land on the same
    // world point.
    const Vector3 head_local = origin.affine_inverse().xform(head);
    EXPECT_TRUE(turned.xform(head_local).is_equal_approx(head));
    // The origin's offset from the head turned by 45° counter-clockwise seen from above.
    const Vector3 before = origin.origin - head;
    const Vector3 after = turned.origin - head;
    EXPECT_NEAR(after.length(), before.length(), 1e-12);
    EXPECT_NEAR(engine::angle_difference(Vector3{before.x, 0.0, before.z}.yaw(),
                                         Vector3{after.x, 0.0, after.z}.yaw()),
                angle, 1e-12);
    EXPECT_NEAR(after.y, before.y, 1e-12);
    EXPECT_NEAR((-turned.basis.z).yaw(), angle, 1e-12);
}

// --- Configuration ---

TEST(PlayerRigTest, MoveAndTurnHandFollowTheStickSideInAnyLetterCase)
{
    struct Case
    {
        const char* side;
        bool right_moves;
    };
    // Only the word right, in any letter case, moves the stick to the right hand. The empty
    // string, other words and a leading space all give the left, so no spelling leaves the rig
    // without a move hand.
    const Case cases[] = {{"right", true}, {"RIGHT", true}, {"Right", true},   {"left", false},
                          {"LEFT", false}, {"", false},     {"rechts", false}, {" right", false}};
    RigScene s;
    Settings* settings = s.add_settings();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.side);
        settings->set_value(Settings::K_STICK_SIDE, c.side, false);
        EXPECT_EQ(s.rig->move_hand(), c.right_moves ? s.right : s.left);
        // The turn hand is the other controller in every case, so a hand never moves and turns at
        // once.
        EXPECT_EQ(s.rig->turn_hand(), c.right_moves ? s.left : s.right);
    }
}

// Checks the three sources in order of precedence: the rig's fallbacks, then project settings,
// then the Settings service. The values are asked for again after each change without a new
// setup(), so the getters must not keep what they read earlier.
TEST(PlayerRigTest, SettingsDecidesTheFiveMappedValuesAndProjectSettingsTheRest)
{
    RigScene s;
    // Without Settings and project settings: the rig's fallbacks.
    EXPECT_EQ(s.rig->move_stick(), "left");
    EXPECT_DOUBLE_EQ(s.rig->deadzone(), 0.25);
    EXPECT_EQ(s.rig->turn_mode(), "snap");
    EXPECT_DOUBLE_EQ(s.rig->snap_degrees(), 45.0);
    EXPECT_DOUBLE_EQ(s.rig->smooth_speed_deg(), 90.0);
    EXPECT_DOUBLE_EQ(s.rig->walk_speed(), 3.0);
    EXPECT_DOUBLE_EQ(s.rig->standing_min_m(), 1.15);
    EXPECT_DOUBLE_EQ(s.rig->crouch_min_m(), 0.75);

    engine::ProjectSettings& project = s.context->settings;
    project.set(PlayerRig::SETTING_MOVE_STICK, "Right");
    project.set(PlayerRig::SETTING_DEADZONE, 0.1);
    project.set(PlayerRig::SETTING_TURN_MODE, "smooth");
    project.set(PlayerRig::SETTING_SNAP_DEGREES, 20.0);
    project.set(PlayerRig::SETTING_SMOOTH_SPEED, 60);  // a whole number counts as 60.0
    project.set(PlayerRig::SETTING_SPEED, 2.5);
    project.set(PlayerRig::SETTING_STANDING_MIN, 1.3);
    project.set(PlayerRig::SETTING_CROUCH_MIN, 0.8);
    // move_stick() returns the text as it was written, and the comparison that ignores the letter
    // case happens in move_hand().
    EXPECT_EQ(s.rig->move_stick(), "Right");
    EXPECT_EQ(s.rig->move_hand(), s.right);
    EXPECT_DOUBLE_EQ(s.rig->deadzone(), 0.1);
    EXPECT_EQ(s.rig->turn_mode(), "smooth");
    EXPECT_DOUBLE_EQ(s.rig->snap_degrees(), 20.0);
    EXPECT_DOUBLE_EQ(s.rig->smooth_speed_deg(), 60.0);
    EXPECT_DOUBLE_EQ(s.rig->walk_speed(), 2.5);
    EXPECT_DOUBLE_EQ(s.rig->standing_min_m(), 1.3);
    EXPECT_DOUBLE_EQ(s.rig->crouch_min_m(), 0.8);

    // With Settings the five mapped values come from it alone (its defaults 30° and 180°/s).
    Settings* settings = s.add_settings();
    // The project settings still hold Right, 0.1, smooth, 20 and 60 here. That the defaults of the
    // service come back shows that the project settings are not asked for these five once the
    // service exists.
    EXPECT_EQ(s.rig->move_stick(), "left");
    EXPECT_DOUBLE_EQ(s.rig->deadzone(), 0.25);
    EXPECT_EQ(s.rig->turn_mode(), "snap");
    EXPECT_DOUBLE_EQ(s.rig->snap_degrees(), 30.0);
    EXPECT_DOUBLE_EQ(s.rig->smooth_speed_deg(), 180.0);
    // Walking speed and the two stance limits have no counterpart in the service, so the project
    // values stay in force.
    EXPECT_DOUBLE_EQ(s.rig->walk_speed(), 2.5);
    EXPECT_DOUBLE_EQ(s.rig->standing_min_m(), 1.3);
    EXPECT_DOUBLE_EQ(s.rig->crouch_min_m(), 0.8);

    settings->set_value(Settings::K_TURN_STYLE, "smooth", false);
    settings->set_value(Settings::K_SNAP_ANGLE, 90, false);
    EXPECT_EQ(s.rig->turn_mode(), "smooth");
    EXPECT_DOUBLE_EQ(s.rig->snap_degrees(), 90.0);
}

// The stick stays at full deflection throughout, so only the changed setting can account for each
// new behaviour. Right turns are negative, hence the minus signs.
TEST(PlayerRigTest, SettingsChangesActInTheNextFrame)
{
    RigScene s;
    Settings* settings = s.add_settings();
    settings->set_value(Settings::K_SNAP_ANGLE, 90, false);
    const double yaw0 = s.yaw();
    s.turn_stick(1.0);
    s.frames(1);
    EXPECT_NEAR(engine::angle_difference(yaw0, s.yaw()), -engine::PI / 2.0, 1e-9);

    settings->set_value(Settings::K_TURN_STYLE, "SMOOTH", false);
    const double yaw1 = s.yaw();
    // Smooth turning acts at once although a snap happened one frame earlier, so the snap's
    // cooldown does not hold it back.
    s.frames(1);
    // 180°/s for one frame at full deflection.
    EXPECT_NEAR(engine::angle_difference(yaw1, s.yaw()), -engine::deg_to_rad(3.0), 1e-9);

    settings->set_value(Settings::K_TURN_STYLE, "off", false);
    const double yaw2 = s.yaw();
    s.frames(30);
    // The comparison is exact on purpose: with turning off the origin's basis must not be touched
    // at all.
    EXPECT_DOUBLE_EQ(s.yaw(), yaw2);
}

TEST(PlayerRigTest, UnusableConfigurationValuesFallBackWithOneWarningEach)
{
    // The capture stands before the scene, so it records from the scene's creation and is
    // destroyed after it.
    engine::test::LogCapture log;
    RigScene s;
    engine::ProjectSettings& project = s.context->settings;
    // Four kinds of unusable value: not a number, text where a number belongs, a number where text
    // belongs, and infinity. Each must lead to the fallback and not reach the pose, where a NaN
    // would stay for good.
    project.set(PlayerRig::SETTING_SNAP_DEGREES, NAN_VALUE);
    project.set(PlayerRig::SETTING_SPEED, "schnell");
    project.set(PlayerRig::SETTING_MOVE_STICK, 5);
    project.set(PlayerRig::SETTING_CROUCH_MIN, INF);
    s.move_stick(0.0, 1.0);
    for (int i = 0; i < 40; ++i)
    {
        s.frames(1);
        EXPECT_DOUBLE_EQ(s.rig->snap_degrees(), 45.0);
        EXPECT_DOUBLE_EQ(s.rig->walk_speed(), 3.0);
        EXPECT_EQ(s.rig->move_stick(), "left");
        EXPECT_DOUBLE_EQ(s.rig->crouch_min_m(), 0.75);
    }
    EXPECT_TRUE(s.feet().is_finite());
    // Forty frames at the fallback 3.0 m/s make 2 m. The distance proves that the step itself uses
    // the fallback, not only the getter.
    EXPECT_NEAR(s.feet().length(), 40.0 * 3.0 * FRAME_S, 1e-9);
    for (const char* name : {"veltrane/turn/snap_degrees", "veltrane/locomotion/speed",
                             "veltrane/locomotion/move_stick", "veltrane/stance/crouch_min_m"})
    {
        SCOPED_TRACE(name);
        // Every value is read in at least forty frames and through the getter too, so a count of
        // one shows that the warning is remembered per key.
        EXPECT_EQ(log.count(name), 1U);
    }
    EXPECT_TRUE(log.contains("PlayerRig: ungültiger Wert für die Projekteinstellung "
                             "'veltrane/locomotion/speed' (\"schnell\"), es gilt 3.0"));

    // With Settings, its typed read gives the key's default, warned once by the service.
    Settings* settings = s.add_settings();
    settings->set_value(Settings::K_SNAP_ANGLE, NAN_VALUE, false);
    settings->set_value(Settings::K_TURN_SPEED, "flott", false);
    for (int i = 0; i < 40; ++i)
    {
        s.frames(1);
        EXPECT_DOUBLE_EQ(s.rig->snap_degrees(), 30.0);
        EXPECT_DOUBLE_EQ(s.rig->smooth_speed_deg(), 180.0);
    }
    EXPECT_EQ(log.count("comfort/snap_angle"), 1U);
    EXPECT_EQ(log.count("comfort/turn_speed"), 1U);
    EXPECT_TRUE(s.origin->global_transform().origin.is_finite());
}

// --- Moving ---

TEST(PlayerRigTest, DeflectionEqualToTheDeadzoneMovesNothing)
{
    RigScene s;
    s.move_stick(0.25, 0.0);
    s.frames(10);
    EXPECT_EQ(s.feet(), Vector3());
    s.move_stick(0.0, -0.25);
    s.frames(10);
    EXPECT_EQ(s.feet(), Vector3());
    s.move_stick(0.26, 0.0);
    s.frames(1);
    // Linear in the deflection, no rescale above the deadzone.
    EXPECT_NEAR(s.feet().x, 3.0 * FRAME_S * 0.26, 1e-12);
}

TEST(PlayerRigTest, StickMovesAlongTheHeadsFlattenedDirections)
{
    struct Case
    {
        double head_yaw_deg;
        double pitch_deg;
        Vector2 stick;
        Vector3 direction;  ///< expected unit direction of the step
    };
    const double r = std::sqrt(0.5);
    // With the head turned 90° to the left, forward is -X and the stick's right is -Z. Looking 60°
    // down must not shorten the step, so the flattened direction is brought back to unit length.
    // The stick (0.6, 0.6) has length 0.849 and gives 0.042 m, which is 0.03 m along each axis.
    const Case cases[] = {
        {0.0, 0.0, {0.0, 1.0}, {0.0, 0.0, -1.0}},  {0.0, 0.0, {1.0, 0.0}, {1.0, 0.0, 0.0}},
        {0.0, 0.0, {0.0, -1.0}, {0.0, 0.0, 1.0}},  {90.0, 0.0, {0.0, 1.0}, {-1.0, 0.0, 0.0}},
        {90.0, 0.0, {1.0, 0.0}, {0.0, 0.0, -1.0}}, {0.0, -60.0, {0.0, 1.0}, {0.0, 0.0, -1.0}},
        {0.0, 0.0, {0.6, 0.6}, {r, 0.0, -r}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.head_yaw_deg) + "/" + std::to_string(c.pitch_deg) + " stick " +
                     std::to_string(c.stick.x) + "," + std::to_string(c.stick.y));
        RigScene s;
        s.sim->set_head_transform(
            Transform3D{engine::Basis::from_euler_deg({c.pitch_deg, c.head_yaw_deg, 0.0}), {0.0, 1.7, 0.0}});
        s.move_stick(c.stick.x, c.stick.y);
        // Pose and stick are set before the same frame, so the step has to use the head direction
        // of that frame and not the one before.
        s.frames(1);
        const double m = c.stick.length();
        EXPECT_TRUE(s.feet().is_equal_approx(c.direction * (3.0 * FRAME_S * m)));
    }
    // Looking straight down gives no direction: nothing moves.
    RigScene down;
    down.sim->set_head_transform(
        Transform3D{engine::Basis::from_euler_deg({-90.0, 0.0, 0.0}), {0.0, 1.7, 0.0}});
    // The stick is pushed straight forward because only the forward direction shrinks to nothing
    // here. Scaling such a vector to unit length would turn rounding noise into a full step.
    down.move_stick(0.0, 1.0);
    down.frames(5);
    EXPECT_TRUE(down.feet().is_equal_approx(Vector3()));
}

TEST(PlayerRigTest, SprintNeedsEnabledStandingHeldAndForward)
{
    struct Case
    {
        const char* name;
        bool enabled;
        double head_m;
        bool held;
        double forward;
        bool sprints;
    };
    // Each row after the first drops one condition. The forward limit of 0.3 is inclusive, and
    // 0.29 still lies above the deadzone of 0.25, so that row walks at normal speed and does not
    // stand still.
    const Case cases[] = {
        {"all", true, 1.7, true, 1.0, true},         {"disabled", false, 1.7, true, 1.0, false},
        {"crouching", true, 1.0, true, 1.0, false},  {"not held", true, 1.7, false, 1.0, false},
        {"0.3 forward", true, 1.7, true, 0.3, true}, {"0.29 forward", true, 1.7, true, 0.29, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RigScene s;
        engine::test::SignalRecorder<bool> changes(s.rig->sprint_changed);
        s.rig->sprint_enabled = c.enabled;
        s.head({0.0, c.head_m, 0.0});
        // Sixty frames let the height filter settle, so a head at 1.0 m really counts as crouching
        // when the button goes down. The stick is still at rest, so the feet stay at the origin.
        s.frames(60);
        s.sim->set_button("left_hand", "primary_click", c.held);
        s.move_stick(0.0, c.forward);
        s.frames(1);
        EXPECT_EQ(s.rig->sprinting(), c.sprints);
        EXPECT_EQ(changes.count(), c.sprints ? 1U : 0U);
        // A sprint covers 3.0 · 1.6 / 60 = 0.08 m per frame instead of 0.05 m. The full distance
        // in the very first frame shows that sprinting is decided before the step is taken.
        const double speed = 3.0 * (c.sprints ? 1.6 : 1.0);
        EXPECT_NEAR(-s.feet().z, speed * FRAME_S * c.forward, 1e-12);
    }
}

TEST(PlayerRigTest, SprintEndsWithTheButtonTheStickOrTheStance)
{
    RigScene s;
    Settings* settings = s.add_settings();
    engine::test::SignalRecorder<bool> changes(s.rig->sprint_changed);
    s.rig->sprint_enabled = true;
    s.sim->set_button("left_hand", "primary_click", true);
    s.move_stick(0.0, 1.0);
    s.frames(1);
    ASSERT_TRUE(s.rig->sprinting());
    // A deflection of 0.2 is below both the deadzone and the sprint limit. The button remains
    // pressed, so pushing the stick again resumes the sprint without a new click.
    s.move_stick(0.0, 0.2);
    s.frames(1);
    EXPECT_FALSE(s.rig->sprinting());
    s.move_stick(0.0, 1.0);
    s.frames(1);
    EXPECT_TRUE(s.rig->sprinting());
    s.sim->set_button("left_hand", "primary_click", false);
    s.frames(1);
    EXPECT_FALSE(s.rig->sprinting());
    // A rebound sprint button: the right B.
    settings->set_value(Settings::K_CTRL_SPRINT, "r_b", false);
    // The left stick's click has been released, so the sprint can only come from the new binding,
    // read on the hand that does not move.
    s.sim->set_button("right_hand", "by_button", true);
    s.frames(1);
    EXPECT_TRUE(s.rig->sprinting());
    s.head({0.0, 0.9, 0.0});
    // After 30 frames the filtered height is about 0.915 m, below the 1.10 m at which standing
    // ends. The button and the stick are still held, so the stance alone ends the sprint.
    s.frames(30);
    EXPECT_EQ(s.rig->stance(), Stance::CROUCH);
    EXPECT_FALSE(s.rig->sprinting());
    // Three starts and three ends. The many frames of steady crouching add no further signal.
    ASSERT_EQ(changes.count(), 6U);
    EXPECT_FALSE(std::get<0>(changes.last()));
}

TEST(PlayerRigTest, LockEndsTheSprintAndStillTurns)
{
    RigScene s;
    MatchState* state = s.add_match_state();
    engine::test::SignalRecorder<bool> changes(s.rig->sprint_changed);
    s.rig->sprint_enabled = true;
    // The phase is set explicitly, so the sprint starts in a phase that allows walking whatever
    // the service begins with.
    state->phase = Phase::ACTIVE;
    s.sim->set_button("left_hand", "primary_click", true);
    s.move_stick(0.0, 1.0);
    s.frames(1);
    ASSERT_TRUE(s.rig->sprinting());

    state->phase = Phase::ROUND_START;
    const Vector3 before = s.feet();
    const double yaw0 = s.yaw();
    s.turn_stick(-1.0);
    s.frames(1);
    EXPECT_FALSE(s.rig->sprinting());
    ASSERT_EQ(changes.count(), 2U);
    EXPECT_FALSE(std::get<0>(changes.last()));
    // The stick is still pushed forward, so the lock holds from the first frame. The turn does not
    // move the feet either, because the head stands exactly above them.
    EXPECT_TRUE(s.feet().is_equal_approx(before));
    EXPECT_NEAR(engine::angle_difference(yaw0, s.yaw()), engine::deg_to_rad(45.0), 1e-9);
    s.frames(30);
    // The turn stick stays held and snaps again in this time. Neither that nor the locked walking
    // moves the feet, and the end of the sprint is not reported a second time.
    EXPECT_TRUE(s.feet().is_equal_approx(before));
    EXPECT_EQ(changes.count(), 2U);
}

// --- Turning ---

TEST(PlayerRigTest, SnapTurnsRightByANegativeAngleAndRepeatsEvery035s)
{
    RigScene s;
    // The head stands off the origin's centre on purpose. A turn about the origin instead of the
    // head would then shift the camera and fail the check below.
    s.head({0.3, 1.7, -0.2});
    s.frames(1);
    const Vector3 head = s.camera->global_position();
    const double yaw0 = s.yaw();
    s.turn_stick(0.9);
    s.frames(1);
    EXPECT_NEAR(engine::angle_difference(yaw0, s.yaw()), -engine::deg_to_rad(45.0), 1e-9);
    EXPECT_TRUE(s.camera->global_position().is_equal_approx(head));
    // Held: nothing for 0.35 s, then the next snap.
    s.frames(20);
    EXPECT_NEAR(engine::angle_difference(yaw0, s.yaw()), -engine::deg_to_rad(45.0), 1e-9);
    s.frames(1);
    EXPECT_NEAR(engine::angle_difference(yaw0, s.yaw()), -engine::deg_to_rad(90.0), 1e-9);
    EXPECT_TRUE(s.camera->global_position().is_equal_approx(head));

    // The threshold is strict; left turns counter-clockwise, and the cooldown still runs.
    s.turn_stick(-0.7);
    // Thirty frames are longer than the 21 of the cooldown, so the missing turn at -0.7 is due to
    // the limit and not to waiting. The snap at -0.71 then comes in its first frame.
    s.frames(30);
    EXPECT_NEAR(engine::angle_difference(yaw0, s.yaw()), -engine::deg_to_rad(90.0), 1e-9);
    s.turn_stick(-0.71);
    s.frames(1);
    EXPECT_NEAR(engine::angle_difference(yaw0, s.yaw()), -engine::deg_to_rad(45.0), 1e-9);
    EXPECT_EQ(s.feet().y, 0.0);
}

TEST(PlayerRigTest, SmoothTurnIsProportionalToTheDeflection)
{
    RigScene s;
    s.context->settings.set(PlayerRig::SETTING_TURN_MODE, "Smooth");
    const double yaw0 = s.yaw();
    s.turn_stick(0.5);
    s.frames(30);
    // 90°/s × 0.5 for half a second.
    EXPECT_NEAR(engine::angle_difference(yaw0, s.yaw()), -engine::deg_to_rad(22.5), 1e-9);
    const double yaw1 = s.yaw();
    s.turn_stick(0.0005);
    s.frames(30);
    // Without a lower cut-off this deflection would add about 0.02° in half a second. The exact
    // comparison shows that tiny stick noise does not turn the player at all.
    EXPECT_DOUBLE_EQ(s.yaw(), yaw1);
}

// --- The open menu ---

TEST(PlayerRigTest, OpenMenuStopsMoveAndTurnWhileTheGroundFollowingGoesOn)
{
    RigScene s;
    s.add_floor(0.0);
    s.rig->terrain_follow = true;
    s.rig->sprint_enabled = true;
    s.sim->set_button("left_hand", "primary_click", true);
    s.move_stick(0.0, 1.0);
    s.frames(1);
    ASSERT_TRUE(s.rig->sprinting());

    s.menu->set_open(true);
    // Placed 0.3 m above the floor, within the half metre that is taken in one frame. Coming down
    // to 0.0 while x and z stay shows that only the ground following ran.
    s.place({1.0, 0.3, 2.0});
    const double yaw0 = s.yaw();
    s.turn_stick(1.0);
    s.frames(10);
    EXPECT_TRUE(s.feet().is_equal_approx({1.0, 0.0, 2.0}));
    EXPECT_DOUBLE_EQ(s.yaw(), yaw0);
    // An open menu freezes the sprint as it is, unlike the lock, which ends it with a signal.
    EXPECT_TRUE(s.rig->sprinting());

    s.menu->set_open(false);
    s.frames(1);
    // Button and sticks were held all the time, so moving and turning go on in the first frame
    // after closing. Whether the step goes along the old or the new direction, it leads towards
    // -Z.
    EXPECT_LT(s.feet().z, 2.0);
    EXPECT_NE(s.yaw(), yaw0);
}

TEST(PlayerRigTest, WithoutSetupNoMenuPausesAndNoHubBoxApplies)
{
    RigScene s(false);
    s.menu->set_open(true);
    // One step of 0.05 m leads to 90.04, past the hub box's edge at 90. With setup() done the step
    // would be clamped there, and the open menu would have stopped it altogether.
    s.place({89.99, 0.0, 0.0});
    s.move_stick(1.0, 0.0);
    s.frames(1);
    EXPECT_NEAR(s.feet().x, 89.99 + 3.0 * FRAME_S, 1e-9);
}

// --- Walls ---

TEST(PlayerRigTest, WallBlocksAStraightStepAndSlidesADiagonalOne)
{
    RigScene s;
    // A wall whose face is 0.4 m ahead (-Z) of the feet at the origin.
    s.add_body(engine::PhysicsShape::box({10.0, 3.0, 1.0}), {0.0, 1.5, -0.9});
    // The ray reaches the step plus 0.35 m, here 0.55 m, and the wall is 0.4 m away. The straight
    // step has no part along the wall, so almost nothing of it remains.
    const Vector3 blocked = s.rig->wall_slide(Vector3(), {0.0, 0.0, -0.2});
    EXPECT_LT(blocked.length(), 0.01);
    // The step is 0.283 m long, so the ray reaches 0.633 m and meets the wall after 0.566 m along
    // the diagonal. The part into the wall is removed and the part along it stays.
    const Vector3 slid = s.rig->wall_slide(Vector3(), {0.2, 0.0, -0.2});
    EXPECT_NEAR(slid.z, 0.0, 1e-9);
    EXPECT_GT(slid.x, 0.1);
    // Away from the wall nothing changes; a wall farther than the step plus 0.35 m does not count.
    EXPECT_EQ(s.rig->wall_slide(Vector3(), {0.0, 0.0, 0.2}), Vector3(0.0, 0.0, 0.2));
    EXPECT_EQ(s.rig->wall_slide({0.0, 0.0, 0.5}, {0.0, 0.0, -0.2}), Vector3(0.0, 0.0, -0.2));

    // A second wall to the right makes a corner: no step at all.
    s.add_body(engine::PhysicsShape::box({1.0, 3.0, 10.0}), {0.9, 1.5, 0.0});
    // The face of the second wall is at x = 0.4. The slid step of 0.2 m to the right reaches 0.55
    // m and meets it, so the result of sliding must be tested again. Otherwise the player would be
    // pushed into the second wall.
    EXPECT_EQ(s.rig->wall_slide(Vector3(), {0.2, 0.0, -0.2}), Vector3());
}

TEST(PlayerRigTest, WallRaysPassOverSlopesAndSeeOnlyTheMatchLayer)
{
    RigScene s;
    // A hub wall (layer 1 only) does not block.
    s.add_body(engine::PhysicsShape::box({10.0, 3.0, 1.0}), {0.0, 1.5, -0.9}, 1U);
    EXPECT_EQ(s.rig->wall_slide(Vector3(), {0.0, 0.0, -0.2}), Vector3(0.0, 0.0, -0.2));
    // A gentle ramp rising ahead: its hits are nearly horizontal and passed over at both heights.
    RigScene r;
    r.add_body(slope_mesh(-0.05), Vector3{0.0, 0.45, 0.0});
    // The ramp's surface at x = -8 is 0.4 + 0.45 = 0.85, so the feet stand on it and the step
    // along -x leads uphill.
    EXPECT_EQ(r.rig->wall_slide({-8.0, 0.85, 0.0}, {-0.2, 0.0, 0.0}), Vector3(-0.2, 0.0, 0.0));
    // Outside a tree nothing is tested.
    PlayerRig loose;
    // A rig that is in no tree has no physics space to ask, so the step comes back unchanged.
    EXPECT_EQ(loose.wall_slide(Vector3(), {0.0, 0.0, -0.2}), Vector3(0.0, 0.0, -0.2));
}

TEST(PlayerRigTest, WalkingIntoAWallInAMatchSlidesAlongIt)
{
    RigScene s;
    s.add_floor(0.0);
    s.add_body(engine::PhysicsShape::box({10.0, 3.0, 1.0}), {0.0, 1.5, -0.9});
    s.rig->terrain_follow = true;
    s.move_stick(0.7, 0.7);
    s.frames(60);
    // The diagonal wall rays reach (step + 0.35 m) along the step, so the feet stop about 0.26 m off the
    // face.
    EXPECT_GT(s.feet().z, -0.4 + 0.2);
    // Unhindered, 60 frames at 0.035 m per axis would cover 2.1 m. More than 1 m along the wall
    // shows that the contact does not hold the player fast.
    EXPECT_GT(s.feet().x, 1.0);
    EXPECT_NEAR(s.feet().y, 0.0, 1e-9);
}

// --- Ground ---

TEST(PlayerRigTest, SnapToGroundAndFollowingStayOnASlope)
{
    RigScene s;
    s.add_body(slope_mesh(0.3), Vector3());
    s.rig->terrain_follow = true;
    s.place({2.0, 1.2, 0.0});
    s.rig->snap_to_ground();
    // The slope at x = 2 is 0.3 · 2 = 0.6 high. The snap covers the 0.6 m down at once, without a
    // fall.
    EXPECT_NEAR(s.feet().y, 0.6, 1e-6);
    for (int i = 0; i < 20; ++i)
    {
        // Repeated calls at rest must not creep up or sink, since the rig makes such a call in
        // every frame of a match.
        s.rig->follow_ground(FRAME_S);
        EXPECT_NEAR(s.feet().y, 0.6, 0.05);
    }
    // 3 m across the slope (uphill along +x), then ten steps: on the ground below.
    s.move_stick(1.0, 0.0);
    // Each frame moves 0.05 m and climbs 0.015 m, and after 60 frames the feet are at x = 5 where
    // the slope is 1.5 high. The slope must not count as a wall on the way.
    s.frames(60);
    s.move_stick(0.0, 0.0);
    s.frames(10);
    EXPECT_NEAR(s.feet().x, 5.0, 1e-6);
    ASSERT_TRUE(s.ground().has_value());
    EXPECT_NEAR(s.feet().y, *s.ground(), 0.05);
    EXPECT_NEAR(s.feet().y, 1.5, 0.05);
}

TEST(PlayerRigTest, StepsOfUpToHalfAMetreAreTakenInOneFrame)
{
    RigScene s;
    s.add_floor(0.0);
    // The block reaches from x = 4 to 6 and is 0.4 m high, so its edge stays within the half metre
    // that is taken in one frame.
    s.add_body(engine::PhysicsShape::box({2.0, 0.4, 2.0}), {5.0, 0.2, 0.0});
    s.rig->terrain_follow = true;
    s.place({5.0, 0.0, 0.0});
    s.frames(1);
    EXPECT_NEAR(s.feet().y, 0.4, 1e-9);
    s.place({8.0, 0.4, 0.0});
    s.frames(1);
    EXPECT_NEAR(s.feet().y, 0.0, 1e-9);
    // Walking onto the step: up in the frame that crosses its edge.
    s.place({3.5, 0.0, 0.0});
    s.move_stick(1.0, 0.0);
    // Twelve frames of 0.05 m lead from 3.5 to 4.1, just over the edge. That the feet get there
    // shows that the low face does not block as a wall.
    s.frames(12);
    EXPECT_GT(s.feet().x, 4.0);
    EXPECT_NEAR(s.feet().y, 0.4, 1e-9);
}

TEST(PlayerRigTest, DeeperGroundIsReachedByAFallAndNoGroundGivesNoFall)
{
    RigScene s;
    s.add_floor(0.0);
    s.rig->terrain_follow = true;
    s.place({0.0, 3.0, 0.0});
    s.frames(1);
    // Speed is raised first and the position moved with the new speed: the first frame falls 9.81
    // / 3600 = 0.0027 m. The second falls twice that, so three times this amount is gone after two
    // frames.
    EXPECT_NEAR(s.feet().y, 3.0 - 9.81 * FRAME_S * FRAME_S, 1e-9);
    s.frames(1);
    EXPECT_NEAR(s.feet().y, 3.0 - 3.0 * 9.81 * FRAME_S * FRAME_S, 1e-9);
    // The drop after n frames is 0.0027 · n(n + 1) / 2, so the 3 m take about 47 frames. Sixty
    // more are enough, and the feet end exactly on the floor and not below it.
    s.frames(60);
    EXPECT_NEAR(s.feet().y, 0.0, 1e-9);
    // A fall that ended leaves no speed behind: a new ledge starts slowly again.
    s.place({0.0, 3.0, 0.0});
    s.frames(1);
    EXPECT_NEAR(s.feet().y, 3.0 - 9.81 * FRAME_S * FRAME_S, 1e-9);

    // Beyond the floor nothing carries the player, and they do not fall.
    s.place({150.0, 3.0, 0.0});
    s.frames(60);
    EXPECT_NEAR(s.feet().y, 3.0, 1e-9);
    // The hub's floor (layer 1) neither.
    s.add_body(engine::PhysicsShape::box({20.0, 1.0, 20.0}), {150.0, 2.5, 0.0}, 1U);
    s.frames(10);
    EXPECT_NEAR(s.feet().y, 3.0, 1e-9);
    // Without terrain following the height never changes.
    s.rig->terrain_follow = false;
    // Two metres above a floor that would count in a match. The height stays because the flag
    // alone switches both following and falling off.
    s.place({0.0, 2.0, 0.0});
    s.frames(30);
    EXPECT_NEAR(s.feet().y, 2.0, 1e-9);
}

TEST(PlayerRigTest, TurningOnASlopeLiftsTheSunkenFeetOut)
{
    RigScene s;
    s.add_body(slope_mesh(0.3), Vector3());
    s.rig->terrain_follow = true;
    // The head half a metre to the side of the feet: a 180° turn moves the feet one metre uphill.
    s.head({0.5, 1.7, 0.0});
    s.place({0.0, 0.0, 0.0});
    s.frames(1);
    s.context->settings.set(PlayerRig::SETTING_SNAP_DEGREES, 180.0);
    s.turn_stick(1.0);
    s.frames(1);
    // The feet swing about the head at x = 0.5 from 0 to 1, where the ground is 0.3 high. Their
    // old height would leave them 0.3 m inside the slope, so the lift has to come in the same
    // frame as the turn.
    EXPECT_NEAR(s.feet().x, 1.0, 1e-9);
    EXPECT_NEAR(s.feet().y, 0.3, 1e-6);
    // In the hub the height never changes.
    s.rig->terrain_follow = false;
    s.turn_stick(0.0);
    // The frames with the stick at rest let the 0.35 s cooldown of the first snap run out. Without
    // them the next push would not turn yet.
    s.frames(30);
    s.turn_stick(1.0);
    s.frames(1);
    EXPECT_NEAR(s.feet().x, 0.0, 1e-9);
    EXPECT_NEAR(s.feet().y, 0.3, 1e-6);
}

TEST(PlayerRigTest, SnapToGroundNeedsGroundATreeAndAnOrigin)
{
    RigScene s;
    s.place({0.0, 4.0, 0.0});
    s.rig->snap_to_ground();
    // Without ground the height is left exactly as it was, not set to zero.
    EXPECT_EQ(s.feet().y, 4.0);
    // Ground up to 2 m above the feet still counts.
    s.add_floor(5.5);
    s.rig->snap_to_ground();
    EXPECT_NEAR(s.feet().y, 5.5, 1e-9);
    PlayerRig loose;
    // Both calls must return quietly without a tree or an origin, since a rig can be used before
    // it is added.
    loose.snap_to_ground();
    loose.follow_ground(FRAME_S);
    EXPECT_EQ(loose.origin(), nullptr);
}

TEST(PlayerRigTest, WadingHalvesTheStep)
{
    struct Case
    {
        double water_level;
        double factor;
    };
    // The feet are at height 0, so the level equals the depth. Wading begins above 0.3 m: 0.31
    // halves the step and 0.3 does not. Positive infinity means no water although it compares as
    // deep, and NaN and negative infinity leave the step whole too.
    const Case cases[] = {{INF, 1.0},  {1.0, 0.5},       {0.31, 0.5}, {0.3, 1.0},
                          {-1.0, 1.0}, {NAN_VALUE, 1.0}, {-INF, 1.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.water_level);
        RigScene s;
        s.add_floor(0.0);
        s.rig->terrain_follow = true;
        s.rig->water_level = c.water_level;
        s.move_stick(0.0, 1.0);
        s.frames(1);
        EXPECT_NEAR(-s.feet().z, 3.0 * FRAME_S * c.factor, 1e-12);
    }
    // Outside a match the water is ignored.
    RigScene hub;
    // terrain_follow is off in this scene, and that makes the rig skip the water check even at a
    // depth of 5 m.
    hub.rig->water_level = 5.0;
    hub.move_stick(0.0, 1.0);
    hub.frames(1);
    EXPECT_NEAR(-hub.feet().z, 3.0 * FRAME_S, 1e-12);
}

// --- Bounds ---

TEST(PlayerRigTest, MovesStayInTheHubBoxOrTheWalkBounds)
{
    struct Case
    {
        const char* name;
        engine::Rect2 bounds;
        Vector3 start;
        Vector2 stick;
        Vector3 expected;
    };
    const double step = 3.0 * FRAME_S;
    // The starts lie 0.02 m before a limit and the step is up to 0.05 m, so clamping shows at
    // once. Without bounds the box is x ±90 and z from -1000 to 40. A negative size covers the
    // same area as its positive form. A size of zero on one axis still counts as bounds and pulls
    // z from 3 to 0. Any NaN or infinity brings the hub box back, so the last row may pass x = 10.
    const Case cases[] = {
        {"hub east", {}, {89.98, 0.0, 0.0}, {1.0, 0.0}, {90.0, 0.0, 0.0}},
        {"hub west", {}, {-89.98, 0.0, 0.0}, {-1.0, 0.0}, {-90.0, 0.0, 0.0}},
        {"hub south", {}, {0.0, 0.0, 39.98}, {0.0, -1.0}, {0.0, 0.0, 40.0}},
        {"hub north", {}, {0.0, 0.0, -999.98}, {0.0, 1.0}, {0.0, 0.0, -1000.0}},
        {"bounds", {{0.0, 0.0}, {10.0, 20.0}}, {9.98, 0.0, 19.98}, {0.7, -0.7}, {10.0, 0.0, 20.0}},
        {"bounds inside", {{0.0, 0.0}, {10.0, 20.0}}, {5.0, 0.0, 5.0}, {1.0, 0.0}, {5.0 + step, 0.0, 5.0}},
        {"negative size", {{10.0, 20.0}, {-10.0, -20.0}}, {0.02, 0.0, 0.02}, {-0.7, 0.7}, {0.0, 0.0, 0.0}},
        {"negative size east",
         {{10.0, 20.0}, {-10.0, -20.0}},
         {9.98, 0.0, 5.0},
         {1.0, 0.0},
         {10.0, 0.0, 5.0}},
        {"only x", {{0.0, 0.0}, {10.0, 0.0}}, {5.0, 0.0, 3.0}, {0.0, 1.0}, {5.0, 0.0, 0.0}},
        {"nan position", {{NAN_VALUE, 0.0}, {10.0, 10.0}}, {89.98, 0.0, 0.0}, {1.0, 0.0}, {90.0, 0.0, 0.0}},
        {"inf size", {{0.0, 0.0}, {INF, 10.0}}, {89.98, 0.0, 0.0}, {1.0, 0.0}, {90.0, 0.0, 0.0}},
        {"nan size", {{0.0, 0.0}, {10.0, NAN_VALUE}}, {9.98, 0.0, 0.0}, {1.0, 0.0}, {9.98 + step, 0.0, 0.0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RigScene s;
        s.rig->bounds_rect = c.bounds;
        s.place(c.start);
        s.move_stick(c.stick.x, c.stick.y);
        // A single frame is enough, because the clamp belongs to the step that crosses the limit
        // and not to a later correction.
        s.frames(1);
        EXPECT_TRUE(s.feet().is_finite());
        EXPECT_NEAR(s.feet().x, c.expected.x, 1e-9);
        EXPECT_NEAR(s.feet().z, c.expected.z, 1e-9);
    }
}

TEST(PlayerRigTest, OnlyTheMoveStepClampsAndEmptyBoundsBringTheHubBoxBack)
{
    RigScene s;
    s.rig->bounds_rect = engine::Rect2{{0.0, 0.0}, {10.0, 10.0}};
    // A teleport outside stays until the next move, and a turn does not clamp.
    s.place({200.0, 0.0, 5.0});
    s.turn_stick(1.0);
    s.frames(5);
    // Five frames hold one snap. The head is straight above the feet, so the turn itself does not
    // shift them and any change of x would come from clamping.
    EXPECT_NEAR(s.feet().x, 200.0, 1e-9);
    s.turn_stick(0.0);
    s.move_stick(0.0, 1.0);
    s.frames(1);
    // One move step brings the feet back over the whole 190 m, however small the step itself is.
    EXPECT_NEAR(s.feet().x, 10.0, 1e-9);
    // Leaving the match: the bounds are empty again and the hub box applies.
    s.rig->bounds_rect = engine::Rect2{};
    s.place({95.0, 0.0, 5.0});
    s.frames(1);
    EXPECT_NEAR(s.feet().x, 90.0, 1e-9);
}

// --- Seams ---

TEST(PlayerRigTest, HandlersMayFreeTheWholeRig)
{
    {
        RigScene s;
        s.rig->sprint_enabled = true;
        // The signal is emitted from inside the rig's own physics step, and the handler takes away
        // the origin with the rig below it. After emitting, the rig must not touch its members
        // without checking that it still exists. The connection belongs to the hub, which
        // survives.
        s.rig->sprint_changed.connect(s.hub, [&s](bool) { s.hub->remove_child(s.origin); });
        s.sim->set_button("left_hand", "primary_click", true);
        s.move_stick(0.0, 1.0);
        s.frames(1);
        // Looked up through the hub, because the scene's pointers to the origin, the hands and the
        // rig are no longer valid here.
        EXPECT_EQ(s.hub->find_child(NODE_XR_ORIGIN), nullptr);
        s.frames(2);
    }
    {
        RigScene s;
        MatchState* state = s.add_match_state();
        s.rig->sprint_enabled = true;
        s.sim->set_button("left_hand", "primary_click", true);
        s.move_stick(0.0, 1.0);
        s.frames(1);
        ASSERT_TRUE(s.rig->sprinting());
        PlayerRig* rig = s.rig;
        // Connected after the sprint has begun, so the handler first runs when the lock ends it.
        // Here only the rig goes and the origin stays, which leaves the pushed turn stick as work
        // the step must no longer do.
        s.rig->sprint_changed.connect(s.hub, [&s, rig](bool) { (void)s.origin->remove_child(rig); });
        state->phase = Phase::DEATH_WAIT;
        s.turn_stick(1.0);
        s.frames(2);
        EXPECT_EQ(s.origin->find_child(PlayerRig::NODE_NAME), nullptr);
    }
    {
        RigScene s;
        s.rig->stance_changed.connect(s.hub, [&s](int, double) { s.hub->remove_child(s.origin); });
        // The filtered height falls below 1.10 m after about five frames, and the change to
        // crouching removes the nodes from within the stance update.
        s.head({0.0, 0.3, 0.0});
        s.frames(30);
        EXPECT_EQ(s.hub->find_child(NODE_XR_ORIGIN), nullptr);
    }
}

TEST(PlayerRigTest, MissingNodesAreLookedUpAgain)
{
    RigScene s;
    EXPECT_EQ(s.rig->origin(), s.origin);
    EXPECT_EQ(s.rig->camera(), s.camera);
    EXPECT_EQ(s.rig->left_hand(), s.left);
    EXPECT_EQ(s.rig->right_hand(), s.right);
    // Without the move controller nothing moves; a new one is found by name.
    s.left->queue_free();
    s.frames(1);
    s.move_stick(0.0, 1.0);
    s.frames(3);
    EXPECT_EQ(s.rig->left_hand(), nullptr);
    EXPECT_EQ(s.feet(), Vector3());
    auto* again = s.origin->create_child<engine::XRController3D>(NODE_LEFT_HAND, "left_hand");
    // The stick was already pushed, so the frame that finds the new controller by its name also
    // takes the first step with it.
    s.frames(1);
    EXPECT_EQ(s.rig->left_hand(), again);
    EXPECT_LT(s.feet().z, 0.0);
    // A rig whose parent is no XR origin does nothing.
    auto* stray = s.hub->create_child<PlayerRig>("Stray");
    s.frames(2);
    EXPECT_EQ(stray->origin(), nullptr);
    EXPECT_EQ(stray->move_hand(), nullptr);
}

// --- The example map ---

/// ORs the match-world layer into every collision object below `node`, as the match arena does.
void add_match_layer(engine::Node* node)
{
    if (auto* body = dynamic_cast<engine::CollisionObject*>(node))
    {
        // The bit is added to those already set, so the bodies keep whatever other layers they
        // were built with.
        body->set_collision_layer(body->collision_layer() | PlayerRig::WELT_MASK);
    }
    for (int i = 0; i < node->get_child_count(); ++i)
    {
        add_match_layer(node->get_child(i));
    }
}

TEST(PlayerRigTest, WalksOnTheExampleMapsWorld)
{
    // load_manifest() below takes no path, so the package directory has to be set before it is
    // called.
    set_game_package_dir(engine::test::test_package_dir());
    const engine::ReadResult file =
        engine::read_file(engine::test::test_package_dir() + "/maps/beispielkarte.vtmap");
    ASSERT_TRUE(file.ok);
    const VtmapLoadResult map = VtmapReader::parse(file.data);
    ASSERT_TRUE(map.ok);
    const std::vector<VtmapSpawnEntry> spawns = VtmapReader::all_spawns(map.data);
    ASSERT_FALSE(spawns.empty());

    RigScene s;
    std::unique_ptr<VtmapWorld> built =
        VtmapWorld::build_from_data(map.data, VtmapWorld::load_manifest(), false);
    // The root takes ownership of the world. The typed pointer kept here is borrowed and stays
    // valid as long as the scene does.
    VtmapWorld* world = static_cast<VtmapWorld*>(s.harness.root()->add_child(std::move(built)));
    // As built, nothing is on the match layer: no ground, the height stays.
    s.rig->terrain_follow = true;
    // Three metres above the spawn, the rig would fall if it found ground. That the height stays
    // over five frames proves that the unmarked world does not count.
    s.place(spawns[0].pos + Vector3{0.0, 3.0, 0.0});
    s.frames(5);
    EXPECT_NEAR(s.feet().y, spawns[0].pos.y + 3.0, 1e-9);

    add_match_layer(world);
    s.rig->water_level = world->wasser_level();
    s.frames(1);
    // The snap replaces the fall that the frame before has just begun and closes the remaining
    // distance of almost three metres at once.
    s.rig->snap_to_ground();
    ASSERT_TRUE(s.ground().has_value());
    EXPECT_NEAR(s.feet().y, *s.ground(), 1e-6);
    EXPECT_NEAR(s.feet().y, spawns[0].pos.y, 0.2);

    const Vector3 start = s.feet();
    s.move_stick(0.0, 1.0);
    // The height is checked in every frame, so a short lag or a sink into the terrain on the way
    // shows up and not only a wrong end.
    for (int i = 0; i < 60; ++i)
    {
        s.frames(1);
        ASSERT_TRUE(s.ground().has_value());
        EXPECT_NEAR(s.feet().y, *s.ground(), 0.05);
    }
    s.move_stick(0.0, 0.0);
    s.frames(10);
    EXPECT_NEAR(s.feet().y, *s.ground(), 0.05);
    const Vector3 walked = s.feet() - start;
    // The full way would be 3 m, or 1.5 m if all of it were waded. The low limit leaves room for
    // that and for sliding along obstacles on the map.
    EXPECT_GT(Vector2(walked.x, walked.z).length(), 1.0);
}

}  // namespace
}  // namespace game
