// CombatNet: the match link's combat message set (shots, hits, deaths, weapons, mines, grenades, modes).
#pragma once

#include "engine/core/node.h"
#include "engine/core/signal.h"
#include "engine/core/variant.h"
#include "engine/core/warning_limiter.h"
#include "engine/math/vector3.h"
#include "engine/net/remote_method.h"

#include <cstdint>
#include <string>

namespace game {

/// The combat message node, one instance directly under the root named "CombatNet", made by the match
/// bridge at its start and kept for the whole run; its messages simply stop while no match connection is
/// open.
///
/// Every remote method runs only at the receiving end, on channel 0. Client-to-server methods may be called
/// by any peer and have empty bodies here; server-to-client methods are accepted only from the server (peer
/// 1) with the declared argument types (the multiplayer root refuses anything else). Each accepted server
/// call is re-emitted once, synchronously, as the signal named after it with "_received", with the call's
/// arguments unchanged; a call whose reals, vectors, vector arrays or transforms are not finite is dropped
/// with a warning before any signal. Array lengths are left to the listeners. Server calls count only while
/// the tree's default transport is the match link a join service had acknowledged (`MatchLink`); any other
/// (a server that never answered the join, the party master on the same root) is dropped, with one warning
/// per interval.
///
/// Sends: `send_fire_request` and `send_respawn_choice` put their call on the wire to peer 1 without a check
/// and return nothing. The other sends are guarded: they return false and send nothing unless the node is
/// in a tree whose multiplayer holds a client connection to a server (a peer that is not the server itself,
/// status connected); `connection_token()` is the own peer id under the same condition, else 0.
class CombatNet : public engine::Node, public engine::RemoteReceiver
{
public:
    static constexpr const char* NODE_NAME = "CombatNet";
    static constexpr const char* DEFAULT_PROFILE = "m40";

    explicit CombatNet(std::string_view name = NODE_NAME);

    [[nodiscard]] const engine::RemoteMethodTable& remote_methods() const override;

    // --- signals of the server-to-client methods ---
    engine::Signal<int64_t, const engine::Vector3&, const engine::PackedVector3Array&> shot_fired_received;
    engine::Signal<const std::string&, double, bool> hit_confirm_received;
    engine::Signal<int64_t, int64_t, const std::string&, double, const std::string&> kill_feed_received;
    engine::Signal<int64_t, const std::string&, int64_t> damage_received;
    engine::Signal<int64_t, double> death_received;
    engine::Signal<const engine::Array&> respawn_ready_received;
    engine::Signal<const engine::Vector3&, int64_t> respawned_received;
    engine::Signal<int64_t, int64_t, double> score_received;
    engine::Signal<const std::string&, const std::string&, double> round_end_received;
    engine::Signal<const std::string&, const engine::PackedInt32Array&, int64_t> ammo_state_received;
    engine::Signal<int64_t, int64_t, int64_t, const engine::Vector3&, const engine::Vector3&, int64_t>
        mine_placed_received;
    engine::Signal<int64_t, const engine::Vector3&> mine_detonated_received;
    engine::Signal<> mines_cleared_received;
    engine::Signal<const engine::Dictionary&> grenade_stock_received;
    engine::Signal<int64_t, int64_t, const std::string&, const engine::Vector3&, const engine::Vector3&,
                   double>
        grenade_spawned_received;
    engine::Signal<const engine::PackedInt32Array&, const engine::PackedVector3Array&> grenade_sync_received;
    engine::Signal<int64_t, const engine::Vector3&, double> grenade_bounce_received;
    engine::Signal<int64_t, const std::string&, const std::string&, const engine::Vector3&,
                   const engine::Dictionary&>
        grenade_detonated_received;
    engine::Signal<double, double, double> flash_effect_received;
    engine::Signal<int64_t> smoke_ended_received;
    engine::Signal<const std::string&, const engine::Array&, int64_t, int64_t, int64_t>
        conquest_state_received;
    engine::Signal<const std::string&, const engine::Dictionary&> mode_state_received;

    // --- sends ---
    /// The own peer id on the current match connection (a new connection gives a new id), else 0.
    [[nodiscard]] int connection_token() const;

    /// Remembers `profile_name` as the last fire profile (also when nothing could be sent).
    void send_fire_request(const engine::Vector3& origin, const engine::Vector3& dir,
                           const std::string& profile_name = DEFAULT_PROFILE);
    /// The profile of the last fire request, "" before the first.
    [[nodiscard]] const std::string& last_fire_profile() const { return _last_fire_profile; }
    void send_respawn_choice(const std::string& point_id);
    bool send_weapon_state(const std::string& weapon_id, const std::string& state,
                           const std::string& slot_id = "");
    bool send_weapon_action(const std::string& weapon_id, const std::string& action, int64_t seq);
    bool send_weapon_attachments(const std::string& weapon_id, const std::string& wire);
    bool send_melee_swing(const std::string& weapon_id, const std::string& hand, const engine::Vector3& tip,
                          const engine::Vector3& dir);
    bool send_mine_place(const engine::Vector3& pos, const engine::Vector3& normal);
    bool send_grenade_pin(const std::string& grenade_id);
    bool send_grenade_lever(const std::string& grenade_id);
    bool send_grenade_throw(const std::string& grenade_id, const engine::Vector3& origin,
                            const engine::Vector3& velocity);

    // --- remote methods: client to server (empty on the client) ---
    void fire_request(const engine::Vector3& origin, const engine::Vector3& dir,
                      const std::string& profile_name);
    void respawn_choice(const std::string& point_id);
    void weapon_state(const std::string& weapon_id, const std::string& state, const std::string& slot_id);
    void weapon_action(const std::string& weapon_id, const std::string& action, int64_t seq);
    void melee_swing(const std::string& weapon_id, const std::string& hand, const engine::Vector3& tip,
                     const engine::Vector3& dir);
    void mine_place(const engine::Vector3& pos, const engine::Vector3& normal);
    void weapon_attachments(const std::string& weapon_id, const std::string& wire);
    void grenade_pin(const std::string& grenade_id);
    void grenade_lever(const std::string& grenade_id);
    void grenade_throw(const std::string& grenade_id, const engine::Vector3& origin,
                       const engine::Vector3& velocity);

    // --- remote methods: server to client ---
    void shot_fired(int64_t shooter_id, const engine::Vector3& origin,
                    const engine::PackedVector3Array& trajectory);
    void hit_confirm(const std::string& zone, double distance_m, bool killed);
    void kill_feed(int64_t killer_id, int64_t victim_id, const std::string& zone, double distance_m,
                   const std::string& weapon);
    void damage(int64_t hp, const std::string& zone, int64_t by_id);
    void death(int64_t killer_id, double respawn_wait_s);
    void respawn_ready(const engine::Array& spawn_points);
    void respawned(const engine::Vector3& pos, int64_t hp);
    void score(int64_t kills_team_a, int64_t kills_team_b, double time_remaining);
    void round_end(const std::string& winner_team, const std::string& reason, double view_seconds);
    void ammo_state(const std::string& weapon_id, const engine::PackedInt32Array& snapshot, int64_t ack_seq);
    void mine_placed(int64_t mine_id, int64_t owner_id, int64_t team, const engine::Vector3& pos,
                     const engine::Vector3& normal, int64_t stock_left);
    void mine_detonated(int64_t mine_id, const engine::Vector3& pos);
    void mines_cleared();
    void grenade_stock(const engine::Dictionary& stock);
    void grenade_spawned(int64_t gid, int64_t thrower_id, const std::string& grenade_id,
                         const engine::Vector3& pos, const engine::Vector3& vel, double fuse_left);
    void grenade_sync(const engine::PackedInt32Array& gids, const engine::PackedVector3Array& positions);
    void grenade_bounce(int64_t gid, const engine::Vector3& pos, double speed);
    void grenade_detonated(int64_t gid, const std::string& kind, const std::string& grenade_id,
                           const engine::Vector3& pos, const engine::Dictionary& params);
    void flash_effect(double white_s, double fade_s, double ear_s);
    void smoke_ended(int64_t sid);
    void conquest_state(const std::string& mode, const engine::Array& cps, int64_t score_a, int64_t score_b,
                        int64_t target);
    void mode_state(const std::string& mode, const engine::Dictionary& state);

private:
    std::string _last_fire_profile;
    engine::WarningLimiter _warnings;

    /// Whether a server call counts: only over the acknowledged match link.
    bool _from_match(std::string_view method);

    /// Sends a guarded call: only over a client connection to a server.
    template <class... A>
    bool _send_guarded(std::string_view method, A&&... args);
};

}  // namespace game
