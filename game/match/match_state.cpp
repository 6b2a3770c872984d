// MatchState: phases, server events, per-frame clocks and the automatic spawn choice.
#include "game/match/match_state.h"

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/peer_text.h"
#include "engine/core/string_utils.h"
#include "engine/core/text_format.h"
#include "game/match/wire_value.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace game {

namespace {

constexpr std::string_view OWNER = "MatchState";
/// Longest part of a bad event's text a warning shows.
constexpr size_t MAX_EVENT_SHOWN = 200;

bool has_key(const engine::Dictionary& ev, std::string_view key)
{
    return ev.has(engine::Variant(std::string(key)));
}

/// Texts are taken with a text conversion (a number reads as its digits).
std::string text_of(const engine::Dictionary& ev, std::string_view key, std::string_view fallback)
{
    const engine::Variant& v = wire_field(ev, key);
    return v.is_nil() ? std::string(fallback) : v.stringify();
}

int int_of(const engine::Dictionary& ev, std::string_view key, int fallback)
{
    return wire_int_or(wire_field(ev, key), fallback, OWNER, key);
}

double real_of(const engine::Dictionary& ev, std::string_view key, double fallback)
{
    return wire_real_or(wire_field(ev, key), fallback, OWNER, key);
}

bool bool_of(const engine::Dictionary& ev, std::string_view key, bool fallback)
{
    return wire_field(ev, key).as_bool(fallback);
}

/// Seconds rounded up for the countdown signals; a countdown is always finite and small.
int ceil_seconds(double s)
{
    // The clamp comes before the cast because converting a double outside the int range is
    // undefined; 1e9 still fits. Rounding up turns 2.1 into 3, so 0 shows only when no time is
    // left.
    return static_cast<int>(std::ceil(std::clamp(s, 0.0, 1e9)));
}

}  // namespace

MatchState::MatchState()
    : engine::Node(NODE_NAME)
{
    set_process(true);
}

MatchState* MatchState::find(const engine::Node* node)
{
    if (node == nullptr || !node->is_inside_tree())
    {
        return nullptr;
    }
    return node->get_tree()->get_service<MatchState>(NODE_NAME);
}

// --- Phases and helpers ---

bool MatchState::_set_phase(Phase to)
{
    const Phase from = phase;
    phase = to;
    if (to != Phase::SPAWN_SELECT)
    {
        // Disarmed before the signal, so handlers of the new phase already find no automatic
        // choice pending.
        _spawn_auto_pending = false;
    }
    // The id is taken while this node surely exists. After the emit a handler may have freed it,
    // and _alive() then looks up the id without touching a member; callers must stop on false.
    const engine::ObjectId self = object_id();
    phase_changed.emit(to, from);
    return _alive(self);
}

bool MatchState::_set_hp(int hp)
{
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. With a maximum of 100, 130 becomes 100 and -5 becomes 0.
    my_hp = std::clamp(hp, 0, std::max(0, my_max_hp));
    const engine::ObjectId self = object_id();
    hp_changed.emit(my_hp, my_max_hp);
    return _alive(self);
}

bool MatchState::player_locked() const
{
    // _dead outlives DEATH_WAIT: it is cleared by a match start, a round start or a reset to the
    // hub, so a player who died stays locked through ROUND_END.
    if (_dead)
    {
        return true;
    }
    switch (phase)
    {
    case Phase::MAP_LOADING:
    case Phase::SPAWN_SELECT:
    case Phase::ROUND_START:
    case Phase::DEATH_WAIT:
    case Phase::ROTATION_LOAD:
        return true;
    case Phase::IDLE:
    case Phase::ACTIVE:
    case Phase::ROUND_END:
        return false;
    }
    return false;
}

void MatchState::request_spawn(int spawn_id)
{
    // Stored and disarmed before the signal, so a handler sees the finished choice and the running
    // timer finds nothing pending.
    last_spawn_id = spawn_id;
    _spawn_auto_pending = false;
    spawn_requested.emit(spawn_id);
}

int MatchState::spawn_index_for_point_id(std::string_view point_id) const
{
    for (size_t i = 0; i < spawn_points.size(); ++i)
    {
        const engine::Dictionary* entry = spawn_points[i].get_if<engine::Dictionary>();
        if (entry == nullptr)
        {
            continue;
        }
        const engine::Variant& pid = wire_field(*entry, "point_id");
        if (!pid.is_nil() && pid.stringify() == point_id)
        {
            const WireInt id = read_wire_int(wire_field(*entry, "id"));
            // A missing or unusable id falls back to the list position: the third entry yields 2.
            return id.kind == WireNumber::OK ? id.value : static_cast<int>(i);
        }
    }
    // No entry matched, so the text itself may be the index: "7" yields 7. The range test keeps
    // the narrowing to int exact.
    if (const std::optional<int64_t> n = engine::parse_int(point_id);
        n && *n >= std::numeric_limits<int>::min() && *n <= std::numeric_limits<int>::max())
    {
        return static_cast<int>(*n);
    }
    return -1;
}

void MatchState::reset_to_hub()
{
    const Phase from = phase;
    phase = Phase::IDLE;
    _dead = false;
    _death_waiting = false;
    _spawn_auto_pending = false;
    last_spawn_id = -1;
    spawn_map = {};
    spawn_from_respawn = false;
    kill_feed = {};
    last_round_info = {};
    // Emitted last, when the fields are already reset, so handlers read the hub state. Nothing
    // touches this node afterwards, hence no _alive() check.
    phase_changed.emit(Phase::IDLE, from);
}

// A rotation emits phase_changed for ROTATION_LOAD, then map_load_started, then phase_changed for
// MAP_LOADING; a first load emits the phase before map_load_started and stays in MAP_LOADING.
// False means that a handler freed the node, and callers must not touch it again.
bool MatchState::_start_map_load(const std::string& map, bool rotation)
{
    const engine::ObjectId self = object_id();
    current_map = map;
    if (rotation)
    {
        if (!_set_phase(Phase::ROTATION_LOAD))
        {
            return false;
        }
        map_load_started.emit(current_map);
        return _alive(self) && _set_phase(Phase::MAP_LOADING);
    }
    if (!_set_phase(Phase::MAP_LOADING))
    {
        return false;
    }
    map_load_started.emit(current_map);
    return _alive(self);
}

// True says only that the node still exists, not that a choice opened. From DEATH_WAIT the
// automatic choice is armed; from another phase, such as MAP_LOADING, no timer runs and the
// player's choice is awaited.
bool MatchState::_open_spawn_choice()
{
    if (phase == Phase::DEATH_WAIT && _death_waiting)
    {
        return true;  // the points wait for the end of the death countdown
    }
    if (spawn_points.size() == 0)
    {
        // With no points there is nothing to choose from, so the phase stays; a later spawn_select
        // event can open the choice.
        return true;
    }
    const engine::ObjectId self = object_id();
    if (phase == Phase::SPAWN_SELECT)
    {
        // Already open: listeners get the new list, while a pending timer keeps its old deadline.
        spawn_select_opened.emit(spawn_points);
        return _alive(self);
    }
    const bool respawn = phase == Phase::DEATH_WAIT;
    if (respawn)
    {
        // Arming before _set_phase() works because SPAWN_SELECT is the one target phase that does
        // not disarm. A handler that chooses at once during phase_changed thereby cancels the
        // automatic choice; arming later would switch it on again.
        _spawn_auto_pending = true;
        _spawn_auto_countdown = SPAWN_AUTO_SELECT_S;
        // Each timer carries the number of its opening: if opening 3's timer fires once opening 4
        // has begun, the numbers differ and it does nothing, even though a choice is pending.
        const uint64_t opening = ++_spawn_opening;
        if (engine::SceneTree* tree = get_tree())
        {
            tree->create_timer(SPAWN_AUTO_SELECT_S, this,
                               [this, opening] { _on_auto_spawn_timeout(opening); });
        }
    }
    if (!_set_phase(Phase::SPAWN_SELECT))
    {
        return false;
    }
    spawn_select_opened.emit(spawn_points);
    if (!_alive(self))
    {
        return false;
    }
    if (respawn)
    {
        spawn_auto_countdown_tick.emit(SPAWN_AUTO_SELECT_S);
    }
    return _alive(self);
}

void MatchState::_on_auto_spawn_timeout(uint64_t opening)
{
    if (opening != _spawn_opening || !_spawn_auto_pending)
    {
        return;  // an earlier opening's timer, or the choice was made
    }
    _spawn_auto_pending = false;
    if (phase != Phase::SPAWN_SELECT)
    {
        return;
    }
    // Repeats the last choice; with none yet (-1) the first point, index 0, is taken.
    const int index = last_spawn_id < 0 ? 0 : last_spawn_id;
    engine::log_info(engine::vformat("MATCH_STATE: Auto-Respawn nach %s s ohne Wahl -> Spawn %d",
                                     SPAWN_AUTO_SELECT_S, int64_t{index}));
    request_spawn(index);
}

int MatchState::_score(std::string_view team) const
{
    return wire_int_or(team_scores.get(engine::Variant(std::string(team)), 0), 0, OWNER, "team_scores");
}

// --- Server events ---

void MatchState::apply_server_event(const engine::Variant& value)
{
    const engine::Dictionary* evp = value.get_if<engine::Dictionary>();
    if (evp == nullptr || !has_key(*evp, "type"))
    {
        // The text form escapes line breaks and control characters; it is only cut short here.
        const std::string text = value.to_text();
        std::string shown(engine::utf8_truncate(text, MAX_EVENT_SHOWN));
        if (shown.size() < text.size())
        {
            shown += "...";
        }
        engine::log_warning("MatchState: Event ohne 'type' ignoriert: " + shown);
        return;
    }
    // A copy: handlers of the signals below may change or free whatever the caller passed in.
    const engine::Dictionary ev = *evp;
    const std::string type = wire_field(ev, "type").stringify();
    const engine::ObjectId self = object_id();

    if (type == "match_started")
    {
        _event_match_started(ev);
    }
    else if (type == "timer_sync")
    {
        if (has_key(ev, "remaining"))
        {
            match_time_remaining = std::max(0.0, real_of(ev, "remaining", match_time_remaining));
            match_time_remaining_changed.emit(match_time_remaining);
        }
    }
    else if (type == "scores")
    {
        // A side left out keeps its score: at 3 to 5, an event with only a = 4 gives 4 to 5.
        const int a = int_of(ev, "a", _score(TEAM_A));
        const int b = int_of(ev, "b", _score(TEAM_B));
        team_scores = engine::Dictionary{{"A", a}, {"B", b}};
        team_scores_changed.emit(a, b);
    }
    else if (type == "kill")
    {
        engine::Dictionary entry{
            {"killer", text_of(ev, "killer", "?")},
            {"killer_id", int_of(ev, "killer_id", -999999)},
            {"killer_team", text_of(ev, "killer_team", "?")},
            {"victim", text_of(ev, "victim", "?")},
            {"victim_id", int_of(ev, "victim_id", -999999)},
            {"victim_team", text_of(ev, "victim_team", "?")},
            {"headshot", bool_of(ev, "headshot", false)},
            {"weapon", text_of(ev, "weapon", "")},
            {"at",
             get_tree() != nullptr ? static_cast<int64_t>(get_tree()->clock().ticks_msec()) : int64_t{0}},
        };
        kill_feed.push_back(entry);
        // The newest entry was appended at the back, so a sixth kill pushes out the one at index
        // 0.
        while (kill_feed.size() > static_cast<size_t>(MAX_KILLFEED))
        {
            kill_feed.remove_at(0);
        }
        kill_feed_added.emit(entry);
    }
    else if (type == "weather")
    {
        current_weather = text_of(ev, "preset", "");
        weather_changed.emit(current_weather);
    }
    else if (type == "hit")
    {
        hit_confirmed.emit(bool_of(ev, "headshot", false), bool_of(ev, "killed", false));
    }
    else if (type == "damage")
    {
        _event_damage(ev);
    }
    else if (type == "death")
    {
        _event_death(ev);
    }
    else if (type == "hp")
    {
        (void)_set_hp(int_of(ev, "hp", my_max_hp));
    }
    else if (type == "respawn_wait_tick")
    {
        if (phase == Phase::DEATH_WAIT)
        {
            _death_countdown = std::max(0.0, real_of(ev, "seconds_left", _death_countdown));
        }
    }
    else if (type == "spawn_select")
    {
        _event_spawn_select(ev);
    }
    else if (type == "round_start_countdown")
    {
        // Missing seconds mean 3. The countdown alone does not end this phase; _process() only
        // ticks it down, and a round_start event makes the player ACTIVE.
        _round_start_countdown = std::clamp(real_of(ev, "seconds", 3.0), 0.0, 1e9);
        if (_set_phase(Phase::ROUND_START) && _alive(self))
        {
            round_start_countdown_started.emit(ceil_seconds(_round_start_countdown));
        }
    }
    else if (type == "round_start")
    {
        _event_round_start(ev);
    }
    else if (type == "round_end")
    {
        _event_round_end(ev);
    }
    else if (type == "map_load")
    {
        _event_map_load(ev);
    }
    else if (type == "scoreboard")
    {
        scoreboard_rows = wire_field(ev, "rows").as_array();
        scoreboard_updated.emit(scoreboard_rows);
    }
    else if (type == "connection")
    {
        connection_state = text_of(ev, "state", "ok");
        connection_message = text_of(ev, "message", "");
        connection_changed.emit(connection_state, connection_message);
    }
    else
    {
        engine::log_warning("MatchState: unbekannter Event-Typ '" + engine::printable_peer_text(type) + "'");
    }
}

// HP, scores, time and map load are announced in this order, with a check after each emit, because
// a handler may free this node midway.
void MatchState::_event_match_started(const engine::Dictionary& ev)
{
    const engine::ObjectId self = object_id();
    _dead = false;
    current_map = text_of(ev, "map", "");
    map_rotation = wire_field(ev, "rotation").as_array();
    // Without a limit in the event the previous one stays, and the clock starts full from it.
    match_time_limit = std::max(0.0, real_of(ev, "time_limit", match_time_limit));
    kill_limit = int_of(ev, "kill_limit", 0);
    match_time_remaining = match_time_limit;
    team_scores = engine::Dictionary{{"A", 0}, {"B", 0}};
    if (!_set_hp(my_max_hp))
    {
        return;
    }
    next_map.clear();
    last_round_info = {};
    team_scores_changed.emit(0, 0);
    if (!_alive(self))
    {
        return;
    }
    match_time_remaining_changed.emit(match_time_remaining);
    if (!_alive(self))
    {
        return;
    }
    (void)_start_map_load(current_map, false);
}

void MatchState::_event_damage(const engine::Dictionary& ev)
{
    // HP 0 is no death: only a death event kills.
    if (has_key(ev, "hp_remaining"))
    {
        (void)_set_hp(int_of(ev, "hp_remaining", my_hp));
    }
    else if (has_key(ev, "amount"))
    {
        // Computed in 64 bits, as a large amount of the wrong sign would overflow int. 30 HP minus
        // 45 ends at 0.
        const int amount = int_of(ev, "amount", 0);
        (void)_set_hp(static_cast<int>(std::clamp<int64_t>(int64_t{my_hp} - amount, 0, my_max_hp)));
    }
}

void MatchState::_event_death(const engine::Dictionary& ev)
{
    const std::string killer = text_of(ev, "killer", "?");
    const double seconds = std::clamp(real_of(ev, "respawn_seconds", respawn_wait_seconds), 0.0, 1e9);
    // The flags and the countdown are set before the phase change, because handlers of
    // phase_changed may already ask player_locked().
    _dead = true;
    _death_countdown = seconds;
    _death_waiting = true;
    // The event's wait also becomes the default for a later death event that names none.
    respawn_wait_seconds = seconds;
    if (_set_phase(Phase::DEATH_WAIT))
    {
        death_started.emit(killer, seconds);
    }
}

void MatchState::_event_spawn_select(const engine::Dictionary& ev)
{
    spawn_points = wire_field(ev, "points").as_array();
    // A map record marks the choice as one for joining; without it the offer is a respawn and the
    // last spawn_map stays.
    if (const engine::Dictionary* map = wire_field(ev, "map").get_if<engine::Dictionary>())
    {
        spawn_map = *map;
        spawn_from_respawn = false;
    }
    else
    {
        spawn_from_respawn = true;
    }
    if (phase == Phase::ACTIVE)
    {
        // A respawn offer while playing: the death context without a countdown (the player is not dead).
        _death_waiting = false;
        // _open_spawn_choice() arms the automatic choice only when it comes from DEATH_WAIT, so
        // the detour through that phase gives a playing client the five-second limit too.
        if (!_set_phase(Phase::DEATH_WAIT))
        {
            return;
        }
    }
    (void)_open_spawn_choice();
}

void MatchState::_event_round_start(const engine::Dictionary& ev)
{
    const engine::ObjectId self = object_id();
    if (has_key(ev, "map"))
    {
        current_map = text_of(ev, "map", current_map);
    }
    _dead = false;
    _death_waiting = false;
    // HP is restored before ACTIVE is announced, so handlers of the phase find a living player
    // with full HP.
    if (!_set_hp(my_max_hp) || !_set_phase(Phase::ACTIVE))
    {
        return;
    }
    // A clock at 0 becomes 1, so _process() has something to count down; a higher value such as
    // 240 stays.
    match_time_remaining = std::max(match_time_remaining, 1.0);
    if (_alive(self))
    {
        round_started.emit();
    }
}

void MatchState::_event_round_end(const engine::Dictionary& ev)
{
    const engine::ObjectId self = object_id();
    const int a = int_of(ev, "a", _score(TEAM_A));
    const int b = int_of(ev, "b", _score(TEAM_B));
    last_round_info = engine::Dictionary{
        {"winner_team", text_of(ev, "winner", "A")},
        {"reason", text_of(ev, "reason", "time")},
        {"top", wire_field(ev, "top").as_array()},
        {"scores", engine::Dictionary{{"a", a}, {"b", b}}},
        {"next_map", text_of(ev, "next_map", "")},
        {"view_seconds", real_of(ev, "view_seconds", ROUND_END_PANEL_TIME)},
    };
    team_scores = engine::Dictionary{{"A", a}, {"B", b}};
    next_map = text_of(ev, "next_map", "");
    if (has_key(ev, "rows"))
    {
        scoreboard_rows = wire_field(ev, "rows").as_array();
        scoreboard_updated.emit(scoreboard_rows);
        if (!_alive(self))
        {
            return;
        }
    }
    _death_waiting = false;
    // The board's own timer; "view_seconds" only travels in last_round_info.
    _round_end_timer = ROUND_END_PANEL_TIME;
    if (_set_phase(Phase::ROUND_END))
    {
        round_ended.emit(last_round_info);
    }
}

void MatchState::_event_map_load(const engine::Dictionary& ev)
{
    const engine::ObjectId self = object_id();
    const std::string map = text_of(ev, "map", "");
    // A map name starts a load only from ROUND_END or ROTATION_LOAD. In MAP_LOADING, for example
    // when the client's own timer began the load first, just the progress is passed on.
    if (!map.empty() && (phase == Phase::ROUND_END || phase == Phase::ROTATION_LOAD))
    {
        if (!_start_map_load(map, true))
        {
            return;
        }
    }
    if (has_key(ev, "progress") && _alive(self))
    {
        map_load_progress.emit(std::clamp(real_of(ev, "progress", 0.0), 0.0, 1.0));
    }
}

// --- Per frame ---

void MatchState::_process(double delta)
{
    const engine::ObjectId self = object_id();
    switch (phase)
    {
    case Phase::ACTIVE:
        if (match_time_remaining > 0.0)
        {
            match_time_remaining = std::max(0.0, match_time_remaining - delta);
            match_time_remaining_changed.emit(match_time_remaining);
        }
        break;
    case Phase::DEATH_WAIT:
        if (_death_waiting)
        {
            _death_countdown = std::max(0.0, _death_countdown - delta);
            respawn_countdown_tick.emit(_death_countdown);
            // The tick's handlers may have freed the node, ended the wait or changed the phase, so
            // everything is tested again; _alive() must come first because the other tests read
            // members.
            if (!_alive(self) || !_death_waiting || phase != Phase::DEATH_WAIT || _death_countdown > 0.0)
            {
                break;
            }
            // Cleared first, or _open_spawn_choice() would take the countdown as still running and
            // return without opening.
            _death_waiting = false;
            death_wait_finished.emit();
            if (_alive(self))
            {
                (void)_open_spawn_choice();
            }
        }
        break;
    case Phase::SPAWN_SELECT:
        // Feeds the display only; the choice itself comes from the scene-tree timer set when the
        // choice opened.
        if (_spawn_auto_pending)
        {
            _spawn_auto_countdown = std::max(0.0, _spawn_auto_countdown - delta);
            spawn_auto_countdown_tick.emit(_spawn_auto_countdown);
        }
        break;
    case Phase::ROUND_START:
        _round_start_countdown = std::max(0.0, _round_start_countdown - delta);
        round_start_countdown_tick.emit(ceil_seconds(_round_start_countdown));
        break;
    case Phase::ROUND_END:
        _round_end_timer -= delta;
        // Takes over when no map_load event has started the load by the end of the 8 s. An empty
        // next_map leaves the board up. The load changes the phase, so this does not repeat in the
        // next frame.
        if (_round_end_timer <= 0.0 && !next_map.empty())
        {
            (void)_start_map_load(next_map, true);
        }
        break;
    case Phase::IDLE:
    case Phase::MAP_LOADING:
    case Phase::ROTATION_LOAD:
        break;
    }
}

}  // namespace game
