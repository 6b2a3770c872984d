// Tests for the grenade pouch, the grenade and the mine in the hand: slots, taking, pin, lever, throw,
// putting back, dropping, placing the mine, emptying the hands on death and respawn, and handlers that free
// the grenade, the mine, a hand, the rig or the hub.
#include "engine/core/scene_tree.h"
#include "engine/scene/label_3d.h"
#include "game/holsters/holster.h"
#include "game/match/match_state.h"
#include "tests/game/effects/grenade_rig_fixture.h"

#include <cmath>
#include <memory>
#include <ostream>

namespace game::test {
namespace {

using engine::Dictionary;
using engine::Vector3;

// Plays grenades and mines the way a player would: each test sets a stock, moves the simulated
// hands, presses or releases grips and runs frames. Results are read in three places: the nodes in
// the hands, the stock in GrenadeWorld and the calls that reached the fake server. A grenade goes
// from held to armed when its pin is pulled, and only that step lowers the stock and sends a
// message; a mine lowers it when placed. The later tests free nodes from inside the signals of
// these steps, to show that the code does not touch them afterwards.
TEST_F(GrenadeRigTest, PouchSlotsFollowTheStock)
{
    EXPECT_TRUE(rig->slot_ids().empty());
    ASSERT_NE(rig->pouch(), nullptr);
    EXPECT_FALSE(rig->pouch()->is_visible());
    EXPECT_EQ(rig->pouch()->parent(), belt);
    EXPECT_LE(GrenadeRig::SLOT_LOCAL.z, -0.24);

    set_stock(Dictionary{{"he1", 2}, {"smoke1", 1}, {"mine1", 2}});
    EXPECT_EQ(rig->slot_ids(), (std::vector<std::string>{"he1", "smoke1", "mine1"}));
    EXPECT_TRUE(rig->pouch()->is_visible());
    const auto label = [&](std::string_view id) {
        return rig->slot_node(id)->find_child<engine::Label3D>("Count");
    };
    EXPECT_TRUE(label("he1")->is_visible());
    // The count is shown only above 1, which is why the label of "smoke1" stays hidden.
    EXPECT_EQ(label("he1")->text(), "\u00d72");
    EXPECT_FALSE(label("smoke1")->is_visible());
    // Two grenades share one row, 0.1 m apart and centred on 0. The mine has a fixed place of its
    // own and does not shift them.
    EXPECT_NEAR(rig->slot_node("he1")->position().x, -0.05, 1e-9);
    EXPECT_NEAR(rig->slot_node("smoke1")->position().x, 0.05, 1e-9);
    EXPECT_LT((rig->slot_node("mine1")->position() - Vector3{0.0, -0.17, 0.02}).length(), 1e-9);
    EXPECT_NE(rig->slot_node("mine1")->find_child("Model"), nullptr);

    // A new stock replaces the old one completely. Unknown ids and counts of 0 get no slot, and
    // without slots the pouch is hidden.
    set_stock(Dictionary{{"unknown", 3}, {"he2", 0}});
    EXPECT_TRUE(rig->slot_ids().empty());
    EXPECT_FALSE(rig->pouch()->is_visible());
}

TEST_F(GrenadeRigTest, GripNearASlotTakesTheGrenade)
{
    set_stock(Dictionary{{"he1", 1}, {"smoke1", 1}});
    // Half a metre from the slot is out of reach, so the grip must take nothing.
    take_at(right, "he1", {0.5, 0.0, 0.0});
    EXPECT_EQ(rig->held_in(right), nullptr);

    take_at(right, "he1");
    GrenadeHeld* grenade = rig->held_in(right);
    ASSERT_NE(grenade, nullptr);
    EXPECT_EQ(grenade->grenade_id, "he1");
    EXPECT_EQ(grenade->state, GrenadeHeld::State::HELD);
    EXPECT_TRUE(grenade->has_pin_on_body());
    EXPECT_EQ(grenade->parent(), right);
    // Taking does not use up the grenade: the stock stays at 1 and the server hears nothing until
    // the pin is out.
    EXPECT_EQ(world->count_of("he1"), 1);
    EXPECT_TRUE(grenade_calls().empty());

    // A hand holding a grenade draws no holstered weapon and picks nothing up.
    EXPECT_TRUE(HipSlot::is_hand_busy(right));
    EXPECT_FALSE(HipSlot::is_hand_busy(left));

    // With a count of 1 the other hand can take the same grenade too (away from the first one's pin).
    move_to(right, {0.5, 1.2, -0.5});
    frames(1);
    take_at(left, "he1", {-0.02, 0.0, 0.0});
    ASSERT_NE(rig->held_in(left), nullptr);
}

TEST_F(GrenadeRigTest, NearerClaimOfAnotherKeyWins)
{
    set_stock(Dictionary{{"he1", 1}});
    grip(right, false);
    frames(1);
    // The rig's own claim would be at 0.05 m, so the foreign one at 0.01 m is nearer and wins.
    move_to(right, slot_at("he1") + Vector3{0.05, 0.0, 0.0});
    // A claim of another key for the same hand, nearer, filed in the same frame before the rig decides.
    const auto hook = harness.tree().add_frame_hook(
        engine::FrameStage::POLL, [&](double) { GrabArbiter::propose(right, "rifle", 0.01); });
    grip(right, true);
    frames(1);
    // Removed as soon as the frame is over, so that it files no further claims.
    harness.tree().remove_frame_hook(hook);
    EXPECT_EQ(rig->held_in(right), nullptr);
}

TEST_F(GrenadeRigTest, PinPullArmsOnceAndLowersTheStock)
{
    set_stock(Dictionary{{"he1", 1}});
    take_at(right, "he1");
    GrenadeHeld* grenade = rig->held_in(right);
    ASSERT_NE(grenade, nullptr);
    // Remembered while the pin is still on the body, as a fixed point for the hand positions
    // below.
    const Vector3 pin = grenade->pin_world_position();

    move_to(left, pin + Vector3{0.0, 0.4, 0.0});

    frames(1);

    grip(left, true);
    frames(1);
    // A grip that closes 0.4 m away does not catch the pin.
    EXPECT_FALSE(grenade->pin_hand);
    // The grip must open again, because only a new press near the pin can take it.
    grip(left, false);
    frames(1);
    move_to(left, pin + Vector3{0.0, 0.01, 0.0});
    frames(1);
    grip(left, true);
    frames(1);
    ASSERT_EQ(grenade->pin_hand.get(), left);
    EXPECT_FALSE(grenade->has_pin_on_body());
    // Holding the pin without pulling changes nothing, however many frames pass.
    frames(2);
    EXPECT_EQ(grenade->state, GrenadeHeld::State::HELD);
    EXPECT_TRUE(sent("grenade_pin").empty());

    // A pull of 0.25 m is far enough to bring the pin out.
    move_to(left, pin + Vector3{0.0, 0.0, 0.25});
    frames(1);
    EXPECT_EQ(grenade->state, GrenadeHeld::State::ARMED);
    // The client lowers its own stock in the same frame and does not wait for the server.
    EXPECT_EQ(world->count_of("he1"), 0);
    // Gives the message time to arrive, and would also let a wrongly repeated one show up in the
    // count.
    frames(10);
    const auto pins = sent("grenade_pin");
    ASSERT_EQ(pins.size(), 1U);
    EXPECT_EQ(pins[0].at(0).as_string(), "he1");
    // Once the pin is out the slot is gone.
    EXPECT_TRUE(rig->slot_ids().empty());
}

TEST_F(GrenadeRigTest, LockedPlayerKeepsThePinIn)
{
    auto* state = static_cast<MatchState*>(harness.tree().add_service(std::make_unique<MatchState>()));
    // The phase at the start of a round locks the player.
    state->phase = Phase::ROUND_START;
    set_stock(Dictionary{{"he1", 2}});
    take_at(right, "he1");
    GrenadeHeld* grenade = rig->held_in(right);
    ASSERT_NE(grenade, nullptr);
    move_to(left, grenade->pin_world_position());
    frames(1);
    grip(left, true);
    frames(1);
    ASSERT_EQ(grenade->pin_hand.get(), left);
    // Well past the pulling distance, so only the lock can be holding the pin in.
    move_to(left, grenade->pin_world_position() + Vector3{0.0, 0.0, 0.6});
    frames(20);
    EXPECT_EQ(grenade->state, GrenadeHeld::State::HELD);
    state->phase = Phase::ACTIVE;
    // The hand is still 0.6 m away, so the pin comes out in the first unlocked frame without any
    // new movement.
    frames(1);
    EXPECT_EQ(grenade->state, GrenadeHeld::State::ARMED);
    EXPECT_EQ(world->count_of("he1"), 1);
}

TEST_F(GrenadeRigTest, PinLetGoBeforeThePullGoesBack)
{
    set_stock(Dictionary{{"he1", 1}});
    take_at(right, "he1");
    GrenadeHeld* grenade = rig->held_in(right);
    ASSERT_NE(grenade, nullptr);
    move_to(left, grenade->pin_world_position());
    frames(1);
    grip(left, true);
    frames(1);
    ASSERT_EQ(grenade->pin_hand.get(), left);
    // Opening the hand before the pull puts the pin back on the body, and the hand can take it
    // again from the same spot.
    grip(left, false);
    frames(1);
    EXPECT_FALSE(grenade->pin_hand);
    EXPECT_TRUE(grenade->has_pin_on_body());
    EXPECT_EQ(grenade->state, GrenadeHeld::State::HELD);
    grip(left, true);
    frames(1);
    EXPECT_EQ(grenade->pin_hand.get(), left);
}

// Adds the two moves the throwing tests share: getting an armed grenade and swinging the hand at a
// known speed.
class GrenadeThrowTest : public GrenadeRigTest
{
protected:
    /// Takes "he1" in the right hand and pulls its pin with the left; returns the grenade.
    GrenadeHeld* armed()
    {
        // Sets the stock anew on each call, so that a test can call this in a loop without running
        // out.
        set_stock(Dictionary{{"he1", 3}});
        take_at(right, "he1");
        GrenadeHeld* grenade = rig->held_in(right);
        // Returns null instead of asserting, because the fatal gtest assertions work only in
        // functions that return void. The caller has to check the result.
        if (grenade == nullptr)
        {
            return nullptr;
        }
        pull_pin(grenade);
        grip(left, false);
        frames(1);
        return grenade;
    }
    /// Moves the right hand `step` metres along −Z per frame for `n` frames of 0.01 s.
    void swing(double step, int n)
    {
        Vector3 at = right->global_position();
        for (int i = 0; i < n; ++i)
        {
            at.z -= step;
            move_to(right, at);
            // One frame of exactly 0.01 s per move makes the hand speed step / 0.01, so 0.1 m
            // gives 10 m/s.
            harness.step_once(0.01);
        }
    }
};

TEST_F(GrenadeThrowTest, LeverOnceAfterArming)
{
    set_stock(Dictionary{{"he1", 1}});
    take_at(right, "he1");
    // The trigger has no effect on the lever while the pin is still in.
    trigger(right, true);
    frames(1);
    trigger(right, false);
    frames(1);
    ASSERT_NE(rig->held_in(right), nullptr);
    EXPECT_FALSE(rig->held_in(right)->lever_released);
    grip(right, false);
    frames(1);
    // A release within the grace does nothing.
    ASSERT_NE(rig->held_in(right), nullptr);
    grip(right, true);
    frames(1);
    GrenadeHeld* grenade = rig->held_in(right);
    ASSERT_NE(grenade, nullptr);
    pull_pin(grenade);
    ASSERT_TRUE(grenade->is_armed());
    // The second pull must send nothing more: the lever is released once per grenade.
    for (int i = 0; i < 2; ++i)
    {
        trigger(right, true);
        frames(1);
        trigger(right, false);
        frames(1);
    }
    frames(5);
    EXPECT_TRUE(grenade->lever_released);
    EXPECT_EQ(sent("grenade_lever").size(), 1U);
}

TEST_F(GrenadeThrowTest, ThrowVelocityFromTheLastTenthOfASecond)
{
    // With 100 ticks a second, each 0.01 s frame of the swing matches one physics tick.
    harness.tree().set_physics_ticks_per_second(100);
    struct Case
    {
        double step;
        double min_speed;
        double max_speed;
    };
    // 0.1 m per frame is 10 m/s, with some room on both sides. 0.5 m would be 50 m/s and is cut to
    // exactly 30.
    const Case cases[] = {{0.1, 8.0, 12.0}, {0.5, 30.0, 30.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.step);
        server.host().clear_received();
        const int ghosts = world->ghost_count();
        GrenadeHeld* grenade = armed();
        ASSERT_NE(grenade, nullptr);
        ASSERT_TRUE(grenade->is_armed());
        // Waits until the grace after taking is over, so that the release below counts as a throw.
        frames(12);
        // Ten frames of 0.01 s fill the 0.1 s from which the speed is taken, so the time at rest
        // before it does not lower the result.
        swing(c.step, 10);
        // Read before the grip opens, because the grenade has left the hand after that.
        const Vector3 v = grenade->hand_velocity();
        EXPECT_GE(v.length(), c.min_speed - 1e-6);
        EXPECT_LE(v.length(), c.max_speed + 1e-6);
        EXPECT_GT(-v.z / v.length(), 0.99);
        grip(right, false);
        frames(1);
        EXPECT_EQ(rig->held_in(right), nullptr);
        // The client shows a flying grenade at once, without waiting for an answer.
        EXPECT_EQ(world->ghost_count(), ghosts + 1);
        frames(10);
        const auto throws = sent("grenade_throw");
        ASSERT_EQ(throws.size(), 1U);
        EXPECT_EQ(throws[0].at(0).as_string(), "he1");
        const Vector3 sent_v = throws[0].at(2).as_vector3({});
        // The tolerance is wider than above because this velocity has travelled through a network
        // message.
        EXPECT_GE(sent_v.length(), c.min_speed - 1e-3);
        EXPECT_LE(sent_v.length(), c.max_speed + 1e-3);
        move_to(right, {0.5, 1.2, -0.5});
        frames(60);
    }
}

TEST_F(GrenadeRigTest, UnarmedReleaseGoesBackOrFalls)
{
    set_stock(Dictionary{{"he1", 2}});
    take_at(right, "he1");
    // Past the grace, so that the release counts. The hand is still at the pouch, so the grenade
    // goes back and no body falls.
    frames(12);
    grip(right, false);
    frames(1);
    EXPECT_EQ(rig->held_in(right), nullptr);
    EXPECT_EQ(count_named(GrenadeRig::DROPPED_NAME), 0);

    take_at(right, "he1");
    ASSERT_NE(rig->held_in(right), nullptr);
    // 3 m from the pouch the same release drops the grenade as a rigid body under the root.
    move_to(right, {3.0, 1.2, 0.0});
    frames(12);
    grip(right, false);
    frames(1);
    EXPECT_EQ(rig->held_in(right), nullptr);
    EXPECT_EQ(count_named(GrenadeRig::DROPPED_NAME), 1);
    auto* dropped = harness.root()->find_child<engine::RigidBody>(GrenadeRig::DROPPED_NAME);
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->collision_layer(), 32U);
    EXPECT_EQ(dropped->collision_mask(), 1U | 512U);
    // The stock was never lowered, so the dropped body is only for show and nothing has to be
    // given back.
    EXPECT_EQ(world->count_of("he1"), 2);
    // Just over 8 s later the body has removed itself.
    harness.step(8.1);
    EXPECT_EQ(count_named(GrenadeRig::DROPPED_NAME), 0);
    // The long step ran only the client; these frames give a late message the chance to reach the
    // server before the check.
    server.host().run_frames(harness, 5);
    EXPECT_TRUE(grenade_calls().empty());
}

TEST_F(GrenadeRigTest, MinePlacedAboveAStaticFloor)
{
    set_stock(Dictionary{{"mine1", 2}});
    struct Case
    {
        double hand_height;
        bool placed;
    };
    // At 0.25 m the floor is within reach of the mine; at 1.2 m it is not, and the same release
    // puts the mine away.
    const Case cases[] = {{0.25, true}, {1.2, false}};
    // Carried across both cases, since the stock is set only once: 2 becomes 1 and stays 1.
    int stock = 2;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hand_height);
        server.host().clear_received();
        take_at(right, "mine1");
        MineHeld* mine = rig->mine_in(right);
        ASSERT_NE(mine, nullptr);
        EXPECT_TRUE(HipSlot::is_hand_busy(right));
        move_to(right, {1.0, c.hand_height, -1.0});
        frames(2);
        EXPECT_EQ(mine->find_ground().has_value(), c.placed);
        // A press of the empty hand must neither take nor place the mine that the other hand
        // holds.
        grip(left, true);
        frames(1);
        grip(left, false);
        frames(1);
        ASSERT_EQ(rig->mine_in(right), mine);
        grip(right, false);
        frames(1);
        EXPECT_EQ(rig->mine_in(right), nullptr);
        frames(10);
        stock -= c.placed ? 1 : 0;
        EXPECT_EQ(world->count_of("mine1"), stock);
        // A placed mine is reported between the two weapon states: first in the hand, then placed,
        // then back in the holster. Without ground only the two states are sent.
        const std::vector<std::string> expected =
            c.placed ? std::vector<std::string>{"weapon_state", "mine_place", "weapon_state"}
                     : std::vector<std::string>{"weapon_state", "weapon_state"};
        EXPECT_EQ(grenade_calls(), expected);
        const auto states = sent("weapon_state");
        ASSERT_EQ(states.size(), 2U);
        EXPECT_EQ(states[0].at(0).as_string(), "mine1");
        EXPECT_EQ(states[0].at(1).as_string(), "hand");
        EXPECT_EQ(states[0].at(2).as_string(), "");
        EXPECT_EQ(states[1].at(1).as_string(), "holster");
        EXPECT_EQ(states[1].at(2).as_string(), "hip_l");
        if (c.placed)
        {
            // The position sent is the point on the floor at y = 0, not the height of the hand.
            EXPECT_NEAR(sent("mine_place")[0].at(0).as_vector3({}).y, 0.0, 1e-3);
        }
    }
}

TEST_F(GrenadeRigTest, LastMinePlacedRemovesItsSlot)
{
    set_stock(Dictionary{{"mine1", 1}});
    // Read now, because the slot will be gone when the position is needed again.
    const Vector3 where = slot_at("mine1");
    take_at(right, "mine1");
    ASSERT_NE(rig->mine_in(right), nullptr);
    move_to(right, {1.0, 0.25, -1.0});
    frames(2);
    grip(right, false);
    frames(2);
    EXPECT_EQ(rig->slot_node("mine1"), nullptr);
    move_to(right, where);
    frames(1);
    // A grip at the old place must find nothing, although the hand is exactly where the slot was.
    grip(right, true);
    frames(2);
    EXPECT_EQ(rig->mine_in(right), nullptr);
}

TEST_F(GrenadeRigTest, DeathAndRespawnEmptyBothHands)
{
    // Round 0 is the death, round 1 the respawn; both must have the same effect.
    for (int which = 0; which < 2; ++which)
    {
        SCOPED_TRACE(which);
        set_stock(Dictionary{{"he1", 2}, {"mine1", 1}});
        take_at(right, "he1");
        GrenadeHeld* grenade = rig->held_in(right);
        ASSERT_NE(grenade, nullptr);
        move_to(left, grenade->pin_world_position());
        frames(1);
        grip(left, true);
        frames(1);
        // The moment with the most to clean up: one hand holds the grenade, the other its pin,
        // which is not pulled yet.
        ASSERT_EQ(grenade->pin_hand.get(), left);
        server.host().clear_received();
        if (which == 0)
        {
            combat->death_received.emit(2, 5.0);
        }
        else
        {
            combat->respawned_received.emit(Vector3{}, 100);
        }
        frames(10);
        EXPECT_EQ(rig->held_in(right), nullptr);
        EXPECT_EQ(rig->held_in(left), nullptr);
        EXPECT_EQ(left->find_child("Pin"), nullptr);
        EXPECT_EQ(right->get_child_count(), 0);
        // The unused grenade goes without a message, and the stock stays at 2.
        EXPECT_TRUE(grenade_calls().empty());
        EXPECT_EQ(world->count_of("he1"), 2);
        // The grips are opened so that the next round starts with new presses.
        grip(left, false);
        grip(right, false);
        frames(1);
    }
}

TEST_F(GrenadeRigTest, BombHasNoPinAndCanOnlyGoBack)
{
    set_stock(Dictionary{{"bomb", 1}});
    take_at(right, "bomb");
    GrenadeHeld* grenade = rig->held_in(right);
    ASSERT_NE(grenade, nullptr);
    EXPECT_FALSE(grenade->has_pin_on_body());
    // The position can be asked for even without a pin, but a grip there must catch nothing.
    move_to(left, grenade->pin_world_position());
    frames(1);
    grip(left, true);
    frames(1);
    EXPECT_FALSE(grenade->pin_hand);
    frames(12);
    grip(right, false);
    frames(5);
    // Without a pin it never gets armed, so the release after the grace sends nothing and the
    // stock remains.
    EXPECT_TRUE(grenade_calls().empty());
    EXPECT_EQ(world->count_of("bomb"), 1);
}

// --- Handlers that free what called them ---

enum class FreeStage
{
    PIN_PULL,    ///< `stock_changed` while the pin comes out
    THROW,       ///< `released` of an armed grenade
    PUT_BACK,    ///< `released` of an unarmed grenade at the pouch
    MINE_PLACE,  ///< `stock_changed` while the mine is placed
};
// What the handler frees. The hub is the widest case, since it takes the rig, both hands and
// whatever they hold with it.
enum class FreeVictim
{
    ITEM,  ///< the grenade or the mine
    THROWING_HAND,
    RIG,
    HUB,
};
// The name becomes part of the test name, so it may hold only letters, digits and underscores.
struct FreeCase
{
    const char* name;
    FreeStage stage;
    FreeVictim victim;
};

// gtest finds this through the namespace of the type and then prints the name of a failing case
// instead of its raw bytes.
void PrintTo(const FreeCase& c, std::ostream* os)
{
    *os << c.name;
}

class GrenadeFreesTest : public GrenadeRigTest, public ::testing::WithParamInterface<FreeCase>
{
};

TEST_P(GrenadeFreesTest, NothingTouchesTheFreedNodes)
{
    const FreeCase& c = GetParam();
    const bool mine = c.stage == FreeStage::MINE_PLACE;
    set_stock(Dictionary{{"he1", 3}, {"mine1", 2}});
    take_at(right, mine ? "mine1" : "he1");
    GrenadeHeld* grenade = rig->held_in(right);
    MineHeld* held_mine = rig->mine_in(right);
    ASSERT_TRUE(mine ? held_mine != nullptr : grenade != nullptr);
    // Both stages need the pin in the left hand. For the pull itself the test stops here, so that
    // the pin comes out only after the handler is connected.
    if (c.stage == FreeStage::PIN_PULL || c.stage == FreeStage::THROW)
    {
        move_to(left, grenade->pin_world_position());
        frames(1);
        grip(left, true);
        frames(1);
        ASSERT_EQ(grenade->pin_hand.get(), left);
    }
    if (c.stage == FreeStage::THROW)
    {
        // For a throw the pin has to be out already, or the release would count as putting the
        // grenade back.
        move_to(left, grenade->pin_world_position() + Vector3{-0.3, 0.0, 0.0});
        frames(1);
        ASSERT_TRUE(grenade->is_armed());
    }
    if (mine)
    {
        move_to(right, {1.0, 0.25, -1.0});
    }
    frames(15);  // past the release grace
    engine::Node* victim = nullptr;
    switch (c.victim)
    {
    case FreeVictim::ITEM:
        victim = mine ? static_cast<engine::Node*>(held_mine) : static_cast<engine::Node*>(grenade);
        break;
    case FreeVictim::THROWING_HAND:
        victim = right;
        break;
    case FreeVictim::RIG:
        victim = rig;
        break;
    case FreeVictim::HUB:
        victim = hub;
        break;
    }
    // A weak reference that turns empty when the node is destroyed; the plain pointer could not
    // show that.
    const engine::NodeRef victim_ref(victim);
    auto frees = [victim] {
        // The removed node belongs to this local, so it is destroyed when the handler returns,
        // while the signal's caller is still at work.
        std::unique_ptr<engine::Node> gone = victim->parent()->remove_child(victim);
    };
    if (c.stage == FreeStage::PIN_PULL || mine)
    {
        // Pulling the pin and placing a mine both lower the stock and so fire this signal. It is
        // connected only now, because setting the stock earlier would have freed the victim too
        // soon. The world sits under the root and survives the loss of the hub.
        world->stock_changed.connect(nullptr, [frees](const GrenadeStock&) { frees(); });
    }
    else
    {
        grenade->released.connect(nullptr, [frees](GrenadeHeld*, bool) { frees(); });
    }
    if (c.stage == FreeStage::PIN_PULL)
    {
        // The one input that starts the stage: pulling the hand away for the pin, opening the
        // right hand for the others.
        move_to(left, grenade->pin_world_position() + Vector3{-0.3, 0.0, 0.0});
    }
    else
    {
        grip(right, false);
    }
    frames(1);
    // An empty reference proves that the handler ran; otherwise the test would pass without having
    // tried anything.
    EXPECT_FALSE(victim_ref) << "the handler never ran";
    // Later frames would still reach a freed node if the code had kept a pointer to it.
    frames(5);
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, GrenadeFreesTest,
    ::testing::Values(FreeCase{"PinPullFreesTheGrenade", FreeStage::PIN_PULL, FreeVictim::ITEM},
                      FreeCase{"PinPullFreesTheThrowingHand", FreeStage::PIN_PULL, FreeVictim::THROWING_HAND},
                      FreeCase{"PinPullFreesTheHub", FreeStage::PIN_PULL, FreeVictim::HUB},
                      FreeCase{"ThrowFreesTheRig", FreeStage::THROW, FreeVictim::RIG},
                      FreeCase{"ThrowFreesTheHub", FreeStage::THROW, FreeVictim::HUB},
                      FreeCase{"PutBackFreesTheRig", FreeStage::PUT_BACK, FreeVictim::RIG},
                      FreeCase{"PutBackFreesTheHub", FreeStage::PUT_BACK, FreeVictim::HUB},
                      FreeCase{"MinePlaceFreesTheMine", FreeStage::MINE_PLACE, FreeVictim::ITEM},
                      FreeCase{"MinePlaceFreesTheHub", FreeStage::MINE_PLACE, FreeVictim::HUB}),
    [](const ::testing::TestParamInfo<FreeCase>& info) { return std::string(info.param.name); });

// What is freed while the grenade is being taken. Three of the four take the grenade with them;
// the rig does not.
enum class TakeVictim
{
    GRENADE,
    HAND,
    RIG,
    HUB,
};
struct TakeCase
{
    const char* name;
    TakeVictim victim;
};

void PrintTo(const TakeCase& c, std::ostream* os)
{
    *os << c.name;
}

class GrenadeTakeFreesTest : public GrenadeRigTest, public ::testing::WithParamInterface<TakeCase>
{
};

TEST_P(GrenadeTakeFreesTest, TakeReturnsOnlyAGrenadeThatIsStillThere)
{
    const TakeCase& c = GetParam();
    set_stock(Dictionary{{"he1", 3}});
    frames(1);
    GrenadeRig* taker = rig;
    // Shared with the handler, because freeing the rig can destroy the handler and what it
    // captured. The test keeps its own share to read afterwards.
    auto freed = std::make_shared<engine::NodeRef>();
    taker->grenade_taken.connect(nullptr, [this, victim = c.victim, freed](const std::string&,
                                                                           engine::Node3D* hand) {
        // Looked up inside the handler, since the grenade does not exist before the call that
        // fires the signal.
        engine::Node* node = victim == TakeVictim::GRENADE ? static_cast<engine::Node*>(rig->held_in(hand))
                             : victim == TakeVictim::HAND  ? static_cast<engine::Node*>(hand)
                             : victim == TakeVictim::RIG   ? static_cast<engine::Node*>(rig)
                                                           : static_cast<engine::Node*>(hub);
        *freed = engine::NodeRef(node);
        std::unique_ptr<engine::Node> gone =
            node->parent()->remove_child(node);  // last: may free this closure
    });
    // Called directly and not through a grip, so that the returned pointer itself can be checked.
    GrenadeHeld* got = taker->take(right, "he1");
    EXPECT_FALSE(*freed) << "the handler never ran";
    if (got != nullptr)
    {
        EXPECT_EQ(got->grenade_id, "he1");
    }
    // The grenade is a child of the hand. It goes with the hand or the hub, and take must then
    // return null; when only the rig is freed, it stays and is returned.
    EXPECT_EQ(got != nullptr, c.victim == TakeVictim::RIG)
        << "only a freed rig leaves the grenade in the hand";
    frames(5);
}

INSTANTIATE_TEST_SUITE_P(Handlers, GrenadeTakeFreesTest,
                         ::testing::Values(TakeCase{"TakenFreesTheGrenade", TakeVictim::GRENADE},
                                           TakeCase{"TakenFreesTheHand", TakeVictim::HAND},
                                           TakeCase{"TakenFreesTheRig", TakeVictim::RIG},
                                           TakeCase{"TakenFreesTheHub", TakeVictim::HUB}),
                         [](const ::testing::TestParamInfo<TakeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(GrenadeRigTest, AnArmedGrenadeLeavingTheTreeTakesItsPinFromTheOtherHand)
{
    // The freed hand comes last, because it is gone for good and the first round still needs it.
    for (const bool hand_freed : {false, true})
    {
        SCOPED_TRACE(hand_freed ? "the throwing hand freed" : "the grenade freed");
        set_stock(Dictionary{{"he1", 3}});
        take_at(right, "he1");
        GrenadeHeld* grenade = rig->held_in(right);
        ASSERT_NE(grenade, nullptr);
        pull_pin(grenade);
        ASSERT_TRUE(grenade->is_armed());
        // After the pull the pin is a child of the left hand, outside the grenade's own subtree,
        // so it would stay behind if the grenade did not remove it.
        const engine::NodeRef pin(left->find_child("Pin"));
        ASSERT_TRUE(pin);
        if (hand_freed)
        {
            // Destroys the hand with its grenade at once, while the other branch lets the tree
            // free the grenade when the frame runs.
            std::unique_ptr<engine::Node> gone = origin->remove_child(right);
        }
        else
        {
            grenade->queue_free();
        }
        frames(2);
        EXPECT_FALSE(pin) << "the pin stayed in the other hand";
        grip(left, false);
        frames(1);
    }
}

}  // namespace
}  // namespace game::test
