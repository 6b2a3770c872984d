// Server records: reading from dictionaries and the labels of the server list.
#include "game/net/server_info.h"

#include "engine/core/string_utils.h"

namespace game {
namespace {

constexpr std::string_view UNNAMED = "Unbenannt";

const engine::Color PING_NONE{0.45, 0.45, 0.45};
const engine::Color PING_GOOD{0.2, 0.9, 0.35};
const engine::Color PING_FAIR{0.95, 0.75, 0.1};
const engine::Color PING_BAD{0.9, 0.2, 0.2};

}  // namespace

ServerInfoPtr ServerInfo::from_json(const engine::Dictionary& d)
{
    auto info = std::make_shared<ServerInfo>();
    info->id = d.get("id", "").as_string();
    // The default name applies only when the key is missing: a "name" that is present but empty
    // stays empty.
    info->server_name = d.has("name") ? d.get("name", "").as_string() : std::string(UNNAMED);
    info->region = d.get("region", "").as_string();
    info->type = d.get("type", "").as_string() == TYPE_OFFICIAL ? TYPE_OFFICIAL : TYPE_COMMUNITY;
    info->map = d.get("map", "").as_string();
    // Two defaults are needed: the one in get() covers a missing key, the one in as_string() a
    // value of the wrong type.
    info->mode = d.get("mode", "tdm").as_string("tdm");
    info->players = d.get("players", 0).as_int();
    info->max_players = d.get("max_players", 0).as_int();
    info->has_password = d.get("has_password", false).as_bool();
    info->version_min = d.get("version_min", "0.1.0").as_string("0.1.0");
    info->ping_ms = d.get("ping_ms", -1).as_int(-1);
    // The presence of the key decides, not its text: an empty description still sets has_detail,
    // while "rules" or "teams" without it are ignored.
    if (d.has("description"))
    {
        info->description = d.get("description", "").as_string();
        info->rules = d.get("rules", "").as_string();
        // get() hands out a copy: keep it alive while its contents are moved over.
        engine::Variant rotation = d.get("rotation", {});
        if (engine::Array* a = rotation.get_if<engine::Array>())
        {
            info->rotation = std::move(*a);
        }
        // A value of another type gives a null pointer below, and the field keeps its empty
        // default.
        engine::Variant match_rules = d.get("match_rules", {});
        if (engine::Dictionary* m = match_rules.get_if<engine::Dictionary>())
        {
            info->match_rules = std::move(*m);
        }
        engine::Variant teams = d.get("teams", {});
        if (engine::Array* t = teams.get_if<engine::Array>())
        {
            info->teams = std::move(*t);
        }
        info->has_detail = true;
    }
    return info;
}

ServerInfoPtr ServerInfo::list_copy() const
{
    // The copy is made field by field, so a list field added to the class must be added here too,
    // or the copy shows its default.
    auto copy = std::make_shared<ServerInfo>();
    copy->id = id;
    copy->server_name = server_name;
    copy->region = region;
    copy->type = type;
    copy->map = map;
    copy->mode = mode;
    copy->players = players;
    copy->max_players = max_players;
    copy->has_password = has_password;
    copy->version_min = version_min;
    copy->ping_ms = ping_ms;
    return copy;
}

engine::Color ServerInfo::ping_color() const
{
    // This test must come first: -1 would otherwise pass the one for below 50 and show green.
    if (ping_ms < 0)
    {
        return PING_NONE;
    }
    if (ping_ms < 50)
    {
        return PING_GOOD;
    }
    if (ping_ms < 100)
    {
        return PING_FAIR;
    }
    return PING_BAD;
}

std::string ServerInfo::ping_label() const
{
    if (ping_ms < 0)
    {
        return std::string(NO_VALUE_LABEL);
    }
    return std::to_string(ping_ms) + " ms";
}

std::string ServerInfo::match_duration_label() const
{
    // Empty match_rules, as in a record from list_copy(), give 900 here and so "15 min".
    const double seconds = match_rules.get("duration_s", DEFAULT_DURATION_S).as_float(DEFAULT_DURATION_S);
    // The negation also sends NaN, for which the comparison is false, into this branch.
    if (!(seconds > 0.0))
    {
        return std::string(NO_VALUE_LABEL);
    }
    // 90 s is 1.5 and shows "2 min"; a positive length under 30 s shows "0 min", not the dash.
    return std::to_string(engine::round_half_away_to_int(seconds / 60.0)) + " min";
}

std::string ServerInfo::kill_limit_label() const
{
    const int64_t limit = match_rules.get("kill_limit", 0).as_int();
    if (limit <= 0)
    {
        return std::string(NO_VALUE_LABEL);
    }
    return std::to_string(limit);
}

}  // namespace game
