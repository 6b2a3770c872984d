// Tests for the match session's message set against the fake match server, and for the agreement of the
// client's declarations with the server's tables.
#include "game/net/match_net.h"

#include "engine/core/log.h"
#include "engine/core/warning_limiter.h"
#include "engine/io/sha256.h"
#include "tests/game/net/match_link_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/signal_recorder.h"

#include <cmath>
#include <limits>
#include <tuple>

namespace game::test {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::Transform3D;
using engine::Variant;
using engine::Vector3;
using engine::test::LogCapture;
using engine::test::ScriptedMethod;
using engine::test::SignalRecorder;

// Pairs the methods by name, so the two sides may list them in different orders. A failed ASSERT
// leaves only this helper; the caller goes on to its next node.
void expect_same_declarations(const engine::RemoteMethodTable& client,
                              const std::vector<ScriptedMethod>& server, size_t expected_count)
{
    // The fixed count notices a method added or dropped on both sides alike, which comparing the
    // two tables alone would accept. With equal sizes and distinct names, looking up every server
    // method in the client's table also rules out extra client methods.
    EXPECT_EQ(client.methods().size(), expected_count);
    ASSERT_EQ(client.methods().size(), server.size());
    for (const ScriptedMethod& s : server)
    {
        SCOPED_TRACE(s.name);
        const engine::RemoteMethod* c = client.find(s.name);
        // Has to stop here on a missing method, since c is dereferenced below.
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->permission, s.permission);
        EXPECT_EQ(c->mode, s.mode);
        EXPECT_EQ(c->channel, 0);
        EXPECT_EQ(s.channel, 0);
        ASSERT_EQ(c->args.size(), s.args.size());
        for (size_t i = 0; i < s.args.size(); ++i)
        {
            EXPECT_EQ(c->args[i].type, s.args[i].type) << "argument " << i;
            // The type comparison above does not look at this flag, so an argument open to any
            // type is ruled out separately.
            EXPECT_FALSE(c->args[i].any);
        }
        EXPECT_EQ(c->defaults, s.defaults);
    }
}

// The nodes are temporaries outside any tree, as the declarations need no link. Each one lives
// until its call has returned, which keeps its table valid during the comparison. The inner blocks
// end each trace before the next node's begins.
TEST(MatchLinkDeclarations, ClientAndServerDeclareTheSameMethods)
{
    {
        SCOPED_TRACE("MatchNet");
        expect_same_declarations(MatchNet().remote_methods(), FakeMatchServer::match_net_methods(), 13);
    }
    {
        SCOPED_TRACE("CombatNet");
        expect_same_declarations(CombatNet().remote_methods(), FakeMatchServer::combat_net_methods(), 32);
    }
    {
        SCOPED_TRACE("MapNet");
        expect_same_declarations(MapNet().remote_methods(), FakeMatchServer::map_net_methods(), 4);
    }
}

Transform3D at(double x, double y, double z)
{
    return Transform3D{engine::Basis{}, Vector3{x, y, z}};
}

using JoinAck = std::tuple<bool, std::string>;

// Sends the same join twice over one connection, without connect() in between. The second request
// must be answered in full again, not ignored as a duplicate.
TEST_F(MatchLinkTest, JoinIsAnsweredByAckThenSpawnDataAndAgainOnAResync)
{
    // Both listeners write into one list because the recorders below each see a single signal and
    // cannot tell which of the two came first.
    std::vector<std::string> order;
    match_net->join_ack_received.connect(nullptr, [&](bool, const std::string&) { order.push_back("ack"); });
    match_net->spawn_data_received.connect(nullptr, [&](const Dictionary&) { order.push_back("spawn"); });
    SignalRecorder<const Dictionary&> spawn(match_net->spawn_data_received);
    SignalRecorder<bool, const std::string&> ack(match_net->join_ack_received);

    for (int round = 0; round < 2; ++round)
    {
        match_net->send_join_request("0123456789abcdef0123456789abcdef", "Tester", "0.1.0");
        // Lets the request go up and both answers come down before the next round, so the rounds
        // cannot mix in the list.
        frames(3);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"ack", "spawn", "ack", "spawn"}));
    EXPECT_EQ(ack.last(), JoinAck(true, ""));
    ASSERT_EQ(spawn.count(), 2u);
    const Dictionary& data = std::get<0>(spawn.last());
    // Two keys and no more: an added key fails here even if the two checked below are right.
    EXPECT_EQ(data.size(), 2u);
    EXPECT_EQ(*data.find("map_size"), Variant(Array{Variant(100), Variant(100)}));
    EXPECT_EQ(*data.find("teams"), Variant(server.teams));  // unchanged, in the server's order
    EXPECT_EQ(server.host().last("join_request")->args.at(1), Variant("Tester"));
}

// Each case sets both server fields, so nothing carries over from the case before. An accepted
// join has an empty reason; a refused one carries the code as text.
TEST_F(MatchLinkTest, JoinRefusalsCarryTheirReasonCode)
{
    struct Case
    {
        const char* name;
        std::string password;       // of the server
        // A null pointer means that no password message is sent at all, which differs from sending
        // a wrong one. The first two cases expect the same answer for both.
        const char* auth;           // sent before the join, nullptr for none
        std::string refuse_reason;  // of the server
        JoinAck expected;
    };
    const Case cases[] = {
        {"protected, no password", "geheim", nullptr, "", {false, "wrong_password"}},
        {"protected, wrong password", "geheim", "falsch", "", {false, "wrong_password"}},
        {"protected, right password", "geheim", "geheim", "", {true, ""}},
        {"full", "", nullptr, "server_full", {false, "server_full"}},
        {"banned", "", nullptr, "banned", {false, "banned"}},
        {"old client", "", nullptr, "version", {false, "version"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.password = c.password;
        server.refuse_reason = c.refuse_reason;
        connect();  // a fresh connection: no password remembered
        // Made anew for each case, so the count of 1 below covers this case's answer alone.
        SignalRecorder<bool, const std::string&> ack(match_net->join_ack_received);
        if (c.auth != nullptr)
        {
            // Has to go out before the join request, because the server decides on the join with
            // the password it has received by then.
            match_net->send_auth(c.auth);
        }
        match_net->send_join_request("0123456789abcdef0123456789abcdef", "Tester", "0.1.0");
        frames(3);
        ASSERT_EQ(ack.count(), 1u);
        EXPECT_EQ(ack.last(), c.expected);
    }
}

// The restart notice arrives through the same signal as a join's answer, as a refusal with the
// code "server_restart". A listener therefore has to expect this signal without having asked for
// anything.
TEST_F(MatchLinkTest, ServerRestartNoticeReachesJoinedClientsAndJoinsWorkAfterwards)
{
    SignalRecorder<bool, const std::string&> ack(match_net->join_ack_received);
    match_net->send_join_request("0123456789abcdef0123456789abcdef", "Tester", "0.1.0");
    frames(3);
    server.announce_restart();
    frames(2);
    // One for the join's own answer and one for the notice.
    ASSERT_EQ(ack.count(), 2u);
    EXPECT_EQ(ack.last(), JoinAck(false, "server_restart"));
    // Joins again on the same connection; the notice does not end the link.
    match_net->send_join_request("0123456789abcdef0123456789abcdef", "Tester", "0.1.0");
    frames(3);
    EXPECT_EQ(ack.last(), JoinAck(true, ""));
}

// One choice brings two messages: the confirmation, then the current weather, which the client
// never asks for separately.
TEST_F(MatchLinkTest, SpawnChoiceIsConfirmedThenFollowedByTheWeather)
{
    std::vector<std::string> order;
    match_net->spawn_confirmed_received.connect(nullptr, [&](const Array&) { order.push_back("confirmed"); });
    match_net->weather_received.connect(nullptr,
                                        [&](const std::string& w) { order.push_back("weather " + w); });
    SignalRecorder<const Array&> confirmed(match_net->spawn_confirmed_received);
    match_net->send_spawn_choice("A2");
    frames(3);
    // Changed only after the frames above, so the first weather message still carries the fake's
    // starting value "mittag" and the change arrives as a second message, "abend".
    server.set_weather("abend");
    frames(2);
    EXPECT_EQ(order, (std::vector<std::string>{"confirmed", "weather mittag", "weather abend"}));
    EXPECT_EQ(std::get<0>(confirmed.last()), server.spawn_position);
    EXPECT_EQ(server.host().last("spawn_choice")->args.at(0), Variant("A2"));
}

// The scores and the time are all different (3, 5 and 42.5), so swapped arguments would show in
// the comparison.
TEST_F(MatchLinkTest, ScoreboardRequestIsAnswered)
{
    Dictionary row;
    row["peer_id"] = own_id();
    row["name"] = "Tester";
    row["team"] = "B";
    server.scoreboard_rows = Array{Variant(row)};
    server.team_a_score = 3;
    server.team_b_score = 5;
    server.time_remaining_s = 42.5;
    SignalRecorder<const Array&, int64_t, int64_t, double> board(match_net->scoreboard_received);
    match_net->send_scoreboard_request();
    frames(3);
    ASSERT_EQ(board.count(), 1u);
    EXPECT_EQ(board.last(), std::make_tuple(server.scoreboard_rows, int64_t{3}, int64_t{5}, 42.5));
}

// Steps server and client by hand instead of using frames(), to pin down the step in which the
// echo leaves: the server sends, the client answers within its own step, and the server reads the
// answer in its next one.
TEST_F(MatchLinkTest, PingIsEchoedUnchangedInTheSameCall)
{
    SignalRecorder<int64_t> probe(match_net->ping_probe_received);
    // Starts as true, so the check below also fails if the listener never ran.
    bool pong_before_listener = true;
    match_net->ping_probe_received.connect(nullptr, [&](int64_t) {
        // The echo leaves after the listeners ran.
        pong_before_listener = !net->in_flight().empty();
    });
    server.ping(own_id(), 1234);
    server.host().step_once();
    client.step_once(client.frame_time());  // handles the ping: the echo is on the wire before the next frame
    ASSERT_EQ(probe.count(), 1u);
    EXPECT_EQ(std::get<0>(probe.last()), 1234);
    EXPECT_FALSE(pong_before_listener);
    server.host().step_once();
    ASSERT_EQ(server.host().count("c_ms_pong"), 1u);
    EXPECT_EQ(server.host().last("c_ms_pong")->args.at(0), Variant(1234));
    EXPECT_EQ(server.host().last("c_ms_pong")->sender, own_id());
}

// The node is destroyed in the middle of its own signal. Since the echo comes after the listeners,
// the node's code has to notice that it is gone and send nothing.
TEST_F(MatchLinkTest, PingListenerMayFreeTheNode)
{
    match_net->ping_probe_received.connect(nullptr, [&](int64_t) {
        // Destroyed here, inside the emit; this closure dies with it, so the removal comes last.
        MatchNet* victim = match_net;
        // Cleared before the removal, because the closure's captured pointer to the fixture can't
        // be used once the closure is destroyed.
        match_net = nullptr;
        client.root()->remove_child(victim);
    });
    server.ping(own_id(), 77);
    // Enough frames for an echo to have reached the server, so the count of 0 below means that
    // none was sent.
    frames(3);
    EXPECT_EQ(match_net, nullptr);
    EXPECT_EQ(server.host().count("c_ms_pong"), 0u);
}

// A pose is sent without an id; the server puts the sender's id in front when it relays it. Bot
// poses take the same message with a negative id and go to both clients.
TEST_F(MatchLinkTest, PosesAreRelayedToTheOtherClientsWithTheSenderId)
{
    TreeHarness other;
    auto* other_net = other.root()->create_child<MatchNet>(MatchNet::NODE_NAME);
    other.tree().extension<engine::TreeMultiplayer>().default_root().set_peer(net->make_client());
    SignalRecorder<int64_t, const Transform3D&, const Transform3D&, const Transform3D&, int64_t, double> mine(
        match_net->pose_received);
    SignalRecorder<int64_t, const Transform3D&, const Transform3D&, const Transform3D&, int64_t, double>
        theirs(other_net->pose_received);
    // frames() steps only the fixture's client, so this loop drives both clients and then the
    // server.
    auto both = [&](int n) {
        for (int i = 0; i < n; ++i)
        {
            client.step_once(client.frame_time());
            other.step_once(other.frame_time());
            server.host().step_once();
        }
    };
    // Lets the second client's connection come up first; a pose relayed earlier would not reach
    // it.
    both(3);
    match_net->send_pose(at(0, 1.7, 0), at(-0.3, 1.2, -0.2), at(0.3, 1.2, -0.2));
    both(3);
    server.send_bot_pose(-4, at(5, 1.7, 5), at(5, 1, 5), at(5, 1, 5), 2, 3.5);
    both(3);
    EXPECT_EQ(server.host().last("c_ms_pos")->sender, own_id());
    // The first client's relayed pose, then the bot's.
    ASSERT_EQ(theirs.count(), 2u);
    EXPECT_EQ(std::get<0>(theirs.at(0)), own_id());
    EXPECT_EQ(std::get<1>(theirs.at(0)), at(0, 1.7, 0));
    EXPECT_EQ(std::get<0>(theirs.at(1)), -4);
    EXPECT_EQ(std::get<4>(theirs.at(1)), 2);
    EXPECT_EQ(std::get<5>(theirs.at(1)), 3.5);
    ASSERT_EQ(mine.count(), 1u);  // only the bot: the own frame is not relayed back
    EXPECT_EQ(std::get<0>(mine.last()), -4);
}

// Puts the bad number in a different place each time: a position, a basis, the last real of a pose
// and the scoreboard's time. A check that covers only some of the fields lets one of the cases
// through.
TEST_F(MatchLinkTest, NonFiniteRealsAndTransformsAreDroppedBeforeAnySignal)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    SignalRecorder<int64_t, const Transform3D&, const Transform3D&, const Transform3D&, int64_t, double> pose(
        match_net->pose_received);
    SignalRecorder<const Array&, int64_t, int64_t, double> board(match_net->scoreboard_received);
    struct Case
    {
        const char* method;
        std::vector<Variant> args;
        bool passes;
    };
    Transform3D bad_basis;
    // The position stays finite here, so testing the origin alone would not catch this transform.
    bad_basis.basis.y.y = nan;
    const Case cases[] = {
        {"s_ms_pos",
         {Variant(2), Variant(at(nan, 0, 0)), Variant(at(0, 0, 0)), Variant(at(0, 0, 0)), Variant(0),
          Variant(0.0)},
         false},
        {"s_ms_pos",
         {Variant(2), Variant(at(0, 0, 0)), Variant(bad_basis), Variant(at(0, 0, 0)), Variant(0),
          Variant(0.0)},
         false},
        {"s_ms_pos",
         {Variant(2), Variant(at(0, 0, 0)), Variant(at(0, 0, 0)), Variant(at(0, 0, 0)), Variant(0),
          Variant(-inf)},
         false},
        {"s_ms_scoreboard", {Variant(Array{}), Variant(0), Variant(0), Variant(inf)}, false},
        {"s_ms_pos",
         {Variant(2), Variant(at(1, 2, 3)), Variant(at(0, 0, 0)), Variant(at(0, 0, 0)), Variant(1),
          Variant(1.5)},
         true},
        {"s_ms_scoreboard", {Variant(Array{}), Variant(0), Variant(0), Variant(12)}, true},  // INT widens
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.method);
        // The recorders outlive the cases, so their counts are reset for each one.
        pose.clear();
        board.clear();
        LogCapture log;
        // Sent by method name with plain Variants, which allows values the message should never
        // carry.
        server.host().send(own_id(), "MatchNet", c.method, c.args);
        frames(2);
        // A case aims at one of the two signals, so the sum is 1 when the message passed and 0
        // when it was dropped.
        EXPECT_EQ(pose.count() + board.count(), c.passes ? 1u : 0u);
        EXPECT_EQ(log.contains("MatchNet: nicht endliche Zahl in '" + std::string(c.method) +
                               "' — Nachricht verworfen"),
                  !c.passes);
    }
}

// Of 500 bad calls the first writes a line and 499 are only counted. Once the interval is over,
// the next bad call writes the line again and adds the 499.
TEST_F(MatchLinkTest, AFloodOfNonFiniteCallsWarnsOncePerMethodAndInterval)
{
    LogCapture log;
    // Puts the limiter on the client's clock, so that stepping the client lets the interval pass
    // without real waiting.
    engine::WarningLimiter::set_shared_clock(&client.clock());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Variant> bad = {Variant(2),           Variant(at(nan, 0, 0)),
                                      Variant(at(0, 0, 0)), Variant(at(0, 0, 0)),
                                      Variant(0),           Variant(0.0)};
    for (int i = 0; i < 500; ++i)
    {
        server.host().send(own_id(), "MatchNet", "s_ms_pos", bad);
    }
    frames(3);
    const std::string line = "MatchNet: nicht endliche Zahl in 's_ms_pos' — Nachricht verworfen";
    EXPECT_EQ(log.count(line), 1u);
    // step() takes seconds, the interval is in milliseconds.
    client.step(static_cast<double>(engine::WarningLimiter::DEFAULT_INTERVAL_MS) / 1000.0);
    server.host().send(own_id(), "MatchNet", "s_ms_pos", bad);
    frames(2);
    // The clock belongs to this fixture's client while the limiter is shared, so the pointer is
    // withdrawn before the fixture is destroyed.
    engine::WarningLimiter::set_shared_clock(nullptr);
    // Counts 2 because the second warning begins with the same text and only adds the number of
    // suppressed calls.
    EXPECT_EQ(log.count(line), 2u);
    EXPECT_TRUE(log.contains(line + ", 499 weitere unterdrückt"));
}

}  // namespace
}  // namespace game::test
