// ScoreboardTheme: the scoreboard's palette, font sizes, style boxes and theme variations, and the main team
// palette (team A blue, team B red) that mode strips, minimap and objective views share.
#pragma once

#include "engine/math/color.h"
#include "game/match/match_team.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace engine {
class StyleBoxFlat;
class Theme;
}  // namespace engine

namespace game {

/// An opaque colour from 0xRRGGBB.
constexpr engine::Color color_from_hex(uint32_t rgb)
{
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1.0};
}

/// Constants and static operations only. Every style box factory returns a new box on each call.
///
/// Boxes are flat: background, one corner radius, per-side border widths with one colour, per-side inner
/// margins (a margin not given equals the border width of that side) and an optional shadow. The header row,
/// the even and odd rows and the own row share the inner margins left 4 px and right 1 px whatever their
/// borders, so the cells of every row line up under the column heads.
class ScoreboardTheme
{
public:
    // --- Palette ---
    static constexpr engine::Color TEAM_BLUE = MatchTeam::TEAM_BLUE;  ///< team A, 3f9dff
    static constexpr engine::Color TEAM_RED = MatchTeam::TEAM_RED;    ///< team B, e2372e
    static constexpr engine::Color ACCENT = color_from_hex(0xf2a63b);
    static constexpr engine::Color SCORE_CHIP_BLUE = color_from_hex(0x1d6bbd);
    static constexpr engine::Color SCORE_CHIP_RED = color_from_hex(0xa32620);
    static constexpr engine::Color SCORE_COLOR_BLUE = color_from_hex(0x8ccbff);
    static constexpr engine::Color SCORE_COLOR_RED = color_from_hex(0xffc9c2);
    static constexpr engine::Color BG_PANEL{0.05, 0.055, 0.07, 0.92};
    static constexpr engine::Color BG_COLUMN{0.085, 0.09, 0.105, 0.85};
    static constexpr engine::Color BG_ROW_EVEN{0.105, 0.11, 0.125, 0.85};
    static constexpr engine::Color BG_ROW_ODD{0.06, 0.065, 0.08, 0.85};
    static constexpr engine::Color BG_OWN_ROW{0.16, 0.13, 0.05, 0.95};
    static constexpr engine::Color BG_STRIP{0.07, 0.075, 0.09, 0.95};
    static constexpr engine::Color HEADER_BG_BLUE{0.075, 0.15, 0.235};
    static constexpr engine::Color HEADER_BG_RED{0.26, 0.075, 0.065};
    static constexpr engine::Color TEXT_PRIMARY{0.94, 0.95, 0.97};
    static constexpr engine::Color TEXT_SECONDARY{0.72, 0.74, 0.78};
    static constexpr engine::Color TEXT_DARK{0.06, 0.06, 0.07};
    static constexpr engine::Color BORDER{1.0, 1.0, 1.0, 0.1};
    static constexpr engine::Color BORDER_ACCENT{0.95, 0.65, 0.23, 0.7};

    // --- Font sizes, px (strictly falling) ---
    static constexpr int FONT_SCORE = 40;
    static constexpr int FONT_TITLE = 28;
    static constexpr int FONT_HEADER = 24;
    static constexpr int FONT_ROW = 22;
    static constexpr int FONT_COL_HEAD = 18;
    static constexpr int FONT_SMALL = 16;

    // --- Theme variations ---
    static constexpr std::string_view VARIATION_PANEL = "ScoreboardPanel";
    static constexpr std::string_view VARIATION_COLUMN_BLUE = "ScoreboardColumnBlue";
    static constexpr std::string_view VARIATION_COLUMN_RED = "ScoreboardColumnRed";
    static constexpr std::string_view VARIATION_HEADER_BLUE = "ScoreboardHeaderBlue";
    static constexpr std::string_view VARIATION_HEADER_RED = "ScoreboardHeaderRed";
    static constexpr std::string_view VARIATION_HEADER_ROW_BLUE = "ScoreboardHeaderRowBlue";
    static constexpr std::string_view VARIATION_HEADER_ROW_RED = "ScoreboardHeaderRowRed";
    static constexpr std::string_view VARIATION_ROW_EVEN = "ScoreboardRowEven";
    static constexpr std::string_view VARIATION_ROW_ODD = "ScoreboardRowOdd";
    static constexpr std::string_view VARIATION_OWN_ROW = "ScoreboardOwnRow";
    static constexpr std::string_view VARIATION_STRIP = "ScoreboardStrip";
    static constexpr std::string_view VARIATION_AVATAR = "ScoreboardAvatar";
    static constexpr std::string_view VARIATION_TITLE = "ScoreboardTitle";
    static constexpr std::string_view VARIATION_SCORE = "ScoreboardScore";
    static constexpr std::string_view VARIATION_HEADER = "ScoreboardHeader";
    static constexpr std::string_view VARIATION_ROW = "ScoreboardRow";
    static constexpr std::string_view VARIATION_SMALL = "ScoreboardSmall";
    static constexpr std::string_view VARIATION_COL_HEAD = "ScoreboardColumnHead";
    /// The plain types the variations derive from, and the items they set.
    static constexpr std::string_view PANEL_TYPE = "Panel";
    static constexpr std::string_view LABEL_TYPE = "Label";
    static constexpr std::string_view PANEL_ITEM = "panel";

    /// TEAM_RED when the text in lower case is "red", "rot" or "b"; TEAM_BLUE for every other text.
    [[nodiscard]] static engine::Color team_color(std::string_view team);
    /// HEADER_BG_RED when team_color(team) is TEAM_RED, else HEADER_BG_BLUE.
    [[nodiscard]] static engine::Color team_header_bg(std::string_view team);
    /// WCAG 2 relative luminance (alpha ignored).
    [[nodiscard]] static double relative_luminance(const engine::Color& c);
    /// (lighter + 0.05) / (darker + 0.05) of the two luminances.
    [[nodiscard]] static double contrast_ratio(const engine::Color& a, const engine::Color& b);
    /// TEXT_DARK on a background of luminance 0.3 or more, else TEXT_PRIMARY.
    [[nodiscard]] static engine::Color contrast_text(const engine::Color& bg);
    /// Contrast ratio of 3.0 or more (the minimum for large text).
    [[nodiscard]] static bool is_readable(const engine::Color& fg, const engine::Color& bg);

    // --- Style boxes ---
    [[nodiscard]] static std::shared_ptr<engine::StyleBoxFlat> panel_box();
    [[nodiscard]] static std::shared_ptr<engine::StyleBoxFlat> column_box(std::string_view team);
    [[nodiscard]] static std::shared_ptr<engine::StyleBoxFlat> header_box(std::string_view team);
    [[nodiscard]] static std::shared_ptr<engine::StyleBoxFlat> header_row_box(std::string_view team);
    [[nodiscard]] static std::shared_ptr<engine::StyleBoxFlat> row_box(bool even);
    [[nodiscard]] static std::shared_ptr<engine::StyleBoxFlat> own_row_box();
    [[nodiscard]] static std::shared_ptr<engine::StyleBoxFlat> strip_box();
    [[nodiscard]] static std::shared_ptr<engine::StyleBoxFlat> score_chip_box(std::string_view team);
    [[nodiscard]] static std::shared_ptr<engine::StyleBoxFlat> avatar_box();
    [[nodiscard]] static std::shared_ptr<engine::StyleBoxFlat> chip_box();

    /// A new theme with the twelve panel variations (base "Panel", style box "panel") and the six label
    /// variations (base "Label", "font_size" and "font_color").
    [[nodiscard]] static std::shared_ptr<engine::Theme> build_theme();
};

}  // namespace game
