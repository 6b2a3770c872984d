// JoinService: carries the player from a chosen server into a match and keeps the match connection.
#pragma once

#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/core/signal.h"
#include "engine/core/task.h"
#include "engine/core/variant.h"
#include "game/net/map_download.h"
#include "game/net/server_info.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace engine {
class ENetLink;
class MultiplayerRoot;
}  // namespace engine

namespace game {

class LocalStore;
class MapNet;
class MasterClient;
class MatchNet;

/// Runs one join at a time. A listed join asks the master (VERSION_GATE), shows a short map-loading bar
/// (MAP_LOAD) and connects to the address the master named; a direct join connects at once. Connected, it
/// speaks the join handshake of MatchNet (password, join request, acknowledgement, spawn data), fetches the
/// map, offers the spawn choice (SPAWN_SELECT) and enters the match on the server's confirmation (IN_MATCH).
/// While the match runs it serves the round resync and the map watch, and after a server restart it rejoins
/// the same server on its own for RESTART_REJOIN_WINDOW_S.
///
/// From the connect step until cleanup its MatchNet and MapNet hang directly under the root under their
/// fixed names (the match server addresses them there); cleanup closes the service's peer, puts a new
/// offline peer on the default multiplayer root and moves both nodes back.
///
/// Every reply the service waits for is armed with a token; a timer whose token is no longer its key's does
/// nothing, so a re-armed or answered await leaves its old timer inert. The same holds for the resync (resync
/// token), rejoin attempts (the deadline they were scheduled under) and connect waits (the attempt number).
///
/// A lost match connection in CONNECTING (after the transport's handshake), SPAWN_SELECT or IN_MATCH ends
/// the join with "connection" at once (outside a rejoin window); disconnects the service causes itself never
/// count. A join runs at most one map fetch (spawn data repeated while CONNECTING change nothing), and every
/// cleanup (failure, cancel, a new direct join) stops a fetch that still runs.
///
/// Signals may free the service from inside a handler; it touches nothing of itself afterwards. The match
/// password is never written to a log line.
class JoinService : public engine::Node
{
public:
    enum class State
    {
        IDLE = 0,
        VERSION_GATE = 1,
        MAP_LOAD = 2,
        CONNECTING = 3,
        SPAWN_SELECT = 4,
        IN_MATCH = 5,
        FAILED = 6,
    };

    static constexpr const char* NODE_NAME = "JoinService";
    static constexpr const char* RESTART_REASON = "server_restart";
    static constexpr double RESTART_REJOIN_DELAY_S = 3.0;
    static constexpr double RESTART_REJOIN_WINDOW_S = 90.0;
    static constexpr double JOIN_TIMEOUT_S = 10.0;
    static constexpr double CONNECT_TIMEOUT_S = 6.0;
    static constexpr double RESYNC_TIMEOUT_S = 6.0;
    static constexpr int LOAD_BAR_STEPS = 20;
    static constexpr double LOAD_BAR_STEP_S = 0.08;
    static constexpr const char* DEFAULT_MAP_NAME = "Testmap";
    static constexpr const char* FALLBACK_NICKNAME = "Spieler";
    static constexpr const char* MOCK_HOST = "127.0.0.1";
    static constexpr int64_t MOCK_PORT = 24565;
    static constexpr const char* MOCK_WEATHER = "abend";
    static constexpr double MOCK_MASTER_DELAY_S = 0.4;
    static constexpr double MOCK_CONNECT_DELAY_S = 0.7;
    static constexpr double MOCK_CONFIRM_DELAY_S = 0.5;
    static constexpr const char* MOCK_OWN_NAME = "Spieler";
    static constexpr const char* REASON_CONNECTION = "connection";
    static constexpr const char* MAP_FAILED_FORMAT = "Map konnte nicht geladen werden: %s";

    explicit JoinService(std::string_view name = NODE_NAME);
    ~JoinService() override;

    // --- Set by the owner ---
    /// From MockMode::enabled() when the service first enters the tree; replaces all traffic by built-in
    /// answers.
    bool mock_mode = false;
    /// The identity store (device id, nickname, recent servers, played marks), or none.
    std::shared_ptr<LocalStore> store;
    /// The master client of listed joins; its join_result goes to on_master_join_result.
    engine::ObjectRef<MasterClient> master;
    /// Set around a move to a new parent: leaving the tree then does nothing.
    bool reparenting = false;

    // --- Signals ---
    /// Every assignment of the state, also when it does not change.
    engine::Signal<State> state_changed;
    /// The listed join's map-loading bar, and the map downloader's progress while a map is fetched.
    engine::Signal<double, const std::string&> load_progress;
    /// On entering SPAWN_SELECT: the spawn data record (map_size, teams, map_name, vtmap when read).
    engine::Signal<const engine::Dictionary&> spawn_data_ready;
    /// On entering IN_MATCH: the confirmed spawn position as sent.
    engine::Signal<const engine::Array&> spawn_confirmed;
    /// Relayed from MatchNet whenever the server sends the match weather.
    engine::Signal<const std::string&> weather_received;
    /// Once per round resync that received spawn data.
    engine::Signal<const engine::Dictionary&> resync_data_ready;
    /// The server announced a restart in SPAWN_SELECT or IN_MATCH, before the rejoin window opens.
    engine::Signal<> server_restarting;
    /// A join ended in FAILED (failures retried inside a rejoin window are not raised).
    engine::Signal<const std::string&> join_failed;

    // --- Operations ---
    /// Listed join of `info` with the typed password ("" for none); only in IDLE and FAILED.
    void start_join(const ServerInfoPtr& info, const std::string& password);
    /// Direct join to host and port (parsed by ServerAddress) with an optional password; only in IDLE and
    /// FAILED.
    void start_direct_join(const std::string& host, int64_t port, const std::string& password);
    /// The master client's join result {ok, server_id, host, port, map, ...} or {ok false, reason, ...}.
    void on_master_join_result(const engine::Dictionary& resp);
    /// The player's spawn choice; only in SPAWN_SELECT (also from inside a spawn_data_ready listener).
    void choose_spawn(const std::string& point_id);
    /// Ends whatever runs and returns to IDLE; works in every state.
    void cancel_join();
    /// Asks the server for fresh spawn data on the open connection; true when a resync runs afterwards.
    bool begin_round_resync();
    /// Whether the server now announces another map than the one last fetched, into `out`.
    engine::Task map_changed_on_server(bool& out);
    /// Sets the target of the next connect.
    void set_connection(const std::string& host, int64_t port);

    [[nodiscard]] State state() const { return _state; }
    /// True in CONNECTING, SPAWN_SELECT and IN_MATCH.
    [[nodiscard]] bool is_join_active() const;
    [[nodiscard]] bool resync_active() const { return _resync; }
    [[nodiscard]] bool map_busy() const;
    [[nodiscard]] bool restart_rejoin_active() const { return _rejoin_deadline_ms != 0; }

    /// The record of the running join (the browser's entry, or the "direct:<host>:<port>" record).
    [[nodiscard]] const ServerInfoPtr& active_info() const { return _active_info; }
    [[nodiscard]] const std::string& request_id() const { return _request_id; }
    [[nodiscard]] const std::string& connection_host() const { return _host; }
    [[nodiscard]] int64_t connection_port() const { return _port; }
    [[nodiscard]] bool is_direct() const { return _direct; }
    [[nodiscard]] MatchNet* match_net() const;
    [[nodiscard]] MapNet* map_net() const;
    [[nodiscard]] MapDownload* map_download() const;
    /// The open match connection's peer, or null.
    [[nodiscard]] const std::shared_ptr<engine::ENetLink>& peer() const { return _peer; }

    /// The built-in spawn data of mock mode.
    [[nodiscard]] static engine::Dictionary mock_spawn_data();
    /// The built-in scoreboard's row of the player after a spawn at `point_id`: no kills, deaths or ping,
    /// team B for a "B" point, else A; the nickname trimmed, `MOCK_OWN_NAME` when there is none.
    [[nodiscard]] static engine::Dictionary mock_own_row(int64_t peer_id, std::string_view nickname,
                                                         const std::string& point_id);
    /// "direct:<host>:<port>".
    [[nodiscard]] static std::string direct_id(std::string_view host, int64_t port);

protected:
    void _enter_tree() override;
    void _exit_tree() override;

private:
    void _set_state(State state);
    void _connect();
    engine::Task _wait_for_transport(uint64_t attempt);
    engine::Task _run_load_bar(uint64_t attempt, std::string map_name);
    engine::Task _on_spawn_data_task(engine::Dictionary data);
    engine::Task _on_resync_data_task(engine::Dictionary data);
    engine::Task _fetch_into(engine::Dictionary& data, MapFetchResult& out);
    void _on_transport_connected();
    void _on_join_ack(bool ok, const std::string& error);
    void _on_spawn_data(const engine::Dictionary& data);
    void _on_spawn_confirmed(const engine::Array& pos);
    void _on_server_disconnected();
    void _send_join_request();
    void _start_restart_rejoin();
    void _schedule_rejoin();
    void _rejoin_attempt(uint64_t deadline_ms);
    void _arm(const std::string& key);
    void _on_await_timeout(const std::string& key, uint64_t token);
    void _end_resync();
    /// Cleanup, FAILED, then the failure rule; nothing after when a listener freed the service.
    void _fail_connection_step(const std::string& reason);
    void _fail(const std::string& reason);
    void _cleanup();
    void _mount();
    void _unmount();
    void _mount_one(engine::Node* node, const char* name);
    [[nodiscard]] engine::MultiplayerRoot* _default_root() const;
    [[nodiscard]] uint64_t _now_ms() const;
    [[nodiscard]] engine::Array _mock_position(const std::string& point_id);
    void _mock_scoreboard(const std::string& point_id);

    State _state = State::IDLE;
    bool _started = false;
    engine::ObjectRef<MatchNet> _match_net;
    engine::ObjectRef<MapNet> _map_net;
    engine::ObjectRef<MapDownload> _map_download;
    std::shared_ptr<engine::ENetLink> _peer;
    engine::ObjectRef<engine::MultiplayerRoot> _watched_root;
    std::string _host;
    int64_t _port = 0;
    std::string _password;
    bool _direct = false;
    std::string _request_id;
    ServerInfoPtr _active_info;
    std::map<std::string, uint64_t> _awaits;
    uint64_t _next_token = 1;
    bool _resync = false;
    uint64_t _resync_token = 0;
    uint64_t _rejoin_deadline_ms = 0;
    /// Raised by every connect and cleanup: a connect wait or mock step of an older attempt does nothing.
    uint64_t _attempt = 0;
    /// The attempt whose spawn data started the map fetch: one fetch per join.
    uint64_t _spawn_fetch_attempt = 0;
    uint64_t _mock_seed = 0x9e3779b97f4a7c15ULL;
};

}  // namespace game
