// Tests for server records: reading from dictionaries and the list labels.
#include "game/net/server_info.h"

#include <gtest/gtest.h>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::Variant;

// Hand-built dictionaries go into ServerInfo::from_json and hand-set fields into the label, colour
// and capacity methods, and the results are compared with literals. The tests share no state: each
// builds its own records, so they can run in any order. Where a rule has bounds, a table supplies
// rows on both sides of them, and SCOPED_TRACE names the row that failed.
TEST(ServerInfoTest, FromJsonReadsTheListKeys)
{
    Dictionary d;
    d["id"] = "comm-07";
    d["name"] = "Sniperberge [DE]";
    d["region"] = "EU-Central";
    d["type"] = "official";
    d["map"] = "Testmap";
    d["mode"] = "koth";
    d["players"] = int64_t{8};
    d["max_players"] = int64_t{16};
    d["has_password"] = true;
    d["version_min"] = "0.2.0";
    d["ping_ms"] = int64_t{41};
    const ServerInfoPtr info = ServerInfo::from_json(d);
    EXPECT_EQ(info->id, "comm-07");
    EXPECT_EQ(info->server_name, "Sniperberge [DE]");
    EXPECT_EQ(info->region, "EU-Central");
    EXPECT_EQ(info->type, "official");
    EXPECT_EQ(info->map, "Testmap");
    EXPECT_EQ(info->mode, "koth");
    EXPECT_EQ(info->players, 8);
    EXPECT_EQ(info->max_players, 16);
    EXPECT_TRUE(info->has_password);
    EXPECT_EQ(info->version_min, "0.2.0");
    EXPECT_EQ(info->ping_ms, 41);
    // The keys above are list data; without a "description" key the record does not count as
    // having detail.
    EXPECT_FALSE(info->has_detail);
}

TEST(ServerInfoTest, FromJsonDefaultsForAbsentKeys)
{
    const ServerInfoPtr info = ServerInfo::from_json(Dictionary());
    EXPECT_EQ(info->id, "");
    EXPECT_EQ(info->server_name, "Unbenannt");
    EXPECT_EQ(info->type, "community");
    EXPECT_EQ(info->mode, "tdm");
    EXPECT_EQ(info->players, 0);
    EXPECT_EQ(info->max_players, 0);
    EXPECT_FALSE(info->has_password);
    EXPECT_EQ(info->version_min, "0.1.0");
    // The default is -1 rather than 0 because 0 is a real measurement: the ping table below
    // expects "0 ms" for 0 but a dash for a negative value.
    EXPECT_EQ(info->ping_ms, -1);
    EXPECT_FALSE(info->has_detail);
}

// The comparison takes the value as it stands: other capitals, a leading space, a bool and a
// number each end up as "community", so nothing is trimmed, lower-cased or read as a truth value.
TEST(ServerInfoTest, FromJsonTypeIsOfficialOnlyWhenExact)
{
    for (const Variant& type :
         {Variant("Official"), Variant("OFFICIAL"), Variant(" official"), Variant(true), Variant(int64_t{1})})
    {
        SCOPED_TRACE(type.stringify());
        Dictionary d;
        d["type"] = type;
        EXPECT_EQ(ServerInfo::from_json(d)->type, "community");
    }
}

// The "description" key acts as the switch for the whole detail block. Rules and teams present
// without it are ignored, which keeps a plain list entry from looking half filled.
TEST(ServerInfoTest, FromJsonReadsTheDetailOnlyWithDescription)
{
    Array teams;
    teams.push_back(Dictionary());
    Dictionary without;
    without["rules"] = "fair";
    without["teams"] = teams;
    const ServerInfoPtr a = ServerInfo::from_json(without);
    EXPECT_FALSE(a->has_detail);
    EXPECT_TRUE(a->teams.empty());
    EXPECT_EQ(a->rules, "");

    // Starts from the same rules and teams as the first record, so the added description is what
    // lets them come through.
    Dictionary with = without;
    with["description"] = "Beschreibung";
    Array rotation;
    rotation.push_back("Testmap");
    with["rotation"] = rotation;
    Dictionary rules;
    rules["duration_s"] = int64_t{600};
    with["match_rules"] = rules;
    const ServerInfoPtr b = ServerInfo::from_json(with);
    EXPECT_TRUE(b->has_detail);
    EXPECT_EQ(b->description, "Beschreibung");
    EXPECT_EQ(b->rules, "fair");
    EXPECT_EQ(b->teams.size(), 1u);
    EXPECT_EQ(b->rotation, rotation);
    EXPECT_EQ(b->match_rules, rules);

    // Detail values of the wrong shape stay empty, and the detail still counts as filled.
    Dictionary wrong;
    // Even a blank description turns the detail on, since the key's presence decides and not its
    // text.
    wrong["description"] = "";
    wrong["teams"] = "Team A";
    wrong["rotation"] = Dictionary();
    wrong["match_rules"] = Array();
    const ServerInfoPtr c = ServerInfo::from_json(wrong);
    EXPECT_TRUE(c->has_detail);
    EXPECT_TRUE(c->teams.empty());
    EXPECT_TRUE(c->rotation.empty());
    EXPECT_TRUE(c->match_rules.empty());
}

TEST(ServerInfoTest, IsFullNeedsAKnownCapacity)
{
    ServerInfo info;
    // With the capacity still at its default, 99 players do not make a server full; otherwise
    // entries of unknown size would show as full.
    info.players = 99;
    EXPECT_FALSE(info.is_full());
    info.max_players = 16;
    // The rows 15, 16 and 17 against a capacity of 16 show a "reached or exceeded" comparison; a
    // test for equality would call the overfilled server free.
    info.players = 15;
    EXPECT_FALSE(info.is_full());
    info.players = 16;
    EXPECT_TRUE(info.is_full());
    info.players = 17;
    EXPECT_TRUE(info.is_full());
}

struct PingCase
{
    int64_t ping_ms;
    const char* label;
    // Six digits without alpha, the form that to_html(false) is compared with.
    const char* hex;
};

// The pairs 49/50 and 99/100 pin the bounds: 50 already takes the middle colour and 100 the last
// one. Negative pings share one dash and one grey, whatever their size.
const PingCase PING_CASES[] = {
    {-1, "–", "737373"},     {-50, "–", "737373"},    {0, "0 ms", "33e659"},     {49, "49 ms", "33e659"},
    {50, "50 ms", "f2bf1a"}, {99, "99 ms", "f2bf1a"}, {100, "100 ms", "e63333"}, {950, "950 ms", "e63333"},
};

TEST(ServerInfoTest, PingColourAndLabelHaveStrictBounds)
{
    for (const PingCase& c : PING_CASES)
    {
        SCOPED_TRACE(c.ping_ms);
        ServerInfo info;
        info.ping_ms = c.ping_ms;
        EXPECT_EQ(info.ping_label(), c.label);
        EXPECT_EQ(info.ping_color().to_html(false), c.hex);
    }
    ServerInfo fresh;
    // The hex text holds only eight bits per channel (0.45 * 255 = 114.75, which rounds to 115,
    // hex 73), so the colour is also compared as a Color value, here on a record whose ping was
    // never set.
    EXPECT_EQ(fresh.ping_color(), (engine::Color{0.45, 0.45, 0.45}));
}

struct RuleCase
{
    const char* what;
    Dictionary rules;
    const char* duration;
    const char* kill_limit;
};

// A nil argument leaves its key out instead of storing nil, so a row written with {} tests an
// absent key.
Dictionary rules_of(const Variant& duration, const Variant& kill_limit)
{
    Dictionary d;
    if (!duration.is_nil())
    {
        d["duration_s"] = duration;
    }
    if (!kill_limit.is_nil())
    {
        d["kill_limit"] = kill_limit;
    }
    return d;
}

TEST(ServerInfoTest, DurationAndKillLimitLabels)
{
    // Seconds become minutes with halves going up: 90 / 60 = 1.5 gives 2, 150 / 60 = 2.5 gives 3,
    // 89 / 60 = 1.48 gives 1. A positive 29 s still reads "0 min", while zero or less gives a
    // dash. An absent duration is different again and falls back to 15 min, whereas an absent kill
    // limit shows the dash.
    const RuleCase cases[] = {
        {"empty", Dictionary(), "15 min", "–"},
        {"zero", rules_of(int64_t{0}, int64_t{0}), "–", "–"},
        {"negative", rules_of(int64_t{-60}, int64_t{-3}), "–", "–"},
        {"90 s rounds up", rules_of(int64_t{90}, int64_t{25}), "2 min", "25"},
        {"89 s rounds down", rules_of(int64_t{89}, int64_t{1}), "1 min", "1"},
        {"real seconds", rules_of(Variant(150.0), {}), "3 min", "–"},
        {"29 s", rules_of(int64_t{29}, {}), "0 min", "–"},
    };
    for (const RuleCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        ServerInfo info;
        info.match_rules = c.rules;
        EXPECT_EQ(info.match_duration_label(), c.duration);
        EXPECT_EQ(info.kill_limit_label(), c.kill_limit);
    }
}

}  // namespace
}  // namespace game
