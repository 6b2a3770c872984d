// The join state machine: master gate, map-loading bar, connect, handshake, spawn choice, resync, rejoin.
#include "game/net/join_service.h"

#include "engine/core/engine_context.h"
#include "engine/core/log.h"
#include "engine/core/peer_text.h"
#include "engine/core/rng.h"
#include "engine/core/string_utils.h"
#include "engine/core/text_format.h"
#include "engine/net/enet_link.h"
#include "engine/net/multiplayer_root.h"
#include "game/match/match_state.h"
#include "game/net/client_version.h"
#include "game/net/map_net.h"
#include "game/net/master_client.h"
#include "game/net/match_link.h"
#include "game/net/match_net.h"
#include "game/net/mock_mode.h"
#include "game/net/server_address.h"
#include "game/player/local_store.h"

#include <limits>
#include <utility>

namespace game {

using engine::Array;
using engine::Dictionary;
using engine::Variant;
using Self = engine::ObjectRef<JoinService>;

namespace {

// Turns the choice of a server into a running match, state by state. A listed join passes the
// master gate and a timed loading bar, a direct join skips both; they meet in _connect, which
// opens the link, sends the join request and waits for ack and spawn data. Timers and coroutines
// compare the attempt number they started with, so what belongs to an ended join does nothing.
// Listeners may free the service, hence the self references tested after emissions. A connection
// failure is cleaned up, then reported, or retried while a restart window is open.
constexpr const char* KEY_ACK = "ack";
constexpr const char* KEY_SPAWN_DATA = "spawn_data";
constexpr const char* KEY_CONFIRMED = "confirmed";

// Refusals of a match server that the player is told by name. Another text, such as "maintenance",
// reaches join_failed as REASON_CONNECTION, so a server can't bring an unknown word into the menus
// this way.
bool is_passed_through(const std::string& error)
{
    return error == "version" || error == "wrong_password" || error == "server_full" || error == "banned";
}

/// Longest part of a fetch error a log line shows: the reader's messages quote the server's file.
constexpr size_t MAX_ERROR_SHOWN = 160;

/// A server's text as it may appear in a log line: the filter of every peer text.
std::string loggable(std::string_view text)
{
    return engine::printable_peer_text(text);
}

Dictionary mock_team(const char* id, const char* name, const char* color,
                     std::initializer_list<std::pair<const char*, std::pair<int, int>>> points)
{
    Array list;
    for (const auto& [point_id, pos] : points)
    {
        list.push_back(Dictionary{{"id", point_id}, {"pos", Array{Variant(pos.first), Variant(pos.second)}}});
    }
    return Dictionary{{"id", id}, {"name", name}, {"color", color}, {"spawn_points", list}};
}

}  // namespace

JoinService::JoinService(std::string_view name)
    : Node(name)
{
}

JoinService::~JoinService() = default;

// --- Tree ---

void JoinService::_enter_tree()
{
    // The service can leave and enter the tree again, for instance when it is reparented. A second
    // run would create a second set of children and connect their signals twice.
    if (_started)
    {
        return;
    }
    // Made on the first entry, so an owner can add the service and start a join in the same frame.
    _started = true;
    mock_mode = MockMode::enabled(*get_tree());
    auto* match = create_child<MatchNet>(MatchNet::NODE_NAME);
    auto* map = create_child<MapNet>(MapNet::NODE_NAME);
    auto* download = create_child<MapDownload>(MapDownload::NODE_NAME);
    _match_net = match;
    _map_net = map;
    _map_download = download;
    if (download != nullptr)
    {
        download->map_net = map;
        download->progress.connect(this, [this](double fraction, const std::string& map_name) {
            load_progress.emit(fraction, map_name);
        });
    }
    if (match != nullptr)
    {
        // Connected once: _mount and _unmount later move the node between this service and the
        // root, which changes its parent and not the object the signals belong to.
        match->join_ack_received.connect(this, &JoinService::_on_join_ack);
        match->spawn_data_received.connect(this, &JoinService::_on_spawn_data);
        match->spawn_confirmed_received.connect(this, &JoinService::_on_spawn_confirmed);
        match->weather_received.connect(this,
                                        [this](const std::string& preset) { weather_received.emit(preset); });
    }
}

void JoinService::_exit_tree()
{
    if (reparenting)
    {
        return;
    }
    if (is_join_active())
    {
        engine::log_warning("JoinService: Join aktiv beim Verlassen des Baums — MatchNet bleibt eingehängt "
                            "(Übernahme verpasst).");
        return;
    }
    MatchNet* match = match_net();
    if (match == nullptr)
    {
        return;
    }
    Node* holder = match->parent();
    // A holder without a parent is the tree's root. MatchNet hanging there would outlive the
    // service; under the service it goes with the other children.
    if (holder != nullptr && holder != this && holder->parent() == nullptr)
    {
        // remove_child hands over ownership, so the node is destroyed when owned leaves the scope.
        // Null means that nothing was handed over, and the node is queued for deletion instead.
        std::unique_ptr<Node> owned = holder->remove_child(match);
        if (owned == nullptr)
        {
            match->queue_free();
        }
    }
}

// --- Accessors ---

bool JoinService::is_join_active() const
{
    // The master gate and the loading bar don't count: in those states no link is open and nothing
    // is mounted under the root.
    return _state == State::CONNECTING || _state == State::SPAWN_SELECT || _state == State::IN_MATCH;
}

bool JoinService::map_busy() const
{
    const MapDownload* download = _map_download.get();
    return download != nullptr && download->busy;
}

MatchNet* JoinService::match_net() const
{
    return _match_net.get();
}

MapNet* JoinService::map_net() const
{
    return _map_net.get();
}

MapDownload* JoinService::map_download() const
{
    return _map_download.get();
}

// Host "arena" and port 7000 give "direct:arena:7000". The same pair gives the same id each time,
// so what the store marks under it belongs to one server.
std::string JoinService::direct_id(std::string_view host, int64_t port)
{
    return engine::vformat("direct:%s:%d", std::string(host), port);
}

void JoinService::set_connection(const std::string& host, int64_t port)
{
    _host = host;
    _port = port;
}

// The state is stored before the emission, so a listener that asks sees the new one. It may also
// cancel, start another join or free the service, so code that goes on after this call has to test
// self first, and _attempt where another join would matter.
void JoinService::_set_state(State state)
{
    _state = state;
    state_changed.emit(state);
}

engine::MultiplayerRoot* JoinService::_default_root() const
{
    if (engine::SceneTree* tree = get_tree())
    {
        return &tree->extension<engine::TreeMultiplayer>().default_root();
    }
    return _watched_root.get();
}

uint64_t JoinService::_now_ms() const
{
    const engine::SceneTree* tree = get_tree();
    return tree != nullptr ? tree->clock().ticks_msec() : 0;
}

// --- Listed join ---

void JoinService::start_join(const ServerInfoPtr& info, const std::string& password)
{
    if (_state != State::IDLE && _state != State::FAILED)
    {
        return;
    }
    const Self self(this);
    // A null info becomes a default record, because the lines below read its id and map without a
    // test.
    _active_info = info != nullptr ? info : std::make_shared<ServerInfo>();
    _direct = false;
    // Kept for the match connection: a protected match server asks for it with c_ms_auth, and a restart
    // rejoin sends it again.
    _password = password;
    _request_id = _active_info->id;
    _set_state(State::VERSION_GATE);
    if (!self)
    {
        return;
    }
    if (mock_mode)
    {
        const uint64_t attempt = _attempt;
        const std::string map = _active_info->map;
        if (engine::SceneTree* tree = get_tree())
        {
            tree->create_timer(MOCK_MASTER_DELAY_S, this, [this, attempt, map] {
                // cancel_join raises _attempt, so a cancelled join's timer finds another number
                // and ends here. The state alone would not do: after a cancel and a new start_join
                // it is VERSION_GATE again.
                if (_attempt != attempt || _state != State::VERSION_GATE)
                {
                    return;
                }
                on_master_join_result(
                    Dictionary{{"ok", true}, {"host", MOCK_HOST}, {"port", MOCK_PORT}, {"map", map}});
            });
        }
        return;
    }
    MasterClient* client = master.get();
    if (client == nullptr)
    {
        engine::log_warning("JoinService: kein Master-Client für den Beitritt gesetzt.");
        _set_state(State::FAILED);
        if (self)
        {
            join_failed.emit(REASON_CONNECTION);
        }
        return;
    }
    // The answer may come within the call (and its listener may free the service).
    client->request_join(_active_info, password);
}

void JoinService::on_master_join_result(const Dictionary& resp)
{
    if (_state != State::VERSION_GATE)
    {
        return;
    }
    // An answer without server_id is taken as current; the built-in answer of the mock mode has
    // none.
    if (resp.has("server_id") && resp.get("server_id").as_string() != _request_id)
    {
        return;  // the answer to an earlier request
    }
    const Self self(this);
    if (!resp.get("ok").as_bool())
    {
        std::string reason = resp.get("reason").as_string();
        if (reason.empty())
        {
            reason = REASON_CONNECTION;
        }
        engine::log_info(engine::vformat("JOIN: Master lehnt ab (%s).", loggable(reason)));
        _set_state(State::FAILED);
        if (self)
        {
            join_failed.emit(reason);
        }
        return;
    }
    // Both are needed to replace the address. With only one of them, or neither, host and port
    // stay as set_connection or an earlier join left them.
    if (resp.has("host") && resp.has("port"))
    {
        _host = resp.get("host").as_string();
        _port = resp.get("port").as_int();
    }
    std::string map_name = resp.get("map").as_string();
    if (map_name.empty())
    {
        map_name = DEFAULT_MAP_NAME;
    }
    _set_state(State::MAP_LOAD);
    if (!self)
    {
        return;
    }
    engine::start_task(*this, _run_load_bar(_attempt, std::move(map_name)));
}

engine::Task JoinService::_run_load_bar(uint64_t attempt, std::string map_name)
{
    const Self self(this);
    // Runs from 0 to LOAD_BAR_STEPS inclusive, so the first emission is 0.0 and the last exactly
    // 1.0. The bar is timed and measures no real work; the map is fetched later, after the spawn
    // data.
    for (int i = 0; i <= LOAD_BAR_STEPS; ++i)
    {
        if (!self || _attempt != attempt || _state != State::MAP_LOAD)
        {
            co_return;
        }
        load_progress.emit(static_cast<double>(i) / LOAD_BAR_STEPS, map_name);
        if (!self || get_tree() == nullptr)
        {
            co_return;
        }
        // Measured on the clock from the emission, so every step lasts the full 0.08 s whichever stage of
        // the frame raised it.
        const engine::Clock* clock = &get_tree()->clock();
        // The wait below captures the clock and two numbers and not this, because the service may
        // be freed while it runs.
        const uint64_t emitted_ms = clock->ticks_msec();
        const auto step_ms = static_cast<uint64_t>(LOAD_BAR_STEP_S * 1000.0);
        co_await engine::until(
            *get_tree(), [clock, emitted_ms, step_ms] { return clock->ticks_msec() - emitted_ms >= step_ms; },
            -1.0);
    }
    // Needed after the loop as well: the test at its top does not run again after the last wait.
    if (self && _attempt == attempt && _state == State::MAP_LOAD)
    {
        _connect();
    }
}

// --- Direct join ---

void JoinService::start_direct_join(const std::string& host, int64_t port, const std::string& password)
{
    if (_state != State::IDLE && _state != State::FAILED)
    {
        return;
    }
    _cleanup();
    _host = host;
    _port = port;
    _password = password;
    auto info = std::make_shared<ServerInfo>();
    info->id = direct_id(host, port);
    info->server_name = ServerAddress::format(host, port);
    _active_info = info;
    _request_id = info->id;
    _direct = true;
    _connect();
}

// --- Connect ---

void JoinService::_connect()
{
    const Self self(this);
    // The counter goes up before the state is announced. A listener that cancels or restarts
    // within the signal raises it again, and the test below then leaves the field to the newer
    // attempt.
    const uint64_t attempt = ++_attempt;
    _set_state(State::CONNECTING);
    if (!self || _attempt != attempt)
    {
        return;
    }
    engine::SceneTree* tree = get_tree();
    if (mock_mode)
    {
        if (tree != nullptr)
        {
            tree->create_timer(MOCK_CONNECT_DELAY_S, this, [this, attempt] {
                if (_attempt != attempt || _state != State::CONNECTING)
                {
                    return;
                }
                const Self alive(this);
                // Replays a join in order: ack, then spawn data, then weather. The ack arms the
                // wait for spawn data and the next call clears it, both through the same handlers
                // as a real join.
                _on_join_ack(true, "");
                if (!alive)
                {
                    return;
                }
                _on_spawn_data(mock_spawn_data());
                if (!alive)
                {
                    return;
                }
                weather_received.emit(MOCK_WEATHER);
            });
        }
        return;
    }
    engine::MultiplayerRoot* root = _default_root();
    if (tree == nullptr || root == nullptr)
    {
        _fail_connection_step(REASON_CONNECTION);
        return;
    }
    // Before the link opens: the server addresses these nodes under the root, so they have to hang
    // there when its first message comes.
    _mount();
    auto link = std::make_shared<engine::ENetLink>();
    // The range is tested before the cast, since a port arrives as 64 bits and a value such as
    // 3000000000 would not fit an int. A port of 0 takes the same branch, and create_client is not
    // called.
    const int code = _port < 1 || _port > std::numeric_limits<int>::max()
                         ? 6
                         : link->create_client(_host, static_cast<int>(_port));
    if (code != 0)
    {
        engine::log_info(engine::vformat("JOIN: Verbindung nicht möglich (Code %d).", code));
        _fail_connection_step(REASON_CONNECTION);
        return;
    }
    _peer = link;
    // A rejoin meets the same root again. Connecting a second time would run
    // _on_server_disconnected twice for one loss, so the root is remembered and connected once.
    if (_watched_root.get() != root)
    {
        _watched_root = root;
        root->server_disconnected.connect(this, &JoinService::_on_server_disconnected);
    }
    root->set_peer(link);
    engine::start_task(*this, _wait_for_transport(attempt));
}

engine::Task JoinService::_wait_for_transport(uint64_t attempt)
{
    const Self self(this);
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        co_return;
    }
    // Ends early when the join moved on, when someone put the offline peer (or none) on the default root,
    // or when the link gave up.
    co_await engine::until(
        *tree,
        [self, attempt] {
            // The predicate goes through the object reference instead of this, because it is asked
            // again on later frames, when the service may be gone.
            JoinService* service = self.get();
            if (service == nullptr || service->_attempt != attempt || service->_state != State::CONNECTING ||
                service->_peer == nullptr)
            {
                return true;
            }
            const engine::MultiplayerRoot* root = service->_default_root();
            if (root == nullptr || !root->has_peer() || root->is_offline_peer())
            {
                return true;
            }
            return service->_peer->connection_status() != engine::NetPeer::ConnectionStatus::CONNECTING;
        },
        CONNECT_TIMEOUT_S);
    if (!self || _attempt != attempt)
    {
        co_return;
    }
    const engine::MultiplayerRoot* root = _default_root();
    // The wait also ends on the timeout or when the root's peer was taken away, so the outcome is
    // judged anew: only the service's own link, still on the root and connected, counts.
    const bool connected = _state == State::CONNECTING && _peer != nullptr && root != nullptr &&
                           root->peer().get() == _peer.get() &&
                           _peer->connection_status() == engine::NetPeer::ConnectionStatus::CONNECTED;
    if (!connected)
    {
        if (_state == State::CONNECTING)
        {
            engine::log_info("JOIN: Match-Server nicht erreicht.");
            _fail_connection_step(REASON_CONNECTION);
        }
        co_return;
    }
    _on_transport_connected();
}

void JoinService::_on_transport_connected()
{
    MatchNet* match = match_net();
    if (match == nullptr)
    {
        _fail_connection_step(REASON_CONNECTION);
        return;
    }
    _arm(KEY_ACK);
    // The password always goes first, so the server checks it before it answers the join request.
    if (!_password.empty())
    {
        match->send_auth(_password);
    }
    _send_join_request();
}

// Used by a new join and by a round resync alike; the answer looks the same in both, and _resync
// tells the handlers which one it belongs to.
void JoinService::_send_join_request()
{
    MatchNet* match = match_net();
    if (match == nullptr)
    {
        return;
    }
    const std::string version = ClientVersion::read(get_tree(), ClientVersion::DEFAULT);
    // Read from the store object each time: the owner may have changed the nickname without saving.
    const std::string device_id = store != nullptr ? store->device_id : std::string();
    const std::string nickname = store != nullptr ? store->nickname : std::string(FALLBACK_NICKNAME);
    match->send_join_request(device_id, nickname, version);
}

// --- Handshake ---

void JoinService::_on_join_ack(bool ok, const std::string& error)
{
    // A restart is announced as a refused ack with its own reason. It is tested before the resync
    // branch, so a restart in the middle of a resync also leads to a rejoin; otherwise it would
    // only be logged as a refused resync.
    if (!ok && error == RESTART_REASON && (_state == State::SPAWN_SELECT || _state == State::IN_MATCH))
    {
        _start_restart_rejoin();
        return;
    }
    // A positive ack changes nothing in a resync, which waits on for its spawn data. A refusal
    // ends it but not the match: the link and the state stay.
    if (_resync)
    {
        if (!ok)
        {
            _end_resync();
            engine::log_warning(
                engine::vformat("JoinService: Runden-Resync abgelehnt (%s).", loggable(error)));
        }
        return;
    }
    _awaits.erase(KEY_ACK);
    if (_state != State::CONNECTING)
    {
        return;
    }
    if (!ok)
    {
        engine::log_info(engine::vformat("JOIN: Beitritt abgelehnt (%s).", loggable(error)));
        _fail_connection_step(is_passed_through(error) ? error : std::string(REASON_CONNECTION));
        return;
    }
    // From here CombatNet lets server calls through, since its gate asks MatchLink. In mock mode
    // _peer is null and nothing is acknowledged.
    if (engine::SceneTree* tree = get_tree(); tree != nullptr && _peer != nullptr)
    {
        tree->extension<MatchLink>().acknowledge(_peer);
    }
    if (_direct && store != nullptr)
    {
        store->add_recent_server(_host, _port);
    }
    _arm(KEY_SPAWN_DATA);
}

void JoinService::_on_spawn_data(const Dictionary& data)
{
    _rejoin_deadline_ms = 0;  // any spawn data closes the rejoin window
    if (_resync)
    {
        // Ended before the fetch, so RESYNC_TIMEOUT_S covers the wait for the server's data and
        // not the time the map takes.
        _end_resync();
        engine::start_task(*this, _on_resync_data_task(data));
        return;
    }
    _awaits.erase(KEY_SPAWN_DATA);
    if (_state != State::CONNECTING)
    {
        return;
    }
    if (_spawn_fetch_attempt == _attempt)
    {
        return;  // a join has one map fetch: spawn data sent again while it runs change nothing
    }
    _spawn_fetch_attempt = _attempt;
    engine::start_task(*this, _on_spawn_data_task(data));
}

// data is taken by value: the coroutine goes on after the signal's argument is gone. The fetch can
// take long, so self, attempt and state are all tested again behind it.
engine::Task JoinService::_on_spawn_data_task(Dictionary data)
{
    const Self self(this);
    const uint64_t attempt = _attempt;
    MapFetchResult result;
    co_await _fetch_into(data, result);
    if (!self || _attempt != attempt || _state != State::CONNECTING)
    {
        co_return;
    }
    if (!result.ok)
    {
        // A map that can't be loaded is reported here and not through _fail, so join_failed
        // carries the download's own error text in place of a reason word.
        _cleanup();
        _awaits.clear();
        _set_state(State::FAILED);
        if (self)
        {
            join_failed.emit(engine::vformat(MAP_FAILED_FORMAT, result.error));
        }
        co_return;
    }
    _set_state(State::SPAWN_SELECT);
    if (!self)
    {
        co_return;
    }
    spawn_data_ready.emit(data);
}

engine::Task JoinService::_on_resync_data_task(Dictionary data)
{
    const Self self(this);
    const auto teams = static_cast<int64_t>(data.get("teams").as_array().size());
    engine::log_info(
        engine::vformat("JOIN: Runden-Resync — frische Spawn-Daten (%d Teams) fuer die neue Runde.", teams));
    MapFetchResult result;
    co_await _fetch_into(data, result);
    if (!self)
    {
        co_return;
    }
    // Unlike in a first join, a failed fetch here keeps the match going: the data is emitted all
    // the same, with no vtmap added, and the join state is not touched.
    if (!result.ok)
    {
        engine::log_warning(engine::vformat("JOIN: Map der neuen Runde nicht ladbar (%s) — Arena als Ersatz.",
                                            engine::printable_peer_text(result.error, MAX_ERROR_SHOWN)));
    }
    resync_data_ready.emit(data);
}

engine::Task JoinService::_fetch_into(Dictionary& data, MapFetchResult& out)
{
    MapDownload* download = _map_download.get();
    if (mock_mode || download == nullptr)
    {
        out = MapFetchResult{};  // the built-in arena; the record stays as it is
        co_return;
    }
    const Self self(this);
    MapFetchResult result;
    co_await download->fetch(result);
    out = result;
    if (!self)
    {
        co_return;
    }
    data["map_name"] = result.name;
    if (result.ok && result.kind == "vtmap")
    {
        data["vtmap"] = result.data;
    }
}

// --- Spawn choice ---

void JoinService::choose_spawn(const std::string& point_id)
{
    if (_state != State::SPAWN_SELECT)
    {
        return;
    }
    if (mock_mode)
    {
        const uint64_t attempt = _attempt;
        if (engine::SceneTree* tree = get_tree())
        {
            tree->create_timer(MOCK_CONFIRM_DELAY_S, this, [this, attempt, point_id] {
                if (_attempt == attempt)
                {
                    engine::ObjectRef<JoinService> self(this);
                    _on_spawn_confirmed(_mock_position(point_id));
                    if (self)
                    {
                        _mock_scoreboard(point_id);
                    }
                }
            });
        }
        return;
    }
    MatchNet* match = match_net();
    if (match != nullptr && _peer != nullptr)
    {
        match->send_spawn_choice(point_id);
        _arm(KEY_CONFIRMED);
    }
}

void JoinService::_on_spawn_confirmed(const Array& pos)
{
    _awaits.erase(KEY_CONFIRMED);
    if (_state != State::SPAWN_SELECT)
    {
        return;
    }
    const Self self(this);
    const std::shared_ptr<LocalStore> kept_store = store;
    const std::string id = _active_info != nullptr ? _active_info->id : std::string();
    _set_state(State::IN_MATCH);
    if (kept_store != nullptr && _active_info != nullptr)
    {
        kept_store->mark_played(id);
    }
    if (self)
    {
        spawn_confirmed.emit(pos);
    }
}

// --- Lost connection ---

void JoinService::_on_server_disconnected()
{
    // CONNECTING too: a server that drops the link after the handshake (right after spawn_data, or on the
    // map info request) must not leave the join waiting on a dead link.
    if (_state != State::CONNECTING && _state != State::SPAWN_SELECT && _state != State::IN_MATCH)
    {
        return;
    }
    const engine::MultiplayerRoot* root = _default_root();
    // Only the service's own link counts; its own cleanup closes the link silently and drops _peer first.
    if (_peer == nullptr || root == nullptr || root->peer().get() != _peer.get())
    {
        return;
    }
    engine::log_info("JOIN: Match-Verbindung verloren.");
    _fail_connection_step(REASON_CONNECTION);
}

// --- Awaited replies ---

void JoinService::_arm(const std::string& key)
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return;
    }
    // Timers are not stopped, they are outdated: with token 5 armed for a key and then token 6,
    // the timer of 5 finds 6 in the map and returns.
    const uint64_t token = _next_token++;
    _awaits[key] = token;
    tree->create_timer(JOIN_TIMEOUT_S, this, [this, key, token] { _on_await_timeout(key, token); });
}

void JoinService::_on_await_timeout(const std::string& key, uint64_t token)
{
    const auto it = _awaits.find(key);
    if (it == _awaits.end() || it->second != token)
    {
        return;  // answered or re-armed since
    }
    if (_state != State::CONNECTING && _state != State::SPAWN_SELECT)
    {
        return;
    }
    engine::log_info(engine::vformat("JOIN: keine Antwort des Servers (%s).", key));
    _fail_connection_step(REASON_CONNECTION);
}

// --- Failures ---

void JoinService::_fail_connection_step(const std::string& reason)
{
    const Self self(this);
    _cleanup();
    _awaits.clear();
    _set_state(State::FAILED);
    if (self)
    {
        _fail(reason);
    }
}

void JoinService::_fail(const std::string& reason)
{
    // Within the window a failed connection is tried again: listeners see FAILED but no
    // join_failed. Any other reason, such as "banned", closes the window and is reported; so does
    // a connection failure after the deadline.
    if (_rejoin_deadline_ms != 0 && reason == REASON_CONNECTION && _now_ms() < _rejoin_deadline_ms)
    {
        _schedule_rejoin();
        return;
    }
    _rejoin_deadline_ms = 0;
    join_failed.emit(reason);
}

// --- Restart rejoin ---

void JoinService::_start_restart_rejoin()
{
    const Self self(this);
    engine::log_info("JOIN: Server startet neu — Wiederbeitritt wird versucht.");
    server_restarting.emit();
    if (!self)
    {
        return;
    }
    cancel_join();
    if (!self)
    {
        return;
    }
    // Set after cancel_join, which clears the deadline. It is an absolute time in ms on the tree's
    // clock: a window of 60 s opened at 5000 would end at 65000.
    _rejoin_deadline_ms = _now_ms() + static_cast<uint64_t>(RESTART_REJOIN_WINDOW_S * 1000.0);
    _schedule_rejoin();
}

void JoinService::_schedule_rejoin()
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return;
    }
    // The deadline doubles as the window's identity: attempts scheduled for an earlier window
    // carry another value and stop.
    const uint64_t deadline = _rejoin_deadline_ms;
    tree->create_timer(RESTART_REJOIN_DELAY_S, this, [this, deadline] { _rejoin_attempt(deadline); });
}

void JoinService::_rejoin_attempt(uint64_t deadline_ms)
{
    if (_rejoin_deadline_ms == 0 || _rejoin_deadline_ms != deadline_ms)
    {
        return;  // closed or opened anew since this attempt was scheduled
    }
    if (_state != State::IDLE && _state != State::FAILED)
    {
        _rejoin_deadline_ms = 0;  // a new join took over
        return;
    }
    engine::log_info("JOIN: Wiederbeitritt — Verbindungsversuch.");
    // Goes straight to _connect with the host, port and password of the join before, without
    // asking the master or running the loading bar again.
    _connect();
}

// --- Round resync ---

bool JoinService::begin_round_resync()
{
    // A resync already running is shared, and no second request goes out. False means that there
    // is no link or no MatchNet, so the caller must not wait for data.
    if (_resync)
    {
        return true;
    }
    if (_peer == nullptr || match_net() == nullptr)
    {
        return false;
    }
    _resync = true;
    const uint64_t token = ++_resync_token;
    _send_join_request();
    if (engine::SceneTree* tree = get_tree())
    {
        tree->create_timer(RESYNC_TIMEOUT_S, this, [this, token] {
            if (_resync && _resync_token == token)
            {
                _end_resync();
                engine::log_warning(
                    "JoinService: Runden-Resync ohne spawn_data (Timeout) — Aufrufer-Fallback greift.");
            }
        });
    }
    return true;
}

void JoinService::_end_resync()
{
    _resync = false;
    // Raised at the end as well as at the start, so the resync's timeout is void and a map peek
    // begun meanwhile notices the change.
    ++_resync_token;
}

// --- Map watch ---

engine::Task JoinService::map_changed_on_server(bool& out)
{
    out = false;
    MapDownload* download = _map_download.get();
    if (mock_mode || download == nullptr || _resync || download->busy)
    {
        co_return;
    }
    if (_peer == nullptr || download->last_key.empty())
    {
        co_return;
    }
    const Self self(this);
    const engine::ObjectRef<MapDownload> download_ref(download);
    const uint64_t token = _resync_token;
    std::string key;
    co_await download->peek(key);
    MapDownload* after = download_ref.get();
    if (!self || after == nullptr)
    {
        co_return;
    }
    // The token catches a resync that began and ended during the peek, when _resync is false
    // again. An empty key gives nothing to compare and is not taken for a new map.
    if (key.empty() || _resync || _resync_token != token || after->busy)
    {
        co_return;
    }
    out = key != after->last_key;
}

// --- Cancel and cleanup ---

void JoinService::cancel_join()
{
    // The deadline goes first, which turns a scheduled rejoin into nothing. IDLE is announced
    // last, when no member is needed any more and a listener may free the service.
    _rejoin_deadline_ms = 0;
    _end_resync();
    _cleanup();
    _awaits.clear();
    _set_state(State::IDLE);
}

void JoinService::_cleanup()
{
    ++_attempt;  // connect waits and mock steps of the attempt so far do nothing from here on
    if (MapDownload* download = _map_download.get())
    {
        download->cancel();  // a running fetch belongs to the join that ends here
    }
    const std::shared_ptr<engine::ENetLink> link = std::move(_peer);
    _peer.reset();
    if (engine::SceneTree* tree = get_tree(); tree != nullptr && link != nullptr)
    {
        // Forgotten before the root changes its peer and the link closes, so combat calls still
        // arriving are dropped from here on.
        tree->extension<MatchLink>().forget(link.get());
    }
    if (engine::MultiplayerRoot* root = _default_root(); root != nullptr && root->has_peer())
    {
        root->set_peer(std::make_shared<engine::OfflinePeer>());
    }
    if (link != nullptr)
    {
        link->close();
    }
    _unmount();
}

void JoinService::_mount()
{
    _mount_one(match_net(), MatchNet::NODE_NAME);
    _mount_one(map_net(), MapNet::NODE_NAME);
}

void JoinService::_mount_one(Node* node, const char* name)
{
    engine::SceneTree* tree = get_tree();
    if (node == nullptr || tree == nullptr)
    {
        return;
    }
    Node* root = tree->root();
    if (node->parent() == root)
    {
        return;
    }
    // The server addresses the node by its fixed name, so a foreign holder of the name goes first.
    if (Node* other = root->find_child(name); other != nullptr && other != node)
    {
        std::unique_ptr<Node> released = root->remove_child(other);
        if (released == nullptr)
        {
            other->queue_free();
        }
    }
    node->reparent(root);
    // The name is set again if the move changed it, because a node under another name would not be
    // found by the server's calls.
    if (node->name() != name)
    {
        node->set_name(name);
    }
}

void JoinService::_unmount()
{
    for (Node* node : {static_cast<Node*>(map_net()), static_cast<Node*>(match_net())})
    {
        if (node == nullptr)
        {
            continue;
        }
        Node* holder = node->parent();
        // Only a node directly under the root is fetched back; one that hangs elsewhere was moved
        // by other code and stays with its holder.
        if (holder != nullptr && holder != this && holder->parent() == nullptr)
        {
            node->reparent(this);
        }
    }
}

// --- Mock mode ---

Dictionary JoinService::mock_spawn_data()
{
    // A map of 100 by 100 with the teams on opposite sides: A spawns at x 12 to 20, B at x 80 to
    // 88.
    Array teams;
    teams.push_back(mock_team("A", "Team A", "38e06a",
                              {{"A1", {12, 20}}, {"A2", {12, 45}}, {"A3", {12, 70}}, {"A4", {20, 32}}}));
    teams.push_back(mock_team("B", "Team B", "ff5555",
                              {{"B1", {88, 25}}, {"B2", {88, 50}}, {"B3", {88, 75}}, {"B4", {80, 62}}}));
    return Dictionary{{"map_size", Array{Variant(100), Variant(100)}}, {"teams", teams}};
}

Dictionary JoinService::mock_own_row(int64_t peer_id, std::string_view nickname, const std::string& point_id)
{
    // A nickname of blanks only counts as empty and gives MOCK_OWN_NAME. The team follows the
    // point's first letter: "B3" gives 1, "A2" and ids that don't start with B give 0.
    const std::string_view name = engine::strip_edges(nickname);
    return Dictionary{{"peer_id", peer_id},
                      {"name", std::string(name.empty() ? MOCK_OWN_NAME : name)},
                      {"team", point_id.starts_with("B") ? 1 : 0},
                      {"kills", 0},
                      {"deaths", 0},
                      {"ping_ms", 0}};
}

void JoinService::_mock_scoreboard(const std::string& point_id)
{
    // A server lists its player on its scoreboard from the spawn on; the built-in match does the same, so the
    // held scoreboard and its own strip show the player.
    engine::SceneTree* tree = get_tree();
    auto* state = tree != nullptr ? tree->get_service<MatchState>(MatchState::NODE_NAME) : nullptr;
    if (state == nullptr)
    {
        return;
    }
    engine::MultiplayerRoot& mp = tree->extension<engine::TreeMultiplayer>().default_root();
    const int64_t own = mp.has_peer() ? mp.unique_id() : 0;
    state->apply_server_event(
        Dictionary{{"type", "scoreboard"},
                   {"rows", Array{mock_own_row(own, store != nullptr ? store->nickname : "", point_id)}}});
}

Array JoinService::_mock_position(const std::string& point_id)
{
    // Each call takes the next seed, so repeated spawns on one point differ, while the same
    // starting seed gives the same series.
    engine::RandomNumberGenerator rng(_mock_seed++);
    const Dictionary data = mock_spawn_data();
    for (const Variant& team : data.get("teams").as_array())
    {
        for (const Variant& point : team.as_dictionary().get("spawn_points").as_array())
        {
            const Dictionary entry = point.as_dictionary();
            if (entry.get("id").as_string() != point_id)
            {
                continue;
            }
            const Array pos = entry.get("pos").as_array();
            const double x = pos.get(0).as_float(50.0);
            const double z = pos.get(1).as_float(50.0);
            const double r1 = rng.randf_range(-1.0, 1.0);
            const double r2 = rng.randf_range(-1.0, 1.0);
            // Point "B4" at 80, 62 lands between 79 and 81 in x and between 61 and 63 in z, at
            // height 0.
            return Array{Variant(x + r1), Variant(0.0), Variant(z + r2)};
        }
    }
    return Array{Variant(50.0), Variant(0.0), Variant(50.0)};
}

}  // namespace game
