// Tests for the master client against the fake master over real ENet on 127.0.0.1, and for mock mode.
#include "game/net/master_client.h"

#include "engine/core/engine_context.h"
#include "engine/core/warning_limiter.h"
#include "engine/net/enet_link.h"
#include "engine/net/multiplayer_root.h"
#include "game/net/mock_mode.h"
#include "game/player/local_store.h"
#include "tests/support/fake_master.h"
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
using engine::test::SignalRecorder;
using engine::test::TreeHarness;

using ListRecorder = SignalRecorder<const std::vector<ServerInfoPtr>&>;
using DetailRecorder = SignalRecorder<const ServerInfoPtr&>;
using JoinRecorder = SignalRecorder<const Dictionary&>;
using FailRecorder = SignalRecorder<const std::string&>;

// Only the id is filled in; the other fields keep the defaults of ServerInfo. The ids used here
// decide how a join or a mock detail is answered, so a bare record is enough.
ServerInfoPtr server(const std::string& id)
{
    auto info = std::make_shared<ServerInfo>();
    info->id = id;
    return info;
}

// A null `name` leaves the key out altogether instead of storing an empty one, so entry("comm-07",
// nullptr) shows which name the client falls back to.
Dictionary entry(const char* id, const char* name)
{
    Dictionary d;
    d["server_id"] = id;
    if (name != nullptr)
    {
        d["name"] = name;
    }
    return d;
}

// Builds the whole dictionary a join result is compared with. Equality covers the set of keys, so
// leaving `server_id` out asserts that the client reports no id, while Variant("") asserts that
// the key is there and empty.
Dictionary join_info(bool ok, const std::string& reason, const Variant& server_id = {})
{
    Dictionary d;
    d["ok"] = ok;
    d["reason"] = reason;
    // Nil means "no key", which is not the same as an empty string; failures of the link are
    // expected without the key.
    if (!server_id.is_nil())
    {
        d["server_id"] = server_id;
    }
    return d;
}

/// A master client in its own tree, pointed at a fake master on 127.0.0.1.
class MasterClientTest : public ::testing::Test
{
protected:
    // The order matters: the master has a port to hand out only once it is started, and the port
    // has to be set before the first request dials. The recorders connect here, ahead of any
    // handler that a test body adds.
    void SetUp() override
    {
        ASSERT_TRUE(master.start());
        client = harness.root()->create_child<MasterClient>(MasterClient::NODE_NAME);
        client->master_port = master.port();
        lists = std::make_unique<ListRecorder>(client->servers_received);
        details = std::make_unique<DetailRecorder>(client->detail_received);
        joins = std::make_unique<JoinRecorder>(client->join_result);
        failures = std::make_unique<FailRecorder>(client->request_failed);
    }

    // Steps the fake master together with the client's tree until `done` holds or the frames run
    // out. At 60 frames per virtual second the default of 2000 is about 33 s, longer than the 6 s
    // and 8 s time-outs exercised below.
    bool run_until(const std::function<bool()>& done, int max_frames = 2000)
    {
        return master.host().run_until(harness, done, max_frames);
    }
    /// Steps both trees for `seconds` of virtual time.
    void run_for(double seconds) { master.host().run_frames(harness, static_cast<int>(seconds * 60.0) + 1); }
    // Only waits. The client does not dial by itself, so a test has to make a request first or
    // this runs through all its frames.
    bool hello_done()
    {
        return run_until([&] { return client->is_hello_done(); });
    }
    engine::TreeMultiplayer& roots() { return harness.tree().extension<engine::TreeMultiplayer>(); }
    // Gives the kind of each request_failed emission in order, so one comparison checks both which
    // requests failed and how often.
    std::vector<std::string> failed_kinds() const
    {
        std::vector<std::string> out;
        for (const auto& e : failures->emissions())
        {
            out.push_back(std::get<0>(e));
        }
        return out;
    }

    // Members are destroyed in reverse order: the recorders go first, then the harness with a
    // client still in its tree, and the master last. Keep the recorders below the harness.
    FakeMaster master;
    TreeHarness harness;
    // Owned by the tree, not by the fixture. Tests that free the client from a handler set this to
    // null and use that as their sign that the handler ran.
    MasterClient* client = nullptr;
    std::unique_ptr<ListRecorder> lists;
    std::unique_ptr<DetailRecorder> details;
    std::unique_ptr<JoinRecorder> joins;
    std::unique_ptr<FailRecorder> failures;
};

TEST_F(MasterClientTest, JoinsTheGroupAndConnectsNothingOnEntering)
{
    EXPECT_TRUE(client->is_in_group("master_client"));
    EXPECT_EQ(harness.tree().get_nodes_in_group("master_client").size(), 1u);
    EXPECT_EQ(client->master_host, "127.0.0.1");
    EXPECT_FALSE(client->mock_mode);
    // Half a second is 0.5 * 60 + 1 = 31 frames, time enough for an unwanted dial to show up at
    // the master.
    run_for(0.5);
    EXPECT_EQ(client->multiplayer_root(), nullptr);
    EXPECT_TRUE(master.host().peers().empty());
}

// Requests made before the hello are kept as at most one join and one list. A repeated request
// does not queue again, but a second join overwrites the id, and the join keeps its place ahead of
// the list.
TEST_F(MasterClientTest, HelloCompletesOnIdentityAloneAndSendsQueuedRequestsInOrder)
{
    master.hello_identity_only();
    Array entries;
    entries.push_back(entry("offi-01", "Veltrane Official EU"));
    master.serve_list(entries);
    master.join_grant({"offi-01", "comm-07"}, "10.0.0.9", 24600, "0.1.3");

    // Before the hello: a join, two lists, a second join that replaces the first one's id.
    client->request_join(server("offi-01"), "");
    client->fetch_servers();
    client->fetch_servers();
    client->request_join(server("comm-07"), "");
    EXPECT_TRUE(client->is_connecting());
    // Wait for both answers first, then run on for half a second, so that a duplicate request or
    // answer has time to arrive before the counts are checked.
    ASSERT_TRUE(run_until([&] { return joins->count() == 1 && lists->count() == 1; }));
    run_for(0.5);

    // Four calls on the client become two requests after the hello: the join, now for comm-07, and
    // one list.
    EXPECT_EQ(master.methods_received(),
              (std::vector<std::string>{"c_hello", "c_join_request", "c_get_server_list"}));
    EXPECT_EQ(master.join_requests(), std::vector<std::string>{"comm-07"});
    // No store is set in this test, so the device id and the nickname, the last two arguments, go
    // out empty.
    EXPECT_EQ(master.host().last("c_hello")->args,
              (std::vector<Variant>{Variant("client"), Variant("0.1.0"), Variant(""), Variant("")}));

    // The master's join answer carries only ok, reason, host, port and version. The client adds
    // server_id from its pending join, and the map and map_hash seen here.
    Dictionary granted;
    granted["ok"] = true;
    granted["server_id"] = "comm-07";
    granted["host"] = "10.0.0.9";
    granted["port"] = int64_t{24600};
    granted["map"] = "Testmap";
    granted["map_hash"] = "";
    granted["server_version"] = "0.1.3";
    EXPECT_EQ(std::get<0>(joins->last()), granted);
    // An answer uses up the pending id, which is why a later copy of the same answer counts as not
    // asked for.
    EXPECT_EQ(client->pending_join_id(), "");
    EXPECT_EQ(lists->count(), 1u);
    EXPECT_TRUE(client->last_list_ok);
    EXPECT_TRUE(failures->empty());

    // Once ready, requests go out at once.
    client->fetch_servers();
    ASSERT_TRUE(run_until([&] { return lists->count() == 2; }));
    // Still one hello: the second list went over the link that was already up.
    EXPECT_EQ(master.count("c_hello"), 1u);
}

// Four elements go in and two records come out. Elements that are not dictionaries are skipped
// without failing the list, and missing keys get defaults.
TEST_F(MasterClientTest, ConvertsServerListEntries)
{
    Dictionary full = entry("offi-01", "Veltrane Official EU");
    full["region"] = "EU-Central";
    full["official"] = true;
    full["map"] = "Testmap";
    full["mode"] = "ctf";
    full["players"] = int64_t{3};
    full["max_players"] = int64_t{16};
    full["password_protected"] = true;
    full["version"] = "0.2.0";
    full["ping_ms"] = int64_t{12};  // not a key of the master's entries: the ping stays unmeasured
    Array entries;
    entries.push_back(full);
    // A string and a number sit between the two valid entries, so the entry behind them also shows
    // that conversion goes on after a bad element.
    entries.push_back("kein Eintrag");
    entries.push_back(int64_t{5});
    entries.push_back(entry("comm-07", nullptr));
    master.serve_list(entries);

    client->fetch_servers();
    ASSERT_TRUE(run_until([&] { return lists->count() == 1; }));
    const std::vector<ServerInfoPtr>& list = std::get<0>(lists->last());
    ASSERT_EQ(list.size(), 2u);
    const ServerInfo& a = *list[0];
    EXPECT_EQ(a.id, "offi-01");
    EXPECT_EQ(a.server_name, "Veltrane Official EU");
    EXPECT_EQ(a.region, "EU-Central");
    EXPECT_EQ(a.type, "official");
    EXPECT_EQ(a.map, "Testmap");
    EXPECT_EQ(a.mode, "ctf");
    EXPECT_EQ(a.players, 3);
    EXPECT_EQ(a.max_players, 16);
    EXPECT_TRUE(a.has_password);
    EXPECT_EQ(a.version_min, "0.2.0");
    // This entry held nothing but its id, so each value checked below the id is a default. Without
    // an `official` key the type becomes "community".
    const ServerInfo& b = *list[1];
    EXPECT_EQ(b.id, "comm-07");
    EXPECT_EQ(b.server_name, "Unbenannt");
    EXPECT_EQ(b.type, "community");
    EXPECT_EQ(b.mode, "tdm");
    EXPECT_EQ(b.version_min, "0.1.0");
    for (const ServerInfoPtr& info : list)
    {
        // Holds for both records, also for the first one, whose entry had ping_ms 12: a ping of -1
        // stands for unmeasured and is shown as a dash.
        EXPECT_EQ(info->ping_ms, -1);
        EXPECT_EQ(info->ping_label(), "–");
        EXPECT_FALSE(info->has_detail);
    }
    EXPECT_TRUE(client->last_list_ok);
}

// The nickname travels both ways: the hello sends the stored "Ada", and the name in the master's
// answer, "Ada_7", replaces it in memory and on disk.
TEST_F(MasterClientTest, HelloCarriesTheStoreAndAdoptsTheMastersNickname)
{
    engine::test::TempDir dir;
    auto store = std::make_shared<LocalStore>(dir.path(), harness.clock());
    store->load_store();
    store->nickname = "Ada";
    ASSERT_TRUE(store->save_store());
    client->store = store;
    master.hello_complete("Ada_7");

    client->fetch_servers();
    ASSERT_TRUE(hello_done());
    EXPECT_EQ(master.host().last("c_hello")->args,
              (std::vector<Variant>{Variant("client"), Variant("0.1.0"), Variant(store->device_id),
                                    Variant("Ada")}));
    EXPECT_EQ(store->nickname, "Ada_7");
    // A second store on the same directory sees only what was written to disk, so this proves that
    // the client saved the adopted name. The device id has to come through that save unchanged.
    LocalStore reread(dir.path(), harness.clock());
    reread.load_store();
    EXPECT_EQ(reread.nickname, "Ada_7");
    EXPECT_EQ(reread.device_id, store->device_id);
}

// The master's name passes the same rule as a local one before it is stored. Otherwise a huge name
// would be saved and sent back in each later hello.
TEST_F(MasterClientTest, AMastersNicknameIsCutToTheLocalRuleSoLaterHellosStillFit)
{
    engine::test::TempDir dir;
    auto store = std::make_shared<LocalStore>(dir.path(), harness.clock());
    store->load_store();
    store->nickname = "Ada";
    client->store = store;
    // A nickname of a megabyte with a line break and a direction override in front.
    master.hello_identity_only("\u202EEve\n" + std::string(1024 * 1024, 'x'));
    client->fetch_servers();
    ASSERT_TRUE(hello_done());
    // The direction override and the line break are removed before the length is counted: "Eve"
    // takes 3 characters and the x's fill the rest up to NICKNAME_MAX_CHARS.
    const std::string cut = "Eve" + std::string(LocalStore::NICKNAME_MAX_CHARS - 3, 'x');
    EXPECT_EQ(store->nickname, cut);
    LocalStore reread(dir.path(), harness.clock());
    reread.load_store();
    EXPECT_EQ(reread.nickname, cut);

    // The next hello carries the cut name and is answered.
    master.host().disconnect(master.host().peers().front());
    // Wait until the client has noticed the drop. A request made earlier would still go to the old
    // link and would not cause a second hello.
    ASSERT_TRUE(run_until([&] { return !client->is_hello_done(); }));
    client->fetch_servers();
    ASSERT_TRUE(run_until([&] { return master.count("c_hello") == 2 && client->is_hello_done(); }));
    EXPECT_EQ(master.host().last("c_hello")->args.back(), Variant(cut));
}

// An empty name in the identity means "no change"; adopting it would wipe the name the player had
// chosen.
TEST_F(MasterClientTest, AnEmptyNicknameFromTheMasterKeepsTheStoredOne)
{
    engine::test::TempDir dir;
    auto store = std::make_shared<LocalStore>(dir.path(), harness.clock());
    store->load_store();
    store->nickname = "Ada";
    client->store = store;
    master.hello_identity_only("");
    client->fetch_servers();
    ASSERT_TRUE(hello_done());
    EXPECT_EQ(store->nickname, "Ada");
}

// The capture starts before the first request, so it covers dial, hello, identity and a denied
// join. The server id is on the list of strings that must not appear too.
TEST_F(MasterClientTest, DeviceIdsAndNicknamesAreNeverLogged)
{
    engine::test::TempDir dir;
    auto store = std::make_shared<LocalStore>(dir.path(), harness.clock());
    store->load_store();
    store->nickname = "GeheimNick";
    client->store = store;
    master.hello_identity_only("AndererNick");
    master.join_deny("Server voll");
    engine::test::LogCapture log;
    client->request_join(server("offi-01"), "pw-geheim");
    ASSERT_TRUE(run_until([&] { return joins->count() == 1; }));
    for (const char* secret : {store->device_id.c_str(), "GeheimNick", "AndererNick", "pw-geheim", "offi-01"})
    {
        EXPECT_FALSE(log.contains(secret)) << secret;
    }
    // The password never goes to the master.
    for (const auto& call : master.host().received())
    {
        // Looks at each argument of each call the master received, not only at the join request,
        // so the password cannot slip out through another call either.
        for (const Variant& arg : call.args)
        {
            EXPECT_NE(arg, Variant("pw-geheim"));
        }
    }
}

// The reason is the master's own text, passed on as it is. The id is added by the client from its
// pending join, as the answer itself does not name a server.
TEST_F(MasterClientTest, AnUnknownServerIsDeniedWithTheMastersReasonAndTheId)
{
    master.join_grant({"offi-01"}, "10.0.0.9", 24600, "0.1.0");
    client->request_join(server("ghost-9"), "");
    ASSERT_TRUE(run_until([&] { return joins->count() == 1; }));
    EXPECT_EQ(std::get<0>(joins->last()), join_info(false, "Server unbekannt oder offline", "ghost-9"));
}

// Outside mock mode a detail request is answered from the record passed in. The signal carries a
// copy with the list values kept and the detail fields reset, so the old description "alt" does
// not come back as if it were fresh.
TEST_F(MasterClientTest, RealModeDetailAnswersAtOnceWithoutTheMaster)
{
    auto info = server("offi-01");
    info->server_name = "Veltrane Official EU";
    info->players = 3;
    info->description = "alt";
    info->has_detail = true;
    client->fetch_detail(info);
    // Asserted without stepping a frame: the signal is emitted before fetch_detail returns.
    ASSERT_EQ(details->count(), 1u);
    const ServerInfoPtr& copy = std::get<0>(details->last());
    EXPECT_NE(copy, info);
    EXPECT_EQ(copy->id, "offi-01");
    EXPECT_EQ(copy->server_name, "Veltrane Official EU");
    EXPECT_EQ(copy->players, 3);
    EXPECT_FALSE(copy->has_detail);
    EXPECT_EQ(copy->description, "");
    EXPECT_TRUE(client->last_list_ok);
    // The extra frames make sure that the request did not start a dial on the side.
    run_for(0.5);
    EXPECT_EQ(client->multiplayer_root(), nullptr);
    EXPECT_TRUE(master.host().received().empty());
}

TEST_F(MasterClientTest, AJoinWithoutAServerIdIsRefusedAtOnce)
{
    // The first join has to stay unanswered, so that there is a pending id which the refused joins
    // below could wrongly overwrite.
    master.join_withhold();
    client->request_join(server("offi-01"), "");
    ASSERT_TRUE(run_until([&] { return master.count("c_join_request") == 1; }));
    // A null record and a record with an empty id are refused in the same way, so a caller may
    // pass on an empty selection.
    for (const ServerInfoPtr& info : {server(""), ServerInfoPtr()})
    {
        joins->clear();
        client->request_join(info, "");
        ASSERT_EQ(joins->count(), 1u);
        // Unlike a failure of the link, this refusal does carry the server_id key, with an empty
        // string in it.
        EXPECT_EQ(std::get<0>(joins->last()), join_info(false, "Kein Server gewählt", Variant("")));
    }
    // The join already waiting keeps its id and is the only one asked.
    EXPECT_EQ(client->pending_join_id(), "offi-01");
    run_for(0.5);
    EXPECT_EQ(master.join_requests(), std::vector<std::string>{"offi-01"});
}

// The check of the id comes before the dial: with no link yet, a refused join must not open one or
// leave anything waiting.
TEST_F(MasterClientTest, AJoinWithoutAServerIdNeitherQueuesNorConnects)
{
    client->request_join(server(""), "");
    ASSERT_EQ(joins->count(), 1u);
    EXPECT_FALSE(client->is_connecting());
    run_for(0.5);
    EXPECT_EQ(client->multiplayer_root(), nullptr);
}

// A refusal is reported by the return value and the lines are not queued, so the caller has to
// keep them. It is checked in two states: with no link at all, and with a hello sent but not yet
// answered.
TEST_F(MasterClientTest, SendLogBatchRefusesBeforeTheHello)
{
    master.hello_withhold();
    const engine::PackedStringArray lines = {"[12:00:00] eins", "[12:00:01] zwei"};
    EXPECT_FALSE(client->send_log_batch(lines));
    client->fetch_servers();
    ASSERT_TRUE(run_until([&] { return master.count("c_hello") == 1; }));
    EXPECT_FALSE(client->send_log_batch(lines));
    // Gives a batch that was sent in spite of the false result time to reach the master.
    run_for(0.5);
    EXPECT_TRUE(master.log_batches().empty());

    // The identity is sent by hand to end the withheld hello, after which the same call succeeds.
    master.send(master.host().peers().front(), "s_identity", {Variant("d"), Variant(""), Variant(false)});
    ASSERT_TRUE(hello_done());
    EXPECT_TRUE(client->send_log_batch(lines));
    ASSERT_TRUE(run_until([&] { return master.log_batches().size() == 1; }));
    EXPECT_EQ(master.log_batches().front(), lines);
}

// --- Time-outs ---

TEST_F(MasterClientTest, ARearmedListTimeOutLeavesTheEarlierTimerInert)
{
    master.withhold_list();
    client->fetch_servers();
    ASSERT_TRUE(run_until([&] { return master.count("c_get_server_list") == 1; }));
    run_for(5.0);
    client->fetch_servers();  // in flight: re-arms the 8 s
    run_for(4.0);             // the first timer ran out here
    EXPECT_TRUE(failures->empty());
    // The second request came at 5 s, so its time-out falls at 5 + 8 = 13 s. The clock stood at 9
    // s and now goes to 13.5 s, which gives exactly one failure.
    run_for(4.5);
    EXPECT_EQ(failed_kinds(), std::vector<std::string>{"list"});
    EXPECT_FALSE(client->last_list_ok);
    // Longer than a full 8 s, so a timer that was still armed would show up as a second failure.
    run_for(9.0);
    EXPECT_EQ(failures->count(), 1u);
}

// Two list requests reach the master but only one answer comes back. That answer has to disarm the
// time-out for both, or the list would be reported as failed after it had arrived.
TEST_F(MasterClientTest, TheFirstListAnswerDisarmsTheListTimeOut)
{
    master.withhold_list();
    client->fetch_servers();
    ASSERT_TRUE(run_until([&] { return master.count("c_get_server_list") == 1; }));
    run_for(3.0);
    client->fetch_servers();
    // A repeated list is sent again even while one is in flight, unlike repeated requests before
    // the hello, which are merged.
    ASSERT_TRUE(run_until([&] { return master.count("c_get_server_list") == 2; }));
    master.send(master.host().peers().front(), "s_server_list", {Variant(Array())});
    ASSERT_TRUE(run_until([&] { return lists->count() == 1; }));
    // The time-outs would have fallen about 8 s and 11 s after the first request; 10 s more takes
    // the clock past both.
    run_for(10.0);
    EXPECT_TRUE(failures->empty());
    EXPECT_TRUE(client->last_list_ok);
}

// A time-out reports the join as failed but does not forget its id. The late answer can then still
// be tied to its server, and it arrives as a second result.
TEST_F(MasterClientTest, AJoinTimeOutKeepsThePendingIdForALateAnswer)
{
    master.join_withhold();
    client->request_join(server("offi-01"), "");
    ASSERT_TRUE(run_until([&] { return master.count("c_join_request") == 1; }));
    run_for(7.5);
    EXPECT_TRUE(joins->empty());
    // The clock goes from 7.5 s to 8.5 s, across the 8 s limit for a join.
    run_for(1.0);
    ASSERT_EQ(joins->count(), 1u);
    EXPECT_EQ(std::get<0>(joins->last()), join_info(false, "Master-Join ohne Antwort (Timeout)", "offi-01"));
    EXPECT_EQ(client->pending_join_id(), "offi-01");

    // The late answer ends the join for good: it is reported with the kept id, and the pending id
    // is cleared after it.
    master.send(master.host().peers().front(), "s_join_result",
                {Variant(false), Variant("Server voll"), Variant(""), Variant(int64_t{0}), Variant("")});
    ASSERT_TRUE(run_until([&] { return joins->count() == 2; }));
    EXPECT_EQ(std::get<0>(joins->last()), join_info(false, "Server voll", "offi-01"));
    EXPECT_EQ(client->pending_join_id(), "");
}

// An answer counts only while a join is pending. Others are dropped without a signal, and the
// warning is limited in rate, so a flood of answers cannot flood the log.
TEST_F(MasterClientTest, JoinResultsNobodyAskedForAreDroppedWithOneWarning)
{
    engine::test::LogCapture log;
    master.hello_identity_only();
    master.join_grant({"offi-01"}, "10.0.0.9", 24600, "0.1.0");
    // The list request serves only to bring the link up; no join is asked for at this point.
    client->fetch_servers();
    ASSERT_TRUE(hello_done());
    const std::vector<Variant> granted = {Variant(true), Variant(""), Variant("10.0.0.9"),
                                          Variant(int64_t{24600}), Variant("0.1.0")};
    for (int i = 0; i < 1000; ++i)
    {
        master.send(master.host().peers().front(), "s_join_result", granted);
    }
    run_for(0.5);
    EXPECT_TRUE(joins->empty());
    EXPECT_EQ(log.count("MasterClient: Join-Antwort ohne Anfrage verworfen"), 1u);

    // An asked join is answered once; the master's extra copies are dropped as well.
    client->request_join(server("offi-01"), "");
    ASSERT_TRUE(run_until([&] { return joins->count() == 1; }));
    EXPECT_TRUE(std::get<0>(joins->last()).get("ok").as_bool());
    master.send(master.host().peers().front(), "s_join_result", granted);
    run_for(0.5);
    EXPECT_EQ(joins->count(), 1u);

    // The next warning after the interval says how many were held back.
    run_for(static_cast<double>(engine::WarningLimiter::DEFAULT_INTERVAL_MS) / 1000.0);
    // Of the first 1000 answers one was logged and 999 were held back. The copy sent after the
    // real join makes it 1000, the number that this next warning has to state.
    master.send(master.host().peers().front(), "s_join_result", granted);
    run_for(0.5);
    EXPECT_TRUE(log.contains("MasterClient: Join-Antwort ohne Anfrage verworfen, 1000 weitere unterdrückt"));
    EXPECT_EQ(joins->count(), 1u);
}

// The master's ok is not enough: a port outside 1 to 65535 turns a granted join into a failed one,
// reported with the client's own text and the id. The port arrives as a 64-bit number and has to
// be checked before it is narrowed, as 65536 cut to 16 bits would be 0.
TEST_F(MasterClientTest, AGrantedJoinWithAPortOutOfRangeIsAFailedJoin)
{
    master.hello_identity_only();
    for (const int64_t port : {int64_t{0}, int64_t{-1}, int64_t{65536}, int64_t{1} << 40})
    {
        SCOPED_TRACE(port);
        joins->clear();
        master.join_grant({"offi-01"}, "10.0.0.9", port, "0.1.0");
        client->request_join(server("offi-01"), "");
        ASSERT_TRUE(run_until([&] { return joins->count() == 1; }));
        EXPECT_EQ(std::get<0>(joins->last()),
                  join_info(false, "Ungültige Server-Adresse vom Master", "offi-01"));
    }
    joins->clear();
    // The highest valid port has to pass, which pins the upper end of the range against an
    // off-by-one.
    master.join_grant({"offi-01"}, "10.0.0.9", 65535, "0.1.0");
    client->request_join(server("offi-01"), "");
    ASSERT_TRUE(run_until([&] { return joins->count() == 1; }));
    EXPECT_TRUE(std::get<0>(joins->last()).get("ok").as_bool());
    EXPECT_EQ(std::get<0>(joins->last()).get("port"), Variant(int64_t{65535}));
}

// The hello has its own limit of 6 s: nothing has failed at 5.5 s, and both waiting requests have
// failed by 6.5 s. They are then forgotten, so the late identity readies the link without bringing
// them back.
TEST_F(MasterClientTest, AHelloTimeOutFailsWaitingRequestsOnceAndALateIdentityStillCounts)
{
    master.hello_withhold();
    client->fetch_servers();
    client->request_join(server("offi-01"), "");
    ASSERT_TRUE(run_until([&] { return master.count("c_hello") == 1; }));
    run_for(5.5);
    EXPECT_TRUE(failures->empty());
    run_for(1.0);
    EXPECT_EQ(failed_kinds(), std::vector<std::string>{"list"});
    ASSERT_EQ(joins->count(), 1u);
    // A failure of the link is reported without a server_id, unlike the time-out of a join that
    // was sent over a working link.
    EXPECT_EQ(std::get<0>(joins->last()), join_info(false, "Master-Hello ohne Antwort (Timeout)"));
    EXPECT_FALSE(client->is_connecting());

    // The transport stays: a late identity makes the link ready without a new dial.
    master.send(master.host().peers().front(), "s_identity", {Variant("d"), Variant(""), Variant(false)});
    ASSERT_TRUE(hello_done());
    // Runs past the 8 s limits of list and join, so a time-out left armed for the failed requests
    // would be noticed.
    run_for(10.0);
    EXPECT_EQ(failures->count(), 1u);
    EXPECT_EQ(joins->count(), 1u);
    EXPECT_EQ(master.count("c_hello"), 1u);
}

// --- Failures of the link ---

struct FailureCase
{
    // Names the row in the trace of a failed assertion.
    const char* what;
    // Prepares the failure. It runs after the recorders are connected and before the first
    // request, so it may change the master's behaviour or the client's own settings.
    std::function<void(FakeMaster&, MasterClient&)> arrange;
    // The exact text expected in the join result; request_failed only carries the kind "list".
    const char* reason;
    bool torn_down;  ///< the client no longer holds a transport
};

// Each row queues a list and a join and expects one failure for each, whatever broke the link. A
// UI that waits for an answer relies on getting one, and on getting it only once.
TEST_F(MasterClientTest, EveryLinkFailureFailsEachWaitingRequestOnceWithItsText)
{
    const FailureCase cases[] = {
        {"gate",
         [](FakeMaster& m, MasterClient&) { m.hello_gate_rejected("0.3.0", "Client zu alt (min 0.3.0)"); },
         "Client zu alt (min 0.3.0)", true},
        {"error", [](FakeMaster& m, MasterClient&) { m.hello_error("E_DB", "Datenbank nicht bereit"); },
         "Datenbank nicht bereit", false},
        {"dropped before identity", [](FakeMaster& m, MasterClient&) { m.hello_disconnect(); },
         "Master-Verbindung getrennt", true},
        {"no identity", [](FakeMaster& m, MasterClient&) { m.hello_withhold(); },
         "Master-Hello ohne Antwort (Timeout)", false},
        // Nobody listens any more: the dial never completes and the 6 s of virtual time run out first.
        {"silent dial", [](FakeMaster& m, MasterClient&) { m.host().multiplayer().clear_peer(); },
         "Master-Hello ohne Antwort (Timeout)", false},
        {"refused", [](FakeMaster& m, MasterClient&) { m.host().enet()->set_refuse_new_connections(true); },
         "Master nicht erreichbar", true},
        {"bad port", [](FakeMaster&, MasterClient& c) { c.master_port = 70000; },
         "Master nicht erreichbar (connect 6)", false},
    };
    for (const FailureCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each row has its own master, tree and client, so a link that is left up or a changed
        // port cannot affect the next row.
        FakeMaster m;
        ASSERT_TRUE(m.start());
        TreeHarness h;
        auto* mc = h.root()->create_child<MasterClient>(MasterClient::NODE_NAME);
        mc->master_port = m.port();
        FailRecorder failed(mc->request_failed);
        JoinRecorder joined(mc->join_result);
        c.arrange(m, *mc);

        mc->fetch_servers();
        mc->request_join(server("offi-01"), "");
        // 60 * 8 frames are 8 s, enough for the rows that fail only through the 6 s hello
        // time-out.
        ASSERT_TRUE(m.host().run_until(
            h, [&] { return joined.count() > 0; }, 60 * 8));
        // Another 20 s go by before the counts are checked, to catch a time-out that reports the
        // same request a second time.
        m.host().run_frames(h, 60 * 20);

        ASSERT_EQ(failed.count(), 1u);
        EXPECT_EQ(std::get<0>(failed.last()), "list");
        ASSERT_EQ(joined.count(), 1u);
        EXPECT_EQ(std::get<0>(joined.last()), join_info(false, c.reason));
        EXPECT_FALSE(mc->is_hello_done());
        EXPECT_FALSE(mc->is_connecting());
        // The queued join was never sent, and its failure leaves no id behind that a later answer
        // could be matched with.
        EXPECT_EQ(mc->pending_join_id(), "");
        // Checked in one direction only: for the rows marked false nothing is asserted about the
        // transport.
        if (c.torn_down)
        {
            EXPECT_FALSE(mc->multiplayer_root()->has_peer());
        }
        // The master must not have seen either request, as nothing but the hello may go out before
        // the identity has arrived.
        EXPECT_EQ(m.count("c_get_server_list"), 0u);
        EXPECT_EQ(m.count("c_join_request"), 0u);
    }
}

TEST_F(MasterClientTest, AnIpv6MasterIsNotReachableOverThisTransport)
{
    // ENet here speaks IPv4 only: an IPv6 literal does not resolve, so the dial is refused at once with the
    // platform's code 2 and nothing waits for a time-out.
    client->master_host = "::1";
    client->fetch_servers();
    // No frame has been stepped, so the failure was reported from within fetch_servers itself.
    ASSERT_EQ(failures->count(), 1u);
    // The failed dial does not block the client: the next request tries again and gets its own
    // answer at once.
    client->request_join(server("offi-01"), "");
    ASSERT_EQ(joins->count(), 1u);
    EXPECT_EQ(std::get<0>(joins->last()), join_info(false, "Master nicht erreichbar (connect 2)"));
    EXPECT_FALSE(client->is_connecting());
}

// Here the requests have already been sent, not only queued. Losing the link fails both straight
// away instead of leaving them to their 8 s time-outs.
TEST_F(MasterClientTest, TheLinkDroppingFailsRequestsInFlightOnce)
{
    master.withhold_list();
    master.join_withhold();
    client->fetch_servers();
    client->request_join(server("offi-01"), "");
    // Wait until the master has received both calls; otherwise the drop might hit requests that
    // are still queued.
    ASSERT_TRUE(run_until(
        [&] { return master.count("c_join_request") == 1 && master.count("c_get_server_list") == 1; }));
    master.host().disconnect(master.host().peers().front());
    ASSERT_TRUE(run_until([&] { return joins->count() == 1; }));
    EXPECT_EQ(failed_kinds(), std::vector<std::string>{"list"});
    EXPECT_EQ(std::get<0>(joins->last()), join_info(false, "Master-Verbindung getrennt"));
    EXPECT_FALSE(client->is_hello_done());
    // The time-outs went with the link.
    run_for(10.0);
    EXPECT_EQ(failures->count(), 1u);
    EXPECT_EQ(joins->count(), 1u);
}

// An error answer fails the request but leaves the transport open with no completed hello. The
// next request does not reuse that transport; it dials again and starts with a new hello.
TEST_F(MasterClientTest, AfterAnErrorTheNextRequestDialsAnewAndClosesTheOldTransport)
{
    master.hello_error("E1", "Wartung");
    client->fetch_servers();
    ASSERT_TRUE(run_until([&] { return failures->count() == 1; }));
    ASSERT_EQ(master.host().peers().size(), 1u);
    // The peer id is kept to tell the old connection from the new one at the end, since the number
    // of peers alone is 1 in both cases.
    const int first = master.host().peers().front();
    EXPECT_TRUE(client->multiplayer_root()->has_peer());  // the link stays up after s_error

    master.hello_identity_only();
    master.serve_list(Array());
    client->fetch_servers();
    ASSERT_TRUE(run_until([&] { return lists->count() == 1; }));
    EXPECT_EQ(master.count("c_hello"), 2u);
    // The replaced transport was closed: the master sees only the new connection.
    ASSERT_TRUE(run_until(
        [&] { return master.host().peers().size() == 1 && master.host().peers().front() != first; }));
}

// In contrast to an error answer, a rejection at the gate makes the client close its transport
// without waiting for another request.
TEST_F(MasterClientTest, AfterAGateRejectionTheMasterSeesTheLinkGo)
{
    master.hello_gate_rejected("0.3.0", "Zu alt");
    client->fetch_servers();
    ASSERT_TRUE(run_until([&] { return failures->count() == 1; }));
    ASSERT_TRUE(run_until([&] { return master.host().peers().empty(); }));
}

// --- Moving and freeing ---

TEST_F(MasterClientTest, TheLinkSurvivesMovesAndClosesOnlyWhenFreed)
{
    master.serve_list(Array());
    client->fetch_servers();
    ASSERT_TRUE(run_until([&] { return lists->count() == 1; }));
    // This shared pointer outlives the client, so the last check can still ask whether freeing the
    // client closed the peer.
    const std::shared_ptr<engine::MultiplayerRoot> mp = client->multiplayer_root();
    ASSERT_NE(mp, nullptr);
    EXPECT_EQ(roots().registered_path(mp.get()), "/root/MasterClient");

    engine::Node* bridge = harness.root()->create_child<engine::Node>("MatchBridge");
    engine::Node* other = harness.root()->create_child<engine::Node>("Hub");
    // Moves twice, so that leaving a path which is itself the result of a move is covered as well.
    for (engine::Node* parent : {bridge, other})
    {
        SCOPED_TRACE(parent->name());
        ASSERT_TRUE(client->reparent(parent));
        // Registers the link under the new path at once. Without this call the registration would
        // still name the old path until a later frame.
        client->rebind_multiplayer();
        EXPECT_EQ(roots().registered_path(mp.get()), client->get_path());
        EXPECT_EQ(roots().registered_count(), 1u);  // the old path's registration is gone
        // The protocol node has to resolve to the client's own link, or its calls would go out
        // over a different root.
        EXPECT_EQ(&roots().for_node(client->protocol()), mp.get());
        EXPECT_TRUE(client->is_hello_done());

        // Traffic is checked in both directions after each move: a log batch from client to
        // master, then a list request whose answer has to find its way back to the new path.
        const size_t batches = master.log_batches().size();
        EXPECT_TRUE(client->send_log_batch({"nach dem Umzug"}));
        ASSERT_TRUE(run_until([&] { return master.log_batches().size() == batches + 1; }));
        const size_t before = lists->count();
        client->fetch_servers();
        ASSERT_TRUE(run_until([&] { return lists->count() == before + 1; }));
    }
    // One hello and one peer over both moves: the link was carried along, not dialled again.
    EXPECT_EQ(master.count("c_hello"), 1u);
    EXPECT_EQ(master.host().peers().size(), 1u);

    // Freeing ends what moving did not: the master sees the peer go, the registration is removed
    // and the transport is closed.
    client->queue_free();
    ASSERT_TRUE(run_until([&] { return master.host().peers().empty(); }));
    EXPECT_EQ(roots().registered_count(), 0u);
    EXPECT_FALSE(mp->has_peer());
}

// Does without the explicit rebind call. The client has to notice the changed path itself, early
// enough for the answer to a request made right after the move.
TEST_F(MasterClientTest, AMovedClientRebindsOnTheNextFrameWithoutBeingAsked)
{
    master.serve_list(Array());
    client->fetch_servers();
    ASSERT_TRUE(run_until([&] { return lists->count() == 1; }));
    engine::Node* bridge = harness.root()->create_child<engine::Node>("MatchBridge");
    ASSERT_TRUE(client->reparent(bridge));
    // A list answered right after the move is not lost to the old path.
    client->fetch_servers();
    ASSERT_TRUE(run_until([&] { return lists->count() == 2; }));
    EXPECT_EQ(roots().registered_path(client->multiplayer_root().get()), "/root/MatchBridge/MasterClient");
}

// The link belongs to the object, not to its place in the tree. Outside the tree the client stays
// connected until its owner destroys it.
TEST_F(MasterClientTest, RemovingWithoutFreeingKeepsTheLinkUntilDestroyed)
{
    client->fetch_servers();
    ASSERT_TRUE(hello_done());
    // remove_child hands over ownership, so from here `held` alone keeps the client alive.
    std::unique_ptr<engine::Node> held = harness.root()->remove_child(client);
    run_for(0.5);
    EXPECT_EQ(master.host().peers().size(), 1u);
    held.reset();
    ASSERT_TRUE(run_until([&] { return master.host().peers().empty(); }));
    EXPECT_EQ(roots().registered_count(), 0u);
}

// --- Freeing from inside the signals ---

TEST_F(MasterClientTest, AListHandlerMayFreeTheClientInsideThePoll)
{
    master.serve_list(Array());
    client->servers_received.connect(nullptr, [this](const std::vector<ServerInfoPtr>&) {
        // The client is destroyed when this handler returns, while its own signal is still being
        // emitted. After the emission the client must not touch any of its members.
        std::unique_ptr<engine::Node> gone = harness.root()->remove_child(client);
        client = nullptr;
    });
    // A sibling added after the client, so that the tree still has a node to go on to once the
    // client has vanished in the middle of a frame.
    harness.root()->create_child<engine::Node>("Witness");
    client->fetch_servers();
    ASSERT_TRUE(run_until([&] { return client == nullptr; }));
    ASSERT_TRUE(run_until([&] { return master.host().peers().empty(); }));
    EXPECT_EQ(roots().registered_count(), 0u);
}

// The link failure has two requests to report, and the handler of the first one destroys the
// client. The code that reports them has to notice this and stop before the join.
TEST_F(MasterClientTest, AFailureHandlerMayFreeTheClientAndNoLaterRequestIsReported)
{
    master.hello_disconnect();
    // Connected after the recorder from SetUp, which therefore stores the emission before this
    // handler destroys the client.
    client->request_failed.connect(nullptr, [this](const std::string&) {
        std::unique_ptr<engine::Node> gone = harness.root()->remove_child(client);
        client = nullptr;
    });
    client->fetch_servers();
    client->request_join(server("offi-01"), "");
    ASSERT_TRUE(run_until([&] { return client == nullptr; }));
    // Stepping on for 8 s shows that nothing left over from the freed client fires later.
    run_for(8.0);
    // The recorder saw the list fail before the handler freed the client; the join is never reported.
    EXPECT_EQ(failures->count(), 1u);
    EXPECT_TRUE(joins->empty());
}

// The same freedom holds for a result that comes from a timer: the handler destroys the client
// from within the time-out.
TEST_F(MasterClientTest, ATimeOutHandlerMayFreeTheClient)
{
    master.join_withhold();
    client->join_result.connect(nullptr, [this](const Dictionary&) {
        std::unique_ptr<engine::Node> gone = harness.root()->remove_child(client);
        client = nullptr;
    });
    client->request_join(server("offi-01"), "");
    ASSERT_TRUE(run_until([&] { return master.count("c_join_request") == 1; }));
    // 8.5 s is past the 8 s join limit, so the handler has run by the end of this call.
    run_for(8.5);
    EXPECT_EQ(client, nullptr);
    ASSERT_TRUE(run_until([&] { return master.host().peers().empty(); }));
}

// --- Mock mode ---

struct MockServerRow
{
    const char* id;
    const char* name;
    const char* type;
    const char* region;
    int64_t players;
    int64_t ping_ms;
    bool password;
};

// In mock mode each request is answered before the call returns. That is why there is no fake
// master here and no frame is stepped between a request and its check.
TEST(MasterClientMockTest, ListDetailAndJoinComeFromTheBuiltInTables)
{
    TreeHarness harness;
    auto* client = harness.root()->create_child<MasterClient>(MasterClient::NODE_NAME);
    // Set after the client has entered the tree and in force from the next request on.
    client->mock_mode = true;
    ListRecorder lists(client->servers_received);
    DetailRecorder details(client->detail_received);
    JoinRecorder joins(client->join_result);
    FailRecorder failures(client->request_failed);

    client->fetch_servers();
    ASSERT_EQ(lists.count(), 1u);
    EXPECT_TRUE(client->last_list_ok);
    const MockServerRow rows[] = {
        {"offi-01", "Veltrane Official EU", "official", "EU-Central", 3, 24, false},
        {"comm-07", "Sniperberge [DE]", "community", "EU-Central", 8, 41, false},
        {"comm-12", "Weitschuss-Arena", "community", "EU-West", 16, 63, true},
        {"offi-02", "Veltrane Official NA", "official", "NA-East", 0, 118, false},
    };
    const std::vector<ServerInfoPtr>& list = std::get<0>(lists.last());
    ASSERT_EQ(list.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(rows[i].id);
        const ServerInfo& s = *list[i];
        EXPECT_EQ(s.id, rows[i].id);
        EXPECT_EQ(s.server_name, rows[i].name);
        EXPECT_EQ(s.type, rows[i].type);
        EXPECT_EQ(s.region, rows[i].region);
        EXPECT_EQ(s.map, "Testmap");
        EXPECT_EQ(s.mode, "tdm");
        EXPECT_EQ(s.version_min, "0.1.0");
        EXPECT_EQ(s.players, rows[i].players);
        EXPECT_EQ(s.max_players, 16);
        EXPECT_EQ(s.ping_ms, rows[i].ping_ms);
        EXPECT_EQ(s.has_password, rows[i].password);
    }
    // list[2] is comm-12 with 16 of 16 players, the one full server in the table.
    EXPECT_TRUE(list[2]->is_full());

    // Detail: official and community descriptions, the shared rules, rotation, match rules and teams.
    for (const char* id : {"offi-02", "comm-07"})
    {
        SCOPED_TRACE(id);
        details.clear();
        // The record passed in holds nothing but the id, so the detail checked below must come
        // from the built-in tables.
        client->fetch_detail(server(id));
        ASSERT_EQ(details.count(), 1u);
        const ServerInfo& d = *std::get<0>(details.last());
        EXPECT_EQ(d.id, id);
        EXPECT_TRUE(d.has_detail);
        // The description follows the kind of server: offi-02 gets the official text, comm-07 the
        // community one.
        EXPECT_EQ(d.description, std::string(id).starts_with("offi")
                                     ? "Der offizielle Veltrane-Server. Sniper-Only TDM auf der M1-Testmap."
                                     : "Community-Server, welcome!");
        EXPECT_EQ(d.rules, "Sniper-Only, Friendly Fire aus, kein Cheaten, fair bleiben.");
        EXPECT_EQ(d.rotation, Array{Variant("Testmap")});
        EXPECT_EQ(d.match_duration_label(), "15 min");
        EXPECT_EQ(d.kill_limit_label(), "–");
        EXPECT_EQ(d.match_rules.get("team_size", {}), Variant(int64_t{8}));
        ASSERT_EQ(d.teams.size(), 2u);
        const Dictionary a = d.teams[0].as_dictionary();
        const Dictionary b = d.teams[1].as_dictionary();
        EXPECT_EQ(a.get("name", {}), Variant("Team A"));
        EXPECT_EQ(b.get("name", {}), Variant("Team B"));
        const Dictionary pa = a.get("players", {}).as_array()[0].as_dictionary();
        const Dictionary pb = b.get("players", {}).as_array()[0].as_dictionary();
        EXPECT_EQ(pa.get("id", {}), Variant("d1"));
        EXPECT_EQ(pa.get("kills", {}), Variant(int64_t{4}));
        EXPECT_EQ(pa.get("deaths", {}), Variant(int64_t{1}));
        EXPECT_EQ(pb.get("id", {}), Variant("d2"));
        EXPECT_EQ(pb.get("kills", {}), Variant(int64_t{2}));
        EXPECT_EQ(pb.get("deaths", {}), Variant(int64_t{3}));
        // The shown names are free to change; only an empty one would be wrong.
        EXPECT_FALSE(pa.get("name", {}).as_string().empty());
    }
    // The mock list hands out fresh records: a detail does not change the list's.
    EXPECT_FALSE(list[3]->has_detail);
    // A detail for an id outside the tables ends in request_failed with the kind "detail", and no
    // detail is emitted for it.
    client->fetch_detail(server("nope"));
    EXPECT_EQ(failures.count(), 1u);
    EXPECT_EQ(std::get<0>(failures.last()), "detail");

    struct JoinCase
    {
        const char* id;
        const char* password;
        const char* reason;  ///< null: granted
    };
    // comm-12 is refused as full even with the password that opens comm-07, and "WOB" shows that
    // case counts. An id missing from the list, such as "irgendwas", is still granted;
    // "nonexistent" is the one that plays the unknown server.
    const JoinCase join_cases[] = {
        {"comm-12", "wob", "Server voll"},
        {"comm-07", "", "Falsches Passwort"},
        {"comm-07", "WOB", "Falsches Passwort"},
        {"nonexistent", "", "Server unbekannt oder offline"},
        {"comm-07", "wob", nullptr},
        {"offi-01", "", nullptr},
        {"irgendwas", "", nullptr},
    };
    for (const JoinCase& c : join_cases)
    {
        SCOPED_TRACE(std::string(c.id) + "/" + c.password);
        joins.clear();
        client->request_join(server(c.id), c.password);
        ASSERT_EQ(joins.count(), 1u);
        const Dictionary& r = std::get<0>(joins.last());
        // Mock results carry no server_id, unlike a master's answer, so code that needs the id in
        // this mode has to read pending_join_id().
        EXPECT_FALSE(r.has("server_id"));
        // The id stays pending after the result, granted or refused, whereas an answer from a real
        // master clears it.
        EXPECT_EQ(client->pending_join_id(), c.id);
        if (c.reason != nullptr)
        {
            Dictionary expected;
            expected["ok"] = false;
            expected["reason"] = c.reason;
            // Compares the whole dictionary, so a refusal must not carry a host, a port or any
            // other extra key.
            EXPECT_EQ(r, expected);
        }
        else
        {
            EXPECT_EQ(r.get("ok", {}), Variant(true));
            EXPECT_EQ(r.get("port", {}), Variant(int64_t{24565}));
            EXPECT_EQ(r.get("map", {}), Variant("Testmap"));
            EXPECT_EQ(r.get("map_hash", {}), Variant("mockhash"));
            EXPECT_FALSE(r.get("host", {}).as_string().empty());
        }
    }
    // Mock mode has no master to take log lines, so batches are refused just as they are before a
    // hello.
    EXPECT_FALSE(client->send_log_batch({"x"}));
    EXPECT_EQ(client->multiplayer_root(), nullptr);
}

struct SwitchCase
{
    // Names the row in the trace of a failed assertion.
    const char* what;
    std::vector<std::string> args;
    Variant setting;  ///< nil: not set
    bool expected;
};

// The switch can only turn mock mode on. It counts when it is exactly "--mock" and stands after
// the "--" that splits engine arguments from game arguments; without it the setting decides, and
// with neither the mode is off.
TEST(MockModeTest, TheGameSwitchWinsOverTheSetting)
{
    const SwitchCase cases[] = {
        {"nothing", {}, Variant(), false},
        {"setting on", {}, Variant(true), true},
        {"setting off", {}, Variant(false), false},
        {"switch over setting off", {"--", "--mock"}, Variant(false), true},
        {"switch alone", {"--", "--fullscreen", "--mock"}, Variant(), true},
        {"engine half does not count", {"--mock"}, Variant(false), false},
        {"similar switch", {"--", "--mock-master"}, Variant(), false},
    };
    for (const SwitchCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto context = std::make_shared<engine::EngineContext>();
        context->command_line = engine::CommandLine(c.args);
        // A nil row leaves the setting absent, which is a different case from storing false.
        if (!c.setting.is_nil())
        {
            context->settings.set(MockMode::SETTING, c.setting);
        }
        EXPECT_EQ(MockMode::enabled(context.get()), c.expected);

        // The master client reads it once, on entering the tree.
        TreeHarness harness;
        // The context has to be in place before the client is created, because the client reads
        // the switch while it enters the tree.
        harness.tree().set_context(context);
        auto* client = harness.root()->create_child<MasterClient>(MasterClient::NODE_NAME);
        EXPECT_EQ(client->mock_mode, c.expected);
    }
    // A missing context means off; callers need no null check of their own.
    EXPECT_FALSE(MockMode::enabled(nullptr));
}

// The settings are read on the first entry into the tree only. A host changed later must not be
// overwritten when the client is moved.
TEST(MasterClientSettingsTest, HostAndPortComeFromTheSettingsOnceAndSurviveAMove)
{
    auto context = std::make_shared<engine::EngineContext>();
    context->settings.set(MasterClient::SETTING_MASTER_HOST, Variant("master.example"));
    context->settings.set(MasterClient::SETTING_MASTER_PORT, Variant(int64_t{25000}));
    TreeHarness harness;
    harness.tree().set_context(context);
    auto* client = harness.root()->create_child<MasterClient>(MasterClient::NODE_NAME);
    EXPECT_EQ(client->master_host, "master.example");
    EXPECT_EQ(client->master_port, 25000);
    // Differs from the setting on purpose: if the move read the settings again, the host would be
    // back at "master.example".
    client->master_host = "127.0.0.1";
    ASSERT_TRUE(client->reparent(harness.root()->create_child<engine::Node>("Bridge")));
    EXPECT_EQ(client->master_host, "127.0.0.1");
}

}  // namespace
}  // namespace game
