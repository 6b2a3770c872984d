// The party service: the party link on the default root, lobbies, prompts, the pose relay and the avatars.
#include "game/net/party.h"

#include "engine/core/engine_context.h"
#include "engine/core/log.h"
#include "engine/core/peer_text.h"
#include "engine/core/rng.h"
#include "engine/core/scene_tree.h"
#include "engine/core/string_utils.h"
#include "engine/core/text_format.h"
#include "engine/core/timer.h"
#include "engine/net/enet_link.h"
#include "engine/net/multiplayer_root.h"
#include "game/net/client_version.h"
#include "game/net/master_client.h"
#include "game/net/party_avatar.h"
#include "game/net/wire_finite.h"
#include "game/player/local_store.h"
#include "game/voice/voice.h"

#include <algorithm>
#include <charconv>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::Transform3D;
using engine::Variant;

// Runs the player's party over a link to the master on the default multiplayer root.
// connect_to_master() opens the link, _process() binds the scene's protocol node, and once the
// hello is accepted the state moves from CONNECTING to SOLO. Requests only send; the lobby itself
// changes when s_lobby_state arrives, which fills the member list, enters IN_PARTY, builds the
// avatars and starts the pose timer. _reset_party() undoes all of that. Incoming messages count
// only while the root still has the peer this party opened and greeted. Signal handlers may free
// the party, so several methods check an ObjectRef after emitting.
constexpr std::string_view REASON_NOT_CONNECTED = "not_connected_to_master";
constexpr std::string_view REASON_NOT_IN_PARTY = "not_in_party";
constexpr std::string_view REASON_NOT_LEADER = "not_leader";
constexpr std::string_view REASON_CONNECTION_FAILED = "master_connection_failed";
constexpr std::string_view REASON_HELLO_TIMEOUT = "master_hello_timeout";
/// Longest part of a master's text (a nickname, a server name) that the party keeps for display.
constexpr size_t MAX_SHOWN_CHARS = 64;
constexpr std::string_view PARTY_NAME = "Party";
constexpr std::string_view AVATAR_PREFIX = "Avatar_";

// Must stay the exact counterpart of avatar_peer(): peer 7 becomes "Avatar_7" and is read back as
// 7.
std::string avatar_name(int64_t peer_id)
{
    return std::string(AVATAR_PREFIX) + std::to_string(peer_id);
}

/// The peer id in an avatar's name (the whole number from its eighth character on), or nothing.
std::optional<int64_t> avatar_peer(std::string_view name)
{
    if (name.size() <= AVATAR_PREFIX.size() || !name.starts_with(AVATAR_PREFIX))
    {
        return std::nullopt;
    }
    const std::string_view digits = name.substr(AVATAR_PREFIX.size());
    int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The number has to fill the rest of the name. "Avatar_7x" stops at the x and is refused, and
    // so is a number too large for 64 bits.
    if (error != std::errc() || end != digits.data() + digits.size())
    {
        return std::nullopt;
    }
    return value;
}

// A missing key is read as an empty Variant, so callers need not test which parts a pose contains.
Transform3D pose_part(const Dictionary& pose, std::string_view key)
{
    return pose.get(key, Variant()).as_transform();
}

/// Deletes a node already taken out of its parent at this frame's deferred stage (at once without a tree), so
/// nothing that may still be running for it this frame finds it gone.
void release_detached(engine::SceneTree* tree, std::unique_ptr<engine::Node> node)
{
    // Without a tree, the node is deleted on return, when the unique_ptr parameter goes out of
    // scope.
    if (node == nullptr || tree == nullptr)
    {
        return;
    }
    // The body is empty on purpose: the node dies together with the lambda that holds it. A
    // shared_ptr is used because capturing a unique_ptr would make the lambda impossible to copy.
    tree->call_deferred(nullptr, [held = std::shared_ptr<engine::Node>(std::move(node))] {});
}

// Looked up on each use and never stored, so a voice node that appears late or goes away needs no
// bookkeeping here. Callers have to handle null.
Voice* voice_of(const engine::SceneTree* tree)
{
    return tree != nullptr ? dynamic_cast<Voice*>(tree->root()->find_child(Voice::NODE_NAME)) : nullptr;
}

}  // namespace

Party::Party()
    : Node(NODE_NAME)
{
}

Party::~Party() = default;

// Each method's parameters must have the message's types in the same order, otherwise the bound
// call is dropped without a sound. Messages of the set that are not bound here, such as
// s_server_list, are ignored when they reach the party.
const NetHandlerTable& Party::net_handlers() const
{
    static const NetHandlerTable table = NetHandlerTable()
                                             .on("s_hello_ok", &Party::s_hello_ok)
                                             .on("s_gate_rejected", &Party::s_gate_rejected)
                                             .on("s_identity", &Party::s_identity)
                                             .on("s_error", &Party::s_error)
                                             .on("s_lobby_state", &Party::s_lobby_state)
                                             .on("s_lobby_chat", &Party::s_lobby_chat)
                                             .on("s_pl_prompt", &Party::s_pl_prompt)
                                             .on("s_pl_result", &Party::s_pl_result)
                                             .on("s_pl_grant", &Party::s_pl_grant)
                                             .on("s_pl_pos", &Party::s_pl_pos);
    return table;
}

std::string Party::random_nickname()
{
    engine::RandomNumberGenerator rng;
    rng.randomize();
    // The number is padded to four digits, so a draw of 7 gives "Spieler_0007".
    return engine::vformat("Spieler_%04d", rng.randi_range(0, 9999));
}

// --- Tree ---

void Party::_enter_tree()
{
    if (store != nullptr)
    {
        return;  // started once; a move keeps everything
    }
    engine::SceneTree* tree = get_tree();
    const engine::EngineContext* context = tree->context();
    // A non-null store doubles as the mark that the start-up has run. Without a context the store
    // gets an empty directory path.
    store = std::make_shared<LocalStore>(context != nullptr ? context->paths.user_data_dir() : std::string(),
                                         tree->clock());
    store->load_store();
    device_id = store->device_id;
    nickname = store->nickname;
    meta_user_id = store->meta_user_id;
    // Overrides of a test run; they stay in these fields and are never saved.
    if (context != nullptr)
    {
        const engine::ProcessEnvironment& env = context->env();
        if (const auto v = env.get_env(ENV_DEVICE_ID); v && !v->empty())
        {
            device_id = *v;
        }
        if (const auto v = env.get_env(ENV_NICK); v && !v->empty())
        {
            nickname = *v;
        }
        if (const auto v = env.get_env(ENV_META_USER_ID); v && !v->empty())
        {
            meta_user_id = *v;
        }
        const std::string host =
            context->settings.get(SETTING_PARTY_MASTER_HOST, Variant(DEFAULT_MASTER_HOST))
                .as_string(std::string(DEFAULT_MASTER_HOST));
        const int64_t port = context->settings.get(SETTING_PARTY_MASTER_PORT, Variant(DEFAULT_MASTER_PORT))
                                 .as_int(DEFAULT_MASTER_PORT);
        // The fields are written only if the settings differ from the defaults, so an endpoint set
        // before the node entered the tree survives default settings. Host and port are taken
        // together even if just one of them differs.
        if (host != DEFAULT_MASTER_HOST || port != DEFAULT_MASTER_PORT)
        {
            master_host = host;
            master_port = port;
        }
    }
    // Tested after the overrides: a name from the environment stops a random one from being drawn
    // and saved, while a drawn name is stored and stays the same at the next start.
    if (nickname.empty())
    {
        nickname = random_nickname();
        store->nickname = nickname;
        store->save_store();
    }
    my_peer_id = _root() != nullptr ? _root()->unique_id() : 0;
}

void Party::_ready()
{
    _connect_root_signals();
    // The rate is turned into a period in seconds; a rate of 10 would give 0.1. s_lobby_state()
    // starts the timer on entering the party and _reset_party() stops it.
    auto timer = std::make_unique<engine::Timer>(1.0 / LOBBY_STATE_HZ);
    timer->set_name("LobbyTimer");
    timer->timeout.connect(this, &Party::_on_lobby_tick);
    _lobby_timer = static_cast<engine::Timer*>(add_child(std::move(timer)));
    set_process(true);
}

// May be called repeatedly. The weak reference remembers which root is already connected, so the
// same root is not connected twice, which would run every handler twice, while a new default root
// is picked up by the next call.
void Party::_connect_root_signals()
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return;
    }
    const std::shared_ptr<engine::MultiplayerRoot>& root =
        tree->extension<engine::TreeMultiplayer>().default_root_ptr();
    if (root == nullptr || _signals_root.lock() == root)
    {
        return;
    }
    _signals_root = root;
    root->connected_to_server.connect(this, &Party::_on_connected_to_server);
    root->connection_failed.connect(this, &Party::_on_connection_failed);
    root->server_disconnected.connect(this, &Party::_on_server_disconnected);
}

void Party::_process(double /*delta*/)
{
    // Clears a reference whose node has been freed, for instance along with its scene, so that the
    // next step can bind the protocol node of the current scene.
    if (_net.get() == nullptr)
    {
        _net = nullptr;
    }
    // While the party is disconnected and has no connection of its own, protocol nodes in the
    // scene are left alone.
    if (_net.get() == nullptr && (_state != DISCONNECTED || _own_connection))
    {
        _bind_net();
    }
    // Covers the case where the transport was up before a protocol node could be bound.
    // _on_connected_to_server() sends the hello itself if the node is already there.
    if (_state == CONNECTING && !_hello_sent && _net.get() != nullptr && _root_connected())
    {
        _send_hello();
    }
    _drop_expired_prompts();
}

// Gives 0 outside the tree, where no clock can be reached.
uint64_t Party::_now_ms() const
{
    return get_tree() != nullptr ? get_tree()->clock().ticks_msec() : 0;
}

// Takes a callable instead of a finished string, which leaves building the text to the limiter.
template <class MakeLine>
void Party::_log_limited(engine::LogLevel level, std::string_view cause, MakeLine&& make_line)
{
    (void)_log_limit.log_with(level, cause, _now_ms(), std::forward<MakeLine>(make_line));
}

void Party::_arm_hello_timeout()
{
    engine::SceneTree* tree = get_tree();
    // Raising the token disarms every earlier timer. connect_to_master() may arm with token 1 and
    // the established transport with token 2; when the first timer fires, 1 no longer equals 2 and
    // it does nothing. The wait for the hello thus starts afresh once the transport is up.
    const uint64_t token = ++_hello_token;
    if (tree != nullptr)
    {
        tree->create_timer(HELLO_TIMEOUT_S, this, [this, token] { _on_hello_timeout(token); });
    }
}

void Party::_on_hello_timeout(uint64_t token)
{
    // Besides an outdated token, a finished hello, a state other than CONNECTING or a foreign peer
    // on the root makes the timer irrelevant.
    if (token != _hello_token || _state != CONNECTING || _hello_done || !_own_link())
    {
        return;
    }
    // A master that never accepts the hello would hold the party in CONNECTING for good.
    _hello_sent = false;
    _drop_own_link(REASON_HELLO_TIMEOUT);
}

// --- Link ---

engine::MultiplayerRoot* Party::_root() const
{
    engine::SceneTree* tree = get_tree();
    return tree != nullptr ? &tree->extension<engine::TreeMultiplayer>().default_root() : nullptr;
}

// Speaks only of the transport on the default root, whoever opened it. It says nothing about the
// hello; _master_rpc_ok() covers that.
bool Party::is_master_connected() const
{
    const engine::MultiplayerRoot* root = _root();
    return root != nullptr && root->has_peer() && !root->is_offline_peer() &&
           root->connection_status() == engine::NetPeer::ConnectionStatus::CONNECTED;
}

bool Party::_root_connected() const
{
    return is_master_connected();
}

// Compares the peer objects themselves. If other code puts its own peer on the default root, this
// turns false even though _own_connection is still set, and the party stops reacting to that
// link's events.
bool Party::_own_link() const
{
    const engine::MultiplayerRoot* root = _root();
    const std::shared_ptr<engine::NetPeer> own = _own_peer.lock();
    return _own_connection && root != nullptr && own != nullptr && root->peer() == own;
}

// Ties the handshake to one particular peer, so a hello accepted on an earlier link does not count
// for its successor.
bool Party::_hello_peer_current() const
{
    const engine::MultiplayerRoot* root = _root();
    const std::shared_ptr<engine::NetPeer> hello = _hello_peer.lock();
    return root != nullptr && hello != nullptr && root->peer() == hello;
}

// Every incoming message that does something checks this first. Messages arriving over a link that
// the party did not open and greet are dropped here.
bool Party::_accepts_calls() const
{
    return _own_link() && _hello_peer_current();
}

NetProtocol* Party::protocol() const
{
    return dynamic_cast<NetProtocol*>(_net.get());
}

void Party::_bind_net()
{
    engine::SceneTree* tree = get_tree();
    engine::Node* scene = tree != nullptr ? tree->current_scene() : nullptr;
    if (scene == nullptr)
    {
        return;
    }
    auto* net = dynamic_cast<NetProtocol*>(scene->find_child(NetProtocol::NODE_NAME));
    // A protocol node can opt out of being bound by carrying this meta entry.
    if (net == nullptr || net->has_meta(NO_BIND_META))
    {
        return;
    }
    // The handler is held weakly, so a node whose former handler has been freed reads as null and
    // can be taken over.
    if (net->handler() != nullptr && net->handler() != this)
    {
        return;  // another object's protocol node
    }
    net->set_handler(this);
    _net = net;
}

bool Party::connect_to_master()
{
    // A link that is already up or being set up counts as success, and neither it nor the hello
    // flags are touched.
    if (_state == CONNECTING || _state == IN_PARTY || _root_connected())
    {
        return true;
    }
    engine::MultiplayerRoot* root = _root();
    if (root == nullptr)
    {
        return false;
    }
    _connect_root_signals();
    _hello_sent = false;
    _hello_done = false;
    auto link = std::make_shared<engine::ENetLink>();
    const int error = link->create_client(master_host, static_cast<int>(master_port));
    if (error != 0)
    {
        // The failure is announced by signal as well as by the return value. The state has not
        // changed at this point, as CONNECTING is set only after the link exists.
        _fail(engine::vformat("master_connect_failed (%d)", static_cast<int64_t>(error)));
        return false;
    }
    root->set_peer(link);
    // Only a weak reference is kept; the root holds the link. Once the root lets go of it,
    // _own_link() turns false.
    _own_peer = link;
    _own_connection = true;
    _arm_hello_timeout();
    _set_state(CONNECTING);
    return true;
}

// Works on whatever peer the default root has at the moment. It ends in DISCONNECTED without
// emitting master_connection_changed; listeners learn of it through the cleared lobby and the
// state signal.
void Party::disconnect_from_master()
{
    _reset_party();
    if (engine::MultiplayerRoot* root = _root(); root != nullptr && root->has_peer())
    {
        if (const std::shared_ptr<engine::NetPeer> peer = root->peer())
        {
            peer->close();
        }
        root->clear_peer();
    }
    _hello_sent = false;
    _hello_done = false;
    _own_connection = false;
    _own_peer.reset();
    _hello_peer.reset();
    _set_state(DISCONNECTED);
}

// Takes effect with the next connect_to_master(); a link that already exists stays on its old
// endpoint.
void Party::set_master_endpoint(const std::string& host, int64_t port)
{
    master_host = host;
    master_port = port;
}

void Party::_on_connected_to_server()
{
    if (!_own_link())
    {
        return;
    }
    engine::MultiplayerRoot* root = _root();
    my_peer_id = root->unique_id();
    // Recorded before any hello goes out, because _accepts_calls() compares against it when the
    // master's answer arrives.
    _hello_peer = root->peer();
    _arm_hello_timeout();
    engine::log_info(engine::vformat("PARTY: Master-Transport verbunden (peer=%d), hello folgt",
                                     static_cast<int64_t>(my_peer_id)));
    if (_net.get() != nullptr)
    {
        _send_hello();
    }
}

void Party::_on_connection_failed()
{
    if (!_own_link())
    {
        return;
    }
    _drop_own_link(REASON_CONNECTION_FAILED);
}

// Callers must have checked _own_link() first, which also guarantees that the root exists. The
// link fields are cleared before the first signal, so a listener that reconnects at once starts
// from a clean slate, and the failure is reported last.
void Party::_drop_own_link(std::string_view reason)
{
    _root()->clear_peer();
    _own_connection = false;
    _own_peer.reset();
    _hello_peer.reset();
    // The state and connection handlers may free the party.
    engine::ObjectRef<Party> self(this);
    _set_state(DISCONNECTED);
    if (self.get() == nullptr)
    {
        return;
    }
    master_connection_changed.emit(false);
    if (self.get() == nullptr)
    {
        return;
    }
    _fail(std::string(reason));
}

void Party::_on_server_disconnected()
{
    if (!_own_link())
    {
        return;
    }
    _root()->clear_peer();
    // The handshake flags fall before _reset_party() emits, so a listener that sends a request
    // from within those signals is refused instead of using the dead link.
    _hello_sent = false;
    _hello_done = false;
    _own_connection = false;
    _own_peer.reset();
    _hello_peer.reset();
    engine::ObjectRef<Party> self(this);
    _reset_party();
    if (self.get() == nullptr)
    {
        return;
    }
    _set_state(DISCONNECTED);
    if (self.get() == nullptr)
    {
        return;
    }
    master_connection_changed.emit(false);
    engine::log_info("PARTY: Master-Verbindung verloren");
}

void Party::_send_hello()
{
    NetProtocol* net = protocol();
    if (net == nullptr)
    {
        return;
    }
    // Set only when a protocol node exists. Without one the flag stays false and _process() tries
    // again once a node is bound.
    _hello_sent = true;
    const std::string version = ClientVersion::read(get_tree(), ClientVersion::DEFAULT);
    net->send_hello(std::string(HELLO_ROLE), version, device_id, nickname);
}

// The quiet check, for sends that may simply be skipped. _require_master_send() is the one that
// tells the player.
bool Party::_master_rpc_ok() const
{
    return _net.get() != nullptr && _hello_done && _hello_peer_current();
}

// Tries to bind a protocol node before giving up, so a request made right after a scene change
// does not have to wait for the next _process(). A refusal is reported through party_failed, so
// callers just return.
bool Party::_require_master_send()
{
    if (_net.get() == nullptr)
    {
        _bind_net();
    }
    if (!_root_connected() || !_hello_done || _net.get() == nullptr || !_hello_peer_current())
    {
        _fail(std::string(REASON_NOT_CONNECTED));
        return false;
    }
    return true;
}

// Emits only on a real change, and after the field is written, so listeners read the new state. A
// listener may free the party: callers with work left afterwards have to hold an ObjectRef and
// test it.
void Party::_set_state(PartyState state)
{
    if (_state == state)
    {
        return;
    }
    _state = state;
    party_state_changed.emit(static_cast<int>(state));
}

// Only the log line is limited and passed through printable_peer_text(). The signal goes out every
// time and carries the reason as it came, so whoever displays it has to treat master text
// accordingly.
void Party::_fail(const std::string& reason, bool from_master)
{
    // The master's reasons come as often as it likes, under one cause; the own ones each have theirs.
    _log_limited(engine::LogLevel::INFO,
                 from_master ? std::string_view("master_error") : std::string_view(reason),
                 [&] { return "PARTY_ERROR: " + engine::printable_peer_text(reason, 200); });
    party_failed.emit(reason);
}

// --- Requests ---

void Party::set_nickname(const std::string& new_nickname)
{
    // A name with nothing left after cleaning is replaced by a random one, so the nickname cannot
    // become empty this way. The new name is saved even without a link and reaches the master
    // later, with the next hello.
    std::string name = LocalStore::clean_nickname(new_nickname);
    if (name.empty())
    {
        name = random_nickname();
    }
    nickname = name;
    if (store != nullptr)
    {
        store->nickname = name;
        store->save_store();
    }
    if (_master_rpc_ok())
    {
        protocol()->send_set_nickname(name);
    }
}

void Party::set_meta_user_id(const std::string& new_id)
{
    // An unchanged id causes no write to the store. The log line below deliberately leaves out the
    // id itself.
    if (new_id == meta_user_id)
    {
        return;
    }
    meta_user_id = new_id;
    if (store != nullptr)
    {
        store->meta_user_id = new_id;
        store->save_store();
    }
    engine::log_info("PARTY: Meta-User-ID hinterlegt");
}

// Sends the request and changes nothing locally; the party exists for this player once
// s_lobby_state arrives.
void Party::start_party()
{
    if (!_require_master_send())
    {
        return;
    }
    protocol()->send_pl_create(std::string(PARTY_NAME));
}

void Party::join_party_by_code(const std::string& code)
{
    if (!_require_master_send())
    {
        return;
    }
    // Typed codes are normalized before sending, so " ab12 " goes out as "AB12".
    protocol()->send_pl_join(engine::to_upper_ascii(engine::strip_edges(code)));
}

void Party::leave_current_party()
{
    // The master is told only if there is a party to leave and the link can carry the message. The
    // local party is cleared in either case.
    if (_state == IN_PARTY && _master_rpc_ok())
    {
        protocol()->send_pl_leave();
    }
    engine::ObjectRef<Party> self(this);
    _reset_party();
    if (self.get() == nullptr)
    {
        return;
    }
    // Leaving a party keeps the link open, so with a working connection the player is back to SOLO
    // and can create or join another party.
    _set_state(_root_connected() ? SOLO : DISCONNECTED);
}

void Party::start_group_match_join(const std::string& server_id)
{
    if (!_require_master_send())
    {
        return;
    }
    if (_state != IN_PARTY)
    {
        _fail(std::string(REASON_NOT_IN_PARTY));
        return;
    }
    // Refused locally, so a member who is not the leader gets an immediate reason and no request
    // is sent.
    if (!is_leader)
    {
        _fail(std::string(REASON_NOT_LEADER));
        return;
    }
    protocol()->send_pl_group_join(server_id);
    // Each request entitles the leader to one grant, which s_pl_grant() uses up. The cap keeps
    // repeated requests without an answer from piling up without limit.
    _asked_group_joins = std::min(_asked_group_joins + 1, MAX_ASKED_GRANTS);
}

bool Party::has_open_prompt(int64_t prompt_id) const
{
    return std::any_of(_open_prompts.begin(), _open_prompts.end(),
                       [&](const JoinPrompt& p) { return p.prompt_id == prompt_id; });
}

void Party::_drop_expired_prompts()
{
    const uint64_t now = _now_ms();
    // The expiry moment itself counts as too late: a prompt expiring at 8000 can still be answered
    // at 7999 but not at 8000.
    std::erase_if(_open_prompts, [now](const JoinPrompt& p) { return now >= p.expires_at; });
}

void Party::respond_to_prompt(int64_t prompt_id, bool accepted, int team_choice)
{
    _drop_expired_prompts();  // a late answer sends nothing
    const auto it = std::find_if(_open_prompts.begin(), _open_prompts.end(),
                                 [&](const JoinPrompt& p) { return p.prompt_id == prompt_id; });
    if (it == _open_prompts.end())
    {
        return;
    }
    // Removed before sending, so a prompt is answered at most once. A second answer finds nothing
    // and is ignored, and an answer given without a usable link is not kept for later.
    _open_prompts.erase(it);
    if (_master_rpc_ok())
    {
        // Any value other than SPLIT is sent as TOGETHER, so a stray 5 does not reach the master.
        protocol()->send_pl_prompt_response(prompt_id, accepted, team_choice == SPLIT ? SPLIT : TOGETHER);
        if (accepted)
        {
            // Remembers which grants may be expected. When the list is full, the oldest acceptance
            // is dropped, and a grant arriving for it later no longer matches by id.
            if (_accepted_prompts.size() >= MAX_ASKED_GRANTS)
            {
                _accepted_prompts.erase(_accepted_prompts.begin());
            }
            _accepted_prompts.push_back(prompt_id);
        }
    }
}

// --- Messages ---

void Party::s_hello_ok(bool ok, const std::string& reason)
{
    if (!_accepts_calls())
    {
        return;
    }
    // A refusal leaves the link and the state alone. If the party is still CONNECTING when the
    // armed timeout fires, that timeout drops the link.
    if (!ok)
    {
        _hello_done = false;
        _fail("hello_rejected: " + reason, true);
        return;
    }
    // Set before the signals, so a listener reacting to SOLO can already send requests.
    _hello_done = true;
    engine::ObjectRef<Party> self(this);
    _set_state(SOLO);
    if (self.get() == nullptr)
    {
        return;
    }
    master_connection_changed.emit(true);
    if (self.get() == nullptr)
    {
        return;
    }
    engine::log_info("PARTY: Master-Handshake ok");
}

void Party::s_gate_rejected(const std::string& min_version, const std::string& reason)
{
    if (!_accepts_calls())
    {
        return;
    }
    // Blocks further requests, since both send checks need the finished hello.
    _hello_done = false;
    _fail(engine::vformat("version_too_old (min %s): %s", min_version, reason), true);
}

void Party::s_identity(const std::string& id, const std::string& new_nickname, bool created)
{
    if (!_accepts_calls())
    {
        return;
    }
    _log_limited(engine::LogLevel::INFO, "identity", [&] {
        return engine::vformat("PARTY: Identity %s (%s, created=%s)", engine::printable_peer_text(id),
                               engine::printable_peer_text(new_nickname), created ? "true" : "false");
    });
    const std::string name = LocalStore::clean_nickname(new_nickname);
    // A name that is empty after cleaning is ignored here, unlike in set_nickname(), which would
    // draw a random one. The master's answer thus cannot take away the current name.
    if (!name.empty() && name != nickname)
    {
        nickname = name;
        if (store != nullptr)
        {
            store->adopt_peer_nickname(name);
        }
    }
}

void Party::s_error(const std::string& code, const std::string& message)
{
    if (!_accepts_calls())
    {
        return;
    }
    _fail(code + ": " + message, true);
}

void Party::s_lobby_state(bool ok, const std::string& code, const std::string& party_name,
                          const std::string& reason, const Array& new_members)
{
    if (!_accepts_calls())
    {
        return;
    }
    engine::ObjectRef<Party> self(this);
    // A refusal, or the end of the party, arrives as the same message with ok unset. The lobby is
    // cleared first and the reason is reported last, so listeners of party_failed already see the
    // state that follows.
    if (!ok)
    {
        _reset_party();
        if (self.get() == nullptr)
        {
            return;
        }
        if (_root_connected())
        {
            _set_state(SOLO);
            if (self.get() == nullptr)
            {
                return;
            }
        }
        _fail(reason, true);
        return;
    }
    // Read before the code is replaced, so the log line at the end appears on joining and not on
    // each later update.
    const bool had_code = !party_code.empty();
    if (code != party_code)
    {
        party_code = code;
        invite_code_changed.emit(party_code);
        if (self.get() == nullptr)
        {
            return;
        }
    }
    if (new_members.size() > MAX_LOBBY_MEMBERS)
    {
        _log_limited(engine::LogLevel::WARNING, "members", [&] {
            return engine::vformat("Party: Lobby mit %d Mitgliedern gemeldet — nur die ersten %d gelten",
                                   static_cast<int64_t>(new_members.size()),
                                   static_cast<int64_t>(MAX_LOBBY_MEMBERS));
        });
        // Keeps only the leading entries. Everything below works on this shortened list, so an own
        // entry beyond the limit would not count for is_leader.
        members = Array(std::vector<Variant>(new_members.begin(), new_members.begin() + MAX_LOBBY_MEMBERS));
    }
    else
    {
        members = new_members;
    }
    // Worked out anew from each list, so leadership that passed to another member is lost here
    // without a separate message. It is settled before members_updated, so listeners see the flag
    // that fits the list.
    is_leader = false;
    for (const Variant& entry : members)
    {
        const Dictionary member = entry.as_dictionary();
        if (member.get("peer_id", 0).as_int() == my_peer_id && member.get("is_leader", false).as_bool())
        {
            is_leader = true;
        }
    }
    // The signal gets a local, so its argument stays valid even if a listener resets or frees the
    // party.
    const Array shown = members;
    members_updated.emit(shown);
    if (self.get() == nullptr)
    {
        return;
    }
    if (_state != IN_PARTY)
    {
        _set_state(IN_PARTY);
        if (self.get() == nullptr)
        {
            return;
        }
        if (engine::Timer* timer = _lobby_timer.get())
        {
            timer->start();
        }
    }
    // Has to come after the state change, because _sync_avatars() does nothing outside IN_PARTY.
    _sync_avatars();
    if (!had_code)
    {
        _log_limited(engine::LogLevel::INFO, "lobby", [&] {
            return engine::vformat("PARTY: Lobby %s (%s)", engine::printable_peer_text(code),
                                   engine::printable_peer_text(party_name));
        });
    }
    // Runs on every accepted lobby state, not just on joining, so a voice node that appeared in
    // the meantime is started with the next update.
    if (Voice* voice = voice_of(get_tree()))
    {
        voice->start_voice();
    }
}

void Party::s_lobby_chat(const std::string& /*from_id*/, const std::string& /*from_nick*/,
                         const std::string& /*text*/)
{
}

void Party::s_pl_prompt(int64_t prompt_id, const std::string& server_id, const std::string& server_name,
                        const std::string& map_name)
{
    // A repeated id is ignored while its prompt is open, so resending neither extends the deadline
    // nor shows the prompt twice.
    if (!_accepts_calls() || has_open_prompt(prompt_id))
    {
        return;
    }
    _drop_expired_prompts();
    if (_open_prompts.size() >= MAX_OPEN_PROMPTS)
    {
        _log_limited(engine::LogLevel::WARNING, "prompts", [] {
            return engine::vformat("Party: mehr als %d offene Join-Prompts — der älteste verfällt",
                                   static_cast<int64_t>(MAX_OPEN_PROMPTS));
        });
        // New prompts are appended at the back, so the front one is the oldest.
        _open_prompts.erase(_open_prompts.begin());
    }
    // Only the two texts meant for display are shortened; server_id is kept as received, because
    // it identifies the server. The deadline is converted from seconds to the clock's
    // milliseconds.
    JoinPrompt prompt{prompt_id, server_id, engine::display_peer_text(server_name, MAX_SHOWN_CHARS),
                      engine::display_peer_text(map_name, MAX_SHOWN_CHARS),
                      _now_ms() + static_cast<uint64_t>(PROMPT_TIMEOUT_S * 1000.0)};
    _open_prompts.push_back(prompt);
    _log_limited(engine::LogLevel::INFO, "prompt", [&] {
        return engine::vformat("PARTY: Join-Prompt erhalten (server=%s, map=%s)",
                               engine::printable_peer_text(server_id), engine::printable_peer_text(map_name));
    });
    // Emits the local copy, not the entry in the list: a listener may answer at once, and
    // respond_to_prompt() would erase that entry under it.
    join_prompt_received.emit(prompt);
}

void Party::s_pl_result(int64_t prompt_id, const Array& results)
{
    if (!_accepts_calls())
    {
        return;
    }
    _log_limited(engine::LogLevel::INFO, "result", [&] {
        return "PARTY: Gruppen-Match-Ergebnis: " +
               engine::printable_peer_text(Variant(results).stringify(), 200);
    });
    group_match_finished.emit(prompt_id, results);
}

// Lets a grant through only if this player asked for it, and each entitlement is used up by one
// grant. An accepted prompt matches by id; otherwise a leader's pending request pays for it. With
// two requests open, two grants with unknown ids pass and a third is discarded, so the master
// cannot send the player to a server unasked.
void Party::s_pl_grant(int64_t prompt_id, const std::string& host, int64_t port, int64_t team)
{
    if (!_accepts_calls())
    {
        return;
    }
    const auto accepted = std::find(_accepted_prompts.begin(), _accepted_prompts.end(), prompt_id);
    if (accepted != _accepted_prompts.end())
    {
        _accepted_prompts.erase(accepted);
    }
    else if (is_leader && _asked_group_joins > 0)
    {
        --_asked_group_joins;
    }
    else
    {
        _log_limited(engine::LogLevel::WARNING, "grant_unasked",
                     [] { return std::string("Party: Match-Freigabe ohne Anfrage verworfen"); });
        return;
    }
    _log_limited(engine::LogLevel::INFO, "grant", [&] {
        return engine::vformat("PARTY: Match-Join freigegeben (%s:%d, team=%d)",
                               engine::printable_peer_text(host), port, team);
    });
    match_join_allowed.emit(prompt_id, host, port, team);
}

void Party::s_pl_pos(int64_t sender_peer, const Transform3D& head, const Transform3D& left,
                     const Transform3D& right)
{
    // A pose counts only if wire_args_finite() accepts all three transforms; otherwise the avatar
    // keeps its last one.
    if (!_accepts_calls() || !wire_args_finite("Party", "s_pl_pos", head, left, right))
    {
        return;
    }
    engine::Node* root = _avatar_root.get();
    if (root == nullptr)
    {
        return;
    }
    // An unknown sender is skipped. Avatars are created only from the member list, so a pose that
    // arrives early or late cannot bring one into being.
    if (auto* avatar = dynamic_cast<PartyAvatar*>(root->find_child(avatar_name(sender_peer))))
    {
        avatar->update_state(head, left, right);
    }
}

// --- Lobby ---

Dictionary Party::current_pose() const
{
    // The provider is optional. The result has all three keys in any case, and extra keys from the
    // provider are not passed on.
    Dictionary pose = tracking_provider ? tracking_provider() : Dictionary();
    Dictionary out;
    out["head"] = pose_part(pose, "head");
    out["left"] = pose_part(pose, "left");
    out["right"] = pose_part(pose, "right");
    return out;
}

void Party::_on_lobby_tick()
{
    // Checked on each tick, since the link or the handshake can be lost while the timer is still
    // running.
    if (_state != IN_PARTY || !_master_rpc_ok())
    {
        return;
    }
    const Dictionary pose = current_pose();
    protocol()->send_pl_pos(pose_part(pose, "head"), pose_part(pose, "left"), pose_part(pose, "right"));
}

// Brings the avatars in line with the member list: those who left are removed, known ones get
// their current nickname and new ones are added. Repeating it with the same list changes nothing,
// so it can run on every lobby state.
void Party::_sync_avatars()
{
    if (_state != IN_PARTY)
    {
        return;
    }
    engine::SceneTree* tree = get_tree();
    engine::Node* scene = tree != nullptr ? tree->current_scene() : nullptr;
    engine::Node* root = _avatar_root.get();
    // The avatar root hangs in the current scene and is freed with it. The weak reference then
    // reads null, and the next lobby state builds a new root in the new scene.
    if (root == nullptr)
    {
        if (scene == nullptr)
        {
            return;
        }
        root = scene->create_child<engine::Node3D>(AVATAR_ROOT_NAME);
        _avatar_root = root;
    }
    std::vector<int64_t> others;
    for (const Variant& entry : members)
    {
        const Dictionary member = entry.as_dictionary();
        const int64_t peer = member.get("peer_id", 0).as_int();
        if (peer == my_peer_id)
        {
            continue;
        }
        others.push_back(peer);
    }
    // Departed members first: a freed node keeps its name until the frame ends, so an avatar is taken out
    // of the root before it goes, and a returning member's new avatar gets its exact name.
    std::vector<engine::Node*> gone;
    for (int i = 0; i < root->get_child_count(); ++i)
    {
        engine::Node* child = root->get_child(i);
        const std::optional<int64_t> peer = avatar_peer(child->name());
        // Children whose name does not parse as an avatar are removed too, so this root must not
        // be used for other nodes.
        if (!peer || std::find(others.begin(), others.end(), *peer) == others.end())
        {
            // Only collected here, because removing a child inside the loop would shift the
            // indices and skip its neighbour.
            gone.push_back(child);
        }
    }
    for (engine::Node* child : gone)
    {
        release_detached(tree, root->remove_child(child));
    }
    for (const Variant& entry : members)
    {
        const Dictionary member = entry.as_dictionary();
        const int64_t peer = member.get("peer_id", 0).as_int();
        if (peer == my_peer_id)
        {
            continue;
        }
        const std::string member_nick =
            engine::display_peer_text(member.get("nickname", "").as_string(), LocalStore::NICKNAME_MAX_CHARS);
        const std::string name = avatar_name(peer);
        // Also covers a peer listed twice: the second entry finds the avatar just added and merely
        // sets its nickname again.
        if (auto* avatar = dynamic_cast<PartyAvatar*>(root->find_child(name)))
        {
            avatar->set_nickname(member_nick);
            continue;
        }
        auto avatar = std::make_unique<PartyAvatar>();
        avatar->set_name(name);
        avatar->set_nickname(member_nick);
        root->add_child(std::move(avatar));
    }
}

void Party::_free_avatar_root()
{
    engine::Node* root = _avatar_root.get();
    // The reference is dropped first, so poses and lobby updates from here on no longer see the
    // old root. Detaching it right away also frees its name for a successor in the same frame.
    _avatar_root = nullptr;
    if (root == nullptr)
    {
        return;
    }
    if (engine::Node* parent = root->parent())
    {
        release_detached(get_tree(), parent->remove_child(root));
    }
    else
    {
        root->queue_free();
    }
}

// Clears everything that belongs to the party but leaves the link and _state to the caller. All
// fields are emptied before the first signal, so listeners never see half of the old lobby. The
// signals may free the party, so callers that go on afterwards need an ObjectRef.
void Party::_reset_party()
{
    if (Voice* voice = voice_of(get_tree()))
    {
        voice->stop_voice();
    }
    party_code.clear();
    is_leader = false;
    members.clear();
    // Open prompts, accepted prompts and pending group requests go together, so a grant that
    // arrives after leaving is treated as unasked.
    _open_prompts.clear();
    _accepted_prompts.clear();
    _asked_group_joins = 0;
    if (engine::Timer* timer = _lobby_timer.get())
    {
        timer->stop();
    }
    _free_avatar_root();
    engine::ObjectRef<Party> self(this);
    members_updated.emit(Array());
    if (self.get() == nullptr)
    {
        return;
    }
    invite_code_changed.emit(std::string());
}

}  // namespace game
