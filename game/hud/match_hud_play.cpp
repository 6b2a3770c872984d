// The match HUD's play layers: kill feed, HP, map and loadout lines, hit marker, hold hint, the round-start
// overlay with its gate, the death panel and the round-end board.
#include "engine/core/log.h"
#include "engine/core/peer_text.h"
#include "engine/core/scene_tree.h"
#include "engine/core/string_utils.h"
#include "engine/core/timer.h"
#include "engine/core/tween.h"
#include "engine/ui/color_rect.h"
#include "engine/ui/container.h"
#include "engine/ui/font.h"
#include "engine/ui/label.h"
#include "engine/ui/rich_text_label.h"
#include "engine/ui/theme.h"
#include "engine/ui/ui_viewport.h"
#include "game/hud/match_hud.h"
#include "game/hud/match_hud_util.h"
#include "game/hud/mode_strips.h"
#include "game/hud/scoreboard_panel.h"
#include "game/match/match_state.h"
#include "game/match/mode_info.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace game {

using hud_util::add_label;
using hud_util::standard_panel;

namespace {

// Alpha is dropped and no "#" is added, so callers write "#" themselves. TEAM_A_COLOR comes out as
// "38e06a".
std::string hex6(const engine::Color& c)
{
    char out[8];
    auto byte = [](double v) {
        // Clamping first keeps each channel within 0..255, so two digits are enough and the six
        // digits plus terminator fit `out`. Rounding rather than truncating brings a constant such
        // as 0x38 / 255.0 back to 0x38 even when the product lands just below it.
        return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
    };
    std::snprintf(out, sizeof out, "%02x%02x%02x", byte(c.r), byte(c.g), byte(c.b));
    return out;
}

// Only the exact strings "A" and "B" match. An empty or other team takes the caller's fallback,
// which is neutral grey in the kill feed and the win colour in the round-end title.
engine::Color team_color(std::string_view team, const engine::Color& fallback)
{
    if (team == "A")
    {
        return MatchHUD::TEAM_A_COLOR;
    }
    if (team == "B")
    {
        return MatchHUD::TEAM_B_COLOR;
    }
    return fallback;
}

/// Every "[" as the markup escape "[lb]".
std::string escape_markup(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
    {
        if (c == '[')
        {
            // Escaping the opening bracket alone is enough, because no tag can begin without it:
            // "[b]x" becomes "[lb]b]x" and is shown as typed.
            out += "[lb]";
        }
        else
        {
            out.push_back(c);
        }
    }
    return out;
}

/// The first `n` code points of a UTF-8 text.
std::string first_code_points(std::string_view text, size_t n)
{
    size_t i = 0;
    size_t count = 0;
    while (i < text.size() && count < n)
    {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length: below 0x80 one byte, 110xxxxx two, 1110xxxx
        // three, everything else four. Continuation bytes are stepped over without being checked.
        i += b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : 4;
        ++count;
    }
    // An incomplete last sequence can carry `i` past the end, so it is limited to the text's size.
    return std::string(text.substr(0, std::min(i, text.size())));
}

// Counts the bytes that are not continuation bytes (10xxxxxx), so "ö", two bytes long, counts
// once. The death board pads by this number.
size_t code_points(std::string_view text)
{
    size_t count = 0;
    for (char c : text)
    {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
        {
            ++count;
        }
    }
    return count;
}

}  // namespace

// --- Build ---

void MatchHUD::_build_play_layer()
{
    // Parent of everything shown during play. It fills the canvas, so its children's positions are
    // plain canvas pixels, and it ignores the mouse so that a full-size layer doesn't take input.
    hud_root = _canvas->create_child<engine::Control>("HudRoot");
    hud_root->set_anchors_preset(engine::LayoutPreset::FULL_RECT);
    hud_root->set_mouse_filter(engine::MouseFilter::IGNORE);

    // The debug board right-aligned under the map and loadout lines, below the strips' band.
    timer_label = add_label(hud_root, "TimerLabel", "15:00", 40, engine::Color::WHITE);
    timer_label->set_horizontal_alignment(engine::HAlign::RIGHT);
    timer_label->set_position(TIMER_RECT.position);
    timer_label->set_size(TIMER_RECT.size);
    scores_label = add_label(hud_root, "ScoresLabel", "A 0  :  0 B", 30, engine::Color::WHITE);
    scores_label->set_horizontal_alignment(engine::HAlign::RIGHT);
    scores_label->set_position(SCORES_RECT.position);
    scores_label->set_size(SCORES_RECT.size);
    // Comes after both labels are created, since they are what it shows or hides.
    apply_debug_board_visibility();

    conquest_strip = hud_root->create_child<ConquestStrip>("ConquestStrip");
    koth_strip = hud_root->create_child<KothStrip>("KothStrip");
    dm_strip = hud_root->create_child<DmStrip>("DmStrip");
    for (engine::Control* strip :
         std::initializer_list<engine::Control*>{conquest_strip, koth_strip, dm_strip})
    {
        // All three strips share one origin, x 512 at the top edge, the middle of the band from
        // 212 to 812.
        strip->set_position({VIEW_W / 2.0, 0.0});
    }

    kill_feed_box = hud_root->create_child<engine::VBoxContainer>("KillFeedBox");
    kill_feed_box->set_position(KILL_FEED_RECT.position);
    kill_feed_box->set_size(KILL_FEED_RECT.size);
    kill_feed_box->add_theme_constant_override("separation", 3);
    kill_feed_box->set_mouse_filter(engine::MouseFilter::IGNORE);

    hp_label = hud_root->create_child<engine::Label>("HpLabel");
    hp_label->set_text("HP 100");
    hp_label->add_theme_font_size_override("font_size", 34);
    hp_label->add_theme_color_override("font_color", HP_COLOR);
    hp_label->set_position({20.0, 454.0});
    hp_label->set_size({200.0, 44.0});

    map_label = add_label(hud_root, "MapLabel", "", 20, engine::Color{1.0, 1.0, 1.0, 0.45});
    map_label->set_horizontal_alignment(engine::HAlign::RIGHT);
    map_label->set_position(MAP_LINE_RECT.position);
    map_label->set_size(MAP_LINE_RECT.size);
    map_label->set_ellipsis(true);
    map_label->set_visible(false);
    loadout_label = add_label(hud_root, "LoadoutLabel", "", 20, engine::Color{1.0, 1.0, 1.0, 0.6});
    loadout_label->set_horizontal_alignment(engine::HAlign::RIGHT);
    loadout_label->set_position(LOADOUT_LINE_RECT.position);
    loadout_label->set_size(LOADOUT_LINE_RECT.size);
    loadout_label->set_ellipsis(true);
    loadout_label->set_visible(false);

    hitmarker = hud_root->create_child<engine::Control>("Hitmarker");
    // Full size like its parent, so the bars can be centred with canvas coordinates.
    hitmarker->set_anchors_preset(engine::LayoutPreset::FULL_RECT);
    hitmarker->set_mouse_filter(engine::MouseFilter::IGNORE);
    for (int i = 0; i < 2; ++i)
    {
        auto* bar = hitmarker->create_child<engine::ColorRect>(i == 0 ? "BarA" : "BarB");
        bar->set_color(engine::Color::WHITE);
        bar->set_mouse_filter(engine::MouseFilter::IGNORE);
        // One bar turns by +45 degrees and the other by -45 degrees, and together they form an X.
        bar->set_rotation((i == 0 ? 1.0 : -1.0) * std::numbers::pi / 4.0);
        hitmarker_bars[i] = bar;
    }
    hitmarker_scale = 1.0;
    for (engine::Control* bar : hitmarker_bars)
    {
        const engine::Vector2 size{46.0, 5.0};
        bar->set_size(size);
        // The pivot must be the bar's middle for both bars to cross at the canvas centre. With a
        // size of 46 x 5 the pivot is (23, 2.5) and the position (489, 253.5), which puts the
        // middle at (512, 256). _on_hit repeats this sum for the scaled size.
        bar->set_pivot_offset(size / 2.0);
        bar->set_position(engine::Vector2{VIEW_W / 2.0, VIEW_H / 2.0} - size / 2.0);
    }
    hitmarker->set_visible(false);

    _hold_off_hint =
        add_label(hud_root, "HoldOffHint", HOLD_HINT_TEXT, 18, engine::Color{1.0, 1.0, 1.0, 0.5});
    _hold_off_hint->set_position({(VIEW_W - 220.0) / 2.0, VIEW_H - 30.0});
    _hold_off_hint->set_size({220.0, 22.0});
    _hold_off_hint->set_visible(false);
    hud_root->set_visible(false);
}

// The texts set here are placeholders: _on_death fills the killer and countdown, _on_respawn_tick
// keeps the countdown going, and _on_scoreboard_updated fills the board.
void MatchHUD::_build_death_panel()
{
    death_panel = standard_panel(_canvas, "DeathPanel", "DU WURDEST GETÖTET");
    death_killer_label = add_label(death_panel, "KillerLabel", "von ???", 30, engine::Color{1.0, 0.4, 0.3});
    death_killer_label->set_position({0.0, 90.0});
    death_killer_label->set_size({double(VIEW_W), 40.0});
    death_countdown_label =
        add_label(death_panel, "CountdownLabel", "Respawn in 5", 54, engine::Color::WHITE);
    death_countdown_label->set_position({0.0, 140.0});
    death_countdown_label->set_size({double(VIEW_W), 70.0});
    auto* caption =
        add_label(death_panel, "CaptionLabel", "Scoreboard-Einsicht:", 22, engine::Color{1.0, 1.0, 1.0, 0.7});
    caption->set_position({0.0, 220.0});
    caption->set_size({double(VIEW_W), 30.0});
    death_board = death_panel->create_child<engine::RichTextLabel>("TextScoreboard");
    death_board->set_position({(VIEW_W - 440.0) / 2.0, 255.0});
    death_board->set_size({440.0, 220.0});
    death_board->add_theme_font_size_override("font_size", 18);
}

// The number is replaced by the round-start handlers, and _update_round_start_gate decides whether
// the overlay is visible.
void MatchHUD::_build_round_start()
{
    round_start_overlay = standard_panel(_canvas, "RoundStartOverlay", "");
    round_start_number = add_label(round_start_overlay, "NumberLabel", "3", 120, engine::Color::WHITE);
    round_start_number->set_position({0.0, 120.0});
    round_start_number->set_size({double(VIEW_W), 180.0});
    round_start_number->set_vertical_alignment(engine::VAlign::CENTER);
    auto* line = add_label(round_start_overlay, "StartLabel", "Runde startet ...", 30,
                           engine::Color{1.0, 1.0, 1.0, 0.8});
    line->set_position({0.0, 320.0});
    line->set_size({double(VIEW_W), 40.0});
}

void MatchHUD::_build_round_end()
{
    round_end_panel = _canvas->create_child<engine::Control>("RoundEndPanel");
    round_end_panel->set_anchors_preset(engine::LayoutPreset::FULL_RECT);
    round_end_panel->set_mouse_filter(engine::MouseFilter::IGNORE);
    round_end_board = round_end_panel->create_child<ScoreboardPanel>("RoundEndBoard");
    // These four pointers are aliases for the board's own banner labels, not labels of this panel,
    // so they live exactly as long as the board.
    round_end_title = round_end_board->banner_winner;
    round_end_top_label = round_end_board->banner_top;
    round_end_next_label = round_end_board->banner_next;
    round_end_countdown_label = round_end_board->banner_countdown;
    round_end_panel->set_visible(false);
}

// --- Kill feed, HP, hit marker ---

std::string MatchHUD::kill_feed_markup(const engine::Dictionary& entry, std::string_view separator,
                                       size_t max_name_chars)
{
    // The order matters: clean the text, replace an empty result by "?", shorten, and escape last.
    // Escaping earlier would count "[lb]" as four characters, and the cut could split it.
    auto name_part = [&](std::string_view name_key, std::string_view team_key) {
        std::string name =
            engine::display_peer_text(entry.get(name_key, "?").as_string("?"), MAX_SERVER_TEXT_CHARS);
        if (name.empty())
        {
            name = "?";
        }
        if (max_name_chars > 0 && engine::utf8_length(name) > max_name_chars)
        {
            // One character is given up for the ellipsis, so the result has exactly
            // `max_name_chars` characters: "Sniper99" with 5 becomes "Snip…".
            name = std::string(engine::utf8_truncate(name, max_name_chars - 1)) + "…";
        }
        const engine::Color c = team_color(entry.get(team_key, "").as_string(""), FEED_NEUTRAL);
        return "[color=#" + hex6(c) + "][b]" + escape_markup(name) + "[/b][/color]";
    };
    const std::string sep = " " + std::string(separator) + " ";
    std::string out = name_part("killer", "killer_team");
    std::string weapon =
        engine::display_peer_text(entry.get("weapon", "").as_string(""), MAX_SERVER_TEXT_CHARS);
    if (max_name_chars > 0 && engine::utf8_length(weapon) > max_name_chars)
    {
        weapon = std::string(engine::utf8_truncate(weapon, max_name_chars - 1)) + "…";
    }
    // A kill without a weapon name drops that part together with its separator, leaving "killer »
    // victim". Names, by contrast, fall back to "?".
    if (!weapon.empty())
    {
        out += sep + "[color=#" + hex6(FEED_WEAPON) + "]" + escape_markup(weapon) + "[/color]";
    }
    out += sep + name_part("victim", "victim_team");
    if (entry.get("headshot", false).as_bool())
    {
        // "[HS]" is no tag the label knows, so it shows as written.
        out += "  [color=#" + hex6(FEED_HEADSHOT) + "][HS][/color]";
    }
    return out;
}

// Picks the first separator the viewport's default font can draw and keeps it. The first call
// settles the choice, even when no font is found, so the viewport's theme has to be in place
// before the first kill arrives.
std::string MatchHUD::_separator()
{
    if (!_kill_arrow_cached.empty())
    {
        return _kill_arrow_cached;
    }
    const engine::Theme* theme = _viewport != nullptr ? _viewport->default_theme() : nullptr;
    const engine::Font* font = theme != nullptr ? theme->default_font.get() : nullptr;
    // The plain ">" is the result when there is no font or when it has none of the candidates.
    _kill_arrow_cached = std::string(FEED_SEPARATORS[2]);
    if (font != nullptr)
    {
        for (std::string_view candidate : FEED_SEPARATORS)
        {
            if (font->has_glyphs(candidate))
            {
                _kill_arrow_cached = std::string(candidate);
                break;
            }
        }
    }
    return _kill_arrow_cached;
}

void MatchHUD::_on_kill(const engine::Dictionary& entry)
{
    auto* line = kill_feed_box->create_child<engine::RichTextLabel>("KillLine");
    // Without wrapping and with its size fitted to the content, the line's minimum width is the
    // width of its whole text, which the shortening loop below relies on.
    line->set_autowrap(false);
    line->set_fit_content(true);
    line->set_h_size_flags(engine::size_flags::SHRINK_BEGIN);  // as wide as its text, not the feed
    line->add_theme_font_size_override("font_size", FEED_FONT_SIZE);
    line->add_theme_color_override("default_color", FEED_TEXT);
    line->add_theme_constant_override("outline_size", FEED_OUTLINE_SIZE);
    line->add_theme_color_override("font_outline_color", FEED_OUTLINE);
    line->set_text(kill_feed_markup(entry, _separator()));
    // A line wider than the feed has its names (and the weapon's) cut, with "…", until it fits.
    const size_t longest = std::max({engine::utf8_length(entry.get("killer", "").as_string("")),
                                     engine::utf8_length(entry.get("victim", "").as_string("")),
                                     engine::utf8_length(entry.get("weapon", "").as_string(""))});
    // Each round shortens by one more character and measures again. With a longest text of 10 the
    // limits tried are 9, 8 and so on down to 4, stopping as soon as the line is at most 466
    // pixels wide.
    for (size_t chars = longest; chars > MIN_FEED_NAME_CHARS &&
                                 line->get_combined_minimum_size().x > KILL_FEED_RECT.size.x;
         --chars)
    {
        line->set_text(kill_feed_markup(entry, _separator(), chars - 1));
    }
    // New lines are appended, so child 0 is the oldest and the line just added is never the one
    // removed. The sixth kill leaves lines two to six.
    while (kill_feed_box->get_child_count() > MAX_FEED_LINES)
    {
        // The oldest line goes at once; its fade belongs to it and ends with it.
        std::unique_ptr<engine::Node> oldest = kill_feed_box->remove_child(kill_feed_box->get_child(0));
    }
    engine::Tween* fade = engine::create_tween(*line);
    // The callbacks hold a reference that turns null when the line is gone, instead of a raw
    // pointer, because a line can be removed before its 6 + 1.5 seconds are over.
    const engine::ObjectRef<engine::RichTextLabel> ref(line);
    fade->tween_interval(FEED_SHOW_S);
    fade->tween_method(
        [ref](double a) {
            if (engine::RichTextLabel* l = ref.get())
            {
                l->set_modulate(engine::Color{1.0, 1.0, 1.0, a});
            }
        },
        1.0, 0.0, FEED_FADE_S);
    fade->tween_callback([ref] {
        if (engine::RichTextLabel* l = ref.get())
        {
            // Deletion is deferred because this callback runs from a tween that belongs to the
            // line itself.
            l->queue_free();
        }
    });
    _mark_dirty();
}

void MatchHUD::_on_hp(int hp, int max_hp)
{
    hp_label->set_text("HP " + std::to_string(hp));
    // A maximum of zero or less gives a share of 0 and thus the low colour, without a division by
    // zero. Exactly half counts as low: 50 of 100 is red, 51 is green.
    const double share = max_hp > 0 ? double(hp) / double(max_hp) : 0.0;
    hp_label->add_theme_color_override("font_color", share > 0.5 ? HP_COLOR : HP_LOW_COLOR);
    _mark_dirty();
}

// Sizes, centres and tints the marker for a hit or a kill, then schedules its hiding. A headshot
// looks like any other hit.
void MatchHUD::_on_hit(bool headshot, bool killed)
{
    (void)headshot;
    hitmarker->set_visible(true);
    hitmarker_scale = killed ? 1.6 : 1.0;
    const engine::Color tint = killed ? engine::Color{1.0, 0.2, 0.15} : engine::Color{1.0, 1.0, 1.0, 0.95};
    for (engine::Control* bar : hitmarker_bars)
    {
        // The pivot and position follow from the scaled size, so the X grows around its centre. A
        // kill gives 73.6 x 8 at (475.2, 252), still centred on (512, 256).
        const engine::Vector2 size = engine::Vector2{46.0, 5.0} * hitmarker_scale;
        bar->set_size(size);
        bar->set_pivot_offset(size / 2.0);
        bar->set_position(engine::Vector2{VIEW_W / 2.0, VIEW_H / 2.0} - size / 2.0);
        bar->set_modulate(tint);
    }
    if (engine::Tween* old = _hitmarker_tween.get())
    {
        // The previous hide has to be cancelled or it would cut the new marker short: after a hit
        // at 0 s and a kill at 0.10 s, the old tween would hide the marker at 0.12 s instead of
        // 0.28 s.
        old->kill();
    }
    engine::Tween* hide = engine::create_tween(*this);
    hide->tween_interval(killed ? KILL_HIDE_S : HIT_HIDE_S);
    hide->tween_callback([this] { hitmarker->set_visible(false); });
    _hitmarker_tween = engine::ObjectRef<engine::Tween>(hide);
    _mark_dirty();
}

// --- Loadout line and hold hint ---

void MatchHUD::refresh_loadout_label()
{
    // An unset function would throw when called, so it counts as an empty text, which hides the
    // label. Redrawing is left to the caller.
    const std::string text = loadout_text ? loadout_text() : std::string();
    loadout_label->set_text(text);
    loadout_label->set_visible(!text.empty());
}

// The loadout line is fetched again with every round, and the redraw it does not request itself
// follows here.
void MatchHUD::_on_round_started()
{
    refresh_loadout_label();
    _mark_dirty();
}

// Shows the hint about the scoreboard button once. A call outside ACTIVE leaves the flag unset, so
// a later call can still show it.
void MatchHUD::_show_hold_hint()
{
    MatchState* ms = _ms.get();
    if (_hold_hint_shown || ms == nullptr || ms->phase != Phase::ACTIVE)
    {
        return;
    }
    _hold_hint_shown = true;
    _hold_off_hint->set_modulate(engine::Color::WHITE);
    _hold_off_hint->set_visible(true);
    _mark_dirty();
    // Bound to the HUD and ending with it, which is why the callbacks may capture `this` directly.
    engine::Tween* fade = engine::create_tween(*this);
    fade->tween_interval(HOLD_HINT_SHOW_S);
    fade->tween_method(
        [this](double a) {
            _hold_off_hint->set_modulate(engine::Color{1.0, 1.0, 1.0, a});
        },
        1.0, 0.0, HOLD_HINT_FADE_S);
    fade->tween_callback([this] {
        _hold_off_hint->set_visible(false);
        // Restores full strength after the fade has left the modulate alpha at 0.
        _hold_off_hint->set_modulate(engine::Color::WHITE);
        _mark_dirty();
    });
}

// --- Round start ---

bool MatchHUD::round_is_fresh() const
{
    // Fresh means that less than 45 seconds of the round have passed. With a limit of 900 a
    // remaining time of 860 is fresh and 855 is not. A limit of 45 or less is fresh as long as
    // time remains, and an unknown limit or time (zero) never is.
    const MatchState* ms = _ms.get();
    return ms != nullptr && ms->match_time_limit > 0.0 && ms->match_time_remaining > 0.0 &&
           ms->match_time_remaining > ms->match_time_limit - ROUND_FRESH_WINDOW_S;
}

// Shown only if the phase and the freshness both fit. Start and every tick call this, so the
// overlay also appears or goes when the match time changes during the countdown.
void MatchHUD::_update_round_start_gate()
{
    const MatchState* ms = _ms.get();
    const bool show = ms != nullptr && ms->phase == Phase::ROUND_START && round_is_fresh();
    if (show != round_start_overlay->is_visible())
    {
        round_start_overlay->set_visible(show);
        _mark_dirty();
    }
}

void MatchHUD::_on_round_start_started(int seconds_total)
{
    round_start_number->set_text(std::to_string(seconds_total));
    _update_round_start_gate();
    // Needed in addition to the gate, which requests a redraw only when the visibility changes,
    // not when just the number does.
    _mark_dirty();
}

void MatchHUD::_on_round_start_tick(int seconds_left)
{
    // The countdown never shows 0: a last tick with 0 still reads "1".
    round_start_number->set_text(std::to_string(std::max(seconds_left, 1)));
    _update_round_start_gate();
    _mark_dirty();
}

// --- Death panel ---

std::string MatchHUD::death_board_text(const engine::Array& rows)
{
    std::string out = "[b]Spieler            K   D[/b]\n";
    for (const engine::Variant& v : rows)
    {
        const engine::Dictionary row = v.as_dictionary();
        std::string name = first_code_points(row.get("name", "?").as_string("?"), 14);
        // Padding counts code points, not bytes: "Jörg" has five bytes but gets ten blanks. The
        // limit of 14 keeps the unsigned subtraction from wrapping when malformed text counts more
        // than 14.
        name.append(14 - std::min<size_t>(14, code_points(name)), ' ');
        char numbers[40];
        std::snprintf(numbers, sizeof numbers, " %3lld %3lld\n",
                      static_cast<long long>(row.get("kills", 0).as_int(0)),
                      static_cast<long long>(row.get("deaths", 0).as_int(0)));
        // Escaped only after padding, because "[lb]" would otherwise count as four columns.
        out += escape_markup(name) + numbers;
    }
    return out;
}

void MatchHUD::_on_death(const std::string& killer, double respawn_seconds)
{
    death_killer_label->set_text("von " + killer);
    // Rounding up shows 4.2 seconds as 5 and keeps "1" until the time has really run out.
    death_countdown_label->set_text("Respawn in " + std::to_string(int64_t(std::ceil(respawn_seconds))));
    _mark_dirty();
}

void MatchHUD::_on_respawn_tick(double seconds_left)
{
    death_countdown_label->set_text("Respawn in " + std::to_string(int64_t(std::ceil(seconds_left))));
    _mark_dirty();
}

// The death board is refilled from the match state even while hidden, so it is current when the
// panel opens. Without a match state only the redraw is requested.
void MatchHUD::_on_scoreboard_updated(const engine::Array& rows)
{
    MatchState* ms = _ms.get();
    if (ms != nullptr)
    {
        death_board->set_text(death_board_text(ms->scoreboard_rows));
        // The round-end board takes new rows only while its panel is visible and its banner is up,
        // so late scores still reach the final table.
        if (round_end_panel->is_visible() && round_end_board->round_end_shown())
        {
            round_end_board->set_rows(rows, _local_peer_id(), ms->my_name);
        }
    }
    _mark_dirty();
}

// --- Round end ---

std::string MatchHUD::_next_map_guess(const engine::Dictionary& info) const
{
    // Sources in falling order of preference: the round-end message, the state's next map, the
    // entry after the current map in the rotation, the first rotation entry, and an empty text
    // when there is no rotation.
    std::string next = info.get("next_map", "").as_string("");
    const MatchState* ms = _ms.get();
    if (!next.empty() || ms == nullptr)
    {
        return next;
    }
    if (!ms->next_map.empty())
    {
        return ms->next_map;
    }
    const engine::Array& rotation = ms->map_rotation;
    if (rotation.empty())
    {
        return "";
    }
    for (size_t i = 0; i < rotation.size(); ++i)
    {
        if (rotation[i].as_string("") == ms->current_map)
        {
            // The modulo wraps the last map to the first: index 2 of 3 gives (2 + 1) % 3 = 0. A
            // map listed twice is found at its first place, so its successor there is used.
            return rotation[(i + 1) % rotation.size()].as_string("");
        }
    }
    return rotation[0].as_string("");
}

// Builds the title, the top line, the table and the countdown, and hands them to the round-end
// board. Making the panel itself visible is not done here.
void MatchHUD::_on_round_ended(const engine::Dictionary& info)
{
    MatchState* ms = _ms.get();
    std::string title;
    engine::Color color = DRAW_COLOR;
    if (ModeInfo::is_dm())
    {
        // A deathmatch result comes from the stored mode state, not from `info`, so that state
        // must have arrived first. With nothing stored the winner is 0, a draw.
        const int64_t winner = _dm_last.get("winner", 0).as_int(0);
        const int64_t own = _local_peer_id();
        std::string winner_name;
        // The leaders a deathmatch state keeps (DmState::MAX_TOP), read in place.
        const engine::Variant* top_v = _dm_last.find("top");
        const engine::Array* top = top_v != nullptr ? top_v->get_if<engine::Array>() : nullptr;
        // Only looks up the winner's name. A missing list or an entry of another type is skipped,
        // and the name then stays empty.
        for (size_t i = 0; top != nullptr && i < top->size() && i < DmState::MAX_TOP; ++i)
        {
            const engine::Dictionary* e = (*top)[i].get_if<engine::Dictionary>();
            if (e != nullptr && e->get("id", -1).as_int(-1) == winner)
            {
                winner_name =
                    engine::display_peer_text(e->get("name", "").as_string(""), MAX_SERVER_TEXT_CHARS);
                break;
            }
        }
        // Tested before the comparison with the own id, so that a local id of 0 cannot turn a draw
        // into a win.
        if (winner == 0)
        {
            title = "UNENTSCHIEDEN";
        }
        else if (winner == own)
        {
            title = "SIEG!  DU GEWINNST";
            color = WIN_COLOR;
        }
        else
        {
            // A winner who is not among the leaders has no name here and is called "Spieler".
            title = (winner_name.empty() ? std::string("Spieler") : winner_name) + " GEWINNT";
            color = OTHER_WIN_COLOR;
        }
    }
    else
    {
        const std::string winner =
            engine::display_peer_text(info.get("winner_team", "?").as_string("?"), MAX_SERVER_TEXT_CHARS);
        // Checked after cleaning, so a name with nothing printable also counts as a draw.
        if (winner.empty() || winner == "?")
        {
            title = "UNENTSCHIEDEN";
        }
        else
        {
            title = (ms != nullptr && winner == ms->my_team ? "SIEG!  TEAM " : "TEAM ") + winner + " GEWINNT";
            color = team_color(winner, WIN_COLOR);
        }
    }
    std::string top;
    const engine::Array entries = info.get("top", engine::Array{}).as_array();
    // At most three entries, joined as "TOP: P1 12  ·  P2 9". An empty list leaves the line empty.
    for (size_t i = 0; i < entries.size() && i < 3; ++i)
    {
        const engine::Dictionary e = entries[i].as_dictionary();
        top += (i == 0 ? "TOP: " : "  ·  ") +
               engine::display_peer_text(e.get("name", "?").as_string("?"), MAX_SERVER_TEXT_CHARS) + " " +
               std::to_string(e.get("kills", 0).as_int(0));
    }
    engine::Array rows = ms != nullptr ? ms->scoreboard_rows : engine::Array{};
    // Falls back to the scoreboard last received on the match link when the match state has no
    // rows.
    if (rows.empty())
    {
        rows = _board_rows;
    }
    round_end_board->set_rows(rows, _local_peer_id(), ms != nullptr ? ms->my_name : std::string());
    const double view = info.get("view_seconds", 0).as_float(0.0);
    // NaN, infinite, zero and negative values give no countdown. The cap of 1e9 keeps the
    // conversion to an integer in range, and 12.3 becomes 13.
    const int64_t seconds = std::isfinite(view) && view > 0.0 ? int64_t(std::ceil(std::min(view, 1e9))) : 0;
    round_end_board->show_round_end(title, color, _next_map_guess(info), seconds, top);
    _round_end_remaining = seconds;
    if (seconds > 0)
    {
        _round_end_timer->start();
    }
    else
    {
        // Stops a countdown that may still be running from an earlier round.
        _round_end_timer->stop();
    }
    _mark_dirty();
}

// One step per timer tick. The timer stops itself at 0 or once the panel is hidden, so it doesn't
// keep requesting redraws.
void MatchHUD::_on_round_end_tick()
{
    if (!round_end_panel->is_visible())
    {
        _round_end_timer->stop();
        return;
    }
    _round_end_remaining = std::max<int64_t>(0, _round_end_remaining - 1);
    round_end_board->set_round_end_countdown(_round_end_remaining);
    if (_round_end_remaining == 0)
    {
        _round_end_timer->stop();
    }
    _mark_dirty();
}

void MatchHUD::_on_round_restarted(const engine::Dictionary& info)
{
    (void)info;
    _round_end_timer->stop();
    // The banner is taken down even if the panel is already hidden, because _on_scoreboard_updated
    // also asks the board for it. Only a visible panel needs a redraw.
    round_end_board->hide_round_end();
    if (round_end_panel->is_visible())
    {
        round_end_panel->set_visible(false);
        _mark_dirty();
    }
}

}  // namespace game
