// Tests for ModeInfo, the mode-state records and MatchTeam.
#include "game/match/match_team.h"
#include "game/match/mode_info.h"

#include "engine/core/clock.h"
#include "engine/core/warning_limiter.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <limits>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::Variant;

// Mode, target, scores, zones and the viewer's team are static members of ModeInfo and MatchTeam,
// so a value set in one test would still be there in the next. Resetting before and after the body
// gives each test the defaults and leaves none of its values to other suites in the same binary.
class ModeInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ModeInfo::reset();
        MatchTeam::reset();
    }
    void TearDown() override
    {
        ModeInfo::reset();
        MatchTeam::reset();
    }
};

// The steps build on each other: the 250 set at the start is what the koth and dm captions show,
// so it has to survive both mode changes. Zones survive koth but not dm. An unknown name falls
// back to tdm, which zeroes the target, and so conquest afterwards has no number to show.
TEST_F(ModeInfoTest, SetModeResetsWhatTheModeDoesNotUse)
{
    ModeInfo::target = 250;
    ModeInfo::zones.push_back({});
    ModeInfo::set_mode("koth");
    EXPECT_TRUE(ModeInfo::has_objective());
    EXPECT_FALSE(ModeInfo::is_dm());
    EXPECT_EQ(ModeInfo::caption(), "King of the Hill · Ziel 250 Punkte");
    EXPECT_EQ(ModeInfo::zones.size(), 1U);

    ModeInfo::set_mode("dm");
    EXPECT_EQ(ModeInfo::caption(), "Deathmatch · Ziel 250 Kills");
    EXPECT_TRUE(ModeInfo::zones.empty());

    ModeInfo::score_a = 4;
    ModeInfo::set_mode("unbekannt");
    EXPECT_EQ(ModeInfo::mode, "tdm");
    EXPECT_EQ(ModeInfo::score_a, 0);
    EXPECT_EQ(ModeInfo::target, 0);
    EXPECT_EQ(ModeInfo::caption(), "Team-Deathmatch");

    ModeInfo::set_mode("conquest");
    EXPECT_EQ(ModeInfo::caption(), "Conquest") << "no target: the name alone";
}

// A started second counts as a whole one, so 61.2 becomes 62 and reads 1:02, and 0.1 still reads
// 0:01. Minutes are not split into hours, hence 60:00 for 3600. Negative and non-finite input
// gives 0:00.
TEST_F(ModeInfoTest, ClockRoundsUp)
{
    const std::pair<double, const char*> cases[] = {
        {61.2, "1:02"},
        {-3.0, "0:00"},
        {0.1, "0:01"},
        {3600.0, "60:00"},
        {59.0, "0:59"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
    };
    for (const auto& [seconds, text] : cases)
    {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(ModeInfo::clock(seconds), text);
    }
}

TEST_F(ModeInfoTest, TeamNormalisation)
{
    engine::test::LogCapture log;
    // Warnings of one field are rate-limited; each case comes after the interval, so each unusable number
    // gets its own line.
    engine::VirtualClock clock;
    engine::WarningLimiter::set_shared_clock(&clock);
    const std::pair<Variant, const char*> cases[] = {
        {Variant("A"), "A"},  {Variant(" a "), "A"},
        {Variant("0"), "A"},  {Variant(0), "A"},
        {Variant(0.7), "A"},  {Variant("b"), "B"},
        {Variant("1"), "B"},  {Variant(1), "B"},
        {Variant(1.0), "B"},  {Variant(5), ""},
        {Variant(), ""},      {Variant(Dictionary{}), ""},
        {Variant("C"), ""},   {Variant(true), ""},
        {Variant(-1), ""},    {Variant(std::numeric_limits<double>::quiet_NaN()), ""},
        {Variant(1e300), ""},
    };
    for (const auto& [team, expected] : cases)
    {
        SCOPED_TRACE(team.to_text());
        EXPECT_EQ(MatchTeam::normalize(team), expected);
        clock.advance_msec(engine::WarningLimiter::DEFAULT_INTERVAL_MS);
    }
    // The clock is a local of this test, so the limiter has to let go of it before the body ends,
    // or it would keep a pointer to a dead object. The loop uses only non-fatal checks, so this
    // line is reached even when a case fails.
    engine::WarningLimiter::set_shared_clock(nullptr);
    // The two lines come from NaN and 1e300. 5 and -1 are ordinary numbers that name no team, and
    // they give the empty string silently, as the wrong types do.
    EXPECT_EQ(log.warnings().size(), 2U) << "only the unusable numbers are reported";
}

TEST_F(ModeInfoTest, TeamColoursAbsoluteRelativeAndInDeathmatch)
{
    EXPECT_EQ(MatchTeam::color_for("A").to_html(false), "38e06a");
    EXPECT_EQ(MatchTeam::color_for("B").to_html(false), "ff5555");
    EXPECT_EQ(MatchTeam::color_for("x"), MatchTeam::FALLBACK_COLOR);
    EXPECT_EQ(MatchTeam::avatar_color("B").to_html(false), "ff5555") << "viewer unknown: absolute";

    // From here avatar colours are relative to the viewer: B, the viewer's own team, takes the
    // colour that A has in absolute terms, and A takes B's.
    MatchTeam::viewer_team = "B";
    EXPECT_EQ(MatchTeam::avatar_color("B").to_html(false), "38e06a");
    EXPECT_EQ(MatchTeam::avatar_color("A").to_html(false), "ff5555");

    // Deathmatch has no friendly side, so even the viewer's own team B gets the hostile colour.
    // Going back to tdm restores A's colour, which shows that the mode is consulted at each call.
    ModeInfo::set_mode("dm");
    EXPECT_EQ(MatchTeam::color_for("A").to_html(false), "ff5555");
    EXPECT_EQ(MatchTeam::avatar_color("B").to_html(false), "ff5555");
    ModeInfo::set_mode("tdm");
    EXPECT_EQ(MatchTeam::color_for("A").to_html(false), "38e06a");
}

TEST_F(ModeInfoTest, RecordsTakeDefaultsAndRefuseUnusableNumbers)
{
    engine::test::LogCapture log;
    bool ok = true;
    const ControlPointRecord none = ControlPointRecord::from_variant(Variant(42), &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(none.id.empty());

    // Each field falls back by itself: the missing label takes the id, the missing radius becomes
    // 12, progress 1.7 is clamped to 1, and the unusable owner does not spoil the rest of the
    // record.
    const ControlPointRecord cp =
        ControlPointRecord::from_variant(Variant(Dictionary{{"id", "C2"},
                                                            {"pos", engine::Vector3{50, 0, 50}},
                                                            {"capturer", 1},
                                                            {"progress", 1.7},
                                                            {"owner", 1e12}}));
    EXPECT_EQ(cp.label, "C2");
    EXPECT_EQ(cp.pos, (engine::Vector3{50, 0, 50}));
    EXPECT_DOUBLE_EQ(cp.r, 12.0);
    EXPECT_DOUBLE_EQ(cp.progress, 1.0);
    EXPECT_EQ(cp.owner, -1) << "out of range: the default";
    EXPECT_TRUE(log.contains("ModeInfo: ungültiger Wert für 'owner'"));

    // An empty hill dictionary means no hill, while an id alone is enough for a next hill. Its
    // infinite coordinate costs only the position, not the record. The score pair may mix integers
    // and floats.
    const KothState k = KothState::from_variant(Variant(
        Dictionary{{"phase", "transit"},
                   {"score", Array{3, 4.0}},
                   {"hill", Dictionary{}},
                   {"next", Dictionary{{"id", "H2"},
                                       {"pos", Array{0.0, 0.0, std::numeric_limits<double>::infinity()}}}}}));
    EXPECT_FALSE(k.has_hill);
    ASSERT_TRUE(k.has_next);
    EXPECT_EQ(k.next.label, "H2");
    EXPECT_EQ(k.next.pos, engine::Vector3{}) << "a non-finite point is dropped";
    EXPECT_EQ(k.score_a, 3);
    EXPECT_EQ(k.score_b, 4);

    const DmState dm = DmState::from_variant(Variant(Dictionary{
        {"target", 20}, {"top", Array{Dictionary{{"id", 3}, {"kills", 9}}, "junk", Dictionary{}}}}));
    EXPECT_EQ(dm.target, 20);
    // Of three entries the string is skipped, but the empty dictionary stays as an entry of
    // defaults, so two remain. The check is fatal because the lines below index into the list.
    ASSERT_EQ(dm.top.size(), 2U);
    EXPECT_EQ(dm.top[0].id, 3);
    EXPECT_EQ(dm.top[1].id, -1)
        << "an entry without id never matches the own id 0 of a client without a link";
    EXPECT_EQ(dm.top[0].name, "?");
    EXPECT_EQ(dm.top[0].kills, 9);
    EXPECT_EQ(dm.winner, 0);
}

TEST_F(ModeInfoTest, ADeathmatchStateKeepsItsFirstLeaders)
{
    // A server's state of 8,000 leaders, twice: the first MAX_TOP stay, one warning.
    engine::test::LogCapture log;
    Array top;
    for (int i = 0; i < 8000; ++i)
    {
        // Ids rise while kills fall, so the input is already in rank order, and the front id and
        // back name together show that an unbroken leading run was kept.
        top.push_back(Dictionary{{"id", i}, {"name", "P" + std::to_string(i)}, {"kills", 8000 - i}});
    }
    for (int round = 0; round < 2; ++round)
    {
        const DmState dm = DmState::from_variant(Variant(Dictionary{{"top", top}}));
        ASSERT_EQ(dm.top.size(), DmState::MAX_TOP);
        EXPECT_EQ(dm.top.front().id, 0);
        EXPECT_EQ(dm.top.back().name, "P" + std::to_string(DmState::MAX_TOP - 1));
    }
    // The log spans both rounds, so the second, identical state must not add a line of its own.
    EXPECT_EQ(log.count("Deathmatch-Stand mit 8000 Führenden"), 1u);
}

}  // namespace
}  // namespace game
