// MatchState: the local player's view of a running match, driven by server events; and its phases.
#pragma once

#include "engine/core/node.h"
#include "engine/core/scene_tree.h"
#include "engine/core/signal.h"
#include "engine/core/variant.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace game {

/// Match phases. Other parts compare these numbers, so they are fixed.
enum class Phase
{
    IDLE = 0,           ///< in the hub; the start value
    MAP_LOADING = 1,    ///< a map is loading
    SPAWN_SELECT = 2,   ///< the spawn choice is open (joining, or respawn after a death)
    ROUND_START = 3,    ///< round-start countdown
    ACTIVE = 4,         ///< playing; the match clock runs
    DEATH_WAIT = 5,     ///< dead; the death countdown runs
    ROUND_END = 6,      ///< round over; round-end board
    ROTATION_LOAD = 7,  ///< passed through from ROUND_END to MAP_LOADING when a rotation's next map loads
};

/// The match as the client sees it: phase, clock, scores, own HP, kill feed, spawn choices, round end and
/// rotation. A global service (the fixed node `MatchState` under the root), created before the first scene
/// and never recreated, so listeners connect once.
///
/// It decides nothing that is scored: every change arrives through `apply_server_event` (written by the match
/// bridge from network messages, and by match entry for its rotation fallback). Its own logic covers the time
/// between messages: the match clock, the death and round-start countdowns, the 8 s round-end timer, opening
/// the spawn choice when the death countdown ends, and one automatic spawn choice 5 s after a respawn choice
/// opens (tied to that opening by a counter, so a timer of an earlier opening does nothing).
///
/// Values of an event are read leniently with the event's defaults; a number that is not finite or does not
/// fit its field (never converted, as that would be undefined) takes the field's default with a warning.
///
/// Signals are emitted synchronously in the documented order. Any handler may free this node: the state
/// machine stops touching itself at once when that happens.
class MatchState : public engine::Node
{
public:
    static constexpr std::string_view NODE_NAME = "MatchState";
    static constexpr std::string_view TEAM_A = "A";
    static constexpr std::string_view TEAM_B = "B";
    static constexpr int MAX_KILLFEED = 5;
    static constexpr double ROUND_END_PANEL_TIME = 8.0;
    static constexpr double SPAWN_AUTO_SELECT_S = 5.0;

    MatchState();

    // --- Signals, in the order of declaration ---
    engine::Signal<Phase, Phase> phase_changed;                 ///< new, old: on every assignment
    engine::Signal<double> match_time_remaining_changed;        ///< seconds left
    engine::Signal<int, int> team_scores_changed;               ///< score A, score B
    engine::Signal<const engine::Dictionary&> kill_feed_added;  ///< the kill feed entry
    engine::Signal<int, int> hp_changed;                        ///< hp, max hp
    engine::Signal<bool, bool> hit_confirmed;                   ///< headshot, killed
    engine::Signal<const std::string&, double> death_started;   ///< killer name, respawn seconds
    engine::Signal<double> respawn_countdown_tick;              ///< seconds left; the last time 0
    engine::Signal<> death_wait_finished;
    engine::Signal<const engine::Array&> spawn_select_opened;  ///< the spawn points
    engine::Signal<int> round_start_countdown_started;         ///< seconds total, rounded up
    engine::Signal<int> round_start_countdown_tick;            ///< seconds left, rounded up
    engine::Signal<> round_started;
    engine::Signal<const engine::Dictionary&> round_ended;                      ///< last_round_info
    engine::Signal<const std::string&> map_load_started;                        ///< map name
    engine::Signal<double> map_load_progress;                                   ///< 0..1
    engine::Signal<const std::string&, const std::string&> connection_changed;  ///< state, message
    engine::Signal<const std::string&> weather_changed;                         ///< preset name
    engine::Signal<const engine::Array&> scoreboard_updated;                    ///< rows
    engine::Signal<int> spawn_requested;                                        ///< spawn index
    engine::Signal<double> spawn_auto_countdown_tick;                           ///< seconds left

    // --- Public fields (read by everybody; writers outside this class: see each) ---
    Phase phase = Phase::IDLE;
    double match_time_limit = 900.0;
    int kill_limit = 0;  ///< stored; no effect in the client
    double match_time_remaining = 0.0;
    engine::Dictionary team_scores{{"A", 0}, {"B", 0}};
    std::string my_team = "A";  ///< written by the remote-avatar manager
    int my_hp = 100;            ///< always within 0 .. my_max_hp
    int my_max_hp = 100;
    std::string my_name = "Spieler";  ///< changed only through set_my_name
    engine::Array kill_feed;          ///< the newest MAX_KILLFEED kills, oldest first
    engine::Array spawn_points;       ///< written by events and by the bridge's resync
    engine::Dictionary spawn_map;     ///< written by events and by the bridge's resync
    bool spawn_from_respawn = false;  ///< written by events and by the bridge's resync
    engine::Array scoreboard_rows;
    std::string current_map;
    std::string current_weather;
    engine::Array map_rotation;
    std::string next_map;
    std::string connection_state = "ok";
    std::string connection_message;
    double respawn_wait_seconds = 5.0;
    engine::Dictionary last_round_info;
    int last_spawn_id = -1;  ///< -1 = none; the bridge's resync may set it to 0

    /// Applies one server event (a record with "type"). Without "type": the warning
    /// "MatchState: Event ohne 'type' ignoriert: <record>"; an unknown type: "MatchState: unbekannter
    /// Event-Typ '<type>'"; neither changes anything.
    void apply_server_event(const engine::Variant& ev);
    /// True while dead, or in MAP_LOADING, SPAWN_SELECT, ROUND_START, DEATH_WAIT or ROTATION_LOAD.
    [[nodiscard]] bool player_locked() const;
    /// The spawn choice by index into spawn_points: last_spawn_id, disarms the automatic choice, emits
    /// spawn_requested. Checks no phase.
    void request_spawn(int spawn_id);
    /// The "id" (or list position) of the first spawn point whose "point_id" equals point_id; else the number
    /// point_id spells, when it is a whole number; else -1.
    [[nodiscard]] int spawn_index_for_point_id(std::string_view point_id) const;
    /// Back to the hub: IDLE, alive, no spawn choice pending, kill feed, spawn map and round info emptied;
    /// emits phase_changed(IDLE, old) once, also from IDLE. Everything else keeps its value.
    void reset_to_hub();
    void set_my_name(std::string_view name) { my_name = name; }

    /// The node `MatchState` under the root of `node`'s tree, or null.
    [[nodiscard]] static MatchState* find(const engine::Node* node);

protected:
    void _process(double delta) override;

private:
    /// Assigns the phase and emits phase_changed; leaving for any phase but SPAWN_SELECT disarms the
    /// automatic choice. False when a handler freed this node.
    bool _set_phase(Phase to);
    bool _set_hp(int hp);
    /// Opens the spawn choice if possible (see the class comment). False when a handler freed this node.
    bool _open_spawn_choice();
    bool _start_map_load(const std::string& map, bool rotation);
    void _on_auto_spawn_timeout(uint64_t opening);
    [[nodiscard]] int _score(std::string_view team) const;
    [[nodiscard]] static bool _alive(engine::ObjectId self)
    {
        return engine::object_from_id(self) != nullptr;
    }

    void _event_match_started(const engine::Dictionary& ev);
    void _event_damage(const engine::Dictionary& ev);
    void _event_death(const engine::Dictionary& ev);
    void _event_spawn_select(const engine::Dictionary& ev);
    void _event_round_start(const engine::Dictionary& ev);
    void _event_round_end(const engine::Dictionary& ev);
    void _event_map_load(const engine::Dictionary& ev);

    double _death_countdown = 0.0;
    bool _death_waiting = false;  ///< the death countdown runs
    bool _dead = false;
    double _round_start_countdown = 0.0;
    double _round_end_timer = 0.0;
    double _spawn_auto_countdown = 0.0;
    bool _spawn_auto_pending = false;
    uint64_t _spawn_opening = 0;  ///< counts respawn openings; a timer acts only for the latest
};

}  // namespace game
