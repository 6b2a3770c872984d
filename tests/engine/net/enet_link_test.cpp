// Tests over real ENet on 127.0.0.1: handshake and ids, link events, scripted test servers, several roots.
#include "engine/net/enet_link.h"
#include "engine/net/multiplayer_root.h"

#include "tests/engine/net/net_test_nodes.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/test_server_host.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

namespace engine::test {
namespace {

using Status = NetPeer::ConnectionStatus;

// Runs client scene trees against scripted servers in one process and advances both sides frame by
// frame until a condition holds. A client attaches a link to a MultiplayerRoot, and calls travel
// between ScriptedNode objects that sit at the same path and declare the same method table on both
// ends. The server records the calls it receives and answers through reactions set per method,
// while signal recorders and captured logs show what the link reported. Nothing arrives unless the
// side concerned is stepped, so each test decides which sides run.
MultiplayerRoot& default_mp(TreeHarness& h)
{
    return h.tree().extension<TreeMultiplayer>().default_root();
}

// These constants must stand above the method tables, which copy them while being initialized.
// Within one source file, such initialization runs from top to bottom.
const RpcArgType STRING{Variant::Type::STRING};
const RpcArgType INT{Variant::Type::INT};
const RpcArgType BYTES{Variant::Type::PACKED_BYTE_ARRAY};

/// A slice of a master protocol, as a fake master server would declare it.
const std::vector<ScriptedMethod> MASTER_METHODS = {
    {"c_hello", RpcPermission::ANY_PEER, TransferMode::RELIABLE, {STRING, STRING, STRING, STRING}},
    {"c_get_server_list", RpcPermission::ANY_PEER, TransferMode::RELIABLE, {}},
    {"c_join_request", RpcPermission::ANY_PEER, TransferMode::RELIABLE, {STRING}},
    {"c_pl_leave", RpcPermission::ANY_PEER, TransferMode::RELIABLE, {}},
    {"s_identity",
     RpcPermission::SERVER_ONLY,
     TransferMode::RELIABLE,
     {STRING, STRING, {Variant::Type::BOOL}}},
    {"s_server_list", RpcPermission::SERVER_ONLY, TransferMode::RELIABLE, {{Variant::Type::ARRAY}}},
    {"s_join_result", RpcPermission::SERVER_ONLY, TransferMode::RELIABLE, {STRING}},
};

/// A slice of a match protocol.
const std::vector<ScriptedMethod> MATCH_METHODS = {
    {"join_request", RpcPermission::ANY_PEER, TransferMode::RELIABLE, {STRING, STRING, STRING}},
    {"c_map_chunk_request", RpcPermission::ANY_PEER, TransferMode::RELIABLE, {STRING, INT}},
    {"join_ack", RpcPermission::SERVER_ONLY, TransferMode::RELIABLE, {{Variant::Type::BOOL}, STRING}},
    {"s_map_chunk", RpcPermission::SERVER_ONLY, TransferMode::RELIABLE, {INT, BYTES}},
};

/// A ping the server sends and the pong the client answers with.
const std::vector<ScriptedMethod> ECHO_METHODS = {
    {"s_ping", RpcPermission::SERVER_ONLY, TransferMode::RELIABLE, {INT}},
    {"c_pong", RpcPermission::ANY_PEER, TransferMode::RELIABLE, {INT}},
};

/// Game code on the client that sends once from its frame step, outside any handler.
class FrameSender : public Node
{
public:
    using Node::Node;
    // Borrowed, not owned. The test must set it before arming the node.
    ScriptedNode* proto = nullptr;
    // One-shot switch: the next frame step clears it and sends a single call.
    bool armed = false;

protected:
    void _ready() override { set_process(true); }
    void _process(double delta) override
    {
        (void)delta;
        if (armed)
        {
            armed = false;
            // The value 7 differs from the 41 used for the echoed ping, so the server side can
            // tell this call from the earlier reply.
            rpc_id(proto, SERVER_PEER_ID, "c_pong", int64_t{7});
        }
    }
};

/// The client's side of a link: its own tree, its scripted protocol node under `owner_path`.
struct Client
{
    // Each client has its own tree, so several clients in one test share no nodes or roots.
    TreeHarness harness;

    MultiplayerRoot& mp() { return default_mp(harness); }

    // Takes the root as a parameter because a client may hold a second one beside its default. A
    // return value of true means only that the attempt has started; the handshake completes while
    // both sides are stepped. On an error code, the root keeps the peer it had.
    bool connect(MultiplayerRoot& api, int port)
    {
        auto peer = std::make_shared<ENetLink>();
        if (peer->create_client("127.0.0.1", port) != 0)
        {
            return false;
        }
        api.set_peer(std::move(peer));
        return true;
    }
};

class ENetLinkTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on a listening
    // server. They read the port from the server instead of assuming a number.
    void SetUp() override
    {
        ASSERT_TRUE(master.start());
        ASSERT_GT(master.port(), 0);
        // Clients that exchange calls must build a node at this same path, since calls are
        // addressed by path.
        master.add_node("Main/Net", MASTER_METHODS);
    }

    TestServerHost master;
};

TEST_F(ENetLinkTest, ClientIsConnectedOnlyAfterTheHandshakeAndIdsAreUnique)
{
    Client a;
    Client b;
    // Recorders are attached before connecting so that the first signal is not missed.
    SignalRecorder<> connected(a.mp().connected_to_server);
    SignalRecorder<int> server_saw(master.multiplayer().peer_connected);
    ASSERT_TRUE(a.connect(a.mp(), master.port()));
    // Checked before any step has run, while the handshake cannot have completed. Until then the
    // id is 0 and the client must not take itself for the server.
    EXPECT_EQ(a.mp().connection_status(), Status::CONNECTING);
    EXPECT_EQ(a.mp().unique_id(), 0);
    EXPECT_FALSE(a.mp().is_server());
    ASSERT_TRUE(master.run_until(a.harness, [&] { return connected.count() == 1; }));
    EXPECT_EQ(a.mp().connection_status(), Status::CONNECTED);
    ASSERT_TRUE(b.connect(b.mp(), master.port()));
    // Only b and the server advance here; a stands still until the frames run below.
    ASSERT_TRUE(master.run_until(b.harness, [&] { return b.mp().connection_status() == Status::CONNECTED; }));
    master.run_frames(a.harness, 5);
    EXPECT_GT(a.mp().unique_id(), 1);
    EXPECT_GT(b.mp().unique_id(), 1);
    EXPECT_NE(a.mp().unique_id(), b.mp().unique_id());
    ASSERT_EQ(server_saw.count(), 2u);
    // Both ends must agree on the id: the one the server announced first is the one a was given.
    EXPECT_EQ(std::get<0>(server_saw.at(0)), a.mp().unique_id());
    EXPECT_EQ(master.peers().size(), 2u);
}

TEST_F(ENetLinkTest, ScriptedReactionsAnswerDelayWithholdAndDisconnect)
{
    // Four methods cover four kinds of reaction: an immediate answer, a delayed one, silence, and
    // a dropped link. They are set up before the client connects, so no call can arrive ahead of
    // its script.
    master.on("c_hello",
              Reaction::answer({{"s_identity", {Variant("dev-1"), Variant("Nick"), Variant(false)}}}));
    master.on("c_get_server_list", Reaction::delay(2.0, {{"s_server_list", {Variant(Array{})}}}));
    master.on("c_join_request", Reaction::withhold());
    master.on("c_pl_leave", Reaction::disconnect());

    Client c;
    Node* main = c.harness.root()->create_child<Node>("Main");
    // The tree takes ownership of the node, and the returned pointer stays usable as long as the
    // node remains in it. The static cast is valid because the child has just been created as a
    // ScriptedNode.
    auto* net =
        static_cast<ScriptedNode*>(main->add_child(std::make_unique<ScriptedNode>("Net", MASTER_METHODS)));
    ASSERT_TRUE(c.connect(c.mp(), master.port()));
    ASSERT_TRUE(master.run_until(c.harness, [&] { return c.mp().connection_status() == Status::CONNECTED; }));

    EXPECT_TRUE(rpc_id(net, SERVER_PEER_ID, "c_hello", "client", "0.1.0", "dev-1", "Nick"));
    ASSERT_TRUE(master.run_until(c.harness, [&] { return net->count("s_identity") == 1; }));
    EXPECT_EQ(net->received()[0].args[1], Variant("Nick"));
    EXPECT_EQ(net->received()[0].sender, SERVER_PEER_ID);
    // The sender seen by the server must be the id the client knows for itself, and the path must
    // be the one relative to the root.
    const ReceivedCall* hello = master.last("c_hello");
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(hello->sender, c.mp().unique_id());
    EXPECT_EQ(hello->path, "Main/Net");

    rpc_id(net, SERVER_PEER_ID, "c_get_server_list");
    master.run_frames(c.harness, 60);  // one second: the delayed answer is not there yet
    EXPECT_EQ(master.count("c_get_server_list"), 1u);
    EXPECT_EQ(net->count("s_server_list"), 0u);
    // The delay is two seconds. One has already passed, so a limit of 120 further frames leaves
    // about a second to spare.
    ASSERT_TRUE(master.run_until(
        c.harness, [&] { return net->count("s_server_list") == 1; }, 120));

    rpc_id(net, SERVER_PEER_ID, "c_join_request", "offi-01");
    // Silence can only be shown over a limited time: the call has arrived, and 30 frames later
    // there is still no answer.
    master.run_frames(c.harness, 30);
    EXPECT_EQ(master.count("c_join_request"), 1u);
    EXPECT_EQ(net->count("s_join_result"), 0u);

    // Attached before the call that triggers the disconnect, because the signal is raised once and
    // is not repeated for late listeners.
    SignalRecorder<> gone(c.mp().server_disconnected);
    rpc_id(net, SERVER_PEER_ID, "c_pl_leave");
    ASSERT_TRUE(master.run_until(c.harness, [&] { return gone.count() == 1; }));
    EXPECT_EQ(c.mp().connection_status(), Status::DISCONNECTED);
    EXPECT_TRUE(master.peers().empty());
}

// The same loss of a link has two signals, depending on whether the handshake had finished. A
// refused client must raise connection_failed and not server_disconnected; an established one the
// reverse.
TEST_F(ENetLinkTest, ConnectionFailedBeforeTheHandshakeServerDisconnectedAfterIt)
{
    Client c;
    SignalRecorder<> failed(c.mp().connection_failed);
    SignalRecorder<> gone(c.mp().server_disconnected);
    master.enet()->set_refuse_new_connections(true);
    ASSERT_TRUE(c.connect(c.mp(), master.port()));
    ASSERT_TRUE(master.run_until(c.harness, [&] { return failed.count() == 1; }));
    EXPECT_EQ(gone.count(), 0u);
    EXPECT_EQ(c.mp().connection_status(), Status::DISCONNECTED);

    master.enet()->set_refuse_new_connections(false);
    // The client and its recorders are used again with a fresh link. This shows that a failed
    // attempt leaves the root usable, and lets the last check prove that the later disconnect did
    // not count as a second failure.
    ASSERT_TRUE(c.connect(c.mp(), master.port()));
    ASSERT_TRUE(master.run_until(c.harness, [&] { return c.mp().connection_status() == Status::CONNECTED; }));
    master.disconnect(c.mp().unique_id());
    ASSERT_TRUE(master.run_until(c.harness, [&] { return gone.count() == 1; }));
    EXPECT_EQ(failed.count(), 1u);
}

TEST_F(ENetLinkTest, ClosingTheClientTellsTheServer)
{
    Client c;
    ASSERT_TRUE(c.connect(c.mp(), master.port()));
    // Waits for the server's view of the connection, since the rest of the test observes the
    // server.
    ASSERT_TRUE(master.run_until(c.harness, [&] { return master.peers().size() == 1; }));
    SignalRecorder<int> gone(master.multiplayer().peer_disconnected);
    // Replacing the peer is the only thing the client does to leave; there is no explicit
    // disconnect. The server must still learn of it.
    c.mp().set_peer(std::make_shared<OfflinePeer>());
    ASSERT_TRUE(master.run_until(c.harness, [&] { return gone.count() == 1; }));
    EXPECT_TRUE(master.peers().empty());
}

TEST_F(ENetLinkTest, CreateClientReportsThePlatformErrorCode)
{
    // One object is used for all four calls. Ports 0 and 70000 lie outside the valid range and
    // return 6, without spoiling the object for the valid attempt that follows. Once that has
    // succeeded, a further call on the active link returns 5.
    ENetLink peer;
    EXPECT_EQ(peer.create_client("127.0.0.1", 0), 6);
    EXPECT_EQ(peer.create_client("127.0.0.1", 70000), 6);
    EXPECT_EQ(peer.create_client("127.0.0.1", master.port()), 0);
    EXPECT_EQ(peer.create_client("127.0.0.1", master.port()), 5);
}

TEST_F(ENetLinkTest, TwoRootsInOneTreeTalkToTwoServersAndSurviveAMove)
{
    TestServerHost match;
    ASSERT_TRUE(match.start());
    match.add_node("MatchNet", MATCH_METHODS);
    match.on("join_request", Reaction::answer({{"join_ack", {Variant(true), Variant("")}}}));
    master.on("c_hello", Reaction::answer({{"s_identity", {Variant("id"), Variant("N"), Variant(true)}}}));

    Client c;
    Node* root = c.harness.root();
    // The match link on the default root.
    auto* match_net = static_cast<ScriptedNode*>(
        root->add_child(std::make_unique<ScriptedNode>("MatchNet", MATCH_METHODS)));
    // The master link on its own root at the master client's node.
    Node* browser = root->create_child<Node>("Browser");
    Node* master_client = browser->create_child<Node>("MasterClient");
    Node* main = master_client->create_child<Node>("Main");
    auto* net =
        static_cast<ScriptedNode*>(main->add_child(std::make_unique<ScriptedNode>("Net", MASTER_METHODS)));
    auto& roots = c.harness.tree().extension<TreeMultiplayer>();
    auto master_api = std::make_shared<MultiplayerRoot>();
    // The root is registered for a path, and nodes below that path use it. Here "Main/Net" below
    // the master client resolves to master_api, while MatchNet falls to the default root.
    roots.register_root(master_api, master_client->get_path());
    ASSERT_TRUE(c.connect(*master_api, master.port()));
    ASSERT_TRUE(c.connect(c.mp(), match.port()));

    // run_until advances one server together with a client, which is not enough here. This helper
    // steps the client and both servers in turn, for at most 2000 rounds, and evaluates the
    // condition once more at the end, so success in the last round still counts.
    auto step_all = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i)
        {
            c.harness.step_once(c.harness.frame_time());
            master.step_once();
            match.step_once();
        }
        return done();
    };
    ASSERT_TRUE(step_all([&] {
        return master_api->connection_status() == Status::CONNECTED &&
               c.mp().connection_status() == Status::CONNECTED;
    }));
    EXPECT_TRUE(rpc_id(net, SERVER_PEER_ID, "c_hello", "client", "0.1.0", "d", "N"));
    EXPECT_TRUE(rpc_id(match_net, SERVER_PEER_ID, "join_request", "d", "N", "0.1.0"));
    ASSERT_TRUE(step_all([&] { return net->count("s_identity") == 1 && match_net->count("join_ack") == 1; }));
    // Each server must see none of the other's calls, which shows that the two roots do not mix
    // their traffic.
    EXPECT_EQ(master.count("join_request"), 0u);
    EXPECT_EQ(match.count("c_hello"), 0u);

    // The bridge adopts the master client: after the move and the re-registration the link goes on.
    Node* bridge = root->create_child<Node>("MatchBridge");
    ASSERT_TRUE(master_client->reparent(bridge));
    // Moving the node changes its path, so the registration has to be renewed. Registering the
    // same root again replaces the old entry instead of adding one, hence the count of 1.
    roots.register_root(master_api, master_client->get_path());
    EXPECT_EQ(roots.registered_count(), 1u);
    EXPECT_EQ(&roots.for_node(net), master_api.get());
    EXPECT_TRUE(rpc_id(net, SERVER_PEER_ID, "c_hello", "client", "0.1.0", "d", "N"));
    // Counts keep growing over the whole test: the second identity must come over the link opened
    // before the move, as no new connection is made.
    ASSERT_TRUE(step_all([&] { return net->count("s_identity") == 2; }));
    EXPECT_EQ(master.count("c_hello"), 2u);
    EXPECT_EQ(match.count("c_hello"), 0u);

    // A second move works as well.
    ASSERT_TRUE(master_client->reparent(root));
    roots.register_root(master_api, master_client->get_path());
    EXPECT_TRUE(rpc_id(net, SERVER_PEER_ID, "c_hello", "client", "0.1.0", "d", "N"));
    ASSERT_TRUE(step_all([&] { return net->count("s_identity") == 3; }));
}

TEST_F(ENetLinkTest, LargeMapChunksPassAndOversizedSendsAreRefused)
{
    TestServerHost match;
    ASSERT_TRUE(match.start());
    match.add_node("MatchNet", MATCH_METHODS);
    // 614400 bytes do not fit into a single UDP datagram, so the chunk must be split up and put
    // together again on its way.
    PackedByteArray chunk(600 * 1024);
    for (size_t i = 0; i < chunk.size(); ++i)
    {
        // Values wrap modulo 256, for example 9 * 31 = 279 becomes 23. Neighbouring bytes differ,
        // so a lost or shifted byte shows up in the comparison.
        chunk[i] = static_cast<uint8_t>(i * 31);
    }
    match.on("c_map_chunk_request", Reaction::answer({{"s_map_chunk", {Variant(3), Variant(chunk)}}}));
    Client c;
    auto* match_net = static_cast<ScriptedNode*>(
        c.harness.root()->add_child(std::make_unique<ScriptedNode>("MatchNet", MATCH_METHODS)));
    ASSERT_TRUE(c.connect(c.mp(), match.port()));
    ASSERT_TRUE(match.run_until(c.harness, [&] { return c.mp().connection_status() == Status::CONNECTED; }));
    rpc_id(match_net, SERVER_PEER_ID, "c_map_chunk_request", "sha", int64_t{3});
    // The limit is far higher than for small calls, because the many pieces of the chunk need more
    // frames to arrive.
    ASSERT_TRUE(match.run_until(
        c.harness, [&] { return match_net->count("s_map_chunk") == 1; }, 5000));
    EXPECT_EQ(match_net->received()[0].args[1], Variant(chunk));

    LogCapture log;
    // The payload alone already reaches the packet limit, so the path, the method and the other
    // argument push the message over it.
    PackedByteArray too_big(WireLimits::MAX_PACKET_BYTES);
    // The refusal has to be visible to the caller as a return value as well as in the log.
    EXPECT_FALSE(match.send(c.mp().unique_id(), "MatchNet", "s_map_chunk", {Variant(4), Variant(too_big)}));
    EXPECT_TRUE(log.contains("ENetLink: Paket zu groß, nicht gesendet"));
}

TEST_F(ENetLinkTest, HostilePacketsFromARealClientAreDroppedAndTheLinkStays)
{
    master.on("c_get_server_list", Reaction::answer({{"s_server_list", {Variant(Array{})}}}));
    Client c;
    Node* main = c.harness.root()->create_child<Node>("Main");
    auto* net =
        static_cast<ScriptedNode*>(main->add_child(std::make_unique<ScriptedNode>("Net", MASTER_METHODS)));
    ASSERT_TRUE(c.connect(c.mp(), master.port()));
    ASSERT_TRUE(master.run_until(c.harness, [&] { return c.mp().connection_status() == Status::CONNECTED; }));
    // Four malformed inputs, among them an empty packet. One contains the name c_hello, so the
    // check below that this method was not called shows that the broken packet did not reach the
    // node.
    const std::vector<std::vector<uint8_t>> junk = {
        {},
        {0xff},
        {1,   0,   8,   0,   'M', 'a', 'i', 'n', '/', 'N',  'e',  't',  11,
         'c', '_', 'h', 'e', 'l', 'l', 'o', 1,   4,   0xff, 0xff, 0xff, 0xff},
        {3, 1, 0, 0, 0},  // a handshake message on a call channel
    };
    LogCapture log;
    for (const auto& packet : junk)
    {
        // Sends straight through the peer, because rpc_id builds well-formed calls and could not
        // produce these bytes.
        c.mp().peer()->send_packet(SERVER_PEER_ID, 0, TransferMode::RELIABLE, packet);
    }
    // An ordinary call follows the malformed ones over the same link. Its answer proves that the
    // server neither closed the connection nor stopped handling this client.
    rpc_id(net, SERVER_PEER_ID, "c_get_server_list");
    ASSERT_TRUE(master.run_until(c.harness, [&] { return net->count("s_server_list") == 1; }));
    EXPECT_EQ(master.count("c_hello"), 0u);
    EXPECT_TRUE(log.contains("MultiplayerRoot: Aufruf von Peer"));
    EXPECT_TRUE(log.contains("Paket nicht lesbar"));
}

TEST_F(ENetLinkTest, AReplyMadeInAHandlerLeavesInTheFrameItsRequestArrived)
{
    TestServerHost match;
    ASSERT_TRUE(match.start());
    match.add_node("Echo", ECHO_METHODS);
    Client c;
    auto* echo = static_cast<ScriptedNode*>(
        c.harness.root()->add_child(std::make_unique<ScriptedNode>("Echo", ECHO_METHODS)));
    // The reply is sent from inside the handler, while the client is still working through
    // received packets. It returns the argument it was given, so the server can match the pong to
    // its ping.
    echo->on_call = [](ScriptedNode& node, const ReceivedCall& call) {
        if (call.method == "s_ping")
        {
            rpc_id(&node, SERVER_PEER_ID, "c_pong", call.args[0]);
        }
    };
    ASSERT_TRUE(c.connect(c.mp(), match.port()));
    ASSERT_TRUE(match.run_until(c.harness, [&] { return !match.peers().empty(); }));

    ASSERT_TRUE(match.send(match.peers().front(), "Echo", "s_ping", {Variant(int64_t{41})}));
    // Stops as soon as the ping has been handled. The client is not stepped again before the pong
    // is checked, so a reply still queued on its side would not arrive.
    ASSERT_TRUE(match.run_until(c.harness, [&] { return echo->count("s_ping") == 1; }));
    // From here on only the server runs: the pong must already be on the wire, not wait for the client's
    // next poll.
    for (int i = 0; i < 60 && match.count("c_pong") == 0; ++i)
    {
        match.step_once();
    }
    ASSERT_EQ(match.count("c_pong"), 1u);
    EXPECT_EQ(match.last("c_pong")->args[0], Variant(int64_t{41}));

    // The same for a call game code makes during the frame: it leaves at the end of that frame.
    auto* sender = c.harness.root()->create_child<FrameSender>("Sender");
    sender->proto = echo;
    // This step gives the new node a frame to become ready and start processing before it is
    // armed. The next one is then the single frame in which it sends.
    c.harness.step_once(c.harness.frame_time());
    sender->armed = true;
    c.harness.step_once(c.harness.frame_time());
    // The count includes the echoed reply from before, so the loop waits for it to move from 1 to
    // 2. Again only the server is stepped.
    for (int i = 0; i < 60 && match.count("c_pong") == 1; ++i)
    {
        match.step_once();
    }
    ASSERT_EQ(match.count("c_pong"), 2u);
    EXPECT_EQ(match.last("c_pong")->args[0], Variant(int64_t{7}));
}

// The scripted host takes its link from outside through start_with, so the same reactions and
// checks work without sockets. A limit of 10 is enough here, compared with the longer waits over
// ENet.
TEST(TestServerHostTest, RunsOverTheLoopbackLinkToo)
{
    TestServerHost host;
    auto net = LoopbackNetwork::create();
    host.start_with(net->make_server());
    host.add_node("Main/Net", MASTER_METHODS);
    // This reaction computes its answer from the received call: the third argument, "dev", comes
    // back as "id-dev". A fixed answer could not show that the arguments arrived.
    host.on(
        "c_hello", Reaction::answer_with([](const ReceivedCall& call) {
            return std::vector<Reply>{
                {"s_identity", {Variant("id-" + call.args[2].as_string()), Variant("N"), Variant(false)}}};
        }));
    host.on("c_pl_leave", Reaction::disconnect());
    TreeHarness client;
    Node* main = client.root()->create_child<Node>("Main");
    auto* proto =
        static_cast<ScriptedNode*>(main->add_child(std::make_unique<ScriptedNode>("Net", MASTER_METHODS)));
    default_mp(client).set_peer(net->make_client());
    ASSERT_TRUE(host.run_until(
        client, [&] { return default_mp(client).connection_status() == Status::CONNECTED; }, 10));
    EXPECT_TRUE(rpc_id(proto, SERVER_PEER_ID, "c_hello", "client", "0.1.0", "dev", "N"));
    ASSERT_TRUE(host.run_until(
        client, [&] { return proto->count("s_identity") == 1; }, 10));
    EXPECT_EQ(proto->received()[0].args[0], Variant("id-dev"));
    // The disconnect reaction must look the same to the client as over ENet: server_disconnected
    // is raised, and the host has no peers left.
    SignalRecorder<> gone(default_mp(client).server_disconnected);
    rpc_id(proto, SERVER_PEER_ID, "c_pl_leave");
    ASSERT_TRUE(host.run_until(
        client, [&] { return gone.count() == 1; }, 10));
    EXPECT_TRUE(host.peers().empty());
}

}  // namespace
}  // namespace engine::test
