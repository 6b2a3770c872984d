// FakeMatchServer: a match server on the test host speaking the session, combat and map message sets.
#pragma once

#include "engine/core/variant.h"
#include "engine/math/transform3d.h"
#include "engine/math/vector3.h"
#include "tests/support/test_server_host.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace engine::test {

/// A match server for tests: nodes "MatchNet", "CombatNet" and "MapNet" under the host's root, declared from
/// the tables below (the protocol as a server sees it, written independently of the client's classes), with
/// reactions that follow the server's rules of the match link:
/// - `join_request` → `join_ack(true, "")` then `spawn_data(map_size, teams)` to the caller, the same again
///   on a repeated request (round resync); `join_ack(false, refuse_reason)` when a reason is set; on a
///   protected server (non-empty `password`) a caller whose last `c_ms_auth` did not carry it gets
///   `join_ack(false, "wrong_password")`;
/// - `announce_restart()` sends `join_ack(false, "server_restart")` to every joined client and forgets them;
///   joins are accepted again afterwards;
/// - `spawn_choice` → `spawn_confirmed(spawn_position)` then `s_match_weather(weather)` to the caller;
///   `set_weather()` sends the weather to every client;
/// - `c_ms_scoreboard_request` → `s_ms_scoreboard` with the scoreboard fields below;
/// - `ping()` sends `s_ms_ping`; the clients' `c_ms_pong` answers are recorded by the host;
/// - `c_ms_pos` is relayed as `s_ms_pos(sender, head, left, right, 0, 0.0)` to every other client;
///   `send_bot_pose()` sends a bot's frame (negative id) to all;
/// - ammunition per client and weapon id, full when first reported "hand" or first fired; a `fire_request`
///   with a live round chambered sends `shot_fired` to all; the shooter then gets `ammo_state`; every
///   `weapon_action` is answered by `ammo_state` with the highest sequence number so far; for a weapon with
///   an ammunition block (`ammo_blocks`) the state is that block's full `WeaponAmmo` and every action and
///   shot is applied to it by the same rules as the client's ("sync" only asks for it); without a block the
///   actions leave the state as it is;
/// - a scripted `next_hit` of a fired shot: `hit_confirm` to the shooter alone; when it kills, `kill_feed`
///   to all, `death` and `respawn_ready` to the victim; `respawn_choice` → `respawned`.
///
/// Map serving: `set_map` (a file) or `set_builtin`, with knobs for the tests of the downloader.
class FakeMatchServer
{
public:
    /// How the server answers `c_map_info_request`.
    enum class InfoMode
    {
        ANSWER = 0,     ///< the current map's info
        NO_ANSWER = 1,  ///< an old server without map download: nothing
    };

    struct Hit
    {
        int victim = 0;
        std::string zone = "chest";
        double distance_m = 10.0;
        bool killed = false;
        double respawn_wait_s = 5.0;
    };

    static const std::vector<ScriptedMethod>& match_net_methods();
    static const std::vector<ScriptedMethod>& combat_net_methods();
    static const std::vector<ScriptedMethod>& map_net_methods();

    explicit FakeMatchServer(double frame_s = TreeHarness::DEFAULT_FRAME_S);
    FakeMatchServer(const FakeMatchServer&) = delete;
    FakeMatchServer& operator=(const FakeMatchServer&) = delete;

    [[nodiscard]] TestServerHost& host() { return _host; }
    /// ENet on 127.0.0.1 at a free port (see TestServerHost::start).
    bool start() { return _host.start(); }
    void start_with(std::shared_ptr<NetPeer> peer) { _host.start_with(std::move(peer)); }

    // --- session ---
    std::string password;
    std::string refuse_reason;
    Array map_size{Variant(100), Variant(100)};
    Array teams;  ///< two teams of four points A1..A4 and B1..B4 unless replaced
    Array spawn_position{Variant(12.0), Variant(3.5), Variant(40.0)};
    std::string weather = "mittag";
    /// The answer to `c_ms_scoreboard_request`: s_ms_scoreboard(rows, team_a, team_b, time_remaining).
    Array scoreboard_rows;
    int64_t team_a_score = 0;
    int64_t team_b_score = 0;
    double time_remaining_s = 300.0;
    [[nodiscard]] const std::set<int>& joined() const { return _joined; }
    void announce_restart();
    void set_weather(const std::string& preset);
    void ping(int peer, int64_t stamp_ms);
    void send_bot_pose(int64_t bot_id, const Transform3D& head, const Transform3D& left,
                       const Transform3D& right, int64_t state, double speed);

    // --- combat ---
    int64_t mag_size = 30;
    std::optional<Hit> next_hit;
    Array respawn_points;
    Vector3 respawn_position{5.0, 0.0, 5.0};
    int64_t respawn_hp = 100;
    /// The server's per-weapon ammunition profiles (the "ammo" blocks) by weapon id.
    std::map<std::string, Dictionary> ammo_blocks;
    /// Every `weapon_action` received, in order: weapon id, action, sequence number.
    struct Action
    {
        std::string weapon;
        std::string action;
        int64_t seq = 0;
    };
    std::vector<Action> actions;
    /// The ammunition snapshot the server keeps for a client's weapon, or empty.
    [[nodiscard]] PackedInt32Array ammo(int peer, const std::string& weapon_id) const;

    // --- map serving ---
    /// Serves `bytes` as the map file `name` (kind "vtmap"); earlier files stay servable by their hash.
    void set_map(const std::string& name, std::string bytes);
    /// Announces the built-in arena under `name`.
    void set_builtin(const std::string& name);
    [[nodiscard]] const std::string& map_sha() const { return _map_sha; }
    /// The info the server would answer now.
    [[nodiscard]] Dictionary map_info() const;

    InfoMode info_mode = InfoMode::ANSWER;
    int64_t chunk_size = 64 * 1024;
    /// Chunk index never answered (-1: none).
    int64_t drop_chunk = -1;
    /// Chunks are answered with empty data (a refusal).
    bool refuse_chunks = false;
    /// Announced in place of the real hash when set (chunks are still served for it).
    std::string wrong_sha;
    /// Serves the file one byte shorter than announced.
    bool short_file = false;
    /// Answers this many chunk requests, then none (-1: all).
    int64_t stop_after_chunks = -1;
    /// Seconds of host time before a chunk answer leaves (0: at once).
    double chunk_delay_s = 0.0;
    /// Keys merged into the announced info last (to announce hostile sizes or counts).
    Dictionary info_overrides;
    /// Chunk requests answered so far.
    [[nodiscard]] int64_t chunks_answered() const { return _chunks_answered; }

private:
    std::vector<Reply> _on_join(const ReceivedCall& call);
    std::vector<Reply> _on_fire(const ReceivedCall& call);
    std::vector<Reply> _on_weapon_action(const ReceivedCall& call);
    std::vector<Reply> _on_chunk_request(const ReceivedCall& call);
    PackedInt32Array& _ammo_for(int peer, const std::string& weapon_id);

    TestServerHost _host;
    std::set<int> _joined;
    std::map<int, std::string> _auth;
    std::map<std::pair<int, std::string>, PackedInt32Array> _ammo;
    std::map<std::pair<int, std::string>, int64_t> _ack;
    std::string _map_kind = "builtin";
    std::string _map_name;
    std::string _map_sha;
    std::map<std::string, std::string> _files;  ///< by hash: every file served so far
    int64_t _chunks_answered = 0;
};

}  // namespace engine::test
