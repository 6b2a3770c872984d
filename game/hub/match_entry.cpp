/*
 * Moves the player from the hub into a match and back. Discovery finds a JoinService and follows
 * its signals: spawn data is stored first, and the spawn confirmation then builds the world under
 * the hub, hides the lobby and switches menu, weapons and rig. A round end sets
 * `_rotation_pending` and a deadline; the next rotation swaps the world, or goes on with the old
 * one if no new data comes, and a missed deadline leads back to the hub. `in_match` gates the
 * handlers, and `_resync_token` makes outdated timers do nothing. `_teardown` undoes what `_enter`
 * changed.
 */
#include "game/hub/match_entry.h"

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/text_format.h"
#include "engine/core/timer.h"
#include "engine/net/multiplayer_root.h"
#include "engine/physics/collision_object.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/label_3d.h"
#include "engine/scene/resource_cache.h"
#include "engine/scene/viewport.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "game/bridge/match_bridge.h"
#include "game/holsters/hub_weapon_owner.h"
#include "game/holsters/loadout_stow.h"
#include "game/match/match_state.h"
#include "game/match/wire_value.h"
#include "game/net/join_service.h"
#include "game/net/match_net.h"
#include "game/player/player_rig.h"
#include "game/player/rig_nodes.h"
#include "game/player/wrist_menu_control.h"
#include "game/voice/voice.h"
#include "game/weapons/loadout_store.h"
#include "game/world/match_world.h"
#include "game/world/vtmap_match_world.h"
#include "game/world/weather.h"

#include <cmath>
#include <vector>

namespace game {

using engine::Array;
using engine::Dictionary;
using engine::Variant;
using engine::Vector3;
using State = JoinService::State;

namespace {

// Null in gives null out, so callers may pass `_world.get()` unchecked and test just the result.
MatchArena* arena_of(engine::Node* node)
{
    return dynamic_cast<MatchArena*>(node);
}

/// x, y, z of a position array: three numbers are x, y, z; two are x and z; anything shorter, or a
/// non-finite number (nested values are not checked by the link), gives the origin.
Vector3 position_of(const Array& pos)
{
    std::vector<double> v;
    for (const Variant& item : pos)
    {
        // One entry of another type discards the whole position, even after valid numbers: [3,
        // "x", 5] gives the origin. Entries beyond the third are checked too, though their values
        // are not used.
        if (item.type() != Variant::Type::INT && item.type() != Variant::Type::FLOAT)
        {
            return {};
        }
        const double d = item.as_float(0.0);
        if (!std::isfinite(d))
        {
            return {};
        }
        v.push_back(d);
    }
    if (v.size() >= 3)
    {
        return {v[0], v[1], v[2]};
    }
    if (v.size() == 2)
    {
        // The short form carries no height: [12, 30] becomes (12, 0, 30).
        return {v[0], 0.0, v[1]};
    }
    return {};
}

// Visits `node` itself and everything below it, with a stack of its own instead of recursion.
// `node` must not be null, and `fn` must not delete nodes, since the stack holds plain pointers to
// those still waiting.
void for_each_collision_object(engine::Node* node, const std::function<void(engine::CollisionObject&)>& fn)
{
    std::vector<engine::Node*> stack{node};
    while (!stack.empty())
    {
        engine::Node* n = stack.back();
        stack.pop_back();
        if (auto* body = dynamic_cast<engine::CollisionObject*>(n))
        {
            fn(*body);
        }
        // Pushed last to first so that the children come off the stack in their own order.
        for (int i = n->get_child_count(); i > 0; --i)
        {
            stack.push_back(n->get_child(i - 1));
        }
    }
}

}  // namespace

MatchEntry::MatchEntry()
{
    set_name(NODE_NAME);
}

MatchEntry::~MatchEntry() = default;

JoinService* MatchEntry::join_service() const
{
    return _join_service.get();
}

engine::Label3D* MatchEntry::restart_notice() const
{
    return _restart_notice.get();
}

// The clock for both setting and checking the rotation deadline. Gives 0 outside the tree.
uint64_t MatchEntry::_now_ms() const
{
    const engine::SceneTree* tree = get_tree();
    return tree != nullptr ? tree->clock().ticks_msec() : 0;
}

void MatchEntry::_enter_tree()
{
    // A second entry into the tree must not run `_start` again: it would connect the signals twice
    // and add a second set of timers.
    if (_started)
    {
        return;
    }
    _started = true;
    _start();
}

void MatchEntry::_start()
{
    // The parent is taken as the hub. If it or the origin below it cannot be resolved, the refs
    // stay null and `_enter` later refuses.
    auto* hub = dynamic_cast<engine::Node3D*>(parent());
    _hub = engine::ObjectRef<engine::Node3D>(hub);
    _xr_origin = engine::ObjectRef<engine::Node3D>(
        hub != nullptr ? dynamic_cast<engine::Node3D*>(hub->find_child(NODE_XR_ORIGIN)) : nullptr);
    engine::SceneTree* tree = get_tree();
    // Both services are optional and looked up just this once; one that is added later is not
    // connected.
    if (auto* state = tree->get_service<MatchState>(MatchState::NODE_NAME))
    {
        state->round_ended.connect(this, &MatchEntry::_on_round_ended);
        state->round_started.connect(this, &MatchEntry::_on_round_started);
    }
    if (auto* bridge = tree->get_service<MatchBridge>(MatchBridge::NODE_NAME))
    {
        bridge->respawn_applied.connect(this, &MatchEntry::_on_respawn);
        bridge->round_restarted.connect(this, &MatchEntry::_on_round_restarted);
    }
    auto* watchdog = create_child<engine::Timer>("RotationWatchdog", DISCOVER_INTERVAL_S, false);
    // Wrapped in a lambda because `check_watchdog` takes a time, which the timeout does not
    // supply. The deadline is tested only on these ticks, so the fallback can come up to one
    // interval after it.
    watchdog->timeout.connect(this, [this] { check_watchdog(); });
    auto* map_watch = create_child<engine::Timer>("MapWatch", MAP_WATCH_INTERVAL_S, false);
    map_watch->timeout.connect(this, &MatchEntry::_on_map_watch);
    auto* discovery = create_child<engine::Timer>("Discovery", DISCOVER_INTERVAL_S, false);
    discovery->timeout.connect(this, &MatchEntry::discover);
    watchdog->start();
    map_watch->start();
    discovery->start();
    // Follows a service that already exists without waiting for the first timer tick.
    discover();
}

// --- Discovery ---

void MatchEntry::discover()
{
    // The search starts at the tree's root, so there is nothing to search while outside the tree.
    if (!is_inside_tree())
    {
        return;
    }
    const std::vector<JoinService*> found = MatchBridge::find_join_services(get_tree()->root());
    if (found.empty())
    {
        return;
    }
    JoinService* current = _join_service.get();
    JoinService* pick = MatchBridge::pick_join_service(found, current);
    // The usual result of the repeated timer call: the service is already followed, so nothing is
    // reconnected or logged.
    if (pick == current)
    {
        return;
    }
    _join_service = engine::ObjectRef<JoinService>(pick);
    _follow(pick);
    engine::log_info(engine::vformat("MATCH_ENTRY: JoinService entdeckt (state=%d) — Match-Einstieg scharf.",
                                     static_cast<int64_t>(pick->state())));
}

// Each signal is tested before connecting, so this may be called repeatedly for the same service,
// as `_rotation` does, without handlers running twice.
void MatchEntry::_follow(JoinService* s)
{
    if (!s->spawn_data_ready.is_connected(this))
    {
        s->spawn_data_ready.connect(this, &MatchEntry::_on_spawn_data);
    }
    if (!s->spawn_confirmed.is_connected(this))
    {
        s->spawn_confirmed.connect(this, &MatchEntry::_on_spawn_confirmed);
    }
    if (!s->server_restarting.is_connected(this))
    {
        s->server_restarting.connect(this, &MatchEntry::_on_server_restarting);
    }
    if (!s->state_changed.is_connected(this))
    {
        s->state_changed.connect(this, [this](State state) { _on_state_changed(static_cast<int>(state)); });
    }
    if (!s->join_failed.is_connected(this))
    {
        s->join_failed.connect(this, &MatchEntry::_on_join_failed);
    }
    if (!s->resync_data_ready.is_connected(this))
    {
        s->resync_data_ready.connect(this, &MatchEntry::_on_resync_data);
    }
}

// --- Join signals ---

void MatchEntry::_on_spawn_data(const Dictionary& data)
{
    // New spawn data during a match means a rejoin. The old match is torn down first, which also
    // puts the origin back at its hub place; otherwise `_enter` would save a place in the old
    // match as the one to return to.
    if (in_match)
    {
        engine::log_warning(
            "MatchEntry: join_request bei aktiver Match-Welt — alte Welt wird abgeräumt (Rejoin).");
        // Cleared before the teardown and the signal, so handlers that run in between already see
        // no match.
        in_match = false;
        _rotation_pending = false;
        _teardown();
        const engine::ObjectRef<MatchEntry> self(this);
        match_exited.emit();
        // A listener may have deleted this node, and the code below still writes a member.
        if (!self)
        {
            return;
        }
    }
    // Only stored here; the world is built from it when the spawn is confirmed.
    _spawn_data = data;
}

void MatchEntry::_on_spawn_confirmed(const Array& pos)
{
    // A repeated confirmation is ignored while the world stands. If the world is gone although
    // `in_match` is set, the entry runs afresh.
    if (in_match && _world)
    {
        return;
    }
    in_match = false;
    _enter(pos);
}

void MatchEntry::_on_state_changed(int state)
{
    // Reaching either state means the server is back, so the restart notice has served its
    // purpose.
    if (state == static_cast<int>(State::SPAWN_SELECT) || state == static_cast<int>(State::IN_MATCH))
    {
        _hide_restart_notice();
    }
}

void MatchEntry::_on_join_failed(const std::string& reason)
{
    (void)reason;
    // Hidden in either case; a join that fails while the player is still in the hub changes
    // nothing else here.
    _hide_restart_notice();
    // The followed service reports a lost match connection: back to the hub.
    if (in_match)
    {
        leave_match();
    }
}

void MatchEntry::_on_server_restarting()
{
    const engine::ObjectRef<MatchEntry> self(this);
    // Leaving comes first because a `join_failed` raised on the way would hide the notice again.
    // Outside a match `leave_match` returns at once and the notice is still shown.
    leave_match();
    if (self)
    {
        _show_restart_notice();
    }
}

// --- Entering ---

void MatchEntry::_enter(const Array& pos)
{
    engine::Node3D* hub = _hub.get();
    engine::Node3D* origin = _xr_origin.get();
    // Tested before anything is changed, so a refused entry leaves the hub as it was and
    // `in_match` false.
    if (hub == nullptr || origin == nullptr)
    {
        engine::log_error(std::string("MatchEntry: Hub oder ") + std::string(NODE_XR_ORIGIN) +
                          " nicht auflösbar — Match-Einstieg abgebrochen.");
        return;
    }
    // Must be read before `_face` moves the origin; `_teardown` puts the player back here.
    _saved_xform = origin->global_transform();
    const Vector3 spawn = position_of(pos);
    std::unique_ptr<engine::Node3D> built = _build_world();
    // The ref is taken while `built` still owns the node, since the pointer is empty after the
    // move. `_face` and `_set_rig_for_world` below read the arena through `_world`.
    _world = engine::ObjectRef<engine::Node3D>(built.get());
    hub->add_child(std::move(built));
    _hide_lobby(true);
    _face(spawn);
    if (WristMenuControl* menu = _menu())
    {
        // The menu outlives the match, so a second entry would otherwise add a second connection.
        if (!menu->leave_server_requested.is_connected(this))
        {
            menu->leave_server_requested.connect(this, &MatchEntry::leave_match);
        }
        menu->set_menu_context(WristMenuControl::CONTEXT_MATCH);
        _close_menu("Spawn");
    }
    _set_weapon_context(HubWeaponOwner::CONTEXT_MATCH);
    // Has to follow `_build_world`, which sets or clears the map's own loadout in the store.
    _apply_loadout();
    LoadoutStow::restart(*get_tree());
    if (PlayerRig* rig = _rig())
    {
        _set_rig_for_world();
        _schedule_snap();
        rig->sprint_enabled = true;
    }
    // Set before `match_entered`, so listeners already see a running match. The snap scheduled
    // above runs in a later frame and needs it too.
    in_match = true;
    if (auto* voice = get_tree()->get_service<Voice>(Voice::NODE_NAME))
    {
        voice->start_voice(hub);
    }
    const engine::ObjectRef<MatchEntry> self(this);
    match_entered.emit(origin->global_transform().origin);
    // Listeners may delete this node, and the log line below reads `_spawn_data`.
    if (!self)
    {
        return;
    }
    engine::log_info(engine::vformat(
        "MATCH_ENTER: Spawn x=%.1f z=%.1f — MatchArena aktiv (%s).", spawn.x, spawn.z,
        _spawn_data.empty() ? "warten auf Runden-Events (MatchBridge/HUD)" : "Spawn-Daten inkl. Teams"));
}

// Builds from the "vtmap" field if it is a non-empty dictionary, otherwise from the plain spawn
// data. Both branches set or clear the sky and the map loadout, or those of the previous map would
// stay in force. The caller receives the node without a parent and must attach it.
std::unique_ptr<engine::Node3D> MatchEntry::_build_world()
{
    engine::SceneTree* tree = get_tree();
    auto* weather = tree->get_service<Weather>(Weather::NODE_NAME);
    const auto* map = wire_field(_spawn_data, "vtmap").get_if<Dictionary>();
    if (map != nullptr && !map->empty())
    {
        const Variant& name_v = wire_field(_spawn_data, "map_name");
        const std::string name = name_v.type() == Variant::Type::STRING ? name_v.as_string("") : "";
        engine::log_info("MATCH_WORLD: echte Map '" + (name.empty() ? std::string("?") : name) +
                         "' wird gebaut.");
        if (weather != nullptr)
        {
            const Variant& sky = wire_field(*map, "weather_sky");
            // A missing or wrongly typed sky is passed on as "", the same value the branch without
            // a map uses.
            weather->set_map_sky(sky.type() == Variant::Type::STRING ? sky.as_string("") : "");
        }
        LoadoutStore::set_map_loadout(wire_field(*map, "loadout"));
        return VtmapMatchWorld::build_from_vtmap(*map, name, &tree->extension<engine::ResourceCache>());
    }
    LoadoutStore::clear_map_loadout();
    if (weather != nullptr)
    {
        weather->set_map_sky("");
    }
    return MatchWorld::build_from_spawn_data(_spawn_data);
}

// Takes the lobby out of view, collision and processing without removing it, so that `_teardown`
// can bring it back. Lobby nodes the hub does not have are skipped.
void MatchEntry::_hide_lobby(bool hide)
{
    engine::Node3D* hub = _hub.get();
    if (hub == nullptr)
    {
        return;
    }
    for (std::string_view name : HUB_LOBBY_NODES)
    {
        engine::Node* node = hub->find_child(name);
        if (node == nullptr)
        {
            continue;
        }
        if (auto* n3 = dynamic_cast<engine::Node3D*>(node))
        {
            n3->set_visible(!hide);
        }
        for_each_collision_object(node, [hide](engine::CollisionObject& body) {
            if (hide)
            {
                // The first hide alone records the values. A second hide would otherwise store the
                // zeros set below, and the lobby would come back without collision: layer 4 is
                // kept as 4, set to 0, and later restored to 4.
                if (!body.has_meta(META_LOBBY_LAYER))
                {
                    body.set_meta(META_LOBBY_LAYER, static_cast<int64_t>(body.collision_layer()));
                    body.set_meta(META_LOBBY_MASK, static_cast<int64_t>(body.collision_mask()));
                }
                body.set_collision_layer(0);
                body.set_collision_mask(0);
            }
            else if (body.has_meta(META_LOBBY_LAYER))
            {
                body.set_collision_layer(static_cast<uint32_t>(body.get_meta(META_LOBBY_LAYER).as_int(0)));
                body.set_collision_mask(static_cast<uint32_t>(body.get_meta(META_LOBBY_MASK).as_int(0)));
                // Removing the record lets the next hide take down the values valid at that time.
                body.remove_meta(META_LOBBY_LAYER);
                body.remove_meta(META_LOBBY_MASK);
            }
        });
        node->set_process_mode(hide ? engine::Node::ProcessMode::DISABLED
                                    : engine::Node::ProcessMode::INHERIT);
    }
}

// Places the origin on the spawn and turns it upright towards the map's centre. The whole
// transform is replaced, so an earlier tilt or scale is lost.
void MatchEntry::_face(const Vector3& spawn)
{
    engine::Node3D* origin = _xr_origin.get();
    if (origin == nullptr)
    {
        return;
    }
    MatchArena* arena = arena_of(_world.get());
    const Vector3 centre = arena != nullptr ? arena->map_center() : Vector3{50.0, 0.0, 50.0};
    const double dx = centre.x - spawn.x;
    const double dz = centre.z - spawn.z;
    // Yaw 0 looks along -Z, hence the negated differences. From (10, 0, 50) to a centre at (50, 0,
    // 50), dx is 40 and dz is 0, which gives -90 degrees and a view along +X. Closer than 0.5 to
    // the centre the direction means little, so 0 is used.
    const double yaw = std::hypot(dx, dz) < 0.5 ? 0.0 : std::atan2(-dx, -dz);
    origin->set_global_transform(engine::Transform3D{engine::Basis::from_euler({0.0, yaw, 0.0}), spawn});
}

void MatchEntry::_set_weapon_context(std::string_view context)
{
    engine::Node3D* hub = _hub.get();
    if (hub == nullptr)
    {
        return;
    }
    for (engine::Node* node : get_tree()->get_nodes_in_group(HubWeaponOwner::GROUP))
    {
        // The group spans the whole tree; the ancestor test keeps this to weapon owners below this
        // hub.
        if (auto* owner = dynamic_cast<HubWeaponOwner*>(node); owner != nullptr && hub->is_ancestor_of(node))
        {
            owner->set_context(context);
        }
    }
}

void MatchEntry::_apply_loadout()
{
    // The store is refreshed first, so the owners below apply its current state.
    LoadoutStore::refresh();
    if (engine::Node3D* hub = _hub.get())
    {
        for (engine::Node* node : get_tree()->get_nodes_in_group(HubWeaponOwner::GROUP))
        {
            if (auto* owner = dynamic_cast<HubWeaponOwner*>(node);
                owner != nullptr && hub->is_ancestor_of(node))
            {
                owner->apply_loadout();
            }
        }
    }
    engine::log_info("MATCH_ENTRY: Loadout angewandt — " + LoadoutStore::description() + ".");
}

// Remembers the menu once found. A miss is not remembered, so a menu that appears later under the
// left hand is found by a later call; callers must expect null.
WristMenuControl* MatchEntry::_menu()
{
    if (auto* menu = dynamic_cast<WristMenuControl*>(_menu_node.get()))
    {
        return menu;
    }
    engine::Node3D* origin = _xr_origin.get();
    engine::Node* node =
        origin != nullptr
            ? origin->get_node(std::string(NODE_LEFT_HAND) + "/" + std::string(WristMenuControl::NODE_NAME))
            : nullptr;
    auto* menu = dynamic_cast<WristMenuControl*>(node);
    if (menu != nullptr)
    {
        _menu_node = engine::ObjectRef<engine::Node>(node);
    }
    return menu;
}

// Same pattern as `_menu`, except that the rig is searched for by name below the origin. A stored
// null just means the next call searches again.
PlayerRig* MatchEntry::_rig()
{
    if (PlayerRig* rig = _rig_node.get())
    {
        return rig;
    }
    engine::Node3D* origin = _xr_origin.get();
    auto* rig = origin != nullptr ? dynamic_cast<PlayerRig*>(origin->find_child(NODE_LOCOMOTION)) : nullptr;
    _rig_node = engine::ObjectRef<PlayerRig>(rig);
    return rig;
}

void MatchEntry::_close_menu(std::string_view reason)
{
    WristMenuControl* menu = _menu();
    if (menu != nullptr && menu->is_open())
    {
        menu->set_open(false);
        engine::log_info("MATCH_ENTRY: Handgelenk-Menü zu (" + std::string(reason) + ").");
    }
}

// Limits and water level belong to the map, so this runs after each new world, on entry and on
// rotation. Without a rig or an arena the old values stay.
void MatchEntry::_set_rig_for_world()
{
    PlayerRig* rig = _rig();
    MatchArena* arena = arena_of(_world.get());
    if (rig == nullptr || arena == nullptr)
    {
        return;
    }
    rig->bounds_rect = arena->walk_bounds();
    rig->terrain_follow = true;
    rig->water_level = arena->wasser_level();
}

// Puts the snap off until a further physics frame has passed, so that a world just added has been
// through a physics step. Calling it again while one is pending restarts the wait.
void MatchEntry::_schedule_snap()
{
    if (_rig() == nullptr)
    {
        return;
    }
    _snap_pending = true;
    _snap_after_physics_frame = get_tree()->physics_frame_count();
    set_process(true);
}

void MatchEntry::_process(double delta)
{
    (void)delta;
    // Processing is switched on just for a pending snap and switches itself off again.
    if (!_snap_pending)
    {
        set_process(false);
        return;
    }
    // Scheduled at physics frame 100, the snap waits until the count reads 101.
    if (get_tree()->physics_frame_count() <= _snap_after_physics_frame)
    {
        return;
    }
    // Cleared before the test of `in_match`, so a snap still pending when the match is left is
    // dropped instead of moving the player in the hub.
    _snap_pending = false;
    set_process(false);
    if (!in_match)
    {
        return;
    }
    if (PlayerRig* rig = _rig())
    {
        rig->snap_to_ground();
    }
}

// --- Respawn, round end, watchdog ---

void MatchEntry::_on_respawn(const Vector3& pos, int64_t hp)
{
    if (!in_match || !_xr_origin)
    {
        return;
    }
    // The awaited respawn has come: the new token turns the pending resync wait and the local
    // round start fallback into no-ops.
    ++_resync_token;
    _face(pos);
    // Follows `_face`, which uses the spawn's own height; the snap then sets the rig on the
    // ground.
    _schedule_snap();
    LoadoutStow::restart(*get_tree());
    _close_menu("Respawn");
    engine::log_info(
        engine::vformat("MATCH_RESPAWN: Teleport zum Spawn x=%.1f z=%.1f (hp=%d).", pos.x, pos.z, hp));
}

void MatchEntry::_on_round_ended(const Dictionary& info)
{
    if (!in_match)
    {
        return;
    }
    _rotation_pending = true;
    const WireReal view_in = read_wire_real(wire_field(info, "view_seconds"));
    // A missing, invalid or too short view time is raised to the minimum, so a bad message cannot
    // bring the deadline forward.
    const double view = std::max(view_in.kind == WireNumber::OK ? view_in.value : MIN_SCOREBOARD_VIEW_S,
                                 MIN_SCOREBOARD_VIEW_S);
    // Scoreboard time plus the longest wait for a new round, in milliseconds of the tree's clock.
    // `check_watchdog` compares against it while `_rotation_pending` is set.
    _rotation_deadline_ms =
        _now_ms() + static_cast<uint64_t>(std::llround((view + ROTATION_WAIT_MAX_S) * 1000.0));
    const Variant& winner = wire_field(info, "winner_team");
    const Variant& reason = wire_field(info, "reason");
    engine::log_info(
        engine::vformat("MATCH_ROUND_END: Runde vorbei (winner='%s', reason='%s') — Scoreboard %.0f s, "
                        "danach Rotation (Client bleibt im Match).",
                        winner.is_nil() ? std::string("?") : winner.stringify(),
                        reason.is_nil() ? std::string("?") : reason.stringify(), view));
}

void MatchEntry::_on_round_started()
{
    if (_rotation_pending)
    {
        // Ends the rotation as well as the watchdog: a `round_restarted` that arrives after this
        // is ignored by `_rotation`.
        _rotation_pending = false;
        engine::log_info("MATCH_ROTATION: Runde läuft wieder (round_start) — Watchdog entwaffnet.");
    }
}

// A negative argument means the tree's clock; zero or more is taken as the time itself. It fires
// once, from the deadline onwards, because the flag is cleared before leaving.
void MatchEntry::check_watchdog(int64_t now_ms)
{
    const uint64_t now = now_ms >= 0 ? static_cast<uint64_t>(now_ms) : _now_ms();
    if (!in_match || !_rotation_pending || now < _rotation_deadline_ms)
    {
        return;
    }
    _rotation_pending = false;
    engine::log_warning("MatchEntry: keine neue Runde nach dem Scoreboard — Fallback zurück in den Hub.");
    leave_match();
}

// --- Map watch and rotation ---

void MatchEntry::_on_map_watch()
{
    JoinService* service = _join_service.get();
    // A query already running or a resync in progress makes a new question pointless, as the world
    // is about to be replaced or the answer is on its way.
    if (!in_match || _map_watch_busy || service == nullptr || service->resync_active())
    {
        return;
    }
    engine::start_task(*this, _map_watch_task());
}

engine::Task MatchEntry::_map_watch_task()
{
    JoinService* service = _join_service.get();
    if (service == nullptr)
    {
        co_return;
    }
    // Stays set across the await, so timer ticks in the meantime do not start a second query.
    _map_watch_busy = true;
    // The call reports through this member; clearing it first makes a query without an answer
    // count as no change.
    _map_watch_changed = false;
    co_await service->map_changed_on_server(_map_watch_changed);
    _map_watch_busy = false;
    // `in_match` is tested again because the player may have left while the query was running.
    if (_map_watch_changed && in_match)
    {
        engine::log_info(
            "MATCH_ROTATION: Server hat die Map gewechselt (Map-Wächter) — Welt wird nachgezogen.");
        // `_rotation` ignores calls without this flag, and a map change can be noticed here
        // without a round end having set it.
        _rotation_pending = true;
        _rotation(Dictionary{});
    }
}

void MatchEntry::_on_round_restarted(const Dictionary& info)
{
    _rotation(info);
}

void MatchEntry::_rotation(const Dictionary& info)
{
    (void)info;
    if (!in_match || !_rotation_pending)
    {
        return;
    }
    // Taken back at once, so the bridge signal and the map watch together cause one rotation, not
    // two.
    _rotation_pending = false;
    if (JoinService* service = _join_service.get())
    {
        // Makes sure `resync_data_ready` is connected before the data is requested.
        _follow(service);
        if (service->begin_round_resync())
        {
            engine::log_info("MATCH_ROTATION: neue Runde — Spawn-Daten der nächsten Map werden angefordert.");
            _arm_resync_wait(_resync_token);
            // From here either `_on_resync_data` or the timeout carries on to `_rotation_spawn`.
            return;
        }
    }
    engine::log_warning("MatchEntry: Rotation ohne Spawn-Resync (kein Peer/JoinService) — Spawn ohne neue "
                        "Map-Daten.");
    _rotation_spawn();
}

// Waits for the new map's data and, if none comes, goes on with the old. The token is the one
// valid when the wait began: a respawn or `_rotation_spawn` raises it, and the timer then ends
// without effect.
void MatchEntry::_arm_resync_wait(uint64_t token)
{
    get_tree()->create_timer(RESYNC_WAIT_MAX_S, this, [this, token] {
        if (!in_match || token != _resync_token)
        {
            return;
        }
        JoinService* service = _join_service.get();
        if (service != nullptr && service->map_busy())
        {
            // The service is still busy with the map, so another full wait begins under the same
            // token.
            _arm_resync_wait(token);
            return;
        }
        engine::log_warning(
            "MatchEntry: keine Spawn-Daten der neuen Map (Resync-Timeout) — Runde mit den alten "
            "Daten fortsetzen.");
        _rotation_spawn();
    });
}

void MatchEntry::_on_resync_data(const Dictionary& data)
{
    if (!in_match)
    {
        return;
    }
    // Stored first, as `_build_world` reads it from the member.
    _spawn_data = data;
    engine::SceneTree* tree = get_tree();
    if (auto* bridge = tree->get_service<MatchBridge>(MatchBridge::NODE_NAME))
    {
        bridge->apply_resync_spawn_data(data);
    }
    engine::Node3D* old_world = _world.get();
    // Copied before `_build_world` overwrites it in the store. Weapons are handed out and stowed
    // again only if the new map brings a different loadout, so otherwise the player's weapons are
    // left alone.
    const Dictionary old_loadout = LoadoutStore::map_loadout();
    std::unique_ptr<engine::Node3D> built = _build_world();
    if (LoadoutStore::map_loadout() != old_loadout)
    {
        _apply_loadout();
        LoadoutStow::restart(*tree);
    }
    _world = engine::ObjectRef<engine::Node3D>(built.get());
    if (engine::Node3D* hub = _hub.get())
    {
        hub->add_child(std::move(built));
    }
    if (old_world != nullptr)
    {
        // The old world goes after the new one has been attached, so the hub is not without ground
        // in between.
        old_world->queue_free();
    }
    _set_rig_for_world();
    const auto* teams = wire_field(data, "teams").get_if<Array>();
    engine::log_info(engine::vformat("MATCH_ROTATION: Arena für die neue Runde neu gebaut (%d Teams).",
                                     static_cast<int64_t>(teams != nullptr ? teams->size() : 0)));
    // The spawn is requested last, when the new world stands; the respawn it leads to places the
    // player through `_on_respawn`.
    _rotation_spawn();
}

void MatchEntry::_rotation_spawn()
{
    auto* state = get_tree()->get_service<MatchState>(MatchState::NODE_NAME);
    if (state == nullptr)
    {
        return;
    }
    const engine::ObjectRef<MatchEntry> self(this);
    // Asks for the spawn used last, or 0 if none has been chosen yet, which a negative id marks.
    state->request_spawn(state->last_spawn_id >= 0 ? state->last_spawn_id : 0);
    if (!self)
    {
        return;
    }
    // The new token cancels a pending resync wait and belongs to the fallback below, which a
    // respawn in turn cancels.
    const uint64_t token = ++_resync_token;
    get_tree()->create_timer(RESYNC_FALLBACK_S, this, [this, token] {
        auto* st = get_tree()->get_service<MatchState>(MatchState::NODE_NAME);
        // Steps in only if the round is still held at its end; a round that started normally has
        // already changed the phase.
        if (!in_match || token != _resync_token || st == nullptr || st->phase != Phase::ROUND_END)
        {
            return;
        }
        engine::log_warning("MatchEntry: kein respawned nach der Rotation — Runde lokal freigeschaltet.");
        // Feeds the start event in locally, so the player is not stuck on the ended round when the
        // server's answer fails to come.
        st->apply_server_event(Variant(Dictionary{{"type", "round_start"}}));
    });
}

// --- Leaving ---

void MatchEntry::leave_match()
{
    if (!in_match)
    {
        return;
    }
    const engine::ObjectRef<MatchEntry> self(this);
    // Cleared before the calls below: a `join_failed` raised while the join is cancelled then
    // finds no match and does not leave a second time.
    in_match = false;
    _rotation_pending = false;
    engine::SceneTree* tree = get_tree();
    if (auto* voice = tree->get_service<Voice>(Voice::NODE_NAME))
    {
        voice->stop_voice();
    }
    if (JoinService* service = _join_service.get())
    {
        // With a service the network side is left to it; without one, the branch below closes the
        // connection itself.
        service->cancel_join();
    }
    else
    {
        engine::MultiplayerRoot& mp = tree->extension<engine::TreeMultiplayer>().default_root();
        if (mp.has_peer() && !mp.is_offline_peer())
        {
            mp.peer()->close();
        }
        if (!mp.is_offline_peer())
        {
            // After closing, the offline peer takes the old one's place, so the multiplayer root
            // is not left with a closed connection.
            mp.set_peer(std::make_shared<engine::OfflinePeer>());
        }
        if (engine::Node* net = tree->root()->find_child(MatchNet::NODE_NAME))
        {
            net->queue_free();
        }
    }
    // Cancelling and resetting can run handlers elsewhere that delete this node, so it is tested
    // after each before members are used again.
    if (!self)
    {
        return;
    }
    if (auto* state = tree->get_service<MatchState>(MatchState::NODE_NAME))
    {
        state->reset_to_hub();
    }
    if (!self)
    {
        return;
    }
    // The hub is fully restored before `match_exited`, so listeners find the player back in it.
    _teardown();
    match_exited.emit();
    if (!self)
    {
        return;
    }
    engine::log_info("MATCH_LEAVE: Zurück im Hub (Server verlassen).");
}

// Undoes `_enter` step by step but leaves `in_match` and the signal to the callers, which clear
// the flag first and emit afterwards.
void MatchEntry::_teardown()
{
    if (engine::Node3D* world = _world.get())
    {
        world->queue_free();
    }
    // The node is freed later, so the ref is emptied now and nothing picks up the outgoing world
    // in the meantime.
    _world = {};
    // Precedes the weapon steps below, so they no longer see the loadout of the map just left.
    LoadoutStore::clear_map_loadout();
    _hide_lobby(false);
    if (engine::Node3D* origin = _xr_origin.get())
    {
        origin->set_global_transform(_saved_xform);
    }
    if (WristMenuControl* menu = _menu())
    {
        menu->set_menu_context(WristMenuControl::CONTEXT_HUB);
    }
    _set_weapon_context(HubWeaponOwner::CONTEXT_HUB);
    LoadoutStow::restart(*get_tree());
    if (PlayerRig* rig = _rig())
    {
        // Takes back the map's limits and the sprint that the match entry had set on the rig.
        rig->bounds_rect = engine::Rect2{};
        rig->terrain_follow = false;
        rig->water_level = std::numeric_limits<double>::infinity();
        rig->sprint_enabled = false;
    }
}

// --- Restart notice ---

void MatchEntry::_show_restart_notice()
{
    // The label is created once and afterwards just shown again.
    if (engine::Label3D* notice = _restart_notice.get())
    {
        notice->set_visible(true);
        return;
    }
    engine::Node3D* origin = _xr_origin.get();
    // Hung on the head camera so that it moves with the player's view; the viewport's current
    // camera stands in if none is found. With neither, no notice appears and the next call tries
    // again.
    engine::Node* camera = origin != nullptr ? origin->find_child(NODE_HEAD_CAMERA) : nullptr;
    if (camera == nullptr)
    {
        engine::Viewport* view = engine::viewport_of(this);
        camera = view != nullptr ? view->get_camera_3d() : nullptr;
    }
    if (camera == nullptr)
    {
        return;
    }
    auto* label = camera->create_child<engine::Label3D>(NODE_RESTART_NOTICE);
    label->set_text(RESTART_NOTICE_TEXT);
    label->set_pixel_size(0.002);
    label->set_font_size(48);
    label->set_outline_size(12);
    // Drawn over nearer geometry, so walls cannot cover the text.
    label->set_no_depth_test(true);
    // The camera looks along -Z, so this is 1.5 units straight ahead.
    label->set_position({0.0, 0.0, -1.5});
    _restart_notice = engine::ObjectRef<engine::Label3D>(label);
}

void MatchEntry::_hide_restart_notice()
{
    // Hidden rather than deleted, so the next restart can reuse it; does nothing if no notice was
    // created.
    if (engine::Label3D* notice = _restart_notice.get())
    {
        notice->set_visible(false);
    }
}

}  // namespace game
