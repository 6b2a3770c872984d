// The match link's combat message set.
#include "game/net/combat_net.h"

#include "engine/core/scene_tree.h"
#include "engine/net/multiplayer_root.h"
#include "game/net/match_link.h"
#include "game/net/wire_finite.h"

#include <utility>

namespace game {

using engine::PackedInt32Array;
using engine::PackedVector3Array;
using engine::RpcPermission;
using engine::SERVER_PEER_ID;
using engine::TransferMode;
using engine::Vector3;

namespace {
// Carries the combat messages between the match server and this client over one table of remote
// methods. Outgoing calls address peer 1: two go straight to the wire, the others pass
// _send_guarded, which asks connection_token whether a client connection is open. Incoming server
// calls first pass _from_match, then, where they carry typed reals or vectors, a finite check, and
// leave as a signal within the same call. Apart from the last fire profile and the warning limiter
// the node keeps no state of its own, so what a message means for the match is up to the
// listeners.
constexpr std::string_view OWNER = "CombatNet";
}  // namespace

CombatNet::CombatNet(std::string_view name)
    : Node(name)
{
}

// The table is a function-local static: built on the first call, then shared by every instance, so
// its entries can't depend on a single node. The method pointers meet an object only when a call
// is dispatched.
const engine::RemoteMethodTable& CombatNet::remote_methods() const
{
    constexpr auto ANY = RpcPermission::ANY_PEER;
    constexpr auto SERVER = RpcPermission::SERVER_ONLY;
    constexpr auto RELIABLE = TransferMode::RELIABLE;
    constexpr auto UNRELIABLE = TransferMode::UNRELIABLE;
    using C = CombatNet;
    // The strings are the wire names, and the sends below repeat them as literals, so renaming an
    // entry here means renaming it there and at the server. ANY entries are the client's calls,
    // SERVER entries the server's. grenade_sync is the one UNRELIABLE entry: a sync can be lost
    // without being sent again, so a listener can't count on receiving each of them.
    static const engine::RemoteMethodTable table =
        engine::RemoteMethodTable()
            .method("fire_request", ANY, RELIABLE, 0, &C::fire_request)
            .method("respawn_choice", ANY, RELIABLE, 0, &C::respawn_choice)
            .method("shot_fired", SERVER, RELIABLE, 0, &C::shot_fired)
            .method("hit_confirm", SERVER, RELIABLE, 0, &C::hit_confirm)
            .method("kill_feed", SERVER, RELIABLE, 0, &C::kill_feed, {engine::Variant("")})
            .method("damage", SERVER, RELIABLE, 0, &C::damage)
            .method("death", SERVER, RELIABLE, 0, &C::death)
            .method("respawn_ready", SERVER, RELIABLE, 0, &C::respawn_ready)
            .method("respawned", SERVER, RELIABLE, 0, &C::respawned)
            .method("score", SERVER, RELIABLE, 0, &C::score)
            .method("round_end", SERVER, RELIABLE, 0, &C::round_end)
            .method("weapon_state", ANY, RELIABLE, 0, &C::weapon_state)
            .method("weapon_action", ANY, RELIABLE, 0, &C::weapon_action)
            .method("ammo_state", SERVER, RELIABLE, 0, &C::ammo_state)
            .method("melee_swing", ANY, RELIABLE, 0, &C::melee_swing)
            .method("mine_place", ANY, RELIABLE, 0, &C::mine_place)
            .method("mine_placed", SERVER, RELIABLE, 0, &C::mine_placed)
            .method("mine_detonated", SERVER, RELIABLE, 0, &C::mine_detonated)
            .method("mines_cleared", SERVER, RELIABLE, 0, &C::mines_cleared)
            .method("weapon_attachments", ANY, RELIABLE, 0, &C::weapon_attachments)
            .method("grenade_pin", ANY, RELIABLE, 0, &C::grenade_pin)
            .method("grenade_lever", ANY, RELIABLE, 0, &C::grenade_lever)
            .method("grenade_throw", ANY, RELIABLE, 0, &C::grenade_throw)
            .method("grenade_stock", SERVER, RELIABLE, 0, &C::grenade_stock)
            .method("grenade_spawned", SERVER, RELIABLE, 0, &C::grenade_spawned)
            .method("grenade_sync", SERVER, UNRELIABLE, 0, &C::grenade_sync)
            .method("grenade_bounce", SERVER, RELIABLE, 0, &C::grenade_bounce)
            .method("grenade_detonated", SERVER, RELIABLE, 0, &C::grenade_detonated)
            .method("flash_effect", SERVER, RELIABLE, 0, &C::flash_effect)
            .method("smoke_ended", SERVER, RELIABLE, 0, &C::smoke_ended)
            .method("conquest_state", SERVER, RELIABLE, 0, &C::conquest_state)
            .method("mode_state", SERVER, RELIABLE, 0, &C::mode_state);
    return table;
}

// --- sends ---

int CombatNet::connection_token() const
{
    if (!is_inside_tree())
    {
        return 0;
    }
    const engine::MultiplayerRoot* mp = engine::multiplayer_for(this);
    // The order matters: the null test guards the calls after it, and has_peer comes before
    // questions about the peer. is_server excludes a host, whose own id is 1, so a result other
    // than 0 means a client with an open connection. A link still connecting also gives 0.
    if (mp == nullptr || !mp->has_peer() || mp->is_server() ||
        mp->connection_status() != engine::NetPeer::ConnectionStatus::CONNECTED)
    {
        return 0;
    }
    return mp->unique_id();
}

// Defined in this source file, so only code here can use it; a send placed in another source file
// would find no instantiation to link against. The token is asked afresh for every call, so a
// connection lost between two sends is noticed at the second.
template <class... A>
bool CombatNet::_send_guarded(std::string_view method, A&&... args)
{
    if (connection_token() == 0)
    {
        return false;
    }
    return engine::rpc_id(this, SERVER_PEER_ID, method, std::forward<A>(args)...);
}

// The profile is stored before the call, and last_fire_profile hands out a reference to that
// string, so a reference held by a caller shows the new profile after the next shot.
void CombatNet::send_fire_request(const Vector3& origin, const Vector3& dir, const std::string& profile_name)
{
    _last_fire_profile = profile_name;
    engine::rpc_id(this, SERVER_PEER_ID, "fire_request", origin, dir, profile_name);
}

void CombatNet::send_respawn_choice(const std::string& point_id)
{
    engine::rpc_id(this, SERVER_PEER_ID, "respawn_choice", point_id);
}

bool CombatNet::send_weapon_state(const std::string& weapon_id, const std::string& state,
                                  const std::string& slot_id)
{
    return _send_guarded("weapon_state", weapon_id, state, slot_id);
}

// seq goes out as given: nothing here counts or checks it, so the caller keeps the numbering.
// ammo_state brings an ack_seq back, which is passed on just as untouched.
bool CombatNet::send_weapon_action(const std::string& weapon_id, const std::string& action, int64_t seq)
{
    return _send_guarded("weapon_action", weapon_id, action, seq);
}

bool CombatNet::send_weapon_attachments(const std::string& weapon_id, const std::string& wire)
{
    return _send_guarded("weapon_attachments", weapon_id, wire);
}

bool CombatNet::send_melee_swing(const std::string& weapon_id, const std::string& hand, const Vector3& tip,
                                 const Vector3& dir)
{
    return _send_guarded("melee_swing", weapon_id, hand, tip, dir);
}

bool CombatNet::send_mine_place(const Vector3& pos, const Vector3& normal)
{
    return _send_guarded("mine_place", pos, normal);
}

bool CombatNet::send_grenade_pin(const std::string& grenade_id)
{
    return _send_guarded("grenade_pin", grenade_id);
}

bool CombatNet::send_grenade_lever(const std::string& grenade_id)
{
    return _send_guarded("grenade_lever", grenade_id);
}

bool CombatNet::send_grenade_throw(const std::string& grenade_id, const Vector3& origin,
                                   const Vector3& velocity)
{
    return _send_guarded("grenade_throw", grenade_id, origin, velocity);
}

// --- client-to-server methods: declared for both ends, no effect here ---

void CombatNet::fire_request(const Vector3&, const Vector3&, const std::string&)
{
}
// The empty body is needed although nothing happens here: remote_methods takes the address of each
// of these methods, and both ends must know their names and argument types.
void CombatNet::respawn_choice(const std::string&)
{
}
void CombatNet::weapon_state(const std::string&, const std::string&, const std::string&)
{
}
void CombatNet::weapon_action(const std::string&, const std::string&, int64_t)
{
}
void CombatNet::melee_swing(const std::string&, const std::string&, const Vector3&, const Vector3&)
{
}
void CombatNet::mine_place(const Vector3&, const Vector3&)
{
}
void CombatNet::weapon_attachments(const std::string&, const std::string&)
{
}
void CombatNet::grenade_pin(const std::string&)
{
}
void CombatNet::grenade_lever(const std::string&)
{
}
void CombatNet::grenade_throw(const std::string&, const Vector3&, const Vector3&)
{
}

// --- server-to-client methods: each emit is the last thing its handler does ---

bool CombatNet::_from_match(std::string_view method)
{
    engine::SceneTree* tree = get_tree();
    // JoinService acknowledges the link after an accepted join and has it forgotten in its
    // cleanup; between the two, server calls pass.
    if (tree != nullptr && tree->extension<MatchLink>().is_up())
    {
        return true;
    }
    // Any server on the default root may call these: one that never acknowledged a join, or the party
    // master. One line per interval for all of them.
    (void)_warnings.warn_with("no_match_link", tree != nullptr ? tree->clock().ticks_msec() : 0, [method] {
        // The text names the call that was dropped, but the limiter's key is the same for all of
        // them: when shot_fired and then damage fall into one interval, the log shows shot_fired
        // alone.
        return "CombatNet: '" + std::string(method) + "' ohne bestätigte Match-Verbindung verworfen";
    });
    return false;
}

// The pattern of the server calls: the link test comes first, so a foreign server's call is
// reported as such and its arguments are not looked at; then the finite test, then the emission.
// Listeners run inside the emit, and nothing touches this node after it.
void CombatNet::shot_fired(int64_t shooter_id, const Vector3& origin, const PackedVector3Array& trajectory)
{
    if (!_from_match("shot_fired"))
    {
        return;
    }
    // One bad component is enough: a NaN in a single trajectory point drops the whole shot, origin
    // included.
    if (wire_args_finite(OWNER, "shot_fired", origin, trajectory))
    {
        shot_fired_received.emit(shooter_id, origin, trajectory);
    }
}

void CombatNet::hit_confirm(const std::string& zone, double distance_m, bool killed)
{
    if (!_from_match("hit_confirm"))
    {
        return;
    }
    if (wire_args_finite(OWNER, "hit_confirm", distance_m))
    {
        hit_confirm_received.emit(zone, distance_m, killed);
    }
}

void CombatNet::kill_feed(int64_t killer_id, int64_t victim_id, const std::string& zone, double distance_m,
                          const std::string& weapon)
{
    if (!_from_match("kill_feed"))
    {
        return;
    }
    if (wire_args_finite(OWNER, "kill_feed", distance_m))
    {
        kill_feed_received.emit(killer_id, victim_id, zone, distance_m, weapon);
    }
}

void CombatNet::damage(int64_t hp, const std::string& zone, int64_t by_id)
{
    if (!_from_match("damage"))
    {
        return;
    }
    // Integers and text cannot be non-finite, so the link test is the only gate for this call.
    damage_received.emit(hp, zone, by_id);
}

void CombatNet::death(int64_t killer_id, double respawn_wait_s)
{
    if (!_from_match("death"))
    {
        return;
    }
    if (wire_args_finite(OWNER, "death", respawn_wait_s))
    {
        death_received.emit(killer_id, respawn_wait_s);
    }
}

// The spawn points come as a generic Array, which gets no finite check here; listeners receive the
// entries as they were sent.
void CombatNet::respawn_ready(const engine::Array& spawn_points)
{
    if (!_from_match("respawn_ready"))
    {
        return;
    }
    respawn_ready_received.emit(spawn_points);
}

void CombatNet::respawned(const Vector3& pos, int64_t hp)
{
    if (!_from_match("respawned"))
    {
        return;
    }
    if (wire_args_finite(OWNER, "respawned", pos))
    {
        respawned_received.emit(pos, hp);
    }
}

void CombatNet::score(int64_t kills_team_a, int64_t kills_team_b, double time_remaining)
{
    if (!_from_match("score"))
    {
        return;
    }
    if (wire_args_finite(OWNER, "score", time_remaining))
    {
        score_received.emit(kills_team_a, kills_team_b, time_remaining);
    }
}

void CombatNet::round_end(const std::string& winner_team, const std::string& reason, double view_seconds)
{
    if (!_from_match("round_end"))
    {
        return;
    }
    if (wire_args_finite(OWNER, "round_end", view_seconds))
    {
        round_end_received.emit(winner_team, reason, view_seconds);
    }
}

void CombatNet::ammo_state(const std::string& weapon_id, const PackedInt32Array& snapshot, int64_t ack_seq)
{
    if (!_from_match("ammo_state"))
    {
        return;
    }
    ammo_state_received.emit(weapon_id, snapshot, ack_seq);
}

void CombatNet::mine_placed(int64_t mine_id, int64_t owner_id, int64_t team, const Vector3& pos,
                            const Vector3& normal, int64_t stock_left)
{
    if (!_from_match("mine_placed"))
    {
        return;
    }
    // Both vectors must pass, since the listener gets them together: a finite pos with an infinite
    // normal emits nothing.
    if (wire_args_finite(OWNER, "mine_placed", pos, normal))
    {
        mine_placed_received.emit(mine_id, owner_id, team, pos, normal, stock_left);
    }
}

void CombatNet::mine_detonated(int64_t mine_id, const Vector3& pos)
{
    if (!_from_match("mine_detonated"))
    {
        return;
    }
    if (wire_args_finite(OWNER, "mine_detonated", pos))
    {
        mine_detonated_received.emit(mine_id, pos);
    }
}

void CombatNet::mines_cleared()
{
    if (!_from_match("mines_cleared"))
    {
        return;
    }
    mines_cleared_received.emit();
}

void CombatNet::grenade_stock(const engine::Dictionary& stock)
{
    if (!_from_match("grenade_stock"))
    {
        return;
    }
    grenade_stock_received.emit(stock);
}

void CombatNet::grenade_spawned(int64_t gid, int64_t thrower_id, const std::string& grenade_id,
                                const Vector3& pos, const Vector3& vel, double fuse_left)
{
    if (!_from_match("grenade_spawned"))
    {
        return;
    }
    // fuse_left is checked together with the two vectors, so listeners can count down from it
    // without meeting a NaN, which compares false with every limit. A negative value passes.
    if (wire_args_finite(OWNER, "grenade_spawned", pos, vel, fuse_left))
    {
        grenade_spawned_received.emit(gid, thrower_id, grenade_id, pos, vel, fuse_left);
    }
}

// The two arrays are passed on without comparing their lengths: 3 ids with 2 positions are emitted
// like that, so a listener has to bound its index by both.
void CombatNet::grenade_sync(const PackedInt32Array& gids, const PackedVector3Array& positions)
{
    if (!_from_match("grenade_sync"))
    {
        return;
    }
    if (wire_args_finite(OWNER, "grenade_sync", positions))
    {
        grenade_sync_received.emit(gids, positions);
    }
}

void CombatNet::grenade_bounce(int64_t gid, const Vector3& pos, double speed)
{
    if (!_from_match("grenade_bounce"))
    {
        return;
    }
    if (wire_args_finite(OWNER, "grenade_bounce", pos, speed))
    {
        grenade_bounce_received.emit(gid, pos, speed);
    }
}

void CombatNet::grenade_detonated(int64_t gid, const std::string& kind, const std::string& grenade_id,
                                  const Vector3& pos, const engine::Dictionary& params)
{
    if (!_from_match("grenade_detonated"))
    {
        return;
    }
    // The check covers pos; params is a Dictionary and goes to the listeners as received, values
    // included.
    if (wire_args_finite(OWNER, "grenade_detonated", pos))
    {
        grenade_detonated_received.emit(gid, kind, grenade_id, pos, params);
    }
}

void CombatNet::flash_effect(double white_s, double fade_s, double ear_s)
{
    if (!_from_match("flash_effect"))
    {
        return;
    }
    // Finite is the only demand: a negative or zero duration passes and is left to the listener.
    if (wire_args_finite(OWNER, "flash_effect", white_s, fade_s, ear_s))
    {
        flash_effect_received.emit(white_s, fade_s, ear_s);
    }
}

void CombatNet::smoke_ended(int64_t sid)
{
    if (!_from_match("smoke_ended"))
    {
        return;
    }
    smoke_ended_received.emit(sid);
}

void CombatNet::conquest_state(const std::string& mode, const engine::Array& cps, int64_t score_a,
                               int64_t score_b, int64_t target)
{
    if (!_from_match("conquest_state"))
    {
        return;
    }
    conquest_state_received.emit(mode, cps, score_a, score_b, target);
}

void CombatNet::mode_state(const std::string& mode, const engine::Dictionary& state)
{
    if (!_from_match("mode_state"))
    {
        return;
    }
    mode_state_received.emit(mode, state);
}

}  // namespace game
