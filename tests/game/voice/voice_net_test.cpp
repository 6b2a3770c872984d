// Tests for the voice relay node: sending rules, what it drops on receipt, both ends, and relaying through a
// test relay over the loopback link and over ENet on 127.0.0.1.
#include "game/voice/voice_net.h"

#include "engine/net/enet_link.h"
#include "engine/net/multiplayer_root.h"
#include "game/voice/voice_codec.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/test_server_host.h"
#include "tests/support/tree_harness.h"
#include "tests/support/voice_relay_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <tuple>
#include <vector>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::MultiplayerRoot;
using engine::PackedByteArray;
using engine::Variant;
using engine::Vector3;
using engine::test::LogCapture;
using engine::test::LoopbackNetwork;
using engine::test::SignalRecorder;
using engine::test::TestServerHost;
using engine::test::TreeHarness;
using test::VoiceRelayServer;

// Non-finite components for the position tests. NaN compares unequal even to itself, so no
// expected value below contains one; the tests check which finite entries are left.
constexpr double INF = std::numeric_limits<double>::infinity();
const double NaN = std::nan("");

// Returns a reference into the harness's tree, so the harness must outlive any use of it. Both the
// client trees and the host tree work with their own default root.
MultiplayerRoot& link_of(TreeHarness& h)
{
    return h.tree().extension<engine::TreeMultiplayer>().default_root();
}

// Has the right size but is not encoded audio. VoiceNet goes by the size alone, so a filler is
// enough where nothing is decoded, and a different fill tells two frames apart.
PackedByteArray full_frame(uint8_t fill = 0x21)
{
    return PackedByteArray(VoiceCodec::FRAME_BYTES, fill);
}

// The position is a Variant so that a test can also put something there that is no position, such
// as a string.
Dictionary entry(int64_t id, const Variant& pos)
{
    return Dictionary{{VoiceNet::KEY_ID, id}, {VoiceNet::KEY_POS, pos}};
}

/// A client's tree with its VoiceNet directly under the root, and what the node reported.
struct Client
{
    // The order of the members matters: the node is created in the harness's tree and the
    // recorders bind to the node's signals, so each needs the ones above it to exist already.
    TreeHarness harness;
    VoiceNet* net = harness.root()->create_child<VoiceNet>(VoiceNet::NODE_NAME);
    SignalRecorder<int64_t, int64_t, const PackedByteArray&> frames{net->frame_received};
    SignalRecorder<const Array&> states{net->state_received};
    SignalRecorder<int64_t> gone{net->peer_gone_received};

    MultiplayerRoot& link() { return link_of(harness); }
    [[nodiscard]] int64_t id() { return link().unique_id(); }
};

/// The server end on a test host: its VoiceNet, what that reported, and (when started) the relay.
class VoiceNetTest : public ::testing::Test
{
public:
    // By now the host and its VoiceNet exist as members, so the node is in the tree before the
    // server link opens and the first client can join.
    void SetUp() override { host.start_with(wire->make_server()); }

    // Joins one more client and steps everything, earlier clients included, until the handshake is
    // done. The list holds pointers, so a returned reference stays valid when further clients are
    // added; clearing the list ends it.
    Client& add_client()
    {
        clients.push_back(std::make_unique<Client>());
        Client& c = *clients.back();
        c.link().set_peer(wire->make_client());
        // At most 20 rounds, so a handshake that never completes fails the check below instead of
        // hanging the run.
        for (int i = 0; i < 20 && !c.net->can_send(); ++i)
        {
            step();
        }
        // A function that returns a value cannot use the ASSERT macros, so a failed handshake is
        // only recorded here and the test runs on.
        EXPECT_TRUE(c.net->can_send());
        return c;
    }

    // Only the relaying tests call this; in the others the host has a bare VoiceNet that reports
    // but forwards no frames. The host's root owns the relay.
    VoiceRelayServer* start_relay()
    {
        return host.harness().root()->create_child<VoiceRelayServer>("Relay", server_net);
    }

    /// One frame of every client, then one of the host.
    void step(int frames = 1)
    {
        // Clients run first, so what the host sends during its turn is seen by a client in the
        // next round at the earliest. That is why tests waiting for an answer step at least twice.
        for (int f = 0; f < frames; ++f)
        {
            for (auto& c : clients)
            {
                c->harness.step_once(c->harness.frame_time());
            }
            host.step_once();
        }
    }

    // Members are destroyed in reverse order: the clients go first, while the host and the wire
    // they are linked to still exist.
    std::shared_ptr<LoopbackNetwork> wire = LoopbackNetwork::create();
    TestServerHost host;
    VoiceNet* server_net = host.harness().root()->create_child<VoiceNet>(VoiceNet::NODE_NAME);
    // This recorder and the ones below bind once, to the first server node. If a test replaces
    // server_net, they do not follow it to the new node.
    SignalRecorder<int64_t, int64_t, const PackedByteArray&> from_peer{server_net->frame_from_peer};
    SignalRecorder<int64_t, const Vector3&> pos_from_peer{server_net->pos_from_peer};
    SignalRecorder<int64_t> server_gone{server_net->peer_gone_received};
    SignalRecorder<const Array&> server_states{server_net->state_received};
    std::vector<std::unique_ptr<Client>> clients;
};

TEST(VoiceNetDeclarationTest, DeclaresTheFiveMessages)
{
    // The modes are the network contract: only departures are reliable, late frames are dropped rather than
    // delivered, and the server-to-client messages are refused from anyone but the server.
    using engine::RpcPermission;
    using engine::TransferMode;
    using T = Variant::Type;
    struct Case
    {
        const char* name;
        RpcPermission permission;
        TransferMode mode;
        std::vector<T> args;
    };
    const Case cases[] = {
        {"voice_frame",
         RpcPermission::ANY_PEER,
         TransferMode::ORDERED_UNRELIABLE,
         {T::INT, T::PACKED_BYTE_ARRAY}},
        {"voice_pos", RpcPermission::ANY_PEER, TransferMode::UNRELIABLE, {T::VECTOR3}},
        {"voice_frame_relayed",
         RpcPermission::SERVER_ONLY,
         TransferMode::ORDERED_UNRELIABLE,
         {T::INT, T::INT, T::PACKED_BYTE_ARRAY}},
        {"voice_state", RpcPermission::SERVER_ONLY, TransferMode::UNRELIABLE, {T::ARRAY}},
        {"voice_peer_gone", RpcPermission::SERVER_ONLY, TransferMode::RELIABLE, {T::INT}},
    };
    // Built outside any tree: the declarations are there as soon as the node is constructed,
    // without a link.
    const VoiceNet net;
    // The loop looks messages up by name and would not notice an additional one; comparing the
    // count does.
    EXPECT_EQ(net.remote_methods().methods().size(), std::size(cases));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const engine::RemoteMethod* m = net.remote_methods().find(c.name);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->permission, c.permission);
        EXPECT_EQ(m->mode, c.mode);
        // All five share channel 0, so moving one of them to another channel fails here.
        EXPECT_EQ(m->channel, 0);
        ASSERT_EQ(m->args.size(), c.args.size());
        for (size_t i = 0; i < c.args.size(); ++i)
        {
            EXPECT_EQ(m->args[i].type, c.args[i]) << i;
        }
        // No message has default arguments, so a sender has to pass every one.
        EXPECT_TRUE(m->defaults.empty());
    }
    EXPECT_EQ(net.name(), "VoiceNet");
}

// --- Sending rules ---

TEST_F(VoiceNetTest, SequenceNumbersStartAtOneAndWrapAfter65535)
{
    Client& c = add_client();
    // The first frame is really delivered, which ties number 1 to the sender's id and shows that
    // the bytes arrive unchanged.
    c.net->send_frame(full_frame());
    step(2);
    ASSERT_EQ(from_peer.count(), 1u);
    EXPECT_EQ(std::get<0>(from_peer.last()), c.id());
    EXPECT_EQ(std::get<1>(from_peer.last()), 1);
    EXPECT_EQ(std::get<2>(from_peer.last()), full_frame());

    // Numbers 2 .. 65534 go out unseen; nobody orders by them, so only the count matters here.
    wire->hold(true);
    // 65533 frames of 324 bytes would pile up to about 21 MB on the held wire, so the queue is
    // emptied every 4096 frames.
    for (int i = 2; i <= 65534; ++i)
    {
        c.net->send_frame(full_frame());
        if (i % 4096 == 0)
        {
            wire->in_flight().clear();
        }
    }
    // Has to come before the hold is lifted, or the frames left over from the last batch would be
    // delivered and spoil the count of four below.
    wire->in_flight().clear();
    wire->hold(false);
    EXPECT_EQ(c.net->last_seq(), 65534);
    // These three take 65535, 0 and 1. The counter runs through the full 16-bit range, so 0 is
    // used after a wrap although the very first frame has number 1.
    for (int i = 0; i < 3; ++i)
    {
        c.net->send_frame(full_frame());
    }
    step(2);
    ASSERT_EQ(from_peer.count(), 4u);
    EXPECT_EQ(std::get<1>(from_peer.at(1)), 65535);
    EXPECT_EQ(std::get<1>(from_peer.at(2)), 0);
    EXPECT_EQ(std::get<1>(from_peer.at(3)), 1);
}

TEST_F(VoiceNetTest, EmptyFrameSendsNothingAndUsesNoNumber)
{
    Client& c = add_client();
    c.net->send_frame(full_frame());
    // Sits between two real frames: they get 1 and 2, so an empty frame leaves no gap that a
    // receiver could take for a loss.
    c.net->send_frame({});
    c.net->send_frame(full_frame(0x33));
    step(2);
    ASSERT_EQ(from_peer.count(), 2u);
    EXPECT_EQ(std::get<1>(from_peer.at(0)), 1);
    EXPECT_EQ(std::get<1>(from_peer.at(1)), 2);
    EXPECT_EQ(std::get<2>(from_peer.at(1)), full_frame(0x33));
}

TEST_F(VoiceNetTest, SendsNothingWithoutAConnectedClientLink)
{
    // A properly connected client next to the refused ones. Its link still being usable at the end
    // shows that the silence at the server is not due to a dead wire.
    Client& connected = add_client();
    struct Case
    {
        const char* name;
        std::function<VoiceNet*()> make;
    };
    Client offline;  // the offline placeholder counts as the server end
    // Unlike the offline client above, which keeps its placeholder peer, this one has no peer at
    // all.
    Client unlinked;
    unlinked.link().clear_peer();
    Client dialling;
    // This client is a local and not in the clients list, so step() never runs its tree and it
    // stays in the connecting state for the whole test.
    dialling.link().set_peer(wire->make_client());  // not polled yet: still connecting
    // Has no tree and therefore no link to ask. The node must cope with that and report that it
    // cannot send.
    auto outside = std::make_unique<VoiceNet>();
    const Case cases[] = {
        {"offline_placeholder",
         [&] {
             return offline.net;
         }},
        {"no_link",
         [&] {
             return unlinked.net;
         }},
        {"connecting",
         [&] {
             return dialling.net;
         }},
        {"server_end",
         [&] {
             return server_net;
         }},
        {"outside_a_tree",
         [&] {
             return outside.get();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        VoiceNet* net = c.make();
        EXPECT_FALSE(net->can_send());
        net->send_frame(full_frame());
        net->send_position(Vector3{1, 2, 3});
        // A refused send must leave no trace. Otherwise the first frame after connecting would not
        // be number 1, or the first position would wait for an interval that nothing had started.
        EXPECT_EQ(net->last_seq(), 0);
        EXPECT_EQ(net->pos_last_sent_ms(), VoiceNet::POS_NEVER_SENT_MS);
    }
    // Gives anything sent by mistake time to reach the server before its recorders are read.
    step(3);
    EXPECT_EQ(from_peer.count(), 0u);
    EXPECT_EQ(pos_from_peer.count(), 0u);
    EXPECT_EQ(link_of(dialling.harness).connection_status(), engine::NetPeer::ConnectionStatus::CONNECTING);
    EXPECT_TRUE(connected.net->can_send());
}

TEST_F(VoiceNetTest, PositionsAreCappedAtFivePerSecondAndTheFirstGoesAtOnce)
{
    Client& c = add_client();
    const Vector3 head{11.0, 1.6, 22.0};
    // Read from the client's own tree clock, which the limit is measured by, so the result does
    // not depend on how fast the test runs.
    const uint64_t start_ms = c.harness.tree().clock().ticks_msec();
    c.net->send_position(head);
    EXPECT_EQ(c.net->pos_last_sent_ms(), static_cast<int64_t>(start_ms));
    // With the call above this makes 60 calls over 59 frames, about 983 ms. Sends 200 ms apart
    // fall at about 0, 200, 400, 600 and 800 ms, which gives five; a sixth would be due at 1000
    // ms, after the loop.
    for (int f = 1; f < 60; ++f)  // one second at 60 frames a second, one call per frame
    {
        step();
        c.net->send_position(head);
    }
    EXPECT_LT(c.harness.tree().clock().ticks_msec() - start_ms, 1000u);
    // Lets the last position cross the wire before counting.
    step(2);
    ASSERT_EQ(pos_from_peer.count(), 5u);
    for (const auto& [peer, pos] : pos_from_peer.emissions())
    {
        EXPECT_EQ(peer, c.id());
        EXPECT_EQ(pos, head);
    }
}

// --- What the ends accept ---

TEST_F(VoiceNetTest, ServerToClientMessagesAreRefusedFromClients)
{
    Client& c = add_client();
    LogCapture log;
    // Calling the messages by name goes past the node's own send methods. The true result only
    // says that the call left the client; the refusal happens at the receiving end.
    EXPECT_TRUE(engine::rpc_id(c.net, engine::SERVER_PEER_ID, "voice_frame_relayed", int64_t{5}, int64_t{1},
                               full_frame()));
    EXPECT_TRUE(engine::rpc_id(c.net, engine::SERVER_PEER_ID, "voice_state", Array{entry(5, Vector3{})}));
    EXPECT_TRUE(engine::rpc_id(c.net, engine::SERVER_PEER_ID, "voice_peer_gone", int64_t{5}));
    step(2);
    SignalRecorder<int64_t, int64_t, const PackedByteArray&> server_frames(server_net->frame_received);
    EXPECT_EQ(server_frames.count(), 0u);
    EXPECT_EQ(server_states.count(), 0u);
    EXPECT_EQ(server_gone.count(), 0u);
    // The link refuses them (one warning per sender and cause) before the node sees them.
    EXPECT_EQ(log.count("MultiplayerRoot: Aufruf von Peer " + std::to_string(c.id()) + " verworfen"), 1u);
}

TEST_F(VoiceNetTest, FramesOfTheWrongSizeAreDroppedWithOneWarningPerPeer)
{
    Client& c = add_client();
    LogCapture log;
    // Client end: relayed frames, by speaker.
    for (const size_t size : {323u, 0u, 325u})
    {
        host.send(static_cast<int>(c.id()), "VoiceNet", "voice_frame_relayed",
                  {Variant(7), Variant(1), Variant(PackedByteArray(size, 1))});
    }
    // 648 bytes are exactly two frames, which shows that a multiple of the frame size is not
    // accepted either. Speaker 9 has a slot of its own and gets its own line.
    host.send(static_cast<int>(c.id()), "VoiceNet", "voice_frame_relayed",
              {Variant(9), Variant(2), Variant(PackedByteArray(648, 1))});
    // A correct frame from speaker 7 after three bad ones still gets through: the drop concerns
    // the single frame and does not block the peer.
    host.send(static_cast<int>(c.id()), "VoiceNet", "voice_frame_relayed",
              {Variant(7), Variant(3), Variant(full_frame())});
    // Server end: frames from the client.
    for (const size_t size : {5u, 1000u})
    {
        engine::rpc_id(c.net, engine::SERVER_PEER_ID, "voice_frame", int64_t{1}, PackedByteArray(size, 1));
    }
    engine::rpc_id(c.net, engine::SERVER_PEER_ID, "voice_frame", int64_t{2}, full_frame());
    step(2);

    // Number 3 from speaker 7 is the only relayed frame of the right size, so it is the only one
    // the client node reports.
    ASSERT_EQ(c.frames.count(), 1u);
    EXPECT_EQ(std::get<0>(c.frames.last()), 7);
    EXPECT_EQ(std::get<1>(c.frames.last()), 3);
    ASSERT_EQ(from_peer.count(), 1u);
    EXPECT_EQ(std::get<1>(from_peer.last()), 2);
    const std::string client = std::to_string(c.id());
    // The capture takes in both ends. The client's two lines come first because step() runs the
    // clients before the host.
    EXPECT_EQ(log.warnings(),
              (std::vector<std::string>{
                  "VoiceNet: Sprachrahmen von Peer 7 mit 323 Bytes verworfen (erwartet 324)",
                  "VoiceNet: Sprachrahmen von Peer 9 mit 648 Bytes verworfen (erwartet 324)",
                  "VoiceNet: Sprachrahmen von Peer " + client + " mit 5 Bytes verworfen (erwartet 324)",
              }));

    // After the quiet interval the next one is logged again with the count held back.
    c.harness.clock().advance_msec(VoiceNet::WARNING_INTERVAL_MS);
    // Only the client's clock was moved on, which is enough because the bad frame is received and
    // logged there.
    host.send(static_cast<int>(c.id()), "VoiceNet", "voice_frame_relayed",
              {Variant(7), Variant(4), Variant(PackedByteArray(4, 1))});
    step(2);
    // The two held back are the empty frame and the 325-byte frame from the first part of the
    // test.
    EXPECT_EQ(
        log.warnings().back(),
        "VoiceNet: Sprachrahmen von Peer 7 mit 4 Bytes verworfen (erwartet 324), 2 weitere unterdrückt");
    EXPECT_EQ(c.frames.count(), 1u);
}

TEST_F(VoiceNetTest, WarningSlotsForInventedSpeakersAreBounded)
{
    Client& c = add_client();
    LogCapture log;
    // The speaker id is part of the message, so it can take any value. 500 different ids would
    // each want a warning slot, and the cap keeps both the table and the log from growing with
    // them.
    for (int64_t speaker = 1000; speaker < 1000 + 500; ++speaker)
    {
        host.send(static_cast<int>(c.id()), "VoiceNet", "voice_frame_relayed",
                  {Variant(speaker), Variant(1), Variant(PackedByteArray(10, 1))});
    }
    step(2);
    // One line per tracked slot, and one more for all the peers that found the table full.
    EXPECT_EQ(log.warnings().size(), VoiceNet::MAX_WARNING_SLOTS + 1);
    EXPECT_EQ(c.frames.count(), 0u);
}

TEST_F(VoiceNetTest, PositionsThatAreNotFiniteAreDropped)
{
    Client& c = add_client();
    LogCapture log;
    // Puts a bad value on each axis in turn, once NaN, once plus and once minus infinity, so a
    // check that left out one component or one kind would let an entry through.
    for (const Vector3& bad : {Vector3{NaN, 0, 0}, Vector3{0, INF, 0}, Vector3{0, 0, -INF}})
    {
        engine::rpc_id(c.net, engine::SERVER_PEER_ID, "voice_pos", bad);
    }
    // Sent after the three bad ones, so its arrival shows that they cost the sender nothing but
    // those positions.
    engine::rpc_id(c.net, engine::SERVER_PEER_ID, "voice_pos", Vector3{1, 2, 3});
    step(2);
    ASSERT_EQ(pos_from_peer.count(), 1u);
    EXPECT_EQ(std::get<1>(pos_from_peer.last()), (Vector3{1, 2, 3}));
    // Three drops but one line: bad positions are held back per peer in the same way as frames of
    // the wrong size.
    EXPECT_EQ(log.warnings(),
              std::vector<std::string>{"VoiceNet: Position von Peer " + std::to_string(c.id()) +
                                       " verworfen (nicht endlich)"});

    // In a state list only the entries with such a position go; the listeners skip the other odd ones.
    const Array peers{
        entry(5, Vector3{1, 0, 1}),    entry(6, Vector3{NaN, 0, 0}), Variant("junk"),
        Dictionary{{"id", 8}},         entry(9, Variant("x")),       entry(-2, Vector3{0, 0, INF}),
        entry(-3, Vector3{4, 1.7, 4}),
    };
    host.send(static_cast<int>(c.id()), "VoiceNet", "voice_state", {Variant(peers)});
    // A second list without bad entries, to show that filtering leaves a good list as it is.
    host.send(static_cast<int>(c.id()), "VoiceNet", "voice_state",
              {Variant(Array{entry(5, Vector3{2, 0, 2})})});
    step(2);
    ASSERT_EQ(c.states.count(), 2u);
    // Of seven entries only 6 and -2 are missing, the two with a non-finite component. The rest
    // keep their order, and entries without a usable position pass through untouched.
    const Array expected{entry(5, Vector3{1, 0, 1}), Variant("junk"), Dictionary{{"id", 8}},
                         entry(9, Variant("x")), entry(-3, Vector3{4, 1.7, 4})};
    EXPECT_EQ(std::get<0>(c.states.at(0)), expected);
    EXPECT_EQ(std::get<0>(c.states.at(1)), Array{entry(5, Vector3{2, 0, 2})});
    EXPECT_EQ(
        log.warnings().back(),
        "VoiceNet: Einträge mit ungültiger Position (nicht endlich) aus dem Sprachstatus verworfen (2)");
}

TEST_F(VoiceNetTest, PeerGoneFromTheServerIsReported)
{
    Client& c = add_client();
    // Neither 42 nor -4 is a connected peer. The client reports the id as the server gives it and
    // keeps the sign of a negative one.
    host.send(engine::ALL_PEERS, "VoiceNet", "voice_peer_gone", {Variant(42)});
    host.send(engine::ALL_PEERS, "VoiceNet", "voice_peer_gone", {Variant(-4)});
    step(2);
    ASSERT_EQ(c.gone.count(), 2u);
    EXPECT_EQ(std::get<0>(c.gone.at(0)), 42);
    EXPECT_EQ(std::get<0>(c.gone.at(1)), -4);
}

TEST_F(VoiceNetTest, ServerEndReportsADepartureAndAnnouncesItToTheOthers)
{
    Client& leaving = add_client();
    Client& staying = add_client();
    // Read before the link is cleared, because the id comes from the link.
    const int64_t leaving_id = leaving.id();
    leaving.link().clear_peer();
    // The host first has to notice the loss, and its announcement then reaches the remaining
    // client a round later.
    step(3);
    ASSERT_EQ(server_gone.count(), 1u);
    EXPECT_EQ(std::get<0>(server_gone.last()), leaving_id);
    ASSERT_EQ(staying.gone.count(), 1u);
    EXPECT_EQ(std::get<0>(staying.gone.last()), leaving_id);
    // The announcement goes to the others only; the client that left hears nothing about itself.
    EXPECT_EQ(leaving.gone.count(), 0u);

    // On a client, losing the server is no voice departure.
    host.disconnect(static_cast<int>(staying.id()));
    step(3);
    // The lost server shows in can_send() alone. The count of 1 below is still the earlier
    // departure, while the server end has now seen two, one for each client.
    EXPECT_FALSE(staying.net->can_send());
    EXPECT_EQ(staying.gone.count(), 1u);
    EXPECT_EQ(server_gone.count(), 2u);
}

TEST_F(VoiceNetTest, NodeMayBeFreedFromInsideItsSignals)
{
    // Each handler frees the node that emitted; the departure path, which goes on to announce after its
    // emit, must then stop.
    struct Case
    {
        const char* name;
        bool server_end;
        std::function<void(VoiceNet& net, const std::function<void()>& free)> connect;
        std::function<void(VoiceNetTest& t, Client& c)> trigger;
    };
    const Case cases[] = {
        {"frame_received", false,
         [](VoiceNet& net, const std::function<void()>& free) {
             net.frame_received.connect(nullptr,
                                        [free](int64_t, int64_t, const PackedByteArray&) { free(); });
         },
         [](VoiceNetTest& t, Client& c) {
             t.host.send(static_cast<int>(c.id()), "VoiceNet", "voice_frame_relayed",
                         {Variant(3), Variant(1), Variant(full_frame())});
         }},
        {"state_received_after_a_drop", false,
         [](VoiceNet& net, const std::function<void()>& free) {
             net.state_received.connect(nullptr, [free](const Array&) { free(); });
         },
         [](VoiceNetTest& t, Client& c) {
             t.host.send(static_cast<int>(c.id()), "VoiceNet", "voice_state",
                         {Variant(Array{entry(3, Vector3{NaN, 0, 0}), entry(4, Vector3{})})});
         }},
        {"peer_gone_received", false,
         [](VoiceNet& net, const std::function<void()>& free) {
             net.peer_gone_received.connect(nullptr, [free](int64_t) { free(); });
         },
         [](VoiceNetTest& t, Client& c) {
             t.host.send(static_cast<int>(c.id()), "VoiceNet", "voice_peer_gone", {Variant(3)});
         }},
        {"frame_from_peer", true,
         [](VoiceNet& net, const std::function<void()>& free) {
             net.frame_from_peer.connect(nullptr,
                                         [free](int64_t, int64_t, const PackedByteArray&) { free(); });
         },
         [](VoiceNetTest&, Client& c) {
             c.net->send_frame(full_frame());
         }},
        {"pos_from_peer", true,
         [](VoiceNet& net, const std::function<void()>& free) {
             net.pos_from_peer.connect(nullptr, [free](int64_t, const Vector3&) { free(); });
         },
         [](VoiceNetTest&, Client& c) {
             c.net->send_position(Vector3{});
         }},
        {"departure", true,
         [](VoiceNet& net, const std::function<void()>& free) {
             net.peer_gone_received.connect(nullptr, [free](int64_t) { free(); });
         },
         [](VoiceNetTest&, Client& c) {
             c.link().clear_peer();
         }},
    };
    // Every case starts with two new clients. The first one triggers the event, the second one
    // stands by to see whether a departure is announced.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        VoiceNetTest& t = *this;
        Client& a = add_client();
        Client& b = add_client();
        // Taken once both clients have joined, so the comparison counts only what this case adds
        // and ignores departures left over from the case before.
        const size_t b_gone = b.gone.count();
        VoiceNet* victim = c.server_end ? server_net : a.net;
        engine::Node* root = c.server_end ? host.harness().root() : a.harness.root();
        // A reference that turns null when the node is destroyed. The raw pointer cannot tell and
        // must not be followed afterwards.
        const engine::NodeRef ref(victim);
        bool freed = false;
        // The handler captures a local flag by reference, so the node it is connected to has to be
        // gone before this iteration ends.
        c.connect(*victim, [root, victim, &freed] {
            freed = true;
            root->remove_child(victim);  // destroyed right here, inside the emit
        });
        c.trigger(t, a);
        step(3);
        // Without this check a handler that never ran would look like a successful case.
        EXPECT_TRUE(freed);
        EXPECT_EQ(ref.get(), nullptr);
        if (c.server_end && std::string(c.name) == "departure")
        {
            EXPECT_EQ(b.gone.count(), b_gone);  // the node was gone before it could announce
        }
        // Put a fresh node in place for the next case.
        if (c.server_end)
        {
            server_net = host.harness().root()->create_child<VoiceNet>(VoiceNet::NODE_NAME);
        }
        // In the client cases a.net now points to a destroyed node, so both clients are thrown
        // away instead of being used again.
        clients.clear();
    }
}

// --- Relaying ---

TEST_F(VoiceNetTest, RelayPassesFramesToListenersInRangeOnly)
{
    VoiceRelayServer* relay = start_relay();
    relay->set_bot(-3, Vector3{5, 1.7, 5});
    Client& talker = add_client();
    Client& near = add_client();
    Client& edge = add_client();
    Client& beyond = add_client();
    Client& silent = add_client();  // never says where it is
    // Distances from the talker are 2, 30 and 30.01 m. The limit of 30 m is still in range, and
    // one centimetre more is out.
    talker.net->send_position(Vector3{0, 1.6, 0});
    near.net->send_position(Vector3{2, 1.6, 0});
    edge.net->send_position(Vector3{0, 1.6, 30});
    beyond.net->send_position(Vector3{0, 1.6, -30.01});
    step(2);
    // Talker, near, edge and beyond. The silent client has sent no position, and the bot is not
    // counted here.
    ASSERT_EQ(relay->positions().size(), 4u);

    // 0.04 s at 16 kHz is 640 samples, exactly one frame.
    const PackedByteArray data = VoiceCodec::encode_frame(VoiceCodec::sine_16k(440.0, 0.04));
    for (int i = 0; i < 3; ++i)
    {
        talker.net->send_frame(data);
    }
    silent.net->send_frame(data);  // no known position: relayed nowhere
    step(2);
    for (Client* listener : {&near, &edge})
    {
        ASSERT_EQ(listener->frames.count(), 3u);
        for (size_t i = 0; i < 3; ++i)
        {
            // The relay passes on the talker's id, its numbers 1 to 3 and the bytes unchanged; it
            // does not number frames anew for each listener.
            EXPECT_EQ(std::get<0>(listener->frames.at(i)), talker.id());
            EXPECT_EQ(std::get<1>(listener->frames.at(i)), static_cast<int64_t>(i + 1));
            EXPECT_EQ(std::get<2>(listener->frames.at(i)), data);
        }
    }
    EXPECT_EQ(beyond.frames.count(), 0u);
    EXPECT_EQ(talker.frames.count(), 0u);
    EXPECT_EQ(silent.frames.count(), 0u);
    // Counts deliveries and not frames received: three frames to two listeners make six.
    EXPECT_EQ(relay->frames_relayed(), 6);

    // Every client hears of everyone with a known position, whatever the distance, and of the bot.
    step(40);
    // Four clients with a known position and the bot. The silent client is missing from the list
    // but still receives it.
    const Array expected{entry(talker.id(), Vector3{0, 1.6, 0}), entry(near.id(), Vector3{2, 1.6, 0}),
                         entry(edge.id(), Vector3{0, 1.6, 30}), entry(beyond.id(), Vector3{0, 1.6, -30.01}),
                         entry(-3, Vector3{5, 1.7, 5})};
    for (auto& c : clients)
    {
        ASSERT_GE(c->states.count(), 1u);
        const Array& peers = std::get<0>(c->states.last());
        EXPECT_EQ(peers.size(), expected.size());
        // Looks up each entry, since the order of the list is not part of what is promised.
        // Together with the equal size this also rules out extra entries.
        for (const Variant& e : expected)
        {
            EXPECT_TRUE(peers.has(e)) << e.to_text();
        }
    }

    // A departure reaches the others, and the relay forgets the listener.
    const int64_t near_id = near.id();
    near.link().clear_peer();
    step(40);
    for (Client* c : {&talker, &edge, &beyond, &silent})
    {
        ASSERT_EQ(c->gone.count(), 1u);
        EXPECT_EQ(std::get<0>(c->gone.last()), near_id);
        const Array& peers = std::get<0>(c->states.last());
        // Five entries less the one that left.
        EXPECT_EQ(peers.size(), 4u);
        for (const Variant& p : peers)
        {
            EXPECT_NE(p.get_if<Dictionary>()->get(Variant("id")), Variant(near_id));
        }
    }
    // The edge client is now the only one in range, so it gets its fourth frame and the counter
    // goes from six to seven.
    talker.net->send_frame(data);
    step(2);
    EXPECT_EQ(edge.frames.count(), 4u);
    EXPECT_EQ(relay->frames_relayed(), 7);
}

// Decodes every frame by itself and averages the RMS values of the single frames. A frame that
// decodes to nothing adds 0 but still counts in the divisor, so it lowers the result.
double mean_rms_of_frames(const std::vector<std::tuple<int64_t, int64_t, PackedByteArray>>& frames)
{
    // Avoids a division by zero. The result 0.0 then fails a minimum level check in the caller.
    if (frames.empty())
    {
        return 0.0;
    }
    double sum = 0.0;
    for (const auto& frame : frames)
    {
        const engine::PackedFloat32Array pcm = VoiceCodec::decode_frame(std::get<2>(frame));
        double squares = 0.0;
        for (const float s : pcm)
        {
            squares += static_cast<double>(s) * s;
        }
        sum += pcm.empty() ? 0.0 : std::sqrt(squares / static_cast<double>(pcm.size()));
    }
    return sum / static_cast<double>(frames.size());
}

TEST(VoiceNetENetTest, ThreeClientsTalkThroughTheRelay)
{
    // A talker at the origin, a listener 2 m away and one 100 m away, on one relay over real ENet.
    TestServerHost host;
    // Must succeed before the clients are set up, because they connect to the port the host got
    // here.
    ASSERT_TRUE(host.start());
    VoiceNet* server = host.harness().root()->create_child<VoiceNet>(VoiceNet::NODE_NAME);
    host.harness().root()->create_child<VoiceRelayServer>("Relay", server);
    Client talker;
    Client near;
    Client far;
    Client* const all[] = {&talker, &near, &far};
    const Vector3 heads[] = {{0, 1.6, 0}, {2, 1.6, 0}, {100, 1.6, 0}};
    for (Client* c : all)
    {
        auto peer = std::make_shared<engine::ENetLink>();
        // A result of 0 means that the ENet client was created, not that it is connected; that is
        // what the loop further down waits for.
        ASSERT_EQ(peer->create_client("127.0.0.1", host.port()), 0);
        c->link().set_peer(std::move(peer));
    }
    // Every client says where it is on every frame, as the voice service does.
    const auto step_all = [&] {
        // Until a client is connected its send_position() does nothing, and afterwards the node's
        // own rate limit thins out the calls. The relay needs these positions, as it forwards
        // nothing from a speaker whose place it does not know.
        for (size_t i = 0; i < 3; ++i)
        {
            all[i]->harness.step_once(all[i]->harness.frame_time());
            all[i]->net->send_position(heads[i]);
        }
        host.step_once();
    };
    // Real sockets are not driven by the simulated clock, so this allows far more rounds than the
    // loopback tests need and stops as soon as all three can send.
    for (int i = 0; i < 2000 && !(talker.net->can_send() && near.net->can_send() && far.net->can_send()); ++i)
    {
        step_all();
    }
    ASSERT_TRUE(talker.net->can_send() && near.net->can_send() && far.net->can_send());

    // 8 s of a 440 Hz tone, one frame per 40 ms of the talker's clock, then 4 s more of listening.
    const engine::PackedFloat32Array tone = VoiceCodec::sine_16k(440.0, 8.0);
    const uint64_t start_ms = talker.harness.tree().clock().ticks_msec();
    size_t next_frame = 0;
    // 8 s at 16 kHz are 128000 samples, which makes 200 frames of 640.
    const size_t frame_count = tone.size() / VoiceCodec::FRAME_SAMPLES;
    // 720 rounds at 60 a second are 12 s of the simulated clock.
    for (int i = 0; i < 12 * 60; ++i)
    {
        step_all();
        const uint64_t now_ms = talker.harness.tree().clock().ticks_msec() - start_ms;
        // Frame n is due n * 40 ms after the start, for example frame 5 at 200 ms. A round lasts
        // about 17 ms, so most send nothing, and the loop catches up if more than one frame is
        // due.
        while (next_frame < frame_count && next_frame * 40 <= now_ms)
        {
            const auto first = tone.begin() + static_cast<ptrdiff_t>(next_frame * VoiceCodec::FRAME_SAMPLES);
            const engine::PackedFloat32Array pcm(first, first + VoiceCodec::FRAME_SAMPLES);
            talker.net->send_frame(VoiceCodec::encode_frame(pcm));
            ++next_frame;
        }
    }
    // The last frame, index 199, is due at 7960 ms, so the whole tone is sent well before the
    // rounds run out.
    EXPECT_EQ(next_frame, frame_count);
    EXPECT_GE(talker.net->last_seq(), 20);
    // Frames travel unreliably and some may be lost, so only 20 of the 200 are required. Order and
    // gaps are not checked for the same reason.
    EXPECT_GE(near.frames.count(), 20u);
    for (const auto& [speaker, seq, data] : near.frames.emissions())
    {
        EXPECT_EQ(speaker, talker.id());
        EXPECT_EQ(data.size(), VoiceCodec::FRAME_BYTES);
    }
    // Shows that what arrives still decodes to an audible tone and is not just data of the right
    // size.
    EXPECT_GE(mean_rms_of_frames(near.frames.emissions()), 0.05);
    EXPECT_EQ(far.frames.count(), 0u);
    EXPECT_EQ(talker.frames.count(), 0u);
    // State lists may get lost too, and early ones may be short, so the largest one counts. The
    // distant client hears no frame but must still learn of other peers.
    size_t largest_state = 0;
    for (const auto& [peers] : far.states.emissions())
    {
        largest_state = std::max(largest_state, peers.size());
    }
    EXPECT_GE(largest_state, 2u);
}

}  // namespace
}  // namespace game
