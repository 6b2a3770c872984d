// The match HUD's frame: canvas and quad, attaching, the phase table, spawn, loading and connection panels,
// the held scoreboard, the debug board and the map-name lookup.
#include "game/hud/match_hud.h"

#include "engine/core/engine_context.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/string_utils.h"
#include "engine/core/timer.h"
#include "engine/net/multiplayer_root.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/render/texture.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/ui/color_rect.h"
#include "engine/ui/container.h"
#include "engine/ui/label.h"
#include "engine/ui/margin_container.h"
#include "engine/ui/range.h"
#include "engine/ui/rich_text_label.h"
#include "engine/ui/style_box.h"
#include "engine/ui/ui_viewport.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "game/hud/match_hud_pointer.h"
#include "game/hud/match_hud_util.h"
#include "game/hud/mode_strips.h"
#include "game/hud/scoreboard_panel.h"
#include "game/hud/spawn_map_view.h"
#include "game/hud/wrist_minimap.h"
#include "game/match/match_notices.h"
#include "game/match/match_state.h"
#include "game/match/mode_info.h"
#include "game/net/join_service.h"
#include "game/net/match_net.h"
#include "game/net/server_info.h"
#include "game/player/controls_map.h"
#include "game/player/settings.h"
#include "game/weapons/loadout_store.h"

#include <cmath>
#include <cstdio>

namespace game {

using hud_util::add_label;
using hud_util::standard_panel;

namespace {

/// The first join service found depth-first below `node`.
JoinService* find_join_service(engine::Node* node)
{
    // The node itself is tested before its children, so passing the service directly returns it.
    // On a miss below a child the search moves to the next sibling, and null means the whole
    // subtree holds none.
    if (auto* js = dynamic_cast<JoinService*>(node))
    {
        return js;
    }
    for (const auto& child : node->children())
    {
        if (JoinService* js = find_join_service(child.get()))
        {
            return js;
        }
    }
    return nullptr;
}

/// The XR controller with `tracker` found depth-first below `node`.
engine::XRController3D* find_controller(engine::Node* node, std::string_view tracker)
{
    // Unlike find_join_service, the search starts at the children and never tests the node itself.
    // A controller with a different tracker is not a dead end: its own subtree is still searched
    // before the next sibling.
    for (const auto& child : node->children())
    {
        if (auto* c = dynamic_cast<engine::XRController3D*>(child.get());
            c != nullptr && c->tracker() == tracker)
        {
            return c;
        }
        if (engine::XRController3D* c = find_controller(child.get(), tracker))
        {
            return c;
        }
    }
    return nullptr;
}

}  // namespace

MatchHUD::MatchHUD()
    : loadout_text(&LoadoutStore::map_loadout_text)
{
    set_name(NODE_NAME);
}

MatchHUD::~MatchHUD() = default;

// --- Build ---

void MatchHUD::_enter_tree()
{
    // The guard makes a second entry into the tree harmless: panels, timers and signal connections
    // would otherwise be created twice. It also means that MatchState is looked up just once, on
    // the first entry.
    if (_built)
    {
        return;
    }
    _built = true;
    _ms = engine::ObjectRef<MatchState>(MatchState::find(this));
    _build();
    _scoreboard_timer = create_child<engine::Timer>("ScoreboardTimer", SCOREBOARD_REQUEST_S, false);
    _scoreboard_timer->timeout.connect(this, &MatchHUD::_on_scoreboard_timer);
    _round_end_timer = create_child<engine::Timer>("RoundEndTimer", ROUND_END_TICK_S, false);
    _round_end_timer->timeout.connect(this, &MatchHUD::_on_round_end_tick);
    // The panels and both timers have to exist before this point, because _apply_phase switches
    // the panels and may stop _round_end_timer. Applying the current phase by hand covers a HUD
    // that enters in mid match, since phase_changed reports only later changes. Without a
    // MatchState the panels keep the visibility they were built with.
    if (MatchState* ms = _ms.get())
    {
        _connect_state();
        _apply_phase(ms->phase);
    }
    _mark_dirty();
}

// Builds the fixed control tree once; later code only changes texts, values and visibility of
// these panels. The controls live in the viewport's own canvas of VIEW_W by VIEW_H, and
// attach_to_camera later puts the resulting texture on a quad.
void MatchHUD::_build()
{
    _viewport = create_child<engine::UiViewport>("HUDViewport");
    _viewport->set_size({VIEW_W, VIEW_H});
    _viewport->set_transparent_background(true);
    _viewport->set_input_enabled(true);
    _viewport->set_texture_mipmaps(true);
    // Renders whenever a shown control changed, only where it changed; requests add a picture on top.
    _viewport->set_update_mode(engine::UpdateMode::ALWAYS);
    _canvas = _viewport->create_child<engine::Control>("Canvas");
    _canvas->set_anchors_preset(engine::LayoutPreset::FULL_RECT);
    _canvas->set_mouse_filter(engine::MouseFilter::IGNORE);

    _build_play_layer();
    _build_death_panel();
    _build_spawn_panel();
    _build_round_start();
    _build_round_end();
    _build_loading_panel();
    _build_connection_overlay();
    scoreboard_panel = _canvas->create_child<ScoreboardPanel>("ScoreboardPanel");
    scoreboard_panel->hide_panel();

    _ui_tick = create_child<engine::Timer>("UiTick", UI_TICK_S, false);
    _ui_tick->timeout.connect(this, &MatchHUD::_on_ui_tick);
    _ui_tick->start();
}

void MatchHUD::_build_spawn_panel()
{
    spawn_panel = standard_panel(_canvas, "SpawnPanel", "SPAWN WÄHLEN");
    spawn_map = spawn_panel->create_child<SpawnMapView>("SpawnMap");
    // Subtracting the width and halving the rest centres the map. The wait label below gets the
    // same rectangle on purpose: _rebuild_spawn_map shows exactly one of the two, so the text
    // takes the place of an empty map.
    spawn_map->set_position({(VIEW_W - 580.0) / 2.0, 84.0});
    spawn_map->set_size({580.0, 320.0});
    spawn_map->point_selected.connect(this, &MatchHUD::_on_point_selected);
    spawn_wait_label = add_label(spawn_panel, "WaitLabel", "Warte auf Spawn-Punkte ...", 26,
                                 engine::Color{1.0, 1.0, 1.0, 0.7});
    spawn_wait_label->set_position({(VIEW_W - 580.0) / 2.0, 84.0});
    spawn_wait_label->set_size({580.0, 320.0});
    spawn_wait_label->set_vertical_alignment(engine::VAlign::CENTER);
    spawn_wait_label->set_visible(false);
    spawn_countdown_label = add_label(spawn_panel, "CountdownLabel", "", 30, engine::Color{1.0, 0.85, 0.4});
    spawn_countdown_label->set_position({0.0, VIEW_H - 92.0});
    spawn_countdown_label->set_size({double(VIEW_W), 40.0});
    // demo_keys is read here, while the panel is built, so it must be set before the HUD first
    // enters the tree. Setting it afterwards adds neither the hint nor the key handler.
    if (demo_keys)
    {
        auto* hint = add_label(spawn_panel, "DemoHint", "(Demo-Desktop: Taste 1..9)", 20,
                               engine::Color{1.0, 1.0, 1.0, 0.5});
        hint->set_position({0.0, VIEW_H - 46.0});
        hint->set_size({double(VIEW_W), 28.0});
        _viewport->unhandled_input.connect(this, [this](const engine::InputEvent& ev) {
            MatchState* ms = _ms.get();
            // The handler stays connected for the life of the HUD, so the phase check is what
            // keeps digit keys from requesting a spawn during play.
            if (ms == nullptr || ms->phase != Phase::SPAWN_SELECT || ev.type != engine::InputEventType::KEY ||
                !ev.pressed)
            {
                return;
            }
            // Keys count from 1 while the array counts from 0. Digit 3 gives n = 3 and reads
            // spawn_points[2]; with only two points it is rejected by the size check. Digit 0 and
            // keys outside the digit row give an n outside 1 to 9 and are dropped as well.
            const int n = static_cast<int>(ev.key) - static_cast<int>(engine::Key::DIGIT_0);
            if (n < 1 || n > 9 || n > static_cast<int>(ms->spawn_points.size()))
            {
                return;
            }
            const engine::Dictionary entry = ms->spawn_points[size_t(n - 1)].as_dictionary();
            // The request carries the id stored in the entry. An entry without an id, or with one
            // that does not read as an integer, falls back to its array position, so digit 3 then
            // requests 2.
            ms->request_spawn(static_cast<int>(entry.get("id", n - 1).as_int(n - 1)));
        });
    }
    spawn_panel->set_visible(false);
}

void MatchHUD::_build_loading_panel()
{
    loading_panel = standard_panel(_canvas, "LoadingPanel", "");
    loading_label =
        add_label(loading_panel, "LoadingLabel", "Map wird geladen ...", 34, engine::Color::WHITE);
    loading_label->set_position({0.0, 170.0});
    loading_label->set_size({double(VIEW_W), 44.0});
    loading_bar = loading_panel->create_child<engine::ProgressBar>("LoadingBar");
    // The range is 0 to 1 because _on_map_load_progress passes the reported fraction to the bar
    // without scaling it.
    loading_bar->set_min(0.0);
    loading_bar->set_max(1.0);
    loading_bar->set_step(0.0);
    loading_bar->set_value(0.0);
    loading_bar->set_position({(VIEW_W - 440.0) / 2.0, 240.0});
    loading_bar->set_size({440.0, 26.0});
    loading_bar->set_mouse_filter(engine::MouseFilter::IGNORE);
    loading_panel->set_visible(false);
}

void MatchHUD::_build_connection_overlay()
{
    auto* box = _canvas->create_child<engine::PanelContainer>("ConnectionOverlay");
    auto style = std::make_shared<engine::StyleBoxFlat>();
    style->bg_color = engine::Color{0.7, 0.15, 0.05, 0.92};
    style->set_content_margin_all(10.0);
    box->add_theme_stylebox_override("panel", style);
    box->set_position({(VIEW_W - 600.0) / 2.0, 120.0});
    box->set_size({600.0, 0.0});
    box->set_mouse_filter(engine::MouseFilter::IGNORE);
    connection_label = box->create_child<engine::Label>("ConnectionLabel");
    connection_label->add_theme_font_size_override("font_size", 24);
    connection_label->add_theme_color_override("font_color", engine::Color::WHITE);
    connection_label->set_autowrap(true);
    connection_overlay = box;
    connection_overlay->set_visible(false);
}

// Expects a live MatchState and dereferences it unchecked; _enter_tree calls this only after
// testing the reference. The handlers write straight into labels and panels, which is why the
// build has to come first.
void MatchHUD::_connect_state()
{
    MatchState* ms = _ms.get();
    ms->phase_changed.connect(this, &MatchHUD::_on_phase_changed);
    ms->match_time_remaining_changed.connect(this, &MatchHUD::_on_time);
    ms->team_scores_changed.connect(this, &MatchHUD::_on_scores);
    ms->kill_feed_added.connect(this, &MatchHUD::_on_kill);
    ms->hp_changed.connect(this, &MatchHUD::_on_hp);
    ms->hit_confirmed.connect(this, &MatchHUD::_on_hit);
    ms->death_started.connect(this, &MatchHUD::_on_death);
    ms->respawn_countdown_tick.connect(this, &MatchHUD::_on_respawn_tick);
    ms->spawn_select_opened.connect(this, &MatchHUD::_on_spawn_opened);
    ms->spawn_auto_countdown_tick.connect(this, &MatchHUD::_on_spawn_auto_tick);
    ms->round_start_countdown_started.connect(this, &MatchHUD::_on_round_start_started);
    ms->round_start_countdown_tick.connect(this, &MatchHUD::_on_round_start_tick);
    ms->round_started.connect(this, &MatchHUD::_on_round_started);
    ms->round_ended.connect(this, &MatchHUD::_on_round_ended);
    ms->map_load_started.connect(this, &MatchHUD::_on_map_load_started);
    ms->map_load_progress.connect(this, &MatchHUD::_on_map_load_progress);
    ms->connection_changed.connect(this, &MatchHUD::_on_connection);
    ms->scoreboard_updated.connect(this, &MatchHUD::_on_scoreboard_updated);
    engine::SceneTree* tree = get_tree();
    auto* notice = dynamic_cast<RoundRestartNotice*>(tree->root()->find_child(RoundRestartNotice::NODE_NAME));
    // The restart notice is optional. It is looked up by name at this moment only, so a match
    // without such a node simply gets no connection.
    if (notice != nullptr)
    {
        notice->round_restarted.connect(this, &MatchHUD::_on_round_restarted);
    }
}

// The null check lets callers ask for a redraw before the canvas has been built.
void MatchHUD::_mark_dirty()
{
    if (_viewport != nullptr)
    {
        _viewport->request_render();
    }
}

// --- Attaching ---

void MatchHUD::attach_to_camera(engine::Camera3D* camera, double distance, double width)
{
    // Attaching again to the same camera is a no-op, so callers may repeat it. A different camera
    // gets a new quad, and the old one is queued for deletion rather than destroyed during this
    // call.
    if (camera == nullptr || _camera.get() == camera)
    {
        return;
    }
    if (engine::MeshInstance3D* old = _quad.get())
    {
        old->queue_free();
    }
    _camera = engine::ObjectRef<engine::Camera3D>(camera);
    // The height follows from the width and the canvas ratio, so the page is not stretched. For a
    // canvas twice as wide as high, a width of 1.0 would give a height of 0.5.
    const engine::Vector2 size{width, width * VIEW_H / double(VIEW_W)};
    auto* quad = camera->create_child<engine::MeshInstance3D>("MatchHUDQuad");
    quad->set_mesh(std::make_shared<engine::QuadMesh>(size));
    auto mat = std::make_shared<engine::StandardMaterial3D>();
    mat->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
    mat->transparency = engine::StandardMaterial3D::Transparency::ALPHA;
    // Without the depth test the HUD stays readable when a wall or an object is nearer to the eye
    // than the quad.
    mat->no_depth_test = true;
    mat->cull_mode = engine::StandardMaterial3D::CullMode::DISABLED;
    mat->texture_filter = engine::StandardMaterial3D::TextureFilter::LINEAR_WITH_MIPMAPS;
    // The texture is assigned only here, and a repeated call for the same camera returns early, so
    // the canvas should already be built when the HUD is attached.
    if (_viewport != nullptr)
    {
        mat->albedo_texture = _viewport->get_texture();
    }
    quad->set_material_override(mat);
    quad->set_position({0.0, 0.0, -distance});
    _quad = engine::ObjectRef<engine::MeshInstance3D>(quad);
    auto* body = quad->create_child<engine::StaticBody>("HUDScreenBody");
    body->set_collision_layer(PANEL_LAYER);
    // An empty mask means the body looks for no collisions itself; it exists to be found on
    // PANEL_LAYER. Its box has the same width and height as the quad, so a hit on the body
    // corresponds to a place on the visible page.
    body->set_collision_mask(0);
    body->add_child(std::make_unique<engine::CollisionShape>(
        "CollisionShape", engine::PhysicsShape::box({size.x, size.y, 0.02})));
    _hud_body = engine::ObjectRef<engine::StaticBody>(body);
    _bind_controllers(camera);
    _build_wrist_minimap(camera);
}

void MatchHUD::_bind_controllers(engine::Camera3D* camera)
{
    // A set _controller marks the binding as done. Attaching to another camera must not connect
    // the buttons again, or one press would be handled twice. The failure paths below leave it
    // unset, so a later attach to a different camera tries once more.
    if (_controller)
    {
        return;
    }
    engine::XROrigin3D* origin = nullptr;
    // Climbs through all ancestors, so nodes may sit between the camera and the XR origin. The
    // controllers are then searched below that origin.
    for (engine::Node* n = camera->parent(); n != nullptr; n = n->parent())
    {
        if ((origin = dynamic_cast<engine::XROrigin3D*>(n)) != nullptr)
        {
            break;
        }
    }
    if (origin == nullptr)
    {
        engine::log_info("HUD_SCOREBOARD: Bind fehlgeschlagen — kein XROrigin3D über der Kamera.");
        return;
    }
    engine::XRController3D* right = find_controller(origin, ControlsMap::TRACKER_RIGHT);
    if (right == nullptr)
    {
        engine::log_info(
            "HUD_SCOREBOARD: Bind fehlgeschlagen — rechte Hand nicht gefunden (tracker right_hand "
            "unter " +
            origin->name() + ").");
        return;
    }
    _controller = engine::ObjectRef<engine::XRController3D>(right);
    // Both hands are connected because the scoreboard binding may name either one; _on_button does
    // the filtering. The right hand is required, as it also carries the pointer, whereas a missing
    // left hand is skipped.
    for (engine::XRController3D* c : {right, find_controller(origin, ControlsMap::TRACKER_LEFT)})
    {
        if (c == nullptr)
        {
            continue;
        }
        c->button_pressed.connect(
            this, [this, ref = engine::ObjectRef<engine::XRController3D>(c)](const std::string& action) {
                _on_button(action, ref.get(), true);
            });
        c->button_released.connect(
            this, [this, ref = engine::ObjectRef<engine::XRController3D>(c)](const std::string& action) {
                _on_button(action, ref.get(), false);
            });
    }
    auto* pointer = right->create_child<MatchHUDPointer>(MatchHUDPointer::NODE_NAME);
    pointer->setup(this);
    engine::log_info("HUD_POINTER: VR-Pointer für HUD-Spawn-Panel an rechter Hand.");
    const engine::Node* settings = get_tree()->get_service(Settings::NODE_NAME);
    engine::log_info("HUD_SCOREBOARD: Scoreboard-Taste gebunden (Belegung: " +
                     std::string(ControlsMap::binding(settings, ControlsMap::SLOT_SCOREBOARD)) + ").");
}

void MatchHUD::_build_wrist_minimap(engine::Camera3D* camera)
{
    if (wrist_minimap)
    {
        return;
    }
    // Stricter than the controller search: the XR origin must be the direct parent of the camera,
    // and the hands are found by node name instead of tracker. If any of them is missing, nothing
    // is created and wrist_minimap stays unset, so a later attach can try again.
    auto* origin = dynamic_cast<engine::XROrigin3D*>(camera->parent());
    if (origin == nullptr)
    {
        return;
    }
    auto* left = dynamic_cast<engine::Node3D*>(origin->find_child("LeftHand"));
    auto* right = dynamic_cast<engine::Node3D*>(origin->find_child("RightHand"));
    if (left == nullptr || right == nullptr)
    {
        return;
    }
    // The minimap mounts itself on the wrist the settings choose and belongs to that hand from then on.
    auto* minimap = new WristMinimap();
    wrist_minimap = engine::ObjectRef<WristMinimap>(minimap);
    minimap->setup(camera, left, right, left->find_child("WristMenu"));
}

// --- Phases ---

void MatchHUD::_on_phase_changed(Phase new_phase, Phase old_phase)
{
    (void)old_phase;
    _apply_phase(new_phase);
    _mark_dirty();
}

void MatchHUD::_apply_phase(Phase phase)
{
    // A phase change closes a held scoreboard, which also stops its request timer. If the player
    // is still holding the button, the later release finds the board already closed, and a new
    // press is needed to open it.
    if (_scoreboard_open)
    {
        set_scoreboard_hold(false);
    }
    // Each panel is tied to its own phase, so at most one of these is visible at a time, and
    // leaving a phase hides its panel without separate cleanup.
    hud_root->set_visible(phase == Phase::ACTIVE);
    death_panel->set_visible(phase == Phase::DEATH_WAIT);
    spawn_panel->set_visible(phase == Phase::SPAWN_SELECT);
    _update_round_start_gate();
    round_end_panel->set_visible(phase == Phase::ROUND_END);
    if (phase != Phase::ROUND_END)
    {
        _round_end_timer->stop();
    }
    const bool loading = phase == Phase::MAP_LOADING || phase == Phase::ROTATION_LOAD;
    loading_panel->set_visible(loading);
    MatchState* ms = _ms.get();
    // The visibility depends on the phase alone, but the text needs MatchState. When that is gone,
    // the panel still appears with its previous text.
    if (loading && ms != nullptr)
    {
        loading_label->set_text("Lade: " + ms->current_map);
    }
    if (phase == Phase::SPAWN_SELECT)
    {
        _rebuild_spawn_map();
    }
    else if (phase == Phase::DEATH_WAIT && ms != nullptr)
    {
        death_board->set_text(death_board_text(ms->scoreboard_rows));
    }
    _refresh_map_label();
    if (phase == Phase::ACTIVE)
    {
        get_tree()->call_deferred(this, [this] { _show_hold_hint(); });
    }
}

// --- Spawn panel ---

void MatchHUD::_rebuild_spawn_map()
{
    MatchState* ms = _ms.get();
    if (ms == nullptr)
    {
        return;
    }
    engine::Dictionary team_colors{{"A", "38e06a"}, {"B", "ff5555"}};
    engine::Dictionary layout;
    // The variant is kept in a local because teams points into it; taking the pointer from a
    // temporary would leave it dangling in the test below.
    const engine::Variant teams_value = ms->spawn_map.get("teams");
    const engine::Array* teams = teams_value.get_if<engine::Array>();
    // On a respawn the current spawn points win over the stored map, even if that map has teams.
    // Otherwise a stored map with at least one team is used as it is. With neither, the layout is
    // built from the points; an empty list then normally leads to the wait label.
    if (ms->spawn_from_respawn && !ms->spawn_points.empty())
    {
        layout = SpawnMapView::build_data(ms->spawn_points, team_colors);
    }
    else if (teams != nullptr && !teams->empty())
    {
        layout = ms->spawn_map;
    }
    else
    {
        layout = SpawnMapView::build_data(ms->spawn_points, team_colors);
    }
    spawn_map->setup(layout);
    const bool empty = spawn_map->teams().empty();
    spawn_wait_label->set_visible(empty);
    spawn_map->set_visible(!empty);
    // A panel opened without an automatic pick shows no countdown of an earlier respawn.
    spawn_countdown_label->set_text("");
}

void MatchHUD::_on_spawn_opened(const engine::Array& points)
{
    (void)points;
    // The points are read from MatchState and not from the signal's argument, so MatchState must
    // have stored them before it emits. _apply_phase rebuilds the map too, which makes the order
    // of phase change and opening signal irrelevant.
    refresh_loadout_label();
    _rebuild_spawn_map();
    _mark_dirty();
}

void MatchHUD::_on_spawn_auto_tick(double seconds_left)
{
    if (seconds_left > 0.0)
    {
        // Rounding up keeps the text from showing zero while time is left: 2.1 seconds reads as 3
        // and 0.4 as 1. At zero or below, the text without a number takes over.
        spawn_countdown_label->set_text("Respawn in " + std::to_string(int64_t(std::ceil(seconds_left))) +
                                        " — automatische Wahl");
    }
    else
    {
        spawn_countdown_label->set_text("Respawn automatisch ...");
    }
    _mark_dirty();
}

void MatchHUD::_on_point_selected(const std::string& point_id)
{
    MatchState* ms = _ms.get();
    if (ms == nullptr)
    {
        return;
    }
    // The map knows its points by string id, while the request needs an index, so MatchState
    // translates. A negative result means the id is not among the current points; it is logged and
    // no request goes out.
    const int index = ms->spawn_index_for_point_id(point_id);
    if (index < 0)
    {
        engine::log_warning("MatchHUD: Spawn-Punkt '" + point_id + "' nicht in MatchState.spawn_points");
        return;
    }
    engine::log_info("HUD_SPAWN: Karten-Wahl '" + point_id + "' -> Spawn-Index " + std::to_string(index));
    ms->request_spawn(index);
}

// --- Loading and connection ---

void MatchHUD::_on_map_load_started(const std::string& map_name)
{
    // The map name comes from the signal here and from MatchState in _apply_phase, so the label is
    // filled whichever arrives first. The bar is reset because it would otherwise start at the
    // value of the previous load.
    loading_label->set_text("Lade: " + map_name);
    loading_bar->set_value(0.0);
    _refresh_map_label();
    _mark_dirty();
}

void MatchHUD::_on_map_load_progress(double fraction)
{
    loading_bar->set_value(fraction);
    _mark_dirty();
}

void MatchHUD::_on_connection(const std::string& state, const std::string& message)
{
    connection_overlay->set_visible(state != "ok");
    // Every state, "ok" included, advances the token and thereby cancels a pending hide. If
    // "rejoined" stores token 5 and "lost" then raises it to 6, the timer sees 5 against 6 and
    // leaves the new message standing.
    ++_rejoin_token;
    if (state == "interrupted")
    {
        connection_label->set_text("Verbindung gestört — " + message +
                                   "\n(Spieler wird sofort aus dem Match entfernt; Rejoin möglich)");
    }
    else if (state == "rejoined")
    {
        connection_label->set_text("Rejoin erfolgreich — deine Punkte bleiben erhalten.");
        get_tree()->create_timer(REJOIN_HIDE_S, this, [this, token = _rejoin_token] {
            // A later connection state owns the overlay.
            if (token != _rejoin_token)
            {
                return;
            }
            connection_overlay->set_visible(false);
            _mark_dirty();
        });
    }
    else if (state == "lost")
    {
        connection_label->set_text("Verbindung verloren — " + message +
                                   "\nRejoin: Server-Browser -> Server wählen. Punkte bleiben erhalten.");
    }
    else
    {
        connection_label->set_text(message);
    }
    _mark_dirty();
}

// --- Held scoreboard ---

void MatchHUD::_on_button(const std::string& action, engine::XRController3D* controller, bool pressed)
{
    if (controller == nullptr || get_tree() == nullptr)
    {
        return;
    }
    const engine::Node* settings = get_tree()->get_service(Settings::NODE_NAME);
    // The binding is read on each button event, so a changed setting applies at once without
    // reconnecting the controllers.
    const std::string_view binding = ControlsMap::binding(settings, ControlsMap::SLOT_SCOREBOARD);
    if (!ControlsMap::matches(binding, controller->tracker(), action))
    {
        return;
    }
    if (pressed)
    {
        engine::log_info("HUD_SCOREBOARD: Scoreboard-Taste gedrückt (" + action + ") — Overlay an.");
    }
    // Press and release take the same path, and the pressed flag becomes the hold state, so the
    // board is open exactly as long as the button asks for it unless a phase change closes it
    // first.
    set_scoreboard_hold(pressed);
}

void MatchHUD::set_scoreboard_hold(bool active)
{
    if (active == _scoreboard_open || scoreboard_panel == nullptr)
    {
        _mark_dirty();
        return;
    }
    _scoreboard_open = active;
    if (active)
    {
        scoreboard_panel->show_panel();
        // Resetting the flag here limits the message about a missing MatchNet to one per hold,
        // although the timer repeats the request.
        _wire_warned = false;
        MatchState* ms = _ms.get();
        // A non-negative _board_team_a serves as the sign that apply_scoreboard has stored a
        // table; that table is shown first, even if it is from an earlier hold. Before that, the
        // rows of MatchState fill the board, with -1 as the time when no positive time is known.
        if (_board_team_a >= 0)
        {
            _feed_scoreboard(_board_rows, _board_time_remaining);
        }
        else if (ms != nullptr)
        {
            _feed_scoreboard(ms->scoreboard_rows,
                             ms->match_time_remaining > 0.0 ? ms->match_time_remaining : -1.0);
        }
        // The first request goes out immediately, so fresh rows need not wait for a full timer
        // period. The timer then repeats it until the board closes.
        _request_scoreboard();
        _scoreboard_timer->start();
    }
    else
    {
        scoreboard_panel->hide_panel();
        _scoreboard_timer->stop();
    }
    _mark_dirty();
}

void MatchHUD::_feed_scoreboard(const engine::Array& rows, double time_remaining)
{
    MatchState* ms = _ms.get();
    scoreboard_panel->set_rows(rows, _local_peer_id(), ms != nullptr ? ms->my_name : std::string());
    const std::string map = resolve_map_name();
    scoreboard_panel->set_match_info(map.empty() ? "unbekannt" : map, time_remaining);
    _refresh_map_label();
}

MatchNet* MatchHUD::wire() const
{
    return dynamic_cast<MatchNet*>(_wire.get());
}

void MatchHUD::_request_scoreboard()
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return;
    }
    engine::MultiplayerRoot& mp = tree->extension<engine::TreeMultiplayer>().default_root();
    auto* net = dynamic_cast<MatchNet*>(tree->root()->find_child(MatchNet::NODE_NAME));
    if (net == nullptr)
    {
        if (!_wire_warned)
        {
            _wire_warned = true;
            const bool peer = mp.has_peer() && !mp.is_offline_peer();
            engine::log_info(
                std::string("HUD_SCOREBOARD: /root/MatchNet fehlt — kein Draht, nur Fallback (peer=") +
                (peer ? "verbunden" : "kein/Offline") + ")");
        }
        return;
    }
    // MatchNet is looked up again for every request, since the node may have been replaced.
    // Connecting only when it differs from the remembered one keeps apply_scoreboard from running
    // several times per answer, and the old node is disconnected so that it can no longer deliver
    // rows.
    if (_wire.get() != net)
    {
        if (engine::Node* old = _wire.get())
        {
            if (auto* old_net = dynamic_cast<MatchNet*>(old))
            {
                old_net->scoreboard_received.disconnect(this);
            }
        }
        _wire = engine::ObjectRef<engine::Node>(net);
        net->scoreboard_received.connect(this, &MatchHUD::apply_scoreboard);
    }
    // The signal is connected even without a session, but a request is sent only over an
    // established connection to a real peer, not the offline one.
    if (mp.has_peer() && !mp.is_offline_peer() &&
        mp.connection_status() == engine::MultiplayerRoot::ConnectionStatus::CONNECTED)
    {
        net->send_scoreboard_request();
    }
}

void MatchHUD::_on_scoreboard_timer()
{
    if (_scoreboard_open)
    {
        _request_scoreboard();
    }
}

void MatchHUD::apply_scoreboard(const engine::Array& rows, int64_t team_a, int64_t team_b,
                                double time_remaining)
{
    (void)team_b;
    // The answer is stored even when the board is already closed, for instance because the button
    // was released while the request was under way. The next hold then opens with these rows.
    _board_rows = rows;
    _board_team_a = team_a;
    _board_time_remaining = time_remaining;
    if (_scoreboard_open)
    {
        _feed_scoreboard(_board_rows, _board_time_remaining);
        _mark_dirty();
    }
}

int64_t MatchHUD::_local_peer_id() const
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return 0;
    }
    engine::MultiplayerRoot& mp = tree->extension<engine::TreeMultiplayer>().default_root();
    // Zero stands for having no peer, the same value that is returned outside the tree.
    return mp.has_peer() ? mp.unique_id() : 0;
}

// --- Debug board and mode strips ---

bool MatchHUD::debug_board_enabled() const
{
    // A negative override means undecided and leaves the choice to the environment variable. From
    // zero up the override is final: 1 turns the board on, any other value off.
    if (debug_board_override >= 0)
    {
        return debug_board_override == 1;
    }
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr || tree->context() == nullptr)
    {
        return false;
    }
    // Only the exact text "1" enables the board; an unset variable or a value such as "true"
    // leaves it off.
    return tree->context()->env().get_env(DEBUG_ENV).value_or("") == "1";
}

void MatchHUD::apply_debug_board_visibility()
{
    const bool on = debug_board_enabled();
    timer_label->set_visible(on);
    scores_label->set_visible(on);
}

void MatchHUD::_on_time(double seconds_left)
{
    // A NaN or infinite time counts as 0, and negative times are clamped, so the conversion to an
    // integer stays defined. Rounding up turns 90.2 seconds into 91, which prints as 1:31.
    const int64_t s =
        std::max<int64_t>(0, int64_t(std::ceil(std::isfinite(seconds_left) ? seconds_left : 0.0)));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
    // The colour is taken from the unrounded time: 30.4 seconds shows 0:31 in white, 30.0 shows
    // 0:30 in red.
    const engine::Color color = seconds_left <= 30.0 ? engine::Color{1.0, 0.3, 0.25} : engine::Color::WHITE;
    _update_round_start_gate();
    // The clock is reported every frame; it draws once per displayed second (or colour change).
    if (timer_label->text() != text || timer_label->get_theme_color("font_color") != color)
    {
        timer_label->set_text(text);
        timer_label->add_theme_color_override("font_color", color);
        _mark_dirty();
    }
}

void MatchHUD::_on_scores(int score_a, int score_b)
{
    scores_label->set_text("A " + std::to_string(score_a) + "  :  " + std::to_string(score_b) + " B");
    _update_round_start_gate();
    _mark_dirty();
}

void MatchHUD::set_conquest(const std::string& mode, const engine::Array& cps, int64_t score_a,
                            int64_t score_b, int64_t target)
{
    conquest_strip->apply(mode, cps, score_a, score_b, target);
    // The score line needs both the debug board and a mode with team scores. The mode tested is
    // the global ModeInfo::mode, not the argument, so a state arriving for another mode does not
    // decide the visibility.
    scores_label->set_visible(debug_board_enabled() &&
                              (ModeInfo::mode == "tdm" || ModeInfo::mode == "conquest"));
}

void MatchHUD::set_mode_state(const std::string& mode, const engine::Dictionary& state)
{
    if (mode == "dm")
    {
        _dm_last = state;
    }
    koth_strip->apply(mode, state);
    dm_strip->apply(mode, state, _local_peer_id());
    scores_label->set_visible(debug_board_enabled() &&
                              (ModeInfo::mode == "tdm" || ModeInfo::mode == "conquest"));
}

void MatchHUD::_on_ui_tick()
{
    // The periodic redraw is requested only while this strip is visible, so at other times the
    // tick costs no extra picture.
    if (koth_strip != nullptr && koth_strip->is_visible())
    {
        _mark_dirty();
    }
}

// --- Map name ---

std::string MatchHUD::short_map_name(std::string_view path)
{
    // Accepts both slash styles, so the path may come from either kind of system.
    // "maps/old_town.vtmap" becomes "old_town.vtmap", then "old_town" and finally "old town". A
    // name without a slash or suffix passes through with only underscores and outer blanks
    // changed.
    const size_t cut = path.find_last_of("/\\");
    std::string s(cut == std::string_view::npos ? path : path.substr(cut + 1));
    for (std::string_view suffix : {".vtmap", ".map"})
    {
        const size_t at = s.find(suffix);
        if (at != std::string::npos)
        {
            s.erase(at, suffix.size());
        }
    }
    for (char& c : s)
    {
        if (c == '_')
        {
            c = ' ';
        }
    }
    return std::string(engine::strip_edges(s));
}

std::string MatchHUD::resolve_map_name() const
{
    MatchState* ms = _ms.get();
    // The map of the running match has priority; the server entry of the join service fills in
    // while MatchState has no name yet. An empty result means unknown, which the scoreboard shows
    // as "unbekannt" while the map label hides itself.
    if (ms != nullptr && !ms->current_map.empty())
    {
        return short_map_name(ms->current_map);
    }
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return "";
    }
    if (JoinService* js = find_join_service(tree->root()))
    {
        if (const ServerInfoPtr& info = js->active_info(); info != nullptr && !info->map.empty())
        {
            return short_map_name(info->map);
        }
    }
    return "";
}

void MatchHUD::_refresh_map_label()
{
    const std::string name = resolve_map_name();
    map_label->set_text(name);
    map_label->set_visible(!name.empty());
    _mark_dirty();
}

}  // namespace game
