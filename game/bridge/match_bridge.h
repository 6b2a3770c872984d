// MatchBridge: the global service between the match link (CombatNet, MatchNet, the join service) and the
// match state machine.
#pragma once

#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/core/signal.h"
#include "engine/core/variant.h"
#include "engine/core/warning_limiter.h"
#include "engine/math/vector3.h"
#include "game/match/match_notices.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Camera3D;
class Timer;
}  // namespace engine

namespace game {

class CombatNet;
class ConquestView;
class JoinService;
class KothView;
class MatchHUD;
class MatchNet;
class MatchState;

/// A plain node reached by the fixed name `MatchBridge` under the root, alive for the whole run. At start
/// (when ready) it creates the nodes a match needs: the HUD, `CombatNet` and the four effect nodes (added
/// under the root at the end of that frame, `CombatNet` first with its ten signals already connected), the
/// remote-avatar manager and the pose sender; later, on the first mode message of their kind, the conquest
/// and hill views. It turns the signals of `CombatNet` and of the current join service into server events
/// of `MatchState`, routes spawn choices (to the join service during its spawn selection, otherwise as a
/// respawn choice), keeps a book of peer names and teams, detects the next round after a round end
/// (`round_restarted`), feeds `ModeInfo` and the views, and adopts an active join service from a closing
/// page. Inert during a test run of a map and without `MatchState`.
///
/// Every second it polls its bindings: the name source (the node "MatchNet" under the root, bound again
/// with a snapshot request whenever it is another object than the bound one), the HUD's camera (attached
/// again when the camera it hung on was freed) and the join service discovery.
///
/// What the server sends is bounded: a conquest state keeps its first ModeInfo::MAX_ZONES control points, a
/// spawn offer or spawn data their first MAX_SPAWN_POINTS points (one warning per interval and kind); the
/// name book holds at most MAX_NAME_BOOK peers (the oldest dropped), their names filtered and cut, and is
/// emptied when the match ends (MatchState back to IDLE). A round end opens the rotation window only when it
/// ends a round (the phase was not ROUND_END already), so one round end gives at most one rotation. A join
/// that fails takes the match state back to the hub.
class MatchBridge : public engine::Node, public RoundRestartNotice
{
public:
    static constexpr std::string_view NODE_NAME = RoundRestartNotice::NODE_NAME;
    static constexpr double ROUND_START_COUNTDOWN_S = 3.0;
    static constexpr double JOIN_DISCOVER_INTERVAL_S = 1.0;
    static constexpr double ROTATION_CLOCK_JUMP_S = 5.0;
    /// Peers the name book remembers, as many as the avatar manager mirrors.
    static constexpr size_t MAX_NAME_BOOK = 256;
    /// More spawn choices than a map offers: the rest of an offer is dropped.
    static constexpr size_t MAX_SPAWN_POINTS = 64;
    /// Longest peer name kept, in code points.
    static constexpr size_t MAX_NAME_CHARS = 24;

    MatchBridge();
    ~MatchBridge() override;

    /// After a server respawn became a round start: the server's position and hit points.
    engine::Signal<const engine::Vector3&, int64_t> respawn_applied;

    /// Moves the first active join service of `from_node`'s subtree (and its master client) under the
    /// bridge so that it outlives the page; false when there is none or it is IDLE or FAILED, or when a
    /// handler of a move freed the service or this bridge.
    bool adopt_active_join_service(engine::Node* from_node);
    /// Puts the spawn points and map of a resynchronised round into `MatchState`; no event, no signal.
    void apply_resync_spawn_data(const engine::Dictionary& data);

    /// The bindings poll (run every second): name source, HUD camera, join service discovery.
    void poll_bindings();

    [[nodiscard]] MatchHUD* hud() const;
    [[nodiscard]] CombatNet* combat_net() const;
    [[nodiscard]] JoinService* current_join_service() const;
    [[nodiscard]] ConquestView* conquest_view() const;
    [[nodiscard]] KothView* koth_view() const;
    [[nodiscard]] bool inert() const { return _inert; }
    [[nodiscard]] bool rotation_open() const { return _rotation_open; }
    [[nodiscard]] const std::vector<std::string>& spawn_point_ids() const { return _spawn_point_ids; }
    /// The name book's name of a peer, with the fallbacks "Bot" (negative id) and "Spieler %d".
    [[nodiscard]] std::string name_of(int64_t peer_id) const;
    /// "A", "B", or "?" without an entry.
    [[nodiscard]] std::string team_of(int64_t peer_id) const;
    [[nodiscard]] MatchNet* name_source() const;
    [[nodiscard]] size_t name_book_size() const { return _name_book.size(); }

    /// Every JoinService of the tree, depth-first from `root` in child order, not searching inside one.
    [[nodiscard]] static std::vector<JoinService*> find_join_services(engine::Node* root);
    /// Which of `found` to follow: the first whose join is under way, else `current` while it is still among
    /// them, else the first. Null when `found` is empty.
    [[nodiscard]] static JoinService* pick_join_service(const std::vector<JoinService*>& found,
                                                        JoinService* current);
    /// Raw server points of a flat respawn offer mapped to `MatchState` spawn point entries (at most
    /// MAX_SPAWN_POINTS, the rest neither walked nor copied, one warning per interval); `ids` gets the
    /// point ids.
    [[nodiscard]] static engine::Array map_spawn_points(const engine::Array& offer,
                                                        std::vector<std::string>* ids);
    /// The same for a spawn data record's team points (with team names), walked only until the list is full.
    [[nodiscard]] static engine::Array map_spawn_points(const engine::Dictionary& data,
                                                        std::vector<std::string>* ids);

protected:
    void _ready() override;
    void _process(double delta) override;

private:
    struct NameEntry
    {
        std::string name;
        std::string team;
        uint64_t seq = 0;  ///< when the peer was first learnt; the smallest goes first when the book is full
    };

    void _start();
    void _attach_hud();
    void _poll_name_source();
    void _discover_join_service();
    void _wire(JoinService* service);
    void _request_snapshot();
    void _learn_rows(const engine::Array& rows);
    void _apply(engine::Dictionary event);
    void _restart(const std::string& evidence, const engine::Dictionary& info);
    [[nodiscard]] MatchState* _state() const;
    [[nodiscard]] bool _has_live_peer(bool need_connected) const;

    void _on_hit_confirm(const std::string& zone, double distance_m, bool killed);
    void _on_kill_feed(int64_t killer, int64_t victim, const std::string& zone, double distance_m,
                       const std::string& weapon);
    void _on_damage(int64_t hp, const std::string& zone, int64_t by_id);
    void _on_death(int64_t killer, double respawn_wait_s);
    void _on_respawn_ready(const engine::Array& points);
    void _on_respawned(const engine::Vector3& pos, int64_t hp);
    void _on_score(int64_t a, int64_t b, double time_remaining);
    void _on_round_end(const std::string& winner, const std::string& reason, double view_seconds);
    void _on_conquest_state(const std::string& mode, const engine::Array& cps, int64_t score_a,
                            int64_t score_b, int64_t target);
    void _on_mode_state(const std::string& mode, const engine::Dictionary& state);
    void _on_spawn_data(const engine::Dictionary& data);
    void _on_spawn_confirmed(const engine::Array& pos);
    void _on_load_progress(double fraction, const std::string& map_name);
    void _on_weather(const std::string& preset);
    void _on_spawn_requested(int spawn_id);
    void _on_join_failed(const std::string& reason);

    bool _started = false;
    bool _inert = false;
    engine::ObjectRef<MatchState> _match_state;
    engine::ObjectRef<MatchHUD> _hud;
    engine::ObjectRef<engine::Camera3D> _hud_camera;
    engine::ObjectRef<CombatNet> _combat_net;
    std::vector<std::unique_ptr<engine::Node>> _pending_root_nodes;
    engine::ObjectRef<JoinService> _join_service;
    engine::ObjectRef<MatchNet> _name_source;
    engine::ObjectRef<ConquestView> _conquest_view;
    engine::ObjectRef<KothView> _koth_view;
    std::vector<std::string> _spawn_point_ids;
    bool _rotation_open = false;
    std::map<int64_t, NameEntry> _name_book;
    uint64_t _name_seq = 0;
    engine::WarningLimiter _warnings;
};

}  // namespace game
