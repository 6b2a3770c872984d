// Scripted server tree for tests.
#include "tests/support/test_server_host.h"

#include "tests/support/loopback_peer.h"

#include <algorithm>

namespace engine::test {

// --- ScriptedNode ---

ScriptedNode::ScriptedNode(std::string_view name, std::span<const ScriptedMethod> methods)
    : Node(name)
{
    // Each row becomes a table entry whose invoke closure builds a ReceivedCall, stores it on the
    // node and then passes it to on_call.
    for (const ScriptedMethod& m : methods)
    {
        RemoteMethod method;
        method.name = m.name;
        method.permission = m.permission;
        method.mode = m.mode;
        method.channel = m.channel;
        method.args = m.args;
        method.defaults = m.defaults;
        // The closure outlives this loop and possibly the caller's rows, so it owns the name
        // rather than referring to m.
        const std::string name_copy = m.name;
        method.invoke = [name_copy](Node& node, std::span<const Variant> args) {
            auto& self = static_cast<ScriptedNode&>(node);
            ReceivedCall call;
            call.sender = remote_sender_id(&self);
            MultiplayerRoot* api = multiplayer_for(&self);
            const Node* root = api != nullptr ? api->root_node() : nullptr;
            // The path is taken from the multiplayer root, so a reply can use it to find the same
            // node. Without a multiplayer API or root, only the node's own name is recorded.
            call.path = root != nullptr ? root->get_path_to(&self) : self.name();
            call.method = name_copy;
            call.args.assign(args.begin(), args.end());
            // Recording comes before the handler, so on_call already finds this call in
            // received(). The handler gets the local copy, which survives a clear_received() made
            // inside it.
            self._received.push_back(call);
            if (self.on_call)
            {
                // The handler may free this node: nothing of it is touched afterwards.
                self.on_call(self, call);
            }
        };
        _table.add(std::move(method));
    }
}

size_t ScriptedNode::count(std::string_view method) const
{
    return static_cast<size_t>(std::count_if(_received.begin(), _received.end(),
                                             [&](const ReceivedCall& c) { return c.method == method; }));
}

// --- Reaction ---

Reaction Reaction::answer(std::vector<Reply> replies)
{
    Reaction r;
    r.kind = Kind::ANSWER;
    r.replies = std::move(replies);
    return r;
}

Reaction Reaction::answer_with(std::function<std::vector<Reply>(const ReceivedCall&)> make)
{
    // Only make is set here; _handle() prefers it to the fixed list, so the replies can depend on
    // the sender or arguments of each call.
    Reaction r;
    r.kind = Kind::ANSWER;
    r.make = std::move(make);
    return r;
}

Reaction Reaction::delay(double seconds, std::vector<Reply> replies)
{
    Reaction r;
    r.kind = Kind::DELAY;
    r.delay_s = seconds;
    r.replies = std::move(replies);
    return r;
}

Reaction Reaction::withhold()
{
    // A default Reaction already has kind WITHHOLD.
    return Reaction{};
}

Reaction Reaction::disconnect()
{
    Reaction r;
    r.kind = Kind::DISCONNECT;
    return r;
}

// --- TestServerHost ---

TestServerHost::TestServerHost(double frame_s)
    : _harness(frame_s)
{
    MultiplayerRoot& mp = multiplayer();
    // Appending on connect and erasing by id keeps _peers in connection order: if 2, 3 and 4 join
    // and 3 leaves, it holds 2, 4.
    mp.peer_connected.connect(nullptr, [this](int id) { _peers.push_back(id); });
    mp.peer_disconnected.connect(nullptr, [this](int id) { std::erase(_peers, id); });
}

TestServerHost::~TestServerHost()
{
    // The peer is cleared while all members still exist. _peers is destroyed before _harness, and
    // the connection handlers above write to _peers.
    multiplayer().clear_peer();
}

MultiplayerRoot& TestServerHost::multiplayer()
{
    return _harness.tree().extension<TreeMultiplayer>().default_root();
}

bool TestServerHost::start()
{
    auto peer = std::make_shared<ENetLink>();
    // Port 0 lets the system pick a free port, which port() reads back afterwards; a result other
    // than 0 means failure.
    if (peer->create_server(0, ENetLink::DEFAULT_MAX_CLIENTS, "127.0.0.1") != 0)
    {
        return false;
    }
    // _enet takes its share before peer is moved away on the next line.
    _enet = peer;
    multiplayer().set_peer(std::move(peer));
    return true;
}

void TestServerHost::start_with(std::shared_ptr<NetPeer> peer)
{
    // With _enet null, port() returns 0 and disconnect() takes the loopback branch.
    _enet.reset();
    multiplayer().set_peer(std::move(peer));
}

int TestServerHost::port() const
{
    return _enet != nullptr ? _enet->bound_port() : 0;
}

ScriptedNode* TestServerHost::add_node(std::string_view path, std::span<const ScriptedMethod> methods)
{
    Node* parent = _harness.root();
    std::string_view rest = path;
    // For "a/b/c" the loop finds or creates a, then b below it, and leaves "c" in rest as the
    // scripted node's name. A path without a slash goes straight under the root.
    for (size_t slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/'))
    {
        const std::string_view part = rest.substr(0, slash);
        Node* next = parent->find_child(part);
        parent = next != nullptr ? next : parent->create_child<Node>(part);
        rest = rest.substr(slash + 1);
    }
    auto node = std::make_unique<ScriptedNode>(rest, methods);
    // The handler is set before the node enters the tree, so every call it receives there reaches
    // _handle().
    node->on_call = [this](ScriptedNode& n, const ReceivedCall& call) {
        _handle(n, call);
    };
    return static_cast<ScriptedNode*>(parent->add_child(std::move(node)));
}

ScriptedNode* TestServerHost::node(std::string_view path) const
{
    // The dynamic_cast gives null for a plain node, such as one add_node() made for an
    // intermediate part.
    return dynamic_cast<ScriptedNode*>(const_cast<TreeHarness&>(_harness).root()->get_node(path));
}

void TestServerHost::on(std::string_view method, Reaction reaction)
{
    // A later reaction for the same method name replaces the earlier one.
    _reactions[std::string(method)] = std::move(reaction);
}

size_t TestServerHost::count(std::string_view method) const
{
    return static_cast<size_t>(std::count_if(_received.begin(), _received.end(),
                                             [&](const ReceivedCall& c) { return c.method == method; }));
}

const ReceivedCall* TestServerHost::last(std::string_view method) const
{
    // Searching from the back finds the newest match first. The pointer refers into _received, so
    // it may dangle once another call is recorded or the list is cleared.
    for (auto it = _received.rbegin(); it != _received.rend(); ++it)
    {
        if (it->method == method)
        {
            return &*it;
        }
    }
    return nullptr;
}

void TestServerHost::clear_received()
{
    _received.clear();
    for (const std::unique_ptr<Node>& child : _harness.root()->children())
    {
        if (auto* scripted = dynamic_cast<ScriptedNode*>(child.get()))
        {
            scripted->clear_received();
        }
    }
}

void TestServerHost::_handle(ScriptedNode& node, const ReceivedCall& call)
{
    (void)node;
    // Recorded before the lookup, so calls without a reaction still show up in received() and
    // count().
    _received.push_back(call);
    const auto it = _reactions.find(call.method);
    if (it == _reactions.end())
    {
        return;
    }
    const Reaction& reaction = it->second;
    switch (reaction.kind)
    {
    case Reaction::Kind::ANSWER:
        _send_replies(call, reaction.make ? reaction.make(call) : reaction.replies);
        break;
    case Reaction::Kind::DELAY:
    {
        // The replies are computed when the call arrives, not when the timer fires. The closure
        // holds copies of call and replies, so replacing the reaction in the meantime doesn't
        // alter this answer.
        std::vector<Reply> replies = reaction.make ? reaction.make(call) : reaction.replies;
        // The timer belongs to the host's tree, so the delay passes only as the host is stepped.
        _harness.tree().create_timer(reaction.delay_s, nullptr, [this, call, replies = std::move(replies)] {
            _send_replies(call, replies);
        });
        break;
    }
    case Reaction::Kind::WITHHOLD:
        break;
    case Reaction::Kind::DISCONNECT:
        disconnect(call.sender);
        break;
    }
}

void TestServerHost::_send_replies(const ReceivedCall& call, const std::vector<Reply>& replies)
{
    for (const Reply& r : replies)
    {
        // Both defaults are resolved per reply: for a call from peer 2, a reply with to == SENDER
        // and an empty path goes to peer 2 at the path that was called.
        send(r.to == Reply::SENDER ? call.sender : r.to, r.path.empty() ? call.path : r.path, r.method,
             r.args);
    }
}

bool TestServerHost::send(int peer, std::string_view path, std::string_view method, std::vector<Variant> args)
{
    // The path is looked up in the host's own tree, so the host needs a node there even when only
    // the client's side is of interest.
    Node* target = _harness.root()->get_node(path);
    if (target == nullptr)
    {
        return false;
    }
    return multiplayer().rpc(peer, target, method, args);
}

void TestServerHost::disconnect(int peer)
{
    // _enet is set only by start(). After start_with(), a LoopbackPeer drops the client through
    // its network; with another kind of peer nothing happens.
    if (_enet != nullptr)
    {
        _enet->disconnect_peer(peer);
    }
    else if (auto* loopback = dynamic_cast<LoopbackPeer*>(multiplayer().peer().get()))
    {
        loopback->network().drop_client(peer);
    }
}

void TestServerHost::step_once()
{
    _harness.step_once(_harness.frame_time());
}

void TestServerHost::run_frames(TreeHarness& client, int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        // The client steps first, so what it sends can reach the host in the same round, while the
        // host's answer is seen in the next round at the earliest. Each side advances by its own
        // frame time.
        client.step_once(client.frame_time());
        step_once();
    }
}

bool TestServerHost::run_until(TreeHarness& client, const std::function<bool()>& done, int max_frames)
{
    for (int i = 0; i < max_frames; ++i)
    {
        // Checked before stepping, so a condition that already holds costs no frame.
        if (done())
        {
            return true;
        }
        client.step_once(client.frame_time());
        step_once();
    }
    // This last check covers the final step: with max_frames 1, done() is tested once before the
    // step and once after it.
    return done();
}

}  // namespace engine::test
