// Renders the scoreboard, the mode strips, the spawn map and the minimap off-screen and keeps the pictures in
// the build folder for review.
#include "engine/io/file_access.h"
#include "engine/math/basis.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/ui/color_rect.h"
#include "game/avatars/match_avatars.h"
#include "game/hud/minimap.h"
#include "game/hud/mode_strips.h"
#include "game/hud/scoreboard_panel.h"
#include "game/hud/scoreboard_theme.h"
#include "game/hud/spawn_map_view.h"
#include "game/match/match_state.h"
#include "game/match/mode_info.h"
#include "game/world/match_world.h"
#include "tests/support/ui_harness.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;

// Feeds fixed sample data to HUD widgets on an off-screen UiHarness canvas and saves PNG files of
// the result. A test adds its widgets, fills them through their public calls and hands the harness
// to expect_saved, which builds the path with out, writes the picture and reads it back. The
// picture content is not compared with a reference, so a layout change shows up to the eye and not
// as a failure. ModeInfo is static state, so the tests that write to it reset it at both ends to
// keep modes and scores out of their neighbours.
std::string out(const char* name)
{
    return std::string(VT_TEST_OUTPUT_DIR) + "/" + name;
}

// An ASSERT here returns from this helper alone, so after a failed save the calling test still
// runs on to its next lines, including its ModeInfo reset.
void expect_saved(engine::test::UiHarness& ui, const char* name)
{
    ASSERT_TRUE(ui.save_screenshot(out(name)));
    const engine::ReadResult png = engine::read_file(out(name));
    ASSERT_TRUE(png.ok);
    // A PNG starts with one non-ASCII byte followed by the three letters, hence the offset of 1.
    EXPECT_EQ(png.data.substr(1, 3), "PNG");
}

TEST(HudPicturesTest, Scoreboard)
{
    ModeInfo::reset();
    ModeInfo::set_mode("conquest");
    ModeInfo::score_a = 120;
    ModeInfo::score_b = 90;
    ModeInfo::target = 250;
    engine::test::UiHarness ui({1024, 512});
    auto* panel = ui.add<ScoreboardPanel>("ScoreboardPanel");
    Array rows;
    const char* names[] = {"Sturmfalke", "Kaltblut",    "Nachtwache_mit_einem_sehr_langen_Namen",
                           "Obelix",     "Wüstenfuchs", "Zed",
                           "ann",        "Bot 3"};
    // Rows 0 to 7 go to team 0 and rows 8 to 15 to team 1, where the names repeat with "_B". Row
    // 9, for example, is "Kaltblut_B" with 11 kills, 4 deaths, 270 objective points and a ping of
    // 83. Row 15 has a negative peer id and row 4 a ping of -1, so both special values are in the
    // picture.
    for (int i = 0; i < 16; ++i)
    {
        Dictionary row{{"peer_id", i < 15 ? i + 1 : -3},
                       {"name", std::string(names[i % 8]) + (i >= 8 ? "_B" : "")},
                       {"team", i < 8 ? 0 : 1},
                       {"kills", 20 - i},
                       {"deaths", i % 5},
                       {"obj", 30 * i},
                       {"ping_ms", i == 4 ? -1 : 20 + 7 * i}};
        // Rows 0, 3, 6, 9, 12 and 15 carry a level; the others lack the key altogether, so the
        // panel has to draw both kinds.
        if (i % 3 == 0)
        {
            row.set("level", 3 + i);
        }
        rows.push_back(row);
    }
    // Peer id 2 and the name "Kaltblut" both belong to the row made with i = 1, so these arguments
    // have to change together with the rows.
    panel->set_rows(rows, 2, "Kaltblut");
    panel->set_match_info("beispielkarte", 723);
    expect_saved(ui, "hud_scoreboard.png");
    // Uses the same panel again, so the second picture is taken with the rows and match info set
    // above still in place.
    panel->show_round_end("TEAM BLAU GEWINNT", ScoreboardTheme::TEAM_BLUE, "map_b", 12,
                          "TOP: Sturmfalke 20 Kills");
    expect_saved(ui, "hud_round_end_board.png");
    ModeInfo::reset();
}

TEST(HudPicturesTest, ModeStrips)
{
    engine::test::UiHarness ui({1024, 512});
    auto* bg = ui.add<engine::ColorRect>("Sky");
    bg->set_size({1024, 512});
    bg->set_color(engine::Color{0.35, 0.45, 0.55});
    auto* conquest = ui.add<ConquestStrip>("ConquestStrip");
    conquest->set_position({512, 0});
    // The three points differ on purpose of the picture: one owned, one without an owner (-1) and
    // half captured by team 1, and one owned but contested.
    conquest->apply(
        "conquest",
        Array{Dictionary{{"id", "C1"}, {"label", "Westposten"}, {"owner", 0}},
              Dictionary{{"id", "C2"}, {"label", "Mitte"}, {"owner", -1}, {"capturer", 1}, {"progress", 0.5}},
              Dictionary{{"id", "C3"}, {"label", "Ostturm"}, {"owner", 1}, {"contested", true}}},
        12, 8, 200);
    auto* koth = ui.add<KothStrip>("KothStrip");
    koth->set_position({512, 150});
    koth->apply("koth", Dictionary{{"phase", "active"},
                                   {"owner", 0},
                                   {"countdown", 45.0},
                                   {"score", Array{40, 25}},
                                   {"target", 250},
                                   {"hill", Dictionary{{"id", "h1"}, {"label", "Nordhang"}}},
                                   {"next", Dictionary{{"id", "h2"}, {"label", "Talmitte"}}}});
    auto* dm = ui.add<DmStrip>("DmStrip");
    dm->set_position({512, 320});
    // The last argument equals the id of the "Ich" entry, so the own player is in the list.
    dm->apply("dm",
              Dictionary{{"target", 30},
                         {"top", Array{Dictionary{{"id", 1}, {"name", "Ich"}, {"kills", 9}},
                                       Dictionary{{"id", 5}, {"name", "Alpha"}, {"kills", 7}}}}},
              1);
    expect_saved(ui, "hud_mode_strips.png");
}

TEST(HudPicturesTest, SpawnMap)
{
    engine::test::UiHarness ui({1024, 512});
    auto* view = ui.add<SpawnMapView>("SpawnMap");
    view->set_position({222, 84});
    view->set_size({580, 320});
    view->setup(Dictionary{
        {"map_size", Array{100, 100}},
        {"teams",
         Array{Dictionary{{"id", "A"},
                          {"color", "38e06a"},
                          {"spawn_points", Array{Dictionary{{"id", "A1"}, {"pos", Array{12, 20}}},
                                                 Dictionary{{"id", "A2"}, {"pos", Array{12, 45}}},
                                                 Dictionary{{"id", "CQ:C1"}, {"pos", Array{50, 50}}}}}},
               Dictionary{{"id", "B"},
                          {"color", "ff5555"},
                          {"spawn_points", Array{Dictionary{{"id", "B1"}, {"pos", Array{88, 25}}},
                                                 Dictionary{{"id", "B2"}, {"pos", Array{88, 80}}}}}}}}});
    // _to_screen answers in the view's own coordinates, while the click needs canvas coordinates.
    // The added vector must therefore repeat the view's position from above, and {12, 45} must
    // stay the position of A2.
    ui.click_at(view->_to_screen({12, 45}) + engine::Vector2{222, 84});
    EXPECT_EQ(view->selected_point_id(), "A2");
    expect_saved(ui, "hud_spawn_map.png");
}

TEST(HudPicturesTest, Minimap)
{
    ModeInfo::reset();
    engine::test::UiHarness ui({256, 256});
    auto* map = ui.add<Minimap>("Minimap");
    auto* state = static_cast<MatchState*>(ui.tree().add_service(std::make_unique<MatchState>()));
    state->my_team = "A";
    auto arena =
        MatchWorld::build_from_spawn_data(Dictionary{{"map_size", Array{100.0, 100.0}}, {"teams", Array{}}});
    // Spreads six boxes over the map with a growing turn, so the minimap has rotated outlines to
    // draw. Hut 4 stands at x = 68 and z = 36 and is turned by 1.2 rad.
    for (int i = 0; i < 6; ++i)
    {
        auto* body = arena->create_child<engine::StaticBody>("Hut" + std::to_string(i));
        body->set_position({20.0 + 12.0 * i, 1.5, 30.0 + 6.0 * (i % 3)});
        body->set_basis(engine::Basis::from_axis_angle({0, 1, 0}, 0.3 * i));
        body->add_child(
            std::make_unique<engine::CollisionShape>("Shape", engine::PhysicsShape::box({6, 3, 3})));
    }
    // Ownership of the arena moves to the tree here, so the huts have to be attached before this
    // line.
    ui.tree().root()->add_child(std::move(arena));
    auto* bridge = ui.tree().root()->create_child<engine::Node>("MatchBridge");
    auto* avatars = bridge->create_child<MatchRemoteAvatars>("MatchRemoteAvatars");
    for (int i = 0; i < 4; ++i)
    {
        auto* a = avatars->create_child<MatchRemoteAvatar>("Remote_" + std::to_string(i));
        // Three avatars share the local team "A" and the last is in "B", which puts both sides
        // into the picture.
        a->set_team(i < 3 ? "A" : "B");
        a->set_position({15.0 + 20.0 * i, 0, 75.0});
        avatars->avatars[i] = engine::ObjectRef<engine::Node3D>(a);
    }
    auto* cam = ui.tree().root()->create_child<engine::Node3D>("Camera");
    cam->set_position({50, 1.7, 60});
    // An eighth of a full turn about the vertical axis, so the camera does not look along a map
    // axis.
    cam->set_basis(engine::Basis::from_axis_angle({0, 1, 0}, std::numbers::pi / 4));
    map->set_camera(cam);
    ModeInfo::set_mode("koth");
    ModeInfo::zones = {ZoneRecord{{30, 0, 60}, 10.0, 0, false, "Nordhang"}};
    ModeInfo::has_next_zone = true;
    ModeInfo::next_zone = ZoneRecord{{75, 0, 20}, 8.0, -1, false, "Talmitte"};
    // Called after the camera, the avatars and the zones are in place, so that the refresh can
    // take them in before the picture is saved.
    map->refresh_map();
    ASSERT_TRUE(map->terrain());
    expect_saved(ui, "hud_minimap.png");
    ModeInfo::reset();
}

}  // namespace
}  // namespace game
