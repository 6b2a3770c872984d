// TestServerHost: a scripted server tree for tests, on ENet at 127.0.0.1 (ephemeral port) or a loopback link.
#pragma once

#include "engine/net/enet_link.h"
#include "engine/net/multiplayer_root.h"
#include "engine/net/remote_method.h"
#include "tests/support/tree_harness.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine::test {

/// One method of a scripted node, as a table row: `{"c_hello", RpcPermission::ANY_PEER,
/// TransferMode::RELIABLE, {{Variant::Type::STRING}, {Variant::Type::STRING}}}`.
struct ScriptedMethod
{
    ScriptedMethod(std::string name_, RpcPermission permission_, TransferMode mode_,
                   std::vector<RpcArgType> args_ = {}, std::vector<Variant> defaults_ = {}, int channel_ = 0)
        : name(std::move(name_))
        , permission(permission_)
        , mode(mode_)
        , args(std::move(args_))
        , defaults(std::move(defaults_))
        , channel(channel_)
    {
    }

    std::string name;
    RpcPermission permission = RpcPermission::ANY_PEER;
    TransferMode mode = TransferMode::RELIABLE;
    std::vector<RpcArgType> args;
    std::vector<Variant> defaults;
    int channel = 0;
};

/// A call a scripted node received.
struct ReceivedCall
{
    int sender = 0;
    std::string path;  ///< of the node, relative to the multiplayer root
    std::string method;
    std::vector<Variant> args;
};

/// A node whose remote methods come from a table at run time; every call it receives is recorded and handed
/// to `on_call`. Serves both ends: the host's fake servers, and client-side stand-ins in tests.
class ScriptedNode : public Node, public RemoteReceiver
{
public:
    ScriptedNode(std::string_view name, std::span<const ScriptedMethod> methods);

    [[nodiscard]] const RemoteMethodTable& remote_methods() const override { return _table; }

    std::function<void(ScriptedNode& node, const ReceivedCall& call)> on_call;
    [[nodiscard]] const std::vector<ReceivedCall>& received() const { return _received; }
    /// Calls received of `method`.
    [[nodiscard]] size_t count(std::string_view method) const;
    void clear_received() { _received.clear(); }

private:
    RemoteMethodTable _table;
    std::vector<ReceivedCall> _received;
};

/// An answer of the host: `method` of the node at `path` ("" for the node that was called), sent to `to`
/// (SENDER for the caller, ALL_PEERS or an id).
struct Reply
{
    static constexpr int SENDER = -1;

    Reply(std::string method_, std::vector<Variant> args_ = {}, std::string path_ = {}, int to_ = SENDER)
        : method(std::move(method_))
        , args(std::move(args_))
        , path(std::move(path_))
        , to(to_)
    {
    }

    std::string method;
    std::vector<Variant> args;
    std::string path;
    int to = SENDER;
};

/// What the host does with a call of one method. Unscripted methods are recorded and not answered.
struct Reaction
{
    enum class Kind
    {
        ANSWER = 0,      ///< send the replies at once
        DELAY = 1,       ///< send the replies after delay_s of host time
        WITHHOLD = 2,    ///< record the call, send nothing
        DISCONNECT = 3,  ///< drop the caller's connection
    };
    Kind kind = Kind::WITHHOLD;
    double delay_s = 0.0;
    std::vector<Reply> replies;
    /// Computes the replies from the call instead of the fixed list (when set).
    std::function<std::vector<Reply>(const ReceivedCall& call)> make;

    static Reaction answer(std::vector<Reply> replies);
    static Reaction answer_with(std::function<std::vector<Reply>(const ReceivedCall&)> make);
    static Reaction delay(double seconds, std::vector<Reply> replies);
    static Reaction withhold();
    static Reaction disconnect();
};

/// A server in its own tree on its own virtual clock, stepped by the test in the same thread as the client's
/// tree. Build the server's protocol nodes from method tables with add_node(), script reactions per method
/// name with on(), then start() it and point the client at 127.0.0.1:port(). A fake master server and a fake
/// match server are each a table of methods plus a table of reactions.
class TestServerHost
{
public:
    explicit TestServerHost(double frame_s = TreeHarness::DEFAULT_FRAME_S);
    ~TestServerHost();

    /// Listens with ENet on 127.0.0.1 at a free port. False when ENet refused.
    bool start();
    /// Serves over another server peer instead (e.g. a LoopbackNetwork's server end).
    void start_with(std::shared_ptr<NetPeer> peer);
    /// The listening port (ENet only), else 0.
    [[nodiscard]] int port() const;
    /// The ENet server peer, or null when serving over another peer.
    [[nodiscard]] ENetLink* enet() const { return _enet.get(); }

    /// Creates the node at `path` under the host's root (plain nodes for the parts before the last) with
    /// the given remote methods. Returns it.
    ScriptedNode* add_node(std::string_view path, std::span<const ScriptedMethod> methods);
    [[nodiscard]] ScriptedNode* node(std::string_view path) const;

    /// Scripts the reaction to every call of `method` (on any scripted node of the host).
    void on(std::string_view method, Reaction reaction);

    /// Every call received, in order of arrival.
    [[nodiscard]] const std::vector<ReceivedCall>& received() const { return _received; }
    [[nodiscard]] size_t count(std::string_view method) const;
    /// The last received call of `method`, or null.
    [[nodiscard]] const ReceivedCall* last(std::string_view method) const;
    /// Forgets the calls received so far (the nodes' own records included).
    void clear_received();

    /// Calls `method` of the host's node at `path` on `peer` (ALL_PEERS for all).
    bool send(int peer, std::string_view path, std::string_view method, std::vector<Variant> args);
    /// Drops one client (its link reports the server disconnected).
    void disconnect(int peer);
    /// Ids of the connected clients, in the order they connected.
    [[nodiscard]] const std::vector<int>& peers() const { return _peers; }

    /// Runs one host frame.
    void step_once();
    /// Steps `client` and the host alternately, one frame each, `frames` times.
    void run_frames(TreeHarness& client, int frames);
    /// Steps both until `done()` holds; false when it still does not after `max_frames`.
    bool run_until(TreeHarness& client, const std::function<bool()>& done, int max_frames = 2000);

    [[nodiscard]] TreeHarness& harness() { return _harness; }
    [[nodiscard]] SceneTree& tree() { return _harness.tree(); }
    [[nodiscard]] MultiplayerRoot& multiplayer();

private:
    void _handle(ScriptedNode& node, const ReceivedCall& call);
    void _send_replies(const ReceivedCall& call, const std::vector<Reply>& replies);

    TreeHarness _harness;
    std::shared_ptr<ENetLink> _enet;
    std::unordered_map<std::string, Reaction> _reactions;
    std::vector<ReceivedCall> _received;
    std::vector<int> _peers;
};

}  // namespace engine::test
