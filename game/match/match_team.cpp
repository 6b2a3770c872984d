// MatchTeam: team normalisation and body colours.
#include "game/match/match_team.h"

#include "engine/core/string_utils.h"
#include "game/match/mode_info.h"
#include "game/match/wire_value.h"

namespace game {

// Reduces a team id of any wire type to "A", "B" or "" and picks body colours from the result. The
// colour functions compare texts exactly, so they need an id that already went through normalize.
// The viewer's team is shared static state and starts empty, which avatar_color takes as not yet
// known.
std::string MatchTeam::viewer_team;

std::string MatchTeam::normalize(const engine::Variant& team)
{
    if (const std::string* text = team.get_if<std::string>())
    {
        const std::string t = engine::to_upper_ascii(engine::strip_edges(*text));
        if (t == "A" || t == "0")
        {
            return std::string(TEAM_A);
        }
        if (t == "B" || t == "1")
        {
            return std::string(TEAM_B);
        }
        return {};
    }
    // Stops bools here: read_wire_int would accept true as 1 and make it team B.
    if (team.get_if<int64_t>() == nullptr && team.get_if<double>() == nullptr)
    {
        return {};
    }
    // The cut is toward zero, so 1.9 is team B and -0.5 is team A.
    const WireInt whole = read_wire_int(team);
    if (whole.kind != WireNumber::OK)
    {
        (void)wire_int_or(team, -1, "MatchTeam", "team");  // reports the unusable number
        return {};
    }
    if (whole.value == 0)
    {
        return std::string(TEAM_A);
    }
    if (whole.value == 1)
    {
        return std::string(TEAM_B);
    }
    return {};
}

engine::Color MatchTeam::color_for(std::string_view team)
{
    if (ModeInfo::is_dm())
    {
        return DM_ENEMY_COLOR;
    }
    if (team == TEAM_A)
    {
        return COLOR_A;
    }
    if (team == TEAM_B)
    {
        return COLOR_B;
    }
    return FALLBACK_COLOR;
}

engine::Color MatchTeam::avatar_color(std::string_view team)
{
    if (ModeInfo::is_dm() || viewer_team.empty() || team.empty())
    {
        return color_for(team);
    }
    return team == viewer_team ? FRIEND_COLOR : ENEMY_COLOR;
}

void MatchTeam::reset()
{
    viewer_team.clear();
}

}  // namespace game
