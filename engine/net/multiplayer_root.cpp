// Remote calls of one subtree root, and the registry of a tree's roots polled once per frame.
#include "engine/net/multiplayer_root.h"

#include "engine/core/log.h"
#include "engine/core/peer_text.h"

#include <algorithm>

namespace engine {
namespace {

/// A path sent by a peer may only name a node below the root: relative, no empty, "." or ".." parts.
bool is_safe_relative_path(std::string_view path)
{
    if (path == ".")
    {
        return true;
    }
    if (path.empty() || path.size() > WireLimits::MAX_PATH_BYTES)
    {
        return false;
    }
    size_t start = 0;
    // The bound is <= so that a trailing slash still shows up as an empty last part: "a/" leaves
    // start at 2, equal to the size, and is refused. "a/b" checks "a" and "b", then start becomes
    // 4 and the loop ends. A leading slash gives an empty first part, so absolute paths fail too.
    while (start <= path.size())
    {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
        {
            end = path.size();
        }
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
        {
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::string_view refusal_text(RpcRefusal cause)
{
    switch (cause)
    {
    case RpcRefusal::NONE:
        return "";
    case RpcRefusal::MALFORMED:
        return "Paket nicht lesbar";
    case RpcRefusal::OVERSIZED:
        return "Paket zu groß";
    case RpcRefusal::UNKNOWN_NODE:
        return "kein Knoten unter diesem Pfad";
    case RpcRefusal::UNKNOWN_METHOD:
        return "unbekannte Methode";
    case RpcRefusal::NOT_PERMITTED:
        return "nur der Server darf diese Methode aufrufen";
    case RpcRefusal::BAD_ARGUMENTS:
        return "Argumente passen nicht zur Deklaration";
    }
    return "";
}

}  // namespace

// --- MultiplayerRoot ---

MultiplayerRoot::MultiplayerRoot()
    : _peer(std::make_shared<OfflinePeer>())
{
}

// Closes the link explicitly because the peer is shared: another holder could keep it alive after
// this root is gone. The pointer is null after clear_peer().
MultiplayerRoot::~MultiplayerRoot()
{
    if (_peer != nullptr)
    {
        _peer->close();
    }
}

void MultiplayerRoot::set_root(SceneTree* tree, std::string_view root_path)
{
    _tree = tree;
    _root_path = root_path;
}

Node* MultiplayerRoot::root_node() const
{
    SceneTree* tree = _tree.get();
    if (tree == nullptr || tree->root() == nullptr)
    {
        return nullptr;
    }
    return tree->root()->get_node(_root_path);
}

void MultiplayerRoot::set_peer(std::shared_ptr<NetPeer> peer)
{
    // Setting the same peer again must return here, since the code below would go on to close the
    // very link that stays in use.
    if (peer == _peer)
    {
        return;
    }
    std::shared_ptr<NetPeer> old = std::move(_peer);
    _peer = std::move(peer);
    _reset_link_state();
    if (old != nullptr)
    {
        old->close();
    }
}

// Sequence numbers belong to one link. Marks kept from the old link could make fresh calls that
// count from 1 again look stale, for example a 1 after a remembered 500.
void MultiplayerRoot::_reset_link_state()
{
    std::fill(std::begin(_send_sequence), std::end(_send_sequence), 0u);
    _received_sequence.clear();
}

MultiplayerRoot::ConnectionStatus MultiplayerRoot::connection_status() const
{
    return _peer != nullptr ? _peer->connection_status() : ConnectionStatus::DISCONNECTED;
}

bool MultiplayerRoot::is_server() const
{
    return _peer != nullptr && _peer->is_server();
}

int MultiplayerRoot::unique_id() const
{
    return _peer != nullptr ? _peer->unique_id() : 0;
}

// Picks the clock from the most specific to the most general: this root's own, the tree
// extension's, the tree's, and a steady system clock when there is no tree. The last one is static
// so the returned reference stays valid.
const Clock& MultiplayerRoot::_budget() const
{
    if (_budget_clock != nullptr)
    {
        return *_budget_clock;
    }
    if (SceneTree* tree = _tree.get())
    {
        const Clock* shared = tree->extension<TreeMultiplayer>().budget_clock();
        return shared != nullptr ? *shared : tree->clock();
    }
    static const SystemClock steady;
    return steady;
}

uint64_t MultiplayerRoot::_now_ms() const
{
    SceneTree* tree = _tree.get();
    return tree != nullptr ? tree->clock().ticks_msec() : 0;
}

void MultiplayerRoot::flush()
{
    if (_peer != nullptr)
    {
        _peer->flush();
    }
}

// Declaration and argument errors are checked before the link state, so a wrong call is reported
// even offline, where nothing would be sent anyway. A null node or one outside the tree fails
// without a warning. Channel and transfer mode come from the declaration, not from the caller.
bool MultiplayerRoot::rpc(int peer, const Node* node, std::string_view method, std::span<const Variant> args)
{
    if (node == nullptr || !node->is_inside_tree())
    {
        return false;
    }
    const Node* root = root_node();
    if (root == nullptr || (root != node && !root->is_ancestor_of(node)))
    {
        log_warning("MultiplayerRoot: Aufruf von \"" + std::string(method) +
                    "\" nicht gesendet: der Knoten liegt nicht unter der Wurzel " + _root_path);
        return false;
    }
    const auto* receiver = dynamic_cast<const RemoteReceiver*>(node);
    const RemoteMethod* declared = receiver != nullptr ? receiver->remote_methods().find(method) : nullptr;
    if (declared == nullptr)
    {
        log_warning("MultiplayerRoot: Methode \"" + std::string(method) + "\" ist an " + node->get_path() +
                    " nicht als Fernaufruf deklariert");
        return false;
    }
    // Needed only as the output of check_arguments; the answer matters here, and the completed
    // list itself is not sent.
    std::vector<Variant> completed;
    if (!declared->check_arguments(args, completed))
    {
        log_warning("MultiplayerRoot: Argumente von \"" + std::string(method) +
                    "\" passen nicht zur Deklaration, nicht gesendet");
        return false;
    }
    if (declared->channel < 0 || declared->channel >= MAX_CHANNELS || args.size() > WireLimits::MAX_ARGS ||
        method.size() > WireLimits::MAX_METHOD_BYTES)
    {
        log_warning("MultiplayerRoot: Deklaration von \"" + std::string(method) +
                    "\" ungültig (Kanal oder Name)");
        return false;
    }
    if (peer < 0)
    {
        log_warning("MultiplayerRoot: Ungültiges Ziel " + std::to_string(peer) + " für \"" +
                    std::string(method) + "\"");
        return false;
    }
    // The offline peer reports itself as CONNECTED with id 1, so it needs its own test here.
    if (_peer == nullptr || _peer->is_offline() ||
        _peer->connection_status() != ConnectionStatus::CONNECTED || peer == _peer->unique_id())
    {
        // Calls never run on the calling side, and without a link they go nowhere.
        return false;
    }
    const std::string path = root->get_path_to(node);
    if (path.size() > WireLimits::MAX_PATH_BYTES)
    {
        log_warning("MultiplayerRoot: Knotenpfad zu lang für einen Fernaufruf: " + path);
        return false;
    }
    uint32_t sequence = 0;
    if (declared->mode == TransferMode::ORDERED_UNRELIABLE)
    {
        // One counter per channel serves all targets, so a single peer may see gaps: calls to
        // peers 5, 7 and 5 carry 1, 2 and 3, and peer 5 receives 1 and 3. That is enough, as the
        // receiver only asks whether a number is newer. Calls in other modes carry 0.
        sequence = ++_send_sequence[declared->channel];
    }
    // Send what the caller gave, not the completed defaults: the receiver fills its own.
    wire_encode_call(declared->mode, sequence, path, method, args, _scratch);
    return _peer->send_packet(peer, declared->channel, declared->mode, _scratch);
}

void MultiplayerRoot::poll()
{
    // A handler may drop the last owner of this object or replace the peer; both stay alive until we return.
    const std::shared_ptr<MultiplayerRoot> keep_alive = weak_from_this().lock();
    const std::shared_ptr<NetPeer> peer = _peer;
    if (peer == nullptr)
    {
        return;
    }
    // The budget starts before the transport is serviced: under a flood that servicing is a large share.
    const Clock& budget = _budget();
    const uint64_t deadline_us = budget.ticks_usec() + POLL_BUDGET_US;
    peer->poll_until(budget, deadline_us);
    PeerEvent event;
    // Besides the time budget, three conditions end the loop: the event cap, a peer replaced by a
    // handler, and an empty queue. The peer comparison comes before next_event, so no event is
    // taken from a link that was just replaced.
    for (int i = 0; i < MAX_EVENTS_PER_POLL && _peer == peer && peer->next_event(event); ++i)
    {
        switch (event.type)
        {
        case PeerEvent::Type::PEER_CONNECTED:
            peer_connected.emit(event.peer);
            if (_peer == peer && !peer->is_server() && event.peer == SERVER_PEER_ID)
            {
                connected_to_server.emit();
            }
            break;
        case PeerEvent::Type::PEER_DISCONNECTED:
            std::erase_if(_received_sequence, [&](const auto& e) { return e.first.peer == event.peer; });
            // The colon keeps the prefix exact: "1:" matches the keys of peer 1 but not a key such
            // as "12:3" of peer 12.
            _warnings.forget_prefixed(std::to_string(event.peer) + ":");
            peer_disconnected.emit(event.peer);
            break;
        case PeerEvent::Type::CONNECTION_FAILED:
            connection_failed.emit();
            break;
        case PeerEvent::Type::SERVER_DISCONNECTED:
            _received_sequence.clear();
            peer_disconnected.emit(SERVER_PEER_ID);
            if (_peer == peer)
            {
                server_disconnected.emit();
            }
            break;
        case PeerEvent::Type::PACKET:
            _handle_packet(event.peer, event.channel, event.data);
            break;
        }
        if (budget.ticks_usec() >= deadline_us)
        {
            break;  // the frame's time for this link is used up; the rest waits in the peer's queue
        }
    }
    // Replies made by the handlers leave now, not one frame later with the next poll.
    peer->flush();
}

// Takes one packet through the checks in the order size, decoding, freshness, path, owning root,
// method, permission and arguments, and invokes the method only after they all pass. A failed
// check ends in _refuse, except a stale sequence number, which returns silently.
void MultiplayerRoot::_handle_packet(int from, int channel, std::span<const uint8_t> data)
{
    if (data.size() > WireLimits::MAX_PACKET_BYTES)
    {
        _refuse(from, RpcRefusal::OVERSIZED, std::to_string(data.size()) + " Bytes");
        return;
    }
    WireCall nested;
    // Only the outermost dispatch uses the shared record. When a handler polls this root again the
    // depth is at least 1, and decoding into _call then would overwrite the arguments the outer
    // handler may still be reading.
    WireCall& call = _dispatch_depth == 0 ? _call : nested;
    const WireDecodeResult decoded = wire_decode_call(data, call);
    if (!decoded.ok)
    {
        _refuse(from, RpcRefusal::MALFORMED, decoded.message);
        return;
    }
    if (call.mode == TransferMode::ORDERED_UNRELIABLE)
    {
        const SequenceKey key{from, channel};
        const auto it = _received_sequence.find(key);
        // Serial-number comparison, so the counter may wrap.
        if (it != _received_sequence.end() && static_cast<int32_t>(call.sequence - it->second) <= 0)
        {
            // Equal or older: after 5, another 5 gives 0 and a 4 gives -1, so both are dropped.
            // After 4294967295, the wrapped 0 gives 1 and passes.
            return;
        }
        _received_sequence[key] = call.sequence;
    }
    // Built only for a refusal: an accepted call allocates no text.
    const auto detail = [&call] {
        return "Knoten \"" + printable_peer_text(call.path) + "\", Methode \"" +
               printable_peer_text(call.method) + "\"";
    };
    Node* root = root_node();
    Node* target = nullptr;
    if (root != nullptr && is_safe_relative_path(call.path))
    {
        target = call.path == "." ? root : root->get_node(call.path);
    }
    if (target != nullptr)
    {
        // A node inside a nested root belongs to that root's link: a match server must not reach the master
        // link's protocol node through the default root.
        SceneTree* tree = _tree.get();
        const MultiplayerRoot& serving = tree->extension<TreeMultiplayer>().for_node(target);
        // Only a path longer than this root's counts as nested. A root at "/root/Hub" that is
        // polled by hand without being registered may get the default root here; "/root" is
        // shorter, so the target is kept and the call goes on.
        if (&serving != this && serving.root_path().size() > _root_path.size())
        {
            target = nullptr;
        }
    }
    if (target == nullptr)
    {
        _refuse(from, RpcRefusal::UNKNOWN_NODE, detail());
        return;
    }
    const auto* receiver = dynamic_cast<const RemoteReceiver*>(target);
    const RemoteMethod* method = receiver != nullptr ? receiver->remote_methods().find(call.method) : nullptr;
    if (method == nullptr)
    {
        _refuse(from, RpcRefusal::UNKNOWN_METHOD, detail());
        return;
    }
    // The sender id is the one the transport reported with the event, not a value read from the
    // packet.
    if (method->permission == RpcPermission::SERVER_ONLY && from != SERVER_PEER_ID)
    {
        _refuse(from, RpcRefusal::NOT_PERMITTED, detail());
        return;
    }
    // Arguments that already match are handed on as decoded; only defaults or a widening need a copy.
    std::vector<Variant> completed;
    std::span<const Variant> args = call.args;
    if (!method->matches_exactly(call.args))
    {
        if (!method->check_arguments(call.args, completed))
        {
            _refuse(from, RpcRefusal::BAD_ARGUMENTS, detail());
            return;
        }
        args = completed;
    }
    // Saved and restored for nested dispatch: while a call from peer 5 runs, a nested poll may run
    // one from peer 7, and afterwards remote_sender_id() reads 5 again. The outermost call
    // restores 0.
    const int outer_sender = _remote_sender;
    _remote_sender = from;
    // The handler may free the target, the root or this root's owner; only `this` (kept alive by poll) and
    // the locals are touched afterwards. The record stays untouched while it runs: a nested poll decodes
    // into a record of its own.
    ++_dispatch_depth;
    method->invoke(*target, args);
    --_dispatch_depth;
    _remote_sender = outer_sender;
}

// The key holds sender and cause but not the detail, so a peer sending many different bad paths
// still shares one limiter entry per cause. The text is built in a callback, so the limiter can do
// without it for a suppressed warning.
void MultiplayerRoot::_refuse(int from, RpcRefusal cause, std::string_view detail)
{
    const std::string key = std::to_string(from) + ":" + std::to_string(static_cast<int>(cause));
    _warnings.warn_with(key, _now_ms(), [&] {
        std::string line = "MultiplayerRoot: Aufruf von Peer " + std::to_string(from) + " verworfen: ";
        line += refusal_text(cause);
        if (!detail.empty())
        {
            line += " (";
            line += detail;
            line += ")";
        }
        return line;
    });
}

// --- TreeMultiplayer ---

TreeMultiplayer::TreeMultiplayer(SceneTree& tree)
    : _tree(tree)
    , _default(std::make_shared<MultiplayerRoot>())
{
    _default->set_root(&tree, "/root");
    _hook = tree.add_frame_hook(FrameStage::POLL, [this](double) { _poll_all(); });
    _flush_hook = tree.add_frame_hook(FrameStage::RENDER, [this](double) { _flush_all(); });
}

TreeMultiplayer::~TreeMultiplayer()
{
    // The hooks hold a raw pointer to this object, so they are removed before anything else is
    // torn down.
    _tree.remove_frame_hook(_hook);
    _tree.remove_frame_hook(_flush_hook);
    // The tree is going away: close the links it served; an api still held elsewhere keeps no tree.
    for (Registration& r : _roots)
    {
        r.api->clear_peer();
        r.api->set_root(nullptr, r.path);
    }
    _default->clear_peer();
    _default->set_root(nullptr, "/root");
}

void TreeMultiplayer::register_root(std::shared_ptr<MultiplayerRoot> api, std::string_view path)
{
    if (api == nullptr || api == _default)
    {
        return;
    }
    // Removes by api and by path, which can drop two entries: with X at "/root/A" and Y at
    // "/root/B", registering X at "/root/B" leaves one. Each api and each path therefore appears
    // at most once, and for_node never has to choose between equal paths.
    std::erase_if(_roots, [&](const Registration& r) { return r.api == api || r.path == path; });
    api->set_root(&_tree, path);
    _roots.push_back(Registration{std::string(path), std::move(api)});
}

bool TreeMultiplayer::unregister_root(const MultiplayerRoot* api)
{
    return std::erase_if(_roots, [&](const Registration& r) { return r.api.get() == api; }) > 0;
}

std::string TreeMultiplayer::registered_path(const MultiplayerRoot* api) const
{
    for (const Registration& r : _roots)
    {
        if (r.api.get() == api)
        {
            return r.path;
        }
    }
    return {};
}

MultiplayerRoot& TreeMultiplayer::for_node(const Node* node)
{
    if (node == nullptr || node->get_tree() != &_tree || _roots.empty())
    {
        return *_default;
    }
    const std::string path = node->get_path();
    MultiplayerRoot* best = _default.get();
    size_t best_length = 0;
    for (const Registration& r : _roots)
    {
        // The character after the prefix must be a slash or the end, so a root at "/root/Hub"
        // serves "/root/Hub" and "/root/Hub/Door" but not "/root/Hub2".
        const bool inside = path.size() >= r.path.size() && path.compare(0, r.path.size(), r.path) == 0 &&
                            (path.size() == r.path.size() || path[r.path.size()] == '/');
        if (inside && r.path.size() > best_length)
        {
            best = r.api.get();
            best_length = r.path.size();
        }
    }
    return *best;
}

void TreeMultiplayer::_poll_all()
{
    // Snapshot: handlers may register, move or drop roots while others are polled.
    std::vector<std::shared_ptr<MultiplayerRoot>> apis;
    apis.reserve(_roots.size() + 1);
    apis.push_back(_default);
    for (const Registration& r : _roots)
    {
        apis.push_back(r.api);
    }
    for (size_t i = 0; i < apis.size(); ++i)
    {
        // Index 0 is the default root, which is not kept in _roots. The others are looked up again
        // just before their turn: if a handler of the first root unregisters the third, the
        // snapshot keeps that object alive but it is not polled.
        const bool still_registered =
            i == 0 || std::any_of(_roots.begin(), _roots.end(),
                                  [&](const Registration& r) { return r.api == apis[i]; });
        if (still_registered)
        {
            apis[i]->poll();
        }
    }
}

// Walks _roots directly, unlike _poll_all, because flush() only forwards to the transport and
// dispatches no calls or signals itself.
void TreeMultiplayer::_flush_all()
{
    _default->flush();
    for (const Registration& r : _roots)
    {
        r.api->flush();
    }
}

MultiplayerRoot* multiplayer_for(const Node* node)
{
    if (node == nullptr || node->get_tree() == nullptr)
    {
        return nullptr;
    }
    return &node->get_tree()->extension<TreeMultiplayer>().for_node(node);
}

int remote_sender_id(const Node* node)
{
    const MultiplayerRoot* api = multiplayer_for(node);
    return api != nullptr ? api->remote_sender_id() : 0;
}

}  // namespace engine
