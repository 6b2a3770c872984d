// MatchNet: the match session's message set (join, password, spawn, weather, scoreboard, ping, poses).
#pragma once

#include "engine/core/node.h"
#include "engine/core/signal.h"
#include "engine/core/variant.h"
#include "engine/math/transform3d.h"
#include "engine/net/remote_method.h"

#include <cstdint>
#include <string>

namespace game {

/// The match session node, reached by the fixed name "MatchNet" directly under the root while a match
/// connection is open (its join service mounts and unmounts it).
///
/// Every remote method runs only at the receiving end, on channel 0. Client-to-server methods may be called
/// by any peer and have empty bodies here (both ends declare the same set); server-to-client methods are
/// accepted only from the server, peer 1, with the declared argument types (the multiplayer root refuses
/// anything else). A server call whose reals or transforms are not finite is dropped with a warning before
/// any signal. Each accepted server call raises its signal synchronously, once.
///
/// The send operations put one call to peer 1 on the wire with no check of the connection and no result;
/// without an open match connection the call goes nowhere.
class MatchNet : public engine::Node, public engine::RemoteReceiver
{
public:
    static constexpr const char* NODE_NAME = "MatchNet";

    explicit MatchNet(std::string_view name = NODE_NAME);

    [[nodiscard]] const engine::RemoteMethodTable& remote_methods() const override;

    /// join_ack(ok, error): error is "" with ok, else a reason code ("version", "wrong_password",
    /// "server_full", "banned", "server_restart").
    engine::Signal<bool, const std::string&> join_ack_received;
    /// spawn_data(map_size, teams) as one new record with exactly the keys "map_size" and "teams".
    engine::Signal<const engine::Dictionary&> spawn_data_received;
    /// spawn_confirmed(pos): [x, y, z] world metres (or [x, z]), as sent.
    engine::Signal<const engine::Array&> spawn_confirmed_received;
    /// s_match_weather(preset_name).
    engine::Signal<const std::string&> weather_received;
    /// s_ms_scoreboard(rows, team_a, team_b, time_remaining).
    engine::Signal<const engine::Array&, int64_t, int64_t, double> scoreboard_received;
    /// s_ms_ping(stamp_ms); the node answers c_ms_pong(stamp_ms) right after the listeners ran.
    engine::Signal<int64_t> ping_probe_received;
    /// s_ms_pos(sender_peer, head, left, right, state, speed): a relayed pose frame, unfiltered.
    engine::Signal<int64_t, const engine::Transform3D&, const engine::Transform3D&,
                   const engine::Transform3D&, int64_t, double>
        pose_received;

    void send_join_request(const std::string& device_id, const std::string& nickname,
                           const std::string& client_version);
    void send_spawn_choice(const std::string& point_id);
    void send_scoreboard_request();
    /// Ordered unreliable: a frame older than one already delivered is dropped by the receiver.
    void send_pose(const engine::Transform3D& head, const engine::Transform3D& left,
                   const engine::Transform3D& right);
    void send_auth(const std::string& password);

    // --- remote methods (the bodies of the client-to-server ones are empty on the client) ---
    void join_request(const std::string& device_id, const std::string& nickname,
                      const std::string& client_version);
    void join_ack(bool ok, const std::string& error);
    void spawn_data(const engine::Array& map_size, const engine::Array& teams);
    void spawn_choice(const std::string& point_id);
    void spawn_confirmed(const engine::Array& pos);
    void s_match_weather(const std::string& preset_name);
    void c_ms_scoreboard_request();
    void s_ms_scoreboard(const engine::Array& rows, int64_t team_a, int64_t team_b, double time_remaining);
    void s_ms_ping(int64_t stamp_ms);
    void c_ms_pong(int64_t stamp_ms);
    void c_ms_pos(const engine::Transform3D& head, const engine::Transform3D& left,
                  const engine::Transform3D& right);
    void s_ms_pos(int64_t sender_peer, const engine::Transform3D& head, const engine::Transform3D& left,
                  const engine::Transform3D& right, int64_t state, double speed);
    void c_ms_auth(const std::string& password);
};

}  // namespace game
