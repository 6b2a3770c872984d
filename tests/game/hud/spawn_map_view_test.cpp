// Tests for SpawnMapView: layouts built from spawn entries, placing points in the view, picking by press,
// zone labels and sizes that cannot be drawn.
#include "game/hud/spawn_map_view.h"

#include "game/match/conquest_view.h"
#include "tests/support/log_capture.h"
#include "tests/support/ui_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::Variant;
using engine::Vector2;

// Checks both halves of the spawn map. The static build step turns loose spawn entries into a
// dictionary with a map size and teams, and the view takes such a dictionary through setup, draws
// it and reports presses. The build tests read the result back with the small accessors below,
// which walk from teams to a team to its points. The view tests put a live SpawnMapView into a UI
// harness, feed it finished layouts and click at places worked out with its own map-to-screen
// conversion. setup has to run before that conversion or a click means anything, and a further
// setup replaces the layout and drops the selection.
Dictionary entry(const char* point_id, Variant pos)
{
    return Dictionary{{"id", 0}, {"name", point_id}, {"point_id", point_id}, {"pos", std::move(pos)}};
}

Array teams_of(const Dictionary& d)
{
    return d.get("teams").as_array();
}

Dictionary team(const Dictionary& d, size_t i)
{
    return teams_of(d).get(i).as_dictionary();
}

Array points_of(const Dictionary& d, size_t i)
{
    return team(d, i).get("spawn_points").as_array();
}

// A missing or non-numeric coordinate reads as -1. The positions expected in these tests are never
// negative, so a lost value cannot pass for a real one.
Vector2 pos_of(const Variant& point)
{
    const Array p = point.as_dictionary().get("pos").as_array();
    return {p.get(0).as_float(-1), p.get(1).as_float(-1)};
}

TEST(SpawnMapBuildTest, EmptyGivesTheDefaultMapAndNoTeams)
{
    const Dictionary d = SpawnMapView::build_data(Array{});
    EXPECT_EQ(d.get("map_size"), Variant(Array{100.0, 100.0}));
    EXPECT_TRUE(teams_of(d).empty());
    // Items that are not dictionaries are skipped and do not create an empty default team.
    EXPECT_TRUE(teams_of(SpawnMapView::build_data(Array{42, "x"})).empty());
}

TEST(SpawnMapBuildTest, TeamsComeFromTheIds)
{
    struct Case
    {
        const char* id;
        const char* team;
        const char* name;
        const char* color;
    };
    // The team is read from the start of the point id: the prefix "CQ:" gives the zone team, and B
    // counts when a digit follows. Everything else falls back to A, which is why "x1" and a bare
    // "B" both end there.
    const Case cases[] = {
        {"CQ:C1", "CQ", "Conquest-Zonen", "f2a63b"},
        {"B1", "B", "Team B", "ff5555"},
        {"A7", "A", "Team A", "38e06a"},
        {"x1", "A", "Team A", "38e06a"},
        {"B", "A", "Team A", "38e06a"},
    };
    // One colour is passed as a Color and the other as text, and both must come out as plain hex
    // text. CQ is left out on purpose of the table, since its colour does not depend on the
    // argument.
    const Dictionary colors{{"A", engine::Color::from_html("38e06a").color}, {"B", "ff5555"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        const Dictionary d = SpawnMapView::build_data(Array{entry(c.id, Array{10.0, 0.0, 10.0})}, colors);
        ASSERT_EQ(teams_of(d).size(), 1U);
        EXPECT_EQ(team(d, 0).get("id").as_string(), c.team);
        EXPECT_EQ(team(d, 0).get("name").as_string(), c.name);
        EXPECT_EQ(team(d, 0).get("color").as_string(), c.color);
        EXPECT_EQ(points_of(d, 0).get(0).as_dictionary().get("id").as_string(), c.id);
    }
    // A team given with the entry wins; an unknown team colour is the default.
    Dictionary own = entry("A1", Array{1.0, 2.0});
    // The id "A1" alone would give team A, so the result shows that the explicit team is looked at
    // first. No colour table is passed here, which brings out the default colour.
    own.set("team", "Rot");
    EXPECT_EQ(team(SpawnMapView::build_data(Array{own}), 0).get("id").as_string(), "Rot");
    EXPECT_EQ(team(SpawnMapView::build_data(Array{own}), 0).get("color").as_string(), "8899aa");
    // Without a point id: the entry's id, else its index.
    const Dictionary bare = SpawnMapView::build_data(Array{Dictionary{{"id", 3}}, Dictionary{}});
    // Both entries lack a point id. The first has id 3 and uses it, the second is empty and takes
    // its index 1. Neither matches a team prefix, so they share the one team at index 0.
    EXPECT_EQ(points_of(bare, 0).get(0).as_dictionary().get("id").as_string(), "3");
    EXPECT_EQ(points_of(bare, 0).get(1).as_dictionary().get("id").as_string(), "1");
}

TEST(SpawnMapBuildTest, PositionsAreFittedWithAMargin)
{
    const Dictionary colors{{"A", "38e06a"}, {"B", "ff5555"}};
    const Dictionary two = SpawnMapView::build_data(
        Array{entry("A1", Array{10.0, 0.0, 10.0}), entry("B1", Array{90.0, 0.0, 90.0})}, colors);
    // The first and third coordinates are used, the middle one is height. They span 10 to 90, so
    // 80, and a margin of 8 on either side makes 96. A1 therefore moves to 8 and B1 to 8 + 80 =
    // 88.
    EXPECT_EQ(two.get("map_size"), Variant(Array{96.0, 96.0}));
    ASSERT_EQ(teams_of(two).size(), 2U);
    EXPECT_EQ(pos_of(points_of(two, 0).get(0)), (Vector2{8.0, 8.0}));
    EXPECT_EQ(pos_of(points_of(two, 1).get(0)), (Vector2{88.0, 88.0}));

    const Dictionary one = SpawnMapView::build_data(Array{entry("A1", Array{30.0, 0.0, 40.0})});
    // A single point has no extent to scale a margin from. The map then still measures 20 by 20,
    // which keeps later divisions by its size valid, and the point sits 2 in from the corner.
    EXPECT_EQ(one.get("map_size"), Variant(Array{20.0, 20.0}));
    EXPECT_EQ(pos_of(points_of(one, 0).get(0)), (Vector2{2.0, 2.0}));

    // A position that is not finite counts as none: the point goes to the centre of the fitted map.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Dictionary bad = SpawnMapView::build_data(
        Array{entry("A1", Array{30.0, 0.0, 40.0}), entry("A2", Array{nan, 0.0, 1.0})});
    // A2 must not widen the fitted area: the size is the same as with A1 alone. The centre is 20 /
    // 2 = 10 on both axes.
    EXPECT_EQ(bad.get("map_size"), Variant(Array{20.0, 20.0}));
    EXPECT_EQ(pos_of(points_of(bad, 0).get(1)), (Vector2{10.0, 10.0}));
}

TEST(SpawnMapBuildTest, EntriesWithoutPositionsFillAGrid)
{
    Array five;
    for (const char* id : {"A1", "A2", "A3", "A4", "A5"})
    {
        // An empty array counts as no position, just like a missing one.
        five.push_back(entry(id, Array{}));
    }
    const Dictionary d = SpawnMapView::build_data(five);
    EXPECT_EQ(d.get("map_size"), Variant(Array{100.0, 100.0}));
    const Array pts = points_of(d, 0);
    ASSERT_EQ(pts.size(), 5U);
    // Five points give three columns and two rows on the 100 by 100 map, with each point in the
    // middle of its cell. A cell is 33.3 wide and 50 high, so the first point is at 16.7, 25.
    // Index 4 is the second column of the second row, at 50, 75.
    EXPECT_NEAR(pos_of(pts.get(0)).x, 100.0 / 6.0, 1e-9);
    EXPECT_EQ(pos_of(pts.get(0)).y, 25.0);
    EXPECT_EQ(pos_of(pts.get(4)), (Vector2{50.0, 75.0}));
}

// A finished layout of the kind setup takes, with positions already in map units and two
// coordinates per point. It does not pass through build_data, so the view tests do not depend on
// the fitting.
Dictionary join_layout()
{
    return Dictionary{
        {"map_size", Array{100, 100}},
        {"teams",
         Array{Dictionary{{"id", "A"},
                          {"color", "38e06a"},
                          {"spawn_points", Array{Dictionary{{"id", "A1"}, {"pos", Array{12, 20}}},
                                                 Dictionary{{"id", "A2"}, {"pos", Array{12, 45}}}}}},
               Dictionary{{"id", "B"},
                          {"color", "ff5555"},
                          {"spawn_points", Array{Dictionary{{"id", "B1"}, {"pos", Array{88, 25}}}}}}}}};
}

// A view of 580 by 320 placed at 222, 84 in a window of 1024 by 512. The offset is not zero so
// that mixing up view and window coordinates shows in the results.
struct ViewFixture
{
    ViewFixture()
        : ui({1024, 512})
    {
        view = ui.add<SpawnMapView>("SpawnMap");
        view->set_position({222, 84});
        view->set_size({580, 320});
        view->point_selected.connect(view, [this](const std::string& id) { picked.push_back(id); });
        view->setup(join_layout());
        ui.layout();
    }
    engine::test::UiHarness ui;
    SpawnMapView* view = nullptr;
    // Ids in the order the signal delivered them. Repeated picks are kept, so the size tells how
    // often it was emitted.
    std::vector<std::string> picked;
};

TEST(SpawnMapViewTest, PointsLandWhereTheHudShowsThem)
{
    ViewFixture f;
    EXPECT_EQ(f.view->teams().size(), 2U);
    // The two axes have their own scale, and map y runs upward while screen y runs downward. Map y
    // 45 lands at 175 here, whereas y 25 lands lower, at 236, in the pick test.
    const Vector2 a2 = f.view->_to_screen({12, 45});
    EXPECT_NEAR(a2.x, 76.0, 0.5);
    EXPECT_NEAR(a2.y, 175.0, 0.5);
    // Adding the view's position gives the place in the window: 76 + 222 = 298 and 175 + 84 = 259.
    EXPECT_NEAR(a2.x + 222, 298.0, 0.5);
    EXPECT_NEAR(a2.y + 84, 259.0, 0.5);
}

TEST(SpawnMapViewTest, PressesPickTheNearestPointUnder40Pixels)
{
    ViewFixture f;
    const Vector2 origin{222, 84};
    // The conversion answers in the view's own coordinates but clicks are given in window
    // coordinates, so the view's position has to be added.
    const Vector2 a2 = f.view->_to_screen({12, 45}) + origin;
    f.ui.click_at(a2);
    EXPECT_EQ(f.picked, (std::vector<std::string>{"A2"}));
    EXPECT_EQ(f.view->selected_point_id(), "A2");
    f.ui.click_at(a2);  // the selected point again emits again
    EXPECT_EQ(f.picked.size(), 2U);

    // A point alone on a field where it lands on a whole pixel: presses 40 and 39 px from it.
    f.view->setup(Dictionary{
        {"map_size", Array{100, 100}},
        {"teams",
         Array{Dictionary{{"id", "B"},
                          {"spawn_points", Array{Dictionary{{"id", "B1"}, {"pos", Array{50, 25}}}}}}}}});
    const Vector2 b1 = f.view->_to_screen({50, 25}) + origin;
    // The exact match matters: with a fraction of a pixel left over, the distances of 40 and 39
    // below would no longer test the limit itself.
    ASSERT_EQ(b1, (Vector2{512, 320}));
    // Exactly 40 px is already too far. The count stays at the two earlier picks of A2, and the
    // selection is empty because setup cleared it.
    f.ui.click_at(b1 + Vector2{40.0, 0.0});
    EXPECT_EQ(f.picked.size(), 2U);
    EXPECT_EQ(f.view->selected_point_id(), "");
    f.ui.click_at(b1 + Vector2{0.0, 39.0});
    EXPECT_EQ(f.picked.back(), "B1");
    // Motion and releases are ignored.
    f.ui.move_to(b1);
    // Three picks so far, two of A2 and one of B1. Moving onto the point adds none.
    EXPECT_EQ(f.picked.size(), 3U);
    // A new layout clears the selection.
    f.view->setup(join_layout());
    EXPECT_EQ(f.view->selected_point_id(), "");
}

TEST(SpawnMapViewTest, SizesThatCannotBeDrawnKeepThePreviousOne)
{
    ViewFixture f;
    const double inf = std::numeric_limits<double>::infinity();
    // Zero, negative and infinite extents, too few numbers, text in place of an array and a
    // non-numeric element.
    const Variant cases[] = {Array{0, 50}, Array{-5, 50}, Array{inf, 50},
                             Array{10},    "100x100",     Array{"a", 3}};
    // A size other than the default 100 by 100 comes first, so that keeping the previous size can
    // be told from falling back to the default.
    f.view->setup(Dictionary{{"map_size", Array{80, 40}}});
    for (const Variant& size : cases)
    {
        SCOPED_TRACE(size.to_text());
        f.view->setup(Dictionary{{"map_size", size}, {"teams", join_layout().get("teams")}});
        EXPECT_EQ(f.view->map_size(), (Vector2{80, 40}));
        (void)f.ui.render();  // drawing neither divides by zero nor fails
    }
    // A layout with no size at all is a different case from a bad one: it returns to the default
    // and does not keep 80 by 40.
    f.view->setup(Dictionary{});
    EXPECT_EQ(f.view->map_size(), (Vector2{100, 100}));
    EXPECT_TRUE(f.view->teams().empty());
}

TEST(SpawnMapViewTest, AServersLayoutIsCutToItsFirstTeamsAndPoints)
{
    // Thousands of teams and points from a server: only the first teams and points are kept, with one warning.
    ViewFixture f;
    engine::test::LogCapture log;
    Array teams;
    for (int t = 0; t < 20; ++t)
    {
        Array points;
        for (int i = 0; i < 400; ++i)
        {
            // Ids are unique and x stays within 0 to 99, so the number of points is the one thing
            // that is out of bounds: 20 teams of 400 make 8000.
            points.push_back(Dictionary{{"id", "P" + std::to_string(t) + "_" + std::to_string(i)},
                                        {"pos", Array{static_cast<double>(i % 100), 50.0}}});
        }
        teams.push_back(Dictionary{{"id", t % 2 == 0 ? "A" : "B"}, {"color", "38e06a"}, {"spawn_points", points}});
    }
    f.view->setup(Dictionary{{"map_size", Array{100, 100}}, {"teams", teams}});
    size_t kept = 0;
    for (const Variant& t : f.view->teams())
    {
        kept += t.as_dictionary().get("spawn_points").as_array().size();
    }
    // The point limit may be used up before the team limit, so the team count is bounded from
    // above while the point count must meet its limit exactly.
    EXPECT_LE(f.view->teams().size(), SpawnMapView::MAX_TEAMS);
    EXPECT_EQ(kept, SpawnMapView::MAX_POINTS);
    EXPECT_EQ(f.view->teams().get(0).as_dictionary().get("color").as_string(), "38e06a");
    (void)f.ui.render();
    // The same oversized layout a second time must not log again, since a server may repeat it
    // often.
    f.view->setup(Dictionary{{"map_size", Array{100, 100}}, {"teams", teams}});
    EXPECT_EQ(log.warnings().size(), 1U);
    // A layout within the bounds is kept whole.
    f.view->setup(join_layout());
    EXPECT_EQ(f.view->teams(), join_layout().get("teams").as_array());
}

TEST(SpawnMapViewTest, ZoneLabelsFollowTheConquestState)
{
    // The labels belong to the class and outlive any one view, so they are cleared before and
    // after the test to keep other tests from seeing them.
    ConquestView::labels.clear();
    ViewFixture f;
    // With no label known, the zone's own id without its "CQ:" prefix is shown after the flag.
    EXPECT_EQ(ConquestView::spawn_display_name("CQ:C1"), "⚑ C1");
    auto* view = f.ui.tree().root()->create_child<ConquestView>("ConquestView");
    // The state names the zone "C1" while spawn points call it "CQ:C1". The lookup has to bridge
    // the two, and an id without the prefix such as "A1" passes through unchanged.
    view->apply(Array{Dictionary{{"id", "C1"}, {"label", "Westposten"}, {"pos", Array{0.0, 0.0, 0.0}}}});
    EXPECT_EQ(ConquestView::spawn_display_name("CQ:C1"), "⚑ Westposten");
    EXPECT_EQ(ConquestView::spawn_display_name("A1"), "A1");
    ConquestView::labels.clear();
}

}  // namespace
}  // namespace game
