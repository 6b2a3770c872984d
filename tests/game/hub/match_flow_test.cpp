// A whole match against the fake match server over ENet on 127.0.0.1, on a virtual clock: join, spawn choice,
// countdown, death, respawn, round end, score reset, resync with a new map, rebuild, leave and join again.
#include "engine/core/scene_tree.h"
#include "engine/net/multiplayer_root.h"
#include "game/hub/match_entry.h"
#include "game/match/match_state.h"
#include "game/net/join_service.h"
#include "game/world/match_world.h"
#include "game/world/vtmap_match_world.h"
#include "tests/game/hub/hub_fixture.h"
#include "tests/support/fake_match_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::Variant;
using engine::Vector3;
using engine::test::FakeMatchServer;
using engine::test::SignalRecorder;
using engine::test::TempDir;
using State = JoinService::State;

/// A small valid map file: flat terrain of 64 m.
std::string map_text(const std::string& name)
{
    // The name is pasted into the JSON unescaped, so a quote or backslash in it would break the
    // file.
    return R"({"format_version": 1, "info": {"name": ")" + name +
           R"("}, "terrain": {"type": "heightmap", "resolution": 2, "size_x_m": 64.0, "size_z_m": 64.0,)"
           R"( "min_height_m": 0.0, "max_height_m": 0.0, "heightmap_r16_b64": "AAAAAAAAAAA="},)"
           R"( "spawn_zones": [], "bounds": {}, "objects": []})";
}

// Fixture that runs the hub scene, the client's join service and the fake server in one process.
// Time passes just when a test calls run_until or run_for, so a message sent with send stays
// unhandled by the client until one of them steps the frames. The tests drive the server side,
// then wait for a phase, a world or a log line on the client side.
class MatchFlowTest : public ::testing::Test
{
protected:
    // The user data directory is set before the service exists, so nothing the service reads or
    // writes lands outside the temporary directory. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override
    {
        scene.context->paths.set_user_data_dir(user_dir.path());
        ASSERT_TRUE(server.start());
        service = scene.hub->create_child<JoinService>(JoinService::NODE_NAME);
        // Nothing hands the service to the match entry. The entry has to find it by itself within
        // these 1.1 s, which the next check confirms.
        run_for(1.1);
        ASSERT_EQ(scene.entry->join_service(), service);
    }

    bool run_until(const std::function<bool()>& done, int max_frames = 3000)
    {
        // The frame limit turns a state that never arrives into a false result, and so into a
        // failed ASSERT, instead of an endless loop.
        return server.host().run_until(scene.harness, done, max_frames);
    }
    void run_for(double seconds)
    {
        // The cast drops the fraction and the added frame makes up for it, so at least the asked
        // time passes: a quotient of 7.2 gives 8 frames, and so does exactly 7.
        server.host().run_frames(scene.harness,
                                 static_cast<int>(seconds / engine::test::TreeHarness::DEFAULT_FRAME_S) + 1);
    }
    /// The client's id on the server (the one joined client).
    [[nodiscard]] int client_id() const { return *server.joined().begin(); }
    // Needs a client the server has already joined, since client_id dereferences the first entry
    // of joined(). Before the acknowledgement, tests send to server_side_peer() through the host
    // instead.
    bool send(const char* method, std::vector<Variant> args)
    {
        return server.host().send(client_id(), "CombatNet", method, std::move(args));
    }
    [[nodiscard]] Vector3 position() const { return scene.origin->global_transform().origin; }
    /// The newest client the server has a connection to, 0 when none (a client not yet joined).
    [[nodiscard]] int server_side_peer()
    {
        return server.host().peers().empty() ? 0 : server.host().peers().back();
    }

    /// From the hub to a running round: a direct join, the first spawn chosen, the countdown.
    void join_and_play()
    {
        // The order matters: the join stops at SPAWN_SELECT and in_match stays unset until a spawn
        // is chosen. Entering the match gives ROUND_START first, and the countdown then has to
        // reach ACTIVE within 400 frames.
        service->start_direct_join("127.0.0.1", server.host().port(), "");
        ASSERT_TRUE(run_until([&] { return scene.state->phase == Phase::SPAWN_SELECT; }));
        // Index 0 is requested next, so an empty list must stop here.
        ASSERT_FALSE(scene.state->spawn_points.empty());
        scene.state->request_spawn(0);  // routed to the join service
        ASSERT_TRUE(run_until([&] { return scene.entry->in_match; }));
        EXPECT_EQ(service->state(), State::IN_MATCH);
        EXPECT_EQ(scene.state->phase, Phase::ROUND_START);
        ASSERT_TRUE(run_until([&] { return scene.state->phase == Phase::ACTIVE; }, 400));
    }

    // Members are destroyed in reverse order: the server goes first, then the scene, and the
    // temporary directory last, after everything that may still use it.
    TempDir user_dir;
    test::HubScene scene;
    FakeMatchServer server;
    // Not owned here: the service is a child in the scene tree and lives as long as its parent
    // does.
    JoinService* service = nullptr;
};

TEST_F(MatchFlowTest, AWholeMatchAndASecondJoin)
{
    // Both recorders are connected before the first join, so their counts cover the whole test:
    // one restart from the rotation, one exit from leaving.
    SignalRecorder<> exited(scene.entry->match_exited);
    SignalRecorder<const Dictionary&> restarts(scene.bridge->round_restarted);
    join_and_play();
    // world() gives a general node, so the cast tells which kind of world was built. The same kind
    // of check further down detects the switch to the map file's world.
    EXPECT_NE(dynamic_cast<MatchWorld*>(scene.entry->world()), nullptr);
    EXPECT_DOUBLE_EQ(position().x, 12.0);
    EXPECT_DOUBLE_EQ(position().z, 40.0);
    EXPECT_EQ(scene.weather->current_preset(), "mittag");

    // The first argument becomes team A's score. The 2 set here also makes the later zero a
    // visible reset.
    ASSERT_TRUE(send("score", {Variant(2), Variant(1), Variant(250.0)}));
    ASSERT_TRUE(run_until([&] { return scene.state->team_scores.get("A").as_int() == 2; }));

    // Death and respawn: the choice goes out as a respawn choice, the server's position is applied.
    ASSERT_TRUE(send("death", {Variant(-3), Variant(2.0)}));
    // Sent straight after the death, yet the phase must still pass through DEATH_WAIT before the
    // spawn choice opens.
    ASSERT_TRUE(send("respawn_ready", {Array{Dictionary{{"id", "A2"}, {"pos", Array{5.0, 0.0, 5.0}}}}}));
    ASSERT_TRUE(run_until([&] { return scene.state->phase == Phase::DEATH_WAIT; }));
    ASSERT_TRUE(run_until([&] { return scene.state->phase == Phase::SPAWN_SELECT; }, 400));
    scene.state->request_spawn(0);
    ASSERT_TRUE(run_until([&] { return scene.state->phase == Phase::ACTIVE; }));
    EXPECT_DOUBLE_EQ(position().x, 5.0);
    EXPECT_DOUBLE_EQ(position().z, 5.0);

    // Round end, then the score reset of the next round with a new map: resync, rebuild, spawn.
    ASSERT_TRUE(send("round_end", {Variant("A"), Variant("score"), Variant(5.0)}));
    // The round end has to be processed before the score reset is sent, because the reset is taken
    // as the start of a new round while a rotation is pending.
    ASSERT_TRUE(run_until([&] { return scene.state->phase == Phase::ROUND_END; }));
    EXPECT_TRUE(scene.entry->rotation_pending());
    // The map is swapped before the score reset, so the resync that the reset sets off already
    // meets the new one.
    server.set_map("Zwei", map_text("Zwei"));
    ASSERT_TRUE(send("score", {Variant(0), Variant(0), Variant(300.0)}));
    // Succeeds once the world built from the map file has replaced the first one; until then the
    // cast gives null.
    ASSERT_TRUE(run_until([&] { return dynamic_cast<VtmapMatchWorld*>(scene.entry->world()) != nullptr; }));
    EXPECT_EQ(restarts.count(), 1u);
    EXPECT_FALSE(scene.entry->rotation_pending());
    EXPECT_TRUE(scene.entry->in_match);
    // The test requests no spawn here: after a rotation the round reaches ACTIVE without a new
    // choice.
    ASSERT_TRUE(run_until([&] { return scene.state->phase == Phase::ACTIVE; }, 600));
    EXPECT_EQ(scene.state->team_scores.get("A").as_int(), 0);

    // Leave: back in the hub, offline.
    scene.menu->leave_server_requested.emit();
    // Leaving is requested by signal, as the menu does it. The short run lets the teardown finish
    // before the world is expected to be null.
    run_for(0.2);
    EXPECT_FALSE(scene.entry->in_match);
    EXPECT_EQ(scene.entry->world(), nullptr);
    EXPECT_EQ(exited.count(), 1u);
    EXPECT_EQ(scene.state->phase, Phase::IDLE);
    EXPECT_EQ(service->state(), State::IDLE);

    // And join again.
    join_and_play();
    // The same service object carries the second match, and the exit count staying at 1 shows that
    // joining again does not report another exit.
    EXPECT_TRUE(scene.entry->in_match);
    EXPECT_EQ(exited.count(), 1u);
}

TEST_F(MatchFlowTest, AJoinAdoptedFromItsClosingPageOutlivesIt)
{
    // The join runs on a page (as in the wrist menu) that closes in the match.
    auto* page = scene.harness.root()->create_child<engine::Node>("Page");
    // The flag is up just for the move, so the service can tell a change of parent from its
    // removal. It is down again before the join starts.
    service->reparenting = true;
    service->reparent(page);
    service->reparenting = false;
    join_and_play();
    // MatchNet hangs directly below the root, not below the service or its page. It is looked up
    // here and again after the page is gone, to show that the move leaves the connection alone.
    ASSERT_NE(scene.harness.root()->find_child("MatchNet"), nullptr);

    // The reference turns false when the object is freed, which the raw pointer cannot show. It is
    // tested before the service is used again.
    const engine::ObjectRef<JoinService> ref(service);
    // Adoption must come before the page is freed: it moves the service under the bridge, and a
    // service still below the page would be deleted with it.
    ASSERT_TRUE(scene.bridge->adopt_active_join_service(page));
    EXPECT_EQ(service->parent(), scene.bridge);
    // The page is freed with a delay, so frames have to run before the service's survival means
    // anything.
    page->queue_free();
    run_for(0.1);
    ASSERT_TRUE(ref);
    EXPECT_TRUE(service->is_inside_tree());
    EXPECT_EQ(service->state(), State::IN_MATCH);
    EXPECT_NE(scene.harness.root()->find_child("MatchNet"), nullptr);
    EXPECT_EQ(scene.bridge->current_join_service(), service);
    // Compared after another discovery has run: a service wired up a second time would have more
    // connections and handle its spawn data twice.
    const int wired = service->spawn_data_ready.connection_count();
    run_for(1.1);  // a discovery keeps it
    EXPECT_EQ(scene.bridge->current_join_service(), service);
    EXPECT_EQ(service->spawn_data_ready.connection_count(), wired);

    // The match goes on: a death and a respawn through the server.
    server.respawn_position = Vector3(30.0, 0.0, 60.0);
    // The offered point and the server's respawn_position set above name the same place, so the
    // final position shows that the choice reached the server and its answer came back through the
    // moved service.
    ASSERT_TRUE(send("death", {Variant(-3), Variant(1.0)}));
    ASSERT_TRUE(send("respawn_ready", {Array{Dictionary{{"id", "B1"}, {"pos", Array{30.0, 0.0, 60.0}}}}}));
    ASSERT_TRUE(run_until([&] { return scene.state->phase == Phase::SPAWN_SELECT; }, 400));
    scene.state->request_spawn(0);
    ASSERT_TRUE(run_until([&] { return scene.state->phase == Phase::ACTIVE; }));
    EXPECT_DOUBLE_EQ(position().x, 30.0);
    EXPECT_DOUBLE_EQ(position().z, 60.0);
}

TEST_F(MatchFlowTest, ARotationTheServerNeverAnswersStartsTheRoundWithinTenSeconds)
{
    join_and_play();
    // Gives the later 0:0 a score to drop from.
    ASSERT_TRUE(send("score", {Variant(1), Variant(0), Variant(200.0)}));
    ASSERT_TRUE(send("round_end", {Variant("A"), Variant("score"), Variant(5.0)}));
    ASSERT_TRUE(run_until([&] { return scene.state->phase == Phase::ROUND_END; }));
    // Set after the join, so the first join was answered normally and just the request of the
    // resync stays open.
    server.host().on("join_request", engine::test::Reaction::withhold());
    engine::test::LogCapture log;
    ASSERT_TRUE(send("score", {Variant(0), Variant(0), Variant(300.0)}));
    ASSERT_TRUE(run_until([&] { return log.contains("Spawn-Daten der nächsten Map werden angefordert"); }));
    // Kept to compare identity: the same pointer after the timeout means the old world was not
    // rebuilt.
    engine::Node3D* world = scene.entry->world();
    // The count starts once the resync request has been logged, so the timeout and the fallback
    // that follows it must both fit into these 10 s.
    run_for(10.0);
    EXPECT_TRUE(log.contains("Resync-Timeout"));
    // Either way out is accepted: the client frees the round locally or a respawn message does it.
    EXPECT_TRUE(log.contains("Runde lokal freigeschaltet") || log.contains("MATCH_RESPAWN"));
    EXPECT_EQ(scene.state->phase, Phase::ACTIVE);
    EXPECT_EQ(scene.entry->world(), world);  // the round goes on in the old world
    EXPECT_TRUE(scene.entry->in_match);
}

TEST_F(MatchFlowTest, TheResyncWaitHoldsWhileTheNewMapDownloads)
{
    join_and_play();
    ASSERT_TRUE(send("round_end", {Variant("A"), Variant("time_limit"), Variant(5.0)}));
    ASSERT_TRUE(run_until([&] { return scene.state->phase == Phase::ROUND_END; }));
    // Two chunks (the smallest piece a client takes is 256 bytes), each 9 s late: 18 s in all.
    server.chunk_size = 256;
    server.chunk_delay_s = 9.0;
    // The text for "Langsam" is 264 bytes long, so it splits into chunks of 256 and 8. A text of
    // 256 bytes or less would fit into one chunk and halve the wait.
    server.set_map("Langsam", map_text("Langsam"));
    engine::test::LogCapture log;
    ASSERT_TRUE(send("score", {Variant(0), Variant(0), Variant(300.0)}));
    ASSERT_TRUE(run_until([&] { return service->map_busy(); }));
    // Still short of the 9 s delay, so the download has to be in progress and the resync timeout
    // must not have fired.
    run_for(8.0);
    EXPECT_FALSE(log.contains("Resync-Timeout"));
    EXPECT_TRUE(service->map_busy());
    // The limit of 1200 frames covers the rest of the slow download and the building of the world.
    // The log is checked again afterwards, as the timeout could also have fired in that stretch.
    ASSERT_TRUE(
        run_until([&] { return dynamic_cast<VtmapMatchWorld*>(scene.entry->world()) != nullptr; }, 1200));
    EXPECT_FALSE(log.contains("Resync-Timeout"));
    EXPECT_EQ(dynamic_cast<VtmapMatchWorld*>(scene.entry->world())->map_name, "Langsam");
}

TEST_F(MatchFlowTest, TheMapWatchFollowsAMapChangeMidRound)
{
    join_and_play();
    engine::test::LogCapture log;
    // No round end and no score reset are sent: the changed map is all the client has to go by.
    server.set_map("Mitte", map_text("Mitte"));
    ASSERT_TRUE(run_until([&] { return log.contains("Server hat die Map gewechselt (Map-Wächter)"); }, 400));
    ASSERT_TRUE(
        run_until([&] { return dynamic_cast<VtmapMatchWorld*>(scene.entry->world()) != nullptr; }, 600));
    EXPECT_TRUE(scene.entry->in_match);
    // The change is followed without leaving the match, and no rotation is left open that a later
    // score could set off.
    EXPECT_FALSE(scene.entry->rotation_pending());
}

TEST_F(MatchFlowTest, ARoundEndRepeatedWithWeatherMessagesRotatesOnce)
{
    join_and_play();
    SignalRecorder<const Dictionary&> restarts(scene.bridge->round_restarted);
    // Installed after the join, so it holds back just the resync request.
    server.host().on("join_request", engine::test::Reaction::withhold());  // the resync stays open
    engine::test::LogCapture log;
    // No frame runs inside the loop, so 200 round ends and 200 weather changes queue up and reach
    // the client in a burst. The preset alternates (even i "abend", odd i "nacht"), so no weather
    // message repeats the one before it.
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_TRUE(send("round_end", {Variant("A"), Variant("score"), Variant(5.0)}));
        server.set_weather(i % 2 == 0 ? "abend" : "nacht");
    }
    run_for(2.0);
    // With the resync unanswered the phase stays at ROUND_END, and neither the repeats nor the
    // weather may start another rotation meanwhile.
    EXPECT_EQ(scene.state->phase, Phase::ROUND_END);
    EXPECT_EQ(restarts.count(), 1u);
    EXPECT_EQ(log.count("MATCH_ROTATION: neue Runde"), 1u);
    EXPECT_FALSE(log.contains("Rotation ohne Spawn-Resync"));
}

TEST_F(MatchFlowTest, AServerThatNeverAcknowledgesTheJoinDrivesNoMatch)
{
    // Must be in place before the join starts, or the first request would be answered.
    server.host().on("join_request", engine::test::Reaction::withhold());
    engine::test::LogCapture log;
    service->start_direct_join("127.0.0.1", server.host().port(), "");
    // Both sides are checked: the server already has a connection while the client still counts
    // itself as connecting.
    ASSERT_TRUE(run_until([&] { return server_side_peer() != 0 && service->state() == State::CONNECTING; }));
    ASSERT_TRUE(run_until([&] { return server.host().count("join_request") == 1; }));
    // The peer comes from the connection list, because without an acknowledgement this test cannot
    // rely on joined() having an entry.
    const int peer = server_side_peer();
    // Each call would leave a trace if accepted: a phase change, lost health or a kill feed entry,
    // for example.
    const std::vector<std::pair<const char*, std::vector<Variant>>> calls = {
        {"round_end", {Variant("B"), Variant("score"), Variant(5.0)}},
        {"damage", {Variant(1), Variant("head"), Variant(4)}},
        {"kill_feed", {Variant(4), Variant(9), Variant("head"), Variant(10.0), Variant("M40")}},
        {"flash_effect", {Variant(2.0), Variant(1.0), Variant(1.0)}},
        {"grenade_detonated",
         {Variant(3), Variant("he"), Variant("he1"), Variant(Vector3(1, 0, 1)), Variant(Dictionary{})}},
    };
    for (const auto& [method, args] : calls)
    {
        ASSERT_TRUE(server.host().send(peer, "CombatNet", method, args));
    }
    run_for(1.0);
    EXPECT_EQ(scene.state->phase, Phase::IDLE);
    EXPECT_EQ(scene.state->my_hp, scene.state->my_max_hp);
    EXPECT_TRUE(scene.state->kill_feed.empty());
    // Five calls are dropped but the notice is logged once, so a server that keeps sending cannot
    // flood the log.
    EXPECT_EQ(log.count("ohne bestätigte Match-Verbindung verworfen"), 1u);

    // Acknowledged but without spawn data: what it sends counts, and the failed join clears it again.
    server.host().on("join_request", engine::test::Reaction::answer({engine::test::Reply(
                                         "join_ack", {Variant(true), Variant("")}, "MatchNet")}));
    // The first attempt is ended before the next one starts. The server's request count goes on,
    // so the second request shows as 2.
    service->cancel_join();
    service->start_direct_join("127.0.0.1", server.host().port(), "");
    ASSERT_TRUE(run_until([&] { return server.host().count("join_request") == 2; }));
    run_for(0.5);
    // server_side_peer() takes the newest connection, which is now the one of the second join.
    ASSERT_TRUE(server.host().send(server_side_peer(), "CombatNet", "round_end",
                                   {Variant("B"), Variant("score"), Variant(5.0)}));
    ASSERT_TRUE(run_until([&] { return scene.state->phase == Phase::ROUND_END; }));
    // The join began earlier than this line, so waiting the full timeout plus half a second surely
    // passes its deadline. The failure must then undo the round end accepted above.
    run_for(JoinService::JOIN_TIMEOUT_S + 0.5);
    EXPECT_EQ(service->state(), State::FAILED);
    EXPECT_EQ(scene.state->phase, Phase::IDLE);
    EXPECT_TRUE(scene.state->last_round_info.empty());
}

}  // namespace
}  // namespace game
