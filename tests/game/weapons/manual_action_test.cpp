// Tests for the manual action: the bolt in its styles (lift, slide with recoil and hold-open, the charging
// handle's axis, pump), the feed cover, the dry click, the acknowledgement rules, the player lock, the glow,
// the pistol's grab zones and the haptic pulse of every event.
#include "engine/core/scene_tree.h"
#include "game/match/match_state.h"
#include "game/net/combat_net.h"
#include "game/weapons/grab_glow.h"
#include "game/weapons/manual_action.h"
#include "tests/game/weapons/reload_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/signal_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace game::test {
namespace {

using engine::AABB;
using engine::Vector3;
using Hold = ManualAction::Hold;
using engine::test::SignalRecorder;

// Adds nothing to ReloadTest; it gives these tests a suite name of their own. Two coordinate
// spaces meet here: `free_to` and `free_move` take points in the weapon's own space, as `spec`
// offsets and rest boxes give them, while `place` takes world positions, as `marker_at` gives
// them. Mixing the two puts the hand in the wrong spot.
class ManualActionTest : public ReloadTest
{
};

TEST_F(ManualActionTest, ReloadableWeaponsGetOneManualActionWithItsEject)
{
    // One weapon per loading style. The weapon is freed and a frame run before the next `held()`,
    // so the deferred deletion is done and `ma` belongs to the new weapon.
    for (const char* id : {"m40", "ar1", "pistol1", "shotgun1", "mg3"})
    {
        SCOPED_TRACE(id);
        held(id);
        ASSERT_NE(ma, nullptr);
        EXPECT_NE(ma->find_child(ManualAction::NODE_MAG_EJECT), nullptr);
        EXPECT_NE(ma->pouch(), nullptr);
        weapon->queue_free();
        frames(1);
    }
    // The counter-example: a weapon without a manual action leaves `ma` null, so the other tests
    // assert on it before use.
    held("gl1");
    EXPECT_EQ(ma, nullptr);
}

TEST_F(ManualActionTest, DefaultBoltSequence)
{
    held("m40");
    ASSERT_NE(ma, nullptr);
    EXPECT_EQ(ma->spec.bolt_style, "lift");
    EXPECT_EQ(ma->ammo.mag(), 5);
    EXPECT_EQ(ma->ammo.chamber(), WeaponAmmo::CH_LIVE);
    EXPECT_TRUE(ma->can_fire());
    // `pull()` returns the number of shots fired. The shot leaves the spent case in the chamber
    // because this bolt does not cycle itself, so the second pull gives 0 and raises `dry_fire`
    // once.
    EXPECT_EQ(pull(), 1);
    EXPECT_EQ(ma->ammo.chamber(), WeaponAmmo::CH_SPENT);
    SignalRecorder<> dry(ma->dry_fire);
    EXPECT_EQ(pull(), 0);
    EXPECT_EQ(dry.count(), 1U);

    const Vector3 knob = ma->spec.bolt_offset;
    free_to(knob, 2);
    free_grip(true);
    EXPECT_EQ(ma->hold_state(), static_cast<int>(Hold::BOLT));
    // Five centimetres straight back without lifting. The travel must stay exactly 0, not merely
    // small.
    free_move(knob, knob + Vector3{0.0, 0.0, 0.05});
    EXPECT_EQ(ma->bolt_travel(), 0.0);  // locked: the knob must be lifted first
    // The hand returns to the rest depth while rising 5 cm, so the lift is reached before any pull
    // to the rear.
    free_move(knob + Vector3{0.0, 0.0, 0.05}, knob + Vector3{0.0, 0.05, 0.0});
    EXPECT_GE(ma->bolt_lift(), 0.95);
    // With the handle up, the 10 cm pull runs the bolt to its rear end. Opening it is what clears
    // the chamber: CH_SPENT becomes CH_EMPTY, while the magazine still holds 5.
    free_move(knob + Vector3{0.0, 0.05, 0.0}, knob + Vector3{0.0, 0.05, 0.1});
    EXPECT_GE(ma->bolt_travel(), 0.97);
    EXPECT_EQ(ma->ammo.bolt(), 1);
    EXPECT_EQ(ma->ammo.chamber(), WeaponAmmo::CH_EMPTY);
    EXPECT_FALSE(ma->can_fire());
    // Pushing forward closes the bolt and moves one cartridge from magazine to chamber, 5 to 4. A
    // live chamber alone is not enough to fire, as the next check shows.
    free_move(knob + Vector3{0.0, 0.05, 0.1}, knob + Vector3{0.0, 0.05, 0.0});
    EXPECT_EQ(ma->ammo.bolt(), 0);
    EXPECT_EQ(ma->ammo.chamber(), WeaponAmmo::CH_LIVE);
    EXPECT_EQ(ma->ammo.mag(), 4);
    EXPECT_FALSE(ma->can_fire());  // the handle is still up
    // Lowering the handle finishes the cycle. The hand must follow this order of lift, back,
    // forward and down for the next pull to fire.
    free_move(knob + Vector3{0.0, 0.05, 0.0}, knob);
    EXPECT_LE(ma->bolt_lift(), 0.08);
    free_grip(false);
    EXPECT_EQ(ma->hold_state(), static_cast<int>(Hold::NONE));
    EXPECT_EQ(pull(), 1);
}

TEST_F(ManualActionTest, SlideRecoilAndChamberingByHand)
{
    held("pistol1");
    ASSERT_NE(ma, nullptr);
    ASSERT_TRUE(ma->spec.slide_recoil);
    EXPECT_EQ(pull(), 1);
    // The recoil is over by the time pull() returns; look right after a shot.
    ma->ammo = ma->spec.new_ammo();
    // Called directly instead of through `pull()`, so the slide can be read in the same frame.
    // Recoil shows in `slide_travel()` while `bolt_travel()` stays 0: the two are kept apart, and
    // a shot must not look like a slide pulled by hand.
    ma->on_fired();
    EXPECT_GT(ma->slide_travel(), 0.5);
    EXPECT_EQ(ma->bolt_travel(), 0.0);
    // Twelve frames are enough for the recoil to run out to exactly 0.
    frames(12);
    EXPECT_EQ(ma->slide_travel(), 0.0);

    // An empty chamber: the slide pulled by hand chambers the next cartridge.
    ASSERT_TRUE(ma->ammo.load_snapshot({12, 0, 0, -1, 0, 12, 12, 12, 12}));
    // The distances below derive from the weapon's own stroke, so the test holds if the spec's
    // stroke is retuned.
    const double stroke = ma->spec.bolt_stroke;
    const Vector3 grab = ma->bolt_rest_box().get_center();
    free_to(grab, 2);
    free_grip(true);
    ASSERT_EQ(ma->hold_state(), static_cast<int>(Hold::BOLT));
    // Travel is a fraction of the stroke, not a distance: half the stroke gives 0.5.
    free_move(grab, grab + Vector3{0.0, 0.0, stroke / 2.0});
    EXPECT_NEAR(ma->bolt_travel(), 0.5, 1e-6);
    // The hand overshoots the stroke by 3 cm and the travel is capped at 1.0. The overshoot makes
    // sure the rear end is reached in spite of rounding.
    free_move(grab + Vector3{0.0, 0.0, stroke / 2.0}, grab + Vector3{0.0, 0.0, stroke + 0.03});
    EXPECT_EQ(ma->bolt_travel(), 1.0);
    EXPECT_EQ(ma->ammo.bolt(), 1);
    // Letting go at the rear lets the slide spring forward by itself. After 5 frames it is most of
    // the way home; after 8 more it is closed and has taken a cartridge, so the magazine goes from
    // 12 to 11.
    free_grip(false, 5);
    EXPECT_LT(ma->bolt_travel(), 0.3);
    frames(8);
    EXPECT_EQ(ma->ammo.bolt(), 0);
    EXPECT_EQ(ma->ammo.chamber(), WeaponAmmo::CH_LIVE);
    EXPECT_EQ(ma->ammo.mag(), 11);
    EXPECT_TRUE(ma->can_fire());

    // Half a stroke and let go: nothing changes, no spring left.
    const std::vector<int32_t> before = ma->ammo.snapshot();
    // The counterpart to the full stroke: released at 0.5, the slide goes home without having
    // opened. Comparing whole snapshots proves that no cartridge moved, and `spring_armed()` must
    // be false so that nothing is left to act later.
    free_to(grab, 2);
    free_grip(true);
    free_move(grab, grab + Vector3{0.0, 0.0, stroke / 2.0});
    free_grip(false, 20);
    EXPECT_EQ(ma->ammo.snapshot(), before);
    EXPECT_FALSE(ma->spring_armed());
    EXPECT_LE(ma->bolt_travel(), ManualAction::LOCKED_T);
}

TEST_F(ManualActionTest, LastShotHoldsTheSlideOpen)
{
    held("pistol1");
    ASSERT_NE(ma, nullptr);
    // The snapshot values begin with magazine, chamber and bolt. Loading 0, 1, 0 therefore means
    // an empty magazine, a live round in the chamber and a closed bolt, which makes the next shot
    // the last one.
    const int32_t capacity = ma->ammo.mag_size();
    ASSERT_TRUE(ma->ammo.load_snapshot({0, 1, 0, -1, 0, capacity, capacity}));
    EXPECT_EQ(pull(), 1);
    EXPECT_EQ(ma->ammo.bolt(), 1);
    // Sixty frames are far longer than the recoil needs, so a slide that was merely slow to return
    // would be caught.
    frames(60);
    EXPECT_EQ(ma->bolt_travel(), 1.0);
    EXPECT_EQ(pull(), 0);
    // The slide stands open, so the place to grip it is one stroke behind its rest position.
    const Vector3 grab = ma->bolt_rest_box().get_center() + Vector3{0.0, 0.0, ma->spec.bolt_stroke};
    // Grips the open slide and releases it without pulling, then waits 30 frames for it to run
    // forward if it may. The hand is finally moved well away so that it does not stay at the slide
    // between steps.
    auto grip_and_let_go = [&] {
        free_to(grab, 2);
        free_grip(true);
        EXPECT_EQ(ma->hold_state(), static_cast<int>(Hold::BOLT));
        free_grip(false, 30);
        free_to({-0.6, 0.0, 0.3}, 1);
    };
    grip_and_let_go();
    EXPECT_EQ(ma->bolt_travel(), 1.0);  // an empty magazine keeps it open
    // A full magazine seated: still open until the slide is worked.
    ASSERT_TRUE(ma->ammo.load_snapshot({capacity, 0, 1, -1, 0, capacity, capacity}));
    // Seating a magazine must not release the slide by itself; waiting here separates that case
    // from the release by hand that follows.
    frames(30);
    EXPECT_EQ(ma->bolt_travel(), 1.0);
    EXPECT_EQ(ma->ammo.bolt(), 1);
    // The same gesture that failed with an empty magazine now closes the slide and chambers one
    // round, leaving `capacity - 1`. The shot after it loads the next one, leaving `capacity - 2`.
    grip_and_let_go();
    EXPECT_EQ(ma->ammo.bolt(), 0);
    EXPECT_EQ(ma->ammo.mag(), capacity - 1);
    EXPECT_EQ(pull(), 1);
    EXPECT_EQ(ma->ammo.mag(), capacity - 2);
}

TEST_F(ManualActionTest, ChargingHandleMovesAlongTheBarrelOnly)
{
    held("ar2");
    ASSERT_NE(ma, nullptr);
    engine::Node3D* handle = ma->bolt_part();
    ASSERT_NE(handle, nullptr);
    // Kept in weapon space, so the comparison measures the handle's movement against the weapon
    // and not the weapon's own pose in the world.
    const Vector3 rest = local_of(handle->global_position());
    EXPECT_LE(AABB(ma->bolt_rest_box()).grow(1e-6).has_point(ma->spec.bolt_offset), true);
    const Vector3 grab = ma->spec.bolt_offset;
    free_to(grab, 2);
    free_grip(true);
    ASSERT_EQ(ma->hold_state(), static_cast<int>(Hold::BOLT));
    // The target lies 2 cm above the axis and 1 cm beyond the stroke. The handle must drop both
    // errors: it moves by 0 in x and y and by exactly one stroke in z.
    const Vector3 end = grab + Vector3{0.0, 0.02, ma->spec.bolt_stroke + 0.01};
    free_move(grab, end);
    const Vector3 moved = local_of(handle->global_position()) - rest;
    EXPECT_NEAR(moved.x, 0.0, 0.001);
    EXPECT_NEAR(moved.y, 0.0, 0.001);
    EXPECT_NEAR(moved.z, ma->spec.bolt_stroke, 0.001);
    // After release the handle must be back within 1 mm of its rest position, which also rules out
    // a sideways offset left over from the hand.
    free_grip(false, 20);
    EXPECT_LT((local_of(handle->global_position()) - rest).length(), 0.001);
}

TEST_F(ManualActionTest, PumpIsWorkedBetweenBothHands)
{
    held("shotgun1");
    ASSERT_NE(ma, nullptr);
    const int32_t tube = ma->ammo.mag();
    // The second pull gives 0 because the spent shell stays in the chamber until the pump is
    // worked.
    EXPECT_EQ(pull(), 1);
    EXPECT_EQ(pull(), 0);
    // The support hand on the fore grip.
    const Vector3 front = marker_at(weapon, WeaponNode::MARKER_GRIP_FRONT);
    // The hand is placed and given two frames before it grips, and two more afterwards, so that
    // the weapon has switched to TWO_HANDS before the pump is moved.
    place(left, front);
    frames(2);
    grip(left, true);
    frames(2);
    ASSERT_EQ(weapon->grip_mode, WeaponNode::Grip::TWO_HANDS);
    const Vector3 rear = right->global_position();
    // The pump is measured between the hands, so the stroke runs along the line from the fore grip
    // to the trigger hand and not along a world axis.
    const Vector3 toward = (rear - front).normalized();
    const double stroke = ma->spec.bolt_stroke;
    // The stroke is spread over four frames, each a quarter of the stroke plus 3 cm, so it reads
    // as a quick movement and not as slow drift. The last position lies beyond the full stroke.
    for (int i = 1; i <= 4; ++i)
    {
        place(left, front + toward * ((stroke + 0.03) * i / 4.0));
        frames(1);
    }
    frames(1);
    EXPECT_EQ(ma->ammo.bolt(), 1);
    EXPECT_EQ(ma->ammo.chamber(), WeaponAmmo::CH_EMPTY);
    // Starts at 3 because the hand already stands at 4/4; it visits 3/4, 2/4, 1/4 and 0. Arriving
    // at the front closes the action and takes one shell from the tube.
    for (int i = 3; i >= 0; --i)
    {
        place(left, front + toward * ((stroke + 0.03) * i / 4.0));
        frames(1);
    }
    frames(1);
    EXPECT_EQ(ma->ammo.bolt(), 0);
    EXPECT_EQ(ma->ammo.chamber(), WeaponAmmo::CH_LIVE);
    EXPECT_EQ(ma->ammo.mag(), tube - 1);
    EXPECT_EQ(pull(), 1);
}

TEST_F(ManualActionTest, PumpReferenceAbsorbsSlowDrift)
{
    held("shotgun1");
    ASSERT_NE(ma, nullptr);
    EXPECT_EQ(pull(), 1);
    const Vector3 front = marker_at(weapon, WeaponNode::MARKER_GRIP_FRONT);
    place(left, front);
    frames(2);
    grip(left, true);
    frames(2);
    ASSERT_EQ(weapon->grip_mode, WeaponNode::Grip::TWO_HANDS);
    const Vector3 toward = (right->global_position() - front).normalized();
    // 0.12 m in 2 s: 0.06 m/s, slower than the reference follows.
    for (int i = 1; i <= 120; ++i)
    {
        place(left, front + toward * (0.12 * i / 120.0));
        frames(1);
    }
    EXPECT_EQ(ma->ammo.bolt(), 0);
}

TEST_F(ManualActionTest, FeedCoverOpensAndCloses)
{
    held("mg3");
    ASSERT_NE(ma, nullptr);
    ASSERT_TRUE(ma->spec.cover);
    const Vector3 cover = ma->spec.cover_offset;
    // Gripping at the cover's offset must select Hold::COVER and not the bolt, since the hold
    // decides which part the hand's movement drives.
    free_to(cover, 2);
    free_grip(true);
    ASSERT_EQ(ma->hold_state(), static_cast<int>(Hold::COVER));
    free_move(cover, cover + Vector3{0.0, 0.05, 0.0});
    EXPECT_EQ(ma->ammo.cover(), 1);
    // The hand raised the cover past the point where it counts as open; after release it runs on
    // to fully open. With the cover up the weapon does not fire, even though nothing else has
    // changed.
    free_grip(false, 20);
    EXPECT_NEAR(ma->cover_open_amount(), 1.0, 1e-9);
    EXPECT_EQ(pull(), 0);
    // The grip point travels with the cover, so an open cover is reached COVER_LIFT above its
    // closed position.
    const Vector3 raised = cover + Vector3{0.0, ManualAction::COVER_LIFT, 0.0};
    free_to(raised, 2);
    free_grip(true);
    ASSERT_EQ(ma->hold_state(), static_cast<int>(Hold::COVER));
    free_move(raised, cover);
    EXPECT_EQ(ma->ammo.cover(), 0);
    free_grip(false, 2);
    // The support hand leaves the cover before the trigger is pulled, so the shot tests the closed
    // cover alone.
    free_to({-0.6, 0.0, 0.3}, 1);
    EXPECT_EQ(pull(), 1);
}

TEST_F(ManualActionTest, SnapshotsAreAdoptedOnlyOnceTheAcknowledgementCatchesUp)
{
    held("m40");
    ASSERT_NE(ma, nullptr);
    // The node is created under the name the manual action finds it by. From here on, actions wait
    // for an answer instead of acknowledging themselves.
    auto* net = harness.root()->create_child<CombatNet>(CombatNet::NODE_NAME);
    frames(1);
    ma->_seq = 7;
    ma->_ack = 7;
    SignalRecorder<> changed(ma->state_changed);
    // Sent and acknowledged counts are both 7, so nothing is outstanding and the snapshot replaces
    // the local state, with one `state_changed`.
    net->ammo_state_received.emit("m40", {-1, 0, 1, -1, 0, 5, 5}, 7);
    EXPECT_EQ(ma->ammo.snapshot(), (std::vector<int32_t>{-1, 0, 1, -1, 0, 5, 5}));
    EXPECT_EQ(changed.count(), 1U);
    // Another weapon's snapshot changes nothing.
    net->ammo_state_received.emit("ar1", {5, 1, 0, -1, 0}, 7);
    EXPECT_EQ(ma->ammo.mag(), -1);
    // With actions unanswered the older snapshot is ignored.
    ma->_seq = 9;
    // Acknowledgement 8 is behind the 9 actions sent. The state is refused since it would undo the
    // prediction, but `_ack` still advances to 8.
    net->ammo_state_received.emit("m40", {5, 1, 0, -1, 0}, 8);
    EXPECT_EQ(ma->ammo.mag(), -1);
    EXPECT_EQ(ma->_ack, 8);
    // An acknowledgement beyond anything sent counts only up to what was sent.
    ma->_seq = 12;
    // 1000 is cut to the 12 actions sent. That equals `_seq`, so the same message also has its
    // state adopted: the magazine goes from -1 to 5. Without the cap, later actions would count as
    // answered before they were.
    net->ammo_state_received.emit("m40", {5, 1, 0, -1, 0}, 1000);
    EXPECT_EQ(ma->_ack, 12);
    EXPECT_EQ(ma->ammo.mag(), 5);
    // A snapshot of the wrong length is dropped with a warning.
    {
        engine::test::LogCapture log;
        // The acknowledgement is current, so the length is the sole reason to refuse this one. The
        // warning text is matched literally and must change together with the code that logs it.
        net->ammo_state_received.emit("m40", {1, 2, 3}, 12);
        EXPECT_TRUE(log.contains("ManualAction: Munitionsstand für 'm40' mit 3 Werten verworfen"));
        EXPECT_EQ(ma->ammo.mag(), 5);
    }
    ASSERT_TRUE(ma->_act("mag_remove"));
    EXPECT_EQ(ma->_seq, 13);
    EXPECT_EQ(ma->_ack, 12);
    // This late answer covers 12 actions while 13 were sent, so the predicted removal stands and
    // the hand keeps the magazine with its 5 rounds.
    net->ammo_state_received.emit("m40", {-1, 1, 0, -1, 0}, 12);
    EXPECT_EQ(ma->ammo.held(), 5);  // still predicted
}

TEST_F(ManualActionTest, WithoutNetworkActionsAcknowledgeThemselves)
{
    held("m40");
    ASSERT_NE(ma, nullptr);
    ASSERT_TRUE(ma->_act("mag_remove"));
    EXPECT_EQ(ma->_seq, 1);
    EXPECT_EQ(ma->_ack, 1);
    // Refused actions must not raise `_seq`; otherwise the count would run ahead of the actions
    // performed.
    EXPECT_FALSE(ma->_act("mag_remove"));  // the hand is full: refused, nothing counted
    EXPECT_EQ(ma->_seq, 1);
}

TEST_F(ManualActionTest, PlayerLockRefusesEveryAction)
{
    // The tree takes ownership of the service; `state` is a borrowed pointer that stays usable
    // while the tree keeps it.
    auto* state = static_cast<MatchState*>(harness.tree().add_service(std::make_unique<MatchState>()));
    held("m40");
    ASSERT_NE(ma, nullptr);
    state->phase = Phase::MAP_LOADING;
    const std::vector<int32_t> before = ma->ammo.snapshot();
    // Runs over the action list itself, so a newly added action is covered without touching this
    // test. The snapshot and `_seq` are compared afterwards to show that a refusal leaves no
    // trace.
    for (std::string_view action : WeaponAmmo::ACTIONS)
    {
        EXPECT_FALSE(ma->_act(action)) << action;
    }
    EXPECT_EQ(ma->ammo.snapshot(), before);
    EXPECT_EQ(ma->_seq, 0);
}

TEST_F(ManualActionTest, GlowFollowsTheFreeHand)
{
    // Without the material no part can glow, so the test is skipped and not failed.
    if (!GrabGlow::material())
    {
        GTEST_SKIP() << "no glow shader in the package";
    }
    held("m40");
    ASSERT_NE(ma, nullptr);
    ASSERT_NE(ma->bolt_part(), nullptr);
    ASSERT_NE(ma->mag_part(), nullptr);
    free_to({-0.6, 0.0, 0.5}, 2);
    EXPECT_EQ(ma->glowing_node(), nullptr);
    free_to(ma->handle_point(), 2);
    EXPECT_EQ(ma->glowing_node(), ma->bolt_part());
    EXPECT_TRUE(GrabGlow::is_glowing(ma->bolt_part()));
    // Moving away must also remove the glow from the part, not merely forget which node was
    // chosen.
    free_to({-0.6, 0.0, 0.5}, 2);
    EXPECT_FALSE(GrabGlow::is_glowing(ma->bolt_part()));
    // The shipped rifle's magazine hangs below its well: at `mag_offset` the hand is at the part.
    free_to(ma->spec.mag_offset, 2);
    EXPECT_EQ(ma->glowing_node(), ma->mag_part());
    EXPECT_TRUE(GrabGlow::is_glowing(ma->mag_part()));
}

TEST_F(ManualActionTest, GlowOnMissingNodesDoesNothing)
{
    EXPECT_EQ(GrabGlow::set_glow(nullptr, true), 0);
    EXPECT_FALSE(GrabGlow::is_glowing(nullptr));
}

TEST_F(ManualActionTest, PistolZones)
{
    held("pistol1");
    ASSERT_NE(ma, nullptr);
    ASSERT_NE(ma->mag_part(), nullptr);
    ASSERT_NE(ma->bolt_part(), nullptr);
    const AABB mag = ma->mag_rest_box();
    const AABB slide = ma->bolt_rest_box();
    // Passes the same point in weapon space and in world space, since `grab_target` takes both;
    // they must describe one position.
    auto target = [&](const Vector3& p) {
        return ma->grab_target(p, world(p));
    };
    // The four lower corners of the magazine's box must all belong to the magazine, so the zone
    // reaches its edges.
    for (double x : {mag.position.x, mag.end().x})
    {
        for (double z : {mag.position.z, mag.end().z})
        {
            EXPECT_EQ(target({x, mag.position.y, z}), "mag");
        }
    }
    const Vector3 base{mag.get_center().x, mag.position.y, mag.get_center().z};
    // The zone extends below the base: 4 cm under it still selects the magazine, 9 cm under it
    // selects nothing. The limit lies between these two values.
    EXPECT_EQ(target(base - Vector3{0.0, 0.04, 0.0}), "mag");
    EXPECT_EQ(target(base - Vector3{0.0, 0.09, 0.0}), "");
    EXPECT_EQ(target(slide.get_center()), "bolt");
    EXPECT_EQ(target({slide.get_center().x, slide.end().y, slide.get_center().z}), "bolt");
}

// --- Haptic pulses ---

class ManualActionPulseTest;

// The class is declared ahead because the callbacks take it by reference while it in turn needs
// this struct as its parameter type.
struct PulseCase
{
    // Becomes part of the test's name, so it must be unique and consist of letters, digits or
    // underscores, as GoogleTest requires.
    std::string name;
    std::string weapon;
    /// Brings the weapon to the moment before the event (pulses of the set-up are not counted).
    std::function<void(ManualActionPulseTest&)> setup;
    /// Makes the event.
    std::function<void(ManualActionPulseTest&)> drive;
    std::string tracker;  ///< the controller that must get the pulse
    // Strength and duration, the latter in seconds, are together what identifies the event's
    // pulse; the test compares both to within 1e-9.
    double strength = 0.0;
    double duration = 0.0;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PulseCase. Without it, failures would print the struct as raw bytes.
void PrintTo(const PulseCase& c, std::ostream* os)
{
    *os << c.name;
}

// The using-declarations make these ReloadTest members public, because the lambdas in
// `pulse_cases()` reach them from outside the class.
class ManualActionPulseTest : public ReloadTest, public ::testing::WithParamInterface<PulseCase>
{
public:
    using ReloadTest::free_grip;
    using ReloadTest::free_move;
    using ReloadTest::free_to;
    using ReloadTest::left;
    using ReloadTest::local_of;
    using ReloadTest::ma;
    using ReloadTest::pull;
    using ReloadTest::weapon;

    /// The player locked: the match loads.
    void lock()
    {
        auto* state = static_cast<MatchState*>(harness.tree().add_service(std::make_unique<MatchState>()));
        state->phase = Phase::MAP_LOADING;
    }
    /// A pistol with an empty chamber, its slide gripped at its rest box's centre.
    void slide_gripped()
    {
        // A failed ASSERT returns from this helper only; the lambda that called it carries on.
        ASSERT_TRUE(ma->ammo.load_snapshot({12, 0, 0, -1, 0, 12, 12, 12, 12}));
        free_to(slide_grab(), 2);
        free_grip(true);
        ASSERT_EQ(ma->hold_state(), static_cast<int>(Hold::BOLT));
    }
    [[nodiscard]] Vector3 slide_grab() const { return ma->bolt_rest_box().get_center(); }
    [[nodiscard]] Vector3 slide_back() const
    {
        return slide_grab() + Vector3{0.0, 0.0, ma->spec.bolt_stroke + 0.03};
    }
    /// A shotgun fired once and held in both hands, the support hand on the fore grip.
    void pump_held()
    {
        // Sets `front` and `toward`, which `pump()` relies on, so this must run first. Both are
        // measured before the support hand grips.
        ASSERT_EQ(pull(), 1);
        front = marker_at(weapon, WeaponNode::MARKER_GRIP_FRONT);
        toward = (right->global_position() - front).normalized();
        place(left, front);
        frames(2);
        grip(left, true);
        frames(2);
        ASSERT_EQ(weapon->grip_mode, WeaponNode::Grip::TWO_HANDS);
    }
    /// The support hand from `from` to `to` times (stroke + 3 cm) towards the trigger hand, in 4 frames.
    void pump(double from, double to)
    {
        const double stroke = ma->spec.bolt_stroke + 0.03;
        // The first frame already moves a quarter of the way: `pump(1.0, 0.0)` visits 0.75, 0.5,
        // 0.25 and 0. The hand must therefore already stand at `from`.
        for (int i = 1; i <= 4; ++i)
        {
            place(left, front + toward * (stroke * (from + (to - from) * i / 4.0)));
            frames(1);
        }
        frames(1);
    }
    /// The free hand at the pouch in front of a head at (0, 1.7, 0).
    void at_pouch()
    {
        ma->head_override = Vector3{0.0, 1.7, 0.0};
        place(left, {-0.3, 1.2, 0.0});
        frames(2);
        place(left, ma->pouch_position());
        frames(2);
    }

    Vector3 front;
    Vector3 toward;
};

TEST_P(ManualActionPulseTest, EachEventPulsesItsHandOnce)
{
    const PulseCase& c = GetParam();
    held(c.weapon);
    ASSERT_NE(ma, nullptr);
    // An empty `std::function` throws when called, and cases without a set-up leave it empty.
    if (c.setup)
    {
        c.setup(*this);
    }
    sim->clear_pulses();
    c.drive(*this);
    int matching = 0;
    // Counts exact matches and ignores other pulses, because one movement may cause several.
    // Closing the slide by hand is checked for 0.5 over 0.06 s in one case and for 0.6 over 0.05 s
    // in another.
    for (const engine::XRHapticPulse& p : sim->pulses())
    {
        matching += p.tracker == c.tracker && p.action == "haptic" && p.frequency_hz == 0.0 &&
                            p.delay_s == 0.0 && std::abs(p.amplitude - c.strength) < 1e-9 &&
                            std::abs(p.duration_s - c.duration) < 1e-9
                        ? 1
                        : 0;
    }
    EXPECT_EQ(matching, 1) << c.strength << " for " << c.duration << " s on " << c.tracker;
}

std::vector<PulseCase> pulse_cases()
{
    using T = ManualActionPulseTest;
    // Used both as the event itself and as the set-up of later cases, so a change here affects
    // each of them.
    const auto bolt_gripped = [](T& t) {
        t.free_to(t.ma->spec.bolt_offset, 2);
        t.free_grip(true);
    };
    const auto cover_gripped = [](T& t) {
        t.free_to(t.ma->spec.cover_offset, 2);
        t.free_grip(true);
    };
    const auto slide_opened = [](T& t) {
        t.slide_gripped();
        t.free_move(t.slide_grab(), t.slide_back());
        ASSERT_EQ(t.ma->ammo.bolt(), 1);
    };
    // Expects the hand to be still gripping at `slide_back()`, where `slide_opened` leaves it.
    const auto slide_closed = [](T& t) {
        t.free_move(t.slide_back(), t.slide_grab());
    };
    const auto pump_opened = [](T& t) {
        t.pump_held();
        t.pump(0.0, 1.0);
        ASSERT_EQ(t.ma->ammo.bolt(), 1);
    };
    return {
        {"BoltGripped", "m40", {}, bolt_gripped, "left_hand", 0.3, 0.04},
        {"CoverGripped", "mg3", {}, cover_gripped, "left_hand", 0.25, 0.04},
        {"BoltLetGo", "m40", bolt_gripped, [](T& t) { t.free_grip(false); }, "left_hand", 0.2, 0.03},
        {"LiftHandlePulledBackWhileDown", "m40", bolt_gripped,
         [](T& t) {
             // The grip is still closed, so this 2 cm move pulls on a handle that was never
             // lifted.
             t.free_to(t.ma->spec.bolt_offset + Vector3{0.0, 0.0, 0.02});
         },
         "left_hand", 0.15, 0.02},
        {"BoltOpenedByHand", "pistol1", [](T& t) { t.slide_gripped(); },
         [](T& t) { t.free_move(t.slide_grab(), t.slide_back()); }, "left_hand", 0.7, 0.08},
        {"BoltClosedByHand", "pistol1", slide_opened, slide_closed, "left_hand", 0.5, 0.06},
        {"BoltLockedByHand", "pistol1", slide_opened, slide_closed, "left_hand", 0.6, 0.05},
        {"SlideSprangForwardAndClosed", "pistol1", slide_opened, [](T& t) { t.free_grip(false, 20); },
         "left_hand", 0.5, 0.06},
        {"PumpOpened", "shotgun1", [](T& t) { t.pump_held(); }, [](T& t) { t.pump(0.0, 1.0); }, "left_hand",
         0.7, 0.08},
        {"PumpClosed", "shotgun1", pump_opened, [](T& t) { t.pump(1.0, 0.0); }, "left_hand", 0.5, 0.06},
        {"CoverOpened", "mg3", cover_gripped,
         [](T& t) {
             const Vector3 cover = t.ma->spec.cover_offset;
             t.free_move(cover, cover + Vector3{0.0, 0.05, 0.0});
         },
         "left_hand", 0.5, 0.05},
        {"MagazinePullRefusedToTheLockedPlayer", "m40",
         [](T& t) {
             // The lock comes before the grip: a locked player may still take hold of the
             // magazine, and the refusal pulse belongs to the pull that follows.
             t.lock();
             const Vector3 dir = t.ma->spec.mag_dir.normalized();
             const Vector3 base = t.ma->mag_seat() + dir * (t.ma->_mag_length() / 2.0);
             t.free_to(base, 2);
             t.free_grip(true);
             ASSERT_EQ(t.ma->hold_state(), static_cast<int>(Hold::MAG_PULL));
         },
         [](T& t) {
             // Starts from where the hand really is, then pulls 6 cm along the magazine's removal
             // direction.
             const Vector3 from = t.local_of(t.left->global_position());
             t.free_move(from, from + t.ma->spec.mag_dir.normalized() * 0.06);
         },
         "left_hand", 0.2, 0.03},
        {"PouchTakeRefusedToTheLockedPlayer", "m40",
         [](T& t) {
             t.lock();
             t.at_pouch();
         },
         [](T& t) { t.free_grip(true); }, "left_hand", 0.2, 0.03},
        {"DryClick", "m40", [](T& t) { ASSERT_EQ(t.pull(), 1); }, [](T& t) { EXPECT_EQ(t.pull(), 0); },
         "right_hand", 0.25, 0.04},
    };
}

INSTANTIATE_TEST_SUITE_P(Pulses, ManualActionPulseTest, ::testing::ValuesIn(pulse_cases()),
                         [](const ::testing::TestParamInfo<PulseCase>& info) { return info.param.name; });

}  // namespace
}  // namespace game::test
