// MatchTeam: the two team ids, how every wire spelling of a team normalises, and the teams' body colours.
#pragma once

#include "engine/core/variant.h"
#include "engine/math/color.h"

#include <string>
#include <string_view>

namespace game {

/// Team helpers shared by the whole client. Static state only (`viewer_team`); `reset()` is for tests.
///
/// This palette (A green, B red, relative to the viewer once the viewer's team is known) colours bodies,
/// name plates, the kill feed and the minimap's friend dots. Objectives and the scoreboard use the
/// scoreboard theme's palette instead (A blue, B red).
class MatchTeam
{
public:
    static constexpr std::string_view TEAM_A = "A";
    static constexpr std::string_view TEAM_B = "B";
    static constexpr engine::Color COLOR_A{0x38 / 255.0, 0xe0 / 255.0, 0x6a / 255.0};  ///< 38e06a
    static constexpr engine::Color COLOR_B{1.0, 0x55 / 255.0, 0x55 / 255.0};           ///< ff5555
    static constexpr engine::Color FALLBACK_COLOR{0.85, 0.85, 0.85};
    static constexpr engine::Color DM_ENEMY_COLOR = COLOR_B;
    static constexpr engine::Color FRIEND_COLOR = COLOR_A;
    static constexpr engine::Color ENEMY_COLOR = COLOR_B;
    /// The objective palette (objective views, mode strips, minimap zones, scoreboard): team A blue 3f9dff,
    /// team B red e2372e.
    static constexpr engine::Color TEAM_BLUE{0x3f / 255.0, 0x9d / 255.0, 0xff / 255.0};
    static constexpr engine::Color TEAM_RED{0xe2 / 255.0, 0x37 / 255.0, 0x2e / 255.0};

    /// The local player's team, "A", "B" or "" (not yet known). Written by the remote-player manager.
    static std::string viewer_team;

    /// "A", "B" or "". A text is trimmed and upper-cased: "A"/"0" give "A", "B"/"1" give "B". A number is
    /// cut to a whole number: 0 gives "A", 1 gives "B". Anything else, and a non-finite or huge real (warned
    /// about, never converted), gives "".
    [[nodiscard]] static std::string normalize(const engine::Variant& team);
    /// DM_ENEMY_COLOR in deathmatch; else COLOR_A / COLOR_B for "A" / "B", FALLBACK_COLOR for any other text.
    [[nodiscard]] static engine::Color color_for(std::string_view team);
    /// color_for() in deathmatch or while the viewer's or this team is ""; else FRIEND_COLOR for the viewer's
    /// own team and ENEMY_COLOR for the other.
    [[nodiscard]] static engine::Color avatar_color(std::string_view team);

    /// Back to the start state (viewer team unknown).
    static void reset();
};

}  // namespace game
