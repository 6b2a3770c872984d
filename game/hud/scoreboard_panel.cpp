/*
 * Builds the whole board once in the constructor and afterwards only changes texts, colours,
 * visibility and the row lists. The tree owns the widgets; the members are plain pointers into it,
 * valid as long as the panel lives. Player data runs from set_rows through ScoreboardModel::build,
 * which sorts and marks the rows, into ScoreboardRow widgets, the chips and the own strip.
 * ModeInfo is read anew in set_rows and set_match_info, so after a mode change both have to be
 * called before the board matches it. The round-end functions switch the banner, header line and
 * strip, which set_rows leaves as they are, so rows can be refreshed while the banner is up.
 */
#include "game/hud/scoreboard_panel.h"

#include "engine/ui/color_rect.h"
#include "engine/ui/container.h"
#include "engine/ui/label.h"
#include "engine/ui/margin_container.h"
#include "engine/ui/style_box.h"
#include "game/hud/scoreboard_model.h"
#include "game/hud/scoreboard_row.h"
#include "game/hud/scoreboard_theme.h"
#include "game/match/mode_info.h"

#include <algorithm>
#include <cmath>

namespace game {

namespace {

using T = ScoreboardTheme;
namespace sf = engine::size_flags;

// Creates a child that lets the pointer pass and returns a non-owning pointer; the parent keeps
// the child alive.
template <class C>
C* add(engine::Control* parent, std::string_view name)
{
    auto* c = parent->create_child<C>(name);
    c->set_mouse_filter(engine::MouseFilter::IGNORE);
    return c;
}

engine::HBoxContainer* hbox(engine::Control* parent, std::string_view name, double separation)
{
    auto* box = add<engine::HBoxContainer>(parent, name);
    box->add_theme_constant_override("separation", separation);
    return box;
}

engine::VBoxContainer* vbox(engine::Control* parent, std::string_view name, double separation)
{
    auto* box = add<engine::VBoxContainer>(parent, name);
    box->add_theme_constant_override("separation", separation);
    return box;
}

engine::Label* label(engine::Control* parent, std::string_view name, std::string_view variation,
                     std::string_view text, engine::HAlign align = engine::HAlign::LEFT)
{
    auto* l = parent->create_child<engine::Label>(name);
    l->set_theme_type_variation(std::string(variation));
    l->set_text(std::string(text));
    l->set_horizontal_alignment(align);
    l->set_vertical_alignment(engine::VAlign::CENTER);
    return l;
}

// Minutes and two-digit seconds, cut and not rounded: 125.9 gives 125 and so "2:05". Minutes are
// not folded into hours, so 3600 gives "60:00".
std::string clock_cut(double seconds)
{
    // NaN and infinity must be caught here, since converting them to an integer is undefined.
    if (!std::isfinite(seconds) || seconds < 0.0)
    {
        return "--:--";
    }
    // The cap keeps a huge but finite time within int64_t, where the cast would otherwise be
    // undefined too.
    const auto s = static_cast<int64_t>(std::min(seconds, 1e12));
    return std::to_string(s / 60) + ":" + (s % 60 < 10 ? "0" : "") + std::to_string(s % 60);
}

}  // namespace

ScoreboardPanel::ScoreboardPanel()
    : ScoreboardPanel("ScoreboardPanel")
{
}

// Creates the widgets in display order, as the stack places its children from top to bottom in the
// order they are added. The member pointers set here are used elsewhere without null checks, so
// each must be assigned before the constructor ends.
ScoreboardPanel::ScoreboardPanel(std::string_view name)
    : engine::Control(name)
{
    set_mouse_filter(engine::MouseFilter::IGNORE);
    set_anchors_preset(engine::LayoutPreset::FULL_RECT);
    // The rows search their ancestors for a theme with row styles when they enter the tree; this
    // is where they look before using their own fallback.
    set_theme(T::build_theme());

    _backdrop = add<engine::ColorRect>(this, "Backdrop");
    _backdrop->set_anchors_preset(engine::LayoutPreset::FULL_RECT);
    _backdrop->set_color(BACKDROP);

    _box = add<engine::PanelContainer>(this, "Box");
    _box->set_theme_type_variation(std::string(T::VARIATION_PANEL));
    _box->set_size(BOX_SIZE);
    auto* margin = add<engine::MarginContainer>(_box, "Margin");
    margin->set_margins(10.0, 6.0, 10.0, 6.0);
    auto* stack = vbox(margin, "Stack", 4.0);

    // 1. Round-end banner. Its lines follow each other without spacing (their line heights keep them
    // apart), so that with full teams the banner, the chips and both columns fill the box exactly.
    _banner = vbox(stack, "RoundEndBanner", 0.0);
    _banner->set_visible(false);
    banner_winner = label(_banner, "Winner", T::VARIATION_SCORE, "", engine::HAlign::CENTER);
    banner_next = label(_banner, "NextMap", T::VARIATION_HEADER, "", engine::HAlign::CENTER);
    banner_countdown = label(_banner, "Countdown", T::VARIATION_HEADER, "", engine::HAlign::CENTER);
    banner_countdown->add_theme_color_override("font_color", T::ACCENT);
    banner_top = label(_banner, "Top", T::VARIATION_SMALL, "", engine::HAlign::CENTER);
    banner_top->add_theme_color_override("font_color", T::TEXT_SECONDARY);
    auto* rule = add<engine::ColorRect>(_banner, "Rule");
    rule->set_color(T::BORDER_ACCENT);
    rule->set_custom_minimum_size({0.0, 1.0});

    // 2. Header line.
    _header_line = hbox(stack, "HeaderLine", 12.0);
    auto* group = hbox(_header_line, "TimeGroup", 8.0);
    group->set_v_size_flags(sf::SHRINK_CENTER);
    _caption = label(group, "Caption", T::VARIATION_TITLE, "Rundenende in");
    _time = label(group, "Time", T::VARIATION_TITLE, "--:--");
    // A fixed least width keeps the line from shifting as the digits change, as long as the time
    // fits in it.
    _time->set_custom_minimum_size({TIME_MIN_WIDTH, 0.0});
    _map = label(_header_line, "MapLabel", T::VARIATION_TITLE, "", engine::HAlign::RIGHT);
    _map->set_h_size_flags(sf::EXPAND_FILL);
    _map->set_clip_text(true);

    // 3. Score chips.
    _chips = hbox(stack, "Chips", 10.0);
    // Blue comes first and so stands on the left, here and in the columns below. The conditional
    // expressions at the end of the loop yield the member itself, so each pass stores its widgets
    // in the pointers of its colour.
    for (bool red : {false, true})
    {
        auto* chip = add<engine::PanelContainer>(_chips, red ? "ChipRed" : "ChipBlue");
        chip->set_h_size_flags(sf::EXPAND_FILL);
        chip->add_theme_stylebox_override("panel", T::score_chip_box(red ? "red" : "blue"));
        auto* row = hbox(chip, "Row", 8.0);
        const engine::Color color = red ? T::SCORE_COLOR_RED : T::SCORE_COLOR_BLUE;
        auto* title = label(row, "Title", T::VARIATION_HEADER, red ? "TEAM ROT" : "TEAM BLAU");
        title->set_h_size_flags(sf::EXPAND_FILL);
        title->add_theme_color_override("font_color", color);
        auto* number = label(row, "Number", T::VARIATION_SCORE, "0", engine::HAlign::RIGHT);
        number->add_theme_color_override("font_color", color);
        (red ? _chip_red : _chip_blue) = chip;
        (red ? _chip_title_red : _chip_title_blue) = title;
        (red ? _chip_num_red : _chip_num_blue) = number;
    }

    // 4. Team columns.
    auto* columns = hbox(stack, "Columns", 10.0);
    columns->set_v_size_flags(sf::EXPAND_FILL);
    for (bool red : {false, true})
    {
        const std::string_view team = red ? "red" : "blue";
        auto* col = add<engine::PanelContainer>(columns, red ? "ColumnRed" : "ColumnBlue");
        col->set_h_size_flags(sf::EXPAND_FILL);
        col->add_theme_stylebox_override("panel", T::column_box(team));
        auto* inner = vbox(col, "Stack", 3.0);
        // add_child takes over the header and hands back a base pointer; the cast holds because
        // make_header creates a PanelContainer.
        auto* head = static_cast<engine::PanelContainer*>(inner->add_child(ScoreboardRow::make_header(team)));
        auto* list = vbox(inner, "Rows", 1.0);
        list->set_v_size_flags(sf::EXPAND_FILL);
        (red ? _col_red : _col_blue) = col;
        (red ? _head_red : _head_blue) = head;
        (red ? _list_red : _list_blue) = list;
    }

    // 5. Own strip.
    _strip = add<engine::PanelContainer>(stack, "OwnStrip");
    _strip->set_theme_type_variation(std::string(T::VARIATION_STRIP));
    _strip->set_custom_minimum_size({0.0, STRIP_MIN_HEIGHT});
    auto* strip_row = hbox(_strip, "Row", 10.0);
    auto* avatar = add<engine::PanelContainer>(strip_row, "Avatar");
    avatar->set_theme_type_variation(std::string(T::VARIATION_AVATAR));
    avatar->set_custom_minimum_size({OWN_AVATAR_PX, OWN_AVATAR_PX});
    avatar->set_v_size_flags(sf::SHRINK_CENTER);
    auto* name_box = vbox(strip_row, "NameBox", 0.0);
    name_box->set_h_size_flags(sf::EXPAND_FILL);
    name_box->set_v_size_flags(sf::SHRINK_CENTER);
    _own_name_label = label(name_box, "Name", T::VARIATION_HEADER, "—");
    _own_name_label->set_clip_text(true);
    _own_level = label(name_box, "Level", T::VARIATION_SMALL, "Level —");
    const char* captions[] = {"Score", "Kills", "Deaths", "K/D"};
    const char* stat_names[] = {"StatScore", "StatKills", "StatDeaths", "StatKd"};
    // The index ties caption, node name and value label together, and set_rows writes the values
    // by the same index: 0 Score, 1 Kills, 2 Deaths, 3 K/D. Reordering the captions means
    // reordering those writes.
    for (int i = 0; i < 4; ++i)
    {
        auto* stat = vbox(strip_row, stat_names[i], 0.0);
        stat->set_custom_minimum_size({STAT_MIN_WIDTH, 0.0});
        stat->set_v_size_flags(sf::SHRINK_CENTER);
        (void)label(stat, "Caption", T::VARIATION_SMALL, captions[i], engine::HAlign::CENTER);
        _own_values[i] = label(stat, "Value", T::VARIATION_ROW, "0", engine::HAlign::CENTER);
    }
}

void ScoreboardPanel::_layout_children()
{
    // The base class lays out first, so the rectangle given to the box below is the one that
    // stays.
    engine::Control::_layout_children();
    // Whole pixels, never negative: a panel 1281 wide gives 140.5 and so x = 140, one 800 wide
    // gives -100 and so x = 0, where the box runs over the right edge instead of losing its left
    // side.
    const engine::Vector2 pos{std::max(0.0, std::floor((size().x - BOX_SIZE.x) / 2.0)),
                              std::max(0.0, std::floor((size().y - BOX_SIZE.y) / 2.0))};
    fit_child_in_rect(_box, engine::Rect2{pos, BOX_SIZE});
}

// Brings the widgets that outlive a set_rows call in line with the current mode. Everything is set
// both ways, shown as well as hidden, so that a change back from deathmatch restores the red side.
void ScoreboardPanel::_apply_mode()
{
    const bool dm = ModeInfo::is_dm();
    const bool objective = ModeInfo::has_objective();
    _col_red->set_visible(!dm);
    _chip_red->set_visible(!dm);
    // Deathmatch is tested before the objective, so its title wins if both should apply.
    _chip_title_blue->set_text(dm          ? "ALLE GEGEN ALLE · BESTE KILLS"
                               : objective ? "TEAM BLAU · PUNKTE"
                                           : "TEAM BLAU");
    _chip_title_red->set_text(objective ? "TEAM ROT · PUNKTE" : "TEAM ROT");
    // The headers are built only once and took their objective column's visibility from the mode
    // of that moment. New rows read the mode themselves, so without this step captions and cells
    // could stand in different columns.
    for (engine::PanelContainer* head : {_head_blue, _head_red})
    {
        // The path joins names given in ScoreboardRow::make_header: the box "RowHBox" and "Head"
        // plus the column's node name "ObjLabel".
        if (auto* obj = head->get_node<engine::Control>("RowHBox/HeadObjLabel"); obj != nullptr)
        {
            obj->set_visible(objective);
        }
    }
}

// Replaces the list's rows with new ones in the order given, which is already the rank order.
void ScoreboardPanel::_fill_list(engine::VBoxContainer* list, const engine::Array& players)
{
    while (list->get_child_count() > 0)
    {
        // remove_child hands over ownership, so the old row is destroyed at once and the count
        // falls with each pass, which ends the loop. Taking the last child avoids moving the
        // others up.
        std::unique_ptr<engine::Node> gone = list->remove_child(list->get_child(list->get_child_count() - 1));
        gone.reset();
    }
    for (size_t i = 0; i < players.size(); ++i)
    {
        const engine::Dictionary* row = players[i].get_if<engine::Dictionary>();
        if (row != nullptr)
        {
            // Stripes follow the index in the list: 0, 2, 4 are even. The list restarts at 0 for
            // each team, so both columns begin with the same stripe.
            list->add_child(ScoreboardRow::make(*row, i % 2 == 0));
        }
    }
}

void ScoreboardPanel::set_rows(const engine::Array& rows, std::optional<int64_t> local_peer_id,
                               std::string_view local_name)
{
    // An empty name keeps the one from an earlier call, so the own row can still be found by name
    // when no peer id is known.
    if (!local_name.empty())
    {
        _own_name = std::string(local_name);
    }
    const engine::Dictionary view = ScoreboardModel::build(rows, local_peer_id, _own_name);
    const engine::Dictionary team_a = view.get("A").as_dictionary();
    const engine::Dictionary team_b = view.get("B").as_dictionary();
    const engine::Array players_a = team_a.get("players").as_array();
    const engine::Array players_b = team_b.get("players").as_array();
    _apply_mode();
    _fill_list(_list_blue, players_a);
    _fill_list(_list_red, players_b);

    if (ModeInfo::is_dm())
    {
        // The best single count is shown, not a sum: kills of 12, 9 and 4 give 12. Starting at 0
        // also covers an empty list. The red number is left alone because its chip is hidden in
        // this mode.
        int best = 0;
        for (const engine::Variant& p : players_a)
        {
            best = std::max(best, static_cast<int>(p.as_dictionary().get("kills").as_int(0)));
        }
        _chip_num_blue->set_text(std::to_string(best));
    }
    else if (ModeInfo::has_objective())
    {
        // Points come from ModeInfo and not from the rows, so they need not match the kills listed
        // below.
        _chip_num_blue->set_text(std::to_string(ModeInfo::score_a));
        _chip_num_red->set_text(std::to_string(ModeInfo::score_b));
    }
    else
    {
        // The kill sums of the rows; the totals the server sends with the scoreboard are not shown.
        _chip_num_blue->set_text(std::to_string(team_a.get("score").as_int(0)));
        _chip_num_red->set_text(std::to_string(team_b.get("score").as_int(0)));
    }

    std::optional<engine::Dictionary> own;
    // The first marked row wins, blue list before red. Matching by name can mark several players
    // with the same name, and the strip has room for one.
    for (const engine::Array* players : {&players_a, &players_b})
    {
        for (const engine::Variant& p : *players)
        {
            const engine::Dictionary d = p.as_dictionary();
            if (!own && d.get("is_self", false).as_bool(false))
            {
                own = d;
            }
        }
    }
    // Without an own row the strip goes back to placeholders; otherwise it would keep the numbers
    // of the previous call.
    if (!own)
    {
        _own_name_label->set_text("—");
        _own_level->set_text("Level —");
        _own_values[0]->set_text("0");
        _own_values[1]->set_text("0");
        _own_values[2]->set_text("0");
        _own_values[3]->set_text("0.0");
        return;
    }
    const engine::Variant level = own->get("level");
    _own_name_label->set_text(own->get("name", "?").stringify());
    _own_level->set_text(level.is_nil() ? std::string("Level —") : "Level " + level.stringify());
    const std::string kills = std::to_string(own->get("kills").as_int(0));
    // Score and Kills both show the kill count, in line with the model, whose team score is the
    // sum of kills.
    _own_values[0]->set_text(kills);
    _own_values[1]->set_text(kills);
    _own_values[2]->set_text(std::to_string(own->get("deaths").as_int(0)));
    // The text comes from the model's row, so the strip and the own row in the list show the same
    // ratio.
    _own_values[3]->set_text(own->get("kd_text", "0.0").stringify());
}

void ScoreboardPanel::set_match_info(std::string_view map_name, double time_remaining)
{
    // Team deathmatch shows the bare map name; other modes put their caption in front.
    if (ModeInfo::mode == "tdm")
    {
        _map->set_text(std::string(map_name));
    }
    else
    {
        _map->set_text(ModeInfo::caption() + "  ·  " + std::string(map_name));
    }
    _time->set_text(clock_cut(time_remaining));
}

void ScoreboardPanel::show_round_end(std::string_view winner_text, const engine::Color& winner_color,
                                     std::string_view next_map, int64_t seconds_left,
                                     std::string_view top_text)
{
    banner_winner->set_text(std::string(winner_text));
    banner_winner->add_theme_color_override("font_color", winner_color);
    banner_next->set_text("Nächste Map: " + (next_map.empty() ? std::string("—") : std::string(next_map)));
    banner_top->set_text(std::string(top_text));
    // Hidden when empty, so that the banner does not keep a blank line for it.
    banner_top->set_visible(!top_text.empty());
    // Goes through the same function as later countdown updates, so the first text follows the
    // same rule.
    set_round_end_countdown(seconds_left);
    _banner->set_visible(true);
    _header_line->set_visible(false);
    // The banner is taller than the header line; the own strip gives way so that eight rows per team still
    // fit the box. The own row stays marked in its team's list.
    _strip->set_visible(false);
}

void ScoreboardPanel::set_round_end_countdown(int64_t seconds_left)
{
    // 3 gives "Start in 3 s"; 0 and below switch to the notice that the map is changing, so a late
    // tick never shows a negative number.
    banner_countdown->set_text(seconds_left > 0 ? "Start in " + std::to_string(seconds_left) + " s"
                                                : std::string("Map-Wechsel läuft …"));
}

void ScoreboardPanel::hide_round_end()
{
    // Undoes the three switches of show_round_end; a new widget hidden there has to be shown again
    // here. The banner's texts stay until the next call replaces them.
    _banner->set_visible(false);
    _header_line->set_visible(true);
    _strip->set_visible(true);
}

bool ScoreboardPanel::round_end_shown() const
{
    // The banner's visibility is itself the state, so there is no separate flag that could drift
    // from it.
    return _banner->is_visible();
}

}  // namespace game
