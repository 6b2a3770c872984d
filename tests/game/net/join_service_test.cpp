// Tests for the join service end to end against the fake master and the fake match server over ENet on
// 127.0.0.1, on virtual clocks, and for its mock mode.
#include "game/net/join_service.h"
#include "game/match/match_state.h"

#include "engine/core/engine_context.h"
#include "engine/core/task.h"
#include "engine/net/enet_link.h"
#include "engine/net/multiplayer_root.h"
#include "game/net/map_net.h"
#include "game/net/master_client.h"
#include "game/net/match_net.h"
#include "game/net/server_address.h"
#include "game/player/local_store.h"
#include "tests/support/fake_master.h"
#include "tests/support/fake_match_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::Variant;
using engine::test::FakeMaster;
using engine::test::FakeMatchServer;
using engine::test::LogCapture;
using engine::test::Reaction;
using engine::test::Reply;
using engine::test::SignalRecorder;
using engine::test::TempDir;
using engine::test::TreeHarness;
using State = JoinService::State;

using StateRecorder = SignalRecorder<State>;
using TextRecorder = SignalRecorder<const std::string&>;
using DataRecorder = SignalRecorder<const Dictionary&>;
using PosRecorder = SignalRecorder<const Array&>;
using ProgressRecorder = SignalRecorder<double, const std::string&>;
using NoArgRecorder = SignalRecorder<>;

// Gives listed joins the smallest usable entry. The map name stays empty unless a test passes one,
// so in the master-client tests a map name seen later cannot have come from the entry.
ServerInfoPtr listed(const std::string& id, const std::string& map = "")
{
    auto info = std::make_shared<ServerInfo>();
    info->id = id;
    info->map = map;
    return info;
}

/// A small valid map file of about `bytes` bytes.
std::string map_text(const std::string& name, size_t bytes = 0)
{
    // The padding sits inside a JSON string, so the text stays valid JSON at whatever length is
    // asked for. The size matters because tests choose it together with `chunk_size` to fix the
    // number of chunks.
    std::string text = R"({"format_version": 1, "info": {"name": ")" + name + R"(", "padding": ")";
    const std::string tail =
        R"("}, "terrain": {"type": "heightmap", "resolution": 2, "size_x_m": 64.0, "size_z_m": 64.0,)"
        R"( "min_height_m": 0.0, "max_height_m": 8.0, "heightmap_r16_b64": "AAAAAAAAAAA="},)"
        R"( "spawn_zones": [], "bounds": {}, "objects": []})";
    // The frame is the length without padding. The comparison comes before the subtraction because
    // `size_t` would wrap below zero; a request at or under the frame, such as the default 0,
    // yields the unpadded text. A larger request is met exactly, so 3500 gives 3500 bytes.
    const size_t frame = text.size() + tail.size();
    text.append(bytes > frame ? bytes - frame : 0, 'x');
    return text + tail;
}

/// Awaits the map watch from a task of `owner`.
engine::Task watch_map(JoinService* service, bool* out, bool* done)
{
    // The result is written before `done` is set, so a caller that waits for `done` reads a
    // finished value. Both pointers refer to the caller's locals, which must stay alive until the
    // task has ended.
    co_await service->map_changed_on_server(*out);
    *done = true;
}

/// A client tree with a join service (and a store on request) and a fake match server on 127.0.0.1.
class JoinServiceTest : public ::testing::Test
{
protected:
    // Order matters here: the context with the temporary user directory is in place before a
    // service or store exists, and the match server is already listening, so that its port is
    // known to `direct_join`.
    void SetUp() override
    {
        // The store's class-level state outlives a single fixture, so it is cleared both here and
        // in `TearDown`; otherwise one test's store could influence the next.
        LocalStore::reset_class_state();
        auto context = std::make_shared<engine::EngineContext>();
        context->paths.set_user_data_dir(user_dir.path());
        client.tree().set_context(context);
        ASSERT_TRUE(server.start());
        make_service(true);
    }
    void TearDown() override { LocalStore::reset_class_state(); }

    // Creates a service under the root and points `service` and the recorders at it. Calling it
    // again does not remove an earlier service; a test that wants it gone must remove it itself.
    // Without a store, the new service keeps its `store` unset even if the fixture still holds
    // one.
    void make_service(bool with_store)
    {
        service = client.root()->create_child<JoinService>(JoinService::NODE_NAME);
        if (with_store)
        {
            // The nickname is set after `load_store`, so the name the tests expect does not depend
            // on what loading produced. The fixture keeps a share of the store and can inspect
            // what the service writes into it.
            store = std::make_shared<LocalStore>(user_dir.path(), client.clock());
            store->load_store();
            store->nickname = "Falke";
            service->store = store;
        }
        // Fresh recorders start with no emissions and listen to the new service's signals, so
        // counts begin at zero for this service.
        states = std::make_unique<StateRecorder>(service->state_changed);
        failures = std::make_unique<TextRecorder>(service->join_failed);
        spawn_data = std::make_unique<DataRecorder>(service->spawn_data_ready);
        confirmed = std::make_unique<PosRecorder>(service->spawn_confirmed);
        resync_data = std::make_unique<DataRecorder>(service->resync_data_ready);
        restarts = std::make_unique<NoArgRecorder>(service->server_restarting);
        weather = std::make_unique<TextRecorder>(service->weather_received);
    }

    // Advances the client and the match server together until the condition holds, and reports
    // false if it never does. The limit counts frames of virtual time, so a long wait in a test
    // costs little real time. The fake master is not stepped here.
    bool run_until(const std::function<bool()>& done, int max_frames = 3000)
    {
        return server.host().run_until(client, done, max_frames);
    }
    /// Steps both trees for `seconds` of virtual time.
    void run_for(double seconds)
    {
        // The cast drops the fraction, so one frame is added to make sure that at least the
        // requested time passes: a quotient of 2.5 runs 3 frames, an exact 30 runs 31. Waits can
        // therefore overshoot by up to a frame, which the time checks allow for.
        server.host().run_frames(client, static_cast<int>(seconds / TreeHarness::DEFAULT_FRAME_S) + 1);
    }
    // Reads the client's virtual clock in seconds with millisecond resolution. Time differences in
    // the tests must come from here, since wall time has no relation to the stepped frames.
    double now() { return static_cast<double>(client.clock().ticks_msec()) / 1000.0; }

    // The multiplayer root that the joins put their peer into. Tests read it to see that a
    // finished or failed join has left an offline peer behind, and one test swaps the peer through
    // it.
    engine::MultiplayerRoot& mp()
    {
        return client.tree().extension<engine::TreeMultiplayer>().default_root();
    }

    // The port is read from the running server at call time. With an empty password the client
    // sends no password call at all, as the handshake tests check.
    void direct_join(const std::string& password = "")
    {
        service->start_direct_join("127.0.0.1", server.host().port(), password);
    }
    /// A direct join up to IN_MATCH.
    void join_to_match()
    {
        // The spawn choice has to wait for SPAWN_SELECT, because the service ignores it in other
        // states. A failed assertion in here returns from this helper alone; the calling test
        // carries on.
        direct_join();
        ASSERT_TRUE(run_until([&] { return service->state() == State::SPAWN_SELECT; }));
        service->choose_spawn("A1");
        ASSERT_TRUE(run_until([&] { return service->state() == State::IN_MATCH; }));
    }
    // During a join both net nodes must hang directly under the root, not under the service, since
    // the match server addresses them by node name. The null checks let this be used before the
    // nodes are known to exist.
    [[nodiscard]] bool mounted()
    {
        return service->match_net() != nullptr && service->match_net()->parent() == client.root() &&
               service->map_net() != nullptr && service->map_net()->parent() == client.root();
    }
    // The counterpart of `mounted`: after a cancel or a failure both nodes belong to the service
    // again and go with it when it is freed. It dereferences both nodes, so they must exist.
    [[nodiscard]] bool unmounted()
    {
        return service->match_net()->parent() == service && service->map_net()->parent() == service;
    }
    // Copies the method names in the order the server received them, which lets a test check a
    // sequence as well as a count. The cast is there because this method is const while the host
    // is reached through the mutable server; nothing is changed.
    std::vector<std::string> methods_received() const
    {
        std::vector<std::string> out;
        for (const auto& call : const_cast<FakeMatchServer&>(server).host().received())
        {
            out.push_back(call.method);
        }
        return out;
    }
    // Flattens the recorded state changes since the last `clear` into a plain list that can be
    // compared with an expected sequence. Each emission is a tuple of the signal's arguments,
    // hence the `std::get<0>`.
    std::vector<State> state_list() const
    {
        std::vector<State> out;
        for (const auto& e : states->emissions())
        {
            out.push_back(std::get<0>(e));
        }
        return out;
    }

    // Members are destroyed in reverse order, so the directory, declared first, outlives the store
    // and the trees that may use files in it.
    TempDir user_dir;
    TreeHarness client;
    FakeMatchServer server;
    // A plain pointer; the client tree owns the node. It dangles once a test removes the service
    // from its parent and drops the returned owner.
    JoinService* service = nullptr;
    std::shared_ptr<LocalStore> store;
    // The recorders are declared after `client`, so they are destroyed before the tree and the
    // signals they are attached to.
    std::unique_ptr<StateRecorder> states;
    std::unique_ptr<TextRecorder> failures;
    std::unique_ptr<DataRecorder> spawn_data;
    std::unique_ptr<PosRecorder> confirmed;
    std::unique_ptr<DataRecorder> resync_data;
    std::unique_ptr<NoArgRecorder> restarts;
    std::unique_ptr<TextRecorder> weather;
};

// --- The central path ---

TEST_F(JoinServiceTest, DirectJoinRunsToTheMatchInOrder)
{
    // Before the first join the net nodes and the download already exist, and the download works
    // on the same map node that will later be mounted. The rest of the test follows one join
    // through to the cancel.
    EXPECT_EQ(service->state(), State::IDLE);
    ASSERT_NE(service->match_net(), nullptr);
    ASSERT_NE(service->map_download(), nullptr);
    EXPECT_EQ(service->map_download()->map_net.get(), service->map_net());

    std::vector<std::string> order;
    // States are logged by number: 3 is CONNECTING, 4 is SPAWN_SELECT and 5 is IN_MATCH. Writing
    // them into the same list as the other signals makes the order between different signals
    // checkable.
    service->state_changed.connect(service,
                                   [&](State s) { order.push_back("state " + std::to_string(int(s))); });
    // Consecutive progress reports collapse into one entry, so the expected list does not depend
    // on the number of chunks. A report arriving after some other event would still add a second
    // entry and fail the comparison.
    service->load_progress.connect(service, [&](double, const std::string&) {
        if (order.empty() || order.back() != "progress")
        {
            order.push_back("progress");
        }
    });
    // Chooses the spawn from inside the signal. This works only because the service has already
    // switched to SPAWN_SELECT when it emits the data; in the reverse order the choice would be
    // ignored and the match never reached.
    service->spawn_data_ready.connect(service, [&](const Dictionary& data) {
        order.push_back("spawn_data");
        const Array teams = data.get("teams").as_array();
        // A failed assertion here leaves only the listener. No spawn would then be chosen and the
        // outer wait would run out.
        ASSERT_FALSE(teams.empty());
        const Array points = teams.get(0).as_dictionary().get("spawn_points").as_array();
        ASSERT_FALSE(points.empty());
        service->choose_spawn(points.get(0).as_dictionary().get("id").as_string());
    });
    service->spawn_confirmed.connect(service, [&](const Array&) { order.push_back("confirmed"); });
    service->weather_received.connect(service,
                                      [&](const std::string& p) { order.push_back("weather " + p); });

    // A map of 3500 bytes in chunks of 1000 needs 4 chunks, so the download really goes through
    // several requests and not a single one.
    server.chunk_size = 1000;
    server.set_map("Conquest A", map_text("Conquest A", 3500));
    // Added in the same frame, with only the store set.
    direct_join();
    // No frame has run since the call, so the state change, the mounting and the info entry must
    // all have happened synchronously inside `start_direct_join`.
    EXPECT_EQ(service->state(), State::CONNECTING);
    EXPECT_TRUE(mounted());
    // A direct join has no list entry, so the service makes up its own: an id with a `direct:`
    // prefix that keeps it apart from master ids, and host and port as the shown name.
    EXPECT_EQ(service->active_info()->id, "direct:127.0.0.1:" + std::to_string(server.host().port()));
    EXPECT_EQ(service->active_info()->server_name, "127.0.0.1:" + std::to_string(server.host().port()));
    // Weather is the last event of the expected order, so waiting for it means the whole list is
    // complete when it is compared.
    ASSERT_TRUE(run_until([&] { return weather->count() == 1; }));

    EXPECT_EQ(order, (std::vector<std::string>{"state 3", "progress", "state 4", "spawn_data", "state 5",
                                               "confirmed", "weather mittag"}));
    EXPECT_EQ(service->state(), State::IN_MATCH);
    // The position passed on with the confirmation must be the one the server sent, not one worked
    // out by the client.
    EXPECT_EQ(std::get<0>(confirmed->last()), server.spawn_position);
    const Dictionary data = std::get<0>(spawn_data->last());
    EXPECT_EQ(data.get("map_name"), Variant("Conquest A"));
    // The parsed map travels inside the spawn data under `vtmap`. Its presence shows that the
    // downloaded map was used; with the built-in arena the key is missing.
    EXPECT_TRUE(data.get("vtmap").as_dictionary().has("terrain"));
    EXPECT_TRUE(mounted());
    EXPECT_TRUE(failures->empty());

    // The handshake as the server saw it: no password, then the join request with the store's identity.
    const auto* request = server.host().last("join_request");
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->args.at(0), Variant(store->device_id));
    EXPECT_EQ(request->args.at(1), Variant("Falke"));
    EXPECT_EQ(request->args.at(2), Variant("0.1.0"));
    EXPECT_EQ(server.host().count("c_ms_auth"), 0u);

    // The recent server and the played mark.
    ASSERT_EQ(store->recent_servers.size(), 1u);
    EXPECT_EQ(store->recent_servers[0].host, "127.0.0.1");
    EXPECT_EQ(store->recent_servers[0].port, server.host().port());
    EXPECT_GT(store->last_played_stamp(service->active_info()->id), 0);

    // Cancel: IDLE, offline peer, nodes back, no failure (the own disconnect does not count).
    service->cancel_join();
    EXPECT_EQ(service->state(), State::IDLE);
    EXPECT_TRUE(unmounted());
    EXPECT_TRUE(mp().is_offline_peer());
    EXPECT_EQ(service->peer(), nullptr);
    // The disconnect may still produce events on later frames. One more second of stepping shows
    // that none of them is reported as a failed join.
    run_for(1.0);
    EXPECT_TRUE(failures->empty());
}

TEST_F(JoinServiceTest, RecentServerIsRecordedOnlyAtAPositiveAcknowledgement)
{
    // The server acknowledges but never sends spawn data. The entry can therefore come only from
    // the acknowledgement and not from a later step of the join.
    server.host().on("join_request", Reaction::answer({Reply("join_ack", {Variant(true), Variant("")})}));
    direct_join();
    ASSERT_TRUE(run_until([&] { return server.host().count("join_request") == 1; }));
    // Gives the acknowledgement time to arrive, yet stays far below the 10 s after which the
    // missing spawn data would fail the join.
    run_for(0.2);
    EXPECT_EQ(store->recent_servers.size(), 1u);
    service->cancel_join();

    // Cleared so that an entry left by the accepted join cannot hide whether the refused one adds
    // its own.
    store->recent_servers.clear();
    server.host().on("join_request",
                     Reaction::answer({Reply("join_ack", {Variant(false), Variant("wrong_password")})}));
    direct_join();
    ASSERT_TRUE(run_until([&] { return failures->count() == 1; }));
    EXPECT_TRUE(store->recent_servers.empty());
}

// One service goes through all the refusals in turn, which also shows that a new join may start
// from FAILED without a cancel in between.
TEST_F(JoinServiceTest, RefusalsEndInFailedWithTheirReason)
{
    struct Case
    {
        std::string error;
        std::string reason;
    };
    // Four reasons are passed on unchanged. Anything else, here an unknown word and
    // `server_restart`, is reduced to `connection`, so listeners of `join_failed` need not know
    // arbitrary server strings.
    const Case cases[] = {{"version", "version"},         {"wrong_password", "wrong_password"},
                          {"server_full", "server_full"}, {"banned", "banned"},
                          {"kaputt", "connection"},       {"server_restart", "connection"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.error);
        failures->clear();
        server.refuse_reason = c.error;
        direct_join();
        ASSERT_TRUE(run_until([&] { return failures->count() == 1; }));
        EXPECT_EQ(std::get<0>(failures->last()), c.reason);
        EXPECT_EQ(service->state(), State::FAILED);
        EXPECT_TRUE(unmounted());
        EXPECT_TRUE(mp().is_offline_peer());
        // A refusal that names a restart is still an ordinary failure: the rejoin window belongs
        // to the restart notice and must not open here.
        EXPECT_FALSE(service->restart_rejoin_active());
        // A refusal is followed by the loss of the link. Half a second more shows that this does
        // not raise a second failure for the same join.
        run_for(0.5);
        EXPECT_EQ(failures->count(), 1u);
    }
    EXPECT_TRUE(spawn_data->empty());
}

/// The await cases each on a fresh server (the fake's own join reaction is replaced per case).
class AwaitTimeoutTest : public JoinServiceTest, public ::testing::WithParamInterface<int>
{
};

// The parameter selects which of the three answers stays away: 0 the acknowledgement, 1 the spawn
// data, 2 the spawn confirmation. Each wait has to end in the same way and after the same time.
TEST_P(AwaitTimeoutTest, FailsWithConnectionAfterTenSeconds)
{
    const int which = GetParam();
    if (which == 0)
    {
        server.host().on("join_request", Reaction::withhold());
    }
    else if (which == 1)
    {
        // The acknowledgement is answered, so the first wait ends and the join now hangs in the
        // wait for the spawn data.
        server.host().on("join_request", Reaction::answer({Reply("join_ack", {Variant(true), Variant("")})}));
    }
    else
    {
        server.host().on("spawn_choice", Reaction::withhold());
    }
    direct_join();
    ASSERT_TRUE(run_until([&] { return server.host().count("join_request") > 0; }));
    if (which == 2)
    {
        // The third wait starts with the spawn choice, so the clock reading below must be taken
        // after it and not after the join request.
        ASSERT_TRUE(run_until([&] { return service->state() == State::SPAWN_SELECT; }));
        service->choose_spawn("A1");
    }
    // Taken a moment after the service started its wait, because the request first had to reach
    // the server. The tolerance of 0.2 s covers that and the frame length.
    const double armed = now();
    // Checks the lower side first: half a second before the limit there must be no failure yet.
    // The wait after it then finds the failure itself.
    run_for(JoinService::JOIN_TIMEOUT_S - 0.5);
    EXPECT_TRUE(failures->empty());
    ASSERT_TRUE(run_until([&] { return failures->count() == 1; }));
    EXPECT_NEAR(now() - armed, JoinService::JOIN_TIMEOUT_S, 0.2);
    EXPECT_EQ(std::get<0>(failures->last()), "connection");
    EXPECT_EQ(service->state(), State::FAILED);
    EXPECT_TRUE(unmounted());
    EXPECT_TRUE(mp().is_offline_peer());
}

// The names are indexed by the parameter value, so a value added to the instantiation needs a name
// at the same position; otherwise the access runs past the array.
std::string await_name(const ::testing::TestParamInfo<int>& info)
{
    static const char* const names[] = {"Acknowledgement", "SpawnData", "Confirmation"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Awaits, AwaitTimeoutTest, ::testing::Values(0, 1, 2), await_name);

TEST_F(JoinServiceTest, AnsweredAwaitLeavesItsTimerInert)
{
    // The acknowledgement comes at 9 s; the spawn data right after: no time-out 10 s after the request.
    server.host().on("join_request",
                     Reaction::delay(9.0, {Reply("join_ack", {Variant(true), Variant("")}),
                                           Reply("spawn_data", {server.map_size, server.teams})}));
    direct_join();
    // Reached about 9 s after the request, shortly before the first wait would have ended.
    ASSERT_TRUE(run_until([&] { return service->state() == State::SPAWN_SELECT; }));
    // From 9 s to about 21 s this passes both 10 s after the request and 10 s after the
    // acknowledgement, so a timer that was not disarmed by its answer would show itself as a
    // failure.
    run_for(12.0);
    EXPECT_TRUE(failures->empty());
    EXPECT_EQ(service->state(), State::SPAWN_SELECT);
}

// --- The connect wait ---

TEST_F(JoinServiceTest, ConnectWaitEndsAfterSixSecondsOrEarly)
{
    // A silent port: nothing answers, so only the 6 s wait ends it.
    engine::ENetLink silent;
    // Port 0 lets the system pick a free port. The link is bound but never stepped, so packets
    // arrive at a real socket and get no reply, which is different from a closed port.
    ASSERT_EQ(silent.create_server(0, 1, "127.0.0.1"), 0);
    silent.set_refuse_new_connections(false);
    const int silent_port = silent.bound_port();

    struct Case
    {
        const char* name;
        std::function<void()> start;
        std::function<void()> meanwhile;
        // An upper bound of 0 marks a start that must fail inside the call itself: the loop then
        // runs no frames and checks the failure directly.
        double max_s;
        double min_s;
    };
    // The bounds tell the cases apart. A silent port uses the full wait; the swapped peer is
    // noticed shortly after it is put in at 1.0 s, so between 0.9 and 1.2 s; a refusal ends within
    // a second; an IPv6 address fails at once.
    const Case cases[] = {
        {"no answer within 6 s", [&] { service->start_direct_join("127.0.0.1", silent_port, ""); }, nullptr,
         JoinService::CONNECT_TIMEOUT_S + 0.1, JoinService::CONNECT_TIMEOUT_S - 0.1},
        {"offline peer put in place", [&] { service->start_direct_join("127.0.0.1", silent_port, ""); },
         [&] { mp().set_peer(std::make_shared<engine::OfflinePeer>()); }, 1.2, 0.9},
        {"refused by the server",
         [&] {
             server.host().enet()->set_refuse_new_connections(true);
             direct_join();
         },
         nullptr, 1.0, 0.0},
        {"IPv6 address", [&] { service->start_direct_join("::1", server.host().port(), ""); }, nullptr, 0.0,
         0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        failures->clear();
        const double started = now();
        c.start();
        // Cases without an interruption have an empty function here, and calling an empty
        // `std::function` would throw.
        if (c.meanwhile)
        {
            run_for(1.0);
            c.meanwhile();
        }
        if (c.max_s > 0.0)
        {
            ASSERT_TRUE(run_until([&] { return failures->count() == 1; }, 1000));
        }
        EXPECT_EQ(failures->count(), 1u);
        EXPECT_LE(now() - started, c.max_s + 0.05);
        EXPECT_GE(now() - started, c.min_s);
        EXPECT_EQ(std::get<0>(failures->last()), "connection");
        EXPECT_EQ(service->state(), State::FAILED);
        EXPECT_TRUE(unmounted());
        // The refusing case changes the shared server, so the setting is taken back after each
        // round; the IPv6 case must not owe its failure to it.
        server.host().enet()->set_refuse_new_connections(false);
    }
}

// The address parses correctly, yet the join ends before a single frame is run. CONNECTING is
// still announced first, so listeners see the same sequence as for other failures. The shown name
// keeps the brackets that separate host and port.
TEST_F(JoinServiceTest, BracketedIpv6AddressEndsInConnectionAtOnce)
{
    const ServerAddressResult parsed = ServerAddress::parse("[::1]:24565");
    ASSERT_TRUE(parsed.ok);
    service->start_direct_join(parsed.host, parsed.port, "");
    EXPECT_EQ(state_list(), (std::vector<State>{State::CONNECTING, State::FAILED}));
    ASSERT_EQ(failures->count(), 1u);
    EXPECT_EQ(std::get<0>(failures->last()), "connection");
    EXPECT_EQ(service->active_info()->server_name, "[::1]:24565");
    // No server acknowledged anything, so the address does not enter the recent list.
    EXPECT_TRUE(store->recent_servers.empty());
}

// --- Map ---

TEST_F(JoinServiceTest, MapFailureAndBuiltInArena)
{
    // An unreadable map: the checksum does not match.
    server.set_map("Berg", std::string(300, 'x'));
    // The fake announces this value as the checksum in place of the real one, so the transfer
    // completes and the failure comes from the comparison afterwards.
    server.wrong_sha = std::string(64, 'a');
    direct_join();
    ASSERT_TRUE(run_until([&] { return failures->count() == 1; }));
    // The failure text joins a fixed prefix to the download's own error, so here it is a readable
    // message and not one of the short reason words.
    EXPECT_EQ(std::get<0>(failures->last()),
              std::string("Map konnte nicht geladen werden: ") + MapDownload::ERROR_CHECKSUM);
    EXPECT_EQ(service->state(), State::FAILED);
    EXPECT_TRUE(unmounted());

    // A server without map download: the built-in arena counts as success.
    server.wrong_sha.clear();
    server.info_mode = FakeMatchServer::InfoMode::NO_ANSWER;
    direct_join();
    ASSERT_TRUE(run_until([&] { return service->state() == State::SPAWN_SELECT; }));
    // Still the one failure from the first half, which shows that the unanswered map info was not
    // reported as an error.
    EXPECT_EQ(failures->count(), 1u);
    ASSERT_EQ(spawn_data->count(), 1u);
    EXPECT_EQ(std::get<0>(spawn_data->last()).get("map_size"), Variant(server.map_size));
    // Without a downloaded map the key is left out entirely. Readers of the spawn data must test
    // for it and fall back on `map_size`.
    EXPECT_FALSE(std::get<0>(spawn_data->last()).has("vtmap"));
}

// --- Without a store ---

TEST_F(JoinServiceTest, WithoutAStoreSendsSpielerAndAnEmptyDeviceId)
{
    // The returned owner is dropped, which frees the service made in `SetUp` before one without a
    // store takes its place.
    client.root()->remove_child(service);
    make_service(false);
    join_to_match();
    const auto* request = server.host().last("join_request");
    ASSERT_NE(request, nullptr);
    // Without a store the join must still work: the device id is sent empty and a default name
    // takes the place of the nickname.
    EXPECT_EQ(request->args.at(0), Variant(""));
    EXPECT_EQ(request->args.at(1), Variant("Spieler"));
}

// --- Listed join ---

/// A listed join through a master client on the fake master.
class ListedJoinTest : public JoinServiceTest
{
protected:
    // The base set-up has to run first, because the master client is given the store and is
    // connected to the service that it creates.
    void SetUp() override
    {
        JoinServiceTest::SetUp();
        ASSERT_TRUE(fake_master.start());
        master_client = client.root()->create_child<MasterClient>(MasterClient::NODE_NAME);
        master_client->master_port = fake_master.port();
        master_client->store = store;
        // The master's answers reach the service only through this connection. Tests that call
        // `on_master_join_result` themselves enter at the same point, without the network.
        master_client->join_result.connect(service, &JoinService::on_master_join_result);
        service->master = master_client;
        fake_master.hello_identity_only();
    }
    // For tests in which the master really has to answer: its host is stepped once per frame next
    // to the match server and the client. The condition is looked at once more after the last
    // frame, so success on that frame still counts.
    bool run_both_until(const std::function<bool()>& done, int max_frames = 3000)
    {
        for (int i = 0; i < max_frames; ++i)
        {
            if (done())
            {
                return true;
            }
            fake_master.host().step_once();
            server.host().run_frames(client, 1);
        }
        return done();
    }
    FakeMaster fake_master;
    MasterClient* master_client = nullptr;
};

TEST_F(ListedJoinTest, GoesThroughTheMasterAndTheMapBarToTheMatch)
{
    // The grant names the address of the fake match server, so the address the client connects to
    // comes from the master's answer; the list entry itself holds only an id.
    fake_master.join_grant({"srv-1"}, "127.0.0.1", server.host().port(), "0.1.0");
    std::vector<std::pair<double, uint64_t>> bar;
    service->load_progress.connect(service, [&](double f, const std::string& map) {
        // The download reports through the same signal later, in CONNECTING. Filtering by state
        // keeps just the steps of the bar shown before connecting.
        if (service->state() == State::MAP_LOAD)
        {
            EXPECT_EQ(map, "Testmap");
            bar.emplace_back(f, client.clock().ticks_msec());
        }
    });
    service->start_join(listed("srv-1"), "");
    EXPECT_EQ(service->state(), State::VERSION_GATE);
    ASSERT_TRUE(run_both_until([&] { return service->state() == State::SPAWN_SELECT; }));
    EXPECT_EQ(state_list(), (std::vector<State>{State::VERSION_GATE, State::MAP_LOAD, State::CONNECTING,
                                                State::SPAWN_SELECT}));
    // The bar goes from 0 to 1 in twentieths with both ends reported, so 20 steps make 21 values:
    // 0.00, 0.05 and so on up to 1.00.
    ASSERT_EQ(bar.size(), 21u);
    for (size_t i = 0; i < bar.size(); ++i)
    {
        EXPECT_DOUBLE_EQ(bar[i].first, static_cast<double>(i) / 20.0);
        if (i > 0)
        {
            // A step is due after 80 ms but is noticed only when a frame runs, so a gap may be
            // longer by one frame, about 17 ms. Twenty gaps keep the bar up for at least 1.6 s.
            const uint64_t gap = bar[i].second - bar[i - 1].second;
            EXPECT_GE(gap, 80u);
            EXPECT_LE(gap, 80u + 17u);
        }
    }
    EXPECT_EQ(fake_master.join_requests(), std::vector<std::string>{"srv-1"});
    EXPECT_EQ(service->connection_host(), "127.0.0.1");
    EXPECT_FALSE(service->is_direct());
    EXPECT_TRUE(store->recent_servers.empty());  // only direct joins are recent servers
    service->choose_spawn("A1");
    ASSERT_TRUE(run_both_until([&] { return service->state() == State::IN_MATCH; }));
    EXPECT_GT(store->last_played_stamp("srv-1"), 0);
}

// The results are handed in directly and no frame is run, so each checked state is the immediate
// effect of that one call. An answer with a foreign id must leave a pending join alone, whether it
// grants or refuses.
TEST_F(ListedJoinTest, MasterResultsAreFilteredByServerId)
{
    struct Case
    {
        const char* name;
        Dictionary result;
        State state;
        std::string failure;
    };
    const int port = server.host().port();
    // A result without a server id is accepted as meant for the pending join, while a different id
    // is ignored. A refusal without a reason falls back to `connection`, so listeners never get an
    // empty text.
    const Case cases[] = {
        {"other server id ignored", Dictionary{{"ok", true}, {"server_id", "srv-2"}}, State::VERSION_GATE,
         ""},
        {"refusal of another id ignored", Dictionary{{"ok", false}, {"server_id", "srv-2"}, {"reason", "x"}},
         State::VERSION_GATE, ""},
        {"refusal", Dictionary{{"ok", false}, {"server_id", "srv-1"}, {"reason", "Server voll"}},
         State::FAILED, "Server voll"},
        {"refusal without reason", Dictionary{{"ok", false}, {"server_id", "srv-1"}}, State::FAILED,
         "connection"},
        {"no server id taken",
         Dictionary{{"ok", true}, {"host", "127.0.0.1"}, {"port", port}, {"map", "Berg"}}, State::MAP_LOAD,
         ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The previous case may have ended in VERSION_GATE or MAP_LOAD, where a new start would be
        // ignored. The cancel brings the service back to IDLE first.
        service->cancel_join();
        failures->clear();
        fake_master.join_withhold();
        service->start_join(listed("srv-1"), "");
        service->on_master_join_result(c.result);
        EXPECT_EQ(service->state(), c.state);
        if (c.failure.empty())
        {
            EXPECT_TRUE(failures->empty());
        }
        else
        {
            ASSERT_EQ(failures->count(), 1u);
            EXPECT_EQ(std::get<0>(failures->last()), c.failure);
        }
    }
    // A result outside VERSION_GATE changes nothing.
    service->on_master_join_result(Dictionary{{"ok", false}, {"reason", "spät"}});
    // The last case left the join in MAP_LOAD. A refusal arriving now is too late to count, even
    // though it carries no id that would exclude it.
    EXPECT_EQ(service->state(), State::MAP_LOAD);
}

TEST_F(ListedJoinTest, GuardsByState)
{
    fake_master.join_withhold();
    service->start_join(listed("srv-1"), "");
    ASSERT_EQ(service->state(), State::VERSION_GATE);
    // Comparing the count, and not just the state, also catches a change that goes away and comes
    // back during the ignored calls.
    const size_t before = states->count();
    service->start_join(listed("srv-2"), "");
    service->start_direct_join("127.0.0.1", server.host().port(), "");
    service->choose_spawn("A1");
    EXPECT_EQ(states->count(), before);
    EXPECT_EQ(service->request_id(), "srv-1");
    // A resync needs a running match connection. Here the service is still waiting for the master,
    // so the call must report false and the caller has to go another way.
    EXPECT_FALSE(service->begin_round_resync());

    // Running direct join: a listed start is ignored as well.
    service->cancel_join();
    direct_join();
    ASSERT_TRUE(run_until([&] { return service->state() == State::SPAWN_SELECT; }));
    service->start_join(listed("srv-2"), "");
    // This result has no id and would be taken in VERSION_GATE. In SPAWN_SELECT it must not push
    // the running direct join back to an earlier state.
    service->on_master_join_result(Dictionary{{"ok", true}});
    EXPECT_EQ(service->state(), State::SPAWN_SELECT);
    EXPECT_EQ(service->request_id(), service->active_info()->id);
}

TEST_F(ListedJoinTest, PasswordGoesBeforeTheJoinRequestAndNeverIntoTheLog)
{
    struct Case
    {
        const char* name;
        bool listed;
        std::string password;
    };
    const Case cases[] = {{"direct without", false, ""},
                          {"direct with", false, "geheim-42"},
                          {"listed without", true, ""},
                          {"listed with", true, "geheim-42"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new capture for each case, alive until the end of the loop body, so it covers the
        // whole join that it is later searched for.
        LogCapture log;
        // Received calls pile up on the shared server. Without clearing them, the handshake list
        // would contain the previous cases as well.
        server.host().clear_received();
        server.password = c.password;
        service->cancel_join();
        if (c.listed)
        {
            service->start_join(listed("srv-1"), c.password);
            // The grant is given by hand since `run_until` does not step the master. From here on
            // the listed join takes the same way to the server as a real grant would.
            service->on_master_join_result(Dictionary{
                {"ok", true}, {"server_id", "srv-1"}, {"host", "127.0.0.1"}, {"port", server.host().port()}});
        }
        else
        {
            direct_join(c.password);
        }
        ASSERT_TRUE(run_until([&] { return service->state() == State::SPAWN_SELECT; }));
        std::vector<std::string> handshake;
        for (const std::string& m : methods_received())
        {
            // Other calls, such as map requests, are left out, so the comparison concerns only the
            // password and the join request and the order between them.
            if (m == "c_ms_auth" || m == "join_request")
            {
                handshake.push_back(m);
            }
        }
        if (c.password.empty())
        {
            EXPECT_EQ(handshake, std::vector<std::string>{"join_request"});
        }
        else
        {
            EXPECT_EQ(handshake, (std::vector<std::string>{"c_ms_auth", "join_request"}));
            EXPECT_EQ(server.host().last("c_ms_auth")->args.at(0), Variant(c.password));
        }
        // The search uses only the beginning of the password, so a shortened form in the log would
        // be caught as well as the full text.
        for (const std::string& line : log.all())
        {
            EXPECT_EQ(line.find("geheim"), std::string::npos) << line;
        }
    }
}

TEST_F(ListedJoinTest, ListedRestartRejoinSendsThePasswordAgainWithoutTheMaster)
{
    server.password = "geheim-42";
    service->start_join(listed("srv-1"), "geheim-42");
    service->on_master_join_result(Dictionary{
        {"ok", true}, {"server_id", "srv-1"}, {"host", "127.0.0.1"}, {"port", server.host().port()}});
    ASSERT_TRUE(run_until([&] { return service->state() == State::SPAWN_SELECT; }));
    // From here on the counts belong to the rejoin alone; the password call of the first join
    // would otherwise be included.
    server.host().clear_received();
    server.announce_restart();
    // The second spawn data marks the finished rejoin. The master is not stepped during this wait,
    // so the rejoin has to work from the remembered address and password.
    ASSERT_TRUE(run_until([&] { return spawn_data->count() == 2; }, 1200));
    EXPECT_EQ(server.host().count("c_ms_auth"), 1u);
    EXPECT_TRUE(failures->empty());
    EXPECT_EQ(service->state(), State::SPAWN_SELECT);
}

// --- Mounting and leaving the tree ---

TEST_F(JoinServiceTest, MountReleasesAForeignNodeOfTheFixedName)
{
    // Takes the name that the service needs for its own node. Calls from the server are addressed
    // by this name, so the service has to remove the occupant and may not settle for a different
    // name.
    auto* foreign = client.root()->create_child<engine::Node>("MatchNet");
    // This reference does not keep the node alive. It becomes null when the node is freed, which
    // is how the test sees that it was released and not merely renamed or moved.
    const engine::NodeRef foreign_ref(foreign);
    direct_join();
    EXPECT_EQ(foreign_ref.get(), nullptr);
    EXPECT_TRUE(mounted());
    EXPECT_EQ(service->match_net()->name(), "MatchNet");
    EXPECT_EQ(client.root()->find_child("MatchNet"), service->match_net());
    ASSERT_TRUE(run_until([&] { return service->state() == State::SPAWN_SELECT; }));
    service->cancel_join();
    EXPECT_TRUE(unmounted());
    EXPECT_EQ(client.root()->find_child("MatchNet"), nullptr);
}

TEST_F(JoinServiceTest, LeavingTheTree)
{
    auto* other = client.root()->create_child<engine::Node>("Bridge");
    direct_join();
    ASSERT_TRUE(run_until([&] { return service->state() == State::SPAWN_SELECT; }));

    // A move with the flag set: nothing happens, the join goes on.
    {
        LogCapture log;
        // Moving a node takes it out of the tree for a moment, which looks like leaving. The flag
        // tells the service that it will be back; it must be set before the move and cleared after
        // it.
        service->reparenting = true;
        service->reparent(other);
        service->reparenting = false;
        EXPECT_TRUE(log.warnings().empty());
        EXPECT_TRUE(mounted());
        // Finishing the join over the same connection proves that the move left the link and the
        // mounted nodes working.
        service->choose_spawn("A1");
        ASSERT_TRUE(run_until([&] { return service->state() == State::IN_MATCH; }));
    }
    // Leaving during an active join: a warning, the nodes stay mounted.
    {
        LogCapture log;
        // Holding the returned owner keeps the service alive outside the tree, so `service` stays
        // valid and the node can be put back below.
        std::unique_ptr<engine::Node> held = other->remove_child(service);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(log.count("JoinService: Join aktiv"), 1u);
        EXPECT_NE(client.root()->find_child("MatchNet"), nullptr);
        client.root()->add_child(std::move(held));
    }
    // Leaving when idle: nothing of the service stays under the root.
    service->cancel_join();
    {
        LogCapture log;
        // After the cancel the net nodes belong to the service again, so they leave together with
        // it. The returned owner is dropped, so `service` must not be used after this line.
        client.root()->remove_child(service);
        EXPECT_TRUE(log.warnings().empty());
        EXPECT_EQ(client.root()->find_child("MatchNet"), nullptr);
    }
}

// --- A lost match connection ---

TEST_F(JoinServiceTest, LostConnectionInSpawnSelectOrMatchFails)
{
    // The same loss is tried in both connected states. The second round starts from FAILED, and
    // the failure recorder is emptied so that each round counts its own failure.
    for (const bool in_match : {false, true})
    {
        SCOPED_TRACE(in_match ? "IN_MATCH" : "SPAWN_SELECT");
        failures->clear();
        direct_join();
        ASSERT_TRUE(run_until([&] { return service->state() == State::SPAWN_SELECT; }));
        if (in_match)
        {
            service->choose_spawn("A1");
            ASSERT_TRUE(run_until([&] { return service->state() == State::IN_MATCH; }));
        }
        ASSERT_FALSE(server.host().peers().empty());
        server.host().disconnect(server.host().peers().back());
        ASSERT_TRUE(run_until([&] { return failures->count() == 1; }, 600));
        EXPECT_EQ(std::get<0>(failures->last()), "connection");
        EXPECT_EQ(service->state(), State::FAILED);
        EXPECT_TRUE(unmounted());
        EXPECT_TRUE(mp().is_offline_peer());
    }
}

TEST_F(JoinServiceTest, ALinkLostWhileConnectingFailsTheJoinAtOnce)
{
    // The server never answers the map info, so only the dead link can end the wait; before, the 4 s info
    // time-out gave the built-in arena and the join sat in SPAWN_SELECT on a dead link.
    server.info_mode = FakeMatchServer::InfoMode::NO_ANSWER;
    struct Case
    {
        const char* name;
        bool on_info_request;  // else right after spawn_data
    };
    for (const Case c : {Case{"right after spawn_data", false}, Case{"on the map info request", true}})
    {
        SCOPED_TRACE(c.name);
        failures->clear();
        spawn_data->clear();
        if (c.on_info_request)
        {
            server.host().on("c_map_info_request", Reaction::disconnect());
        }
        // Listens to the net node and not to the service: this signal marks the arrival of the
        // data, while the service's `spawn_data_ready` waits for the map and must never come here.
        DataRecorder got(service->match_net()->spawn_data_received);
        direct_join();
        ASSERT_TRUE(run_until([&] { return got.count() == 1; }));
        if (!c.on_info_request)
        {
            ASSERT_FALSE(server.host().peers().empty());
            server.host().disconnect(server.host().peers().back());
        }
        // In both cases the loss happens at about this moment. The bound of 1 s below is well
        // under the 4 s info time-out, so that time-out cannot be what ended the join.
        const double lost_at = now();
        ASSERT_TRUE(run_until([&] { return failures->count() == 1; }, 600));
        EXPECT_LT(now() - lost_at, 1.0);
        EXPECT_EQ(std::get<0>(failures->last()), "connection");
        EXPECT_EQ(service->state(), State::FAILED);
        EXPECT_TRUE(spawn_data->empty());
        // The failure must also stop the map fetch. A fetch left running could later deliver the
        // built-in arena to a join that has already ended.
        EXPECT_FALSE(service->map_busy());
        EXPECT_TRUE(unmounted());
        EXPECT_TRUE(mp().is_offline_peer());
        run_for(5.0);  // nothing more comes of the ended join
        EXPECT_EQ(failures->count(), 1u);
        EXPECT_TRUE(spawn_data->empty());
    }
}

TEST_F(JoinServiceTest, AJoinHasOneMapFetchAndACancelStopsIt)
{
    server.chunk_size = 1000;
    // With chunks of 1000 bytes, 5500 bytes need 6 chunks. At half a second each the fetch lasts
    // about 3 s, long enough to interfere with it.
    server.set_map("Berg", map_text("Berg", 5500));
    server.chunk_delay_s = 0.5;  // the fetch takes a while
    direct_join();
    ASSERT_TRUE(run_until([&] { return server.host().count("c_map_chunk_request") > 0; }));
    ASSERT_FALSE(server.host().peers().empty());
    // Spawn data again while the fetch runs: no second fetch.
    server.host().send(server.host().peers().back(), "MatchNet", "spawn_data",
                       {Variant(server.map_size), Variant(server.teams)});
    // Enough for the repeated data to arrive, but far too short for the fetch to finish, so the
    // single info request really was counted during the running fetch.
    run_for(0.3);
    EXPECT_EQ(server.host().count("c_map_info_request"), 1u);
    EXPECT_EQ(service->state(), State::CONNECTING);
    ASSERT_TRUE(service->map_busy());

    service->cancel_join();
    EXPECT_FALSE(service->map_busy());
    // The number of requests at the moment of the cancel. Fifteen seconds later it must be the
    // same, which shows that the fetch itself stopped and not just its result was ignored.
    const size_t asked = server.host().count("c_map_chunk_request");
    run_for(15.0);
    EXPECT_EQ(server.host().count("c_map_chunk_request"), asked);
    EXPECT_EQ(service->state(), State::IDLE);
    EXPECT_TRUE(spawn_data->empty());
    EXPECT_TRUE(failures->empty());

    // The next join fetches again, once.
    server.chunk_delay_s = 0.0;
    // The earlier info request must go, so that a count of 1 means the new join asked again and
    // did so once.
    server.host().clear_received();
    direct_join();
    ASSERT_TRUE(run_until([&] { return service->state() == State::SPAWN_SELECT; }));
    EXPECT_EQ(server.host().count("c_map_info_request"), 1u);
    EXPECT_EQ(spawn_data->count(), 1u);
}

// --- Restart rejoin ---

TEST_F(JoinServiceTest, RestartRejoinRetriesForNinetySecondsThenFailsOnce)
{
    join_to_match();
    states->clear();
    // This affects new connections only. The running one stays open, so the restart notice still
    // reaches the client while the rejoin attempts fail.
    server.host().enet()->set_refuse_new_connections(true);
    server.announce_restart();
    ASSERT_TRUE(run_until([&] { return restarts->count() == 1; }));
    const double notice = now();
    // Between attempts the service rests in IDLE, so the state alone does not tell a cancelled
    // join from a pending rejoin; `restart_rejoin_active` does.
    EXPECT_EQ(service->state(), State::IDLE);
    EXPECT_TRUE(service->restart_rejoin_active());
    EXPECT_EQ(state_list(), std::vector<State>{State::IDLE});

    // The first attempt comes 3 s later.
    run_for(2.9);
    // Just before the delay is over, the change to IDLE is still the only one recorded, so no
    // attempt was made early.
    EXPECT_EQ(states->count(), 1u);
    ASSERT_TRUE(run_until([&] { return service->state() == State::CONNECTING; }));
    EXPECT_NEAR(now() - notice, 3.0, 0.1);

    // Attempts every 3 s after each failure, no join_failed until the window closes.
    while (now() - notice < JoinService::RESTART_REJOIN_WINDOW_S - 1.0)
    {
        run_for(1.0);
        ASSERT_TRUE(failures->empty()) << "at " << now() - notice;
    }
    size_t attempts = 0;
    for (State s : state_list())
    {
        // Every attempt enters CONNECTING once. One attempt per 3 s gives at most 90 / 3 = 30,
        // with one to spare; the lower bound of 24 lets a cycle last about 3.7 s, as the refusal
        // takes time as well.
        attempts += s == State::CONNECTING ? 1 : 0;
    }
    EXPECT_GE(attempts, 24u);
    EXPECT_LE(attempts, 31u);
    ASSERT_TRUE(run_until([&] { return failures->count() == 1; }, 1200));
    EXPECT_EQ(std::get<0>(failures->last()), "connection");
    EXPECT_FALSE(service->restart_rejoin_active());
    // Longer than several retry intervals, so a retry that survived the end of the window would
    // show up here.
    run_for(10.0);
    EXPECT_EQ(failures->count(), 1u);
    EXPECT_EQ(service->state(), State::FAILED);
}

TEST_F(JoinServiceTest, RestartRejoinEndsWithFreshSpawnData)
{
    join_to_match();
    server.host().enet()->set_refuse_new_connections(true);
    server.announce_restart();
    ASSERT_TRUE(run_until([&] { return restarts->count() == 1; }));
    run_for(7.0);  // two refused attempts
    EXPECT_TRUE(failures->empty());
    server.host().enet()->set_refuse_new_connections(false);
    // Count 1 is the join before the restart and count 2 the rejoin. The window closes with this
    // data and not merely with the connection.
    ASSERT_TRUE(run_until([&] { return spawn_data->count() == 2; }, 1200));
    EXPECT_EQ(service->state(), State::SPAWN_SELECT);
    EXPECT_FALSE(service->restart_rejoin_active());
    EXPECT_TRUE(failures->empty());
    // The rejoined session has to be fully usable, so the test carries it through a new spawn
    // choice into the match.
    service->choose_spawn("B1");
    ASSERT_TRUE(run_until([&] { return service->state() == State::IN_MATCH; }));
}

TEST_F(JoinServiceTest, RestartWindowClosedByCancelOrANewJoin)
{
    join_to_match();
    // The listener cancels: the window still opens afterwards.
    service->server_restarting.connect(service, [&] { service->cancel_join(); });
    server.host().enet()->set_refuse_new_connections(true);
    server.announce_restart();
    ASSERT_TRUE(run_until([&] { return restarts->count() == 1; }));
    // The cancel inside the listener ran before the window was opened, so it could not close it. A
    // listener that wants no rejoin has to cancel after the signal has returned, as the next line
    // does.
    EXPECT_TRUE(service->restart_rejoin_active());
    service->cancel_join();
    EXPECT_FALSE(service->restart_rejoin_active());
    states->clear();
    // Three attempts would fall into these 10 s if the window were still open.
    run_for(10.0);
    EXPECT_TRUE(states->empty());
    EXPECT_TRUE(failures->empty());
}

// --- Round resync ---

TEST_F(JoinServiceTest, RoundResyncIsIdempotentAndComesAsResyncData)
{
    EXPECT_FALSE(service->begin_round_resync());  // no connection
    join_to_match();
    server.host().clear_received();
    EXPECT_TRUE(service->begin_round_resync());
    // The repeated call reports success because a resync is running, but sends nothing; the count
    // of a single join request below confirms it.
    EXPECT_TRUE(service->begin_round_resync());
    EXPECT_TRUE(service->resync_active());
    LogCapture log;
    ASSERT_TRUE(run_until([&] { return resync_data->count() == 1; }));
    // The resync asks again with the join request over the existing link. The answer comes out as
    // `resync_data_ready`, while `spawn_data_ready` stays at its one emission from the join, so
    // listeners can tell a new round from a new join.
    EXPECT_EQ(server.host().count("join_request"), 1u);
    EXPECT_EQ(server.host().count("c_ms_auth"), 0u);
    EXPECT_EQ(spawn_data->count(), 1u);
    EXPECT_FALSE(service->resync_active());
    EXPECT_EQ(service->state(), State::IN_MATCH);
    EXPECT_EQ(std::get<0>(resync_data->last()).get("teams"), Variant(server.teams));
    EXPECT_TRUE(log.contains("JOIN: Runden-Resync — frische Spawn-Daten (2 Teams) fuer die neue Runde."));
    // Further stepping shows that no warning follows the answered resync, such as the one for a
    // time-out.
    run_for(7.0);
    EXPECT_TRUE(log.warnings().empty());
}

TEST_F(JoinServiceTest, RoundResyncTimeoutAndRefusal)
{
    join_to_match();
    {
        LogCapture log;
        server.host().on("join_request", Reaction::withhold());
        ASSERT_TRUE(service->begin_round_resync());
        // Looks at the limit from both sides: 0.2 s before it the resync is still active, and 0.2
        // s after it it has ended with a single warning.
        run_for(JoinService::RESYNC_TIMEOUT_S - 0.2);
        EXPECT_TRUE(service->resync_active());
        run_for(0.4);
        EXPECT_FALSE(service->resync_active());
        EXPECT_EQ(
            log.count("JoinService: Runden-Resync ohne spawn_data (Timeout) — Aufrufer-Fallback greift."),
            1u);
    }
    {
        LogCapture log;
        // Replaces the withheld answer. A refusal ends the resync as soon as it arrives, without
        // waiting for the time-out.
        server.host().on("join_request",
                         Reaction::answer({Reply("join_ack", {Variant(false), Variant("server_full")})}));
        ASSERT_TRUE(service->begin_round_resync());
        ASSERT_TRUE(run_until([&] { return !service->resync_active(); }));
        EXPECT_EQ(log.count("JoinService: Runden-Resync abgelehnt (server_full)."), 1u);
    }
    // A failed resync is not a failed join: the match goes on, `join_failed` stays silent, and
    // only the log and `resync_active` tell what happened.
    EXPECT_EQ(service->state(), State::IN_MATCH);
    EXPECT_TRUE(failures->empty());
    EXPECT_TRUE(resync_data->empty());
}

// --- Map watch ---

TEST_F(JoinServiceTest, MapWatchSeesTheServerSwitchMaps)
{
    auto* owner = client.root()->create_child<engine::Node>("Watcher");
    // Runs one watch to its end. The result starts as true so that a false must have been written
    // by the task, and the lambda waits for `done` before its locals go out of scope.
    auto watch = [&]() {
        bool changed = true;
        bool done = false;
        engine::start_task(*owner, watch_map(service, &changed, &done));
        EXPECT_TRUE(run_until([&] { return done; }));
        return changed;
    };
    EXPECT_FALSE(watch());  // no fetch yet, no connection
    server.set_builtin("Arena Eins");
    join_to_match();
    EXPECT_FALSE(watch());
    server.set_builtin("Arena Zwei");
    // The comparison is with the map of the last fetch. The join fetched the first arena, so the
    // new name counts as a change.
    EXPECT_TRUE(watch());
    ASSERT_TRUE(service->begin_round_resync());
    EXPECT_FALSE(watch());  // while the resync runs
    ASSERT_TRUE(run_until([&] { return resync_data->count() == 1; }));
    EXPECT_EQ(std::get<0>(resync_data->last()).get("map_name"), Variant("Arena Zwei"));
    // The resync fetched the new map, which is now the one compared with, so the same server map
    // no longer counts as a change.
    EXPECT_FALSE(watch());
}

TEST_F(JoinServiceTest, MapWatchIsFalseWhileAFetchRuns)
{
    auto* owner = client.root()->create_child<engine::Node>("Watcher");
    server.chunk_size = 1000;
    server.chunk_delay_s = 0.5;
    server.set_map("Conquest B", map_text("Conquest B", 4500));
    direct_join();
    // Waits until the running fetch has already noted its map. The false below then comes from the
    // fetch being busy and not from having nothing to compare with.
    ASSERT_TRUE(run_until([&] { return service->map_busy() && !service->map_download()->last_key.empty(); }));
    bool changed = true;
    bool done = false;
    engine::start_task(*owner, watch_map(service, &changed, &done));
    // No frame is run between start and check, so the watch has to give up immediately instead of
    // waiting for the fetch or asking the server.
    EXPECT_TRUE(done);
    EXPECT_FALSE(changed);
    ASSERT_TRUE(run_until([&] { return service->state() == State::SPAWN_SELECT; }));
}

// --- Mock mode ---

TEST_F(JoinServiceTest, MockListedJoinReachesTheMatchWithinItsBounds)
{
    service->mock_mode = true;
    service->start_join(listed("mock-1", "Wald"), "");
    ASSERT_TRUE(run_until([&] { return service->state() == State::SPAWN_SELECT; }));
    EXPECT_EQ(state_list(), (std::vector<State>{State::VERSION_GATE, State::MAP_LOAD, State::CONNECTING,
                                                State::SPAWN_SELECT}));
    // The fake server is up and reachable, so an empty peer list shows that mock mode goes through
    // the same states without opening a connection.
    EXPECT_TRUE(server.host().peers().empty());
    ASSERT_EQ(spawn_data->count(), 1u);
    EXPECT_EQ(std::get<0>(spawn_data->last()), JoinService::mock_spawn_data());
    run_for(0.1);
    ASSERT_EQ(weather->count(), 1u);
    EXPECT_EQ(std::get<0>(weather->last()), "abend");

    const double chosen = now();
    service->choose_spawn("A2");
    ASSERT_TRUE(run_until([&] { return service->state() == State::IN_MATCH; }));
    EXPECT_LE(now() - chosen, 0.55);
    const Array pos = std::get<0>(confirmed->last());
    ASSERT_EQ(pos.size(), 3u);
    // The spawn position is scattered by up to 1 around (12, 0, 45) in x and z, so the test checks
    // ranges there and an exact value for the height.
    EXPECT_GE(pos[0].as_float(), 11.0);
    EXPECT_LE(pos[0].as_float(), 13.0);
    EXPECT_EQ(pos[1].as_float(), 0.0);
    EXPECT_GE(pos[2].as_float(), 44.0);
    EXPECT_LE(pos[2].as_float(), 46.0);
    EXPECT_GT(store->last_played_stamp("mock-1"), 0);
}

TEST_F(JoinServiceTest, MockSpawnListsThePlayerOnTheScoreboard)
{
    // The tree owns the service, so the plain pointer stays valid for the test. The mock writes
    // its scoreboard row into this object.
    auto* state = static_cast<MatchState*>(client.tree().add_service(std::make_unique<MatchState>()));
    service->mock_mode = true;
    struct Case
    {
        const char* point;
        const char* nickname;
        int64_t team;
        const char* name;
    };
    // The first case checks that the spaces around the nickname are cut, the second that an empty
    // one is replaced by the mock's own name. The points show that the A side is team 0 and the B
    // side team 1.
    for (const Case& c : {Case{"A2", "  Falke ", 0, "Falke"}, Case{"B3", "", 1, JoinService::MOCK_OWN_NAME}})
    {
        SCOPED_TRACE(c.point);
        store->nickname = c.nickname;
        service->start_join(listed("mock-1", "Wald"), "");
        ASSERT_TRUE(run_until([&] { return service->state() == State::SPAWN_SELECT; }));
        service->choose_spawn(c.point);
        ASSERT_TRUE(run_until([&] { return service->state() == State::IN_MATCH; }));
        // Also holds in the second round, so a new spawn replaces the row of the previous match
        // and does not add to it.
        ASSERT_EQ(state->scoreboard_rows.size(), 1u);
        const engine::Dictionary row = state->scoreboard_rows[0].as_dictionary();
        EXPECT_EQ(row.get("name").as_string(), c.name);
        EXPECT_EQ(row.get("team").as_int(), c.team);
        EXPECT_EQ(row.get("kills").as_int(), 0);
        EXPECT_EQ(row.get("peer_id").as_int(), mp().has_peer() ? mp().unique_id() : 0)
            << "the own row by the id the HUD knows itself by";
        service->cancel_join();
        run_for(0.1);
    }
}

TEST_F(JoinServiceTest, MockDirectJoinRecordsTheRecentServer)
{
    service->mock_mode = true;
    service->start_direct_join("10.1.2.3", 24565, "");
    ASSERT_TRUE(run_until([&] { return service->state() == State::SPAWN_SELECT; }));
    // Mock mode has no server to acknowledge the join, yet the recent list is filled as in a real
    // direct join, and before a spawn is chosen.
    ASSERT_EQ(store->recent_servers.size(), 1u);
    EXPECT_EQ(store->recent_servers[0].host, "10.1.2.3");
    // The mock data has no such point. The choice is still confirmed, with a fixed position and no
    // scatter, so the comparison can be exact.
    service->choose_spawn("Z9");
    ASSERT_TRUE(run_until([&] { return service->state() == State::IN_MATCH; }));
    EXPECT_EQ(std::get<0>(confirmed->last()), (Array{Variant(50.0), Variant(0.0), Variant(50.0)}));
}

// --- Freeing the service from inside its signals ---

TEST_F(JoinServiceTest, ListenersMayFreeTheService)
{
    struct Case
    {
        const char* name;
        // Receives the action that frees the service and hooks it to one signal. The listeners
        // copy it, because they run long after this function has returned.
        std::function<void(std::function<void()> free_it)> wire;
        std::function<void()> start;
    };
    const Case cases[] = {
        {"join_failed on an IPv6 address",
         [&](auto free_it) {
             service->join_failed.connect(service, [free_it](const std::string&) { free_it(); });
         },
         [&] {
             service->start_direct_join("::1", 24565, "");
         }},
        {"join_failed on a refusal",
         [&](auto free_it) {
             service->join_failed.connect(service, [free_it](const std::string&) { free_it(); });
         },
         [&] {
             server.refuse_reason = "banned";
             direct_join();
         }},
        {"state_changed to CONNECTING",
         [&](auto free_it) {
             service->state_changed.connect(service, [free_it](State s) {
                 if (s == State::CONNECTING)
                 {
                     free_it();
                 }
             });
         },
         [&] {
             direct_join();
         }},
        {"state_changed to SPAWN_SELECT",
         [&](auto free_it) {
             service->state_changed.connect(service, [free_it](State s) {
                 if (s == State::SPAWN_SELECT)
                 {
                     free_it();
                 }
             });
         },
         [&] {
             direct_join();
         }},
        {"spawn_data_ready",
         [&](auto free_it) {
             service->spawn_data_ready.connect(service, [free_it](const Dictionary&) { free_it(); });
         },
         [&] {
             direct_join();
         }},
        {"server_restarting",
         [&](auto free_it) { service->server_restarting.connect(service, [free_it] { free_it(); }); },
         [&] {
             join_to_match();
             server.announce_restart();
         }},
        {"state_changed to FAILED after a time-out",
         [&](auto free_it) {
             // This reaction stays on the shared server and would make every later join time out,
             // so the case has to remain the last in the list.
             server.host().on("join_request", Reaction::withhold());
             service->state_changed.connect(service, [free_it](State s) {
                 if (s == State::FAILED)
                 {
                     free_it();
                 }
             });
         },
         [&] {
             direct_join();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.refuse_reason.clear();
        // The previous case freed its service, so a new one is needed. The case functions look up
        // `service` when they run and thus reach the new one, although the list was built earlier.
        make_service(true);
        // Becomes null when the service is destroyed. From then on `service` dangles, and this is
        // the only way left to ask about it.
        const engine::ObjectRef<JoinService> ref(service);
        engine::Node* root = client.root();
        JoinService* target = service;
        // The owner returned by `remove_child` is dropped at once, so the service is destroyed
        // while its own signal is still being emitted. The code after each emission must therefore
        // not touch the service without checking that it still exists.
        c.wire([root, target] { root->remove_child(target); });
        c.start();
        ASSERT_TRUE(run_until([&] { return ref.get() == nullptr; }, 1200));
        // Runs past the 10 s join time-out, so that a timer, task or connection event left over
        // from the freed service would fire now and not unnoticed after the test.
        run_for(12.0);
    }
}

}  // namespace
}  // namespace game
