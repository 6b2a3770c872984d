// Tests for the master message set: declarations against the master's, hand-over by name, send operations.
#include "game/net/net_protocol.h"

#include "engine/net/enet_link.h"
#include "engine/net/multiplayer_root.h"
#include "tests/support/fake_master.h"
#include "tests/support/log_capture.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::Transform3D;
using engine::Variant;
using engine::test::FakeMaster;
using engine::test::TreeHarness;

// Compares by position, so the order of declaration has to agree with the master's as well as the
// content of each method.
TEST(NetProtocolTest, DeclaresTheMastersMessageSet)
{
    const NetProtocol net;
    const engine::RemoteMethodTable& table = net.remote_methods();
    const std::vector<engine::test::ScriptedMethod>& master = FakeMaster::message_set();
    // Both sizes are asserted first, because the loop uses one index for both tables.
    ASSERT_EQ(table.methods().size(), static_cast<size_t>(NetProtocol::METHOD_COUNT));
    ASSERT_EQ(master.size(), table.methods().size());
    for (size_t i = 0; i < master.size(); ++i)
    {
        const engine::test::ScriptedMethod& theirs = master[i];
        SCOPED_TRACE(theirs.name);
        const engine::RemoteMethod& ours = table.methods()[i];
        EXPECT_EQ(ours.name, theirs.name);
        EXPECT_EQ(ours.permission, theirs.permission);
        EXPECT_EQ(ours.mode, theirs.mode);
        EXPECT_EQ(ours.channel, 0);
        ASSERT_EQ(ours.args.size(), theirs.args.size());
        for (size_t a = 0; a < ours.args.size(); ++a)
        {
            EXPECT_EQ(ours.args[a].type, theirs.args[a].type);
        }
        // The prefix says who may call it: c_ methods go up from any peer, s_ methods come from peer 1.
        EXPECT_EQ(ours.permission, ours.name.starts_with("s_") ? engine::RpcPermission::SERVER_ONLY
                                                               : engine::RpcPermission::ANY_PEER);
    }
    // Pins the mode of the two pose messages by name. The loop above would accept a change made on
    // both sides at once.
    for (const char* name : {"c_pl_pos", "s_pl_pos"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(table.find(name)->mode, engine::TransferMode::ORDERED_UNRELIABLE);
    }
}

/// Receives a few of the messages and records them.
class RecordingHandler : public engine::Object, public NetHandler
{
public:
    // The table is static, so it is built on the first call and shared by all handlers of this
    // class. The entry for s_identity is bound on purpose to a method whose parameters do not fit
    // the message.
    const NetHandlerTable& net_handlers() const override
    {
        static const NetHandlerTable table = NetHandlerTable()
                                                 .on("s_lobby_chat", &RecordingHandler::s_lobby_chat)
                                                 .on("s_pl_pos", &RecordingHandler::s_pl_pos)
                                                 .on("s_identity", &RecordingHandler::s_identity_wrong);
        return table;
    }

    // Records the call before running the callback, so it is counted even when the callback frees
    // the node that is delivering it.
    void s_lobby_chat(const std::string& from_id, const std::string& from_nick, const std::string& text)
    {
        calls.push_back("s_lobby_chat:" + from_id + "/" + from_nick + "/" + text);
        // Most tests set no callback, and calling an empty std::function throws.
        if (on_chat)
        {
            on_chat();
        }
    }
    void s_pl_pos(int64_t sender, const Transform3D& head, const Transform3D& left, const Transform3D& right)
    {
        (void)left;
        (void)right;
        // std::to_string writes six decimals, so a height of 1.5 is recorded as "1.500000".
        calls.push_back("s_pl_pos:" + std::to_string(sender) + "/" + std::to_string(head.origin.y));
    }
    /// Declares parameters that do not fit the message: never called.
    void s_identity_wrong(int64_t id) { calls.push_back("s_identity:" + std::to_string(id)); }

    std::vector<std::string> calls;
    std::function<void()> on_chat;
};

/// A client tree whose default root talks to the fake master, with Main/Net under the tree root.
class NetProtocolLinkTest : public ::testing::Test
{
protected:
    // The master starts first because its port is needed for the connection, and the node and its
    // handler are in place before any call can arrive.
    void SetUp() override
    {
        ASSERT_TRUE(master.start());
        engine::Node* main = harness.root()->create_child<engine::Node>(NetProtocol::PARENT_NAME);
        net = main->create_child<NetProtocol>(NetProtocol::NODE_NAME);
        net->set_handler(&handler);
        auto peer = std::make_shared<engine::ENetLink>();
        // A result of 0 means success.
        ASSERT_EQ(peer->create_client("127.0.0.1", master.port()), 0);
        mp().set_peer(peer);
        // Waits for both ends: the master has to list the client before client_id() can name it,
        // and the client has to hold an id of its own. Id 1 is the server's, hence the test for
        // more than 1.
        ASSERT_TRUE(master.host().run_until(harness, [&] { return master.host().peers().size() == 1; }));
        ASSERT_TRUE(master.host().run_until(harness, [&] { return mp().unique_id() > 1; }));
    }

    // Runs before the members are destroyed, so the link is closed while the master and the tree
    // still exist. It goes through the tree and not through net, which one test sets to null.
    void TearDown() override { mp().clear_peer(); }

    engine::MultiplayerRoot& mp()
    {
        return harness.tree().extension<engine::TreeMultiplayer>().default_root();
    }
    // Needs a connected peer, which SetUp() has waited for.
    int client_id() { return master.host().peers().front(); }
    void exchange() { master.host().run_frames(harness, 10); }

    // The order matters on destruction, which runs from the last member to the first: the tree
    // with the protocol node goes before the handler that the node refers to.
    FakeMaster master;
    RecordingHandler handler;
    TreeHarness harness;
    NetProtocol* net = nullptr;
};

// Three kinds of call are dropped without a warning: those the handler does not list, those it
// lists with other parameters, and all calls while there is no fitting handler.
TEST_F(NetProtocolLinkTest, HandsCallsToTheHandlerByNameAndDropsTheRestSilently)
{
    engine::test::LogCapture log;
    Transform3D head;
    head.origin.y = 1.5;
    ASSERT_TRUE(master.send(client_id(), "s_lobby_chat", {Variant("p1"), Variant("Ada"), Variant("hallo")}));
    ASSERT_TRUE(
        master.send(client_id(), "s_pl_pos",
                    {Variant(int64_t{7}), Variant(head), Variant(Transform3D()), Variant(Transform3D())}));
    // Declared by the node, not implemented by the handler, or implemented with other parameters.
    ASSERT_TRUE(master.send(client_id(), "s_ms_register_ack", {Variant(true), Variant("")}));
    // The message carries two strings and a bool, while the handler's method takes one integer, so
    // it must not be called with converted values.
    ASSERT_TRUE(master.send(client_id(), "s_identity", {Variant("id"), Variant("nick"), Variant(false)}));
    exchange();
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"s_lobby_chat:p1/Ada/hallo", "s_pl_pos:7/1.500000"}));

    // Without a handler, and with an object that handles nothing, everything is dropped.
    net->set_handler(nullptr);
    ASSERT_TRUE(master.send(client_id(), "s_lobby_chat", {Variant("p1"), Variant("Ada"), Variant("weg")}));
    exchange();
    // An engine::Object without the NetHandler interface is accepted as a handler but receives
    // nothing.
    engine::Object plain;
    net->set_handler(&plain);
    ASSERT_TRUE(master.send(client_id(), "s_lobby_chat", {Variant("p1"), Variant("Ada"), Variant("weg")}));
    exchange();
    // Still the two calls from the first part; neither "weg" message was recorded.
    EXPECT_EQ(handler.calls.size(), 2u);
    EXPECT_TRUE(log.warnings().empty());
}

// The node does not own its handler, and it notices when the handler is destroyed: handler() then
// gives null and the call is dropped instead of reaching freed memory.
TEST_F(NetProtocolLinkTest, AHandlerFreedBeforeACallIsNotReached)
{
    auto doomed = std::make_unique<RecordingHandler>();
    net->set_handler(doomed.get());
    doomed.reset();
    ASSERT_TRUE(master.send(client_id(), "s_lobby_chat", {Variant("p1"), Variant("Ada"), Variant("hallo")}));
    exchange();
    EXPECT_EQ(net->handler(), nullptr);
}

TEST_F(NetProtocolLinkTest, HandlerMayFreeTheProtocolNodeFromInsideACall)
{
    // remove_child() hands over ownership, so Main and the Net node below it are destroyed when
    // this local goes out of scope, still inside the call that Net is delivering. The handler
    // belongs to the fixture and survives.
    handler.on_chat = [this] {
        std::unique_ptr<engine::Node> main = harness.root()->remove_child(net->parent());
        net = nullptr;
    };
    // All three are sent before any is handled, so the second and third arrive when the node is
    // already gone.
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(master.send(client_id(), "s_lobby_chat", {Variant("p1"), Variant("Ada"), Variant("x")}));
    }
    engine::test::LogCapture log;
    exchange();
    // The first call freed Main/Net; the later ones find no node and are refused by the root.
    EXPECT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(net, nullptr);
}

// Calls each send operation and compares the received names as a whole list, so a missing, doubled
// or swapped message shows up. The arguments are then checked for a selection of them.
TEST_F(NetProtocolLinkTest, SendOperationsReachTheMasterInOrderWithTheirArguments)
{
    Dictionary registration;
    registration["name"] = "Arena";
    const engine::PackedStringArray lines = {"a", "b"};
    Transform3D head;
    head.origin.z = -2.0;
    ASSERT_TRUE(net->send_hello("client", "0.1.0", "dev", "Ada"));
    ASSERT_TRUE(net->send_get_server_list());
    ASSERT_TRUE(net->send_join_request("offi-01"));
    ASSERT_TRUE(net->send_set_nickname("Bea"));
    ASSERT_TRUE(net->send_pl_create("Trupp"));
    ASSERT_TRUE(net->send_pl_join("ABC123"));
    ASSERT_TRUE(net->send_pl_leave());
    ASSERT_TRUE(net->send_pl_chat("hallo"));
    ASSERT_TRUE(net->send_ms_register(registration));
    ASSERT_TRUE(net->send_ms_heartbeat(4, "Testmap", "running"));
    ASSERT_TRUE(net->send_ms_unregister());
    ASSERT_TRUE(net->send_pl_group_join("comm-07"));
    ASSERT_TRUE(net->send_pl_prompt_response(3, true, 1));
    ASSERT_TRUE(net->send_client_log(lines));
    // Brings the first fourteen messages over before the pose is sent. The pose goes by
    // ORDERED_UNRELIABLE, so it has no fixed place among messages sent in other modes; the
    // separate exchange puts it last.
    exchange();
    ASSERT_TRUE(net->send_pl_pos(head, Transform3D(), Transform3D()));
    exchange();

    const std::vector<std::string> expected = {
        "c_hello",
        "c_get_server_list",
        "c_join_request",
        "c_set_nickname",
        "c_pl_create",
        "c_pl_join",
        "c_pl_leave",
        "c_pl_chat",
        "c_ms_register",
        "c_ms_heartbeat",
        "c_ms_unregister",
        "c_pl_group_join",
        "c_pl_prompt_response",
        "c_client_log",
        "c_pl_pos",
    };
    EXPECT_EQ(master.methods_received(), expected);
    const engine::test::TestServerHost& host = master.host();
    EXPECT_EQ(host.last("c_hello")->args,
              (std::vector<Variant>{Variant("client"), Variant("0.1.0"), Variant("dev"), Variant("Ada")}));
    EXPECT_EQ(host.last("c_ms_register")->args, std::vector<Variant>{Variant(registration)});
    // The plain integers passed to the send operation arrive as 64-bit values.
    EXPECT_EQ(host.last("c_ms_heartbeat")->args,
              (std::vector<Variant>{Variant(int64_t{4}), Variant("Testmap"), Variant("running")}));
    EXPECT_EQ(host.last("c_pl_prompt_response")->args,
              (std::vector<Variant>{Variant(int64_t{3}), Variant(true), Variant(int64_t{1})}));
    EXPECT_EQ(host.last("c_pl_pos")->args[0], Variant(head));
    // The two lines arrive together as one batch, in their order.
    EXPECT_EQ(master.log_batches(), std::vector<engine::PackedStringArray>{lines});
    EXPECT_EQ(host.last("c_client_log")->sender, mp().unique_id());
}

// Covers two ways of being offline: a node at its proper place in a tree without a connection, and
// a node in no tree at all. Both report false to the caller.
TEST(NetProtocolOfflineTest, SendingWithoutALinkSendsNothing)
{
    TreeHarness harness;
    engine::Node* main = harness.root()->create_child<engine::Node>(NetProtocol::PARENT_NAME);
    auto* net = main->create_child<NetProtocol>(NetProtocol::NODE_NAME);
    EXPECT_FALSE(net->send_get_server_list());
    NetProtocol outside;
    EXPECT_FALSE(outside.send_pl_leave());
}

}  // namespace
}  // namespace game
