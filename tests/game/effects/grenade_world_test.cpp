// Tests for the grenade mirror: the stock, ghosts and server bodies, their motion, detonations, clouds, the
// vibration near a blast, the caps on what a server may spawn or list and the clear at the end of a match.
#include "engine/core/warning_limiter.h"
#include "engine/scene/particles_3d.h"
#include "game/effects/flash_effect.h"
#include "game/match/match_notices.h"
#include "tests/game/effects/grenade_rig_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/signal_recorder.h"

#include <cmath>

namespace game::test {
namespace {

using engine::Dictionary;
using engine::Vector3;

// The tests play the server by emitting signals on combat, then read the outcome from world, its
// nodes and the pooled effects. Thrower 99 stands for another player, while own_id() marks a
// grenade as thrown locally, which decides whether a waiting ghost is taken over.
class GrenadeWorldTest : public GrenadeRigTest
{
protected:
    // A spawn carrying this id as thrower counts as the local player's own.
    int64_t own_id()
    {
        return harness.tree().extension<engine::TreeMultiplayer>().default_root().unique_id();
    }
    void spawn(int64_t gid, int64_t thrower, const std::string& id, const Vector3& pos,
               const Vector3& vel = {})
    {
        combat->grenade_spawned_received.emit(gid, thrower, id, pos, vel, 3.0);
    }
    // Gives null when the group is empty or its first node has another type, so a test has to
    // check the result once before using it.
    [[nodiscard]] GrenadeFX* fx()
    {
        return dynamic_cast<GrenadeFX*>(harness.tree().first_node_in_group(GrenadeFX::POOL_GROUP));
    }
};

TEST_F(GrenadeWorldTest, StockReplacesConsumesAndSwitchesTheLegacyTriggerOff)
{
    EXPECT_EQ(GrenadeWorld::find(&harness.tree()), world);
    // The flag is static and outlives a test, so it is raised here first; otherwise the check for
    // false could pass without the stock having done anything.
    ShotFXExplosion::legacy_shot_trigger = true;
    int changes = 0;
    world->stock_changed.connect(world, [&](const GrenadeStock&) { ++changes; });
    set_stock(Dictionary{{"he1", 1}, {"smoke1", 2}});
    EXPECT_FALSE(ShotFXExplosion::legacy_shot_trigger);
    EXPECT_EQ(world->count_of("smoke1"), 2);
    EXPECT_EQ(world->count_of("blend1"), 0);
    world->consume_local("smoke1");
    EXPECT_EQ(world->count_of("smoke1"), 1);
    // The last he1 goes from 1 to 0, and the id then leaves the stock instead of staying with a
    // zero.
    world->consume_local("he1");
    EXPECT_FALSE(world->stock().contains("he1"));
    // One change for the whole stock message and one for each of the two consumed grenades.
    EXPECT_EQ(changes, 3);

    engine::test::LogCapture log;
    // A whole number sent as a double is accepted, while a string and a NaN count as none.
    set_stock(Dictionary{{"he1", 2.0}, {"smoke1", "x"}, {"mine1", std::nan("")}});
    EXPECT_EQ(world->count_of("he1"), 2);
    EXPECT_EQ(world->count_of("smoke1"), 0);
    EXPECT_EQ(world->count_of("mine1"), 0);
    EXPECT_FALSE(log.warnings().empty());
}

TEST_F(GrenadeWorldTest, AFloodOfBadEntriesLogsOneLineAndLeavesOtherLimitsAlone)
{
    engine::test::LogCapture log;
    // A limit held by another cause before the flood.
    ASSERT_TRUE(engine::WarningLimiter::warn_shared("held", "Anders: schlecht"));
    Dictionary stock;
    for (int i = 0; i < 16000; ++i)
    {
        stock["id" + std::to_string(i)] = "x";
    }
    set_stock(stock);
    // All 16,000 bad values share one limit. A limit per id would log a line for each and fill the
    // limiter's table.
    EXPECT_EQ(log.count("GrenadeWorld: ungültiger Wert"), 1u);
    EXPECT_FALSE(engine::WarningLimiter::warn_shared("held", "Anders: schlecht"));  // not reset by the flood
    // Mismatched syncs: one line per interval.
    for (int i = 0; i < 100; ++i)
    {
        // Two ids against no positions, a hundred times with no time stepped in between, so all of
        // them fall into one interval.
        combat->grenade_sync_received.emit(engine::PackedInt32Array{1, 2}, engine::PackedVector3Array{});
    }
    EXPECT_EQ(log.count("grenade_sync mit"), 1u);
}

TEST_F(GrenadeWorldTest, AStockOfThousandsOfIdsKeepsItsFirstOnes)
{
    // 8,000 ids, twice: the first MAX_STOCK_IDS of the message stay, one warning.
    engine::test::LogCapture log;
    Dictionary stock;
    for (int i = 0; i < 8000; ++i)
    {
        stock["id" + std::to_string(i)] = 1;
    }
    set_stock(stock);
    set_stock(stock);
    EXPECT_EQ(world->stock().size(), GrenadeWorld::MAX_STOCK_IDS);
    EXPECT_EQ(world->count_of("id0"), 1);
    // Ids are kept in message order, so the last one kept has the index MAX_STOCK_IDS - 1.
    EXPECT_EQ(world->count_of("id" + std::to_string(GrenadeWorld::MAX_STOCK_IDS - 1)), 1);
    EXPECT_EQ(world->count_of("id7999"), 0);
    EXPECT_EQ(log.count("grenade_stock mit 8000 Einträgen"), 1u);
}

TEST_F(GrenadeWorldTest, OwnSpawnAdoptsTheGhost)
{
    world->spawn_ghost("he1", {0.0, 1.5, -0.5}, {0.0, 2.0, -8.0});
    EXPECT_EQ(world->ghost_count(), 1);
    // The ghost has to leave its start point, or the later comparison with flown could not tell
    // adoption from a reset.
    frames(3);
    engine::Node3D* ghost = harness.root()->find_child<engine::Node3D>("Grenade_he1");
    ASSERT_NE(ghost, nullptr);
    const Vector3 flown = ghost->global_position();
    EXPECT_LT(flown.z, -0.5);

    // Another player's he1 must not take the ghost, although the grenade id matches.
    spawn(7, 99, "he1", {5.0, 1.0, 5.0});
    EXPECT_EQ(world->ghost_count(), 1);
    EXPECT_EQ(world->active_count(), 1);
    spawn(8, own_id(), "he1", {0.0, 1.5, -3.0});
    EXPECT_EQ(world->ghost_count(), 0);
    EXPECT_EQ(world->active_count(), 2);
    // The ghost node itself becomes body 8. It stays where it had flown to and does not jump to
    // the server's z of -3.0, so the thrower sees one unbroken flight.
    EXPECT_EQ(world->body_node(8), ghost);
    EXPECT_LT((ghost->global_position() - flown).length(), 1e-9);
    // Body 7 and the adopted ghost; a third node would mean the own throw is shown twice.
    EXPECT_EQ(count_named("Grenade_he"), 2);

    // A spawn later than the ghost's life finds none and makes a body at the server's position.
    world->spawn_ghost("smoke1", {0.0, 1.5, -0.5}, {0.0, 0.0, -5.0});
    harness.step(0.7);
    EXPECT_EQ(world->ghost_count(), 0);
    EXPECT_EQ(count_named("Grenade_smoke"), 0);
    spawn(9, own_id(), "smoke1", {1.0, 1.0, -4.0});
    ASSERT_NE(world->body_node(9), nullptr);
    EXPECT_LT((world->body_node(9)->global_position() - Vector3{1.0, 1.0, -4.0}).length(), 1e-9);
}

TEST_F(GrenadeWorldTest, SyncMovesTheBodyTowardTheServerPosition)
{
    spawn(1, 99, "he1", {0.0, 1.0, -0.2});
    harness.step_once(1.0 / 72.0);
    combat->grenade_sync_received.emit(engine::PackedInt32Array{1},
                                       engine::PackedVector3Array{{0.0, 1.0, -3.0}});
    // Thirty steps of 1/72 s are about 0.42 s. The body has 2.8 to cover, from -0.2 to -3.0, and
    // must have passed -1.2 by then; the bound leaves the exact smoothing open.
    for (int i = 0; i < 30; ++i)
    {
        harness.step_once(1.0 / 72.0);
    }
    EXPECT_LT(world->body_node(1)->global_position().z, -1.2);
}

TEST_F(GrenadeWorldTest, SyncVelocityFromTheTimeSinceTheLastUpdate)
{
    struct Case
    {
        // Seconds on the harness clock between the spawn and the sync.
        double after_s;
        double expected_vz;
    };
    // Within 20 ms of the spawn the displacement is divided by 0.02 s.
    const Case cases[] = {{0.0, -5.0}, {0.01, -5.0}, {0.05, -2.0}};
    // Each case takes a new id, so its time since the last update starts at its own spawn.
    int64_t gid = 10;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.after_s);
        spawn(gid, 99, "he1", {0.0, 1.0, 0.0});
        // Only the clock moves and no frame runs, so the displacement is exactly -0.1. After 0.05
        // s that gives -2; after 0.01 s it would give -10, but the 0.02 s floor holds it at -5.
        harness.clock().advance(c.after_s);
        combat->grenade_sync_received.emit(engine::PackedInt32Array{static_cast<int32_t>(gid)},
                                           engine::PackedVector3Array{{0.0, 1.0, -0.1}});
        EXPECT_NEAR(world->body_velocity(gid).z, c.expected_vz, 1e-6);
        ++gid;
    }
}

TEST_F(GrenadeWorldTest, SyncOfDifferentLengthsAndRepeatedSpawns)
{
    spawn(1, 99, "he1", {0.0, 1.0, 0.0});
    spawn(2, 99, "he1", {1.0, 1.0, 0.0});
    engine::test::LogCapture log;
    // Two ids but one position: the pair that is complete is applied, body 2 stays where it is,
    // and one warning is logged.
    combat->grenade_sync_received.emit(engine::PackedInt32Array{1, 2},
                                       engine::PackedVector3Array{{0.0, 1.0, -2.0}});
    EXPECT_EQ(log.warnings().size(), 1U);
    frames(30);
    EXPECT_LT(world->body_node(1)->global_position().z, -1.0);
    EXPECT_NEAR(world->body_node(2)->global_position().z, 0.0, 1e-9);

    engine::Node3D* first = world->body_node(2);
    // A spawn with an id already in use replaces the body. The old node is only queued, so first
    // may still be read until the next frame.
    spawn(2, 99, "he1", {3.0, 1.0, 0.0});
    EXPECT_NE(world->body_node(2), first);
    EXPECT_TRUE(first->is_queued_for_deletion());
    // The frame carries out the queued deletion; before it the replaced body could still be
    // counted.
    frames(1);
    EXPECT_EQ(count_named("Grenade_he"), 2);
}

TEST_F(GrenadeWorldTest, DetonationsStartTheirEffects)
{
    frames(1);
    ASSERT_NE(fx(), nullptr);
    spawn(3, 99, "he1", {0.0, 0.0, -10.0});
    combat->grenade_detonated_received.emit(3, "he", "he1", Vector3{0.0, 0.0, -10.0}, Dictionary{});
    EXPECT_EQ(world->active_count(), 0);
    EXPECT_TRUE(fx()->fire(0)->emitting());
    EXPECT_TRUE(fx()->blast_light()->is_visible());

    const int sound = fx()->next_sound();
    // An id of -1 belongs to no body, yet the blast plays: it takes the next fire slot and moves
    // the sound index on.
    combat->grenade_detonated_received.emit(-1, "he", "gl", Vector3{0.0, 0.0, -12.0}, Dictionary{});
    EXPECT_TRUE(fx()->fire(1)->emitting());
    EXPECT_NE(fx()->next_sound(), sound);

    spawn(4, 99, "blend1", {0.0, 0.0, -10.0});
    combat->grenade_detonated_received.emit(4, "blend", "blend1", Vector3{0.0, 0.0, -10.0}, Dictionary{});
    EXPECT_EQ(world->active_count(), 0);
    EXPECT_TRUE(fx()->active_flash());

    combat->grenade_detonated_received.emit(5, "smoke", "smoke1", Vector3{}, Dictionary{{"sid", 4}});
    EXPECT_EQ(world->cloud_count(), 1);
    // Without a sid the cloud is still spawned but not listed, so cloud_count() stays at 1 while
    // spawned_cloud_count() rises to 2.
    combat->grenade_detonated_received.emit(6, "smoke", "smoke1", Vector3{}, Dictionary{});
    EXPECT_EQ(world->cloud_count(), 1);
    EXPECT_EQ(world->spawned_cloud_count(), 2);

    combat->flash_effect_received.emit(2.0, 2.0, 3.0);
    harness.step(0.2);
    EXPECT_NEAR(world->flash_effect()->alpha(), 1.0, 1e-6);
}

TEST_F(GrenadeWorldTest, VibrationFallsWithDistance)
{
    const Vector3 eye = camera->global_position();
    struct Case
    {
        double distance;
        double amplitude;  ///< < 0: none
    };
    const Case cases[] = {{7.0, 0.45}, {14.0, -1.0}, {20.0, -1.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.distance);
        // Drops the pulses of the previous case, which would otherwise be counted again.
        sim->clear_pulses();
        combat->grenade_detonated_received.emit(-1, "he", "gl", eye + Vector3{0.0, 0.0, -c.distance},
                                                Dictionary{});
        frames(1);
        int pulses = 0;
        for (const auto& p : sim->pulses())
        {
            // Picks out the blast's pulses by their length of 0.25 s, so that others do not
            // disturb the count.
            if (std::abs(p.duration_s - 0.25) < 1e-9)
            {
                ++pulses;
                EXPECT_NEAR(p.amplitude, c.amplitude, 1e-6);
                EXPECT_EQ(p.action, "haptic");
            }
        }
        // At a distance of 7 there are two pulses of 0.45 each; at 14 and 20 there are none.
        EXPECT_EQ(pulses, c.amplitude < 0 ? 0 : 2);
    }
}

TEST_F(GrenadeWorldTest, CapsFreeTheOldestWithOneWarning)
{
    engine::test::LogCapture log;
    // Three spawns more than the cap push out ids 0, 1 and 2, which leaves 3 as the oldest body.
    for (int gid = 0; gid < static_cast<int>(GrenadeWorld::MAX_BODIES) + 3; ++gid)
    {
        spawn(gid, 99, "he1", {0.0, 1.0, static_cast<double>(gid)});
    }
    EXPECT_EQ(world->active_count(), static_cast<int>(GrenadeWorld::MAX_BODIES));
    EXPECT_EQ(world->body_node(0), nullptr);
    EXPECT_NE(world->body_node(3), nullptr);
    for (int i = 0; i < static_cast<int>(GrenadeWorld::MAX_CLOUDS) + 2; ++i)
    {
        // Each cloud has its own sid, so none replaces another and only the cap limits the number.
        world->spawn_cloud({static_cast<double>(i), 0.0, 0.0}, Dictionary{{"sid", i}});
    }
    frames(1);
    EXPECT_EQ(world->spawned_cloud_count(), static_cast<int>(GrenadeWorld::MAX_CLOUDS));
    EXPECT_EQ(world->cloud_count(), static_cast<int>(GrenadeWorld::MAX_CLOUDS));
    // One warning for the bodies and one for the clouds, although three and two of them were over
    // the cap.
    EXPECT_EQ(log.warnings().size(), 2U);
}

// Stands in for the match entry: it has the notice's node name and its match_exited signal, and
// joins the tree after the world was made.
class ExitNode : public engine::Node, public MatchExitNotice
{
public:
    ExitNode()
        : engine::Node(MatchExitNotice::NODE_NAME)
    {
    }
};

TEST_F(GrenadeWorldTest, MatchExitClearsBodiesGhostsAndClouds)
{
    auto* entry = static_cast<ExitNode*>(harness.root()->add_child(std::make_unique<ExitNode>()));
    EXPECT_TRUE(world->follows_match_exit());
    set_stock(Dictionary{{"he1", 2}});
    spawn(1, 99, "he1", {0.0, 1.0, 0.0});
    world->spawn_ghost("he1", {0.0, 1.0, 0.0}, {});
    // One cloud with a sid and one without, since the clear has to reach the listed and the
    // unlisted ones alike.
    world->spawn_cloud({}, Dictionary{{"sid", 1}});
    world->spawn_cloud({}, Dictionary{});
    entry->match_exited.emit();
    // Lets queued deletions happen before nodes are counted by name.
    frames(1);
    EXPECT_EQ(world->active_count(), 0);
    EXPECT_EQ(world->ghost_count(), 0);
    EXPECT_EQ(world->cloud_count(), 0);
    EXPECT_EQ(world->spawned_cloud_count(), 0);
    EXPECT_EQ(count_named("Grenade_he"), 0);
    EXPECT_EQ(count_named(SmokeCloud::NODE_NAME), 0);
    // The stock is not part of the clear and keeps its two he1.
    EXPECT_EQ(world->count_of("he1"), 2);
}

}  // namespace
}  // namespace game::test
