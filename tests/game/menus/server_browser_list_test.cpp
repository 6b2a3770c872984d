// Tests for the server browser's list half: filters and sorts, favourites, list failures, status line, and
// the layout inside the wrist menu's 1024 × 768 frame.
#include "engine/ui/font.h"
#include "engine/ui/scroll_container.h"
#include "tests/game/menus/browser_fixture.h"

#include <gtest/gtest.h>

#include <ostream>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using namespace game::test;

/// The list of the filter table: names with numbers, a full and an empty server, a server without a ping
/// and one without a known maximum.
Array filter_list()
{
    // The names are chosen so that a plain character comparison gives the wrong name order. "Alpha
    // 10" would come before "alpha 2" both by case and because '1' is below '2', while the name
    // sort is expected to put b before a. The player counts 16, 8, 0 and 3 are not in descending
    // list order either, so sorting by players has to move d ahead of c.
    Array list;
    list.push_back(server_entry("a", "Alpha 10", true, 16, 16));
    list.push_back(server_entry("b", "alpha 2", false, 8, 16));
    list.push_back(server_entry("c", "Bravo", false, 0, 12));
    list.push_back(server_entry("d", "Charlie", true, 3, 0));
    return list;
}

// One row of the table: the steps to take on the page and the ids that must remain, in display
// order. The order counts, since the vectors are compared element by element.
struct FilterCase
{
    // Also becomes the last part of the test's name, so it must be unique in the table and made of
    // ASCII letters, digits and underscores, as GoogleTest demands.
    const char* name;
    // Runs once the list is on the page. The lambdas stand outside the fixture, so the members
    // they use (choose, ui, page) have to be public there.
    std::function<void(BrowserFixture&)> act;
    std::vector<std::string> expected;
    // When true, the test mounts the mock page and the master is given no list, so the expected
    // ids come from the mock's own servers instead of filter_list().
    bool mock = false;
};

// WithParamInterface supplies GetParam(), and BrowserFixture supplies the page and the master.
// TEST_P needs both in one class.
class ServerBrowserFilterTest : public BrowserFixture, public ::testing::WithParamInterface<FilterCase>
{
};

// Adds nothing to the fixture. TEST_F takes the suite name from the class, so the tests without
// parameters get a suite of their own.
class ServerBrowserUITest : public BrowserFixture
{
};

const std::string TYPE_MENU = COLUMN + "/Filters/TypeMenu";
const std::string PLAYERS_MENU = COLUMN + "/Filters/PlayersMenu";
const std::string SEARCH = COLUMN + "/Filters/Search";
const std::string PING_MENU = COLUMN + "/Filters2/PingMenu";
const std::string SORT_MENU = COLUMN + "/Filters2/SortMenu";
const std::string FAVORITES = COLUMN + "/Filters2/Favorites";

// The number given to choose is the position of the menu entry, so reordering a menu's entries
// changes what these cases pick. In the type menu, for example, 1 keeps the official servers a and
// d and 2 keeps b and c.
const FilterCase FILTER_CASES[] = {
    // The master's list carries no ping: "Ping" keeps the list order and any limit hides everything.
    {"ping_order_without_pings", [](BrowserFixture&) {}, {"a", "b", "c", "d"}},
    {"type_official", [](BrowserFixture& f) { f.choose(TYPE_MENU, 1); }, {"a", "d"}},
    {"type_community", [](BrowserFixture& f) { f.choose(TYPE_MENU, 2); }, {"b", "c"}},
    {"no_full_servers_max_0_never_full",
     [](BrowserFixture& f) { f.choose(PLAYERS_MENU, 1); },
     {"b", "c", "d"}},
    {"no_empty_servers", [](BrowserFixture& f) { f.choose(PLAYERS_MENU, 2); }, {"a", "b", "d"}},
    {"ping_limit_hides_unmeasured", [](BrowserFixture& f) { f.choose(PING_MENU, 3); }, {}},
    {"search_ignores_case",
     [](BrowserFixture& f) {
         // type() names no target, so the click has to come first to direct the text into the
         // search field.
         f.ui.click(SEARCH);
         f.ui.type("ALPHA");
     },
     {"a", "b"}},
    {"search_emptied_matches_all",
     [](BrowserFixture& f) {
         // No name in the list contains an x, so the text matches nothing until the backspace
         // removes it. Getting all four ids back shows that an emptied search counts as no search.
         f.ui.click(SEARCH);
         f.ui.type("x");
         f.ui.key(engine::Key::BACKSPACE);
     },
     {"a", "b", "c", "d"}},
    {"sort_players", [](BrowserFixture& f) { f.choose(SORT_MENU, 1); }, {"a", "b", "d", "c"}},
    {"sort_name_natural", [](BrowserFixture& f) { f.choose(SORT_MENU, 2); }, {"b", "a", "c", "d"}},
    {"sort_last_played",
     [](BrowserFixture& f) {
         // The times go into the store before the sort is chosen, because that choice is what
         // reorders the rows. The later time leads: c with 300, then a with 200. Servers b and d
         // have no entry and follow in list order.
         f.page->store->last_played["c"] = int64_t{300};
         f.page->store->last_played["a"] = int64_t{200};
         f.choose(SORT_MENU, 3);
     },
     {"c", "a", "b", "d"}},
    {"favorites_only",
     [](BrowserFixture& f) {
         // Marked in the store first, so that the click on the filter already finds d when it
         // rebuilds the rows.
         f.page->store->toggle_favorite("d");
         f.ui.click(FAVORITES);
     },
     {"d"}},
    // Mock mode's list has pings.
    {"mock_ping_order", [](BrowserFixture&) {}, {"offi-01", "comm-07", "comm-12", "offi-02"}, true},
    {"mock_ping_50", [](BrowserFixture& f) { f.choose(PING_MENU, 1); }, {"offi-01", "comm-07"}, true},
    {"mock_ping_80",
     [](BrowserFixture& f) { f.choose(PING_MENU, 2); },
     {"offi-01", "comm-07", "comm-12"},
     true},
};

// GoogleTest finds this through the argument's namespace when it prints a parameter. Without it a
// failing case would be printed as the raw bytes of the struct.
void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << c.name;
}

TEST_P(ServerBrowserFilterTest, KeepsAndOrdersTheRows)
{
    // Mock rows are there right after mounting. The other branch has to set the served list first
    // and then run until it has arrived, and it stops the test if it never does, since the steps
    // in act need rows to work on.
    if (GetParam().mock)
    {
        mount_mock();
    }
    else
    {
        master.serve_list(filter_list());
        mount_real();
        ASSERT_TRUE(run_until_list());
    }
    GetParam().act(*this);
    EXPECT_EQ(shown_ids(), GetParam().expected);
    EXPECT_EQ(row_ids(), GetParam().expected);
    // Cases that expect no rows stop here: there is no card to click, and front() on an empty
    // vector is undefined.
    if (!GetParam().expected.empty())
    {
        // A card opens the server it shows now, also after the rows were refilled in a new order.
        ASSERT_TRUE(ui.click(row(0)));
        ASSERT_NE(page->selected(), nullptr);
        EXPECT_EQ(page->selected()->id, GetParam().expected.front());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerBrowserFilterTest, ::testing::ValuesIn(FILTER_CASES),
                         [](const ::testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

TEST_F(ServerBrowserUITest, PingLimitWithoutAnyPingLeavesTheNoMatchLine)
{
    Array list;
    list.push_back(server_entry("a", "A", true, 1, 16));
    list.push_back(server_entry("b", "B", false, 1, 16));
    master.serve_list(list);
    mount_real();
    ASSERT_TRUE(run_until_list());
    // Both servers are visible before the limit is set, so the empty result below comes from the
    // filter and not from a list that never arrived.
    EXPECT_EQ(row_ids().size(), 2u);
    choose(PING_MENU, 3);
    EXPECT_TRUE(shown_ids().empty());
    EXPECT_TRUE(empty_line_shown());
    EXPECT_EQ(label(LIST + "/Empty"), "Keine Server passen zu den Filtern.");
}

TEST_F(ServerBrowserUITest, SearchIgnoresTheCaseOfUmlauts)
{
    // In UTF-8 "Ü" and "ü" are two bytes each and differ in the second one, so lowering ASCII
    // letters alone would not make them equal. The typed text matches the start of the first name
    // and stops before "FORT", which also covers a partial match.
    Array list;
    list.push_back(server_entry("u", "ÜBERFALL AM WÜSTENFORT", true, 1, 16));
    list.push_back(server_entry("v", "Bergpass", false, 1, 16));
    master.serve_list(list);
    mount_real();
    ASSERT_TRUE(run_until_list());
    ASSERT_TRUE(ui.click(SEARCH));
    ui.type("überfall am wüsten");
    EXPECT_EQ(row_ids(), std::vector<std::string>{"u"});
}

TEST_F(ServerBrowserUITest, ListAreaStaysEmptyUntilAListOrAFilterChange)
{
    master.withhold_list();
    mount_real();
    run_for(1.0);
    ASSERT_NE(ui.control(LIST), nullptr);
    // Zero children means that the no-match line is absent too: while the first list is pending
    // the page does not claim that nothing matches. The filter change below builds the area and
    // brings the line up although there is still no list.
    EXPECT_EQ(ui.control(LIST)->get_child_count(), 0);
    EXPECT_EQ(status(), "Aktualisiere…");
    choose(TYPE_MENU, 1);
    EXPECT_TRUE(empty_line_shown());
}

TEST_F(ServerBrowserUITest, UnmarkingAFavouriteWhileFilteredRemovesItsRowAtOnce)
{
    mount_mock();
    ASSERT_EQ(row_ids().size(), 4u);
    ASSERT_TRUE(ui.click(row(2)));
    // Row 2 of the mock's ping order is comm-12. The id is copied now, because the filter later
    // takes this row away while the checks still need the id.
    const std::string id = page->selected()->id;
    ASSERT_TRUE(ui.click(FAVORITE_BUTTON));
    EXPECT_TRUE(page->store->is_favorite(id));
    EXPECT_EQ(ui.get<engine::Button>(FAVORITE_BUTTON)->text(), "★");
    ASSERT_TRUE(ui.click(FAVORITES));
    EXPECT_EQ(row_ids(), std::vector<std::string>{id});
    EXPECT_EQ(label(row(0) + "/Lines/Line1/Star"), "★");

    // The filter is still on, so clearing the mark has to refilter the list without another click
    // on it. The detail panel keeps showing the server, which is why its button can still be read
    // as "☆" after the row is gone.
    ASSERT_TRUE(ui.click(FAVORITE_BUTTON));
    EXPECT_FALSE(page->store->is_favorite(id));
    EXPECT_EQ(ui.get<engine::Button>(FAVORITE_BUTTON)->text(), "☆");
    EXPECT_TRUE(row_ids().empty());
    EXPECT_TRUE(empty_line_shown());

    // The mark is in the store's file.
    LocalStore again(user_dir.path(), ui.harness().clock());
    // A second store on the same folder has to read the file, so its answer cannot come from what
    // page->store holds in memory.
    again.load_store();
    EXPECT_FALSE(again.is_favorite(id));
}

TEST_F(ServerBrowserUITest, ListFailureKeepsEarlierRowsAndTheStartHint)
{
    master.serve_list(filter_list());
    mount_real();
    ASSERT_TRUE(run_until_list());
    ASSERT_EQ(row_ids().size(), 4u);
    const std::string hint = label(DETAIL + "/Hint");

    // The first list came through, and from here on the master holds the next one back. The
    // refresh therefore ends in a failure while four rows are already on the page.
    master.withhold_list();
    ASSERT_TRUE(ui.click(COLUMN + "/Header/Refresh"));
    EXPECT_EQ(status(), "Aktualisiere…");
    ASSERT_TRUE(run_until([&] { return status() == "Master-Server nicht erreichbar"; }));
    EXPECT_EQ(row_ids().size(), 4u);
    EXPECT_EQ(label(DETAIL + "/Hint"), hint);
    // The failure holds until the next refresh.
    run_for(2.0);
    // Although an earlier list exists, the status does not fall back to that list's age.
    EXPECT_EQ(status(), "Master-Server nicht erreichbar");
}

TEST_F(ServerBrowserUITest, ListFailureWithoutAnyListShowsTheMasterHint)
{
    // Unlike in the test above, no list has come before the failure. There are no rows to keep, so
    // the hint in the detail panel changes to the text about the master.
    master.hello_withhold();
    mount_real();
    ASSERT_TRUE(run_until([&] { return status() == "Master-Server nicht erreichbar"; }));
    EXPECT_EQ(label(DETAIL + "/Hint"),
              "Master-Server nicht erreichbar.\nPrüfe die Verbindung und klicke Aktualisieren.");
    EXPECT_TRUE(visible(DETAIL + "/Hint"));
    EXPECT_EQ(ui.control(LIST)->get_child_count(), 0);
}

TEST_F(ServerBrowserUITest, StatusShowsTheListAgeAndTheTimerRefreshes)
{
    master.serve_list(filter_list());
    mount_real();
    ASSERT_TRUE(run_until_list());
    EXPECT_EQ(status(), "Aktualisiert vor 0 s");
    // The age is shown in whole seconds. Stopping at 3.2 keeps the check away from the moment
    // where the number changes.
    run_for(3.2);
    EXPECT_EQ(status(), "Aktualisiert vor 3 s");
    // Counted just before a run of exactly one refresh interval, so one further request must fall
    // into it: none would mean a dead timer, two a timer that fires too often.
    const size_t asked = master.count("c_get_server_list");
    run_for(ServerBrowserUI::REFRESH_INTERVAL_S);
    EXPECT_EQ(master.count("c_get_server_list"), asked + 1);
}

TEST_F(ServerBrowserUITest, NewListLeavesTheDetailPanelAsItWas)
{
    mount_mock();
    ASSERT_TRUE(ui.click(row(1)));
    // The pointer is kept, so the check after the refresh asks for the very same record and not
    // merely for one with the same id.
    const ServerInfoPtr shown = page->selected();
    ASSERT_NE(shown, nullptr);
    const std::string name = label(DETAIL_NAME);
    ASSERT_TRUE(ui.click(COLUMN + "/Header/Refresh"));
    EXPECT_EQ(page->selected(), shown);
    EXPECT_EQ(label(DETAIL_NAME), name);
    EXPECT_TRUE(visible(DETAIL + "/DetailScroll"));
}

// --- Layout ---

class ServerBrowserLayoutTest : public BrowserFixture
{
protected:
    // Checks one state of the page and names it in failures and in the picture. The layout pass
    // comes first, because the rectangles read afterwards would otherwise be those of the state
    // before.
    void expect_inside(const char* state)
    {
        SCOPED_TRACE(state);
        ui.layout();
        const engine::Rect2 page_rect = page->global_rect();
        EXPECT_NEAR(page_rect.size.x, 1024.0, 0.01);
        EXPECT_GT(page_rect.position.y, 20.0);  // below the title row
        EXPECT_NEAR(page_rect.position.y + page_rect.size.y, 768.0, 0.01);
        // Holds the controls that stick out, so a failure prints which ones they are.
        const std::vector<std::string> out = overflow_below(page);
        EXPECT_TRUE(out.empty()) << ::testing::PrintToString(out);
        const engine::Rect2 list = ui.rect(COLUMN + "/Content/ListPanel");
        const engine::Rect2 detail = ui.rect(COLUMN + "/Content/DetailPanel");
        EXPECT_LT(list.position.x + list.size.x, detail.position.x);
        keep_picture(std::string("server_browser_") + state);
    }
};

TEST_F(ServerBrowserLayoutTest, StaysInsideTheWristPageInItsThreeStates)
{
    // Ninety wide letters, enough to overflow the name label. The check on full_width below proves
    // this, so the test cannot pass just because the name happened to fit.
    const std::string long_name(90, 'W');
    Array list;
    list.push_back(server_entry("s1", "Veltrane Official EU", true, 3, 16));
    list.push_back(server_entry("s2", long_name, false, 16, 16));
    list.push_back(server_entry("s3", "Weitschuss-Arena", false, 0, 12, true));
    master.withhold_list();
    mount_real();
    expect_inside("no_list");

    master.serve_list(list);
    ASSERT_TRUE(ui.click(COLUMN + "/Header/Refresh"));
    ASSERT_TRUE(run_until_list());
    ASSERT_EQ(row_ids().size(), 3u);
    expect_inside("three_servers");

    // The long name is cut and does not widen its card.
    const std::string long_row = row(1);
    // Makes sure that the card measured here is the one with the long name. Without pings the rows
    // keep the list order, which puts s2 at index 1.
    ASSERT_EQ(ui.control(long_row)->get_meta("server_id").as_string(), "s2");
    EXPECT_NEAR(ui.rect(long_row).size.x, ui.rect(row(0)).size.x, 0.01);
    auto* name = ui.get<engine::Label>(long_row + "/Lines/Line1/Name");
    ASSERT_NE(name, nullptr);
    engine::Font* font = name->get_theme_font();
    ASSERT_NE(font, nullptr);
    // The width of the uncut text. It must exceed the label while the laid-out text must not,
    // apart from half a pixel of rounding.
    const double full_width = font->string_width(long_name, name->get_theme_font_size());
    EXPECT_GT(full_width, name->size().x);
    EXPECT_LE(name->text_layout().width, name->size().x + 0.5);

    // A detailed record as a detail-serving master would send it for the opened server.
    ASSERT_TRUE(ui.click(row(0)));
    Dictionary rich;
    // Same id as the server opened by the click above, so that the page takes the record as the
    // detail of its selection.
    rich["id"] = "s1";
    rich["name"] = "Veltrane Official EU";
    rich["type"] = "official";
    rich["region"] = "EU-Central";
    rich["map"] = "Testmap";
    rich["players"] = int64_t{5};
    rich["max_players"] = int64_t{16};
    // Two parts strain the wrapping: a compound word longer than a line, and 400 letters without a
    // single place to break. Both have to be split inside the word to stay in the panel.
    rich["description"] =
        std::string(
            "Der offizielle Server mit einer sehr langen Beschreibung, die über viele Zeilen geht und nie "
            "seitwärts aus dem Panel ragen darf, auch nicht mit einem Wort wie "
            "Donaudampfschifffahrtsgesellschafts"
            "kapitänsmützenabzeichenhersteller, das länger ist als jede Zeile. ") +
        std::string(400, 'x');
    rich["rules"] = std::string(
        "Sniper-Only, Friendly Fire aus, kein Cheaten, fair bleiben, keine Beleidigungen, keine Exploits, "
        "Teamwechsel nur am Rundenende, AFK-Spieler werden nach drei Minuten entfernt, viel Spaß!");
    Array rotation;
    for (const char* map : {"Testmap", "Bergpass", "Hafenviertel", "Wüstenfort"})
    {
        rotation.push_back(map);
    }
    rich["rotation"] = rotation;
    Dictionary rules;
    rules["duration_s"] = int64_t{1200};
    rules["kill_limit"] = int64_t{50};
    rules["team_size"] = int64_t{8};
    rich["match_rules"] = rules;
    auto player = [](const std::string& n, int64_t k, int64_t d) {
        Dictionary p;
        p["name"] = n;
        p["kills"] = k;
        p["deaths"] = d;
        return p;
    };
    Array a_players;
    // First player of the first team, so its label is Team_0_Player_0, which is measured at the
    // end.
    a_players.push_back(player(std::string(70, 'M'), 12, 3));
    a_players.push_back(player("Kojote", 4, 1));
    a_players.push_back(player("Falke", 0, 9));
    Array b_players;
    b_players.push_back(player("Luchs", 7, 7));
    b_players.push_back(player("Adler", 2, 5));
    Dictionary team_a;
    team_a["name"] = "Team A";
    team_a["players"] = a_players;
    Dictionary team_b;
    team_b["name"] = "Team B";
    team_b["players"] = b_players;
    Array teams;
    teams.push_back(team_a);
    teams.push_back(team_b);
    rich["teams"] = teams;
    // Emitted straight from the client's signal, so the master in this test needs no support for
    // detail requests. The check on has_detail then shows that the page took the record over.
    client().detail_received.emit(ServerInfo::from_json(rich));
    ASSERT_TRUE(page->selected()->has_detail);
    expect_inside("detail");
    // The join button stays whole at the bottom of the detail panel.
    const engine::Rect2 join = ui.rect(JOIN_BUTTON);
    const engine::Rect2 panel = ui.rect(COLUMN + "/Content/DetailPanel");
    EXPECT_LE(join.position.y + join.size.y, panel.position.y + panel.size.y + 0.01);
    // Guards against a button that fits into the panel only because it was squeezed: it must keep
    // its height of 52.
    EXPECT_GE(join.size.y, 52.0 - 0.01);
    auto* long_player = ui.get<engine::Label>(DETAIL_BODY + "/Teams/Team_0_Player_0/Name");
    ASSERT_NE(long_player, nullptr);
    EXPECT_LE(long_player->text_layout().width, long_player->size().x + 0.5);
}

}  // namespace
}  // namespace game
