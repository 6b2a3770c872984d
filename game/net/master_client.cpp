// The master link of the server browser: lazy connect, hello, queued requests, time-outs, mock answers.
#include "game/net/master_client.h"

#include "engine/core/engine_context.h"
#include "engine/core/text_format.h"
#include "engine/core/warning_limiter.h"
#include "engine/net/enet_link.h"
#include "engine/net/multiplayer_root.h"
#include "game/net/client_version.h"
#include "game/net/mock_mode.h"
#include "game/player/local_store.h"

#include <algorithm>
#include <limits>

namespace game {
namespace {

using engine::Dictionary;
using engine::Variant;

// Keeps one lazily opened link to the master and turns list and join requests into result signals.
// With the hello done a request goes out at once; otherwise it is queued and _connect dials, the
// connected signal sends the hello, and s_identity flushes the queue. Timers under the KEY_ names
// bound each wait, and _hello_failed answers whatever still waits when the link or the hello
// fails. In mock mode the requests are answered locally, before the call returns.
constexpr std::string_view KEY_HELLO = "hello";
constexpr std::string_view KEY_LIST = "list";
constexpr std::string_view KEY_JOIN = "join";
// The KIND_ texts are the payload of request_failed, while the KEY_ texts index _timeouts; the
// equal "list" in both is no link between them.
constexpr std::string_view KIND_LIST = "list";
constexpr std::string_view KIND_DETAIL = "detail";

constexpr std::string_view REASON_UNREACHABLE = "Master nicht erreichbar";
constexpr std::string_view REASON_UNREACHABLE_CODE = "Master nicht erreichbar (connect %d)";
constexpr std::string_view REASON_HELLO_TIMEOUT = "Master-Hello ohne Antwort (Timeout)";
constexpr std::string_view REASON_JOIN_TIMEOUT = "Master-Join ohne Antwort (Timeout)";
constexpr std::string_view REASON_DISCONNECTED = "Master-Verbindung getrennt";
constexpr std::string_view REASON_NO_SERVER = "Kein Server gewählt";
constexpr std::string_view REASON_BAD_PORT = "Ungültige Server-Adresse vom Master";
constexpr int64_t MAX_PORT = 65535;

/// The map every granted join names: the master's answer carries none.
constexpr std::string_view JOIN_MAP = "Testmap";

/// A text field of an untrusted list entry: absent gives the fallback, any other value its text form.
std::string text_of(const Dictionary& d, std::string_view key, std::string_view fallback)
{
    if (!d.has(key))
    {
        return std::string(fallback);
    }
    const Variant v = d.get(key);
    if (const std::string* s = v.get_if<std::string>())
    {
        return *s;
    }
    return v.stringify();
}

/// One entry of the master's server list, in the master's key set.
ServerInfoPtr from_list_entry(const Dictionary& d)
{
    auto info = std::make_shared<ServerInfo>();
    info->id = text_of(d, "server_id", "");
    info->server_name = text_of(d, "name", "Unbenannt");
    info->region = text_of(d, "region", "");
    // A missing flag reads as false, so an entry counts as official only when the master says so.
    info->type = d.get("official", false).as_bool() ? ServerInfo::TYPE_OFFICIAL : ServerInfo::TYPE_COMMUNITY;
    info->map = text_of(d, "map", "");
    info->mode = text_of(d, "mode", "tdm");
    info->players = d.get("players", 0).as_int();
    info->max_players = d.get("max_players", 0).as_int();
    info->has_password = d.get("password_protected", false).as_bool();
    info->version_min = text_of(d, "version", "0.1.0");
    info->ping_ms = -1;  // the master measures nothing; the browser shows "no measurement"
    return info;
}

// One canned server made of literals. mock_servers builds fresh ServerInfo objects from the rows,
// so fetch_detail can fill one in without changing the table.
struct MockRow
{
    const char* id;
    const char* name;
    bool official;
    const char* region;
    int64_t players;
    int64_t ping_ms;
    bool password;
};

// _answer_mock_join picks its refusals by these ids, so an id renamed here must be renamed there
// too.
const MockRow MOCK_ROWS[] = {
    {"offi-01", "Veltrane Official EU", true, "EU-Central", 3, 24, false},
    {"comm-07", "Sniperberge [DE]", false, "EU-Central", 8, 41, false},
    {"comm-12", "Weitschuss-Arena", false, "EU-West", 16, 63, true},
    {"offi-02", "Veltrane Official NA", true, "NA-East", 0, 118, false},
};

Dictionary mock_player(const char* id, const char* name, int64_t kills, int64_t deaths)
{
    Dictionary p;
    p["id"] = id;
    p["name"] = name;
    p["kills"] = kills;
    p["deaths"] = deaths;
    return p;
}

// Takes the player by value and moves it into a one-element array: a mock team has exactly one
// player.
Dictionary mock_team(const char* name, Dictionary player)
{
    engine::Array players;
    players.push_back(std::move(player));
    Dictionary t;
    t["name"] = name;
    t["players"] = std::move(players);
    return t;
}

// The common shape of a refused join: ok false and a reason. It has no server_id; callers that
// want one add it afterwards.
Dictionary denied(std::string_view reason)
{
    Dictionary d;
    d["ok"] = false;
    d["reason"] = reason;
    return d;
}

}  // namespace

MasterClient::MasterClient()
    : Node(NODE_NAME)
{
    set_process(true);
}

// Covers a node destroyed without passing through the queued deletion that _exit_tree tests for.
// After an earlier close this does nothing.
MasterClient::~MasterClient()
{
    _close_link();
}

const NetHandlerTable& MasterClient::net_handlers() const
{
    static const NetHandlerTable table = NetHandlerTable()
                                             .on("s_identity", &MasterClient::s_identity)
                                             .on("s_hello_ok", &MasterClient::s_hello_ok)
                                             .on("s_server_list", &MasterClient::s_server_list)
                                             .on("s_join_result", &MasterClient::s_join_result)
                                             .on("s_gate_rejected", &MasterClient::s_gate_rejected)
                                             .on("s_error", &MasterClient::s_error);
    return table;
}

// Null before _build_net_subtree has set the node, so callers test the result before sending.
NetProtocol* MasterClient::protocol() const
{
    return dynamic_cast<NetProtocol*>(_net.get());
}

// --- Tree ---

void MasterClient::_enter_tree()
{
    // Read once: an owner may overwrite host and port after the first entry, and a move must keep them.
    if (!_settings_read)
    {
        // Set before the context is looked at: a first entry without a context keeps the current
        // host and port, and later entries do not try again.
        _settings_read = true;
        if (const engine::EngineContext* context = get_tree()->context())
        {
            master_host = context->settings.get(SETTING_MASTER_HOST, Variant(DEFAULT_MASTER_HOST))
                              .as_string(DEFAULT_MASTER_HOST);
            master_port = context->settings.get(SETTING_MASTER_PORT, Variant(DEFAULT_MASTER_PORT))
                              .as_int(DEFAULT_MASTER_PORT);
        }
        mock_mode = MockMode::enabled(*get_tree());
    }
    add_to_group(GROUP);
    // After a move the root follows at once, so no call of the next poll goes to the old path.
    _ensure_mp_binding();
}

void MasterClient::_exit_tree()
{
    // A move keeps the link; only a free closes it.
    if (is_queued_for_deletion())
    {
        _close_link();
    }
}

void MasterClient::_process(double delta)
{
    (void)delta;
    // The tree's POLL stage polls the registered root; here it only follows this node's path.
    _ensure_mp_binding();
}

void MasterClient::_close_link()
{
    if (_mp == nullptr)
    {
        return;
    }
    // The local pointer keeps the root alive to the end of the function while the member is
    // already null, so code run by clear_peer finds no root to work on.
    std::shared_ptr<engine::MultiplayerRoot> mp = std::move(_mp);
    _mp.reset();
    mp->clear_peer();
    // The tree may be gone before this node; then there is no registration left to remove.
    if (engine::SceneTree* tree = _mp_tree.get())
    {
        tree->extension<engine::TreeMultiplayer>().unregister_root(mp.get());
    }
    _mp_tree.reset();
    _hello_done = false;
    _connecting = false;
}

void MasterClient::_build_net_subtree()
{
    _mp = std::make_shared<engine::MultiplayerRoot>();
    _mp->connected_to_server.connect(this, &MasterClient::_on_mp_connected_to_server);
    _mp->connection_failed.connect(this, &MasterClient::_on_mp_connection_failed);
    _mp->server_disconnected.connect(this, &MasterClient::_on_mp_server_disconnected);
    // Remembered as the registered path, which _ensure_mp_binding compares with the node's present
    // one.
    _root_path = get_path();
    get_tree()->extension<engine::TreeMultiplayer>().register_root(_mp, _root_path);
    _mp_tree = get_tree();

    // The two fixed names give the protocol node its path below the registered root.
    Node* main = create_child<Node>(NetProtocol::PARENT_NAME);
    auto* net = main->create_child<NetProtocol>(NetProtocol::NODE_NAME);
    net->set_handler(this);
    _net = net;
}

void MasterClient::_ensure_mp_binding()
{
    // Before the first connect there is no root to bind, and outside a tree there is no path to
    // bind it to.
    if (_mp == nullptr || !is_inside_tree())
    {
        return;
    }
    engine::SceneTree* tree = get_tree();
    std::string path = get_path();
    engine::SceneTree* old_tree = _mp_tree.get();
    // The usual case on each frame: same tree and same path, nothing to do. A node moved from
    // /root/A/X to /root/B/X keeps its tree but fails the path test and is registered anew.
    if (old_tree == tree && path == _root_path)
    {
        return;
    }
    // Only a change of tree needs this explicit removal, because the new registration goes to
    // another tree's extension and cannot replace the old one.
    if (old_tree != nullptr && old_tree != tree)
    {
        old_tree->extension<engine::TreeMultiplayer>().unregister_root(_mp.get());
    }
    // Registering the same root at a new path removes its registration at the old one.
    _root_path = std::move(path);
    tree->extension<engine::TreeMultiplayer>().register_root(_mp, _root_path);
    _mp_tree = tree;
}

// Runs the path check at once, for a caller that cannot wait for the next _process.
void MasterClient::rebind_multiplayer()
{
    _ensure_mp_binding();
}

// --- Connecting ---

void MasterClient::_connect()
{
    // One attempt at a time: a request made while the hello is pending just stays in the queue
    // until s_identity or a failure.
    if (_connecting || _hello_done)
    {
        return;
    }
    if (!is_inside_tree())
    {
        // Without a tree there is no poll and no timer: the request could never be answered.
        _hello_failed(std::string(REASON_UNREACHABLE));
        return;
    }
    _connecting = true;
    if (_mp == nullptr)
    {
        _build_net_subtree();
    }
    auto peer = std::make_shared<engine::ENetLink>();
    // Narrowing a 64-bit setting could yield a plausible wrong port: 4294975073 would become 7777
    // in 32 bits. Values outside the int range are passed as -1 instead.
    const int port = master_port >= 0 && master_port <= std::numeric_limits<int>::max()
                         ? static_cast<int>(master_port)
                         : -1;
    // Zero only means that the attempt has started; its outcome comes later through the signals
    // connected in _build_net_subtree or through the hello timer.
    const int code = peer->create_client(master_host, port);
    if (code != 0)
    {
        _hello_failed(engine::vformat(REASON_UNREACHABLE_CODE, code));
        return;
    }
    // A transport left by an earlier attempt (after s_error or a hello time-out) is closed by the swap, and
    // nothing sent over it can be answered on the new one.
    _mp->set_peer(std::move(peer));
    // Joins sent over the old transport no longer count, so s_join_result drops an answer until a
    // join has been sent over the new one.
    _joins_in_flight = 0;
    // Bounds the dialling. _on_mp_connected_to_server arms the same key again for the answer, so
    // the whole hello may take up to twice HELLO_TIMEOUT_S.
    _arm(std::string(KEY_HELLO), HELLO_TIMEOUT_S);
}

void MasterClient::_on_mp_connected_to_server()
{
    _disarm(std::string(KEY_HELLO));
    const std::string version = ClientVersion::read(get_tree(), ClientVersion::DEFAULT);
    // Without a store the hello still goes out, with empty device id and nickname.
    const std::string device_id = store != nullptr ? store->device_id : std::string();
    const std::string nickname = store != nullptr ? store->nickname : std::string();
    if (NetProtocol* net = protocol())
    {
        net->send_hello(std::string(HELLO_ROLE), version, device_id, nickname);
    }
    // A fresh full period for the master's answer. It also catches a missing protocol node, where
    // no hello was sent.
    _arm(std::string(KEY_HELLO), HELLO_TIMEOUT_S);
}

void MasterClient::_on_mp_connection_failed()
{
    // Must come before _hello_failed: a listener of the failure signals may ask again and so dial
    // anew, and a teardown after that would close the new link.
    _teardown_connection();
    _hello_failed(std::string(REASON_UNREACHABLE));
}

void MasterClient::_on_mp_server_disconnected()
{
    _teardown_connection();
    // Also before s_identity: a queued join has no time-out of its own while the hello is awaited, so it
    // must fail here or it would wait for ever.
    _hello_failed(std::string(REASON_DISCONNECTED));
}

// Drops the transport and its timers but keeps the root and the child nodes for the next _connect.
// _hello_done and the waiting requests are left to _hello_failed, which each caller runs next.
void MasterClient::_teardown_connection()
{
    _disarm(std::string(KEY_HELLO));
    _disarm(std::string(KEY_LIST));
    _disarm(std::string(KEY_JOIN));
    if (_mp != nullptr)
    {
        _mp->clear_peer();
    }
    _connecting = false;
}

// Resets the whole request state, then reports one failure for each waiting kind. Returns false
// when a listener destroyed this object, after which no member may be touched; the callers here
// make it their last step.
bool MasterClient::_hello_failed(const std::string& reason)
{
    _connecting = false;
    _hello_done = false;
    // The local list keeps the loop below independent of _queued, which a listener may fill again.
    std::vector<Kind> kinds = std::move(_queued);
    _queued.clear();
    // A kind may be both queued and awaited but gets a single answer: LIST queued with list and
    // join awaited gives LIST, JOIN.
    const auto add_waiting = [&kinds](bool waiting, Kind kind) {
        if (waiting && std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
        {
            kinds.push_back(kind);
        }
    };
    add_waiting(_awaiting_list, Kind::LIST);
    add_waiting(_awaiting_join, Kind::JOIN);
    // All flags, counters and timers are cleared before the first signal, so a request made inside
    // a listener starts from a clean state and is not wiped afterwards.
    _awaiting_list = false;
    _awaiting_join = false;
    // After s_error the transport is still open; with the count at zero a late answer to a failed
    // join is dropped instead of reported a second time.
    _joins_in_flight = 0;
    _disarm(std::string(KEY_HELLO));
    _disarm(std::string(KEY_LIST));
    _disarm(std::string(KEY_JOIN));
    _pending_join_id.clear();

    const engine::ObjectRef<MasterClient> self(this);
    for (Kind kind : kinds)
    {
        if (kind == Kind::JOIN)
        {
            join_result.emit(denied(reason));
        }
        else
        {
            request_failed.emit(std::string(KIND_LIST));
        }
        // Tested after each emit, because the next round would use this object's signals again.
        if (self.get() == nullptr)
        {
            return false;
        }
    }
    return true;
}

// --- Requests ---

void MasterClient::_queue(Kind kind)
{
    // Each kind is queued once: three list refreshes during the hello send one request and get one
    // answer.
    if (std::find(_queued.begin(), _queued.end(), kind) == _queued.end())
    {
        _queued.push_back(kind);
    }
}

void MasterClient::_send_request(Kind kind)
{
    NetProtocol* net = protocol();
    if (kind == Kind::LIST)
    {
        if (net != nullptr)
        {
            net->send_get_server_list();
        }
        // Set even when no protocol node was there to send, so the timer still ends the wait with
        // a failure.
        _awaiting_list = true;
        _arm(std::string(KEY_LIST), RESPONSE_TIMEOUT_S);
        return;
    }
    // A join without an id is not sent and starts no timer.
    if (_pending_join_id.empty())
    {
        return;
    }
    if (net != nullptr)
    {
        net->send_join_request(_pending_join_id);
        // Counts joins really sent, and s_join_result accepts only as many answers.
        ++_joins_in_flight;
    }
    _awaiting_join = true;
    _arm(std::string(KEY_JOIN), RESPONSE_TIMEOUT_S);
}

void MasterClient::_flush_pending()
{
    // Emptied before sending; the kinds go out in the order in which they were queued.
    const std::vector<Kind> kinds = std::move(_queued);
    _queued.clear();
    for (Kind kind : kinds)
    {
        _send_request(kind);
    }
}

void MasterClient::fetch_servers()
{
    if (mock_mode)
    {
        // Set before the signal, which runs inside this call, so a listener already reads the new
        // value.
        last_list_ok = true;
        servers_received.emit(mock_servers());
        return;
    }
    if (_hello_done)
    {
        _send_request(Kind::LIST);
        return;
    }
    // Queue first: _connect can fail at once, and _hello_failed answers only what is already
    // queued or awaited.
    _queue(Kind::LIST);
    _connect();
}

void MasterClient::fetch_detail(const ServerInfoPtr& info)
{
    // Stands in for a null info, so the code below can read its fields without further tests.
    const ServerInfo empty;
    const ServerInfo& asked = info != nullptr ? *info : empty;
    // Outside mock mode nothing is asked of the master: the answer is a copy of the list entry the
    // caller passed in.
    if (!mock_mode)
    {
        last_list_ok = true;
        detail_received.emit(asked.list_copy());
        return;
    }
    // The entries are new on each call, so the rotation and teams added below do not pile up over
    // repeated calls.
    for (const ServerInfoPtr& server : mock_servers())
    {
        if (server->id != asked.id)
        {
            continue;
        }
        const bool official = server->type == ServerInfo::TYPE_OFFICIAL;
        server->description = official ? "Der offizielle Veltrane-Server. Sniper-Only TDM auf der M1-Testmap."
                                       : "Community-Server, welcome!";
        server->rules = "Sniper-Only, Friendly Fire aus, kein Cheaten, fair bleiben.";
        server->rotation.push_back("Testmap");
        server->match_rules["duration_s"] = int64_t{900};
        server->match_rules["kill_limit"] = int64_t{0};
        server->match_rules["team_size"] = int64_t{8};
        server->teams.push_back(mock_team("Team A", mock_player("d1", "Falke", 4, 1)));
        server->teams.push_back(mock_team("Team B", mock_player("d2", "Kojote", 2, 3)));
        server->has_detail = true;
        detail_received.emit(server);
        return;
    }
    // Reached only in mock mode, when no row has the id asked for.
    request_failed.emit(std::string(KIND_DETAIL));
}

void MasterClient::request_join(const ServerInfoPtr& info, const std::string& password)
{
    const std::string id = info != nullptr ? info->id : std::string();
    if (mock_mode)
    {
        _pending_join_id = id;
        _answer_mock_join(id, password);
        return;
    }
    if (id.empty())
    {
        // The master could not answer a join without a server: refuse it here instead of leaving the
        // requester waiting. A join already waiting keeps its id.
        Dictionary result = denied(REASON_NO_SERVER);
        result["server_id"] = "";
        join_result.emit(result);
        return;
    }
    // Stored before sending or queueing, because _send_request reads the id from here. Joins for A
    // and then B during the hello leave one queued JOIN, which sends B.
    _pending_join_id = id;
    if (_hello_done)
    {
        _send_request(Kind::JOIN);
        return;
    }
    _queue(Kind::JOIN);
    _connect();
}

// Emits exactly one result. The refusals are tested first, and an id that none of them matches is
// granted, the empty one included.
void MasterClient::_answer_mock_join(const std::string& id, const std::string& password)
{
    if (id == "comm-12")
    {
        join_result.emit(denied("Server voll"));
        return;
    }
    if (id == "comm-07" && password != "wob")
    {
        join_result.emit(denied("Falsches Passwort"));
        return;
    }
    if (id == "nonexistent")
    {
        join_result.emit(denied("Server unbekannt oder offline"));
        return;
    }
    Dictionary granted;
    granted["ok"] = true;
    granted["host"] = MOCK_JOIN_HOST;
    granted["port"] = MOCK_JOIN_PORT;
    granted["map"] = JOIN_MAP;
    granted["map_hash"] = "mockhash";
    join_result.emit(granted);
}

bool MasterClient::send_log_batch(const engine::PackedStringArray& lines)
{
    NetProtocol* net = protocol();
    // Never dials: log lines alone open no connection. After s_error this gives false too,
    // although the transport is still open.
    if (!_hello_done || net == nullptr)
    {
        return false;
    }
    return net->send_client_log(lines);
}

std::vector<ServerInfoPtr> MasterClient::mock_servers()
{
    std::vector<ServerInfoPtr> list;
    for (const MockRow& row : MOCK_ROWS)
    {
        auto info = std::make_shared<ServerInfo>();
        info->id = row.id;
        info->server_name = row.name;
        info->type = row.official ? ServerInfo::TYPE_OFFICIAL : ServerInfo::TYPE_COMMUNITY;
        info->region = row.region;
        info->map = "Testmap";
        info->mode = "tdm";
        info->players = row.players;
        // The same limit for each row, so "comm-12" with its 16 players shows as full, in line
        // with its refusal "Server voll".
        info->max_players = 16;
        info->ping_ms = row.ping_ms;
        info->has_password = row.password;
        info->version_min = "0.1.0";
        list.push_back(std::move(info));
    }
    return list;
}

// --- Time-outs ---

void MasterClient::_arm(const std::string& key, double seconds)
{
    // Outside a tree no timer can be made, and the key's entry stays as it was.
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return;
    }
    // Timers are not cancelled, only outdated. If a key armed with token 5 is armed again with
    // token 8, the first timer finds 8 under the key and does nothing.
    const uint64_t token = _next_token++;
    _timeouts[key] = token;
    tree->create_timer(seconds, this, [this, key, token] { _on_timeout(key, token); });
}

// Forgets the token only; the timer still fires and is then ignored as stale.
void MasterClient::_disarm(const std::string& key)
{
    _timeouts.erase(key);
}

void MasterClient::_on_timeout(const std::string& key, uint64_t token)
{
    const auto it = _timeouts.find(key);
    if (it == _timeouts.end() || it->second != token)
    {
        return;  // disarmed or re-armed since: this timer is stale
    }
    // Erased before the branches: their listeners may arm the same key again, and a later erase
    // would remove that new entry.
    _timeouts.erase(it);
    if (key == KEY_HELLO)
    {
        // The transport stays open here; the next _connect replaces it.
        _hello_failed(std::string(REASON_HELLO_TIMEOUT));
    }
    else if (key == KEY_LIST)
    {
        last_list_ok = false;
        // Cleared so that a later _hello_failed does not report this list request again.
        _awaiting_list = false;
        request_failed.emit(std::string(KIND_LIST));
    }
    else if (key == KEY_JOIN)
    {
        // The pending id stays, so a late answer is still reported with it.
        _awaiting_join = false;
        // _joins_in_flight is not lowered, which is what lets the late answer pass the check in
        // s_join_result.
        Dictionary result = denied(REASON_JOIN_TIMEOUT);
        result["server_id"] = _pending_join_id;
        join_result.emit(result);
    }
}

// --- Messages from the master ---

void MasterClient::s_identity(const std::string& id, const std::string& nickname, bool created)
{
    (void)id;
    (void)created;
    _disarm(std::string(KEY_HELLO));
    // This message completes the hello. From here requests skip the queue, so the flag is set
    // before the queue is flushed.
    _hello_done = true;
    _connecting = false;
    if (store != nullptr)
    {
        store->adopt_peer_nickname(nickname);
    }
    _flush_pending();
}

// Accepted without effect: s_identity completes the hello, and s_gate_rejected or s_error ends it.
void MasterClient::s_hello_ok(bool ok, const std::string& reason)
{
    (void)ok;
    (void)reason;
}

void MasterClient::s_server_list(const engine::Array& servers)
{
    _disarm(std::string(KEY_LIST));
    _awaiting_list = false;
    std::vector<ServerInfoPtr> list;
    list.reserve(servers.size());
    for (const Variant& entry : servers)
    {
        // Entries that are not dictionaries are skipped, so the list may be shorter than the
        // array: five entries with one number among them give four servers.
        if (const Dictionary* d = entry.get_if<Dictionary>())
        {
            list.push_back(from_list_entry(*d));
        }
    }
    // An empty list is a success as well, and a list that arrives after its time-out turns the
    // flag back to true.
    last_list_ok = true;
    servers_received.emit(list);
}

void MasterClient::s_join_result(bool ok, const std::string& reason, const std::string& join_ip,
                                 int64_t join_port, const std::string& server_version)
{
    if (_joins_in_flight <= 0)
    {
        // Nobody asked: a master (or anyone on its link) must not hand out joins on its own.
        const engine::SceneTree* tree = get_tree();
        // The clock value is the limiter's time base; outside a tree 0 is passed.
        _warnings.warn("s_join_result", "MasterClient: Join-Antwort ohne Anfrage verworfen",
                       tree != nullptr ? tree->clock().ticks_msec() : 0);
        return;
    }
    --_joins_in_flight;
    _disarm(std::string(KEY_JOIN));
    _awaiting_join = false;
    // Taken and cleared in one step before the signal, so a listener that starts the next join can
    // store its id without losing it.
    const std::string server_id = std::exchange(_pending_join_id, std::string());
    Dictionary result;
    result["ok"] = ok;
    // The port matters only for a granted join: ok with port 70000 becomes a refusal, while a
    // refused join with port 0 keeps the master's own reason.
    if (ok && (join_port < 1 || join_port > MAX_PORT))
    {
        // No server listens outside 1..65535: a failed join, not a connect attempt to a truncated port.
        result["ok"] = false;
        result["reason"] = REASON_BAD_PORT;
        result["server_id"] = server_id;
    }
    else if (ok)
    {
        result["server_id"] = server_id;
        result["host"] = join_ip;
        result["port"] = join_port;
        result["map"] = JOIN_MAP;
        result["map_hash"] = "";
        result["server_version"] = server_version;
    }
    else
    {
        result["reason"] = reason;
        result["server_id"] = server_id;
    }
    // Comes last, when counter, timer and id are settled, because a listener may ask for the next
    // join from here.
    join_result.emit(result);
}

void MasterClient::s_gate_rejected(const std::string& min_version, const std::string& reason)
{
    (void)min_version;
    _teardown_connection();
    // The master's reason reaches a waiting join as its text; a waiting list request learns only
    // that it failed.
    _hello_failed(reason);
}

void MasterClient::s_error(const std::string& code, const std::string& message)
{
    (void)code;
    // The link stays up, but the hello counts as undone: the next request dials anew, and the swap closes
    // this transport.
    _hello_failed(message);
}

}  // namespace game
