// ScoreboardModel: team blocks, rank order, K/D and ping texts, the own row.
#include "game/hud/scoreboard_model.h"

#include "engine/core/peer_text.h"
#include "engine/core/string_utils.h"
#include "engine/core/text_format.h"
#include "game/match/match_team.h"
#include "game/match/wire_value.h"

#include <algorithm>
#include <vector>

namespace game {

namespace {

constexpr std::string_view OWNER = "ScoreboardModel";

// Works on received rows and on view rows, which hold the name under the same key, so `rank_less`
// sorts by the text that is shown.
std::string name_of(const engine::Dictionary& row)
{
    return ScoreboardModel::shown_name(wire_field(row, "name"));
}

/// A count: reals cut toward zero; an unusable value (a text, NaN, out of range) counts as 0.
int count_of(const engine::Dictionary& row, std::string_view key)
{
    return wire_int_or(wire_field(row, key), 0, OWNER, key);
}

// Only a whole number of 0 or more counts as measured; a real, a text, nil or a negative value
// gives null. The result points into `ping` and is valid only as long as that value is.
const int64_t* measured_ping(const engine::Variant& ping)
{
    const int64_t* p = ping.get_if<int64_t>();
    return p != nullptr && *p >= 0 ? p : nullptr;
}

}  // namespace

// Nil shows as "?". A value of another type is turned into text first and then passes the same
// filter and length limit as a text.
std::string ScoreboardModel::shown_name(const engine::Variant& name)
{
    if (name.is_nil())
    {
        return "?";
    }
    // A text is read in place: the filter stops after what it keeps.
    if (const std::string* text = name.get_if<std::string>())
    {
        return engine::display_peer_text(*text, MAX_NAME_CHARS);
    }
    return engine::display_peer_text(name.stringify(), MAX_NAME_CHARS);
}

// Each row ends up in one of the two teams: a nil team is read as A, and whatever `normalize`
// returns other than B counts as A too.
std::string ScoreboardModel::team_of(const engine::Dictionary& row)
{
    const engine::Variant& team = wire_field(row, "team");
    const std::string t = MatchTeam::normalize(team.is_nil() ? engine::Variant("A") : team);
    return t == MatchTeam::TEAM_B ? std::string(MatchTeam::TEAM_B) : std::string(MatchTeam::TEAM_A);
}

// Without deaths the ratio is the kill count, which avoids dividing by zero: 5 kills give 5.0 at 0
// deaths and 2.5 at 2. The casts keep the latter from being cut to 2.
double ScoreboardModel::kd(int kills, int deaths)
{
    return deaths <= 0 ? static_cast<double>(kills)
                       : static_cast<double>(kills) / static_cast<double>(deaths);
}

std::string ScoreboardModel::kd_text(int kills, int deaths)
{
    return engine::vformat(KD_FORMAT, kd(kills, deaths));
}

// Serves single rows and the team average alike; the nil that `avg_ping_ms` returns without a
// measurement becomes `NO_PING_TEXT`.
std::string ScoreboardModel::ping_text(const engine::Variant& ping_ms)
{
    const int64_t* p = measured_ping(ping_ms);
    return p != nullptr ? std::to_string(*p) : std::string(NO_PING_TEXT);
}

// Rows without a measured ping are left out and do not count as 0: 40, nil and 61 give 101 / 2 =
// 50.5, rounded to 51. With none measured the result is nil.
engine::Variant ScoreboardModel::avg_ping_ms(const engine::Array& rows)
{
    // A double sum: hostile pings near the int64 limit must not overflow.
    double sum = 0.0;
    int64_t count = 0;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const engine::Dictionary* row = rows[i].get_if<engine::Dictionary>();
        if (row == nullptr)
        {
            continue;
        }
        if (const int64_t* p = measured_ping(wire_field(*row, "ping_ms")))
        {
            sum += static_cast<double>(*p);
            ++count;
        }
    }
    if (count == 0)
    {
        return {};
    }
    return engine::round_half_away_to_int(sum / static_cast<double>(count));
}

bool ScoreboardModel::is_self(const engine::Dictionary& row, std::optional<int64_t> local_peer_id,
                              std::string_view local_name)
{
    const engine::Variant& peer = wire_field(row, "peer_id");
    // When both sides have a peer id, it alone decides. The name is not tried after a mismatch, so
    // another player with the same name is not marked as the own row.
    if (!peer.is_nil() && local_peer_id.has_value())
    {
        const WireInt id = read_wire_int(peer);
        return id.kind == WireNumber::OK && int64_t{id.value} == *local_peer_id;
    }
    const std::string_view own = engine::strip_edges(local_name);
    // An empty own name matches nothing; otherwise rows with a blank name would be taken for the
    // own one.
    if (own.empty())
    {
        return false;
    }
    const engine::Variant& name = wire_field(row, "name");
    // Compares the received text and not the shortened one on display, so names that differ only
    // beyond the length limit stay distinct.
    return !name.is_nil() && engine::strip_edges(name.stringify()) == own;
}

// Builds a new row and leaves `src` unchanged. `team` comes from the caller, so the row names the
// same team as the list it is put in; `place` is added by `build` after sorting.
engine::Dictionary ScoreboardModel::view_row(const engine::Dictionary& src, std::string_view team,
                                             std::optional<int64_t> local_peer_id,
                                             std::string_view local_name)
{
    const int kills = count_of(src, "kills");
    const int deaths = count_of(src, "deaths");
    const engine::Variant& ping = wire_field(src, "ping_ms");
    const int64_t* measured = measured_ping(ping);
    return engine::Dictionary{
        {"name", name_of(src)},
        {"team", std::string(team)},
        {"kills", kills},
        {"deaths", deaths},
        {"obj", count_of(src, "obj")},
        {"peer_id", wire_field(src, "peer_id")},
        {"level", wire_field(src, "level")},
        {"is_self", is_self(src, local_peer_id, local_name)},
        {"kd", kd(kills, deaths)},
        {"kd_text", kd_text(kills, deaths)},
        {"ping_value", measured != nullptr ? engine::Variant(*measured) : engine::Variant()},
        {"ping_text", ping_text(ping)},
    };
}

// More kills first, then fewer deaths, then the name: 5/2 comes before 5/3, and that before 4/0.
// Rows equal in all three compare as not less both ways, as `std::sort` requires, and may end up
// in either order.
bool ScoreboardModel::rank_less(const engine::Dictionary& a, const engine::Dictionary& b)
{
    const int64_t ka = wire_field(a, "kills").as_int(0);
    const int64_t kb = wire_field(b, "kills").as_int(0);
    if (ka != kb)
    {
        return ka > kb;
    }
    const int64_t da = wire_field(a, "deaths").as_int(0);
    const int64_t db = wire_field(b, "deaths").as_int(0);
    if (da != db)
    {
        return da < db;
    }
    // Byte order of UTF-8 is code point order: upper case before lower case.
    return name_of(a) < name_of(b);
}

// Splits the rows by team, sorts each list, then numbers the players and sums up the team. Both
// teams are in the result even without players, with score 0 and a nil average.
engine::Dictionary ScoreboardModel::build(const engine::Array& rows, std::optional<int64_t> local_peer_id,
                                          std::string_view local_name)
{
    std::vector<engine::Dictionary> lists[2];
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const engine::Dictionary* row = rows[i].get_if<engine::Dictionary>();
        if (row == nullptr)
        {
            continue;  // a defect of the wire
        }
        const std::string team = team_of(*row);
        lists[team == MatchTeam::TEAM_B ? 1 : 0].push_back(view_row(*row, team, local_peer_id, local_name));
    }
    engine::Dictionary result;
    for (int t = 0; t < 2; ++t)
    {
        std::vector<engine::Dictionary>& list = lists[t];
        std::sort(list.begin(), list.end(), rank_less);
        engine::Array players;
        engine::Array pings;
        int64_t score = 0;
        for (size_t i = 0; i < list.size(); ++i)
        {
            // The place is the position in the sorted list, so players with equal counts still get
            // different places.
            list[i][engine::Variant("place")] = static_cast<int64_t>(i + 1);
            score += list[i].get("kills").as_int(0);
            // Wraps the ping in the row form `avg_ping_ms` reads. This and the score must be taken
            // before the row is moved into `players` below.
            pings.push_back(engine::Dictionary{{"ping_ms", list[i].get("ping_value")}});
            players.push_back(std::move(list[i]));
        }
        const engine::Variant avg = avg_ping_ms(pings);
        const std::string team(t == 0 ? MatchTeam::TEAM_A : MatchTeam::TEAM_B);
        result[engine::Variant(team)] = engine::Dictionary{
            {"team", team},
            {"score", score},
            {"avg_ping_ms", avg},
            {"avg_ping_text", ping_text(avg)},
            {"players", std::move(players)},
        };
    }
    return result;
}

}  // namespace game
