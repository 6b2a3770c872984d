// Tests for the match bridge on a tree of its own: start-up order, inert states, name book, rotation
// detection, respawns, spawn point mapping, mode messages, the HUD's camera and the name source.
#include "game/bridge/match_bridge.h"

#include "engine/core/engine_context.h"
#include "engine/core/scene_tree.h"
#include "engine/net/multiplayer_root.h"
#include "engine/scene/camera_3d.h"
#include "game/avatars/match_avatars.h"
#include "game/effects/effect_nodes.h"
#include "game/hud/match_hud.h"
#include "game/match/conquest_view.h"
#include "game/match/koth_view.h"
#include "game/match/match_state.h"
#include "game/match/mode_info.h"
#include "game/net/combat_net.h"
#include "game/net/join_service.h"
#include "game/net/match_net.h"
#include "tests/support/log_capture.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::Variant;
using engine::Vector3;
using engine::test::LogCapture;
using engine::test::SignalRecorder;
using engine::test::TreeHarness;

// Drives a MatchBridge on a scene tree of its own by emitting the signals that CombatNet, MatchNet
// and JoinService raise for server messages, then checks what arrives in MatchState, ModeInfo, the
// zone views and the HUD. SetUp puts only MatchState in the tree; a test calls start() to add the
// bridge and run the frame in which it builds its nodes, and combat() may be used only after that.
// Nodes added later, such as a MatchNet, a JoinService or a camera, are noticed while the tree
// runs, so the tests step time before they rely on them.
class MatchBridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ModeInfo and the label book are static and outlive the harness. Without this reset,
        // zones, mode or labels left by an earlier test would show up in the counts below.
        ModeInfo::reset();
        ConquestView::labels.clear();
        // MatchState has to be in the tree before the bridge starts, because a bridge that finds
        // none stays inert. The tree owns the service; state is a borrowed pointer that is valid
        // as long as harness lives.
        state = static_cast<MatchState*>(harness.tree().add_service(std::make_unique<MatchState>()));
    }
    // Kept apart from SetUp so that a test can build trees with other start conditions. Until it
    // runs, bridge is null and combat() would dereference it.
    void start()
    {
        bridge = static_cast<MatchBridge*>(harness.tree().add_service(std::make_unique<MatchBridge>()));
        harness.step_frames(1);
    }
    CombatNet& combat() { return *bridge->combat_net(); }
    // Reads the newest entry, which sits at the end of the feed. The feed must hold at least one
    // kill, since size() - 1 has no valid index on an empty one.
    Dictionary last_kill() const { return state->kill_feed[state->kill_feed.size() - 1].as_dictionary(); }

    TreeHarness harness;
    MatchState* state = nullptr;
    MatchBridge* bridge = nullptr;
};

// Compares the whole list of root children, so a missing, extra or reordered node fails the test.
// The order counts because the effect nodes look up CombatNet as they enter the tree. The avatars
// and the pose sender are checked separately because they hang below the bridge and not below the
// root.
TEST_F(MatchBridgeTest, StartUpMakesTheMatchNodesInOrder)
{
    start();
    std::vector<std::string> names;
    for (int i = 0; i < harness.root()->get_child_count(); ++i)
    {
        names.push_back(harness.root()->get_child(i)->name());
    }
    // The grenade world fetches its effect pool at the end of its first frame.
    EXPECT_EQ(names, (std::vector<std::string>{"MatchState", "MatchBridge", "CombatNet", "ShotVisuals",
                                               "MineWorld", "ShotFXExplosion", "GrenadeWorld", "GrenadeFX"}));
    ASSERT_NE(bridge->hud(), nullptr);
    EXPECT_TRUE(bridge->hud()->is_inside_tree());
    EXPECT_EQ(bridge->combat_net(), harness.root()->find_child("CombatNet"));
    // Each effect node found /root/CombatNet when it entered, in the same batch.
    CombatNet& net = combat();
    EXPECT_TRUE(net.shot_fired_received.is_connected(harness.root()->find_child("ShotVisuals")));
    EXPECT_TRUE(net.mines_cleared_received.is_connected(harness.root()->find_child("MineWorld")));
    EXPECT_TRUE(net.shot_fired_received.is_connected(harness.root()->find_child("ShotFXExplosion")));
    EXPECT_TRUE(net.smoke_ended_received.is_connected(harness.root()->find_child("GrenadeWorld")));
    EXPECT_NE(harness.root()->get_node("/root/MatchBridge/MatchRemoteAvatars"), nullptr);
    EXPECT_NE(bridge->find_child("MatchPoseSender"), nullptr);
    EXPECT_FALSE(bridge->inert());
}

// Covers the two ways to an inert bridge, each on a local tree: a test map argument although
// MatchState is there, and no MatchState at all. In both the bridge must have no children, and the
// fixture's own bridge is never started.
TEST_F(MatchBridgeTest, TestRunAndMissingMatchStateMakeNothing)
{
    {
        TreeHarness run;
        // The context is set before the services are added, so the arguments are in place by the
        // time the bridge starts.
        run.tree().set_context(
            engine::make_engine_context({"--", "--testmap=/tmp/x.vtmap"}, engine::MapEnvironment{}));
        run.tree().add_service(std::make_unique<MatchState>());
        auto* b = static_cast<MatchBridge*>(run.tree().add_service(std::make_unique<MatchBridge>()));
        run.step_frames(2);
        EXPECT_TRUE(b->inert());
        EXPECT_EQ(b->get_child_count(), 0);
        EXPECT_EQ(run.root()->find_child("CombatNet"), nullptr);
    }
    {
        // Declared before the tree so that it already listens when the bridge starts and logs the
        // missing service.
        LogCapture log;
        TreeHarness bare;
        auto* b = static_cast<MatchBridge*>(bare.tree().add_service(std::make_unique<MatchBridge>()));
        bare.step_frames(2);
        EXPECT_TRUE(b->inert());
        EXPECT_EQ(b->get_child_count(), 0);
        EXPECT_TRUE(log.contains("'MatchState' fehlt"));
    }
}

// Follows names from a scoreboard message into the book and from there into kill feed entries,
// which arrive from the wire with peer ids only.
TEST_F(MatchBridgeTest, NameBookFromTheWireScoreboardWithFallbacks)
{
    start();
    auto* net = harness.root()->create_child<MatchNet>(MatchNet::NODE_NAME);
    harness.step(1.0);
    ASSERT_EQ(bridge->name_source(), net);
    // The rows mix the accepted forms: a name with outer spaces, which are trimmed, and a team as
    // the number 1 or 0 or as the text "0". The row without a peer_id and the plain string must be
    // skipped without losing the good rows.
    net->scoreboard_received.emit(Array{Dictionary{{"peer_id", 7}, {"name", " [BOT] Alpha "}, {"team", 1}},
                                        Dictionary{{"peer_id", 42}, {"name", "Falke"}, {"team", 0}},
                                        Dictionary{{"peer_id", -2}, {"name", "[BOT] Bravo"}, {"team", "0"}},
                                        Dictionary{{"name", "ohne Id"}}, Variant("kein Eintrag")},
                                  0, 0, 300.0);
    struct Case
    {
        int64_t killer;
        int64_t victim;
        const char* zone;
        const char* weapon;
        const char* killer_name;
        const char* killer_team;
        const char* victim_name;
        const char* victim_team;
        bool headshot;
    };
    // Team 1 reads as B and team 0 as A, so the kill 7 on 42 becomes "[BOT] Alpha" (B) against
    // "Falke" (A). Ids not in the book get a fallback: a positive one gives "Spieler 123456", a
    // negative one gives "Bot", both with team "?". The headshot flag follows from the zone
    // "head".
    const Case cases[] = {
        {7, 42, "chest", "M40", "[BOT] Alpha", "B", "Falke", "A", false},
        {-2, 7, "head", "Pistole", "[BOT] Bravo", "A", "[BOT] Alpha", "B", true},
        {123456, 42, "chest", "", "Spieler 123456", "?", "Falke", "A", false},
        {-9, 42, "chest", "", "Bot", "?", "Falke", "A", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.killer_name);
        combat().kill_feed_received.emit(c.killer, c.victim, c.zone, 12.0, c.weapon);
        const Dictionary kill = last_kill();
        EXPECT_EQ(kill.get("killer").as_string(), c.killer_name);
        EXPECT_EQ(kill.get("killer_team").as_string(), c.killer_team);
        EXPECT_EQ(kill.get("victim").as_string(), c.victim_name);
        EXPECT_EQ(kill.get("victim_team").as_string(), c.victim_team);
        EXPECT_EQ(kill.get("killer_id").as_int(), c.killer);
        EXPECT_EQ(kill.get("headshot").as_bool(), c.headshot);
        EXPECT_EQ(kill.get("weapon").as_string(), c.weapon);
    }

    // A second MatchNet (a later join) is bound again; rows reach the book through it.
    net->queue_free();
    // queue_free is deferred, so a frame has to pass before the old node is gone and the second
    // one can take its name under the root.
    harness.step_frames(1);
    auto* second = harness.root()->create_child<MatchNet>(MatchNet::NODE_NAME);
    harness.step(1.0);
    EXPECT_EQ(bridge->name_source(), second);
    second->scoreboard_received.emit(Array{Dictionary{{"peer_id", 5}, {"name", "Neu"}, {"team", "B"}}}, 0, 0,
                                     1.0);
    EXPECT_EQ(bridge->name_of(5), "Neu");
    EXPECT_EQ(bridge->team_of(5), "B");
}

// After a round end the bridge watches for the first sign of a new round: a clock back at round
// length, a score falling to 0:0, or a weather message. It must then report one restart, however
// many signs follow.
TEST_F(MatchBridgeTest, RotationDetectionFiresOncePerRoundEnd)
{
    start();
    SignalRecorder<const Dictionary&> restarts(bridge->round_restarted);
    using Step = std::function<void()>;
    // The steps run long after this helper has returned, so they capture the arguments by value; a
    // reference to a, b or t would dangle.
    auto score = [&](int a, int b, double t) {
        return Step([=, this] { combat().score_received.emit(a, b, t); });
    };
    auto round_end = Step([this] { combat().round_end_received.emit("B", "time_limit", 2.0); });
    auto round_start = Step([this] { combat().respawned_received.emit(Vector3(), 100); });
    auto* service = harness.root()->create_child<JoinService>(JoinService::NODE_NAME);
    harness.step(1.0);
    ASSERT_EQ(bridge->current_join_service(), service);
    auto weather = [&](const char* p) {
        return Step([=] { service->weather_received.emit(p); });
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        size_t restarts;
    };
    state->phase = Phase::ACTIVE;
    // The cases run in order on one bridge and build on each other. Case two gives two signs, the
    // clock at 900 and 3:0 falling to 0:0, yet counts one restart. In case three the score was
    // already 0:0 and the clock stays at 0, so nothing proves a new round and the watch stays
    // open; case four relies on that. Case five keeps the clock at 10, so the score alone decides.
    // In case six a repeated round end must not open the watch again after the first weather
    // message closed it.
    const Case cases[] = {
        {"3:0 in a running round", {score(3, 0, 100.0)}, 0},
        {"round end, then the clock at the round length",
         {round_end, score(3, 0, 900.0), score(0, 0, 899.0)},
         1},
        {"round end after 0:0, 0:0 at time 0 three times",
         {round_start, score(0, 0, 0.0), round_end, score(0, 0, 0.0), score(0, 0, 0.0), score(0, 0, 0.0)},
         0},
        {"then a weather message", {weather("abend"), weather("abend")}, 1},
        {"round end, then a score reset", {round_start, score(4, 2, 10.0), round_end, score(0, 0, 10.0)}, 1},
        {"the same round end repeated, each time with a weather message",
         {round_start, round_end, weather("abend"), round_end, weather("nacht"), round_end,
          score(0, 0, 900.0)},
         1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Only the recorder is cleared between cases; the bridge keeps its state, which the fourth
        // case needs.
        restarts.clear();
        for (const Step& s : c.steps)
        {
            s();
        }
        EXPECT_EQ(restarts.count(), c.restarts);
        if (std::string(c.name) == "then a weather message")
        {
            // The restart carries the weather that triggered it, so listeners need not wait for
            // another message.
            EXPECT_EQ(std::get<0>(restarts.last()).get("weather").as_string(), "abend");
        }
        // Once a restart was reported the watch must be closed. Cases that expect none are left
        // out, since the third one ends with it open.
        EXPECT_FALSE(bridge->rotation_open() && c.restarts > 0);
    }
    EXPECT_EQ(state->phase, Phase::ROUND_END);
    EXPECT_EQ(state->last_round_info.get("winner_team").as_string(), "B");
}

TEST_F(MatchBridgeTest, TheNameBookIsBoundedFilteredAndEmptiedWhenTheMatchEnds)
{
    start();
    Array rows;
    constexpr int64_t PEERS = 1000;
    for (int64_t id = 1; id <= PEERS; ++id)
    {
        // U+202E reverses the direction of the text after it. It has to be filtered out, so the
        // stored name of peer 1000 reads "Spieler1000".
        rows.push_back(
            Dictionary{{"peer_id", id}, {"name", "Spieler\u202E" + std::to_string(id)}, {"team", 1}});
    }
    rows.push_back(Dictionary{{"peer_id", 5000}, {"name", " Al\nice" + std::string(1000, 'x')}});
    state->scoreboard_updated.emit(rows);
    EXPECT_EQ(bridge->name_book_size(), MatchBridge::MAX_NAME_BOOK);
    EXPECT_EQ(bridge->name_of(PEERS), "Spieler" + std::to_string(PEERS));  // the newest are kept
    // The space tells the two sources apart: a stored name would be "Spieler1", while "Spieler 1"
    // is the fallback for an unknown id, so peer 1 has left the book.
    EXPECT_EQ(bridge->name_of(1), "Spieler 1");                            // the oldest went
    // The leading space and the line break go first and the cut comes after, so "Alice" takes 5 of
    // the MAX_NAME_CHARS characters and x fills the rest.
    EXPECT_EQ(bridge->name_of(5000), "Alice" + std::string(MatchBridge::MAX_NAME_CHARS - 5, 'x'));
    // A known peer renamed keeps its place.
    state->scoreboard_updated.emit(Array{Dictionary{{"peer_id", PEERS}, {"name", "Neu"}}});
    EXPECT_EQ(bridge->name_of(PEERS), "Neu");
    EXPECT_EQ(bridge->name_book_size(), MatchBridge::MAX_NAME_BOOK);

    state->phase = Phase::ACTIVE;
    // Leaving an active match empties the book, so an id that is used again in the next match
    // cannot show an old name.
    state->reset_to_hub();
    EXPECT_EQ(bridge->name_book_size(), 0u);
}

TEST_F(MatchBridgeTest, ListsOfTheServerAreCutToGameSizedMaxima)
{
    start();
    LogCapture log;
    // A conquest state of 4,000 zones with overlong, control-laden labels, three times.
    Array cps;
    for (int i = 0; i < 4000; ++i)
    {
        // The first labels of 65,000 characters, as in the review's flood.
        cps.push_back(Dictionary{{"id", "Z" + std::to_string(i)},
                                 {"label", "Nord\n\u202Eposten" + std::string(i < 32 ? 65000 : 40, 'y')},
                                 {"pos", Array{double(i), 0.0, 0.0}}});
    }
    for (int i = 0; i < 3; ++i)
    {
        combat().conquest_state_received.emit("conquest", cps, 0, 0, 100);
    }
    ASSERT_EQ(ModeInfo::zones.size(), ModeInfo::MAX_ZONES);
    EXPECT_EQ(bridge->conquest_view()->zone_count(), ModeInfo::MAX_ZONES);
    // Line break and direction mark are removed before the cut: "Nordposten" has 10 characters,
    // which leaves MAX_LABEL_CHARS - 10 for the y.
    const std::string label = "Nordposten" + std::string(ModeInfo::MAX_LABEL_CHARS - 10, 'y');
    EXPECT_EQ(ModeInfo::zones[0].label, label);
    EXPECT_EQ(ConquestView::labels.at("Z0"), label);
    // The same oversized state came three times but is logged once, so a repeating server cannot
    // fill the log.
    EXPECT_EQ(log.count("conquest_state mit 4000 Punkten"), 1u);
    // States that name new zones each time keep the label book bounded.
    for (int round = 0; round < 20; ++round)
    {
        Array next;
        for (size_t i = 0; i < ModeInfo::MAX_ZONES; ++i)
        {
            next.push_back(Dictionary{{"id", "R" + std::to_string(round) + "_" + std::to_string(i)}});
        }
        combat().conquest_state_received.emit("conquest", next, 0, 0, 100);
    }
    EXPECT_LE(ConquestView::labels.size(), ConquestView::MAX_LABELS + ModeInfo::MAX_ZONES);

    // A respawn offer of 8,000 points.
    state->phase = Phase::DEATH_WAIT;
    Array offer;
    for (int i = 0; i < 8000; ++i)
    {
        offer.push_back(Dictionary{{"id", "P" + std::to_string(i)}, {"pos", Array{1.0, 0.0, 2.0}}});
    }
    combat().respawn_ready_received.emit(offer);
    combat().respawn_ready_received.emit(offer);
    EXPECT_EQ(state->spawn_points.size(), MatchBridge::MAX_SPAWN_POINTS);
    // The id list runs parallel to spawn_points, index by index, so both must be cut at the same
    // length.
    EXPECT_EQ(bridge->spawn_point_ids().size(), MatchBridge::MAX_SPAWN_POINTS);
    EXPECT_EQ(log.count("8000 Spawn-Punkte gemeldet"), 1u);

    // Resync data of two teams of 50 points (and a stray entry): walked until the list is full.
    Array team_a;
    // The 42 is no point and gets no slot, but it counts in the 101 entries reported: 50 of team A
    // plus 51 of team B. Valid points close up, so A49 is at index 49 and B0 at 50. The last
    // index, MAX_SPAWN_POINTS - 1, therefore holds B number MAX_SPAWN_POINTS - 51.
    Array team_b{42};
    for (int i = 0; i < 50; ++i)
    {
        team_a.push_back(Dictionary{{"id", "A" + std::to_string(i)}, {"pos", Array{1.0, 0.0, 2.0}}});
        team_b.push_back(Dictionary{{"id", "B" + std::to_string(i)}, {"pos", Array{1.0, 0.0, 2.0}}});
    }
    bridge->apply_resync_spawn_data(Dictionary{
        {"teams", Array{Dictionary{{"spawn_points", team_a}}, Dictionary{{"spawn_points", team_b}}}}});
    ASSERT_EQ(state->spawn_points.size(), MatchBridge::MAX_SPAWN_POINTS);
    EXPECT_EQ(bridge->spawn_point_ids()[49], "A49");
    EXPECT_EQ(bridge->spawn_point_ids()[50], "B0");
    EXPECT_EQ(bridge->spawn_point_ids().back(), "B" + std::to_string(MatchBridge::MAX_SPAWN_POINTS - 51));
    EXPECT_EQ(log.count("101 Spawn-Punkte gemeldet"), 1u);
}

TEST_F(MatchBridgeTest, AFailedJoinTakesTheMatchStateBackToTheHub)
{
    start();
    auto* service = harness.root()->create_child<JoinService>(JoinService::NODE_NAME);
    harness.step(1.0);
    ASSERT_EQ(bridge->current_join_service(), service);
    state->phase = Phase::ACTIVE;
    combat().round_end_received.emit("B", "score", 5.0);
    // Sent after the round end so that both the kill feed and the round info hold something for
    // the failed join to clear.
    combat().kill_feed_received.emit(3, 4, "head", 10.0, "M40");
    ASSERT_EQ(state->phase, Phase::ROUND_END);
    service->join_failed.emit("connection");
    EXPECT_EQ(state->phase, Phase::IDLE);
    EXPECT_TRUE(state->kill_feed.empty());
    EXPECT_TRUE(state->last_round_info.empty());
}

// A respawn message ends the death wait, fills the health up and passes the server's position on
// unchanged through respawn_applied.
TEST_F(MatchBridgeTest, RespawnBecomesARoundStartWithTheServersPosition)
{
    start();
    SignalRecorder<const Vector3&, int64_t> applied(bridge->respawn_applied);
    state->phase = Phase::DEATH_WAIT;
    state->my_hp = 10;
    combat().respawned_received.emit(Vector3(12, 0, 70), 100);
    EXPECT_EQ(state->phase, Phase::ACTIVE);
    EXPECT_EQ(state->my_hp, state->my_max_hp);
    ASSERT_EQ(applied.count(), 1u);
    EXPECT_EQ(std::get<0>(applied.last()), Vector3(12, 0, 70));
}

TEST_F(MatchBridgeTest, ConquestIdsThroughARespawnOfferAndAResync)
{
    start();
    LogCapture log;
    state->phase = Phase::DEATH_WAIT;
    Array offer;
    for (const char* id : {"A1", "CQ:C1", "CQ:C2", "CQ:C3", "CQ:C4"})
    {
        offer.push_back(Dictionary{{"id", id}, {"pos", Array{1.0, 0.0, 2.0}}});
    }
    // This sixth entry has no id and an invalid coordinate. It keeps its slot at index 5, takes
    // the index as its id, "5", and gets an empty position in place of the NaN.
    offer.push_back(Dictionary{{"pos", Array{std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0}}});
    combat().respawn_ready_received.emit(offer);
    const int index = state->spawn_index_for_point_id("CQ:C4");
    ASSERT_EQ(index, 4);
    EXPECT_EQ(state->spawn_points[5].as_dictionary().get("point_id").as_string(), "5");
    EXPECT_TRUE(state->spawn_points[5].as_dictionary().get("pos").as_array().empty());
    // No live peer: the choice is dropped with a warning naming the point id.
    state->request_spawn(index);
    EXPECT_TRUE(log.contains("kein aktiver Peer — Spawn-Wahl 'CQ:C4' verworfen"));

    // Index 4 fits the offer of six points but not the resync list of two. The resync must set the
    // choice back to 0, or it would point past the end.
    state->last_spawn_id = 4;
    bridge->apply_resync_spawn_data(Dictionary{
        {"teams", Array{Dictionary{{"spawn_points", Array{Dictionary{{"id", "A1"}, {"team_name", "Blau"}},
                                                          Dictionary{{"id", "A2"}}}}}}}});
    EXPECT_EQ(state->spawn_index_for_point_id("CQ:C1"), -1);
    EXPECT_FALSE(state->spawn_from_respawn);
    EXPECT_EQ(state->last_spawn_id, 0);
    // The display name joins id and team name, so "A1" and "Blau" give "A1 — Blau".
    EXPECT_EQ(state->spawn_points[0].as_dictionary().get("name").as_string(), "A1 — Blau");
    EXPECT_EQ(bridge->spawn_point_ids(), (std::vector<std::string>{"A1", "A2"}));
}

TEST_F(MatchBridgeTest, ModeMessagesFeedModeInfoAndTheViews)
{
    start();
    combat().conquest_state_received.emit(
        "conquest",
        Array{
            Dictionary{{"id", "C1"}, {"label", "Westposten"}, {"pos", Array{30.0, 0.0, 50.0}}, {"owner", 0}}},
        3, 1, 100);
    EXPECT_EQ(ModeInfo::mode, "conquest");
    EXPECT_EQ(ModeInfo::score_a, 3);
    ASSERT_EQ(ModeInfo::zones.size(), 1u);
    EXPECT_EQ(ModeInfo::zones[0].label, "Westposten");
    ASSERT_NE(bridge->conquest_view(), nullptr);
    EXPECT_EQ(bridge->conquest_view()->zone_count(), 1u);

    // A conquest message can also announce another mode. Its empty zone list must clear the zone
    // shown before, or the view would keep "Westposten" standing.
    combat().conquest_state_received.emit("tdm", Array{}, 0, 0, 0);
    EXPECT_EQ(ModeInfo::mode, "tdm");
    EXPECT_EQ(bridge->conquest_view()->zone_count(), 0u);

    // The owner is sent beside the hill and not inside it, and ends up in the hill's zone entry.
    // The hill has no label and must yield an empty one, not the "Westposten" of the earlier
    // state.
    combat().mode_state_received.emit(
        "koth", Dictionary{{"score", Array{5, 7}},
                           {"target", 250},
                           {"owner", 1},
                           {"hill", Dictionary{{"id", "H1"}, {"pos", Array{0.0, 0.0, 50.0}}}},
                           {"next", Dictionary{{"id", "H2"}, {"label", "Talmitte"}}}});
    EXPECT_EQ(ModeInfo::mode, "koth");
    EXPECT_EQ(ModeInfo::score_b, 7);
    EXPECT_EQ(ModeInfo::target, 250);
    ASSERT_EQ(ModeInfo::zones.size(), 1u);
    EXPECT_EQ(ModeInfo::zones[0].owner, 1);
    EXPECT_EQ(ModeInfo::zones[0].label, "");
    EXPECT_TRUE(ModeInfo::has_next_zone);
    EXPECT_EQ(ModeInfo::next_zone.label, "Talmitte");
    ASSERT_NE(bridge->koth_view(), nullptr);
    EXPECT_NE(bridge->koth_view()->hill_root(), nullptr);

    combat().mode_state_received.emit("dm", Dictionary{{"target", 30}});
    EXPECT_EQ(ModeInfo::mode, "dm");
    EXPECT_EQ(ModeInfo::target, 30);
    EXPECT_FALSE(bridge->koth_view()->active());
    // An unknown mode name falls back to "tdm" instead of being stored as it came.
    combat().mode_state_received.emit("neu", Dictionary{});
    EXPECT_EQ(ModeInfo::mode, "tdm");
}

// The HUD's quads are children of the camera and are destroyed with it, so a new camera needs a
// new attachment. The frames before the first camera show that the HUD also gets by without one.
TEST_F(MatchBridgeTest, HudHangsOnTheCameraAndMovesToANewOneWhenItIsFreed)
{
    // The HUD's quads on a camera: one per attachment.
    const auto screens = [](engine::Node* camera) {
        int n = 0;
        for (int i = 0; i < camera->get_child_count(); ++i)
        {
            n += camera->get_child(i)->find_child("HUDScreenBody") != nullptr ? 1 : 0;
        }
        return n;
    };
    start();
    harness.step_frames(2);
    auto* first = harness.root()->create_child<engine::Camera3D>("Camera");
    harness.step_frames(2);
    EXPECT_EQ(screens(first), 1);
    harness.step(2.0);
    EXPECT_EQ(screens(first), 1);  // never twice to a live camera

    first->queue_free();
    harness.step_frames(1);
    auto* second = harness.root()->create_child<engine::Camera3D>("Camera2");
    harness.step(1.1);
    EXPECT_EQ(screens(second), 1);
    // More time passes to show that the search for a camera does not attach a second set of quads
    // to the one already served.
    harness.step(2.0);
    EXPECT_EQ(screens(second), 1);
}

// Adoption moves a service only while a join is under way. An idle one stays with its page, and a
// page without a service is refused too. Discovery is separate: it searches the whole tree and may
// use the idle service where it is.
TEST_F(MatchBridgeTest, AdoptionRefusesIdleServicesAndDiscoveryPicksTheActiveOne)
{
    start();
    auto* page = harness.root()->create_child<engine::Node>("Page");
    auto* idle = page->create_child<JoinService>(JoinService::NODE_NAME);
    EXPECT_FALSE(bridge->adopt_active_join_service(page));
    EXPECT_EQ(idle->parent(), page);
    EXPECT_FALSE(bridge->adopt_active_join_service(harness.root()->create_child<engine::Node>("Empty")));
    harness.step(1.0);
    EXPECT_EQ(bridge->current_join_service(), idle);  // the first found when none is active
    EXPECT_EQ(MatchBridge::find_join_services(harness.root()).size(), 1u);
}

}  // namespace
}  // namespace game
