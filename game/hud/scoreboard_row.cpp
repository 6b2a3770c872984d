/*
 * Builds one player's line of the scoreboard and the caption line above a team's rows. Both are
 * laid out from the COLUMNS table with the same widths and spacing, which keeps captions above
 * their cells. The constructor creates empty cells, setup then fills them by node name from a row
 * record, and make does both in one step. Values are read through the wire helpers, so a missing
 * or malformed field ends in a placeholder, a 0 or its plain text. On entering the tree a row
 * checks whether an ancestor's theme can style it and otherwise takes a shared fallback.
 */
#include "game/hud/scoreboard_row.h"

#include "engine/core/string_utils.h"
#include "engine/ui/container.h"
#include "engine/ui/style_box.h"
#include "engine/ui/theme.h"
#include "game/hud/scoreboard_model.h"
#include "game/hud/scoreboard_theme.h"
#include "game/match/mode_info.h"
#include "game/match/wire_value.h"

#include <string>

namespace game {

namespace {

using engine::HAlign;
using K = ScoreboardRow::Kind;
using T = ScoreboardTheme;

constexpr std::string_view OWNER = "ScoreboardRow";

// A string is passed on as it is; other types are turned into text first, so a team sent as a
// number can be looked up like one sent as a string.
std::string text_of(const engine::Variant& v)
{
    return v.type() == engine::Variant::Type::STRING ? v.as_string("") : v.stringify();
}

bool is_number(const engine::Variant& v)
{
    return v.type() == engine::Variant::Type::INT || v.type() == engine::Variant::Type::FLOAT;
}

/// A whole number of the row as text, or `absent` when the field is missing or unusable (warned).
std::string whole_text(const engine::Dictionary& row, std::string_view key, std::string_view absent)
{
    const engine::Variant& v = wire_field(row, key);
    if (v.is_nil())
    {
        return std::string(absent);
    }
    // Something other than a number is shown as it came; just INT and FLOAT values go through the
    // check below.
    if (!is_number(v))
    {
        return text_of(v);
    }
    const WireInt w = read_wire_int(v);
    // The kind is checked first because a fallback of 0 could not be told from a real 0.
    // wire_int_or is then called for its warning alone, and the cell shows `absent`.
    if (w.kind != WireNumber::OK)
    {
        (void)wire_int_or(v, 0, OWNER, key);
        return std::string(absent);
    }
    return std::to_string(w.value);
}

// Unlike whole_text this yields a number to calculate with, so an unusable count becomes 0 and not
// a placeholder.
int whole(const engine::Dictionary& row, std::string_view key)
{
    return wire_int_or(wire_field(row, key), 0, OWNER, key);
}

/// The first character of the trimmed name, upper-cased; "?" for an empty name.
std::string initial_of(std::string_view name)
{
    const std::string_view trimmed = engine::strip_edges(name);
    if (trimmed.empty())
    {
        return "?";
    }
    // utf8_decode moves pos past the first code point, so the cut takes all of its bytes: 1 for
    // "anna", which gives "A", and 2 for "émile". Taking a single byte would split the second.
    // Upper-casing covers ASCII only, so "é" stays as it is.
    size_t pos = 0;
    (void)engine::utf8_decode(trimmed, pos);
    return engine::to_upper_ascii(trimmed.substr(0, pos));
}

bool is_objective_column(std::string_view id)
{
    return id == "obj";
}

}  // namespace

// The order here is the order on screen, for rows and captions alike. The node names are also
// lookup keys: setup asks for them through cell, and ScoreboardPanel finds the objective caption
// by "Head" plus the name, so a renamed node must be changed there too. The name column has width
// 0 and expands, taking what the fixed columns leave.
const std::array<ScoreboardRow::Column, 9> ScoreboardRow::COLUMNS = {{
    {"place", K::LABEL, COL_PLACE, false, HAlign::LEFT, "#", "PlaceLabel", false},
    {"avatar", K::AVATAR, COL_AVATAR, false, HAlign::CENTER, "", "AvatarBox", true},
    {"name", K::LABEL, 0.0, true, HAlign::LEFT, "SPIELER", "NameLabel", false},
    {"level", K::CHIP, COL_LEVEL, false, HAlign::CENTER, "LEVEL", "LevelBox", true},
    {"kills", K::LABEL, COL_KILLS, false, HAlign::RIGHT, "K", "KillsLabel", false},
    {"deaths", K::LABEL, COL_DEATHS, false, HAlign::RIGHT, "D", "DeathsLabel", false},
    {"kd", K::LABEL, COL_KD, false, HAlign::RIGHT, "K/D", "KdLabel", false},
    {"obj", K::LABEL, COL_OBJ, false, HAlign::RIGHT, "ZIEL", "ObjLabel", false},
    {"ping", K::LABEL, COL_PING, false, HAlign::RIGHT, "PING", "PingLabel", true},
}};

ScoreboardRow::ScoreboardRow()
    : engine::PanelContainer("ScoreboardRow")
{
    set_mouse_filter(engine::MouseFilter::IGNORE);
    set_custom_minimum_size({0.0, ROW_MIN_HEIGHT});
    set_h_size_flags(engine::size_flags::EXPAND_FILL);
    _hbox = create_child<engine::HBoxContainer>("RowHBox");
    _hbox->set_mouse_filter(engine::MouseFilter::IGNORE);
    _hbox->add_theme_constant_override("separation", COLUMN_SPACING);
    for (const Column& col : COLUMNS)
    {
        // The `small` flag matters for plain label columns; the avatar and level labels are small
        // in any case.
        const std::string_view text_variation = col.small ? T::VARIATION_SMALL : T::VARIATION_ROW;
        switch (col.kind)
        {
        case K::LABEL:
        {
            auto* label = _hbox->create_child<engine::Label>(col.node);
            label->set_theme_type_variation(std::string(text_variation));
            label->set_custom_minimum_size({col.width, 0.0});
            label->set_horizontal_alignment(col.align);
            label->set_vertical_alignment(engine::VAlign::CENTER);
            if (col.expand)
            {
                // A name longer than its cell ends in "…" where the cell ends; the text stays whole.
                label->set_h_size_flags(engine::size_flags::EXPAND_FILL);
                label->set_clip_text(true);
                label->set_ellipsis(true);
            }
            break;
        }
        case K::AVATAR:
        {
            auto* box = _hbox->create_child<engine::PanelContainer>(col.node);
            box->set_mouse_filter(engine::MouseFilter::IGNORE);
            box->set_theme_type_variation(std::string(T::VARIATION_AVATAR));
            // The column width serves as height too, which makes the avatar square.
            box->set_custom_minimum_size({col.width, col.width});
            box->set_v_size_flags(engine::size_flags::SHRINK_CENTER);
            // The label must stay the first child of its box, since cell reaches it that way; the
            // same holds for the level chip.
            auto* label = box->create_child<engine::Label>("AvatarLabel");
            label->set_theme_type_variation(std::string(T::VARIATION_SMALL));
            label->set_horizontal_alignment(HAlign::CENTER);
            label->set_vertical_alignment(engine::VAlign::CENTER);
            break;
        }
        case K::CHIP:
        {
            auto* box = _hbox->create_child<engine::PanelContainer>(col.node);
            box->set_mouse_filter(engine::MouseFilter::IGNORE);
            box->add_theme_stylebox_override("panel", T::chip_box());
            box->set_custom_minimum_size({col.width, 0.0});
            auto* label = box->create_child<engine::Label>("LevelLabel");
            label->set_theme_type_variation(std::string(T::VARIATION_SMALL));
            label->set_horizontal_alignment(col.align);
            label->set_vertical_alignment(engine::VAlign::CENTER);
            break;
        }
        }
    }
    // A provisional look, replaced as soon as setup knows whose row it is.
    set_theme_type_variation(std::string(T::VARIATION_ROW_EVEN));
}

std::unique_ptr<ScoreboardRow> ScoreboardRow::make(const engine::Dictionary& row, bool even)
{
    auto r = std::make_unique<ScoreboardRow>();
    r->setup(row, even);
    return r;
}

// Built on first use and then shared by all rows. It has to remain one single object, because
// _enter_tree recognises the fallback by comparing pointers.
const std::shared_ptr<engine::Theme>& ScoreboardRow::fallback_theme()
{
    static const std::shared_ptr<engine::Theme> theme = T::build_theme();
    return theme;
}

// Finds the text label of a column. A plain column's node is the label itself; for a box such as
// "AvatarBox" it is the first child. Null when the name is unknown or the box holds no label
// there.
engine::Label* ScoreboardRow::cell(std::string_view node) const
{
    engine::Node* n = _hbox->find_child(node);
    if (auto* label = dynamic_cast<engine::Label*>(n); label != nullptr)
    {
        return label;
    }
    if (n != nullptr && !n->children().empty())
    {
        return dynamic_cast<engine::Label*>(n->children().front().get());
    }
    return nullptr;
}

void ScoreboardRow::_enter_tree()
{
    engine::PanelContainer::_enter_tree();
    // A fallback from an earlier stay in a tree is dropped first. The search starts at the row
    // itself, so it would otherwise find that theme at once and never reach the one of a new
    // parent.
    if (theme() == fallback_theme())
    {
        set_theme(nullptr);
    }
    for (engine::Node* n = this; n != nullptr; n = n->parent())
    {
        const auto* c = dynamic_cast<const engine::Control*>(n);
        const engine::Theme* t = c != nullptr ? c->theme().get() : nullptr;
        if (t == nullptr)
        {
            continue;
        }
        for (std::string_view v : {T::VARIATION_ROW_EVEN, T::VARIATION_ROW_ODD, T::VARIATION_OWN_ROW})
        {
            // One of the three row styles is enough for a theme to count; themes without them are
            // passed over and the search goes on upwards.
            if (t->get_stylebox(v, T::PANEL_ITEM) != nullptr)
            {
                return;
            }
        }
    }
    set_theme(fallback_theme());
}

// The own row's style takes precedence over the stripes. Reads `data`, so that must be set before.
void ScoreboardRow::_apply_variation(bool even)
{
    const bool own = data.get("is_self", false).as_bool(false);
    const std::string_view v = own    ? T::VARIATION_OWN_ROW
                               : even ? T::VARIATION_ROW_EVEN
                                      : T::VARIATION_ROW_ODD;
    set_theme_type_variation(std::string(v));
}

// Uses the stored record, so a row that changes its position keeps its own-row mark.
void ScoreboardRow::set_zebra(bool even)
{
    _apply_variation(even);
}

// Fills every cell and can be called again with another record. It takes the model's view rows as
// well as records without the finished texts, for which it works out ratio and ping itself.
void ScoreboardRow::setup(const engine::Dictionary& row, bool even)
{
    // Stored first, because _apply_variation reads is_self from it and not from the parameter.
    data = row;
    _apply_variation(even);
    cell("PlaceLabel")->set_text(whole_text(row, "place", "-"));
    const std::string name = ScoreboardModel::shown_name(wire_field(row, "name"));
    // Taken from the shown name, so a row without a name gets "?" in both cells.
    cell("AvatarBox")->set_text(initial_of(name));
    engine::Label* name_cell = cell("NameLabel");
    name_cell->set_text(name);
    const engine::Variant& team_v = wire_field(row, "team");
    name_cell->add_theme_color_override("font_color", T::team_color(team_v.is_nil() ? "A" : text_of(team_v)));
    cell("LevelBox")->set_text(whole_text(row, "level", "-"));
    const int kills = whole(row, "kills");
    const int deaths = whole(row, "deaths");
    cell("KillsLabel")->set_text(std::to_string(kills));
    cell("DeathsLabel")->set_text(std::to_string(deaths));
    // The cell is hidden together with its caption outside objective modes; a visible cell under a
    // hidden caption would push the columns out of line.
    const bool objective = ModeInfo::has_objective();
    engine::Label* obj = cell("ObjLabel");
    obj->set_visible(objective);
    obj->set_text(objective ? ModeInfo::clock(whole(row, "obj")) : std::string());
    const engine::Variant& kd = wire_field(row, "kd_text");
    // A finished text is preferred; otherwise the ratio is made from the two counts read above, so
    // 7 kills and 2 deaths give "3.5".
    cell("KdLabel")->set_text(kd.type() == engine::Variant::Type::STRING
                                  ? kd.as_string("")
                                  : ScoreboardModel::kd_text(kills, deaths));
    const engine::Variant& ping = wire_field(row, "ping_text");
    std::string ping_text;
    if (ping.type() == engine::Variant::Type::STRING)
    {
        ping_text = ping.as_string("");
    }
    else
    {
        // Without a finished text the raw ping_ms comes first, then the view row's ping_value. An
        // INT 42 gives "42"; -1 or nothing at all gives "-".
        const engine::Variant& ms = wire_field(row, "ping_ms");
        ping_text = ScoreboardModel::ping_text(ms.is_nil() ? wire_field(row, "ping_value") : ms);
    }
    cell("PingLabel")->set_text(ping_text);
}

// Returns an unattached header that the caller owns. It has no theme fallback of its own, unlike a
// row.
std::unique_ptr<engine::PanelContainer> ScoreboardRow::make_header(std::string_view team)
{
    auto header = std::make_unique<engine::PanelContainer>("ColumnHeader");
    header->set_mouse_filter(engine::MouseFilter::IGNORE);
    header->set_h_size_flags(engine::size_flags::EXPAND_FILL);
    header->set_custom_minimum_size({0.0, HEADER_MIN_HEIGHT});
    // Compares colours and not names, so each spelling that team_color maps to red works here; the
    // rest is styled blue.
    const bool red = T::team_color(team) == T::TEAM_RED;
    header->set_theme_type_variation(
        std::string(red ? T::VARIATION_HEADER_ROW_RED : T::VARIATION_HEADER_ROW_BLUE));
    header->add_theme_stylebox_override("panel", T::header_row_box(team));
    auto* hbox = header->create_child<engine::HBoxContainer>("RowHBox");
    hbox->set_mouse_filter(engine::MouseFilter::IGNORE);
    hbox->add_theme_constant_override("separation", COLUMN_SPACING);
    for (const Column& col : COLUMNS)
    {
        // Avatar and level get plain labels here as well, so each column has exactly one caption
        // node, even where its text is empty.
        auto* label = hbox->create_child<engine::Label>("Head" + std::string(col.node));
        label->set_text(std::string(col.head));
        label->set_theme_type_variation(std::string(T::VARIATION_COL_HEAD));
        label->add_theme_font_size_override("font_size", T::FONT_COL_HEAD);
        label->add_theme_color_override("font_color", T::TEXT_SECONDARY);
        label->set_custom_minimum_size({col.width, 0.0});
        label->set_horizontal_alignment(col.align);
        label->set_vertical_alignment(engine::VAlign::CENTER);
        // Clipped, so that a caption does not make its column wider than the cells below.
        label->set_clip_text(true);
        if (col.expand)
        {
            label->set_h_size_flags(engine::size_flags::EXPAND_FILL);
        }
        if (is_objective_column(col.id))
        {
            // Reflects the mode at the time of building; ScoreboardPanel::_apply_mode updates it
            // later.
            label->set_visible(ModeInfo::has_objective());
        }
    }
    return header;
}

}  // namespace game
