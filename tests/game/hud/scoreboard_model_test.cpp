// Tests for ScoreboardModel: team filing, rank order and places, K/D and ping texts, averages, the own row.
#include "game/hud/scoreboard_model.h"

#include "engine/core/clock.h"
#include "engine/core/warning_limiter.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::Variant;

// Rows of one team from a built board. The board has a dictionary per team under "A" and "B", and
// each of those holds its sorted rows under "players".
Array players(const Dictionary& board, const char* team)
{
    return board.get(team).as_dictionary().get("players").as_array();
}

// The index counts from 0 while "place" counts from 1, so the row at i = 0 carries place 1. The
// index must be below the team's size, which is why tests assert the size of team A before they
// read its rows.
Dictionary player(const Dictionary& board, const char* team, size_t i)
{
    return players(board, team)[i].as_dictionary();
}

TEST(ScoreboardModelTest, TeamsAreSortedNumberedAndScored)
{
    // The row with fewer kills comes first in team 0, so the expected order only appears if build
    // really sorts.
    const Array rows{
        Dictionary{
            {"peer_id", 1}, {"team", 0}, {"kills", 7}, {"deaths", 2}, {"ping_ms", 24}, {"name", "Kai"}},
        Dictionary{{"peer_id", 2}, {"team", 0}, {"kills", 12}, {"deaths", 1}, {"ping_ms", -1}},
        Dictionary{{"peer_id", 3}, {"team", 1}, {"kills", 4}, {"deaths", 3}, {"ping_ms", 31}},
    };
    const Dictionary board = ScoreboardModel::build(rows, 1, "");
    ASSERT_EQ(players(board, "A").size(), 2U);
    EXPECT_EQ(player(board, "A", 0).get("kills"), Variant(12));
    EXPECT_EQ(player(board, "A", 0).get("place"), Variant(1));
    EXPECT_EQ(player(board, "A", 0).get("is_self"), Variant(false));
    EXPECT_EQ(player(board, "A", 1).get("is_self"), Variant(true));
    // Index 1 is Kai after the sort: 7 kills / 2 deaths = 3.5.
    EXPECT_EQ(player(board, "A", 1).get("kd_text"), Variant("3.5"));
    // The team score is the sum of its rows' kills: 7 + 12 = 19.
    EXPECT_EQ(board.get("A").as_dictionary().get("score"), Variant(19));
    // Only the ping of 24 counts. Taking -1 as 0 would give (24 + 0) / 2 = 12.
    EXPECT_EQ(board.get("A").as_dictionary().get("avg_ping_ms"), Variant(24)) << "-1 is left out, not 0";
    EXPECT_EQ(board.get("B").as_dictionary().get("score"), Variant(4));
    EXPECT_EQ(players(board, "B").size(), 1U);
}

TEST(ScoreboardModelTest, RankOrderAndTeamVariants)
{
    // Three rows tie on 5 kills, so deaths decide next and put Mia (4) behind the two with 2. Zed
    // and ann tie on both and fall back to the name, compared by character code. Rows without a
    // team land in A.
    const Dictionary board = ScoreboardModel::build(Array{
        Dictionary{{"name", "Zed"}, {"kills", 5}, {"deaths", 2}},
        Dictionary{{"name", "ann"}, {"kills", 5}, {"deaths", 2}},
        Dictionary{{"name", "Mia"}, {"kills", 5}, {"deaths", 4}},
        Dictionary{{"name", "t1"}, {"team", 1}, {"kills", 1}},
        Dictionary{{"name", "tB"}, {"team", " b "}, {"kills", 2}},
        Dictionary{{"name", "t1r"}, {"team", 1.0}, {"kills", 0}},
        Dictionary{{"name", "t2"}, {"team", 2}, {"kills", 9}},
    });
    std::vector<std::string> a;
    for (const Variant& p : players(board, "A"))
    {
        a.push_back(p.as_dictionary().get("name").as_string() + "@" +
                    std::to_string(p.as_dictionary().get("place").as_int()));
    }
    EXPECT_EQ(a, (std::vector<std::string>{"t2@1", "Zed@2", "ann@3", "Mia@4"}))
        << "upper case before lower case; team 2 files under A";
    // " b " is trimmed and matched without regard to case, and the real 1.0 counts like the
    // integer 1. Kills of 2, 1 and 0 then give the order.
    std::vector<std::string> b;
    for (const Variant& p : players(board, "B"))
    {
        b.push_back(p.as_dictionary().get("name").as_string());
    }
    EXPECT_EQ(b, (std::vector<std::string>{"tB", "t1", "t1r"}));
}

TEST(ScoreboardModelTest, TextsAndAverages)
{
    // kd keeps the full quotient while kd_text rounds to one decimal, so 3 / 4 is 0.75 but reads
    // "0.8". With no deaths the ratio is the kill count itself, which avoids a division by zero: 5
    // / 0 gives 5.0 and 0 / 0 gives 0.0.
    const struct
    {
        int kills;
        int deaths;
        double kd;
        const char* text;
    } kd_cases[] = {
        {7, 2, 3.5, "3.5"}, {3, 4, 0.75, "0.8"}, {2, 1, 2.0, "2.0"}, {5, 0, 5.0, "5.0"}, {0, 0, 0.0, "0.0"}};
    for (const auto& c : kd_cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(ScoreboardModel::kd(c.kills, c.deaths), c.kd);
        EXPECT_EQ(ScoreboardModel::kd_text(c.kills, c.deaths), c.text);
    }
    // Only an integer of 0 or more is shown as a number. The type matters as well as the value:
    // the real 24.0 and the string "24" both read "-", just like a ping that is absent.
    const std::pair<Variant, const char*> ping_cases[] = {
        {Variant(24), "24"}, {Variant(0), "0"},    {Variant(-1), "-"},
        {Variant(), "-"},    {Variant(24.0), "-"}, {Variant("24"), "-"},
    };
    for (const auto& [ping, text] : ping_cases)
    {
        SCOPED_TRACE(ping.to_text());
        EXPECT_EQ(ScoreboardModel::ping_text(ping), text);
    }
    // Wraps bare pings in rows that hold nothing but "ping_ms", the one field these averages
    // depend on.
    auto avg = [](Array pings) {
        Array rows;
        for (const Variant& p : pings)
        {
            rows.push_back(Dictionary{{"ping_ms", p}});
        }
        return ScoreboardModel::avg_ping_ms(rows);
    };
    EXPECT_EQ(avg({20, 36}), Variant(28));
    EXPECT_EQ(avg({20, -1, 36}), Variant(28));
    // (20 + 21) / 2 = 20.5, which rounds to 21.
    EXPECT_EQ(avg({20, 21}), Variant(21)) << "halves away from zero";
    // With no usable ping there is no average, so the result is nil and not 0, which would read as
    // a perfect connection.
    EXPECT_TRUE(avg({-1}).is_nil());
    // The sum of these two values does not fit in an int64_t, yet their average does and must come
    // out exactly.
    EXPECT_EQ(avg({std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()}).as_int(),
              std::numeric_limits<int64_t>::max())
        << "no overflow";
}

TEST(ScoreboardModelTest, OwnRowByIdElseByTrimmedName)
{
    const Dictionary by_id{{"peer_id", 5}, {"name", "Other"}};
    const Dictionary by_name{{"peer_id", 6}, {"name", "Kai"}};
    const Dictionary no_id{{"name", " Kai "}};
    EXPECT_TRUE(ScoreboardModel::is_self(by_id, 5, "Kai"));
    // Both ids are known and differ (6 against 5), so the equal name is not consulted. Otherwise a
    // player who shares the own name would be marked as the own row.
    EXPECT_FALSE(ScoreboardModel::is_self(by_name, 5, "Kai"));
    EXPECT_TRUE(ScoreboardModel::is_self(no_id, 5, "Kai"));
    EXPECT_FALSE(ScoreboardModel::is_self(no_id, 5, "kai")) << "case-sensitive";
    // An own name of blanks is empty once trimmed and identifies nobody.
    EXPECT_FALSE(ScoreboardModel::is_self(no_id, std::nullopt, "  "));
    // Without an own id the name decides, even though the row has an id.
    EXPECT_TRUE(ScoreboardModel::is_self(by_name, std::nullopt, "Kai"));
    // A NaN id must not turn into 0 and so match own id 0, and two empty names must not match
    // either.
    EXPECT_FALSE(
        ScoreboardModel::is_self(Dictionary{{"peer_id", std::numeric_limits<double>::quiet_NaN()}}, 0, ""));
}

TEST(ScoreboardModelTest, OddInputIsTolerated)
{
    engine::test::LogCapture log;
    // The number and the string are not dictionaries and are dropped, so five entries leave three
    // rows. Their kills of 3 (cut from 3.9), 2 and 0 fix the order R, N, then the empty row.
    const Dictionary board = ScoreboardModel::build(Array{
        42, "text", Dictionary{{"name", "N"}, {"kills", 2}, {"level", 7}}, Dictionary{},
        Dictionary{{"name", "R"}, {"kills", 3.9}, {"deaths", std::numeric_limits<double>::infinity()}}});
    ASSERT_EQ(players(board, "A").size(), 3U);
    const Dictionary r = player(board, "A", 0);
    EXPECT_EQ(r.get("kills"), Variant(3)) << "a real cut toward zero";
    EXPECT_EQ(r.get("deaths"), Variant(0)) << "non-finite: the default, with a warning";
    EXPECT_TRUE(log.contains("ScoreboardModel: ungültiger Wert für 'deaths'"));
    EXPECT_EQ(player(board, "A", 1).get("level"), Variant(7));
    // An empty dictionary still makes a row, with a placeholder for each text and nil for values
    // that are unknown.
    const Dictionary empty = player(board, "A", 2);
    EXPECT_EQ(empty.get("name"), Variant("?"));
    EXPECT_EQ(empty.get("ping_text"), Variant("-"));
    EXPECT_TRUE(empty.get("level").is_nil());
    EXPECT_TRUE(empty.get("ping_value").is_nil());

    // Both teams are present even on a board without rows, so readers need no check for a missing
    // team.
    const Dictionary none = ScoreboardModel::build(Array{});
    EXPECT_EQ(none.get("B").as_dictionary().get("score"), Variant(0));
    EXPECT_EQ(none.get("B").as_dictionary().get("avg_ping_text"), Variant("-"));
    EXPECT_TRUE(none.get("A").as_dictionary().get("avg_ping_ms").is_nil());
}

TEST(ScoreboardModelTest, ABoardOfBadRowsWarnsOncePerFieldAndInterval)
{
    engine::test::LogCapture log;
    engine::VirtualClock clock;
    // The limiter keeps a pointer to this local clock and shares it between its users, so it has
    // to be taken back before the test ends. Only EXPECT checks stand in between, so a failed one
    // does not skip that step.
    engine::WarningLimiter::set_shared_clock(&clock);
    Array rows;
    // 5000 rows with two bad fields each make 10,000 bad values, but just two warnings: the limit
    // works per field, and time stands still on the virtual clock.
    for (int i = 0; i < 5000; ++i)
    {
        rows.push_back(Dictionary{{"name", "N"}, {"kills", "viele"}, {"deaths", std::nan("")}});
    }
    const Dictionary board = ScoreboardModel::build(rows);
    EXPECT_EQ(players(board, "A").size(), 5000U);
    EXPECT_EQ(log.count("ScoreboardModel: ungültiger Wert für 'kills'"), 1U);
    EXPECT_EQ(log.count("ScoreboardModel: ungültiger Wert für 'deaths'"), 1U);

    // The next board after the interval reports what was held back.
    clock.advance_msec(engine::WarningLimiter::DEFAULT_INTERVAL_MS);
    (void)ScoreboardModel::build(Array{rows[0]});
    engine::WarningLimiter::set_shared_clock(nullptr);
    EXPECT_EQ(log.count("ScoreboardModel: ungültiger Wert für 'kills'"), 2U);
    EXPECT_TRUE(log.contains("es gilt 0, ") && log.contains(" weitere unterdrückt"));
    // Two fields on two boards: 2 + 2 = 4 warnings. The single row of the second board still
    // carries both bad fields.
    EXPECT_EQ(log.warnings().size(), 4U);
}

// A warning quotes the bad value, so its length must not follow the input: 100,000 characters in,
// fewer than 200 bytes out, with "..." where the quote is cut.
TEST(ScoreboardModelTest, ABadValueShowsOnlyTheStartOfItsText)
{
    engine::test::LogCapture log;
    (void)ScoreboardModel::build(Array{Dictionary{{"name", "N"}, {"kills", std::string(100000, 'k')}}});
    ASSERT_EQ(log.warnings().size(), 1U);
    EXPECT_LT(log.warnings()[0].size(), 200U);
    EXPECT_NE(log.warnings()[0].find("kkk..."), std::string::npos);
}

}  // namespace
}  // namespace game
