// Tests for firing: cadence across physics rates, gates, the shot (origin, kick, pulse, flash, casing), the
// local preview with its pellets, the rest probe and stability, and the launcher ammunition.
#include "engine/math/math_funcs.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_shape.h"
#include "engine/physics/rigid_body.h"
#include "engine/scene/label_3d.h"
#include "game/match/match_state.h"
#include "game/weapons/casings_pool.h"
#include "game/weapons/m40_weapon.h"
#include "game/weapons/shot_fx.h"
#include "game/weapons/weapon_children.h"
#include "game/weapons/weapon_node.h"
#include "tests/game/weapons/weapon_test_util.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace game::test {
namespace {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;

/// A manual action that answers the last gate and counts what it was asked.
class FixtureCycle : public engine::Node3D, public ShotCycle
{
public:
    // Counts the question before answering it, so a refusal shows up in `asked` as well;
    // GatesInOrder uses that to tell a shot refused here from one stopped by an earlier gate.
    bool permit_fire() override
    {
        ++asked;
        return permit;
    }
    void on_fired() override { ++fired; }
    bool permit = true;
    int asked = 0;
    int fired = 0;
};

/// A copy of a preview line's world points.
engine::PackedVector3Array points_of(const engine::Node* line)
{
    // Returned by value, so the points outlast the line they came from. Metadata that holds no
    // PackedVector3Array gives an empty array.
    const engine::Variant meta = line->get_meta(WeaponNode::META_POINTS);
    const auto* points = meta.get_if<engine::PackedVector3Array>();
    return points != nullptr ? *points : engine::PackedVector3Array{};
}

// Weapons made by held() append to the same `shots` list, so a test that loops over cases clears
// it at the start of each round.
class WeaponFireTest : public HandsTest
{
protected:
    /// A weapon of the registry held in the right hand, straight ahead at 1.2 m, grip held.
    WeaponNode* held(std::string_view id)
    {
        // The hand is posed and gripping for one frame before the weapon exists, so attach()
        // starts from a hand that is already closed.
        place(right, {0.0, 1.2, 0.0});
        grip(right, true);
        frames(1);
        std::unique_ptr<WeaponNode> made = WeaponNode::create(id);
        // GoogleTest's ASSERT macros need a function that returns void, so this helper reports an
        // unknown id with EXPECT_NE.
        EXPECT_NE(made, nullptr) << id;
        auto* weapon = static_cast<WeaponNode*>(scene->add_child(std::move(made)));
        weapon->attach(right);
        // Stores the physics step number instead of a time, so the spacing between shots can be
        // compared as whole numbers.
        weapon->fire_requested.connect(weapon, [this](const Vector3& o, const Vector3& d) {
            shots.push_back({o, d, harness.tree().physics_frame_count()});
        });
        return weapon;
    }
    /// Runs exactly `steps` physics steps at the tree's rate, one per frame.
    void physics_steps(int steps)
    {
        // A frame as long as one physics step, 0.005 s at 200 Hz, lets the tree run one step per
        // frame. The loop waits for the step counter and does not count frames, so a frame that
        // ran no step would not shorten the run.
        const double dt = 1.0 / harness.tree().physics_ticks_per_second();
        const uint64_t end = harness.tree().physics_frame_count() + static_cast<uint64_t>(steps);
        while (harness.tree().physics_frame_count() < end)
        {
            harness.step_once(dt);
        }
    }

    struct Shot
    {
        Vector3 origin;
        Vector3 dir;
        uint64_t step;
    };
    std::vector<Shot> shots;
};

TEST_F(WeaponFireTest, CadenceAcrossPhysicsRates)
{
    // The expected numbers follow from rounding the shot interval up to whole steps. For mg2, 0.08
    // s at 72 Hz is 5.76 steps, so 6; shots at steps 0, 6, ... 66 make 12 within 72 steps. For
    // ar2, 0.09 s at 200 Hz is 18 steps, and 0, 18, ... 198 also make 12.
    struct Case
    {
        const char* id;
        int hz;
        int steps;
        size_t min_shots;
        size_t max_shots;
        uint64_t spacing;  ///< steps between shots, 0 for no check
    };
    const Case cases[] = {
        {"ar1", 200, 200, 10, 10, 20},  // 0.10 s
        {"ar2", 200, 200, 12, 12, 18},  // 0.09 s
        {"ar7", 200, 200, 9, 9, 24},    // 0.12 s
        {"mg2", 72, 72, 12, 12, 6},     // 0.08 s
        {"mg3", 72, 72, 9, 9, 8},       // 0.10 s
        {"smg11", 72, 72, 11, 11, 7},   // 0.09 s
        {"pistol1", 60, 120, 1, 1, 0},  // semi, held 2 s
        {"shotgun1", 72, 72, 1, 1, 0},  // semi, held 1 s
        {"shotgun6", 72, 72, 1, 2, 0},  // automatic, 0.7 s
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        // Set before physics_steps(), which derives its frame length from this rate.
        harness.tree().set_physics_ticks_per_second(c.hz);
        shots.clear();
        WeaponNode* weapon = held(c.id);
        trigger(right, true);
        physics_steps(c.steps);
        EXPECT_GE(shots.size(), c.min_shots);
        EXPECT_LE(shots.size(), c.max_shots);
        for (size_t i = 1; i < shots.size(); ++i)
        {
            EXPECT_GT(shots[i].step, shots[i - 1].step);
            // shotgun6 is left out of the spacing check: 0.7 s at 72 Hz is 50.4 steps, so a second
            // shot falls late in the 72 steps and the row accepts one or two.
            if (c.spacing != 0)
            {
                EXPECT_EQ(shots[i].step - shots[i - 1].step, c.spacing);
            }
        }
        // The 100 steps after the release are longer than the intervals noted in the table, the
        // longest being about 51 steps, so an automatic weapon that kept firing would be seen.
        trigger(right, false);
        const size_t before = shots.size();
        physics_steps(100);
        EXPECT_EQ(shots.size(), before);
        // queue_free() is deferred; the extra frame lets the weapon go before the next one is
        // attached to the same hand.
        weapon->queue_free();
        frames(1);
    }
}

TEST_F(WeaponFireTest, SemiPressesAreSpentDuringTheCooldownAndFireAgainAfterIt)
{
    // At 200 Hz the 0.25 s cooldown is 50 steps. Holding for 200 steps spans four cooldowns and
    // still gives one shot, because a semi-automatic needs a new press.
    harness.tree().set_physics_ticks_per_second(200);
    WeaponNode* weapon = held("pistol1");  // 0.25 s
    trigger(right, true);
    physics_steps(200);
    EXPECT_EQ(shots.size(), 1U);
    trigger(right, false);
    physics_steps(2);
    trigger(right, true);
    physics_steps(2);
    EXPECT_EQ(shots.size(), 2U);  // the cooldown was over: it fires in the step of the press
    trigger(right, false);
    physics_steps(2);
    // This press comes about 4 steps after the second shot, with some 46 steps of cooldown left.
    // Holding it for 100 steps runs well past the end, which shows that the early press is not
    // saved up and fired later.
    trigger(right, true);  // during the cooldown: spent
    physics_steps(100);
    EXPECT_EQ(shots.size(), 2U);
    (void)weapon;
}

TEST_F(WeaponFireTest, GatesInOrder)
{
    // `gate` is what fire_gate returns, and true blocks the shot. Rows stopped by an earlier gate
    // expect `asked` 0, so the table also fixes the order: the manual action is asked last, once
    // the weapon kind, the match phase and fire_gate have let the shot through.
    struct Case
    {
        const char* name;
        const char* id;
        bool locked;
        bool gate;
        bool permit;
        size_t shots;
        int asked;  ///< times the manual action was asked
    };
    const Case cases[] = {
        {"open", "ar1", false, false, true, 1, 1},
        {"knife", "knife1", false, false, true, 0, 0},
        {"player locked", "ar1", true, false, true, 0, 0},
        {"fire gate", "ar1", false, true, true, 0, 0},
        {"manual action refuses", "ar1", false, false, false, 0, 1},
    };
    // Registered once ahead of the loop; the rounds change just its phase, MAP_LOADING for the
    // locked player and IDLE for the others.
    auto* state = static_cast<MatchState*>(harness.tree().add_service(std::make_unique<MatchState>()));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        shots.clear();
        state->phase = c.locked ? Phase::MAP_LOADING : Phase::IDLE;
        WeaponNode* weapon = held(c.id);
        weapon->fire_gate = [gate = c.gate] {
            return gate;
        };
        // The fixture stands in for the weapon's own manual action.
        if (engine::Node* own = weapon->find_child(WeaponNode::NODE_MANUAL_ACTION))
        {
            // remove_child() hands over ownership, so the old action is destroyed at the end of
            // this block, before the fixture is added under the same name.
            std::unique_ptr<engine::Node> gone = weapon->remove_child(own);
        }
        auto* cycle = weapon->create_child<FixtureCycle>(WeaponNode::NODE_MANUAL_ACTION);
        cycle->permit = c.permit;
        trigger(right, true);
        physics_steps(1);
        EXPECT_EQ(shots.size(), c.shots);
        EXPECT_EQ(cycle->asked, c.asked);
        // on_fired() must follow a shot that really left, so a refusal that was asked for still
        // leaves this count at 0.
        EXPECT_EQ(cycle->fired, static_cast<int>(c.shots));
        // A refused shot used up the cooldown all the same.
        EXPECT_GT(weapon->cooldown(), 0.0);
        // Without this release the next weapon would be attached to a hand that is already pulling
        // the trigger.
        trigger(right, false);
        physics_steps(1);
        weapon->queue_free();
        frames(1);
    }
}

TEST_F(WeaponFireTest, ShotLeavesTheMuzzleWithKickPulseFlashCasingAndPreview)
{
    WeaponNode* weapon = held("ar1");
    weapon->attach_stats = AttachmentStats{};
    // A multiplier above 1 separates two rules: the kick grows by the full 1.5, while the haptic
    // pulse stays at its normal strength.
    weapon->attach_stats->kick = 1.5;
    frames(1);
    const Transform3D muzzle = weapon->muzzle_transform();
    // Drops pulses from picking up the weapon, so the checks below speak for the shot.
    sim->clear_pulses();
    trigger(right, true);
    physics_steps(1);
    ASSERT_EQ(shots.size(), 1U);
    EXPECT_LT((shots[0].origin - muzzle.origin).length(), 0.005);
    EXPECT_NEAR(shots[0].dir.length(), 1.0, 1e-9);
    // 0.999 allows about 2.6° between the shot and straight ahead.
    EXPECT_GT(shots[0].dir.dot(Vector3{0.0, 0.0, -1.0}), 0.999);
    // Set to the kick at the shot, then decayed by the frame that ran after the step.
    EXPECT_NEAR(weapon->kick(), weapon->kick_offset() * 1.5 - WeaponNode::KICK_DECAY / 60.0, 1e-12);
    ASSERT_FALSE(sim->pulses().empty());
    const engine::XRHapticPulse& pulse = sim->pulses().back();
    EXPECT_EQ(pulse.tracker, "right_hand");
    EXPECT_DOUBLE_EQ(pulse.amplitude, weapon->haptic_strength);  // capped at a multiplier of 1
    EXPECT_DOUBLE_EQ(pulse.duration_s, WeaponNode::SHOT_PULSE_S);
    ShotFX* fx = ShotFX::pool_for(&harness.tree());
    EXPECT_EQ(fx->active_flash_count(), 1);
    EXPECT_EQ(CasingsPool::pool_for(&harness.tree())->active_count(), 1);

    const std::vector<engine::Node3D*> lines = weapon->preview_lines();
    ASSERT_EQ(lines.size(), 1U);
    const engine::PackedVector3Array points = points_of(lines[0]);
    ASSERT_GE(points.size(), 2U);
    EXPECT_LT((points.front() - shots[0].origin).length(), 0.005);
    const double length = (points.back() - points.front()).length();
    EXPECT_GT(length, 5.0);
    EXPECT_LE(length, M40Ballistics::MAX_RANGE + 1.0);
    EXPECT_GT((points[1] - points[0]).normalized().dot(shots[0].dir), 0.99);
    // Runs the ballistics again from the reported origin and direction; the preview must end
    // within 5 cm of that path, so what is drawn agrees with the flight model.
    const std::vector<Vector3> sim_points =
        weapon->ballistics().simulate_trajectory(shots[0].origin, shots[0].dir);
    EXPECT_LT((points.back() - sim_points.back()).length(), 0.05);
    // The drawn child is still hidden right after the shot, although the points are already in the
    // metadata. The tests therefore read the points there and not from what is visible.
    EXPECT_FALSE(lines[0]->find_child<engine::Node3D>("Line")->is_visible());

    // The kick decays at 0.35 m/s; the preview line is gone after 1.2 s.
    frames(static_cast<int>(std::ceil(weapon->kick() / WeaponNode::KICK_DECAY * 60.0)) + 1);
    EXPECT_EQ(weapon->kick(), 0.0);
    // The release comes before the wait, since a held ar1 goes on firing and would keep adding
    // fresh lines.
    trigger(right, false);
    harness.step(1.3);
    EXPECT_TRUE(weapon->preview_lines().empty());
}

TEST_F(WeaponFireTest, SmallKickMultiplierWeakensThePulseAndMatchMakesNoPreview)
{
    WeaponNode* weapon = held("pistol1");
    weapon->attach_stats = AttachmentStats{};
    // Below 1 the multiplier scales the pulse directly, here to half strength; with the cap, the
    // factor is the smaller of the multiplier and 1.
    weapon->attach_stats->kick = 0.5;
    // Turning the preview off leaves the rest of the shot alone: fire_requested and the pulse
    // still come.
    weapon->local_preview = false;
    frames(1);
    sim->clear_pulses();
    trigger(right, true);
    physics_steps(1);
    ASSERT_EQ(shots.size(), 1U);
    ASSERT_FALSE(sim->pulses().empty());
    EXPECT_DOUBLE_EQ(sim->pulses().back().amplitude, weapon->haptic_strength * 0.5);
    EXPECT_TRUE(weapon->preview_lines().empty());
}

TEST_F(WeaponFireTest, MissingMuzzleDropsTheShotWithAWarning)
{
    WeaponNode* weapon = held("ar1");
    // The frame after queue_free() makes sure the marker is gone before the trigger is pulled.
    weapon->find_child(WeaponNode::MARKER_MUZZLE)->queue_free();
    frames(1);
    engine::test::LogCapture log;
    trigger(right, true);
    physics_steps(1);
    EXPECT_TRUE(shots.empty());
    EXPECT_EQ(log.count("WeaponNode: 'Muzzle' fehlt — Schuss verworfen (Def 'ar1')"), 1U);
    // No kick either, so the missing muzzle has to be noticed before the recoil is applied.
    EXPECT_EQ(weapon->kick(), 0.0);
}

TEST_F(WeaponFireTest, OnlyTheTriggerHandFires)
{
    WeaponNode* weapon = held("ar1");
    frames(1);
    // place() takes a position relative to the tracking origin, so the marker's world position is
    // first brought into that space.
    place(left, origin->global_transform().affine_inverse().xform(
                    weapon->find_child<engine::Node3D>(WeaponNode::MARKER_GRIP_FRONT)->global_position()));
    grip(left, true);
    frames(1);
    // Asserted because with one hand on the weapon the left trigger would be ignored for a
    // different reason, and the test would prove nothing.
    ASSERT_EQ(weapon->grip_mode, WeaponNode::Grip::TWO_HANDS);
    trigger(left, true);
    physics_steps(30);
    EXPECT_TRUE(shots.empty());
    trigger(right, true);
    physics_steps(1);
    EXPECT_EQ(shots.size(), 1U);
}

/// Pellets: one line each, within half the cone plus 0.1°, one pattern per counter, a full cone on a
/// vertical barrel; still one `fire_requested`.
TEST_F(WeaponFireTest, PelletPreview)
{
    WeaponNode* weapon = held("shotgun1");
    const WeaponDef* def = weapon->weapon_def();
    // The limit is half the cone plus the tolerance: a spread of 8° would give 4.1°.
    const double half = engine::deg_to_rad(def->spread_deg / 2.0 + 0.1);
    frames(1);
    trigger(right, true);
    physics_steps(1);
    ASSERT_EQ(shots.size(), 1U);
    std::vector<engine::Node3D*> lines = weapon->preview_lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(def->pellets));
    std::vector<Vector3> first_pattern;
    for (engine::Node3D* line : lines)
    {
        const engine::PackedVector3Array p = points_of(line);
        const Vector3 seg = (p[1] - p[0]).normalized();
        // Rounding can push the dot product of two unit vectors just above 1, where acos gives
        // NaN; min() keeps it in range.
        EXPECT_LE(std::acos(std::min(1.0, seg.dot(shots[0].dir))), half);
        EXPECT_LT((p[0] - shots[0].origin).length(), 0.005);
        first_pattern.push_back(seg);
    }
    // The counter goes up per shot, not per pellet.
    EXPECT_EQ(weapon->shot_counter(), 1U);
    trigger(right, false);
    physics_steps(1);

    // A second weapon's first preview draws the same pattern.
    WeaponNode* twin = held("shotgun1");
    frames(1);
    trigger(right, true);
    physics_steps(1);
    std::vector<engine::Node3D*> twin_lines = twin->preview_lines();
    ASSERT_EQ(twin_lines.size(), first_pattern.size());
    // Lines are compared by index, so the pellets must also come in the same order. The twin has
    // its own counter and is held in the same pose, which makes world directions comparable;
    // 0.999999 allows about 0.08°.
    for (size_t i = 0; i < twin_lines.size(); ++i)
    {
        const engine::PackedVector3Array p = points_of(twin_lines[i]);
        EXPECT_GT((p[1] - p[0]).normalized().dot(first_pattern[i]), 0.999999);
    }
}

TEST_F(WeaponFireTest, VerticalBarrelStillGivesAFullCone)
{
    WeaponNode* weapon = held("shotgun4");  // 10 pellets, 8°
    // A quarter turn about +X takes the barrel from -Z to +Y. Parallel to world up, a sideways
    // axis built from the cross product of the two has zero length, which would collapse the cone.
    pose(right, Transform3D{Basis::from_axis_angle({1.0, 0.0, 0.0}, engine::PI / 2.0), {0.0, 1.2, 0.0}});
    frames(2);
    trigger(right, true);
    physics_steps(1);
    ASSERT_EQ(shots.size(), 1U);
    ASSERT_GT(shots[0].dir.y, 0.999);
    double widest = 0.0;
    double sum_x = 0.0;
    for (engine::Node3D* line : weapon->preview_lines())
    {
        const engine::PackedVector3Array p = points_of(line);
        const Vector3 seg = (p[1] - p[0]).normalized();
        widest = std::max(widest, std::acos(std::min(1.0, seg.dot(shots[0].dir))));
        // Adds the horizontal parts, which on an upward shot are the sideways spread. It also
        // catches NaN: min(1.0, NaN) returns 1.0, so `widest` would hide it, while a NaN sum fails
        // the comparison below.
        sum_x += std::abs(seg.x) + std::abs(seg.z);
    }
    EXPECT_EQ(weapon->preview_lines().size(), 10U);
    EXPECT_GT(widest, engine::deg_to_rad(1.0));
    EXPECT_GT(sum_x, 0.0);
}

TEST_F(WeaponFireTest, RestPointAboveAStaticBoxRests)
{
    auto* box = scene->create_child<engine::StaticBody>("Box");
    box->create_child<engine::CollisionShape>("Shape")->set_shape(engine::PhysicsShape::box({2.0, 1.0, 2.0}));
    box->set_position({0.0, -0.5, 0.0});  // top at y = 0
    // Subtracting the marker's local position puts the rest point itself, not the weapon's origin,
    // at `height` above the box top. This works because the weapon is not rotated.
    const auto place_rest = [](WeaponNode* w, double height) {
        const Vector3 rest = w->find_child<engine::Node3D>(WeaponNode::MARKER_REST_POINT)->position();
        w->set_position(Vector3{0.0, height, 0.0} - rest);
    };
    auto* rifle = static_cast<M40Weapon*>(scene->add_child(M40Weapon::instantiate_scene()));
    place_rest(rifle, 0.11);
    rifle->evaluate_rest();
    EXPECT_TRUE(rifle->rested);
    EXPECT_DOUBLE_EQ(rifle->stability(), 0.25);
    place_rest(rifle, 3.0);
    rifle->evaluate_rest();
    EXPECT_FALSE(rifle->rested);
    EXPECT_DOUBLE_EQ(rifle->stability(), 1.0);

    // A rigid body below does not count; a barrel tilted up steeply does not rest either.
    auto* crate = scene->create_child<engine::RigidBody>("Crate");
    crate->create_child<engine::CollisionShape>("Shape")->set_shape(
        engine::PhysicsShape::box({0.5, 0.5, 0.5}));
    crate->set_gravity_scale(0.0);
    const Vector3 rest_world =
        rifle->find_child<engine::Node3D>(WeaponNode::MARKER_REST_POINT)->global_position();
    // The crate's centre is 0.35 m below the rest point and its half height 0.25 m, so its top is
    // 0.10 m away. That is closer than the 0.11 m that rested on the static box, so the distance
    // cannot be the reason for the refusal.
    crate->set_position(rest_world - Vector3{0.0, 0.35, 0.0});
    rifle->evaluate_rest();
    EXPECT_FALSE(rifle->rested);
}

TEST_F(WeaponFireTest, StabilityWithTwoHandsAndTheSteadyMultiplier)
{
    WeaponNode* weapon = held("ar1");
    frames(1);
    EXPECT_DOUBLE_EQ(weapon->stability(), 1.0);
    place(left, origin->global_transform().affine_inverse().xform(
                    weapon->find_child<engine::Node3D>(WeaponNode::MARKER_GRIP_FRONT)->global_position()));
    grip(left, true);
    frames(1);
    EXPECT_DOUBLE_EQ(weapon->stability(), 0.6);
    weapon->attach_stats = AttachmentStats{};
    weapon->attach_stats->steady = 1.2;
    // A lower value is steadier, and the multiplier divides: 0.6 / 1.2 = 0.5. The change counts at
    // once, without a frame in between.
    EXPECT_DOUBLE_EQ(weapon->stability(), 0.5);
}

TEST_F(WeaponFireTest, LauncherRoundsFromEitherHand)
{
    WeaponNode* launcher = held("gl1");
    EXPECT_EQ(launcher->fire_profile_name(), "gl1");
    // Three presses go once round the kinds and wrap back to the first, whose profile has no
    // suffix. The left hand does not hold the launcher here, yet its press counts.
    const struct
    {
        engine::XRController3D* hand;
        const char* profile;
    } presses[] = {{right, "gl1:smoke"}, {left, "gl1:blend"}, {right, "gl1"}};
    for (const auto& press : presses)
    {
        sim->set_button(tracker(press.hand), "by_button", true);
        frames(5);  // held: cycles once
        sim->set_button(tracker(press.hand), "by_button", false);
        frames(1);
        EXPECT_EQ(launcher->fire_profile_name(), press.profile);
        // The base profile name stays the same; the suffix belongs to the fire profile.
        EXPECT_EQ(launcher->profile_name(), "gl1");
    }
    // The label shows the first kind's name, then hides 1.6 s after the last press.
    auto* label = launcher->find_child<engine::Label3D>(WeaponNode::NODE_AMMO_LABEL);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->is_visible());
    EXPECT_EQ(label->text(), "Munition: Splitter");
    harness.step(1.7);
    EXPECT_FALSE(label->is_visible());

    sim->set_button("right_hand", "by_button", true);
    frames(1);
    EXPECT_EQ(label->text(), "Munition: Rauch");
    EXPECT_TRUE(label->is_visible());
    // 1.5 s and then 0.15 s more bracket the 1.6 s display time from both sides, counted from a
    // fresh press that had to show the label again.
    harness.step(1.5);
    EXPECT_TRUE(label->is_visible());
    harness.step(0.15);
    EXPECT_FALSE(label->is_visible());
    EXPECT_EQ(label->position(), (Vector3{0.0, 0.16, 0.0}));

    // Another category never takes a suffix.
    WeaponNode* rifle = held("ar1");
    // The ammunition is set by hand to show that the weapon's category decides, not an empty
    // field.
    rifle->launcher_ammo = "smoke";
    EXPECT_EQ(rifle->fire_profile_name(), "ar1");
}

TEST_F(WeaponFireTest, WarmUpShotMakesAShortHiddenLineAndWarmsThePool)
{
    WeaponNode* weapon = held("ar1");
    weapon->warm_up_shot();
    ASSERT_EQ(weapon->preview_lines().size(), 1U);
    // The pool already holds its full number of casings after the warm-up, so later shots have
    // nodes to reuse.
    EXPECT_EQ(CasingsPool::pool_for(&harness.tree())->get_child_count(), CasingsPool::MAX_CASINGS);
    // 0.15 s is far below the 1.2 s a normal preview line stays.
    harness.step(0.15);
    EXPECT_TRUE(weapon->preview_lines().empty());
    const engine::Dictionary c = weapon->ballistics_constants();
    EXPECT_DOUBLE_EQ(c.get("muzzle_velocity").as_float(0.0), M40Ballistics::MUZZLE_VELOCITY);
    EXPECT_DOUBLE_EQ(c.get("zero_angle").as_float(0.0), M40Ballistics::zero_elevation_angle());
}

}  // namespace
}  // namespace game::test
