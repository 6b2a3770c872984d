// Tests for ScoreboardRow and ScoreboardPanel: column heads over their cells, row texts and variations, the
// shared fallback theme, chips by mode, sixteen rows in the box, the header line, the banner, the own strip,
// and the server's names printable and cut.
#include "game/hud/scoreboard_panel.h"

#include "engine/ui/container.h"
#include "engine/ui/font.h"
#include "engine/ui/label.h"
#include "engine/ui/margin_container.h"
#include "engine/ui/theme.h"
#include "game/hud/scoreboard_model.h"
#include "game/hud/scoreboard_row.h"
#include "game/hud/scoreboard_theme.h"
#include "game/match/mode_info.h"
#include "tests/support/ui_harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::Label;
using engine::Rect2;
using engine::Variant;
using T = ScoreboardTheme;

// ModeInfo holds the mode and its scores as static state. Resetting it both before and after each
// test keeps a mode such as "koth" from leaking into the next test, in this fixture or elsewhere.
class ScoreboardTest : public ::testing::Test
{
protected:
    void SetUp() override { ModeInfo::reset(); }
    void TearDown() override { ModeInfo::reset(); }

    // Texts of a row's cells in reading order, so one comparison covers the whole row. ObjLabel is
    // left out; the chips test checks it separately.
    std::vector<std::string> texts(const ScoreboardRow& row)
    {
        std::vector<std::string> out;
        for (const char* node : {"PlaceLabel", "AvatarBox", "NameLabel", "LevelBox", "KillsLabel",
                                 "DeathsLabel", "KdLabel", "PingLabel"})
        {
            out.push_back(row.cell(node)->text());
        }
        return out;
    }
};

// Builds a row as it looks before the model has worked on it. A nil ping leaves the key out
// altogether, so the default argument stands for a player whose ping was not sent. The team is a
// Variant because rows name it as a number or as a letter.
Dictionary raw(const char* name, Variant team, int kills, int deaths, Variant ping = Variant())
{
    Dictionary d{{"name", name}, {"team", std::move(team)}, {"kills", kills}, {"deaths", deaths}};
    if (!ping.is_nil())
    {
        d.set("ping_ms", std::move(ping));
    }
    return d;
}

// Heads and rows are laid out as separate boxes, so nothing but equal column widths and margins
// keeps them in line. The test compares each visible head with the cell below it in x position and
// width, for both teams and in two modes.
TEST_F(ScoreboardTest, HeadTextsAlignmentAndPlaceOverTheCells)
{
    for (const char* mode : {"tdm", "koth"})
    {
        SCOPED_TRACE(mode);
        ModeInfo::set_mode(mode);
        // A new harness for each mode, so the panel is created after the mode is set and keeps
        // nothing from the previous pass.
        engine::test::UiHarness ui({1024, 512});
        auto* panel = ui.add<ScoreboardPanel>("ScoreboardPanel");
        // Sam is the own player and has the most kills of team 0, so the own row is the first row
        // of the blue list. No own id is given, so the name alone finds it.
        panel->set_rows(Array{raw("Sam", 0, 7, 2, 42), raw("Olga", 0, 3, 1, 30), raw("Rex", 1, 4, 4, 50)},
                        std::nullopt, "Sam");
        // Rectangles are only read after this pass, since it places the rows that set_rows has
        // just made.
        ui.layout();
        // In the order of ScoreboardRow::COLUMNS, since both are read with the same index. The
        // avatar column has a head with an empty text, which still takes up its width.
        const char* heads[] = {"#", "", "SPIELER", "LEVEL", "K", "D", "K/D", "ZIEL", "PING"};
        for (bool red : {false, true})
        {
            auto* hbox = panel->column_header(red)->get_node<engine::HBoxContainer>("RowHBox");
            ASSERT_NE(hbox, nullptr);
            ASSERT_EQ(hbox->get_child_count(), 9);
            auto* rows = panel->row_list(red);
            // Without rows the inner loop would check nothing and the test would pass regardless.
            ASSERT_GT(rows->get_child_count(), 0);
            for (int i = 0; i < 9; ++i)
            {
                const ScoreboardRow::Column& col = ScoreboardRow::COLUMNS[static_cast<size_t>(i)];
                auto* head = dynamic_cast<Label*>(hbox->get_child(i));
                ASSERT_NE(head, nullptr);
                EXPECT_EQ(head->name(), "Head" + std::string(col.node));
                EXPECT_EQ(head->text(), heads[i]);
                EXPECT_EQ(head->get_theme_font_size(), T::FONT_COL_HEAD);
                EXPECT_EQ(head->get_theme_color("font_color"), T::TEXT_SECONDARY);
                // Only the objective column depends on the mode; all others are always shown.
                const bool shown = col.id != "obj" || ModeInfo::has_objective();
                EXPECT_EQ(head->is_visible_in_tree(), shown) << col.node;
                // A hidden head takes no part in the layout, so its rectangle says nothing about
                // the column.
                if (!shown)
                {
                    continue;
                }
                // Every row, the own row (wider accent edge) included.
                for (int r = 0; r < rows->get_child_count(); ++r)
                {
                    auto* row = dynamic_cast<ScoreboardRow*>(rows->get_child(r));
                    auto* cell = dynamic_cast<engine::Control*>(row->hbox()->find_child(col.node));
                    ASSERT_NE(cell, nullptr);
                    const Rect2 h = head->global_rect();
                    const Rect2 c = cell->global_rect();
                    EXPECT_NEAR(h.position.x, c.position.x, 0.5) << col.node << " row " << r;
                    EXPECT_NEAR(h.size.x, c.size.x, 0.5) << col.node << " row " << r;
                    // The font size is checked for plain label columns only. Cells of another
                    // kind, which may also be labels, are left out.
                    if (auto* label = dynamic_cast<Label*>(cell);
                        label != nullptr && col.kind == ScoreboardRow::Kind::LABEL)
                    {
                        EXPECT_EQ(label->get_theme_font_size(), col.small ? T::FONT_SMALL : T::FONT_ROW);
                    }
                }
                // Names start at the left edge; numbers end at the right edge so that their digits
                // stand under each other.
                if (col.id == "name" || col.id == "kills" || col.id == "ping")
                {
                    EXPECT_EQ(
                        static_cast<int>(col.align),
                        static_cast<int>(col.id == "name" ? engine::HAlign::LEFT : engine::HAlign::RIGHT));
                }
            }
            EXPECT_NEAR(hbox->find_child<Label>("HeadKillsLabel")->global_rect().size.x, 36.0, 0.5);
        }
        auto* own = dynamic_cast<ScoreboardRow*>(panel->row_list(false)->get_child(0));
        EXPECT_EQ(own->theme_type_variation(), T::VARIATION_OWN_ROW);
    }
}

TEST_F(ScoreboardTest, RowExamples)
{
    engine::test::UiHarness ui({1024, 512});
    auto* list = ui.add<engine::VBoxContainer>("List");
    list->set_size({480, 200});

    // view_row works on a single row, and the test fills in the place and the own mark itself, so
    // the row can be checked without building a board.
    Dictionary own_view = ScoreboardModel::view_row(raw("  Sam", 0, 7, 2, 42), "A", 1, "Sam");
    own_view.set("place", 1);
    own_view.set("is_self", true);
    // make hands over a unique_ptr and add_child moves the row into the list. The pointer kept
    // here is for looking only and is valid as long as the list holds the row.
    auto* own = static_cast<ScoreboardRow*>(list->add_child(ScoreboardRow::make(own_view, true)));
    // The name cell shows the server's name printable and trimmed, as every server text.
    EXPECT_EQ(texts(*own), (std::vector<std::string>{"1", "S", "Sam", "-", "7", "2", "3.5", "42"}));
    EXPECT_EQ(own->cell("NameLabel")->get_theme_color("font_color"), T::TEAM_BLUE);
    EXPECT_EQ(own->theme_type_variation(), T::VARIATION_OWN_ROW);
    // The own row keeps its highlight whatever the stripe. If set_zebra replaced the variation,
    // re-striping a list would wipe out the mark.
    own->set_zebra(false);
    EXPECT_EQ(own->theme_type_variation(), T::VARIATION_OWN_ROW);

    // Covers the edge values: 5 kills without a death read "5.0", a ping of -1 reads "-", and the
    // avatar shows the first letter of "rex" as a capital. Team "B" gives the name its red colour.
    const Dictionary odd_view = ScoreboardModel::view_row(raw("rex", 1, 5, 0, -1), "B", std::nullopt, "");
    auto* odd = static_cast<ScoreboardRow*>(list->add_child(ScoreboardRow::make(odd_view, false)));
    EXPECT_EQ(odd->cell("KdLabel")->text(), "5.0");
    EXPECT_EQ(odd->cell("PingLabel")->text(), "-");
    EXPECT_EQ(odd->cell("DeathsLabel")->text(), "0");
    EXPECT_EQ(odd->cell("AvatarBox")->text(), "R");
    EXPECT_EQ(odd->cell("NameLabel")->get_theme_color("font_color"), T::TEAM_RED);
    EXPECT_EQ(odd->theme_type_variation(), T::VARIATION_ROW_ODD);

    // This row skips the model. It has no place and no level, so both cells read "-", and the row
    // works out the ratio from the raw numbers: 3 / 4 reads "0.8".
    auto* other =
        static_cast<ScoreboardRow*>(list->add_child(ScoreboardRow::make(raw("Mia", 0, 3, 4, 88), true)));
    EXPECT_EQ(other->theme_type_variation(), T::VARIATION_ROW_EVEN);
    other->set_zebra(false);
    EXPECT_EQ(other->theme_type_variation(), T::VARIATION_ROW_ODD);
    EXPECT_EQ(texts(*other), (std::vector<std::string>{"-", "M", "Mia", "-", "3", "4", "0.8", "88"}));
    // setup refills the cells that are there. If it added new ones, each update would make the row
    // longer, so the count is compared before and after.
    const int cells = other->hbox()->get_child_count();
    Dictionary leveled = raw("", 0, 1, 0);
    leveled.set("level", 12);
    other->setup(leveled, true);
    EXPECT_EQ(other->hbox()->get_child_count(), cells);
    // An empty name leaves the name cell empty while the avatar falls back to "?". The ping of 88
    // from the previous data must not linger: the new row has none, so the cell reads "-".
    EXPECT_EQ(texts(*other), (std::vector<std::string>{"-", "?", "", "12", "1", "0", "1.0", "-"}));
    EXPECT_EQ(other->data, leveled);

    // Numbers of a raw row that are not usable take their placeholders; names go into plain labels.
    Dictionary hostile{{"name", "[b]x[/b]"},
                       {"kills", std::numeric_limits<double>::infinity()},
                       {"deaths", 1e30},
                       {"place", std::numeric_limits<double>::quiet_NaN()},
                       {"ping_ms", 2.5}};
    other->setup(hostile, true);
    // Infinity and 1e30, which is finite but far beyond an integer's range, both become 0. The
    // real ping 2.5 reads "-", because a ping must be an integer. The brackets appear as typed, so
    // a name cannot bring in markup, and the level 12 from the previous setup is gone.
    EXPECT_EQ(texts(*other), (std::vector<std::string>{"-", "[", "[b]x[/b]", "-", "0", "0", "0.0", "-"}));
}

// A row needs a theme to look right, but must not cover one it could inherit. So it decides when
// it enters a tree: with no themed ancestor it takes the one shared fallback, otherwise it leaves
// its own theme empty.
TEST_F(ScoreboardTest, RowsShareOneFallbackThemeOutsideAThemedAncestor)
{
    engine::test::UiHarness ui({1024, 512});
    auto loose = ScoreboardRow::make(raw("A", 0, 1, 1));
    EXPECT_EQ(loose->theme(), nullptr);  // not yet in a tree
    auto* a = static_cast<ScoreboardRow*>(ui.viewport()->add_child(std::move(loose)));
    auto* b = static_cast<ScoreboardRow*>(ui.viewport()->add_child(ScoreboardRow::make(raw("B", 1, 1, 1))));
    ASSERT_NE(a->theme(), nullptr);
    // Compared as pointers: both rows use the same theme object, not two equal ones. That spares
    // building a theme for each row.
    EXPECT_EQ(a->theme(), b->theme());
    EXPECT_EQ(a->theme(), ScoreboardRow::fallback_theme());

    auto* themed = ui.add<engine::VBoxContainer>("Themed");
    themed->set_theme(T::build_theme());
    auto* inner = static_cast<ScoreboardRow*>(themed->add_child(ScoreboardRow::make(raw("C", 0, 1, 1))));
    // A null theme here means that the row inherits. The style box lookup that follows shows that
    // the ancestor's theme is really found.
    EXPECT_EQ(inner->theme(), nullptr);
    EXPECT_NE(inner->get_theme_stylebox("panel"), nullptr);
    // Moving under a themed parent has to drop the fallback again, or the row would go on hiding
    // the parent's theme.
    b->reparent(themed);
    EXPECT_EQ(b->theme(), nullptr);
}

// A panel in its own harness. The panel lives in the tree of ui and is reached through a plain
// pointer, so the two are kept together and end together.
struct PanelFixture
{
    PanelFixture()
        : ui({1024, 512})
    {
        panel = ui.add<ScoreboardPanel>("ScoreboardPanel");
    }
    std::string chip(bool red) { return panel->chip_number(red)->text(); }
    engine::test::UiHarness ui;
    ScoreboardPanel* panel = nullptr;
};

TEST_F(ScoreboardTest, ChipsFollowTheMode)
{
    PanelFixture f;
    EXPECT_EQ(f.chip(false), "0");
    // Blue has 2 + 7 = 9 kills and red 4 + 1 = 5, the numbers expected on the chips. Di has no
    // ping, and Bo is listed after Ann although he has more kills, so the sort has work to do.
    const Array tdm_rows{raw("Ann", "A", 2, 3, 20), raw("Bo", "A", 7, 1, 30), raw("Cy", "B", 4, 2, 40),
                         raw("Di", "B", 1, 0)};
    // The chips are the rows' kill sums; the team totals the server sends beside the rows are not shown.
    f.panel->set_rows(tdm_rows);
    EXPECT_EQ(f.chip(false), "9");
    EXPECT_EQ(f.chip(true), "5");
    auto* first = dynamic_cast<ScoreboardRow*>(f.panel->row_list(false)->get_child(0));
    EXPECT_EQ(first->cell("NameLabel")->text(), "Bo");
    // Di has 1 kill against Cy's 4 and therefore stands second, at index 1.
    auto* di = dynamic_cast<ScoreboardRow*>(f.panel->row_list(true)->get_child(1));
    EXPECT_EQ(di->cell("PingLabel")->text(), "-");
    EXPECT_EQ(dynamic_cast<ScoreboardRow*>(f.panel->row_list(true)->get_child(0))->cell("KdLabel")->text(),
              "2.0");
    EXPECT_EQ(f.panel->chip_title(false)->text(), "TEAM BLAU");

    // Neither a missing name nor the negative id of a bot keeps a row off the board. One row on
    // each side also shows that set_rows replaces the earlier two and does not add to them.
    f.panel->set_rows(Array{Dictionary{{"peer_id", 11}, {"team", 0}, {"kills", 1}},
                            Dictionary{{"peer_id", -1}, {"name", "Bot 1"}, {"team", 1}, {"kills", 2}}});
    EXPECT_EQ(f.panel->row_list(false)->get_child_count(), 1);
    EXPECT_EQ(f.panel->row_list(true)->get_child_count(), 1);
    EXPECT_EQ(f.chip(false), "1");
    EXPECT_EQ(f.chip(true), "2");

    ModeInfo::set_mode("koth");
    // In this mode the chips show these scores and not the kills: blue reads 120 though its one
    // row has 1 kill, and red reads 90 without any row. They are set before set_rows, the call
    // after which the chips are read.
    ModeInfo::score_a = 120;
    ModeInfo::score_b = 90;
    ModeInfo::target = 250;
    Dictionary obj_row = raw("Ob", 0, 1, 1);
    // Objective time in seconds, shown as minutes and seconds: 75 = 1 * 60 + 15, so "1:15".
    obj_row.set("obj", 75);
    f.panel->set_rows(Array{obj_row});
    EXPECT_EQ(f.chip(false), "120");
    EXPECT_EQ(f.chip(true), "90");
    EXPECT_EQ(f.panel->chip_title(false)->text(), "TEAM BLAU · PUNKTE");
    EXPECT_EQ(f.panel->chip_title(true)->text(), "TEAM ROT · PUNKTE");
    for (bool red : {false, true})
    {
        EXPECT_TRUE(f.panel->column_header(red)->get_node<Label>("RowHBox/HeadObjLabel")->is_visible());
    }
    auto* ob = dynamic_cast<ScoreboardRow*>(f.panel->row_list(false)->get_child(0));
    EXPECT_EQ(ob->cell("ObjLabel")->text(), "1:15");
    EXPECT_TRUE(ob->cell("ObjLabel")->is_visible());
    f.panel->set_match_info("map_arena", 100);
    // rfind with start 0 can only match at the beginning, so a result of 0 means that the text
    // starts with the mode's name.
    EXPECT_EQ(f.panel->map_label()->text().rfind("King of the Hill", 0), 0U);

    ModeInfo::set_mode("dm");
    // With everyone against everyone the red side is hidden and the blue list holds only the rows
    // of team 0. The chip shows the best kill count in that list: 9, not the sum 5 + 9 = 14 and
    // not the 20 of the team 1 row.
    f.panel->set_rows(Array{raw("Five", 0, 5, 1), raw("Nine", 0, 9, 1), raw("Red", 1, 20, 0)});
    EXPECT_FALSE(f.panel->column(true)->is_visible());
    EXPECT_FALSE(f.panel->chip(true)->is_visible());
    EXPECT_EQ(f.panel->row_list(false)->get_child_count(), 2);
    EXPECT_EQ(dynamic_cast<ScoreboardRow*>(f.panel->row_list(false)->get_child(0))->cell("NameLabel")->text(),
              "Nine");
    EXPECT_EQ(f.chip(false), "9");
    EXPECT_EQ(f.panel->chip_title(false)->text(), "ALLE GEGEN ALLE · BESTE KILLS");
    EXPECT_FALSE(f.panel->column_header(false)->get_node<Label>("RowHBox/HeadObjLabel")->is_visible());
    f.ui.layout();
    // With the red column hidden, the remaining one must take over the full width, the same as the
    // chips line above it.
    EXPECT_NEAR(f.panel->column(false)->global_rect().size.x, f.panel->chips()->global_rect().size.x, 0.5);

    // Going back to a team mode has to undo the hiding, since the same panel is used from one mode
    // to the next.
    ModeInfo::set_mode("tdm");
    f.panel->set_rows(tdm_rows);
    EXPECT_TRUE(f.panel->column(true)->is_visible());
    EXPECT_TRUE(f.panel->chip(true)->is_visible());
}

// Checks a full board with names too long for their cells: eight rows on each side must stay
// inside the box, and no name may push its column wider.
TEST_F(ScoreboardTest, SixteenLongNamedRowsStandInsideTheBox)
{
    PanelFixture f;
    Array rows;
    for (int i = 0; i < 16; ++i)
    {
        rows.push_back(Dictionary{{"peer_id", i + 1},
                                  {"name", "Ein_sehr_langer_Spielername_Nummer_" + std::to_string(i)},
                                  {"team", i % 2},
                                  {"kills", 10 + i},
                                  {"deaths", i},
                                  {"ping_ms", 40 + i},
                                  {"level", 7}});
    }
    // Own id 3 belongs to i = 2, which is in team 0, so the blue list contains an own row with its
    // different border as well.
    f.panel->set_rows(rows, 3, "");
    f.ui.layout();
    const Rect2 box = f.panel->box()->global_rect();
    EXPECT_EQ(box.position, (engine::Vector2{12, 9}));
    EXPECT_EQ(box.size, ScoreboardPanel::BOX_SIZE);
    // The minimum height is checked separately, so content that needs more room than the box
    // offers is noticed whatever size the box was given.
    EXPECT_LE(f.panel->box()->get_combined_minimum_size().y, ScoreboardPanel::BOX_SIZE.y);
    for (bool red : {false, true})
    {
        auto* list = f.panel->row_list(red);
        ASSERT_EQ(list->get_child_count(), 8);
        for (int r = 0; r < 8; ++r)
        {
            auto* row = dynamic_cast<ScoreboardRow*>(list->get_child(r));
            const Rect2 rr = row->global_rect();
            EXPECT_GE(rr.position.y, box.position.y);
            EXPECT_LE(rr.position.y + rr.size.y, box.position.y + box.size.y);
            EXPECT_GE(rr.position.x, box.position.x);
            EXPECT_LE(rr.position.x + rr.size.x, box.position.x + box.size.x);
            Label* name = row->cell("NameLabel");
            EXPECT_GE(name->global_rect().size.x, 120.0);
            // The label keeps the beginning of the long name as its text. The shortening to the
            // cell's width happens when the text is laid out, which the width check below
            // measures.
            EXPECT_EQ(name->text().rfind("Ein_sehr_langer_Spielername_Nummer_", 0), 0U);
            // Drawn cut with "…" inside its cell, not sliced off at the cell's edge.
            EXPECT_LE(name->text_layout().width, name->size().x + 0.5);
        }
    }
}

TEST_F(ScoreboardTest, HeaderLineSizesAndGaps)
{
    PanelFixture f;
    // 723 s = 12 * 60 + 3, shown as "12:03" with the seconds padded to two digits.
    f.panel->set_match_info("map_arena", 723);
    EXPECT_EQ(f.panel->time_label()->text(), "12:03");
    EXPECT_EQ(f.panel->map_label()->text(), "map_arena");
    // Parts of a second are cut, not rounded, so 59.9 reads "0:59". Zero is a valid time, while a
    // negative or NaN value means that the time is unknown and gives dashes.
    const std::pair<double, const char*> times[] = {
        {125, "2:05"}, {90, "1:30"},  {59.9, "0:59"},
        {0, "0:00"},   {-1, "--:--"}, {std::numeric_limits<double>::quiet_NaN(), "--:--"}};
    for (const auto& [t, text] : times)
    {
        f.panel->set_match_info("map_arena", t);
        EXPECT_EQ(f.panel->time_label()->text(), text) << t;
    }
    // The loop ends on the NaN case, which shows dashes. A real time has to be back before the
    // layout, because its text width is measured below.
    f.panel->set_match_info("map_arena", 723);
    f.ui.layout();
    Label* caption = f.panel->caption_label();
    Label* time = f.panel->time_label();
    Label* map = f.panel->map_label();
    EXPECT_EQ(caption->text(), "Rundenende in");
    EXPECT_EQ(caption->get_theme_font_size(), time->get_theme_font_size());
    EXPECT_GE(caption->get_theme_font_size(), 26.0);
    const engine::Font* font = caption->get_theme_font();
    ASSERT_NE(font, nullptr);
    // The end of the text is worked out from the font and not from the label's rectangle, since a
    // label can be wider than its text. What counts is the gap a player sees.
    const double caption_end = caption->global_rect().position.x +
                               font->string_width(caption->text(), caption->get_theme_font_size());
    const double time_start = time->global_rect().position.x;
    EXPECT_LE(time_start - caption_end, 12.0);
    EXPECT_GE(time_start - caption_end, 0.0);
    const double time_end = time_start + font->string_width(time->text(), time->get_theme_font_size());
    const Rect2 line = f.panel->header_line()->global_rect();
    const Rect2 mr = map->global_rect();
    EXPECT_NEAR(mr.position.x + mr.size.x, line.position.x + line.size.x, 0.5);
    // The map name stands at the right end of the line, so its start is found by going back one
    // text width from the label's right edge.
    const double map_text_start =
        mr.position.x + mr.size.x - font->string_width(map->text(), map->get_theme_font_size());
    EXPECT_GT(map_text_start - time_end, 40.0);
    EXPECT_LE(line.position.y + line.size.y, f.panel->chips()->global_rect().position.y);
}

// The banner takes the place of the header line, so exactly one of the two is visible at a time.
// The test goes through one whole round end and back.
TEST_F(ScoreboardTest, RoundEndBannerStates)
{
    PanelFixture f;
    EXPECT_FALSE(f.panel->round_end_shown());
    EXPECT_TRUE(f.panel->header_line()->is_visible());
    f.panel->show_round_end("TEAM BLAU GEWINNT", T::TEAM_BLUE, "map_b", 12, "TOP: Sam 9");
    EXPECT_TRUE(f.panel->round_end_shown());
    EXPECT_FALSE(f.panel->header_line()->is_visible());
    EXPECT_EQ(f.panel->banner_winner->text(), "TEAM BLAU GEWINNT");
    EXPECT_EQ(f.panel->banner_winner->get_theme_color("font_color"), T::TEAM_BLUE);
    EXPECT_EQ(f.panel->banner_next->text(), "Nächste Map: map_b");
    EXPECT_EQ(f.panel->banner_countdown->text(), "Start in 12 s");
    EXPECT_EQ(f.panel->banner_countdown->get_theme_color("font_color"), T::ACCENT);
    EXPECT_TRUE(f.panel->banner_top->is_visible());
    // Only the countdown is updated here, so the caller need not pass the winner and the next map
    // again every second.
    f.panel->set_round_end_countdown(10);
    EXPECT_EQ(f.panel->banner_countdown->text(), "Start in 10 s");
    // At 0 there is nothing left to count, and the text says that the map change is under way.
    f.panel->set_round_end_countdown(0);
    EXPECT_EQ(f.panel->banner_countdown->text(), "Map-Wechsel läuft …");
    // The second call must not keep anything from the first: an empty map name reads as a dash,
    // and leaving out the top line hides the label that was visible before.
    f.panel->show_round_end("Unentschieden", T::TEXT_PRIMARY, "", 5);
    EXPECT_EQ(f.panel->banner_next->text(), "Nächste Map: —");
    EXPECT_FALSE(f.panel->banner_top->is_visible());
    f.panel->set_rows(Array{raw("Ann", 0, 1, 1)});  // works on the round-end board too
    EXPECT_EQ(f.panel->row_list(false)->get_child_count(), 1);
    f.panel->hide_round_end();
    EXPECT_TRUE(f.panel->header_line()->is_visible());
    EXPECT_FALSE(f.panel->round_end_shown());
}

TEST_F(ScoreboardTest, OwnStripShowsTheOwnRowOrPlaceholders)
{
    PanelFixture f;
    // Collects the strip as six texts: name, level and the four values. It captures the fixture by
    // reference, so each call reads the current state.
    const auto strip = [&f] {
        std::vector<std::string> out{f.panel->own_name_label()->text(), f.panel->own_level_label()->text()};
        for (int i = 0; i < 4; ++i)
        {
            out.push_back(f.panel->own_value(i)->text());
        }
        return out;
    };
    // Before the first set_rows the ratio reads "0"; once rows have been set it is formatted like
    // any ratio and reads "0.0".
    EXPECT_EQ(strip(), (std::vector<std::string>{"—", "Level —", "0", "0", "0", "0"}));
    const std::vector<std::string> empty{"—", "Level —", "0", "0", "0", "0.0"};
    // Ann's row has no id to compare with 99 and her name is not "Zed", so no own row is found and
    // the strip keeps its placeholders.
    f.panel->set_rows(Array{raw("Ann", 0, 1, 1)}, 99, "Zed");
    EXPECT_EQ(strip(), empty);
    Dictionary me = raw("Zed", 1, 7, 2);
    me.set("level", 4);
    f.panel->set_rows(Array{raw("Ann", 0, 1, 1), me}, std::nullopt, "Zed");
    // The first two values both equal the kills here (7), followed by the deaths and the ratio 7 /
    // 2 = 3.5.
    EXPECT_EQ(strip(), (std::vector<std::string>{"Zed", "Level 4", "7", "7", "2", "3.5"}));
    // A later call without a name still finds the own row by the kept name.
    f.panel->set_rows(Array{raw("Zed", 0, 3, 0)});
    EXPECT_EQ(f.panel->own_name(), "Zed");
    // The new row has no level, so the 4 from the previous call must give way to the dash.
    EXPECT_EQ(strip(), (std::vector<std::string>{"Zed", "Level —", "3", "3", "0", "3.0"}));
}

TEST_F(ScoreboardTest, ServerNamesArePrintableAndCut)
{
    // A name with a line break, a right-to-left override and 100,000 characters: on the board (through the
    // model), in the own strip and in a row made from the raw row.
    PanelFixture f;
    // The line break and the direction override come right after "Kai", well within the part that
    // is kept, so a plain cut to length would leave both in.
    const std::string flood = "Kai\n\u202E" + std::string(100000, 'x');
    // Unprintable characters go first and the cut comes after, so they use up none of the allowed
    // length: 3 letters of "Kai" plus MAX_NAME_CHARS - 3 times 'x'.
    const std::string shown = "Kai" + std::string(ScoreboardModel::MAX_NAME_CHARS - 3, 'x');
    // The own id 1 finds the row, and the own name is empty. The strip must therefore take its
    // text from the row's name, cleaned in the same way.
    f.panel->set_rows(Array{Dictionary{{"peer_id", 1}, {"name", flood}, {"team", 0}, {"kills", 3}}}, 1, "");
    ASSERT_EQ(f.panel->row_list(false)->get_child_count(), 1);
    const auto* row = dynamic_cast<ScoreboardRow*>(f.panel->row_list(false)->get_child(0));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->cell("NameLabel")->text(), shown);
    EXPECT_EQ(row->cell("AvatarBox")->text(), "K");
    EXPECT_EQ(f.panel->own_name_label()->text(), shown);
    // Made straight from the raw row and never put in a tree, so the row has to clean and cut the
    // name without help from build.
    const std::unique_ptr<ScoreboardRow> made = ScoreboardRow::make(raw(flood.c_str(), 0, 1, 1), true);
    EXPECT_EQ(made->cell("NameLabel")->text(), shown);
}

}  // namespace
}  // namespace game
