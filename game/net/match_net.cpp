// The match session's message set.
#include "game/net/match_net.h"

#include "engine/net/multiplayer_root.h"
#include "game/net/wire_finite.h"

namespace game {

using engine::RpcPermission;
using engine::SERVER_PEER_ID;
using engine::TransferMode;

namespace {
// Maps message names to methods, permitted callers and delivery modes, and turns server calls into
// signals. Outgoing, a send operation passes a message name and its arguments to rpc_id for the
// server peer. Incoming, the method bound in the table emits the matching signal, after a finite
// check for scoreboards and poses. The ping is the one incoming message that is also answered from
// here. The node stores nothing it receives, so a listener connected late misses earlier messages.
constexpr std::string_view OWNER = "MatchNet";
}  // namespace

MatchNet::MatchNet(std::string_view name)
    : Node(name)
{
}

const engine::RemoteMethodTable& MatchNet::remote_methods() const
{
    constexpr auto ANY = RpcPermission::ANY_PEER;
    constexpr auto SERVER = RpcPermission::SERVER_ONLY;
    constexpr auto RELIABLE = TransferMode::RELIABLE;
    constexpr auto ORDERED = TransferMode::ORDERED_UNRELIABLE;
    // Built on the first call and shared by all instances, so a row must not depend on one node's
    // state. The name strings here are the ones passed to rpc_id; a renamed row needs its sender
    // changed too.
    static const engine::RemoteMethodTable table =
        engine::RemoteMethodTable()
            .method("join_request", ANY, RELIABLE, 0, &MatchNet::join_request)
            .method("join_ack", SERVER, RELIABLE, 0, &MatchNet::join_ack)
            .method("spawn_data", SERVER, RELIABLE, 0, &MatchNet::spawn_data)
            .method("spawn_choice", ANY, RELIABLE, 0, &MatchNet::spawn_choice)
            .method("spawn_confirmed", SERVER, RELIABLE, 0, &MatchNet::spawn_confirmed)
            .method("s_match_weather", SERVER, RELIABLE, 0, &MatchNet::s_match_weather)
            .method("c_ms_scoreboard_request", ANY, RELIABLE, 0, &MatchNet::c_ms_scoreboard_request)
            .method("s_ms_scoreboard", SERVER, RELIABLE, 0, &MatchNet::s_ms_scoreboard)
            .method("s_ms_ping", SERVER, RELIABLE, 0, &MatchNet::s_ms_ping)
            .method("c_ms_pong", ANY, RELIABLE, 0, &MatchNet::c_ms_pong)
            .method("c_ms_pos", ANY, ORDERED, 0, &MatchNet::c_ms_pos)
            .method("s_ms_pos", SERVER, ORDERED, 0, &MatchNet::s_ms_pos)
            .method("c_ms_auth", ANY, RELIABLE, 0, &MatchNet::c_ms_auth);
    return table;
}

// --- send operations ---

void MatchNet::send_join_request(const std::string& device_id, const std::string& nickname,
                                 const std::string& client_version)
{
    // The argument order and types must match join_request, since the call is made by name and the
    // row's method receives them.
    engine::rpc_id(this, SERVER_PEER_ID, "join_request", device_id, nickname, client_version);
}

void MatchNet::send_spawn_choice(const std::string& point_id)
{
    engine::rpc_id(this, SERVER_PEER_ID, "spawn_choice", point_id);
}

void MatchNet::send_scoreboard_request()
{
    engine::rpc_id(this, SERVER_PEER_ID, "c_ms_scoreboard_request");
}

void MatchNet::send_pose(const engine::Transform3D& head, const engine::Transform3D& left,
                         const engine::Transform3D& right)
{
    engine::rpc_id(this, SERVER_PEER_ID, "c_ms_pos", head, left, right);
}

void MatchNet::send_auth(const std::string& password)
{
    engine::rpc_id(this, SERVER_PEER_ID, "c_ms_auth", password);
}

// --- client-to-server methods: declared for both ends, no effect here ---

void MatchNet::join_request(const std::string&, const std::string&, const std::string&)
{
}
void MatchNet::spawn_choice(const std::string&)
{
}
void MatchNet::c_ms_scoreboard_request()
{
}
// The matching send is inside s_ms_ping, not in a send operation. The empty body is still needed
// because the table takes the method's address.
void MatchNet::c_ms_pong(int64_t)
{
}
void MatchNet::c_ms_pos(const engine::Transform3D&, const engine::Transform3D&, const engine::Transform3D&)
{
}
void MatchNet::c_ms_auth(const std::string&)
{
}

// --- server-to-client methods ---

void MatchNet::join_ack(bool ok, const std::string& error)
{
    join_ack_received.emit(ok, error);
}

void MatchNet::spawn_data(const engine::Array& map_size, const engine::Array& teams)
{
    engine::Dictionary data;
    data["map_size"] = map_size;
    data["teams"] = teams;
    spawn_data_received.emit(data);
}

void MatchNet::spawn_confirmed(const engine::Array& pos)
{
    spawn_confirmed_received.emit(pos);
}

void MatchNet::s_match_weather(const std::string& preset_name)
{
    weather_received.emit(preset_name);
}

void MatchNet::s_ms_scoreboard(const engine::Array& rows, int64_t team_a, int64_t team_b,
                               double time_remaining)
{
    // Only time_remaining is checked; the team values are integers and cannot be NaN or infinite,
    // and rows goes on as received.
    if (!wire_args_finite(OWNER, "s_ms_scoreboard", time_remaining))
    {
        return;
    }
    scoreboard_received.emit(rows, team_a, team_b, time_remaining);
}

void MatchNet::s_ms_ping(int64_t stamp_ms)
{
    // Taken before the emit, because afterwards `this` may dangle and could not be asked whether
    // the node still exists.
    const engine::ObjectRef<MatchNet> self(this);
    ping_probe_received.emit(stamp_ms);
    // A listener may have freed this node; the echo then goes nowhere.
    if (MatchNet* alive = self.get())
    {
        // The stamp goes back unchanged: s_ms_ping(48210) is answered by c_ms_pong(48210). As
        // listeners run first, the time they take is part of the round trip.
        engine::rpc_id(alive, SERVER_PEER_ID, "c_ms_pong", stamp_ms);
    }
}

void MatchNet::s_ms_pos(int64_t sender_peer, const engine::Transform3D& head, const engine::Transform3D& left,
                        const engine::Transform3D& right, int64_t state, double speed)
{
    // One bad component in any transform, or a bad speed, drops the whole frame, so listeners
    // never get a partly valid pose.
    if (!wire_args_finite(OWNER, "s_ms_pos", head, left, right, speed))
    {
        return;
    }
    // sender_peer is data supplied by the server and tells whose pose this is; the caller of the
    // method itself is the server.
    pose_received.emit(sender_peer, head, left, right, state, speed);
}

}  // namespace game
