// Tests for ScoreboardTheme: team colours, style boxes and their shared row margins, readability, the theme.
#include "game/hud/scoreboard_theme.h"

#include "engine/ui/style_box.h"
#include "engine/ui/theme.h"

#include <gtest/gtest.h>

#include <memory>

namespace game {
namespace {

using engine::Color;
using engine::Side;
using T = ScoreboardTheme;

TEST(ScoreboardThemeTest, TeamColoursAndHeaderBackgrounds)
{
    // Red is recognised by several names, in English, in German or as a team letter, in upper or
    // lower case. Anything else, the empty text included, falls back to blue, so a caller always
    // gets a usable colour.
    const std::pair<const char*, Color> cases[] = {
        {"blue", T::TEAM_BLUE}, {"RED", T::TEAM_RED}, {"rot", T::TEAM_RED},  {"b", T::TEAM_RED},
        {"B", T::TEAM_RED},     {"a", T::TEAM_BLUE},  {"xyz", T::TEAM_BLUE}, {"", T::TEAM_BLUE},
    };
    for (const auto& [team, color] : cases)
    {
        SCOPED_TRACE(team);
        EXPECT_EQ(T::team_color(team), color);
    }
    // The argument false leaves out the alpha part, so the text is six hex digits. These two
    // checks pin the actual colours, while the others only compare constants with each other.
    EXPECT_EQ(T::TEAM_BLUE.to_html(false), "3f9dff");
    EXPECT_EQ(T::TEAM_RED.to_html(false), "e2372e");
    EXPECT_EQ(T::team_header_bg("red"), T::HEADER_BG_RED);
    EXPECT_EQ(T::team_header_bg("blue"), T::HEADER_BG_BLUE);
}

TEST(ScoreboardThemeTest, StyleBoxesFollowTheTable)
{
    // The team header has a line below it only: 2 wide at the bottom and 0 at the top.
    EXPECT_EQ(T::header_box("rot")->border_color, T::TEAM_RED);
    EXPECT_EQ(T::header_box("rot")->border_width[static_cast<int>(Side::BOTTOM)], 2.0);
    EXPECT_EQ(T::header_box("rot")->border_width[static_cast<int>(Side::TOP)], 0.0);
    EXPECT_EQ(T::header_row_box("red")->bg_color, T::HEADER_BG_RED);
    EXPECT_EQ(T::header_row_box("red")->border_color, T::TEAM_RED);
    EXPECT_EQ(T::column_box("blue")->border_color, T::TEAM_BLUE);
    EXPECT_EQ(T::column_box("red")->border_color, T::TEAM_RED);
    EXPECT_EQ(T::column_box("red")->get_margin(Side::TOP), 3.0) << "a margin not given is the border width";
    EXPECT_EQ(T::own_row_box()->border_color, T::ACCENT);
    EXPECT_EQ(T::strip_box()->border_color, T::ACCENT);
    EXPECT_EQ(T::score_chip_box("blue")->bg_color, T::SCORE_CHIP_BLUE);
    EXPECT_EQ(T::score_chip_box("red")->bg_color, T::SCORE_CHIP_RED);
    EXPECT_EQ(T::score_chip_box("red")->get_margin(Side::LEFT), 10.0);
    EXPECT_EQ(T::panel_box()->bg_color, T::BG_PANEL);
    EXPECT_GT(T::panel_box()->shadow_size, 0.0);
    EXPECT_NE(T::row_box(true)->bg_color, T::row_box(false)->bg_color);
    // Compares addresses, not contents. Both boxes exist until the comparison is done, so equal
    // addresses could only mean a shared box, where a change made for one user would show up for
    // all.
    EXPECT_NE(T::row_box(true).get(), T::row_box(true).get()) << "a new box per call";

    // The row family lines up under the column heads whatever the borders.
    for (const auto& box : {T::header_row_box("blue"), T::row_box(true), T::row_box(false), T::own_row_box()})
    {
        // Rows and column heads share these side margins. If one box had a different left margin,
        // its cells would shift against the heads.
        EXPECT_EQ(box->get_margin(Side::LEFT), 4.0);
        EXPECT_EQ(box->get_margin(Side::RIGHT), 1.0);
    }
    // The own row's accent edge is 4 wide and fills its left margin of 4 exactly, so the wider
    // border does not move the cells.
    EXPECT_EQ(T::own_row_box()->border_width[static_cast<int>(Side::LEFT)], 4.0);
    EXPECT_EQ(T::row_box(true)->get_margin(Side::TOP), 1.0);
}

TEST(ScoreboardThemeTest, PaletteIsReadable)
{
    // The expected ratios are pinned to within 0.1, so a small change to a palette colour shows up
    // here even if the pair stays readable. The score numbers on the blue chip are the weakest
    // pair at about 3.1, and is_readable has to accept them too.
    const struct
    {
        Color fg;
        Color bg;
        double ratio;
    } pairs[] = {
        {T::TEXT_PRIMARY, T::BG_PANEL, 17.3},           {T::TEXT_SECONDARY, T::BG_ROW_ODD, 10.0},
        {T::SCORE_COLOR_BLUE, T::SCORE_CHIP_BLUE, 3.1}, {T::SCORE_COLOR_RED, T::SCORE_CHIP_RED, 5.0},
        {T::TEXT_PRIMARY, T::SCORE_CHIP_BLUE, 4.8},     {T::TEXT_PRIMARY, T::SCORE_CHIP_RED, 6.6},
    };
    for (const auto& p : pairs)
    {
        SCOPED_TRACE(p.ratio);
        EXPECT_TRUE(T::is_readable(p.fg, p.bg));
        EXPECT_NEAR(T::contrast_ratio(p.fg, p.bg), p.ratio, 0.1);
    }
    // The text colour follows the background: light text on the dark panel, dark text on a light
    // grey of 0.9.
    EXPECT_EQ(T::contrast_text(T::BG_PANEL), T::TEXT_PRIMARY);
    EXPECT_EQ(T::contrast_text(Color{0.9, 0.9, 0.9}), T::TEXT_DARK);
    // A weighted brightness of the panel colour, with green counting most and blue least. It is
    // taken directly from the stored components and keeps the panel dark.
    EXPECT_LT(0.2126 * T::BG_PANEL.r + 0.7152 * T::BG_PANEL.g + 0.0722 * T::BG_PANEL.b, 0.12);
    // Each size must be strictly larger than the next, in the order score, title, header, row,
    // column head, small. Making two of them equal breaks the chain.
    EXPECT_GT(T::FONT_SCORE, T::FONT_TITLE);
    EXPECT_GT(T::FONT_TITLE, T::FONT_HEADER);
    EXPECT_GT(T::FONT_HEADER, T::FONT_ROW);
    EXPECT_GT(T::FONT_ROW, T::FONT_COL_HEAD);
    EXPECT_GT(T::FONT_COL_HEAD, T::FONT_SMALL);
}

TEST(ScoreboardThemeTest, ThemeHoldsAllVariations)
{
    const std::shared_ptr<engine::Theme> theme = T::build_theme();
    // Each box variation must be based on "Panel" and bring its own style box. A name missing from
    // the theme would leave the node that uses it without its intended look.
    for (const std::string_view v :
         {T::VARIATION_PANEL, T::VARIATION_COLUMN_BLUE, T::VARIATION_COLUMN_RED, T::VARIATION_HEADER_BLUE,
          T::VARIATION_HEADER_RED, T::VARIATION_HEADER_ROW_BLUE, T::VARIATION_HEADER_ROW_RED,
          T::VARIATION_ROW_EVEN, T::VARIATION_ROW_ODD, T::VARIATION_OWN_ROW, T::VARIATION_STRIP,
          T::VARIATION_AVATAR})
    {
        SCOPED_TRACE(v);
        EXPECT_EQ(theme->get_type_variation_base(v), "Panel");
        EXPECT_NE(theme->get_stylebox(v, "panel"), nullptr);
    }
    // Text variations are based on "Label" and need both a size and a colour. The lookups return
    // optionals, so a missing entry is told apart from a value of 0.
    for (const std::string_view v : {T::VARIATION_TITLE, T::VARIATION_SCORE, T::VARIATION_HEADER,
                                     T::VARIATION_ROW, T::VARIATION_SMALL, T::VARIATION_COL_HEAD})
    {
        SCOPED_TRACE(v);
        EXPECT_EQ(theme->get_type_variation_base(v), "Label");
        EXPECT_TRUE(theme->get_font_size(v, "font_size").has_value());
        EXPECT_TRUE(theme->get_color(v, "font_color").has_value());
    }
    EXPECT_EQ(theme->get_font_size(T::VARIATION_SCORE, "font_size"), 40.0);
    EXPECT_EQ(theme->get_color(T::VARIATION_SMALL, "font_color"), T::TEXT_SECONDARY);
    // Each call builds a separate theme. Sharing one is left to the caller, as
    // ScoreboardRow::fallback_theme does for rows outside a themed tree.
    EXPECT_NE(T::build_theme().get(), theme.get());
}

}  // namespace
}  // namespace game
