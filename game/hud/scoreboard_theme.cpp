// ScoreboardTheme: style box factories, the theme and the readability rule.
#include "game/hud/scoreboard_theme.h"

#include "engine/core/string_utils.h"
#include "engine/ui/style_box.h"
#include "engine/ui/theme.h"

#include <algorithm>
#include <cmath>

namespace game {

namespace {

using engine::Color;
using engine::Side;
using engine::StyleBoxFlat;

// Widths in px, filled by position as left, top, right, bottom: {1.0, 3.0, 1.0, 1.0} is a 3 px top
// edge. Reordering the fields would move the edges of every box without a compile error.
struct Borders
{
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
};

// Sets no inner margins, so a caller that needs margins other than the border widths must set them
// on the returned box.
std::shared_ptr<StyleBoxFlat> flat(const Color& bg, double radius, const Color& border, Borders widths)
{
    auto box = std::make_shared<StyleBoxFlat>();
    box->bg_color = bg;
    box->set_corner_radius_all(radius);
    box->border_color = border;
    box->border_width[static_cast<int>(Side::LEFT)] = widths.left;
    box->border_width[static_cast<int>(Side::TOP)] = widths.top;
    box->border_width[static_cast<int>(Side::RIGHT)] = widths.right;
    box->border_width[static_cast<int>(Side::BOTTOM)] = widths.bottom;
    // A factory that wants a shadow sets its size after this call.
    box->shadow_size = 0.0;
    return box;
}

/// The row family's shared inner margins: cells line up under the column heads whatever the borders.
void row_margins(StyleBoxFlat& box)
{
    // Explicit margins replace the ones taken from the borders. Without them the cells of the
    // header row, whose side borders are 0, would start 4 px further left than those of the own
    // row with its 4 px edge.
    box.set_content_margin(Side::LEFT, 4.0);
    box.set_content_margin(Side::RIGHT, 1.0);
}

// Converts one sRGB channel, 0 to 1, to linear light: a straight line near black, a power curve
// above it. 0 stays 0 and 1 stays 1.
double linear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

Color ScoreboardTheme::team_color(std::string_view team)
{
    const std::string t = engine::to_lower_ascii(team);
    return t == "red" || t == "rot" || t == "b" ? TEAM_RED : TEAM_BLUE;
}

Color ScoreboardTheme::team_header_bg(std::string_view team)
{
    // Asking team_color keeps the accepted spellings in one place. The comparison works only as
    // long as the two team colours differ.
    return team_color(team) == TEAM_RED ? HEADER_BG_RED : HEADER_BG_BLUE;
}

double ScoreboardTheme::relative_luminance(const Color& c)
{
    // The weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double ScoreboardTheme::contrast_ratio(const Color& a, const Color& b)
{
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    // Taking the larger and the smaller makes the order of the arguments irrelevant. The 0.05
    // keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Color ScoreboardTheme::contrast_text(const Color& bg)
{
    // The accent f2a63b has a luminance of about 0.46 and gets dark text; a grey of 0.5 per
    // channel has about 0.21 and gets light text.
    return relative_luminance(bg) >= 0.3 ? TEXT_DARK : TEXT_PRIMARY;
}

bool ScoreboardTheme::is_readable(const Color& fg, const Color& bg)
{
    // Since alpha plays no part, a translucent background is judged as if it were opaque, without
    // what shows through it.
    return contrast_ratio(fg, bg) >= 3.0;
}

std::shared_ptr<StyleBoxFlat> ScoreboardTheme::panel_box()
{
    auto box = flat(BG_PANEL, 6.0, BORDER, {1.0, 1.0, 1.0, 1.0});
    box->shadow_color = Color{0.0, 0.0, 0.0, 0.5};
    box->shadow_size = 12.0;
    return box;
}

std::shared_ptr<StyleBoxFlat> ScoreboardTheme::column_box(std::string_view team)
{
    return flat(BG_COLUMN, 4.0, team_color(team), {1.0, 3.0, 1.0, 1.0});
}

std::shared_ptr<StyleBoxFlat> ScoreboardTheme::header_box(std::string_view team)
{
    return flat(team_header_bg(team), 3.0, team_color(team), {0.0, 0.0, 0.0, 2.0});
}

std::shared_ptr<StyleBoxFlat> ScoreboardTheme::header_row_box(std::string_view team)
{
    auto box = flat(team_header_bg(team), 2.0, team_color(team), {0.0, 0.0, 0.0, 2.0});
    row_margins(*box);
    // From the borders alone the top margin would be 0 and the bottom margin 2; equal values keep
    // the underline from pushing the heads upwards.
    box->set_content_margin(Side::TOP, 1.0);
    box->set_content_margin(Side::BOTTOM, 1.0);
    return box;
}

std::shared_ptr<StyleBoxFlat> ScoreboardTheme::row_box(bool even)
{
    auto box = flat(even ? BG_ROW_EVEN : BG_ROW_ODD, 2.0, Color{1.0, 1.0, 1.0, 0.05}, {1.0, 1.0, 1.0, 1.0});
    row_margins(*box);
    return box;
}

std::shared_ptr<StyleBoxFlat> ScoreboardTheme::own_row_box()
{
    // The 4 px accent edge on the left shifts nothing: the left margin stays 4 like the other rows.
    auto box = flat(BG_OWN_ROW, 2.0, ACCENT, {4.0, 1.0, 1.0, 1.0});
    row_margins(*box);
    return box;
}

std::shared_ptr<StyleBoxFlat> ScoreboardTheme::strip_box()
{
    return flat(BG_STRIP, 4.0, ACCENT, {1.0, 2.0, 1.0, 1.0});
}

std::shared_ptr<StyleBoxFlat> ScoreboardTheme::score_chip_box(std::string_view team)
{
    auto box = flat(team_color(team) == TEAM_BLUE ? SCORE_CHIP_BLUE : SCORE_CHIP_RED, 4.0, Color::TRANSPARENT,
                    {0.0, 0.0, 0.0, 0.0});
    // The chip has no border, so without these margins the score would touch its edges.
    box->set_content_margin(Side::LEFT, 10.0);
    box->set_content_margin(Side::RIGHT, 10.0);
    box->set_content_margin(Side::TOP, 2.0);
    box->set_content_margin(Side::BOTTOM, 2.0);
    box->shadow_color = Color{0.0, 0.0, 0.0, 0.4};
    box->shadow_size = 6.0;
    return box;
}

std::shared_ptr<StyleBoxFlat> ScoreboardTheme::avatar_box()
{
    return flat(Color{0.12, 0.125, 0.14, 0.9}, 4.0, BORDER, {1.0, 1.0, 1.0, 1.0});
}

std::shared_ptr<StyleBoxFlat> ScoreboardTheme::chip_box()
{
    return flat(Color{0.14, 0.145, 0.16, 0.9}, 3.0, Color{1.0, 1.0, 1.0, 0.12}, {1.0, 1.0, 1.0, 1.0});
}

std::shared_ptr<engine::Theme> ScoreboardTheme::build_theme()
{
    auto theme = std::make_shared<engine::Theme>();
    // score_chip_box and chip_box are not in this table: no variation name leads to them, and code
    // that wants one calls its factory. Each build makes its boxes afresh, so two themes have none
    // in common.
    const std::pair<std::string_view, std::shared_ptr<StyleBoxFlat>> panels[] = {
        {VARIATION_PANEL, panel_box()},
        {VARIATION_COLUMN_BLUE, column_box("blue")},
        {VARIATION_COLUMN_RED, column_box("red")},
        {VARIATION_HEADER_BLUE, header_box("blue")},
        {VARIATION_HEADER_RED, header_box("red")},
        {VARIATION_HEADER_ROW_BLUE, header_row_box("blue")},
        {VARIATION_HEADER_ROW_RED, header_row_box("red")},
        {VARIATION_ROW_EVEN, row_box(true)},
        {VARIATION_ROW_ODD, row_box(false)},
        {VARIATION_OWN_ROW, own_row_box()},
        {VARIATION_STRIP, strip_box()},
        {VARIATION_AVATAR, avatar_box()},
    };
    for (const auto& [name, box] : panels)
    {
        theme->set_type_variation(name, PANEL_TYPE);
        theme->set_stylebox(name, PANEL_ITEM, box);
    }
    const struct
    {
        std::string_view name;
        int size;
        Color color;
    } labels[] = {
        {VARIATION_TITLE, FONT_TITLE, TEXT_PRIMARY},   {VARIATION_SCORE, FONT_SCORE, TEXT_PRIMARY},
        {VARIATION_HEADER, FONT_HEADER, TEXT_PRIMARY}, {VARIATION_ROW, FONT_ROW, TEXT_PRIMARY},
        {VARIATION_SMALL, FONT_SMALL, TEXT_SECONDARY}, {VARIATION_COL_HEAD, FONT_COL_HEAD, TEXT_SECONDARY},
    };
    // Labels get only a size and a colour here; a new text style needs just one more entry in the
    // table.
    for (const auto& l : labels)
    {
        theme->set_type_variation(l.name, LABEL_TYPE);
        theme->set_font_size(l.name, "font_size", l.size);
        theme->set_color(l.name, "font_color", l.color);
    }
    return theme;
}

}  // namespace game
