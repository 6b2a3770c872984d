// MultiplayerRoot: remote calls of one subtree root over one transport; TreeMultiplayer: the roots of a tree.
#pragma once

#include "engine/core/object.h"
#include "engine/core/scene_tree.h"
#include "engine/core/signal.h"
#include "engine/core/warning_limiter.h"
#include "engine/net/net_peer.h"
#include "engine/net/remote_method.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

/// The remote calls of one subtree: a root path in a tree, a transport, and the link's signals.
///
/// Sending: `rpc(peer, node, method, args)` addresses `node` by its path relative to the root and uses the
/// transfer mode and channel its class declares; the call goes to one peer or to all (a client reaches only
/// the server) and never runs on the calling side.
///
/// Receiving (in poll, called by the tree once per frame): a call is dropped with a warning naming the cause
/// (never the arguments) when the packet does not decode or is too big, when no node is at the path under
/// this root (or the node belongs to another registered root), when the node declares no such method, when a
/// server-only method comes from a peer other than 1, or when the arguments do not match the declaration.
/// Warnings are rate-limited per sender and cause: the first is logged, further ones within
/// WARNING_INTERVAL_MS are counted and reported with the next one logged. An unreliable-ordered call older
/// than one already delivered from the same peer on the same channel is dropped quietly.
/// `remote_sender_id()` is the caller's id while a handler runs, 0 otherwise.
///
/// Re-entrancy: handlers and signal listeners may free the node, the root, replace or clear the peer, or drop
/// the last owner of this object; poll() keeps itself and the peer alive for its duration and stops handling
/// the old peer's events once it was replaced.
class MultiplayerRoot : public Object, public std::enable_shared_from_this<MultiplayerRoot>
{
public:
    using ConnectionStatus = NetPeer::ConnectionStatus;
    static constexpr uint64_t WARNING_INTERVAL_MS = 10000;
    /// Bounds the events handled per poll, so a flood cannot stall the frame (the rest waits for the next).
    static constexpr int MAX_EVENTS_PER_POLL = 4096;
    /// Bounds the time one poll spends, the transport's own servicing included, measured on the budget clock
    /// (below): the poll stops after the event that used it up, and the rest waits for the next frame.
    static constexpr uint64_t POLL_BUDGET_US = 4000;

    /// Starts with the offline peer.
    MultiplayerRoot();
    ~MultiplayerRoot() override;

    Signal<> connected_to_server;  ///< client: the handshake finished
    Signal<> connection_failed;    ///< client: the link dropped before the handshake finished
    Signal<> server_disconnected;  ///< client: the link dropped after the handshake
    /// A peer finished the handshake (on a client: the server, 1, right before connected_to_server).
    Signal<int> peer_connected;
    Signal<int> peer_disconnected;  ///< a connected peer is gone (on a client: 1, before server_disconnected)

    /// The tree and absolute root path ("/root/Hub/MasterClient"); set by TreeMultiplayer on registration.
    void set_root(SceneTree* tree, std::string_view root_path);
    [[nodiscard]] const std::string& root_path() const { return _root_path; }
    /// The node at the root path, or null.
    [[nodiscard]] Node* root_node() const;

    /// Sets or replaces the transport; a different earlier peer is closed. Null removes it (see clear).
    void set_peer(std::shared_ptr<NetPeer> peer);
    /// Removes the transport, closing the link.
    void clear_peer() { set_peer(nullptr); }
    [[nodiscard]] const std::shared_ptr<NetPeer>& peer() const { return _peer; }
    [[nodiscard]] bool has_peer() const { return _peer != nullptr; }
    [[nodiscard]] bool is_offline_peer() const { return _peer != nullptr && _peer->is_offline(); }
    /// DISCONNECTED without a peer.
    [[nodiscard]] ConnectionStatus connection_status() const;
    /// True for a server peer and for the offline peer; false without a peer.
    [[nodiscard]] bool is_server() const;
    /// The own unique id (1 on a server), 0 without a peer or before a client's handshake.
    [[nodiscard]] int unique_id() const;
    /// The caller's id while a received call's handler runs, else 0.
    [[nodiscard]] int remote_sender_id() const { return _remote_sender; }

    /// Calls `method` of `node` on `peer` (a peer id or ALL_PEERS). False, with a warning for programmer
    /// errors, when the node is not under this root, does not declare the method or the arguments do not fit
    /// the declaration; false without a warning when there is no connected link (offline peer included).
    bool rpc(int peer, const Node* node, std::string_view method, std::span<const Variant> args);

    /// Receives and dispatches what the transport delivered, then flushes the transport, so what the
    /// handlers sent leaves in this frame. The tree polls every registered root once per frame; call it by
    /// hand only for a root that is not registered.
    void poll();
    /// Puts what was sent since the last poll on the wire now. The tree flushes every root at the end of
    /// each frame, so what game code sent during the frame does not wait for the next frame's poll.
    void flush();
    /// The clock this root's poll budget is measured on; null (the default) takes its tree's budget clock
    /// (TreeMultiplayer::set_budget_clock), else the tree's own clock. The clock must outlive its use.
    void set_budget_clock(const Clock* clock) { _budget_clock = clock; }

private:
    struct SequenceKey
    {
        int peer;
        int channel;
        auto operator<=>(const SequenceKey&) const = default;
    };
    void _handle_packet(int from, int channel, std::span<const uint8_t> data);
    void _refuse(int from, RpcRefusal cause, std::string_view detail);
    [[nodiscard]] uint64_t _now_ms() const;
    [[nodiscard]] const Clock& _budget() const;
    void _reset_link_state();

    ObjectRef<SceneTree> _tree;
    std::string _root_path = "/root";
    std::shared_ptr<NetPeer> _peer;
    int _remote_sender = 0;
    uint32_t _send_sequence[MAX_CHANNELS] = {};
    std::map<SequenceKey, uint32_t> _received_sequence;
    /// Refusal warnings, keyed "<sender>:<cause>".
    WarningLimiter _warnings{WARNING_INTERVAL_MS};
    std::vector<uint8_t> _scratch;
    std::vector<Variant> _call_args;
    /// The record calls are decoded into, reused so its argument slots keep their memory; a handler that
    /// polls this root again gets a record of its own.
    WireCall _call;
    int _dispatch_depth = 0;
    const Clock* _budget_clock = nullptr;
};

/// The multiplayer roots of one tree: the default root at "/root" and roots registered for subtrees. A node
/// sends and receives through the root registered at its deepest ancestor path (the node's own path
/// included), else the default root. Every root is polled exactly once per frame in the POLL stage (default
/// first, then in registration order); a root registered during the poll waits for the next frame.
class TreeMultiplayer : public TreeExtension
{
public:
    explicit TreeMultiplayer(SceneTree& tree);
    ~TreeMultiplayer() override;

    [[nodiscard]] MultiplayerRoot& default_root() { return *_default; }
    [[nodiscard]] const std::shared_ptr<MultiplayerRoot>& default_root_ptr() const { return _default; }

    /// Registers `api` for the subtree at the absolute `path`. The same api registered elsewhere before is
    /// moved (its old registration is removed); another api at that path is replaced.
    void register_root(std::shared_ptr<MultiplayerRoot> api, std::string_view path);
    /// Removes the registration of `api`; false when it had none.
    bool unregister_root(const MultiplayerRoot* api);
    /// The registered path of `api`, or "" when it has none.
    [[nodiscard]] std::string registered_path(const MultiplayerRoot* api) const;
    [[nodiscard]] size_t registered_count() const { return _roots.size(); }

    /// The root serving `node` (see the class comment); the default root for null or a node outside the tree.
    [[nodiscard]] MultiplayerRoot& for_node(const Node* node);

    /// The clock every root of the tree measures its poll budget on, unless a root was given its own; null
    /// (the default) is the tree's clock, so tests on a virtual clock stay deterministic. The program gives
    /// the steady clock: a headless run's virtual clock stands still within a frame and would never end a
    /// poll. The clock must outlive the tree's polls.
    void set_budget_clock(const Clock* clock) { _budget_clock = clock; }
    [[nodiscard]] const Clock* budget_clock() const { return _budget_clock; }

private:
    void _poll_all();
    void _flush_all();

    struct Registration
    {
        std::string path;
        std::shared_ptr<MultiplayerRoot> api;
    };
    SceneTree& _tree;
    std::shared_ptr<MultiplayerRoot> _default;
    std::vector<Registration> _roots;
    FrameHookId _hook = 0;
    FrameHookId _flush_hook = 0;
    const Clock* _budget_clock = nullptr;
};

/// The root serving `node` in its tree; null when the node is not in a tree.
[[nodiscard]] MultiplayerRoot* multiplayer_for(const Node* node);

/// Calls a declared method of `node` on one peer through the root that serves it; false when nothing was
/// sent.
template <class... A>
bool rpc_id(const Node* node, int peer, std::string_view method, A&&... args)
{
    MultiplayerRoot* api = multiplayer_for(node);
    if (api == nullptr)
    {
        return false;
    }
    const Variant values[sizeof...(A) + 1] = {Variant(std::forward<A>(args))..., Variant()};
    return api->rpc(peer, node, method, std::span<const Variant>(values, sizeof...(A)));
}

/// Calls a declared method of `node` on every connected peer (a client: the server).
template <class... A>
bool rpc(const Node* node, std::string_view method, A&&... args)
{
    return rpc_id(node, ALL_PEERS, method, std::forward<A>(args)...);
}

/// The caller's id while a received call of the root serving `node` runs, else 0.
[[nodiscard]] int remote_sender_id(const Node* node);

}  // namespace engine
