// MatchEntry: the physical side of a match, moving the player from the hub into the match world and back.
#pragma once

#include "engine/core/object.h"
#include "engine/core/signal.h"
#include "engine/core/task.h"
#include "engine/core/variant.h"
#include "engine/math/transform3d.h"
#include "engine/scene/node_3d.h"
#include "game/match/match_notices.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace engine {
class Label3D;
class Timer;
}  // namespace engine

namespace game {

class JoinService;
class PlayerRig;
class WristMenuControl;

/// The hub's child `MatchEntry`. On the join service's spawn confirmation it builds the arena (the map arena
/// when the spawn data carry a map, else the flat arena) beside the hub, hides the lobby (invisible,
/// collision bits 0 with the old ones kept in metas, processing disabled), puts the XR origin on the spawn
/// facing the map centre, switches the wrist menu and the weapon owners to the match, applies and restows
/// the loadout, sets the rig up for the arena and starts voice. It teleports on every respawn and follows
/// round ends and rotations (round resync, rebuild, rotation spawn, fallbacks, watchdog). Leaving (menu,
/// watchdog, server restart, a lost connection) undoes everything and ends with `match_exited`. A server
/// restart shows a notice before the eyes until the rejoin reaches spawn selection or fails.
///
/// Timers: discovery (1 s), `RotationWatchdog` (1 s), `MapWatch` (2 s), one-shot resync wait (7 s, re-armed
/// while a map download runs) and rotation fallback (3 s), each one-shot carrying `_resync_token`. Every step
/// after a suspension (map watch, ground snap) checks `in_match` again.
class MatchEntry : public engine::Node3D, public MatchExitNotice
{
public:
    static constexpr std::string_view NODE_NAME = MatchExitNotice::NODE_NAME;
    static constexpr std::array<std::string_view, 7> HUB_LOBBY_NODES = {
        "Decor", "SpawnPlatform", "Range", "Ground", "GroundBody", "WeaponWall", "WeaponWallOpen"};
    static constexpr double DISCOVER_INTERVAL_S = 1.0;
    static constexpr double MIN_SCOREBOARD_VIEW_S = 5.0;
    static constexpr double ROTATION_WAIT_MAX_S = 30.0;
    static constexpr double RESYNC_FALLBACK_S = 3.0;
    static constexpr double RESYNC_WAIT_MAX_S = 7.0;
    static constexpr double MAP_WATCH_INTERVAL_S = 2.0;
    static constexpr std::string_view RESTART_NOTICE_TEXT = "Server startet neu – gleich wieder da…";
    static constexpr std::string_view META_LOBBY_LAYER = "_lobby_layer";
    static constexpr std::string_view META_LOBBY_MASK = "_lobby_mask";
    static constexpr std::string_view NODE_RESTART_NOTICE = "RestartNotice";

    MatchEntry();
    ~MatchEntry() override;

    /// The XR origin's global position, at the end of entering.
    engine::Signal<const engine::Vector3&> match_entered;

    /// Leaves the current match; no effect outside one.
    void leave_match();

    bool in_match = false;
    [[nodiscard]] engine::Node3D* world() const { return _world.get(); }
    [[nodiscard]] JoinService* join_service() const;
    [[nodiscard]] const engine::Dictionary& spawn_data() const { return _spawn_data; }
    [[nodiscard]] bool rotation_pending() const { return _rotation_pending; }
    [[nodiscard]] uint64_t rotation_deadline_ms() const { return _rotation_deadline_ms; }
    [[nodiscard]] uint64_t resync_token() const { return _resync_token; }
    [[nodiscard]] engine::Label3D* restart_notice() const;

    /// The join service discovery (every second).
    void discover();
    /// The watchdog check (every second); `now_ms` overrides the clock (tests force a past deadline).
    void check_watchdog(int64_t now_ms = -1);

protected:
    void _enter_tree() override;
    void _process(double delta) override;

private:
    void _start();
    void _follow(JoinService* service);
    void _on_spawn_data(const engine::Dictionary& data);
    void _on_spawn_confirmed(const engine::Array& pos);
    void _on_server_restarting();
    void _on_state_changed(int state);
    void _on_join_failed(const std::string& reason);
    void _on_resync_data(const engine::Dictionary& data);
    void _on_round_ended(const engine::Dictionary& info);
    void _on_round_started();
    void _on_respawn(const engine::Vector3& pos, int64_t hp);
    void _on_round_restarted(const engine::Dictionary& info);
    void _on_map_watch();
    engine::Task _map_watch_task();

    void _enter(const engine::Array& pos);
    [[nodiscard]] std::unique_ptr<engine::Node3D> _build_world();
    void _teardown();
    void _hide_lobby(bool hide);
    void _face(const engine::Vector3& spawn);
    void _set_weapon_context(std::string_view context);
    void _apply_loadout();
    void _close_menu(std::string_view reason);
    void _schedule_snap();
    void _set_rig_for_world();
    void _rotation(const engine::Dictionary& info);
    void _arm_resync_wait(uint64_t token);
    void _rotation_spawn();
    void _show_restart_notice();
    void _hide_restart_notice();
    [[nodiscard]] WristMenuControl* _menu();
    [[nodiscard]] PlayerRig* _rig();
    [[nodiscard]] uint64_t _now_ms() const;

    bool _started = false;
    engine::ObjectRef<engine::Node3D> _hub;
    engine::ObjectRef<engine::Node3D> _xr_origin;
    engine::ObjectRef<engine::Node3D> _world;
    engine::Transform3D _saved_xform;
    engine::ObjectRef<JoinService> _join_service;
    engine::Dictionary _spawn_data;
    engine::ObjectRef<engine::Node> _menu_node;
    engine::ObjectRef<PlayerRig> _rig_node;
    engine::ObjectRef<engine::Label3D> _restart_notice;
    bool _rotation_pending = false;
    uint64_t _rotation_deadline_ms = 0;
    uint64_t _resync_token = 0;
    bool _map_watch_busy = false;
    bool _map_watch_changed = false;
    uint64_t _snap_after_physics_frame = 0;
    bool _snap_pending = false;
};

}  // namespace game
