// MatchHUD: the local player's in-match display, the bridge's child "MatchHUD": one 1024 x 512 canvas on a
// quad before the camera, one layer per match phase, the connection notice and the held scoreboard.
#pragma once

#include "engine/core/object.h"
#include "engine/core/variant.h"
#include "engine/math/color.h"
#include "engine/math/rect2.h"
#include "engine/scene/node_3d.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace engine {
class Camera3D;
class Control;
class Label;
class MeshInstance3D;
class ProgressBar;
class RichTextLabel;
class StaticBody;
class Timer;
class Tween;
class UiViewport;
class VBoxContainer;
class XRController3D;
}  // namespace engine

namespace game {

class ConquestStrip;
class DmStrip;
class KothStrip;
class MatchHUDPointer;
class MatchNet;
class MatchState;
class ScoreboardPanel;
class SpawnMapView;
class WristMinimap;
enum class Phase;

/// The HUD follows `MatchState` through its signals; every handler ends with one redraw request
/// (`_mark_dirty`), which sets the viewport to render once at the next render stage, so an unchanging HUD
/// costs no rendering. The canvas layers, in drawing order: `hud_root` (ACTIVE), `death_panel`
/// (DEATH_WAIT), `spawn_panel` (SPAWN_SELECT), `round_start_overlay` (ROUND_START of a fresh round),
/// `round_end_panel` (ROUND_END), `loading_panel` (MAP_LOADING, ROTATION_LOAD), `connection_overlay`
/// (connection state other than "ok") and `scoreboard_panel` (while the scoreboard button is held).
/// Built once when it first enters the tree; afterwards only shown, hidden and refilled.
class MatchHUD : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = "MatchHUD";
    static constexpr double DEFAULT_DISTANCE_M = 1.0;
    static constexpr double DEFAULT_WIDTH_M = 1.0;
    static constexpr int VIEW_W = 1024;
    static constexpr int VIEW_H = 512;
    static constexpr uint32_t PANEL_LAYER = 16;
    static constexpr double ROUND_FRESH_WINDOW_S = 45.0;
    static constexpr double HOLD_HINT_SHOW_S = 6.0;
    static constexpr double HOLD_HINT_FADE_S = 1.2;
    static constexpr double SCOREBOARD_REQUEST_S = 2.0;
    static constexpr double ROUND_END_TICK_S = 1.0;
    static constexpr double UI_TICK_S = 0.25;
    static constexpr double REJOIN_HIDE_S = 4.0;
    // The play layer's places (canvas pixels). The mode strips hold the top band's middle (x 212..812, down
    // to y 124); below it the kill feed stands on the left, and the map, loadout and debug lines on the
    // right, clear of the hit marker in the middle, so nothing overlaps.
    static constexpr double STRIP_BAND_BOTTOM = 124.0;
    static constexpr engine::Rect2 KILL_FEED_RECT{{16.0, 132.0}, {466.0, 170.0}};
    static constexpr engine::Rect2 MAP_LINE_RECT{{548.0, 132.0}, {456.0, 28.0}};
    static constexpr engine::Rect2 LOADOUT_LINE_RECT{{548.0, 162.0}, {456.0, 28.0}};
    static constexpr engine::Rect2 TIMER_RECT{{548.0, 194.0}, {456.0, 48.0}};
    static constexpr engine::Rect2 SCORES_RECT{{548.0, 244.0}, {456.0, 38.0}};
    static constexpr int MAX_FEED_LINES = 5;
    /// Names, weapon names and team names the server sends are shown printable only and cut to this many
    /// code points (kill feed, round-end title and top line).
    static constexpr size_t MAX_SERVER_TEXT_CHARS = 24;
    /// A kill line's names are never cut shorter than this many characters (a line that is still too wide
    /// then reaches past the feed's right edge).
    static constexpr size_t MIN_FEED_NAME_CHARS = 4;
    static constexpr double FEED_SHOW_S = 6.0;
    static constexpr double FEED_FADE_S = 1.5;
    static constexpr double HIT_HIDE_S = 0.12;
    static constexpr double KILL_HIDE_S = 0.18;
    static constexpr int FEED_FONT_SIZE = 26;
    static constexpr int FEED_OUTLINE_SIZE = 5;
    static constexpr engine::Color TEAM_A_COLOR{0x38 / 255.0, 0xe0 / 255.0, 0x6a / 255.0};
    static constexpr engine::Color TEAM_B_COLOR{1.0, 0x55 / 255.0, 0x55 / 255.0};
    static constexpr engine::Color HP_COLOR{0.3, 1.0, 0.4};
    static constexpr engine::Color HP_LOW_COLOR{1.0, 0.25, 0.2};
    static constexpr engine::Color FEED_TEXT{1.0, 1.0, 1.0, 1.0};
    static constexpr engine::Color FEED_WEAPON{0.78, 0.83, 0.9, 1.0};
    static constexpr engine::Color FEED_HEADSHOT{1.0, 0.78, 0.25, 1.0};
    static constexpr engine::Color FEED_NEUTRAL{0.86, 0.86, 0.86, 1.0};
    static constexpr engine::Color FEED_OUTLINE{0.0, 0.0, 0.0, 0.85};
    static constexpr engine::Color DRAW_COLOR{0.85, 0.85, 0.95};
    static constexpr engine::Color WIN_COLOR{0.4, 1.0, 0.5};
    static constexpr engine::Color OTHER_WIN_COLOR{1.0, 0.7, 0.3};
    static constexpr std::string_view FEED_SEPARATORS[] = {"\xC2\xBB", "\xE2\x86\x92", ">"};
    static constexpr std::string_view HOLD_HINT_TEXT = "B halten = Scoreboard";
    static constexpr std::string_view DEBUG_ENV = "VELTRANE_HUD_DEBUG";

    MatchHUD();
    ~MatchHUD() override;

    /// Hangs the quad (width x width/2, unshaded, alpha-blended, over everything, both faces) `distance`
    /// metres before `camera`, with the pointer's panel body "HUDScreenBody" (layer 16, mask 0) on it, then
    /// binds the scoreboard button and the pointer to the right-hand controller of the XR origin above the
    /// camera and builds the wrist minimap. Nothing happens for the camera it already hangs on; after that
    /// camera was freed, a new one gets everything again.
    void attach_to_camera(engine::Camera3D* camera, double distance = DEFAULT_DISTANCE_M,
                          double width = DEFAULT_WIDTH_M);
    /// A conquest state message for the conquest strip (no redraw of its own).
    void set_conquest(const std::string& mode, const engine::Array& cps, int64_t score_a, int64_t score_b,
                      int64_t target);
    /// A mode state message for the hill and deathmatch strips (no redraw of its own).
    void set_mode_state(const std::string& mode, const engine::Dictionary& state);
    /// Opens or closes the held scoreboard.
    void set_scoreboard_hold(bool active);
    /// Stores a scoreboard received on the match link (the totals are not shown) and shows it while the held
    /// scoreboard is open.
    void apply_scoreboard(const engine::Array& rows, int64_t team_a, int64_t team_b, double time_remaining);
    /// Shows or hides the debug board (clock and kill score) by `debug_board_override`.
    void apply_debug_board_visibility();
    /// The fixed map loadout's line (`loadout_text`); shown only when not empty.
    void refresh_loadout_label();
    /// Requests one render of the canvas at the next render stage.
    void _mark_dirty();

    /// The map's short name: `current_map` of MatchState, else the map of the first join service's active
    /// server; "" when neither has one.
    [[nodiscard]] std::string resolve_map_name() const;
    /// The part after the last '/' or '\', without ".vtmap" and ".map", '_' as blanks, trimmed.
    [[nodiscard]] static std::string short_map_name(std::string_view path);
    /// The kill-feed markup of an entry with `separator` between its parts; with `max_name_chars` above 0,
    /// a longer killer, weapon or victim name is cut to that many characters, the last of them "…".
    [[nodiscard]] static std::string kill_feed_markup(const engine::Dictionary& entry,
                                                      std::string_view separator, size_t max_name_chars = 0);
    /// The death panel's text scoreboard of rows.
    [[nodiscard]] static std::string death_board_text(const engine::Array& rows);
    /// Whether the debug board is enabled now.
    [[nodiscard]] bool debug_board_enabled() const;
    /// Whether the round counts as fresh for the round-start overlay.
    [[nodiscard]] bool round_is_fresh() const;

    /// -1 automatic (on when VELTRANE_HUD_DEBUG is "1"), 0 off, 1 on.
    int debug_board_override = -1;
    /// Desktop spawn keys 1..9 during the spawn choice (read when the spawn panel is built).
    bool demo_keys = false;
    /// The fixed map loadout's line; the loadout store's by default.
    std::function<std::string()> loadout_text;

    // --- What the pointer and tests read ---
    engine::UiViewport* _viewport = nullptr;
    engine::Control* _canvas = nullptr;
    engine::ObjectRef<MatchState> _ms;
    engine::ObjectRef<engine::StaticBody> _hud_body;
    engine::ObjectRef<engine::XRController3D> _controller;
    engine::ObjectRef<engine::MeshInstance3D> _quad;
    engine::ObjectRef<WristMinimap> wrist_minimap;
    bool _scoreboard_open = false;
    engine::Array _board_rows;
    int64_t _board_team_a = -1;
    double _board_time_remaining = -1.0;

    engine::Control* hud_root = nullptr;
    engine::Label* timer_label = nullptr;
    engine::Label* scores_label = nullptr;
    ConquestStrip* conquest_strip = nullptr;
    KothStrip* koth_strip = nullptr;
    DmStrip* dm_strip = nullptr;
    engine::VBoxContainer* kill_feed_box = nullptr;
    engine::Label* hp_label = nullptr;
    engine::Label* map_label = nullptr;
    engine::Label* loadout_label = nullptr;
    engine::Control* hitmarker = nullptr;
    engine::Control* hitmarker_bars[2] = {};
    engine::Label* _hold_off_hint = nullptr;

    engine::Control* death_panel = nullptr;
    engine::Label* death_killer_label = nullptr;
    engine::Label* death_countdown_label = nullptr;
    engine::RichTextLabel* death_board = nullptr;

    engine::Control* spawn_panel = nullptr;
    SpawnMapView* spawn_map = nullptr;
    engine::Label* spawn_wait_label = nullptr;
    engine::Label* spawn_countdown_label = nullptr;

    engine::Control* round_start_overlay = nullptr;
    engine::Label* round_start_number = nullptr;

    engine::Control* round_end_panel = nullptr;
    ScoreboardPanel* round_end_board = nullptr;
    engine::Label* round_end_title = nullptr;
    engine::Label* round_end_top_label = nullptr;
    engine::Label* round_end_next_label = nullptr;
    engine::Label* round_end_countdown_label = nullptr;

    engine::Control* loading_panel = nullptr;
    engine::Label* loading_label = nullptr;
    engine::ProgressBar* loading_bar = nullptr;

    engine::Control* connection_overlay = nullptr;
    engine::Label* connection_label = nullptr;

    ScoreboardPanel* scoreboard_panel = nullptr;

    engine::Timer* _scoreboard_timer = nullptr;
    engine::Timer* _round_end_timer = nullptr;
    engine::Timer* _ui_tick = nullptr;

    std::string _kill_arrow_cached;
    bool _hold_hint_shown = false;
    int64_t _round_end_remaining = 0;
    engine::Dictionary _dm_last;
    /// The hit marker's scale (1.0 for a hit, 1.6 for a kill).
    double hitmarker_scale = 1.0;

    /// The match-link node listened to for scoreboards.
    [[nodiscard]] MatchNet* wire() const;

protected:
    void _enter_tree() override;

private:
    void _build();
    void _build_play_layer();
    void _build_death_panel();
    void _build_spawn_panel();
    void _build_round_start();
    void _build_round_end();
    void _build_loading_panel();
    void _build_connection_overlay();
    void _connect_state();
    void _bind_controllers(engine::Camera3D* camera);
    void _build_wrist_minimap(engine::Camera3D* camera);

    void _apply_phase(Phase phase);
    void _rebuild_spawn_map();
    void _refresh_map_label();
    void _update_round_start_gate();
    void _feed_scoreboard(const engine::Array& rows, double time_remaining);
    void _request_scoreboard();
    void _show_hold_hint();
    [[nodiscard]] int64_t _local_peer_id() const;
    [[nodiscard]] std::string _separator();
    [[nodiscard]] std::string _next_map_guess(const engine::Dictionary& info) const;

    // MatchState handlers.
    void _on_phase_changed(Phase new_phase, Phase old_phase);
    void _on_time(double seconds_left);
    void _on_scores(int score_a, int score_b);
    void _on_kill(const engine::Dictionary& entry);
    void _on_hp(int hp, int max_hp);
    void _on_hit(bool headshot, bool killed);
    void _on_death(const std::string& killer, double respawn_seconds);
    void _on_respawn_tick(double seconds_left);
    void _on_spawn_opened(const engine::Array& points);
    void _on_spawn_auto_tick(double seconds_left);
    void _on_round_start_started(int seconds_total);
    void _on_round_start_tick(int seconds_left);
    void _on_round_started();
    void _on_round_ended(const engine::Dictionary& info);
    void _on_map_load_started(const std::string& map_name);
    void _on_map_load_progress(double fraction);
    void _on_connection(const std::string& state, const std::string& message);
    void _on_scoreboard_updated(const engine::Array& rows);
    void _on_round_restarted(const engine::Dictionary& info);
    void _on_point_selected(const std::string& point_id);
    void _on_button(const std::string& action, engine::XRController3D* controller, bool pressed);
    void _on_scoreboard_timer();
    void _on_round_end_tick();
    void _on_ui_tick();

    bool _built = false;
    bool _wire_warned = false;
    engine::ObjectRef<engine::Camera3D> _camera;
    engine::ObjectRef<engine::Node> _wire;
    engine::ObjectRef<engine::Tween> _hitmarker_tween;
    uint64_t _rejoin_token = 0;
};

}  // namespace game
