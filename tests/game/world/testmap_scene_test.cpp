// Tests of the test run as the map editor sees it: the hub's switch to the test-run scene, the loaded, smoke
// and fatal lines, exit codes and their timing, the walker's placement, the overlay and the window title.
#include "game/world/testmap_scene.h"

#include "game/catalog/game_package.h"
#include "game/hub/hub.h"
#include "game/match/match_state.h"
#include "game/world/testmap_player.h"
#include "game/world/vtmap_world.h"
#include "game/world/weather.h"
#include "tools/gen_smoke_map/smoke_map_tool.h"

#include "engine/core/command_line.h"
#include "engine/core/engine_context.h"
#include "engine/core/window_title.h"
#include "engine/io/file_access.h"
#include "engine/io/json.h"
#include "engine/ui/label.h"
#include "engine/ui/margin_container.h"
#include "engine/ui/style_box.h"
#include "engine/ui/ui_viewport.h"
#include "tests/game/world/world_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/package_dir.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

namespace game {
namespace {

// Stops before the coordinates, so a test appends the spawn point it expects and compares the
// whole line.
constexpr std::string_view SMOKE_LOADED_PREFIX =
    "[TestRun] Karte geladen: Smoke-Testkarte (1 Objekte) — Spawn A1 bei ";
// Holds for any document derived from the smoke map that keeps its name, object and first spawn
// point; the large-terrain case swaps only the terrain and expects this same line.
constexpr std::string_view SMOKE_LINE = "TESTMAP_SMOKE_OK map=Smoke-Testkarte objects=1 spawn=A1";

/// A client tree as the executable builds it (MatchState, Weather; hub and test-run scenes), with the lines
/// for the editor caught.
class TestRunTest : public ::testing::Test
{
protected:
    void SetUp() override { set_game_package_dir(engine::test::test_package_dir()); }

    // Brings up the services and both scenes, enters the hub and steps until the hub's own scene
    // change has run. With a map path in `user_args` the test-run scene is current on return;
    // without one the hub stays. A failed ASSERT_TRUE leaves only this helper, so the calling test
    // carries on after it.
    void start(std::vector<std::string> user_args)
    {
        // Everything after "--" is the game's own; the user data directory belongs before it.
        std::vector<std::string> args{"--user-data-dir=" + dir.path(), "--"};
        args.insert(args.end(), user_args.begin(), user_args.end());
        tree().set_context(engine::make_engine_context(args, env));
        tree().add_service(std::make_unique<MatchState>());
        // The tree owns the service. The pointer kept here is valid only as long as the tree of
        // this start().
        weather = static_cast<Weather*>(tree().add_service(std::make_unique<Weather>()));
        Hub::register_scene(tree().scene_registry());
        TestmapOutput output;
        // One element per reported line, so tests can check the number of lines as well as their
        // text.
        output.out = [this](const std::string& line) {
            out.push_back(line);
        };
        output.err = [this](const std::string& line) {
            err.push_back(line);
        };
        TestmapScene::register_scene(tree().scene_registry(), output);
        ASSERT_TRUE(tree().change_scene(Hub::SCENE_PATH));
        // The hub asks for the test run while it enters: that change runs in the next frame.
        hp->step_frames(2);
    }

    /// The smoke map as the tool writes it.
    std::string smoke_map()
    {
        // The tool writes into the user data directory of its context, which must be `dir` for the
        // path returned below to name the written file.
        const std::shared_ptr<engine::EngineContext> context =
            engine::make_engine_context({"--user-data-dir=" + dir.path()}, env);
        const tools::SmokeMapRun run = tools::SmokeMapTool::run(*context);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(run.exit_code, 0);
        return dir.path() + "/" + tools::SmokeMapTool::file_name("mittag");
    }

    std::string write_map(const engine::Dictionary& doc, const std::string& file)
    {
        const std::string path = dir.path() + "/" + file;
        EXPECT_TRUE(engine::write_file_atomic(path, engine::to_json(doc)).ok);
        return path;
    }

    // Goes through `hp` on every call, so after a test replaces the harness it yields the new
    // tree. A reference held across that replacement would dangle.
    engine::SceneTree& tree() { return hp->tree(); }
    // Null while the hub, or no scene at all, is current.
    TestmapScene* scene() { return dynamic_cast<TestmapScene*>(tree().current_scene()); }
    // Needs the test-run scene to be current. Follows the nesting that build_overlay() creates,
    // layer, then panel, then label, and gives null if the scene has no overlay.
    engine::Label* hud_label()
    {
        engine::Node* hud = scene()->find_child(TestmapScene::HUD_NAME);
        return hud != nullptr ? dynamic_cast<engine::Label*>(hud->get_child(0)->get_child(0)) : nullptr;
    }

    engine::test::LogCapture logs;
    engine::test::TempDir dir;
    engine::MapEnvironment env;
    // Held by pointer so that a test with several cases can give each a fresh tree; the quit state
    // and exit code of one case then cannot satisfy the checks of the next.
    std::unique_ptr<engine::test::TreeHarness> hp = std::make_unique<engine::test::TreeHarness>();
    Weather* weather = nullptr;
    std::vector<std::string> out;
    std::vector<std::string> err;
};

TEST_F(TestRunTest, SmokeRunOfTheSmokeMapReportsAndEndsWithZero)
{
    start({"--testmap", smoke_map(), "--testmap-smoke"});
    ASSERT_NE(scene(), nullptr);
    ASSERT_EQ(out.size(), 1U);
    // The reported height is that of the spawn point, 0.10 above the ground, whereas the checks
    // below find the walker's feet at 0.
    EXPECT_EQ(out[0], std::string(SMOKE_LOADED_PREFIX) + "(-20.00, 0.10, 0.00)");
    EXPECT_TRUE(err.empty());
    EXPECT_FALSE(scene()->failed());

    // World, walker and overlay under the scene root; the walker stands at A1 on the ground.
    EXPECT_NE(scene()->find_child(VtmapWorld::NODE_NAME), nullptr);
    auto* player = scene()->find_child<TestmapPlayer>(TestmapPlayer::NODE_NAME);
    ASSERT_NE(player, nullptr);
    EXPECT_NEAR(player->global_position().x, -20.0, 1e-9);
    EXPECT_NEAR(player->global_position().z, 0.0, 1e-9);
    // The walker's position is half its height above its feet, so subtracting half_height() gives
    // the height of the soles.
    EXPECT_NEAR(player->global_position().y - player->half_height(), 0.0, 0.01);
    // Either infinity or NaN passes: on this map the level must simply not be a real height.
    EXPECT_FALSE(std::isfinite(player->wasser_level));
    EXPECT_EQ(engine::WindowTitle::of(tree()).title(), "Veltrane — Karte testen: Smoke-Testkarte");
    ASSERT_NE(hud_label(), nullptr);
    EXPECT_EQ(hud_label()->name(), "Label");
    EXPECT_EQ(hud_label()->text(),
              "▶ Karte testen: Smoke-Testkarte    —    WASD laufen · Maus umsehen · Shift "
              "sprinten · Leertaste springen · ESC zurück zum Editor");
    // The map's weather is in force on the world's own environment.
    EXPECT_EQ(weather->current_preset(), "mittag");
    EXPECT_EQ(weather->snapshot_scene(), scene());

    // Brackets the smoke delay: nothing new 0.45 s after start(), the line and the quit by 0.55 s.
    // A change of the delay beyond that window fails one side or the other.
    hp->step(0.45);
    EXPECT_EQ(out.size(), 1U);
    EXPECT_FALSE(tree().is_quitting());
    hp->step(0.1);
    ASSERT_EQ(out.size(), 2U);
    EXPECT_EQ(out[1], SMOKE_LINE);
    EXPECT_TRUE(tree().is_quitting());
    EXPECT_EQ(tree().exit_code(), 0);
    // Standing after the settle: the feet stay on the ground.
    EXPECT_NEAR(player->global_position().y - player->half_height(), 0.0, 0.03);
}

TEST_F(TestRunTest, WithoutSmokeTheRunDoesNotEndByItself)
{
    // Passes the path in the "--testmap=<path>" form; the other tests use two separate arguments.
    start({"--testmap=" + smoke_map()});
    // Longer than both the smoke delay of about half a second and the four seconds after a fatal
    // error, so a timer started by mistake would show.
    hp->step(5.0);
    EXPECT_EQ(out.size(), 1U);
    EXPECT_FALSE(tree().is_quitting());
}

TEST_F(TestRunTest, FatalErrorsGoToStandardErrorAndQuitWithOneAfterFourSeconds)
{
    engine::Dictionary no_spawn = tools::SmokeMapTool::build_document("mittag");
    // Only zone "0" is emptied. The run must still fail, which shows that it does not fall back on
    // the points of another zone.
    engine::Dictionary zones = no_spawn.get("spawn_zones").as_dictionary();
    zones.set("0", engine::Dictionary{{"points", engine::Array{}}});  // zone "1" still has points
    no_spawn.set("spawn_zones", zones);
    const std::string no_spawn_path = write_map(no_spawn, "no_spawn.vtmap");
    const std::string missing = dir.path() + "/fehlt.vtmap";
    struct Case
    {
        const char* name;
        std::string path;
        std::string err_line;
        std::string overlay;
        // Tells how far loading got. A missing file fails before there is a world; missing spawn
        // points are found once the world stands, so it stays in the scene, but no walker is
        // added.
        bool world_built;
    };
    // Each message is expected in two shapes: on standard error its line breaks become " | " to
    // keep it to one line, while the overlay keeps them and adds the note that the window is
    // closing.
    const Case cases[] = {
        {"missing_path", missing,
         "[TestRun] Map konnte nicht geladen werden: | • Map-Datei nicht gefunden: " + missing,
         "Map konnte nicht geladen werden:\n• Map-Datei nicht gefunden: " + missing +
             "\n\n(Fenster schließt gleich.)",
         false},
        {"no_spawn_in_zone_0", no_spawn_path,
         "[TestRun] Keine Spawn-Punkte in der Map — im Map-Editor zuerst Spawn-Zonen setzen.",
         "Keine Spawn-Punkte in der Map — im Map-Editor zuerst Spawn-Zonen setzen.\n\n(Fenster schließt "
         "gleich.)",
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        hp = std::make_unique<engine::test::TreeHarness>();
        // Cleared after the old tree is destroyed, so nothing reported during its teardown counts
        // for this case.
        out.clear();
        err.clear();
        start({"--testmap", c.path, "--testmap-smoke"});
        ASSERT_NE(scene(), nullptr);
        EXPECT_TRUE(scene()->failed());
        ASSERT_EQ(err.size(), 1U);
        EXPECT_EQ(err[0], c.err_line);
        EXPECT_TRUE(out.empty());
        ASSERT_NE(hud_label(), nullptr);
        EXPECT_EQ(hud_label()->text(), c.overlay);
        EXPECT_EQ(scene()->find_child(VtmapWorld::NODE_NAME) != nullptr, c.world_built);
        EXPECT_EQ(scene()->find_child(TestmapPlayer::NODE_NAME), nullptr);
        // Checks at 3.9 s and again at 4.1 s put the quit around the four-second mark, leaving
        // time to read the overlay.
        hp->step(3.9);
        EXPECT_FALSE(tree().is_quitting());
        hp->step(0.2);
        EXPECT_TRUE(tree().is_quitting());
        EXPECT_EQ(tree().exit_code(), 1);
        EXPECT_TRUE(out.empty());  // no smoke line after a fatal error
    }
}

TEST_F(TestRunTest, NamesAndIdsFromTheMapCannotForgeALine)
{
    engine::Dictionary doc = tools::SmokeMapTool::build_document("mittag");
    engine::Dictionary info = doc.get("info").as_dictionary();
    // The line break would put a complete, false smoke line at the start of a line of its own,
    // where an editor reading line by line would take it for the real result.
    info.set("name", "Falle\nTESTMAP_SMOKE_OK map=Falsch objects=9 spawn=Z9\r");
    doc.set("info", info);
    engine::Dictionary zones = doc.get("spawn_zones").as_dictionary();
    engine::Dictionary zone = zones.get("0").as_dictionary();
    engine::Array points = zone.get("points").as_array();
    engine::Dictionary first = points[0].as_dictionary();
    // ESC [2K is the terminal sequence that erases a line, and U+0085 is a line break outside
    // ASCII. Both must come out as visible text.
    first.set("id", "A1\x1b[2K\u0085");
    points[0] = first;
    zone.set("points", points);
    zones.set("0", zone);
    doc.set("spawn_zones", zones);
    start({"--testmap", write_map(doc, "falle.vtmap"), "--testmap-smoke"});
    hp->step(0.6);
    ASSERT_EQ(out.size(), 2U);
    EXPECT_EQ(out[1], "TESTMAP_SMOKE_OK map=Falle\\nTESTMAP_SMOKE_OK map=Falsch objects=9 spawn=Z9\\r "
                      "objects=1 spawn=A1\\x1b[2K\\u0085");
    for (const std::string& line : out)
    {
        for (const char c : line)
        {
            // The cast matters because the lines contain UTF-8, such as the dash in the loaded
            // line. Where char is signed those bytes are negative and would count as below 0x20.
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << line;
        }
        // U+0085 is C2 85 in UTF-8. Both bytes are above 0x7F, so the check byte by byte cannot
        // catch it.
        EXPECT_EQ(line.find("\xC2\x85"), std::string::npos);
    }
    EXPECT_EQ(tree().exit_code(), 0);
}

TEST_F(TestRunTest, LargeTerrainsRunAndTerrainsWithoutFiniteGeometryAreRefused)
{
    struct Case
    {
        const char* name;
        engine::Dictionary terrain;
        bool smoke_ok;
    };
    // 1026 points a side give 1025 × 1025 cells of two triangles, 2,101,250 against 2²¹ =
    // 2,097,152. In the refused cases every number in the document is finite: 1e308 fits a double,
    // but the span from -1e308 to 1e308 overflows to infinity. The samples are all 0, so it is the
    // declared measures that are refused.
    const Case cases[] = {
        // Over 2²¹ triangles: more than the physics library takes in one mesh.
        {"resolution_1026", test::flat_block(1026, 64.0, 0.0), true},
        {"heights_beyond_every_world",
         test::terrain_block(17, 64.0, -1e308, 1e308, [](int, int) { return 0.0; }), false},
        {"size_beyond_every_world", test::terrain_block(17, 1e308, -1.0, 1.0, [](int, int) { return 0.0; }),
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        hp = std::make_unique<engine::test::TreeHarness>();
        out.clear();
        err.clear();
        engine::Dictionary doc = tools::SmokeMapTool::build_document("mittag");
        doc.set("terrain", c.terrain);
        start({"--testmap", write_map(doc, std::string(c.name) + ".vtmap"), "--testmap-smoke"});
        // Past the smoke delay, so a refused map that still reported success would be noticed
        // here.
        hp->step(0.6);
        if (c.smoke_ok)
        {
            EXPECT_TRUE(err.empty());
            ASSERT_EQ(out.size(), 2U);
            EXPECT_EQ(out[1], SMOKE_LINE);
            EXPECT_EQ(tree().exit_code(), 0);
            continue;
        }
        EXPECT_TRUE(out.empty());
        ASSERT_EQ(err.size(), 1U);
        EXPECT_NE(err[0].find("Höhenfeld hat nicht endliche oder zu große Maße"), std::string::npos)
            << err[0];
        // Makes 4.6 s in all, beyond the delay before a fatal error quits.
        hp->step(4.0);
        EXPECT_EQ(tree().exit_code(), 1);
    }
}

TEST_F(TestRunTest, TheSceneWithoutAPathReportsHowToStart)
{
    // With no arguments the hub has nothing to switch to, so scene() is null until the explicit
    // change below.
    start({});
    EXPECT_EQ(tree().current_scene_path(), Hub::SCENE_PATH);
    auto* hub = dynamic_cast<Hub*>(tree().current_scene());
    ASSERT_NE(hub, nullptr);
    EXPECT_FALSE(hub->switched_to_test_run());
    // Only a scene reached without a test-run path gets here; the command line cannot.
    ASSERT_TRUE(tree().change_scene(TestmapScene::SCENE_PATH));
    hp->step_frames(1);
    ASSERT_EQ(err.size(), 1U);
    EXPECT_EQ(err[0], "[TestRun] Keine Karte angegeben. | Start: veltrane -- --testmap <pfad.vtmap>");
    EXPECT_EQ(
        hud_label()->text(),
        "Keine Karte angegeben.\nStart: veltrane -- --testmap <pfad.vtmap>\n\n(Fenster schließt gleich.)");
    hp->step(4.1);
    EXPECT_EQ(tree().exit_code(), 1);
}

TEST_F(TestRunTest, OverlayPanelHasItsStyleAndSitsAtTheBottomCentre)
{
    // Builds the overlay without a scene or a map; the tree is needed only for the layout at the
    // end.
    std::unique_ptr<engine::UiLayer> layer = TestmapScene::build_overlay("Karte X");
    EXPECT_EQ(layer->name(), "TestHUD");
    auto* panel = dynamic_cast<engine::PanelContainer*>(layer->get_child(0));
    ASSERT_NE(panel, nullptr);
    // Left and right anchors at 0.5 and top and bottom at 1.0 reduce the panel's anchor area to
    // one point, the middle of the bottom edge. Its size then comes from the content alone.
    EXPECT_DOUBLE_EQ(panel->anchor(0), 0.5);
    EXPECT_DOUBLE_EQ(panel->anchor(1), 1.0);
    EXPECT_DOUBLE_EQ(panel->anchor(2), 0.5);
    EXPECT_DOUBLE_EQ(panel->anchor(3), 1.0);
    auto* style = dynamic_cast<const engine::StyleBoxFlat*>(panel->get_theme_stylebox("panel"));
    ASSERT_NE(style, nullptr);
    EXPECT_TRUE(style->bg_color.is_equal_approx(engine::Color{0.05, 0.05, 0.07, 0.55}));
    for (double r : style->corner_radius)
    {
        EXPECT_DOUBLE_EQ(r, 8.0);
    }
    EXPECT_DOUBLE_EQ(style->content_margin(engine::Side::LEFT), 14.0);
    EXPECT_DOUBLE_EQ(style->content_margin(engine::Side::RIGHT), 14.0);
    EXPECT_DOUBLE_EQ(style->content_margin(engine::Side::TOP), 6.0);
    EXPECT_DOUBLE_EQ(style->content_margin(engine::Side::BOTTOM), 6.0);
    auto* label = dynamic_cast<engine::Label*>(panel->get_child(0));
    ASSERT_NE(label, nullptr);
    // Position 0 means the text begins with this; the key hints after it are compared in the smoke
    // test.
    EXPECT_EQ(label->text().find("▶ Karte testen: Karte X    —    "), 0U);

    // Laid out in a window: centred at the bottom edge, grown upward by the text.
    engine::UiLayer* placed = static_cast<engine::UiLayer*>(hp->root()->add_child(std::move(layer)));
    // In a window of 1280 × 720 the middle is at x = 640 and the bottom edge at y = 720, the
    // values expected below.
    placed->set_size({1280, 720});
    placed->layout_now();
    // `panel` is still valid: moving the layer into the tree changed its owner, not the nodes.
    const engine::Rect2 rect = panel->global_rect();
    EXPECT_NEAR(rect.position.x + rect.size.x * 0.5, 640.0, 1.0);
    EXPECT_NEAR(rect.position.y + rect.size.y, 720.0, 1.0);
    EXPECT_GE(rect.size.y, 12.0);  // at least its two inner margins
}

TEST_F(TestRunTest, FatalLineJoinsLinesAndNamesComeFromTheDocument)
{
    // Each line break turns into one separator, so the empty line between b and c leaves two
    // separators with nothing between them.
    EXPECT_EQ(TestmapScene::fatal_line("a\nb\n\nc"), "[TestRun] a | b |  | c");
    EXPECT_EQ(TestmapScene::map_name(engine::Dictionary{}), "?");
    // A name that is not a string is treated like a missing one, and below a non-array "objects"
    // counts as 0.
    EXPECT_EQ(TestmapScene::map_name(engine::Dictionary{{"info", engine::Dictionary{{"name", 5}}}}), "?");
    EXPECT_EQ(TestmapScene::map_name(engine::Dictionary{{"info", engine::Dictionary{{"name", "Ort"}}}}),
              "Ort");
    EXPECT_EQ(TestmapScene::object_count(engine::Dictionary{{"objects", "viele"}}), 0);
    EXPECT_EQ(TestmapScene::object_count(engine::Dictionary{{"objects", engine::Array{1, 2}}}), 2);
}

// A receiver may destroy the scene while the scene is still in the call that hands over the line.
// After that call the scene must not touch its own members, and this test fails or crashes if it
// does.
TEST_F(TestRunTest, ReceiversOfTheLinesMayEndTheScene)
{
    const std::string map = smoke_map();
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        bool on_err;
    };
    const Case cases[] = {
        {"loaded_line", {"--testmap", map}, false},
        {"fatal_line", {"--testmap", dir.path() + "/fehlt.vtmap"}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Does without start(), whose receivers only collect lines, and enters the test-run scene
        // directly instead of through the hub.
        engine::test::TreeHarness h;
        const std::vector<std::string> args{"--user-data-dir=" + dir.path(), "--", c.args[0], c.args[1]};
        h.tree().set_context(engine::make_engine_context(args, env));
        h.tree().add_service(std::make_unique<Weather>());
        engine::SceneTree* t = &h.tree();
        const auto end_scene = [t](const std::string&) {
            engine::Node* s = t->current_scene();
            // The removed scene is owned by `gone` and destroyed when the lambda returns, before
            // control is back in the code that reported the line.
            std::unique_ptr<engine::Node> gone = s->parent()->remove_child(s);
        };
        TestmapOutput output;
        (c.on_err ? output.err : output.out) = end_scene;
        TestmapScene::register_scene(h.tree().scene_registry(), output);
        ASSERT_TRUE(h.tree().change_scene(TestmapScene::SCENE_PATH));
        h.step_frames(1);
        EXPECT_EQ(h.tree().current_scene(), nullptr);
        h.step(4.5);
        // After 4.5 s the fatal run has quit although its scene is long gone, so the pending quit
        // must not depend on the scene being alive. The loaded run keeps going.
        EXPECT_EQ(h.tree().is_quitting(), c.on_err);
    }
}

}  // namespace
}  // namespace game
