// Tests for the mode strips: conquest score line and chips, deathmatch leaders, king-of-the-hill phases,
// countdown and bars.
#include "game/hud/mode_strips.h"

#include "engine/ui/container.h"
#include "engine/ui/label.h"
#include "engine/ui/range.h"
#include "game/hud/scoreboard_theme.h"
#include "game/match/conquest_view.h"
#include "game/match/koth_view.h"
#include "tests/support/ui_harness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace game {
namespace {

using engine::Array;
using engine::Color;
using engine::Dictionary;
using engine::Label;
using engine::Variant;
using T = ScoreboardTheme;

// Reads the colour through the theme lookup, so it returns the one in effect for this label. The
// tests compare it exactly, without a tolerance.
Color color_of(const Label* label)
{
    return label->get_theme_color("font_color");
}

// Builds one control point as it arrives in a message. Owner and capturer are 0 for team A, 1 for
// team B and -1 for nobody; progress runs from 0 to 1. The defaults describe a point that nobody
// is capturing.
Dictionary cp(const char* id, const char* label, int owner, int capturer = -1, double progress = 0.0,
              bool contested = false)
{
    return Dictionary{{"id", id},
                      {"label", label},
                      {"owner", owner},
                      {"capturer", capturer},
                      {"progress", progress},
                      {"contested", contested}};
}

TEST(ConquestStripTest, ScoreLineChipSuffixesAndColours)
{
    engine::test::UiHarness ui({1024, 512});
    auto* strip = ui.add<ConquestStrip>("Strip");
    // The strip stays hidden until the first message of its own mode.
    EXPECT_FALSE(strip->is_visible());
    EXPECT_EQ(strip->mouse_filter(), engine::MouseFilter::IGNORE);
    strip->apply("conquest", Array{cp("C1", "Westposten", 0)}, 12, 8, 200);
    EXPECT_TRUE(strip->is_visible());
    EXPECT_EQ(strip->score_label()->text(), "A 12  :  8 B   (Ziel 200)");

    struct Case
    {
        const char* name;
        Dictionary point;
        const char* text;
        Color color;
    };
    // A capture counts only above a progress of 0.01. Then the chip takes the capturer's colour
    // instead of the owner's and shows a rounded percentage: 0.456 gives 46%. At exactly 0.01 the
    // owner's colour stays and no number appears. A contest overrides both: the same 0.5 capture
    // by B that reads 50% in red turns into \"!\" in the contested colour. Without a label the id
    // stands in.
    const Case cases[] = {
        {"owned", cp("C2", "Mitte", 0), "● Mitte", T::TEAM_BLUE},
        {"nobody", cp("C2", "Mitte", -1), "● Mitte", ConquestView::COLOR_NEUTRAL},
        {"taken by B", cp("C2", "Mitte", -1, 1, 0.5), "● Mitte 50%", T::TEAM_RED},
        {"rounded", cp("C2", "Mitte", 1, 0, 0.456), "● Mitte 46%", T::TEAM_BLUE},
        {"at 0.01", cp("C2", "Mitte", 1, 0, 0.01), "● Mitte", T::TEAM_RED},
        {"just above 0.01", cp("C2", "Mitte", 1, 0, 0.0101), "● Mitte 1%", T::TEAM_BLUE},
        {"contested", cp("C2", "Mitte", -1, 1, 0.5, true), "● Mitte !", ConquestView::COLOR_CONTESTED},
        {"no label", Dictionary{{"id", "C2"}, {"owner", 1}}, "● C2", T::TEAM_RED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // C2 keeps its chip from one case to the next, so each update must rewrite both text and
        // colour or the previous suffix would remain. C1 is sent unchanged to show that a
        // neighbour is not affected.
        strip->apply("conquest", Array{cp("C1", "Westposten", 0), c.point}, 12, 8, 200);
        // Stops the test here if the chip is missing, because the next lines dereference it.
        ASSERT_NE(strip->chip("C2"), nullptr);
        EXPECT_EQ(strip->chip("C2")->text(), c.text);
        EXPECT_EQ(color_of(strip->chip("C2")), c.color);
        EXPECT_EQ(strip->chip("C1")->text(), "● Westposten");
        EXPECT_EQ(color_of(strip->chip("C1")), T::TEAM_BLUE);
    }
    strip->apply("tdm", Array{}, 0, 0, 0);
    EXPECT_FALSE(strip->is_visible());
    EXPECT_EQ(strip->chips_in_order().size(), 2U);  // kept until the next conquest message
}

TEST(ConquestStripTest, ChipsAreAppendedAtTheRightAndRemoved)
{
    engine::test::UiHarness ui({1024, 512});
    auto* strip = ui.add<ConquestStrip>("Strip");
    // The strip's origin is the middle of the 1024 wide canvas, and its content is laid out evenly
    // to both sides of it.
    strip->set_position({512, 0});
    // The number and the text are not dictionaries and are skipped: four entries, two chips.
    strip->apply("conquest", Array{cp("C1", "West", 0), cp("C2", "Mitte", -1), 42, "text"}, 0, 0, 100);
    ASSERT_EQ(strip->chips_in_order().size(), 2U);
    // Kept to prove identity later: a chip whose id is still in the message must remain the same
    // Label, not be replaced by an equal one.
    Label* first = strip->chip("C1");
    // C2 is missing from this message, so its chip goes; C3 is new and joins after the surviving
    // C1.
    strip->apply("conquest", Array{cp("C1", "West", 0), cp("C3", "Ost", 1)}, 0, 0, 100);
    const auto chips = strip->chips_in_order();
    ASSERT_EQ(chips.size(), 2U);
    EXPECT_EQ(chips[0], first);  // only re-texted
    EXPECT_EQ(chips[1]->text(), "● Ost");
    EXPECT_EQ(strip->chip("C2"), nullptr);
    // The chip row stays centred on the canvas.
    ui.layout();
    const engine::Rect2 a = chips[0]->global_rect();
    const engine::Rect2 b = chips[1]->global_rect();
    EXPECT_LT(a.position.x, b.position.x);
    EXPECT_NEAR(b.position.x - (a.position.x + a.size.x), ConquestStrip::CHIP_GAP, 0.5);
    // The midpoint between the left edge of the first chip and the right edge of the last. It
    // holds for any text widths, whereas checking a single chip's position would depend on the
    // font.
    EXPECT_NEAR((a.position.x + b.position.x + b.size.x) / 2.0, 512.0, 1.0);
    // A stack 600 wide around x = 512 begins at 512 - 300 = 212.
    EXPECT_NEAR(strip->stack()->global_rect().position.x, 212.0, 0.5);
    EXPECT_NEAR(strip->stack()->global_rect().size.x, 600.0, 0.5);
}

// The deaths are a fixed 3 that appears in none of the expected lines, so a strip that printed
// deaths in place of kills would be noticed.
Dictionary leader(int id, const char* name, int kills)
{
    return Dictionary{{"id", id}, {"name", name}, {"kills", kills}, {"deaths", 3}};
}

TEST(DmStripTest, TitleLeadersAndTheOwnMark)
{
    engine::test::UiHarness ui({1024, 512});
    auto* strip = ui.add<DmStrip>("Strip");
    // A message for another mode leaves the strip hidden.
    strip->apply("koth", Dictionary{}, 1);
    EXPECT_FALSE(strip->is_visible());
    struct Case
    {
        const char* name;
        Dictionary state;
        int64_t my_id;
        const char* title;
        const char* line;
        Color color;
    };
    // The arrow marks the entry whose id equals my_id, and the whole line turns to the leader
    // colour only if that entry is first. A target of 0 or none drops the goal from the title.
    // Missing fields read as \"?\" and 0 kills. In the last case both the entry's id and my_id are
    // absent or 0, and this must not count as a match, or a guest would be marked as the own
    // player.
    const Case cases[] = {
        {"second place",
         Dictionary{{"target", 30}, {"top", Array{leader(5, "Alpha", 7), leader(1, "Ich", 5)}}}, 1,
         "Deathmatch  ·  Ziel 30 Kills", "1. Alpha 7   ▶ 2. Ich 5", Color::WHITE},
        {"first place",
         Dictionary{{"target", 30}, {"top", Array{leader(1, "Ich", 9), leader(5, "Alpha", 7)}}}, 1,
         "Deathmatch  ·  Ziel 30 Kills", "▶ 1. Ich 9   2. Alpha 7", DmStrip::LEADER_COLOR},
        {"nobody yet", Dictionary{{"target", 0}, {"top", Array{}}}, 1, "Deathmatch", "noch keine Kills",
         Color::WHITE},
        {"missing fields", Dictionary{{"top", Array{Dictionary{}}}}, 7, "Deathmatch", "1. ? 0", Color::WHITE},
        {"no id, no link", Dictionary{{"top", Array{Dictionary{{"name", "Gast"}}}}}, 0, "Deathmatch",
         "1. Gast 0", Color::WHITE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        strip->apply("dm", c.state, c.my_id);
        EXPECT_TRUE(strip->is_visible());
        EXPECT_EQ(strip->title_label()->text(), c.title);
        EXPECT_EQ(color_of(strip->title_label()), DmStrip::TITLE_COLOR);
        EXPECT_EQ(strip->leader_label()->text(), c.line);
        EXPECT_EQ(color_of(strip->leader_label()), c.color);
    }
}

// The label doubles as the id, which is enough here because the strip's texts show only the label.
Dictionary hill(const char* label)
{
    return Dictionary{{"id", label}, {"label", label}, {"pos", Array{0.0, 0.0, 0.0}}, {"r", 12.0}};
}

TEST(KothStripTest, PhasesTitlesAndStatuses)
{
    engine::test::UiHarness ui({1024, 512});
    auto* strip = ui.add<KothStrip>("Strip");
    strip->apply("tdm", Dictionary{});
    EXPECT_FALSE(strip->is_visible());
    struct Case
    {
        const char* name;
        Dictionary state;
        const char* title;
        const char* status;
        Color color;  ///< before the blink
    };
    // Countdowns are rounded up to whole seconds, 61.2 to 62 and so 1:02, and negative ones are
    // shown as 0:00. While active, the colour follows the owner; in transit and overtime it is
    // fixed by the phase, even though team A holds the hill in the last case. The overtime title
    // carries no time, so its 12.0 appears nowhere. Without a next hill the active status simply
    // ends after the owner.
    const Case cases[] = {
        {"active, free",
         Dictionary{{"phase", "active"},
                    {"owner", -1},
                    {"countdown", 45.0},
                    {"hill", hill("Nordhang")},
                    {"next", hill("Talmitte")}},
         "HILL: Nordhang  ·  0:45", "frei  ·  nächster: Talmitte", KothView::COLOR_NEUTRAL},
        {"active, held by B, no next",
         Dictionary{{"phase", "active"}, {"owner", 1}, {"countdown", 61.2}, {"hill", hill("Nordhang")}},
         "HILL: Nordhang  ·  1:02", "gehalten von Team B", T::TEAM_RED},
        {"transit", Dictionary{{"phase", "transit"}, {"countdown", 9.0}, {"next", hill("Talmitte")}},
         "HILL WANDERT  0:09", "Nächster Hill: Talmitte", KothView::COLOR_NEXT},
        {"transit without next", Dictionary{{"phase", "transit"}, {"countdown", -3.0}}, "HILL WANDERT  0:00",
         "Nächster Hill wird aktiviert", KothView::COLOR_NEXT},
        {"overtime",
         Dictionary{{"phase", "overtime"}, {"owner", 0}, {"countdown", 12.0}, {"hill", hill("Nordhang")}},
         "VERLÄNGERUNG", "Hill: Nordhang  ·  gehalten von Team A", KothStrip::OVERTIME_COLOR},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        strip->apply("koth", c.state);
        EXPECT_TRUE(strip->is_visible());
        EXPECT_EQ(strip->title_label()->text(), c.title);
        EXPECT_EQ(strip->status_label()->text(), c.status);
        EXPECT_EQ(color_of(strip->title_label()), c.color);
        EXPECT_EQ(color_of(strip->status_label()), c.color);
    }
    // Contested: the status begins with the contest and the colour blinks toward white.
    strip->apply("koth", Dictionary{{"phase", "active"},
                                    {"owner", 0},
                                    {"contested", true},
                                    {"countdown", 45.0},
                                    {"hill", hill("Nordhang")}});
    // rfind() with position 0 can match only at the very start, so this tests for a prefix and
    // leaves the rest of the status open.
    EXPECT_EQ(strip->status_label()->text().rfind("UMKÄMPFT!", 0), 0U);
    const Color c = color_of(strip->title_label());
    // Repeats the strip's blink from the tree's clock. No frame may run between apply() and this
    // line, or the two times would differ. The wave stays within 0..1 and repeats about every 524
    // ms (2 * pi / 0.012); halved below, it takes the colour at most midway to white.
    const double b = 0.5 + 0.5 * std::sin(0.012 * static_cast<double>(ui.tree().clock().ticks_msec()));
    EXPECT_TRUE(c.is_equal_approx(KothView::COLOR_CONTESTED.lerp(Color::WHITE, b * 0.5)));
}

TEST(KothStripTest, CountdownRunsOnLocallyAndStandsStillInOvertime)
{
    engine::test::UiHarness ui({1024, 512});
    auto* strip = ui.add<KothStrip>("Strip");
    strip->apply("koth", Dictionary{{"phase", "active"}, {"countdown", 45.0}, {"hill", hill("Nordhang")}});
    // One single frame of 10 seconds, with no new message: 45 - 10 = 35 comes from the strip's own
    // counting.
    ui.harness().step_once(10.0);
    EXPECT_EQ(strip->remaining(), 35.0);
    EXPECT_EQ(strip->title_label()->text(), "HILL: Nordhang  ·  0:35");
    // 35 - 40 would be -5; the countdown stops at 0 instead of going negative.
    ui.harness().step_once(40.0);
    EXPECT_EQ(strip->remaining(), 0.0);
    EXPECT_EQ(strip->title_label()->text(), "HILL: Nordhang  ·  0:00");
    // A new message replaces the locally counted time, here 0 by 20. In overtime the following 10
    // seconds leave it there.
    strip->apply("koth", Dictionary{{"phase", "overtime"}, {"countdown", 20.0}, {"hill", hill("Nordhang")}});
    ui.harness().step_once(10.0);
    EXPECT_EQ(strip->remaining(), 20.0);
    // The stored state must agree with remaining(): neither may run on during overtime.
    EXPECT_EQ(strip->state().countdown, 20.0);
}

TEST(KothStripTest, BarsGrowTowardTheMiddle)
{
    engine::test::UiHarness ui({1024, 512});
    auto* strip = ui.add<KothStrip>("Strip");
    strip->set_position({512, 0});
    struct Case
    {
        const char* name;
        Variant score;
        Variant target;
        double a, b, max;
    };
    // The target is raised to at least 1, so a bar never has an empty range, and each score is cut
    // to it: 3 with a target of 0 gives 1 of 1, and 400 of 250 gives 250. Scores that are not sent
    // count as 0.
    const Case cases[] = {
        {"40 and 25 of 250", Array{40, 25}, 250, 40, 25, 250},
        {"no score", Variant(), 250, 0, 0, 250},
        {"target below 1", Array{3, 0}, 0, 1, 0, 1},
        {"above the target", Array{400, 10}, 250, 250, 10, 250},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Dictionary state{{"phase", "active"}, {"target", c.target}};
        // A nil score stands for a message without the key, so the key is left out rather than set
        // to nil.
        if (!c.score.is_nil())
        {
            state.set("score", c.score);
        }
        strip->apply("koth", state);
        EXPECT_EQ(strip->bar_a()->max(), c.max);
        EXPECT_EQ(strip->bar_a()->value(), c.a);
        EXPECT_EQ(strip->bar_b()->value(), c.b);
    }
    // Bar A stands on the left and fills from its left end, bar B on the right from its right end,
    // so both grow toward the gap between them.
    EXPECT_EQ(strip->bar_a()->fill_mode(), engine::FillMode::BEGIN_TO_END);
    EXPECT_EQ(strip->bar_b()->fill_mode(), engine::FillMode::END_TO_BEGIN);
    // The last case left 400 and 10 in the strip, so a plain score is applied again before the
    // numbers and the layout are read.
    strip->apply("koth", Dictionary{{"phase", "active"}, {"score", Array{40, 25}}, {"target", 250}});
    EXPECT_EQ(strip->number_a()->text(), "40");
    EXPECT_EQ(strip->number_b()->text(), "25");
    ui.layout();
    const engine::Rect2 na = strip->number_a()->global_rect();
    const engine::Rect2 ba = strip->bar_a()->global_rect();
    const engine::Rect2 bb = strip->bar_b()->global_rect();
    // These sizes are minimums; the row may stretch its items, hence no check for equality.
    EXPECT_GE(na.size.x, KothStrip::NUMBER_MIN_WIDTH);
    EXPECT_GE(ba.size.x, KothStrip::BAR_MIN_SIZE.x);
    EXPECT_GE(ba.size.y, KothStrip::BAR_MIN_SIZE.y);
    EXPECT_NEAR(bb.position.x - (ba.position.x + ba.size.x), KothStrip::ROW_ITEM_GAP, 0.5);
    // The middle of the gap between the bars, not of the whole row, must sit on the strip's origin
    // at x = 512.
    EXPECT_NEAR((ba.position.x + ba.size.x + bb.position.x) / 2.0, 512.0, 1.0);
}

}  // namespace
}  // namespace game
