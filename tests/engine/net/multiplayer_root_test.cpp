// Tests for multiplayer roots, remote calls and their receiver checks over the in-process loopback link.
#include "engine/net/multiplayer_root.h"

#include "engine/core/log.h"
#include "tests/engine/net/net_test_nodes.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <functional>

#include <functional>

namespace engine::test {
namespace {

// Looks the root up afresh through the tree's TreeMultiplayer extension at each call, so the tests
// need not keep a reference. It yields the tree's default root; roots registered at other paths
// are reached through their own shared_ptr or for_node().
MultiplayerRoot& default_mp(TreeHarness& h)
{
    return h.tree().extension<TreeMultiplayer>().default_root();
}

/// A server tree and a client tree joined by a loopback link, each with a ProtoNode "Proto" under the root.
class LoopbackPairTest : public ::testing::Test
{
protected:
    // The server's peer is in place before the client's is made, so the client has something to
    // connect to. A client is still CONNECTING right after set_peer(), and the two frames finish
    // the handshake. A fatal failure here makes gtest skip the test body, so the tests can take
    // the link as up.
    void SetUp() override
    {
        server_node = server.root()->create_child<ProtoNode>("Proto");
        client_node = client.root()->create_child<ProtoNode>("Proto");
        server_peer = net->make_server();
        default_mp(server).set_peer(server_peer);
        client_peer = net->make_client();
        default_mp(client).set_peer(client_peer);
        frames(2);
        ASSERT_EQ(default_mp(client).connection_status(), NetPeer::ConnectionStatus::CONNECTED);
    }

    // Steps the client before the server in each round. A call queued beforehand reaches either
    // end within one round, but what the server sends during its own step waits for the client's
    // step in the next round.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            client.step_once(client.frame_time());
            server.step_once(server.frame_time());
        }
    }

    /// Sends a raw packet from the client to the server and delivers it.
    void inject_to_server(std::vector<uint8_t> bytes)
    {
        // Goes straight into the network and so bypasses the checks that rpc_id() makes on the
        // sending side. The sender is the peer made in SetUp(); a test that gives the client
        // another peer does not update client_peer.
        net->inject(client_peer->unique_id(), SERVER_PEER_ID, 0, std::move(bytes));
        frames(1);
    }

    // Encodes a call without consulting any declaration, so a test can build paths, methods and
    // arguments that the sending side would refuse. The sequence number is passed explicitly by
    // the tests of ordered delivery; the others leave it at 0.
    std::vector<uint8_t> call_packet(std::string_view path, std::string_view method,
                                     std::vector<Variant> args, TransferMode mode = TransferMode::RELIABLE,
                                     uint32_t seq = 0)
    {
        std::vector<uint8_t> out;
        wire_encode_call(mode, seq, path, method, args, out);
        return out;
    }

    TreeHarness server;
    TreeHarness client;
    std::shared_ptr<LoopbackNetwork> net = LoopbackNetwork::create();
    std::shared_ptr<LoopbackPeer> server_peer;
    std::shared_ptr<LoopbackPeer> client_peer;
    // Plain pointers into the two trees, which own the nodes. They stay usable because no test of
    // this fixture removes them.
    ProtoNode* server_node = nullptr;
    ProtoNode* client_node = nullptr;
};

TEST_F(LoopbackPairTest, CallsReachTheOtherEndWithTheSenderId)
{
    const int client_id = default_mp(client).unique_id();
    // Ids above 1 mark clients, since 1 is the id of the serving side.
    EXPECT_GT(client_id, 1);
    EXPECT_TRUE(rpc_id(client_node, SERVER_PEER_ID, "c_ping", int64_t{42}));
    EXPECT_TRUE(client_node->hits.empty());  // never runs on the calling side
    frames(1);
    ASSERT_EQ(server_node->hits.size(), 1u);
    EXPECT_EQ(server_node->hits[0].sender, client_id);
    EXPECT_EQ(server_node->hits[0].args[0], Variant(42));
    EXPECT_EQ(default_mp(server).remote_sender_id(), 0);  // only while the handler runs

    EXPECT_TRUE(rpc_id(server_node, client_id, "s_pong", int64_t{43}));
    frames(1);
    ASSERT_EQ(client_node->hits.size(), 1u);
    EXPECT_EQ(client_node->hits[0].sender, SERVER_PEER_ID);
}

TEST_F(LoopbackPairTest, DefaultsFillTrailingArgumentsAndIntegersWidenToReals)
{
    // Four values for a method that has at least five parameters. The integer 120 sits where a
    // real is declared and must arrive as 120.0; the reverse, a real for a declared integer, is
    // refused in the test of bad calls below.
    const Variant args[] = {Variant(5), Variant(9), Variant("head"), Variant(120)};
    ASSERT_TRUE(default_mp(server).rpc(ALL_PEERS, server_node, "kill_feed", args));
    frames(1);
    ASSERT_EQ(client_node->hits.size(), 1u);
    const auto& got = client_node->hits[0].args;
    EXPECT_EQ(got[3], Variant(120.0));
    // Nothing was sent for index 4, so this value can come only from the declaration's default.
    EXPECT_EQ(got[4], Variant(""));
}

// One row of the table below: what goes into the packet and which piece of the log line must name
// the cause.
struct RefusalCase
{
    const char* name;
    std::string path;
    std::string method;
    std::vector<Variant> args;
    // A fragment searched for within the warning, not the whole line. Rewording the log text means
    // changing the rows too.
    const char* warning;
};

TEST_F(LoopbackPairTest, ReceiverDropsBadCallsWithTheCauseAndWithoutTheArguments)
{
    // Each row breaks one rule and keeps the rest valid where it can, so the warning shows which
    // check fired. The absolute path names the Proto node that really exists, so it is the form of
    // the path that gets it refused. The path "." does resolve, to a root node without remote
    // methods, hence the complaint about the method and not about the node.
    const RefusalCase cases[] = {
        {"missing node", "Nobody", "c_ping", {Variant(1)}, "kein Knoten unter diesem Pfad"},
        {"climbing out of the root",
         "../root/Proto",
         "c_ping",
         {Variant(1)},
         "kein Knoten unter diesem Pfad"},
        {"absolute path", "/root/Proto", "c_ping", {Variant(1)}, "kein Knoten unter diesem Pfad"},
        {"unknown method", "Proto", "c_nope", {Variant(1)}, "unbekannte Methode"},
        {"plain node", ".", "c_ping", {Variant(1)}, "unbekannte Methode"},
        {"server-only method from a client", "Proto", "s_pong", {Variant(1)}, "nur der Server darf"},
        {"too few arguments", "Proto", "c_ping", {}, "Argumente passen nicht"},
        {"too many arguments", "Proto", "c_ping", {Variant(1), Variant(2)}, "Argumente passen nicht"},
        {"real where an integer is declared", "Proto", "c_ping", {Variant(1.0)}, "Argumente passen nicht"},
        {"text where a transform is declared",
         "Proto",
         "c_pos",
         {Variant("geheim1"), Variant(Transform3D{}), Variant(Transform3D{})},
         "Argumente passen nicht"},
    };
    for (const RefusalCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Created anew for every row, so the count of one warning below covers this row alone.
        LogCapture log;
        inject_to_server(call_packet(c.path, c.method, c.args));
        EXPECT_TRUE(server_node->hits.empty());
        // Fatal because the next checks index the first warning. Exactly one also means that a
        // refused call does not log a second cause.
        ASSERT_EQ(log.warnings().size(), 1u);
        EXPECT_NE(log.warnings()[0].find("MultiplayerRoot: Aufruf von Peer"), std::string::npos);
        EXPECT_NE(log.warnings()[0].find(c.warning), std::string::npos) << log.warnings()[0];
        // The text is the argument of the last row, sent where a transform is declared. It must
        // not show up in the log even though that argument is the reason for the refusal.
        EXPECT_FALSE(log.contains("geheim1"));
        // Warnings are limited per sender and cause, and neighbouring rows share both: the first
        // three all fail on the path. Without moving the server's clock past the interval, the
        // second row would log nothing and the count above would fail. Dividing by 1000.0 turns
        // milliseconds into seconds without losing a fraction.
        server.step(MultiplayerRoot::WARNING_INTERVAL_MS / 1000.0);  // next case logs afresh
    }
}

TEST_F(LoopbackPairTest, MalformedAndOversizedPacketsAreDroppedWithAWarning)
{
    LogCapture log;
    // The data ends before a whole call could be read, so the reader must give up with its own
    // cause instead of reading past the end.
    inject_to_server({1, 0, 5, 0, 'P'});
    EXPECT_TRUE(log.contains("Paket nicht lesbar (Paket zu kurz)"));
    // One byte over the limit, the smallest size that must be refused. The parentheses choose the
    // vector constructor that takes a count and a value. The expected text spells the size out,
    // 4194304 + 1 = 4194305, so it has to follow any change of the limit.
    inject_to_server(std::vector<uint8_t>(WireLimits::MAX_PACKET_BYTES + 1, 1));
    EXPECT_TRUE(log.contains("Paket zu groß (4194305 Bytes)"));
    EXPECT_TRUE(server_node->hits.empty());
    // The link survives: a good call after them arrives.
    rpc_id(client_node, SERVER_PEER_ID, "c_ping", int64_t{1});
    frames(1);
    EXPECT_EQ(server_node->hits.size(), 1u);
}

TEST_F(LoopbackPairTest, WarningsAreRateLimitedPerSenderAndCause)
{
    LogCapture log;
    // Each pass also runs a frame, so the 50 frames together have to stay within one warning
    // interval; otherwise a second warning would appear before the count is checked.
    for (int i = 0; i < 50; ++i)
    {
        inject_to_server(call_packet("Nobody", "c_ping", {Variant(1)}));
    }
    // The missing argument plays no part here, because the unknown method is reported first. This
    // cause has its own limit, so it is logged although the other one is being held back.
    inject_to_server(call_packet("Proto", "c_nope", {}));
    EXPECT_EQ(log.count("kein Knoten"), 1u);
    EXPECT_EQ(log.count("unbekannte Methode"), 1u);
    server.step(MultiplayerRoot::WARNING_INTERVAL_MS / 1000.0);
    inject_to_server(call_packet("Nobody", "c_ping", {Variant(1)}));
    EXPECT_EQ(log.count("kein Knoten"), 2u);
    // Of the 50 calls to the missing node the first was logged and 49 were held back. The next
    // warning of that cause reports the number, and the call to the unknown method is not counted
    // in it.
    EXPECT_TRUE(log.contains("49 weitere unterdrückt"));
}

TEST_F(LoopbackPairTest, APollStopsWhenItsTimeIsUsedUpAndTheRestComesNextFrame)
{
    // Every handler takes a millisecond of the server's clock, as a flood of costly calls would.
    server_node->on_hit = [this](ProtoNode&) {
        // Without a separate budget clock the poll measures its time on the tree's clock, so
        // moving that clock by hand makes the cost of a call exact and the counts below
        // repeatable.
        server.clock().advance_msec(1);
    };
    constexpr int CALLS = 10;
    for (int64_t i = 0; i < CALLS; ++i)
    {
        ASSERT_TRUE(rpc_id(client_node, SERVER_PEER_ID, "c_ping", i));
    }
    // A call costs 1000 microseconds, so the budget divided by 1000 is the number of calls per
    // frame. A budget of 4000 would give 4, and the ten calls would run as 4, 4 and 2.
    const auto per_frame = static_cast<size_t>(MultiplayerRoot::POLL_BUDGET_US / 1000);
    ASSERT_GT(per_frame, 0u);
    // Makes sure that calls are left after two frames, so that both counts below are set by the
    // budget and not by an empty queue.
    ASSERT_LT(2 * per_frame, static_cast<size_t>(CALLS));
    // Only the server is stepped: the calls were queued when they were sent, and the client has no
    // more part in it.
    server.step_once(server.frame_time());
    EXPECT_EQ(server_node->hits.size(), per_frame);
    server.step_once(server.frame_time());
    EXPECT_EQ(server_node->hits.size(), 2 * per_frame);
    // Three more frames must clear the rest. With 2 calls per frame the five frames handle exactly
    // 10; with 1 they would leave half of them waiting.
    server.step_frames(3);
    ASSERT_EQ(server_node->hits.size(), static_cast<size_t>(CALLS));
    for (int64_t i = 0; i < CALLS; ++i)
    {
        EXPECT_EQ(server_node->hits[static_cast<size_t>(i)].args[0], Variant(i));  // none lost, order kept
    }
}

TEST_F(LoopbackPairTest, TheTransportsOwnServicingCountsInThePollBudget)
{
    // The transport spends the whole budget on its own servicing: the poll still handles one call, and
    // the rest waits for the next frames.
    server_peer->set_poll_cost(&server.clock(), MultiplayerRoot::POLL_BUDGET_US);
    constexpr int CALLS = 5;
    for (int64_t i = 0; i < CALLS; ++i)
    {
        ASSERT_TRUE(rpc_id(client_node, SERVER_PEER_ID, "c_ping", i));
    }
    // The budget is gone before the first call is looked at, yet one call is handled. This minimum
    // keeps the queue moving when servicing alone takes up all the time.
    server.step_once(server.frame_time());
    EXPECT_EQ(server_node->hits.size(), 1u);
    // One call per frame is enough for the remaining four, with a frame to spare.
    server.step_frames(CALLS);
    EXPECT_EQ(server_node->hits.size(), static_cast<size_t>(CALLS));
}

TEST_F(LoopbackPairTest, ThePollBudgetRunsOnTheRealClockWhileTheTreesClockStands)
{
    // A headless tree on a virtual clock, given the steady clock for its budget as the program does: no
    // time passes inside its frame, yet costly handlers still end the poll once the budget of real time is
    // used up.
    const SystemClock real_clock;
    // Replaces only the clock that the poll's budget is measured on; the harness goes on driving
    // the tree's own time.
    server.tree().extension<TreeMultiplayer>().set_budget_clock(&real_clock);
    server_node->on_hit = [](ProtoNode&) {
        // A new clock per call, because the loop relies on its ticks counting from its
        // construction. Each call therefore burns about half the budget of real time.
        const SystemClock real;
        while (real.ticks_usec() < MultiplayerRoot::POLL_BUDGET_US / 2)
        {
        }
    };
    constexpr int CALLS = 10;
    for (int64_t i = 0; i < CALLS; ++i)
    {
        ASSERT_TRUE(rpc_id(client_node, SERVER_PEER_ID, "c_ping", i));
    }
    server.step_once(server.frame_time());
    EXPECT_GE(server_node->hits.size(), 1u);
    // Two calls of half a budget use it up, so about two are expected. The bounds of 1 and 3 leave
    // room for the timing of a real machine.
    EXPECT_LE(server_node->hits.size(), 3u);
    // Since a poll handles at least one call, ten frames are enough for whatever is left, however
    // slow the machine is.
    server.step_frames(CALLS);
    EXPECT_EQ(server_node->hits.size(), static_cast<size_t>(CALLS));
    // Takes the local clock out again before it goes out of scope, because the extension was given
    // its address.
    server.tree().extension<TreeMultiplayer>().set_budget_clock(nullptr);
}

TEST_F(LoopbackPairTest, UnreliableOrderedDropsOlderPackets)
{
    // Keeps the packets in the network, where their order can be changed before anything is
    // delivered.
    net->hold(true);
    for (int64_t i = 1; i <= 4; ++i)
    {
        Transform3D t;
        // The position carries the order of sending, so the hits tell which packets got through.
        t.origin.x = static_cast<double>(i);
        rpc_id(client_node, SERVER_PEER_ID, "c_pos", t, t, t);
    }
    // A reference to the network's own queue, so the swaps below change the real order of arrival.
    // The size check guards the fixed indices.
    auto& flights = net->in_flight();
    ASSERT_EQ(flights.size(), 4u);
    // Arrival order 3, 1, 4, 2: 1 is older than 3 and 2 older than 4.
    std::swap(flights[0], flights[2]);  // 3 2 1 4
    std::swap(flights[1], flights[2]);  // 3 1 2 4
    std::swap(flights[2], flights[3]);  // 3 1 4 2
    net->hold(false);
    frames(1);
    // A late packet is thrown away, not sorted back in: 3 is taken, 1 is older than 3, 4 is taken,
    // 2 is older than 4.
    ASSERT_EQ(server_node->hits.size(), 2u);
    EXPECT_EQ(server_node->hits[0].args[0].as_transform().origin.x, 3.0);
    EXPECT_EQ(server_node->hits[1].args[0].as_transform().origin.x, 4.0);
}

TEST_F(LoopbackPairTest, OrderingIsPerChannelAndSurvivesWrapAround)
{
    // s_pos uses channel 1: a newer c_pos on channel 0 does not make it old.
    inject_to_server(call_packet("Proto", "c_pos",
                                 {Variant(Transform3D{}), Variant(Transform3D{}), Variant(Transform3D{})},
                                 TransferMode::ORDERED_UNRELIABLE, 0xfffffffeu));
    // The comparison must work on the distance modulo 2^32: from 0xfffffffe to 3 it is 5, a small
    // step forward, although 3 is the smaller number.
    inject_to_server(call_packet("Proto", "c_pos",
                                 {Variant(Transform3D{}), Variant(Transform3D{}), Variant(Transform3D{})},
                                 TransferMode::ORDERED_UNRELIABLE, 3u));  // after the wrap: newer
    inject_to_server(call_packet("Proto", "c_pos",
                                 {Variant(Transform3D{}), Variant(Transform3D{}), Variant(Transform3D{})},
                                 TransferMode::ORDERED_UNRELIABLE, 2u));  // older
    // The first packet counts although it starts close to the wrap, as there is no earlier one to
    // compare it with. The step from 3 back to 2 is the one that is dropped.
    EXPECT_EQ(server_node->hits.size(), 2u);
    rpc_id(server_node, default_mp(client).unique_id(), "s_pos", int64_t{1});
    frames(1);
    EXPECT_EQ(client_node->hits.size(), 1u);
}

TEST_F(LoopbackPairTest, SenderRefusesUndeclaredMethodsAndBadArguments)
{
    LogCapture log;
    EXPECT_FALSE(rpc_id(client_node, SERVER_PEER_ID, "c_undeclared"));
    EXPECT_TRUE(log.contains("nicht als Fernaufruf deklariert"));
    EXPECT_FALSE(rpc_id(client_node, SERVER_PEER_ID, "c_ping", "text"));
    EXPECT_TRUE(log.contains("passen nicht zur Deklaration, nicht gesendet"));
    // Belongs to no tree, so there is no multiplayer root to send through and the call is refused.
    Node detached("Loose");
    EXPECT_FALSE(rpc_id(&detached, SERVER_PEER_ID, "c_ping", int64_t{1}));
    // Sending to oneself never runs locally and sends nothing.
    EXPECT_FALSE(rpc_id(server_node, SERVER_PEER_ID, "s_pong", int64_t{1}));
    // Gives anything sent by mistake the chance to arrive before the check for no hits.
    frames(1);
    EXPECT_TRUE(server_node->hits.empty());
}

TEST_F(LoopbackPairTest, LinkSignalsAndPeerIdsOnBothEnds)
{
    // The recorders have to be connected before the link is dropped, or they would miss the
    // signals.
    SignalRecorder<int> server_peers_gone(default_mp(server).peer_disconnected);
    SignalRecorder<> server_gone(default_mp(client).server_disconnected);
    SignalRecorder<> failed(default_mp(client).connection_failed);
    const int first_id = default_mp(client).unique_id();
    net->drop_client(first_id);
    frames(1);
    // Losing a link that was up counts as server_disconnected; connection_failed is kept for
    // attempts that never succeeded.
    EXPECT_EQ(server_gone.count(), 1u);
    EXPECT_EQ(failed.count(), 0u);
    ASSERT_EQ(server_peers_gone.count(), 1u);
    EXPECT_EQ(std::get<0>(server_peers_gone.at(0)), first_id);
    EXPECT_EQ(default_mp(client).unique_id(), 0);

    // A later connection gets a new id.
    SignalRecorder<> connected(default_mp(client).connected_to_server);
    // The recorder for connected_to_server was made after the first connection, so its count
    // covers this second one alone.
    default_mp(client).set_peer(net->make_client());
    EXPECT_EQ(default_mp(client).connection_status(), NetPeer::ConnectionStatus::CONNECTING);
    frames(2);
    EXPECT_EQ(connected.count(), 1u);
    EXPECT_NE(default_mp(client).unique_id(), first_id);
    EXPECT_GT(default_mp(client).unique_id(), 1);
}

TEST_F(LoopbackPairTest, ConnectionFailedIsNotServerDisconnected)
{
    SignalRecorder<> server_gone(default_mp(client).server_disconnected);
    SignalRecorder<> failed(default_mp(client).connection_failed);
    SignalRecorder<> connected(default_mp(client).connected_to_server);
    // Must come before make_client(), as it applies to the next connection made.
    net->refuse_next_connection();
    default_mp(client).set_peer(net->make_client());
    frames(2);
    EXPECT_EQ(failed.count(), 1u);
    // The client was connected when its peer was replaced, so this also shows that giving up a
    // link oneself does not count as losing the server.
    EXPECT_EQ(server_gone.count(), 0u);
    EXPECT_EQ(connected.count(), 0u);
    EXPECT_EQ(default_mp(client).connection_status(), NetPeer::ConnectionStatus::DISCONNECTED);
}

TEST_F(LoopbackPairTest, ReplacingThePeerClosesTheOldLink)
{
    SignalRecorder<int> gone(default_mp(server).peer_disconnected);
    // Holds on to the old peer so that its status can still be read after the root has let go of
    // it.
    const std::shared_ptr<NetPeer> old = default_mp(client).peer();
    default_mp(client).set_peer(std::make_shared<OfflinePeer>());
    EXPECT_EQ(old->connection_status(), NetPeer::ConnectionStatus::DISCONNECTED);
    frames(1);
    EXPECT_EQ(gone.count(), 1u);
    // Having no peer differs from having an OfflinePeer: the offline one reports itself connected,
    // as server and with id 1, while without a peer the root is not a server and its id is 0.
    default_mp(client).clear_peer();
    EXPECT_FALSE(default_mp(client).has_peer());
    EXPECT_EQ(default_mp(client).connection_status(), NetPeer::ConnectionStatus::DISCONNECTED);
    EXPECT_FALSE(default_mp(client).is_server());
    EXPECT_EQ(default_mp(client).unique_id(), 0);
}

TEST(TreeMultiplayerTest, OfflinePeerCountsAsServerAndSendsNothing)
{
    TreeHarness h;
    MultiplayerRoot& mp = default_mp(h);
    auto* node = h.root()->create_child<ProtoNode>("Proto");
    // No peer was set here: a new tree starts with an offline one, so single-player code can ask
    // is_server() and get a yes.
    EXPECT_TRUE(mp.has_peer());
    EXPECT_TRUE(mp.is_offline_peer());
    EXPECT_TRUE(mp.is_server());
    EXPECT_EQ(mp.unique_id(), 1);
    EXPECT_EQ(mp.connection_status(), NetPeer::ConnectionStatus::CONNECTED);
    // The offline side has id 1 itself, so this is a call to oneself; the call to all peers below
    // finds nobody else. Both return false.
    EXPECT_FALSE(rpc_id(node, SERVER_PEER_ID, "c_ping", int64_t{1}));
    EXPECT_FALSE(rpc(node, "s_pong", int64_t{1}));
    h.step_frames(2);
    EXPECT_TRUE(node->hits.empty());
}

TEST(TreeMultiplayerTest, NodesUseTheDeepestRegisteredRoot)
{
    TreeHarness h;
    auto& roots = h.tree().extension<TreeMultiplayer>();
    Node* browser = h.root()->create_child<Node>("Browser");
    Node* master = browser->create_child<Node>("MasterClient");
    Node* net = master->create_child<Node>("Main")->create_child<Node>("Net");
    Node* other = h.root()->create_child<Node>("MasterClientX");
    auto api = std::make_shared<MultiplayerRoot>();
    roots.register_root(api, master->get_path());
    EXPECT_EQ(&roots.for_node(net), api.get());
    // The node at the registered path belongs to the root as well, not just what lies below it.
    EXPECT_EQ(&roots.for_node(master), api.get());
    EXPECT_EQ(&roots.for_node(browser), &roots.default_root());
    EXPECT_EQ(&roots.for_node(other), &roots.default_root());  // a name prefix is not an ancestor
    EXPECT_EQ(api->root_node(), master);
    // The result tells whether the root was registered, so the second attempt below returns false.
    // The root object lives on through the test's own pointer.
    EXPECT_TRUE(roots.unregister_root(api.get()));
    EXPECT_EQ(&roots.for_node(net), &roots.default_root());
    EXPECT_FALSE(roots.unregister_root(api.get()));
}

/// Counts polls through a peer that records them.
class CountingPeer : public OfflinePeer
{
public:
    void poll() override { ++polls; }
    // Everything else is inherited from OfflinePeer, but code that asks must take this for a real
    // link.
    [[nodiscard]] bool is_offline() const override { return false; }
    int polls = 0;
};

TEST(TreeMultiplayerTest, EveryRootIsPolledOncePerFrameAndReRegistrationMovesIt)
{
    TreeHarness h;
    auto& roots = h.tree().extension<TreeMultiplayer>();
    Node* a = h.root()->create_child<Node>("A");
    Node* b = h.root()->create_child<Node>("B");
    auto api = std::make_shared<MultiplayerRoot>();
    auto peer = std::make_shared<CountingPeer>();
    auto default_peer = std::make_shared<CountingPeer>();
    api->set_peer(peer);
    roots.default_root().set_peer(default_peer);
    roots.register_root(api, a->get_path());
    // Registering the same root twice at the same path must leave one entry; with two, the three
    // frames would give 6 polls instead of 3.
    roots.register_root(api, a->get_path());
    h.step_frames(3);
    EXPECT_EQ(peer->polls, 3);
    EXPECT_EQ(default_peer->polls, 3);

    // Re-registering at a new path removes the old registration.
    Node* mover = a->create_child<Node>("Mover");
    auto mover_api = std::make_shared<MultiplayerRoot>();
    roots.register_root(mover_api, mover->get_path());
    // A registration holds a path and does not follow the node, so the root has to be registered
    // again after the move.
    mover->reparent(b);
    roots.register_root(mover_api, mover->get_path());
    EXPECT_EQ(roots.registered_path(mover_api.get()), "/root/B/Mover");
    // One entry for A and one for Mover at its new place. The default root is not part of the
    // count.
    EXPECT_EQ(roots.registered_count(), 2u);
    EXPECT_EQ(&roots.for_node(mover), mover_api.get());

    // Another api at the same path replaces the first.
    auto replacement = std::make_shared<MultiplayerRoot>();
    roots.register_root(replacement, a->get_path());
    EXPECT_EQ(roots.registered_path(api.get()), "");
    h.step_frames(1);
    // Still 3 after a fourth frame, because the replaced root is no longer polled even though the
    // test keeps it alive.
    EXPECT_EQ(peer->polls, 3);
}

/// A peer that runs a callback when polled.
class HookPeer : public CountingPeer
{
public:
    void poll() override
    {
        // Counts before running the callback, so a poll is recorded whatever the callback does to
        // the roots.
        CountingPeer::poll();
        if (on_poll)
        {
            on_poll();
        }
    }
    std::function<void()> on_poll;
};

TEST(TreeMultiplayerTest, RootsAddedOrDroppedDuringThePollWaitForTheirTurn)
{
    TreeHarness h;
    auto& roots = h.tree().extension<TreeMultiplayer>();
    Node* a = h.root()->create_child<Node>("A");
    Node* b = h.root()->create_child<Node>("B");
    Node* c = h.root()->create_child<Node>("C");
    auto first = std::make_shared<MultiplayerRoot>();
    auto second = std::make_shared<MultiplayerRoot>();
    auto late = std::make_shared<MultiplayerRoot>();
    auto first_peer = std::make_shared<HookPeer>();
    // The test owns this peer too, so its count can be read after the root that used it is gone.
    auto second_peer = std::make_shared<CountingPeer>();
    auto late_peer = std::make_shared<CountingPeer>();
    first->set_peer(first_peer);
    second->set_peer(second_peer);
    late->set_peer(late_peer);
    roots.register_root(first, a->get_path());
    roots.register_root(second, b->get_path());
    // While the first root polls, the second is dropped (and freed) and a new one registered.
    std::weak_ptr<MultiplayerRoot> weak_second = second;
    first_peer->on_poll = [&] {
        // Runs in the middle of the frame's pass over the roots. That pass must cope with an entry
        // that vanishes before its turn and one that is added behind it.
        roots.unregister_root(second.get());
        second.reset();
        roots.register_root(late, c->get_path());
        first_peer->on_poll = nullptr;
    };
    h.step_frames(1);
    EXPECT_EQ(second_peer->polls, 0);
    // A root registered during the pass is left for the next frame, which is why its count is 1
    // after the second step.
    EXPECT_EQ(late_peer->polls, 0);
    h.step_frames(1);
    // Checked after the second frame, so the tree may keep the dropped root alive until the pass
    // is over but no longer.
    EXPECT_TRUE(weak_second.expired());
    EXPECT_EQ(first_peer->polls, 2);
    EXPECT_EQ(late_peer->polls, 1);
}

TEST(TreeMultiplayerTest, NestedRootsAreNotReachableThroughTheOuterRoot)
{
    // A match server on the default root must not reach the master link's protocol node.
    TreeHarness server;
    TreeHarness client;
    auto net = LoopbackNetwork::create();
    auto* server_master = server.root()->create_child<Node>("Master")->create_child<ProtoNode>("Proto");
    (void)server_master;
    default_mp(server).set_peer(net->make_server());
    default_mp(client).set_peer(net->make_client());
    Node* master = client.root()->create_child<Node>("Master");
    auto* protocol = master->create_child<ProtoNode>("Proto");
    auto master_api = std::make_shared<MultiplayerRoot>();
    // From here on Master and everything below it belong to this root, although the nodes still
    // lie under the default root's node.
    client.tree().extension<TreeMultiplayer>().register_root(master_api, master->get_path());
    for (int i = 0; i < 2; ++i)
    {
        client.step_once(client.frame_time());
        server.step_once(server.frame_time());
    }
    LogCapture log;
    std::vector<uint8_t> packet;
    const Variant args[] = {Variant(1)};
    // The call comes from the server and names a method the server may call, so the sender check
    // cannot be what stops it. The path leads to a real node, but one that belongs to the inner
    // root, and it is reported just like a missing node.
    wire_encode_call(TransferMode::RELIABLE, 0, "Master/Proto", "s_pong", args, packet);
    net->inject(SERVER_PEER_ID, default_mp(client).unique_id(), 0, packet);
    client.step_once(client.frame_time());
    EXPECT_TRUE(protocol->hits.empty());
    EXPECT_TRUE(log.contains("kein Knoten unter diesem Pfad"));
}

// --- Frees from inside the seams ---

enum class FreeWhat
{
    NODE,
    // The node at which the root is registered; the called node goes with it.
    ROOT_OWNER,
    // The MultiplayerRoot itself, while it is in the middle of its poll.
    API_OWNER,
    // Just the link; the root and the nodes stay.
    PEER,
};

class FreeFromHandlerTest : public ::testing::TestWithParam<FreeWhat>
{
};

TEST_P(FreeFromHandlerTest, HandlerMayFreeItsNodeTheRootOrTheLink)
{
    TreeHarness server;
    TreeHarness client;
    auto net = LoopbackNetwork::create();
    default_mp(server).set_peer(net->make_server());
    auto* server_proto = server.root()->create_child<ProtoNode>("Proto");
    Node* owner = client.root()->create_child<Node>("Owner");
    auto* proto = owner->create_child<ProtoNode>("Proto");
    auto api = std::make_shared<MultiplayerRoot>();
    // Paths in calls are relative to the root on each side: the server's Proto lies directly under
    // its tree root, the client's under Owner, and "Proto" finds both.
    client.tree().extension<TreeMultiplayer>().register_root(api, owner->get_path());
    api->set_peer(net->make_client());
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i)
        {
            client.step_once(client.frame_time());
            server.step_once(server.frame_time());
        }
    };
    frames(2);
    const int client_id = api->unique_id();
    ASSERT_GT(client_id, 1);
    Node* root = client.root();
    const FreeWhat what = GetParam();
    // Lets the handler reach the root without becoming an owner, and later shows whether it was
    // really freed.
    std::weak_ptr<MultiplayerRoot> weak_api = api;
    int handled = 0;
    proto->on_hit = [&, what](ProtoNode& self) {
        ++handled;
        switch (what)
        {
        case FreeWhat::NODE:
            (void)self.parent()->remove_child(&self);
            break;
        case FreeWhat::ROOT_OWNER:
            (void)root->remove_child(owner);
            break;
        case FreeWhat::API_OWNER:
            // Unregistering comes first because it needs the pointer that reset() clears.
            client.tree().extension<TreeMultiplayer>().unregister_root(api.get());
            api.reset();
            break;
        case FreeWhat::PEER:
            if (auto a = weak_api.lock())
            {
                a->clear_peer();
            }
            break;
        }
    };
    // Two calls in one poll: the second finds its node gone (or the link replaced) and is dropped safely.
    LogCapture log;
    // Both calls are sent before any frame runs, so the client gets them in the same poll and the
    // second is dealt with after the handler has done its damage.
    rpc_id(server_proto, client_id, "s_pong", int64_t{1});
    rpc_id(server_proto, client_id, "s_pong", int64_t{2});
    frames(2);
    if (what == FreeWhat::API_OWNER)
    {
        EXPECT_TRUE(weak_api.expired());
        // The node itself is untouched in this case and the running poll finishes its work, so the
        // second call is still handled. The root is freed once that poll no longer needs it.
        EXPECT_EQ(handled, 2);
    }
    else
    {
        EXPECT_EQ(handled, 1);
    }
    // Further frames after the free, to show that the tree's later polls manage without the
    // removed objects.
    client.step_frames(2);
}

INSTANTIATE_TEST_SUITE_P(Seams, FreeFromHandlerTest,
                         ::testing::Values(FreeWhat::NODE, FreeWhat::ROOT_OWNER, FreeWhat::API_OWNER,
                                           FreeWhat::PEER),
                         [](const ::testing::TestParamInfo<FreeWhat>& info) {
                             // gtest builds the test names from these strings, so they must be
                             // unique and contain no spaces or punctuation.
                             switch (info.param)
                             {
                             case FreeWhat::NODE:
                                 return std::string("Node");
                             case FreeWhat::ROOT_OWNER:
                                 return std::string("RootOwner");
                             case FreeWhat::API_OWNER:
                                 return std::string("ApiOwner");
                             case FreeWhat::PEER:
                                 return std::string("Peer");
                             }
                             // Not reached for the four listed values; it gives the function a
                             // result on every path.
                             return std::string("Other");
                         });

TEST(MultiplayerSignalSeamTest, ListenerMayFreeTheRootObjectAndTheRootNode)
{
    TreeHarness server;
    TreeHarness client;
    auto net = LoopbackNetwork::create();
    default_mp(server).set_peer(net->make_server());
    Node* owner = client.root()->create_child<Node>("Owner");
    auto api = std::make_shared<MultiplayerRoot>();
    auto& roots = client.tree().extension<TreeMultiplayer>();
    roots.register_root(api, owner->get_path());
    api->set_peer(net->make_client());
    std::weak_ptr<MultiplayerRoot> weak = api;
    // peer_connected comes first; its listener frees everything, so connected_to_server must not follow.
    int connected = 0;
    api->connected_to_server.connect(nullptr, [&] { ++connected; });
    api->peer_connected.connect(nullptr, [&](int) {
        // The order matters: unregistering and clearing the peer both go through api, so the
        // pointer is released last. All of this happens while the root is still emitting the
        // signal.
        roots.unregister_root(api.get());
        (void)client.root()->remove_child(owner);
        api->clear_peer();
        api.reset();
    });
    // Two rounds bring the connection up, as in the other tests; the third runs the tree after
    // everything has been freed.
    for (int i = 0; i < 3; ++i)
    {
        client.step_once(client.frame_time());
        server.step_once(server.frame_time());
    }
    // Also proves that the listener ran, since the test would otherwise still own the root.
    // Without this the count of 0 below could simply mean that no connection came about.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(connected, 0);
}

}  // namespace
}  // namespace engine::test
