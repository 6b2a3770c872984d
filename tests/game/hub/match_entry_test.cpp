// Tests for the match entry on a hub-like scene, driven by the signals of a join service that is not
// connected anywhere: entering, lobby hiding, respawns, round ends and the watchdog, rotations, leaving and
// the restart notice.
#include "game/hub/match_entry.h"

#include "engine/core/scene_tree.h"
#include "engine/net/multiplayer_root.h"
#include "engine/scene/label_3d.h"
#include "game/hud/match_hud.h"
#include "game/net/combat_net.h"
#include "game/net/join_service.h"
#include "game/world/match_world.h"
#include "game/world/vtmap_match_world.h"
#include "tests/game/hub/hub_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/signal_recorder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::Variant;
using engine::Vector3;
using engine::test::LogCapture;
using engine::test::SignalRecorder;

// Puts a hub scene and an unconnected join service together. The tests play the server by emitting
// the service's and the bridge's signals, then read what the match entry did to the player, the
// lobby, the menu, the weapons and the world.
class MatchEntryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Created after the scene, so the entry has to find the service by its node name while
        // running. The assertion below makes sure of that, since otherwise none of the signals
        // emitted on it would reach the entry.
        service = scene.hub->create_child<JoinService>(JoinService::NODE_NAME);
        scene.harness.step(1.0);
        ASSERT_EQ(scene.entry->join_service(), service);
    }
    /// Spawn data and a confirmation at `pos`, then one physics frame for the ground snap.
    void enter(const Dictionary& data, const Array& pos)
    {
        // The data come first because the world is built from them, and the confirmation then
        // places the player in it. Call this only outside a match: spawn data that arrive while a
        // world is up end the match instead.
        service->spawn_data_ready.emit(data);
        service->spawn_confirmed.emit(pos);
        scene.harness.step_frames(3);
    }
    // The view direction is the negative z axis, so an unturned player looks toward smaller z.
    [[nodiscard]] Vector3 forward() const { return -scene.origin->global_transform().basis.z; }
    [[nodiscard]] double facing_dot(const Vector3& target) const
    {
        // Compares directions on the ground only, leaving out height: 1 is straight at the target,
        // 0 is at a right angle. From (20, 70) to (50, 50) the offset is (30, -20), normalized
        // about (0.83, -0.55). The target must not be the player's own position, which has no
        // direction.
        const Vector3 p = scene.origin->global_transform().origin;
        Vector3 d{target.x - p.x, 0.0, target.z - p.z};
        return forward().dot(d.normalized());
    }

    [[nodiscard]] std::vector<engine::CollisionObject*> lobby_bodies() const
    {
        // The order is fixed, as a test reads entries 0 and 2 by index for their different
        // collision bits.
        return {dynamic_cast<engine::CollisionObject*>(scene.hub->get_node("SpawnPlatform/Body")),
                dynamic_cast<engine::CollisionObject*>(scene.hub->get_node("GroundBody")),
                dynamic_cast<engine::CollisionObject*>(scene.hub->get_node("WeaponWall/Rack"))};
    }
    /// A weapon in play (a member of the hand-held weapons' group), which a restow clears.
    [[nodiscard]] engine::ObjectRef<engine::Node> weapon_in_play() const
    {
        // The node belongs to the player's origin. The returned reference turns false once the
        // node is freed, which is how the tests tell whether a restow took place.
        auto* weapon = scene.origin->create_child<engine::Node3D>("HeldWeapon");
        weapon->add_to_group("weapon_node");
        return engine::ObjectRef<engine::Node>(weapon);
    }
    /// A small map document: flat terrain of 64 m at 2 m, with `extra` keys.
    static Dictionary map_doc(Dictionary extra = {})
    {
        // Equal least and greatest heights keep the ground at 2 m whatever the samples hold.
        Dictionary doc{{"terrain", Dictionary{{"resolution", 2},
                                              {"size_x_m", 64.0},
                                              {"size_z_m", 64.0},
                                              {"min_height_m", 2.0},
                                              {"max_height_m", 2.0},
                                              {"heightmap_r16_b64", "AAAAAAAAAAA="}}},
                       {"objects", Array{}}};
        // Keys in `extra` are set last, so they also replace one of the two defaults.
        for (const auto& [k, v] : extra)
        {
            doc.set(k, v);
        }
        return doc;
    }

    test::HubScene scene;
    // Owned by the hub's tree and valid for as long as the scene is.
    JoinService* service = nullptr;
};

TEST_F(MatchEntryTest, EnteringPlacesThePlayerAndLeavingUndoesEverything)
{
    // Opened first, so that finding it closed after the spawn means that entering closed it.
    scene.menu->set_open(true);
    SignalRecorder<const Vector3&> entered(scene.entry->match_entered);
    SignalRecorder<> exited(scene.entry->match_exited);
    // The pose before the match; leaving has to restore exactly this one.
    const engine::Transform3D hub_pose = scene.origin->global_transform();
    const std::vector<engine::CollisionObject*> bodies = lobby_bodies();
    const engine::ObjectRef<engine::Node> held = weapon_in_play();
    enter(Dictionary{{"map_size", Array{100, 100}}}, Array{20.0, 0.0, 70.0});

    ASSERT_TRUE(scene.entry->in_match);
    // Data with only a map size give the plain world; a map document would give the other world
    // type.
    auto* world = dynamic_cast<MatchWorld*>(scene.entry->world());
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->parent(), scene.hub);
    const Vector3 p = scene.origin->global_transform().origin;
    EXPECT_DOUBLE_EQ(p.x, 20.0);
    EXPECT_DOUBLE_EQ(p.z, 70.0);
    EXPECT_NEAR(p.y, 0.0, 1e-3);
    // The player is turned toward the middle of the 100 by 100 map. A value above 0.999 allows
    // less than 3 degrees of error.
    EXPECT_GT(facing_dot({50, 0, 50}), 0.999);
    EXPECT_EQ(scene.menu->menu_context(), "match");
    EXPECT_FALSE(scene.menu->is_open());
    EXPECT_EQ(scene.rifle->context, "match");
    EXPECT_EQ(scene.pistol->context, "match");
    EXPECT_EQ(scene.hub->get_meta("weapon_context").as_string(), "match");
    EXPECT_TRUE(scene.rig->bounds_rect.has_area());
    EXPECT_TRUE(scene.rig->terrain_follow);
    EXPECT_TRUE(scene.rig->sprint_enabled);
    EXPECT_TRUE(scene.voice->voice_active());
    EXPECT_EQ(entered.count(), 1u);
    scene.harness.step_frames(1);
    EXPECT_FALSE(held) << "the restow clears the weapons in play";

    // The lobby: invisible, no collision bits (the old ones in metas), processing off.
    for (const char* name : {"Decor", "SpawnPlatform", "Ground", "WeaponWall"})
    {
        EXPECT_FALSE(scene.hub->find_child<engine::Node3D>(name)->is_visible()) << name;
    }
    for (engine::CollisionObject* b : bodies)
    {
        // The bodies stay in the tree with zero bits, so they neither hit nor are hit. Their
        // earlier bits wait in metas for the way back.
        EXPECT_EQ(b->collision_layer(), 0u) << b->name();
        EXPECT_EQ(b->collision_mask(), 0u) << b->name();
        EXPECT_TRUE(b->has_meta(MatchEntry::META_LOBBY_LAYER)) << b->name();
    }
    // Half a second without a counted frame shows that hiding the lobby also stops its processing,
    // not just its drawing.
    const int frames = scene.counter->frames;
    scene.harness.step(0.5);
    EXPECT_EQ(scene.counter->frames, frames);

    // A repeated confirmation changes nothing.
    service->spawn_confirmed.emit(Array{1.0, 0.0, 1.0});
    // The same world and x still at 20, not 1: in a match a further confirmation neither rebuilds
    // nor moves.
    EXPECT_EQ(scene.entry->world(), world);
    EXPECT_DOUBLE_EQ(scene.origin->global_transform().origin.x, 20.0);

    // Leaves by the menu's signal, the way a player would. The frames after it let the entry
    // finish before the checks.
    scene.menu->leave_server_requested.emit();
    scene.harness.step_frames(2);
    EXPECT_FALSE(scene.entry->in_match);
    EXPECT_EQ(scene.entry->world(), nullptr);
    EXPECT_EQ(exited.count(), 1u);
    EXPECT_EQ(scene.origin->global_transform(), hub_pose);
    EXPECT_FALSE(scene.rig->bounds_rect.has_area());
    EXPECT_FALSE(scene.rig->sprint_enabled);
    EXPECT_FALSE(scene.voice->voice_active());
    EXPECT_EQ(scene.state->phase, Phase::IDLE);
    EXPECT_EQ(scene.menu->menu_context(), "hub");
    EXPECT_EQ(scene.rifle->context, "hub");
    // Leaving also puts the multiplayer root back on the offline peer.
    EXPECT_TRUE(scene.harness.tree().extension<engine::TreeMultiplayer>().default_root().is_offline_peer());
    // The platform had layer 1 and mask 1, the rack layer 4 and mask 2. The values differ, so
    // restoring one common value for all bodies would fail here.
    EXPECT_EQ(bodies[0]->collision_layer(), 1u);
    EXPECT_EQ(bodies[0]->collision_mask(), 1u);
    EXPECT_EQ(bodies[2]->collision_layer(), 4u);
    EXPECT_EQ(bodies[2]->collision_mask(), 2u);
    for (engine::CollisionObject* b : bodies)
    {
        // The metas go once the bits are back, which leaves the next match to store them afresh.
        EXPECT_FALSE(b->has_meta(MatchEntry::META_LOBBY_LAYER)) << b->name();
        EXPECT_FALSE(b->has_meta(MatchEntry::META_LOBBY_MASK)) << b->name();
    }
    EXPECT_TRUE(scene.hub->find_child<engine::Node3D>("WeaponWall")->is_visible());
    scene.harness.step(0.5);
    EXPECT_GT(scene.counter->frames, frames);  // processing restored

    // Joining again closes the menu again at the spawn.
    scene.menu->set_open(true);
    // A second entry on the same scene, now with no map size and a position of two numbers.
    enter(Dictionary{}, Array{10.0, 10.0});
    EXPECT_TRUE(scene.entry->in_match);
    EXPECT_FALSE(scene.menu->is_open());
    // The stored layer is the platform's real 1 again, not the 0 it had while hidden in the first
    // match.
    EXPECT_EQ(bodies[0]->get_meta(MatchEntry::META_LOBBY_LAYER).as_int(), 1);
}

TEST_F(MatchEntryTest, SpawnPositionsAndFacing)
{
    struct Case
    {
        const char* name;
        Array pos;
        Vector3 expected;
        bool yaw_zero;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Two numbers are x and z, three are x, y and z; an empty or non-finite position falls back to
    // the origin. With no map size the map is 100 by 100 and its centre (50, 50). From (50.2,
    // 49.9) the centre is only about 0.22 m away, too near for a direction, so the player keeps
    // yaw zero.
    const Case cases[] = {
        {"x and z", Array{30.0, 12.0}, {30, 0, 12}, false},
        {"empty", Array{}, {0, 0, 0}, false},
        {"at the centre", Array{50.2, 0.0, 49.9}, {50.2, 0, 49.9}, true},
        {"not finite", Array{nan, 0.0, 3.0}, {0, 0, 0}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so a message from an earlier case can't satisfy this one.
        LogCapture log;
        enter(Dictionary{}, c.pos);
        ASSERT_TRUE(scene.entry->in_match);
        EXPECT_TRUE(log.contains("warten auf Runden-Events (MatchBridge/HUD)"));
        EXPECT_EQ(dynamic_cast<MatchWorld*>(scene.entry->world())->map_size(), engine::Vector2(100, 100));
        const Vector3 p = scene.origin->global_transform().origin;
        EXPECT_NEAR(p.x, c.expected.x, 1e-9);
        EXPECT_NEAR(p.z, c.expected.z, 1e-9);
        if (c.yaw_zero)
        {
            // Yaw zero means looking along negative z.
            EXPECT_NEAR(forward().z, -1.0, 1e-9);
        }
        // Needed between the cases: a confirmation during a match is ignored, and new spawn data
        // would only tear the world down.
        scene.entry->leave_match();
        scene.harness.step_frames(2);
    }
}

TEST_F(MatchEntryTest, RespawnTeleportsOnlyInAMatch)
{
    const Vector3 before = scene.origin->global_transform().origin;
    // In the hub the same signal must leave the player where they stand.
    scene.bridge->respawn_applied.emit(Vector3(-12.5, 0.0, 33.25), 100);
    EXPECT_EQ(scene.origin->global_transform().origin, before);

    enter(Dictionary{}, Array{20.0, 0.0, 20.0});
    // Read after entering, so that the check at the end sees the respawn alone, which raises the
    // token by exactly one.
    const uint64_t token = scene.entry->resync_token();
    scene.menu->set_open(true);
    // The x of -12.5 lies outside the 100 by 100 map and is still applied as sent, without
    // clamping.
    scene.bridge->respawn_applied.emit(Vector3(-12.5, 0.0, 33.25), 100);
    scene.harness.step_frames(3);
    const Vector3 p = scene.origin->global_transform().origin;
    EXPECT_DOUBLE_EQ(p.x, -12.5);
    EXPECT_DOUBLE_EQ(p.z, 33.25);
    EXPECT_GT(facing_dot({50, 0, 50}), 0.99);
    EXPECT_FALSE(scene.menu->is_open());
    EXPECT_EQ(scene.entry->resync_token(), token + 1);
}

TEST_F(MatchEntryTest, RoundEndArmsTheWatchdogAndARoundStartDisarmsIt)
{
    enter(Dictionary{}, Array{20.0, 0.0, 20.0});
    // Set by hand, as no server leads the match through its phases here.
    scene.state->phase = Phase::ACTIVE;
    // The virtual clock stands still between this line and the signal, so the deadline can be
    // compared exactly: 35 seconds after the round end.
    const uint64_t now = scene.harness.clock().ticks_msec();
    scene.bridge->combat_net()->round_end_received.emit("A", "time_limit", 2.0);
    EXPECT_TRUE(scene.entry->rotation_pending());
    EXPECT_EQ(scene.entry->rotation_deadline_ms(), now + 35000);
    // A round end alone keeps the player in the match with voice on; only the watchdog running out
    // takes them back.
    EXPECT_TRUE(scene.entry->in_match);
    EXPECT_TRUE(scene.voice->voice_active());

    // A respawn counts as the new round and clears the deadline.
    scene.bridge->combat_net()->respawned_received.emit(Vector3(12, 0, 70), 100);
    EXPECT_FALSE(scene.entry->rotation_pending());
    // The time is passed in, so no frames have to run. It lies 65 seconds past the old deadline
    // and must have no effect once disarmed.
    scene.entry->check_watchdog(static_cast<int64_t>(now + 100000));
    EXPECT_TRUE(scene.entry->in_match);

    // Arms it again at the same clock time. The very same check now ends the match, which shows
    // that the disarming made the difference above.
    scene.bridge->combat_net()->round_end_received.emit("A", "time_limit", 2.0);
    LogCapture log;
    scene.entry->check_watchdog(static_cast<int64_t>(now + 100000));
    EXPECT_TRUE(log.contains("keine neue Runde nach dem Scoreboard"));
    EXPECT_FALSE(scene.entry->in_match);
    EXPECT_EQ(scene.state->phase, Phase::IDLE);
    EXPECT_TRUE(scene.hub->find_child<engine::Node3D>("SpawnPlatform")->is_visible());
}

TEST_F(MatchEntryTest, RotationWithoutAConnectionStartsTheRoundLocallyWithinTenSeconds)
{
    enter(Dictionary{}, Array{20.0, 0.0, 20.0});
    scene.state->phase = Phase::ACTIVE;
    // A score above zero first, so that the drop to 0:0 after the round end can be read as the
    // start of another round.
    scene.bridge->combat_net()->score_received.emit(3, 1, 100.0);
    scene.bridge->combat_net()->round_end_received.emit("A", "score", 5.0);
    LogCapture log;
    // With the rotation pending, the zero score ends the wait for a new round. There is no
    // connection to fetch spawn data over, so the entry turns to starting the round itself.
    scene.bridge->combat_net()->score_received.emit(0, 0, 100.0);
    EXPECT_TRUE(log.contains("Rotation ohne Spawn-Resync"));
    EXPECT_FALSE(scene.entry->rotation_pending());
    // The local start takes time on the virtual clock; after 3.2 seconds the phase has to be
    // ACTIVE again, with the player still in the match.
    scene.harness.step(3.2);
    EXPECT_TRUE(log.contains("Runde lokal freigeschaltet"));
    EXPECT_EQ(scene.state->phase, Phase::ACTIVE);
    EXPECT_TRUE(scene.entry->in_match);
}

TEST_F(MatchEntryTest, ResyncDataRebuildTheArenaAndRestowOnANewMapLoadout)
{
    enter(Dictionary{}, Array{20.0, 0.0, 20.0});
    engine::Node3D* old_world = scene.entry->world();
    // The plain pointer is only compared with the new world and never followed; this reference
    // tells whether the old world was freed.
    const engine::ObjectRef<engine::Node3D> old_ref(old_world);
    const engine::ObjectRef<engine::Node> first = weapon_in_play();
    service->resync_data_ready.emit(Dictionary{{"map_size", Array{120, 120}}, {"teams", Array{}}});
    auto* world = dynamic_cast<MatchWorld*>(scene.entry->world());
    ASSERT_NE(world, nullptr);
    EXPECT_NE(world, old_world);
    EXPECT_EQ(world->map_size(), engine::Vector2(120, 120));
    scene.harness.step_frames(1);
    EXPECT_FALSE(old_ref);
    EXPECT_TRUE(first) << "no map loadout before or after: no restow";
    // The bounds keep 1 m from each edge: on a map of 120 they run from 1 to 119, a width of 118.
    EXPECT_EQ(scene.rig->bounds_rect, (engine::Rect2{{1, 1}, {118, 118}}));

    const Dictionary loadout{{"mode", "fixed"}, {"primary", "sr1"}, {"secondary", ""}};
    // A map document makes the entry build the other world type, and its loadout goes into the
    // static store, where it replaces what the player picked.
    service->resync_data_ready.emit(
        Dictionary{{"vtmap", map_doc({{"loadout", loadout}})}, {"map_name", "Neu"}, {"teams", Array{}}});
    EXPECT_NE(dynamic_cast<VtmapMatchWorld*>(scene.entry->world()), nullptr);
    EXPECT_EQ(LoadoutStore::map_loadout().get("primary").as_string(), "sr1");
    scene.harness.step_frames(1);
    EXPECT_FALSE(first) << "a new map loadout restows";
    // A new weapon is needed, as the restow just freed the first one.
    const engine::ObjectRef<engine::Node> second = weapon_in_play();
    // The same map and loadout once more: a rebuilt arena alone must not take the weapon out of
    // the player's hand.
    service->resync_data_ready.emit(
        Dictionary{{"vtmap", map_doc({{"loadout", loadout}})}, {"map_name", "Neu"}, {"teams", Array{}}});
    scene.harness.step_frames(1);
    EXPECT_TRUE(second) << "unchanged: no restow";
}

TEST_F(MatchEntryTest, TheServersWeatherWinsOverARebuiltMapsOwn)
{
    // With nothing from the server yet, the map's own weather applies.
    enter(Dictionary{{"vtmap", map_doc({{"weather", "regen"}})}, {"map_name", "Eins"}}, Array{0.0, 0.0, 0.0});
    scene.harness.step_frames(2);
    EXPECT_EQ(scene.weather->current_preset(), "regen");
    scene.state->phase = Phase::ACTIVE;
    service->weather_received.emit("abend");
    EXPECT_EQ(scene.weather->current_preset(), "abend");
    // The rebuilt map brings "nacht", but the preset received from the server has to stay. The
    // frames that follow give a late change by the map time to show.
    service->resync_data_ready.emit(
        Dictionary{{"vtmap", map_doc({{"weather", "nacht"}})}, {"map_name", "Zwei"}});
    scene.harness.step_frames(3);
    EXPECT_EQ(scene.weather->current_preset(), "abend");
    scene.entry->leave_match();
    // The match preset is emptied on leaving, so the server's weather does not carry over into the
    // hub.
    EXPECT_EQ(scene.weather->match_preset(), "");
}

TEST_F(MatchEntryTest, RestartNoticeAndALostConnection)
{
    enter(Dictionary{}, Array{20.0, 0.0, 20.0});
    SignalRecorder<> exited(scene.entry->match_exited);
    // The notice of a restart ends the match at once, without waiting for the connection to break.
    service->server_restarting.emit();
    EXPECT_FALSE(scene.entry->in_match);
    EXPECT_EQ(exited.count(), 1u);
    engine::Label3D* notice = scene.entry->restart_notice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->name(), "RestartNotice");
    // Hung on the head camera, 1.5 m ahead along negative z, so the text stays in view however the
    // player turns.
    EXPECT_EQ(notice->parent()->name(), NODE_HEAD_CAMERA);
    EXPECT_EQ(notice->text(), MatchEntry::RESTART_NOTICE_TEXT);
    EXPECT_EQ(notice->position(), Vector3(0, 0, -1.5));
    EXPECT_TRUE(notice->is_visible());
    // A new attempt to connect leaves the notice up; reaching the spawn selection takes it down.
    service->state_changed.emit(JoinService::State::CONNECTING);
    EXPECT_TRUE(notice->is_visible());
    service->state_changed.emit(JoinService::State::SPAWN_SELECT);
    EXPECT_FALSE(notice->is_visible());
    service->server_restarting.emit();
    // The label is used again, so repeated restarts don't pile up labels on the camera.
    EXPECT_EQ(scene.entry->restart_notice(), notice);
    EXPECT_TRUE(notice->is_visible());
    // A failed join also takes the notice down, so it can't stay up when no further state follows.
    service->join_failed.emit("connection");
    EXPECT_FALSE(notice->is_visible());

    // A lost connection in a match ends in the hub.
    enter(Dictionary{}, Array{20.0, 0.0, 20.0});
    ASSERT_TRUE(scene.entry->in_match);
    service->join_failed.emit("connection");
    EXPECT_FALSE(scene.entry->in_match);
    // Two exits for two matches: the second restart notice and the failed join above came outside
    // a match and emitted none.
    EXPECT_EQ(exited.count(), 2u);
    EXPECT_EQ(scene.state->phase, Phase::IDLE);

    // A second join's spawn data while a world is up tear it down and say so.
    enter(Dictionary{}, Array{20.0, 0.0, 20.0});
    // The match counts as left and its world goes, but the new data do not build another world in
    // the same step.
    service->spawn_data_ready.emit(Dictionary{{"map_size", Array{80, 80}}});
    EXPECT_FALSE(scene.entry->in_match);
    EXPECT_EQ(scene.entry->world(), nullptr);
    EXPECT_EQ(exited.count(), 3u);
    EXPECT_TRUE(scene.voice->voice_active());  // voice, join and state are not touched
}

}  // namespace
}  // namespace game
