// Tests for the match HUD's play layers: kill feed markup, separators, line count and fades, HP colours,
// the hit marker, the hold hint, the round-start gate, the death panel and the round-end board.
#include "engine/core/timer.h"
#include "engine/ui/color_rect.h"
#include "engine/ui/container.h"
#include "engine/ui/label.h"
#include "engine/ui/rich_text_label.h"
#include "game/hud/mode_strips.h"
#include "game/hud/scoreboard_panel.h"
#include "game/match/match_notices.h"
#include "game/match/mode_info.h"
#include "tests/game/hud/match_hud_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using test::HudFixture;

// Drives a MatchHUD with server events, state signals and stepped time, and checks the labels,
// panels, rectangles and pixels that result. Most tests build a HudFixture, push events such as
// the dictionaries from kill into MatchState and read the HUD's public nodes, so they cover the
// path from the event to the screen. Time advances only when the harness is stepped, which lets
// fades, hides and countdowns be checked just before and just after their limits. The mode lives
// in the static ModeInfo and has to be set after the fixture is built, because its constructor
// clears it.
Dictionary kill(const char* killer, const char* kteam, const char* victim, const char* vteam, bool headshot,
                const char* weapon)
{
    return Dictionary{{"type", "kill"},   {"killer", killer},     {"killer_team", kteam},
                      {"victim", victim}, {"victim_team", vteam}, {"headshot", headshot},
                      {"weapon", weapon}};
}

// Index 0 is the oldest line still in the feed and new lines come last. The cast gives null if the
// child is of another type.
engine::RichTextLabel* line(const MatchHUD* h, int i)
{
    return dynamic_cast<engine::RichTextLabel*>(h->kill_feed_box->get_child(i));
}

TEST(MatchHudKillFeedTest, ExactMarkup)
{
    // The cases cover these rules: an empty weapon drops its whole section, and a headshot adds
    // the mark after two spaces. Blanks around a weapon are trimmed. An opening bracket in a name
    // becomes "[lb]", so a player name cannot act as markup. An unknown or missing team gets the
    // neutral colour, and a missing name shows as "?".
    struct Case
    {
        Dictionary entry;
        const char* markup;
    };
    const Case cases[] = {
        {kill("Gegner1", "A", "Bot1", "B", true, ""),
         "[color=#38e06a][b]Gegner1[/b][/color] » [color=#ff5555][b]Bot1[/b][/color]  "
         "[color=#ffc740][HS][/color]"},
        {kill("Gegner1", "A", "Bot1", "B", false, " M40 "),
         "[color=#38e06a][b]Gegner1[/b][/color] » [color=#c7d4e6]M40[/color] » "
         "[color=#ff5555][b]Bot1[/b][/color]"},
        {kill("[BOT] Alpha", "?", "Gegner1", "A", false, "M40"),
         "[color=#dbdbdb][b][lb]BOT] Alpha[/b][/color] » [color=#c7d4e6]M40[/color] » "
         "[color=#38e06a][b]Gegner1[/b][/color]"},
        {Dictionary{{"victim_team", "B"}},
         "[color=#dbdbdb][b]?[/b][/color] » [color=#ff5555][b]?[/b][/color]"},
        // The server's texts without line breaks or direction overrides, and cut.
        {kill("Geg\nner1", "A", "Bot1", "B", false, ("\u202EM40\n" + std::string(100, 'x')).c_str()),
         "[color=#38e06a][b]Gegner1[/b][/color] » [color=#c7d4e6]M40xxxxxxxxxxxxxxxxxxxxx[/color] » "
         "[color=#ff5555][b]Bot1[/b][/color]"},
    };
    for (const Case& c : cases)
    {
        // The separator is passed in, so the markup can be checked without a HUD, a tree or a
        // font.
        EXPECT_EQ(MatchHUD::kill_feed_markup(c.entry, "»"), c.markup);
    }
}

TEST(MatchHudKillFeedTest, LinesShowThePlainTextWithTheFontsSeparator)
{
    HudFixture f;
    f.event(Dictionary{{"type", "round_start"}});
    f.event(kill("[BOT] Alpha", "B", "Gegner1", "A", false, "M40"));
    f.event(kill("Gegner1", "A", "Bot1", "B", true, ""));
    ASSERT_EQ(f.hud->kill_feed_box->get_child_count(), 2);
    engine::RichTextLabel* first = line(f.hud, 0);
    EXPECT_EQ(first->get_parsed_text(), "[BOT] Alpha » M40 » Gegner1");
    EXPECT_EQ(line(f.hud, 1)->get_parsed_text(), "Gegner1 » Bot1  [HS]");
    EXPECT_FALSE(first->autowrap());
    EXPECT_EQ(first->get_theme_constant("outline_size"), 5.0);
    EXPECT_EQ(first->get_theme_font_size(), 26.0);
    // The line takes its width from its text, rounded up to whole pixels; the frame gives the
    // layout time to apply it.
    f.harness.step_frames(1);
    EXPECT_EQ(first->size().x, std::ceil(first->text_layout().width));

    // Without a font the separator is ">".
    HudFixture bare(HudFixture::without_package());
    // No round was started in this fixture, and the kill still adds its line.
    bare.event(kill("Gegner1", "A", "Bot1", "B", false, ""));
    EXPECT_EQ(line(bare.hud, 0)->get_parsed_text(), "Gegner1 > Bot1");
}

TEST(MatchHudKillFeedTest, FiveLinesAndTheirFades)
{
    HudFixture f;
    // Nine kills go into a feed that keeps five: Bot0 to Bot3 are dropped from the front, which
    // leaves Bot4 at index 0 and Bot8 at index 4.
    for (int i = 0; i < 9; ++i)
    {
        const std::string victim = "Bot" + std::to_string(i);
        f.event(kill("Gegner1", "A", victim.c_str(), "B", false, ""));
    }
    ASSERT_EQ(f.hud->kill_feed_box->get_child_count(), 5);
    EXPECT_EQ(line(f.hud, 4)->get_parsed_text(), "Gegner1 » Bot8");
    EXPECT_EQ(line(f.hud, 0)->get_parsed_text(), "Gegner1 » Bot4");

    HudFixture g;
    g.event(kill("A", "A", "B", "B", false, ""));
    // The reference turns null when the label is deleted, so the test can watch the line go; a
    // plain pointer would dangle at that point.
    const engine::ObjectRef<engine::RichTextLabel> l(line(g.hud, 0));
    // A line stays fully opaque for about 6 s. The steps add up to 5.95 s (still opaque), 6.75 s
    // (partly faded) and 7.55 s (label deleted and the feed empty).
    g.harness.step(5.95);
    EXPECT_DOUBLE_EQ(l->modulate().a, 1.0);
    g.harness.step(0.8);
    ASSERT_NE(l.get(), nullptr);
    EXPECT_LT(l->modulate().a, 0.9);
    EXPECT_GT(l->modulate().a, 0.0);
    g.harness.step(0.8);
    EXPECT_EQ(l.get(), nullptr);
    EXPECT_EQ(g.hud->kill_feed_box->get_child_count(), 0);
}

/// One box of the play layer as it shows on the canvas.
struct Box
{
    std::string name;
    engine::Rect2 rect;
};

// The comparisons are strict, so boxes that merely share an edge do not overlap: one that ends at
// x = 100 is clear of one that starts there.
bool overlap(const engine::Rect2& a, const engine::Rect2& b)
{
    return a.position.x < b.end().x && b.position.x < a.end().x && a.position.y < b.end().y &&
           b.position.y < a.end().y;
}

// Fills the play layer in each mode with long texts and many lines, then collects the visible
// boxes and checks them against the canvas and against each other. An element added to the play
// layer is covered once its box is put into the list too.
TEST(MatchHudPlayTest, NothingOfThePlayLayerOverlapsInAnyMode)
{
    struct Case
    {
        const char* mode;
        const char* strip;  ///< the strip that shows (none in team deathmatch)
    };
    const Case cases[] = {{"conquest", "ConquestStrip"}, {"koth", "KothStrip"}, {"dm", "DmStrip"}, {"tdm", ""}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        HudFixture f(HudFixture::with_before([](MatchHUD& h) { h.debug_board_override = 1; }));
        // Has to be set before the events, because the HUD fetches the text while it handles them
        // and hides the label if it is empty.
        f.loadout = "Festes Loadout: M40 · keine Sekundärwaffe";
        ModeInfo::set_mode(c.mode);
        f.event(Dictionary{{"type", "match_started"}, {"map", "maps/example_valley.vtmap"}, {"time_limit", 900.0}});
        f.event(Dictionary{{"type", "round_start"}});
        f.event(Dictionary{{"type", "scores"}, {"a", 120}, {"b", 195}});
        f.event(Dictionary{{"type", "timer_sync"}, {"remaining", 754.0}});
        Array cps;
        for (const char* id : {"A", "B", "C", "D"})
        {
            cps.push_back(Dictionary{{"id", id}, {"label", id}, {"owner", 0}, {"capturer", 1}, {"progress", 0.4}});
        }
        // Both calls run in every mode with the same data, and the dictionary below mixes the keys
        // for the hill and the deathmatch strips. The HUD has to pick the strip by mode, which is
        // checked further down.
        f.hud->set_conquest(c.mode, cps, 120, 95, 300);
        f.hud->set_mode_state(c.mode,
                              Dictionary{{"phase", "active"},
                                         {"countdown", 45.0},
                                         {"score", Array{40, 25}},
                                         {"target", 250},
                                         {"hill", Dictionary{{"label", "Nordhang"}}},
                                         {"top", Array{Dictionary{{"id", 1}, {"name", "Sturmfalke"}, {"kills", 9}},
                                                       Dictionary{{"id", 5}, {"name", "Kaltblut"}, {"kills", 7}}}}});
        // Five lines, names long enough to be cut, a headshot mark on each.
        for (const char* killer : {"Gegner1", "[BOT] Alpha", "Nachtwache_mit_einem_sehr_langen_Namen", "Bot4",
                                   "Wüstenfuchs"})
        {
            f.event(kill(killer, "A", "[BOT] Hauptmann Beta", "B", true, "Scharfschützengewehr"));
        }
        // The kill variant of the marker is the larger one (scale 1.6 against 1.0), so the overlap
        // check works with its biggest size.
        f.state->hit_confirmed.emit(false, true);
        // Forced on, so that the hint takes its place in the check whatever its own timing is.
        f.hud->_hold_off_hint->set_visible(true);
        f.harness.step_frames(1);
        // Rectangles are read right after this, so the layout has to be brought up to date with
        // the changes above first.
        f.hud->_viewport->layout_now();
        ASSERT_TRUE(f.hud->hud_root->is_visible());

        std::vector<Box> boxes;
        const engine::Rect2 feed = f.hud->kill_feed_box->global_rect();
        boxes.push_back({"kill feed", feed});
        for (int i = 0; i < f.hud->kill_feed_box->get_child_count(); ++i)
        {
            const engine::Rect2 r = line(f.hud, i)->global_rect();
            // Half a pixel of tolerance absorbs rounding in the layout.
            EXPECT_LE(r.end().x, feed.end().x + 0.5) << "kill line " << i << " fits the feed";
            EXPECT_LE(r.end().y, feed.end().y + 0.5) << "kill line " << i;
        }
        EXPECT_NE(line(f.hud, 2)->get_parsed_text().find("…"), std::string::npos) << "a long name is cut";
        for (engine::Label* label : {f.hud->timer_label, f.hud->scores_label, f.hud->map_label,
                                     f.hud->loadout_label, f.hud->hp_label, f.hud->_hold_off_hint})
        {
            // A hidden label takes no room on the screen, so it is left out of both the width and
            // the overlap check.
            if (!label->is_visible_in_tree())
            {
                continue;
            }
            boxes.push_back({label->name(), label->global_rect()});
            // Its text fits (lines with an ellipsis cut themselves).
            EXPECT_LE(std::ceil(label->text_layout().width), label->size().x + 0.5) << label->name();
        }
        for (ModeStrip* strip : std::initializer_list<ModeStrip*>{f.hud->conquest_strip, f.hud->koth_strip,
                                                                  f.hud->dm_strip})
        {
            // In "tdm" the expected name is empty and matches no strip, so all three have to be
            // hidden there.
            EXPECT_EQ(strip->is_visible(), strip->name() == c.strip) << strip->name();
            if (strip->is_visible())
            {
                // Takes the rectangle of the strip's inner stack and not that of the strip
                // control.
                boxes.push_back({strip->name(), strip->stack()->global_rect()});
            }
        }
        // The hit marker's two bars turned by ±45° about the canvas centre.
        for (engine::Control* bar : f.hud->hitmarker_bars)
        {
            const engine::Vector2 half = bar->size() * 0.5;
            // A rectangle turned by 45° reaches (half width + half height) · cos 45° from its
            // centre along both axes. Half sizes of 40 and 4, for example, give 44 · 0.707, about
            // 31.1 pixels.
            const double reach = (half.x + half.y) * std::sqrt(0.5);
            boxes.push_back({"hit marker", {engine::Vector2{512.0, 256.0} - engine::Vector2{reach, reach},
                                            engine::Vector2{2.0 * reach, 2.0 * reach}}});
        }
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            const engine::Rect2& r = boxes[i].rect;
            EXPECT_TRUE(r.position.x >= 0.0 && r.position.y >= 0.0 && r.end().x <= MatchHUD::VIEW_W &&
                        r.end().y <= MatchHUD::VIEW_H)
                << boxes[i].name << " inside the canvas";
            // Starting at i + 1 compares each pair once and never a box with itself.
            for (size_t j = i + 1; j < boxes.size(); ++j)
            {
                // The two bars of the hit marker cross each other and share one name, so this
                // condition lets that overlap pass. Any other two boxes that may not overlap need
                // different names.
                if (boxes[i].name != boxes[j].name)
                {
                    EXPECT_FALSE(overlap(r, boxes[j].rect)) << boxes[i].name << " and " << boxes[j].name;
                }
            }
        }
    }
}

TEST(MatchHudPlayTest, HpColoursAndHitMarker)
{
    HudFixture f;
    // 50 of 100 still counts as low and 51 does not, which pins the limit to the lower side.
    f.state->hp_changed.emit(50, 100);
    EXPECT_EQ(f.hud->hp_label->text(), "HP 50");
    EXPECT_EQ(f.hud->hp_label->get_theme_color("font_color"), MatchHUD::HP_LOW_COLOR);
    f.state->hp_changed.emit(51, 100);
    EXPECT_EQ(f.hud->hp_label->get_theme_color("font_color"), MatchHUD::HP_COLOR);

    struct Case
    {
        bool killed;
        double scale;
        double hide_s;
    };
    // A kill shows a larger marker for longer than a plain hit: scale 1.6 for 0.18 s against scale
    // 1.0 for 0.12 s.
    for (const Case c : {Case{false, 1.0, 0.12}, Case{true, 1.6, 0.18}})
    {
        SCOPED_TRACE(c.killed);
        f.state->hit_confirmed.emit(true, c.killed);
        EXPECT_TRUE(f.hud->hitmarker->is_visible());
        EXPECT_DOUBLE_EQ(f.hud->hitmarker_scale, c.scale);
        EXPECT_NEAR(f.hud->hitmarker_bars[0]->size().x, 46.0 * c.scale, 1e-9);
        const engine::Color tint = f.hud->hitmarker_bars[0]->modulate();
        // The green part tells the tints apart: it is below one half for a kill and at least one
        // half for a plain hit.
        EXPECT_EQ(tint.g < 0.5, c.killed);
        // For a plain hit the marker is checked 0.08 s after the first hit. The second hit comes
        // then, and 0.08 s later the marker still shows, although 0.16 s have passed since the
        // first. Another 0.06 s makes 0.14 s since the second hit, past the limit of 0.12 s, and
        // the marker is gone.
        f.harness.step(c.hide_s - 0.04);
        EXPECT_TRUE(f.hud->hitmarker->is_visible());
        // A new hit restarts the timing.
        f.state->hit_confirmed.emit(false, c.killed);
        f.harness.step(c.hide_s - 0.04);
        EXPECT_TRUE(f.hud->hitmarker->is_visible());
        f.harness.step(0.06);
        EXPECT_FALSE(f.hud->hitmarker->is_visible());
    }
}

/// The alpha of the canvas picture at a pixel.
int alpha_at(const MatchHUD* h, int x, int y)
{
    // The picture holds four bytes per pixel, row after row, with alpha as the last of the four.
    // Pixel (2, 1) of a 1024 pixel wide image has its alpha at (1024 + 2) · 4 + 3 = 4107.
    const engine::Image& image = h->_viewport->image();
    return image
        .data()[(static_cast<size_t>(y) * static_cast<size_t>(image.width()) + static_cast<size_t>(x)) * 4 +
                3];
}

// The canvas draws what its controls change, not only on requests: with the clock standing (no time
// limit), the hit marker's timed hide and a kill line's fade still reach the picture, each drawing only
// its own pixels.
TEST(MatchHudPlayTest, TimedHideAndFadesReachThePictureOnTheirOwn)
{
    HudFixture f;
    f.event(Dictionary{{"type", "match_started"}, {"map", "map_a"}, {"time_limit", 0.0}});
    f.event(Dictionary{{"type", "round_start"}});
    ASSERT_EQ(f.state->phase, Phase::ACTIVE);
    // Lets the start of the round settle, so that the empty centre and the render count below are
    // a steady starting point.
    f.harness.step(1.0);
    const int cx = MatchHUD::VIEW_W / 2;
    const int cy = MatchHUD::VIEW_H / 2;
    EXPECT_EQ(alpha_at(f.hud, cx, cy), 0);
    f.state->hit_confirmed.emit(false, false);
    f.harness.step_frames(1);
    EXPECT_GT(alpha_at(f.hud, cx, cy), 128) << "the marker shows";
    // Read after the marker has been drawn, so the one further render expected below belongs to
    // its hide.
    const uint64_t renders = f.renders();
    f.harness.step(0.3);
    EXPECT_EQ(alpha_at(f.hud, cx, cy), 0) << "and goes again by itself";
    // Many frames pass in 0.3 s, yet one render is allowed: the HUD must not redraw while nothing
    // changes.
    EXPECT_EQ(f.renders(), renders + 1);
    // Each redrawn rectangle must stay below 10,000 pixels, a small part of the whole canvas, so a
    // full redraw for the hide would fail here.
    for (const engine::Rect2i& r : f.hud->_viewport->last_redrawn())
    {
        EXPECT_LT(r.area(), 100 * 100) << "the marker's pixels only";
    }

    f.event(kill("Gegner1", "A", "Bot1", "B", false, ""));
    f.harness.step_frames(1);
    engine::RichTextLabel* l = line(f.hud, 0);
    ASSERT_NE(l, nullptr);
    const engine::Rect2 at = l->global_rect();
    // Samples start 4 pixels inside the line's left edge, at half its height, where the first name
    // is drawn.
    const int lx = static_cast<int>(at.position.x + 4);
    const int ly = static_cast<int>(at.get_center().y);
    int shown = 0;
    // Takes the strongest alpha of 60 neighbouring pixels, since a single one may fall into a gap
    // between letters.
    for (int x = lx; x < lx + 60; ++x)
    {
        shown = std::max(shown, alpha_at(f.hud, x, ly));
    }
    EXPECT_GT(shown, 200);
    // Goes through the 6 s hold and half of the fade, so the text has to be weaker than before but
    // not yet gone.
    f.harness.step(6.0 + MatchHUD::FEED_FADE_S / 2.0);
    int fading = 0;
    for (int x = lx; x < lx + 60; ++x)
    {
        fading = std::max(fading, alpha_at(f.hud, x, ly));
    }
    EXPECT_LT(fading, shown) << "the fade shows while nothing else changes";
    EXPECT_GT(fading, 0);
    // A whole fade time more ends half a fade after the line should have vanished, and its pixels
    // have to be fully clear.
    f.harness.step(MatchHUD::FEED_FADE_S);
    for (int x = lx; x < lx + 60; ++x)
    {
        EXPECT_EQ(alpha_at(f.hud, x, ly), 0) << x;
    }
}

TEST(MatchHudPlayTest, HoldHintOnceInTheHudsLife)
{
    // The hint waits for the round to start, appears one frame later, goes away by itself and does
    // not come back in a second match with the same HUD.
    HudFixture f;
    EXPECT_FALSE(f.hud->_hold_off_hint->is_visible());
    f.event(Dictionary{{"type", "match_started"}, {"map", "map_a"}, {"time_limit", 900.0}});
    f.event(Dictionary{{"type", "round_start"}});
    EXPECT_FALSE(f.hud->_hold_off_hint->is_visible()) << "the hint starts after the current chain of calls";
    f.harness.step_frames(1);
    EXPECT_TRUE(f.hud->_hold_off_hint->is_visible());
    EXPECT_NE(f.hud->_hold_off_hint->text().find("B halten"), std::string::npos);
    f.harness.step(7.4);
    EXPECT_FALSE(f.hud->_hold_off_hint->is_visible());
    // The alpha is back at 1 although the label is hidden, so a later show would not start out
    // transparent.
    EXPECT_DOUBLE_EQ(f.hud->_hold_off_hint->modulate().a, 1.0);
    f.state->reset_to_hub();
    f.event(Dictionary{{"type", "match_started"}, {"map", "map_a"}, {"time_limit", 900.0}});
    f.event(Dictionary{{"type", "round_start"}});
    // Two frames, one more than the hint needed the first time, so a late start would be noticed
    // as well.
    f.harness.step_frames(2);
    EXPECT_FALSE(f.hud->_hold_off_hint->is_visible());
}

TEST(MatchHudPlayTest, RoundStartGate)
{
    // The overlay may open only when the remaining time shows a fresh round. The countdown event
    // alone puts the state into ROUND_START, and the HUD then judges by the match timer.
    HudFixture f;
    f.state->match_time_limit = 900.0;
    auto countdown = [&] {
        f.event(Dictionary{{"type", "round_start_countdown"}, {"seconds", 3.0}});
    };
    // 300 s left of 900 means the round is well under way, so the phase changes but the overlay
    // stays closed.
    f.state->match_time_remaining = 300.0;
    countdown();
    ASSERT_EQ(f.state->phase, Phase::ROUND_START);
    EXPECT_FALSE(f.hud->round_start_overlay->is_visible());
    // With 0 s remaining the overlay stays closed too, until the timer sync below delivers a full
    // 900 s and opens it without another countdown event.
    f.state->match_time_remaining = 0.0;
    countdown();
    EXPECT_FALSE(f.hud->round_start_overlay->is_visible());
    f.event(Dictionary{{"type", "timer_sync"}, {"remaining", 900.0}});
    EXPECT_TRUE(f.hud->round_start_overlay->is_visible());
    EXPECT_FALSE(f.hud->round_start_number->text().empty());
    // One second less than the limit still counts as a fresh round.
    f.event(Dictionary{{"type", "timer_sync"}, {"remaining", 899.0}});
    EXPECT_TRUE(f.hud->round_start_overlay->is_visible());
    countdown();
    // The overlay may already be open from the countdown; a sync that reports 240 s left has to
    // close it again.
    f.event(Dictionary{{"type", "timer_sync"}, {"remaining", 240.0}});
    EXPECT_FALSE(f.hud->round_start_overlay->is_visible());
    // The number never shows 0.
    f.state->round_start_countdown_tick.emit(0);
    EXPECT_EQ(f.hud->round_start_number->text(), "1");
    // The start signal sets the number directly, without waiting for the first tick.
    f.state->round_start_countdown_started.emit(3);
    EXPECT_EQ(f.hud->round_start_number->text(), "3");
}

TEST(MatchHudPlayTest, DeathPanelLinesAndEscapedBoard)
{
    HudFixture f;
    // The second row has no deaths and the third neither name nor kills, to cover the fallbacks:
    // missing counts show as 0 and a missing name as "?".
    f.state->scoreboard_rows =
        Array{Dictionary{{"name", "Gegner1"}, {"kills", 7}, {"deaths", 2}},
              Dictionary{{"name", "[BOT] Sehr_langer_Name"}, {"kills", 12}}, Dictionary{{"deaths", 3}}};
    f.event(Dictionary{{"type", "death"}, {"killer", "Bot1"}, {"respawn_seconds", 4.2}});
    ASSERT_EQ(f.state->phase, Phase::DEATH_WAIT);
    EXPECT_TRUE(f.hud->death_panel->is_visible());
    EXPECT_EQ(f.hud->death_killer_label->text(), "von Bot1");
    // The seconds are rounded up, so 4.2 shows as 5.
    EXPECT_EQ(f.hud->death_countdown_label->text(), "Respawn in 5");
    // A name is cut to 14 visible characters before its bracket is escaped, so "[BOT]
    // Sehr_langer_Name" becomes "[BOT] Sehr_lan". The longer "[lb]" does not count towards the
    // column width; counting it would shift the numbers in that row.
    EXPECT_EQ(f.hud->death_board->text(), "[b]Spieler            K   D[/b]\n"
                                          "Gegner1          7   2\n"
                                          "[lb]BOT] Sehr_lan  12   0\n"
                                          "?                0   3\n");
    EXPECT_NE(f.hud->death_board->get_parsed_text().find("[BOT] Sehr_lan "), std::string::npos);
    // Unlike the round-start number, this countdown may show 0.
    f.state->respawn_countdown_tick.emit(0.0);
    EXPECT_EQ(f.hud->death_countdown_label->text(), "Respawn in 0");
}

// A node that also carries the restart notice, so a test can put it into the tree as a service and
// emit round_restarted from it.
struct Bridge : engine::Node, RoundRestartNotice
{
};

TEST(MatchHudRoundEndTest, TitlesAndColours)
{
    struct Case
    {
        const char* mode;
        Dictionary dm_state;
        const char* winner_team;
        const char* title;
        engine::Color color;
    };
    const Dictionary top{{"top", Array{Dictionary{{"id", 5}, {"name", "Gegner1"}, {"kills", 9}}}}};
    // Both dictionaries start as copies of `top`. Winner 5 is listed there, so the title takes the
    // name Gegner1; winner 6 is not listed and falls back to "Spieler".
    Dictionary dm_other = top;
    dm_other.set("winner", 5);
    Dictionary dm_unnamed = top;
    dm_unnamed.set("winner", 6);
    // Without a multiplayer peer the own id is 0, so a deathmatch win of "0" is a draw, never the own one.
    const Case cases[] = {
        {"dm", Dictionary{}, "", "UNENTSCHIEDEN", MatchHUD::DRAW_COLOR},
        {"dm", dm_other, "", "Gegner1 GEWINNT", MatchHUD::OTHER_WIN_COLOR},
        {"dm", dm_unnamed, "", "Spieler GEWINNT", MatchHUD::OTHER_WIN_COLOR},
        {"tdm", Dictionary{}, "A", "SIEG!  TEAM A GEWINNT", MatchHUD::TEAM_A_COLOR},
        {"tdm", Dictionary{}, "B", "TEAM B GEWINNT", MatchHUD::TEAM_B_COLOR},
        {"tdm", Dictionary{}, "?", "UNENTSCHIEDEN", MatchHUD::DRAW_COLOR},
        {"conquest", Dictionary{}, "C", "TEAM C GEWINNT", MatchHUD::WIN_COLOR},
        {"tdm", Dictionary{}, "B\n\u202E", "TEAM B GEWINNT", MatchHUD::TEAM_B_COLOR},
        {"tdm", Dictionary{}, "\u202EX\nY", "TEAM XY GEWINNT", MatchHUD::WIN_COLOR},
    };
    // The team cases show that "?" gives a draw, while an unknown team such as "C" is named in the
    // general win colour. Line breaks and direction overrides are removed before the colour is
    // chosen: "B" followed by both still gets the colour of team B.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.title);
        HudFixture f;
        ModeInfo::set_mode(c.mode);
        if (!c.dm_state.empty())
        {
            // Has to come before the round_end event, because the title is taken from the mode
            // state known at that time.
            f.hud->set_mode_state("dm", c.dm_state);
        }
        f.event(Dictionary{{"type", "round_end"}, {"winner", c.winner_team}, {"view_seconds", 5.0}});
        EXPECT_EQ(f.hud->round_end_title->text(), c.title);
        EXPECT_EQ(f.hud->round_end_title->get_theme_color("font_color"), c.color);
    }
}

TEST(MatchHudRoundEndTest, BoardCountdownAndClosing)
{
    // The services hook runs before the HUD is added, so the bridge is already in the tree when
    // the HUD enters it and can be found there.
    HudFixture f(HudFixture::with_services([](engine::test::TreeHarness& h) {
        auto bridge = std::make_unique<Bridge>();
        bridge->set_name("MatchBridge");
        h.tree().add_service(std::move(bridge));
    }));
    auto* bridge = dynamic_cast<Bridge*>(f.harness.root()->find_child("MatchBridge"));
    ASSERT_NE(bridge, nullptr);
    f.state->my_team = "A";
    f.state->scoreboard_rows =
        Array{Dictionary{{"peer_id", 2}, {"name", "Gegner1"}, {"team", "A"}, {"kills", 7}},
              Dictionary{{"peer_id", 3}, {"name", "Bot1"}, {"team", "B"}, {"kills", 5}}};
    f.event(Dictionary{{"type", "round_end"},
                       {"winner", "B"},
                       {"top", Array{Dictionary{{"name", "Gegner1"}, {"kills", 7}},
                                     Dictionary{{"name", "Bot1"}, {"kills", 5}}}},
                       {"next_map", "map_b"},
                       {"view_seconds", 12.0}});
    MatchHUD* h = f.hud;
    // The state machine's own round-end timer would leave the phase after 8 s.
    f.state->set_process(false);
    EXPECT_TRUE(h->round_end_panel->is_visible());
    // rfind with position 0 looks at the start of the text only, so this says that the title does
    // not begin with "SIEG": team B won and the own team is A.
    EXPECT_EQ(h->round_end_title->text().rfind("SIEG", 0), std::string::npos);
    EXPECT_EQ(h->round_end_title->get_theme_color("font_color"), MatchHUD::TEAM_B_COLOR);
    EXPECT_NE(h->round_end_next_label->text().find("map_b"), std::string::npos);
    EXPECT_NE(h->round_end_countdown_label->text().find("12"), std::string::npos);
    EXPECT_EQ(h->round_end_top_label->text(), "TOP: Gegner1 7  ·  Bot1 5");
    EXPECT_TRUE(h->round_end_board->round_end_shown());
    EXPECT_FALSE(h->round_end_board->header_line()->is_visible());
    // Adds up both row lists, so the check holds whichever side the rows were put on.
    EXPECT_GT(h->round_end_board->row_list(false)->get_child_count() +
                  h->round_end_board->row_list(true)->get_child_count(),
              0);

    // Two full seconds of the 12 have passed, which leaves 10; the extra 0.05 s keeps the check
    // clear of the tick itself.
    f.harness.step(2.05);
    EXPECT_NE(h->round_end_countdown_label->text().find("10"), std::string::npos);
    // Runs well past the end. The text changes, the timer stops and the remaining time rests at 0
    // instead of going negative.
    f.harness.step(20.0);
    EXPECT_EQ(h->round_end_countdown_label->text(), "Map-Wechsel läuft …");
    EXPECT_TRUE(h->_round_end_timer->is_stopped());
    EXPECT_EQ(h->_round_end_remaining, 0);

    // Closing the panel costs exactly one render. A second restart notice finds it closed already
    // and must not cause another.
    const uint64_t before = f.renders();
    bridge->round_restarted.emit(Dictionary{});
    EXPECT_FALSE(h->round_end_panel->is_visible());
    EXPECT_FALSE(h->round_end_board->round_end_shown());
    EXPECT_TRUE(h->round_end_board->header_line()->is_visible());
    f.harness.step_frames(1);
    EXPECT_EQ(f.renders(), before + 1);
    bridge->round_restarted.emit(Dictionary{});
    f.harness.step_frames(1);
    EXPECT_EQ(f.renders(), before + 1) << "nothing closed, nothing to render";
}

TEST(MatchHudRoundEndTest, NextMapGuessedFromTheRotation)
{
    HudFixture f;
    // The next map is the entry after the current one: map_a leads to map_b, and map_c wraps round
    // to map_a. A map outside the rotation leads to the first entry, and an empty rotation shows a
    // dash. None of these events names a next map, which is why the HUD guesses.
    f.state->current_map = "map_a";
    f.state->map_rotation = Array{"map_a", "map_b", "map_c"};
    f.state->my_team = "A";
    // With 0 s of viewing time the closing text shows at once and the timer is not left running.
    f.event(Dictionary{{"type", "round_end"}, {"winner", "A"}, {"view_seconds", 0.0}});
    EXPECT_NE(f.hud->round_end_next_label->text().find("map_b"), std::string::npos);
    EXPECT_EQ(f.hud->round_end_title->text().rfind("SIEG", 0), 0u);
    EXPECT_EQ(f.hud->round_end_countdown_label->text(), "Map-Wechsel läuft …");
    EXPECT_TRUE(f.hud->_round_end_timer->is_stopped());
    f.state->current_map = "map_c";
    f.event(Dictionary{{"type", "round_end"}, {"winner", "A"}, {"view_seconds", 1.0}});
    EXPECT_NE(f.hud->round_end_next_label->text().find("map_a"), std::string::npos);
    f.state->current_map = "elsewhere";
    f.event(Dictionary{{"type", "round_end"}, {"winner", "A"}});
    EXPECT_NE(f.hud->round_end_next_label->text().find("map_a"), std::string::npos);
    f.state->map_rotation = Array{};
    f.event(Dictionary{{"type", "round_end"}, {"winner", "A"}});
    EXPECT_NE(f.hud->round_end_next_label->text().find("—"), std::string::npos);
}

TEST(MatchHudPlayTest, LoadoutLineFollowsTheStore)
{
    // The loadout text is still empty at the first event, so the label stays hidden. It is then
    // changed without telling the HUD, and the next event has to fetch the new text and show the
    // label.
    HudFixture f;
    f.event(
        Dictionary{{"type", "spawn_select"}, {"points", Array{Dictionary{{"id", 0}, {"point_id", "A1"}}}}});
    EXPECT_FALSE(f.hud->loadout_label->is_visible());
    f.loadout = "Festes Loadout: M40 · keine Sekundärwaffe";
    f.event(Dictionary{{"type", "round_start"}});
    EXPECT_TRUE(f.hud->loadout_label->is_visible());
    EXPECT_EQ(f.hud->loadout_label->text(), f.loadout);
}

}  // namespace
}  // namespace game
