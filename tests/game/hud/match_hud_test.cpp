// Tests for the match HUD's frame: the phase table, the redraw rule, the held scoreboard, the debug board,
// the map-name lookup, the spawn panel, the connection overlay and attaching to a camera.
#include "engine/core/timer.h"
#include "engine/physics/collision_object.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/ui/label.h"
#include "engine/ui/range.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_server.h"
#include "game/hud/match_hud_pointer.h"
#include "game/hud/mode_strips.h"
#include "game/hud/scoreboard_panel.h"
#include "game/hud/spawn_map_view.h"
#include "game/hud/wrist_minimap.h"
#include "game/net/join_service.h"
#include "game/net/server_info.h"
#include "tests/game/hud/match_hud_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using test::HudFixture;

// One row per team with different kills, so a mix-up of the sides would show.
Array two_rows()
{
    return Array{Dictionary{{"peer_id", 2}, {"name", "Gegner1"}, {"team", "A"}, {"kills", 7}, {"deaths", 1}},
                 Dictionary{{"peer_id", 3}, {"name", "Bot1"}, {"team", "B"}, {"kills", 5}, {"deaths", 4}}};
}

// Drives the HUD without an event, so nothing else in the state changes. The field is written
// before the signal because listeners may read it, and the signal passes the new phase first, then
// the old one.
void set_phase(MatchState* ms, Phase phase)
{
    const Phase old = ms->phase;
    ms->phase = phase;
    ms->phase_changed.emit(phase, old);
}

TEST(MatchHudFrameTest, EachPhaseShowsItsLayer)
{
    HudFixture f;
    MatchHUD* h = f.hud;
    // Filled in by hand, because the phases below are set directly and no match_started event
    // supplies these values.
    f.state->match_time_limit = 900.0;
    f.state->match_time_remaining = 900.0;
    f.state->current_map = "maps/example_valley.vtmap";
    struct Case
    {
        Phase phase;
        const char* layer;
    };
    // An empty layer name means that all six layers are hidden. Two phases share the loading
    // layer.
    const Case cases[] = {
        {Phase::IDLE, ""},
        {Phase::MAP_LOADING, "loading"},
        {Phase::SPAWN_SELECT, "spawn"},
        {Phase::ROUND_START, "round_start"},
        {Phase::ACTIVE, "hud_root"},
        {Phase::DEATH_WAIT, "death"},
        {Phase::ROUND_END, "round_end"},
        {Phase::ROTATION_LOAD, "loading"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.phase));
        // The cases run on one HUD in sequence, so each step also checks that the layer of the
        // case before it has been hidden again.
        set_phase(f.state, c.phase);
        const std::string layer = c.layer;
        EXPECT_EQ(h->hud_root->is_visible(), layer == "hud_root");
        EXPECT_EQ(h->death_panel->is_visible(), layer == "death");
        EXPECT_EQ(h->spawn_panel->is_visible(), layer == "spawn");
        EXPECT_EQ(h->round_start_overlay->is_visible(), layer == "round_start");
        EXPECT_EQ(h->round_end_panel->is_visible(), layer == "round_end");
        EXPECT_EQ(h->loading_panel->is_visible(), layer == "loading");
        if (layer == "loading")
        {
            // The loading text shows the map path as received, not its short form.
            EXPECT_EQ(h->loading_label->text(), "Lade: maps/example_valley.vtmap");
        }
    }
    // The held scoreboard is the canvas's last child and inside the tree.
    EXPECT_EQ(h->_canvas->get_child(h->_canvas->get_child_count() - 1), h->scoreboard_panel);
    EXPECT_TRUE(h->scoreboard_panel->is_inside_tree());
    EXPECT_EQ(h->round_end_panel->name(), "RoundEndPanel");
    EXPECT_EQ(h->round_end_board->name(), "RoundEndBoard");
}

TEST(MatchHudFrameTest, RendersOnlyOnRequest)
{
    HudFixture f;
    // Lets the renders of the setup pass, so that the count taken next is a settled baseline.
    f.harness.step_frames(3);
    const uint64_t idle = f.renders();
    f.harness.step_frames(10);
    EXPECT_EQ(f.renders(), idle) << "an unchanged HUD renders nothing";
    f.hud->_mark_dirty();
    f.hud->_mark_dirty();
    f.harness.step_frames(5);
    EXPECT_EQ(f.renders(), idle + 1) << "requests before one render stage give one render";
    // Mode calls request nothing of their own.
    f.hud->set_mode_state("dm", Dictionary{{"winner", 0}});
    f.hud->set_conquest("tdm", Array{}, 0, 0, 0);
    f.harness.step_frames(3);
    EXPECT_EQ(f.renders(), idle + 1);

    // In ACTIVE the clock, reported every frame, renders once per displayed second.
    f.event(Dictionary{{"type", "match_started"}, {"map", "map_a"}, {"time_limit", 900.0}});
    f.event(Dictionary{{"type", "round_start"}});
    ASSERT_EQ(f.state->phase, Phase::ACTIVE);
    // The phase change itself causes a render; it is let through before the next baseline.
    f.harness.step_frames(2);
    const uint64_t active = f.renders();
    // The clock shows the remaining time rounded up, so a new text appears when the time passes a
    // whole second: 899.3 and 899.9 both show as 900.
    const auto shown = [&f] {
        return static_cast<uint64_t>(std::ceil(f.state->match_time_remaining));
    };
    const uint64_t first_second = shown();
    f.harness.step(3.5);
    // The difference counts the displayed seconds that went by. From 899.9 to 896.4 the display
    // goes from 900 to 897, which is 3 renders; from 899.3 to 895.8 it reaches 896, which is 4.
    EXPECT_EQ(f.renders(), active + (first_second - shown()));
    // Guards the check above, which would also hold with 0 on both sides if the clock stood still.
    EXPECT_GE(first_second - shown(), 3u);

    // The hill strip asks for a render every 0.25 s while it shows.
    f.event(Dictionary{{"type", "round_end"}, {"winner", "A"}, {"view_seconds", 0}});
    // The round is over before the strip is measured, so the renders of the running clock do not
    // mix with those of the strip.
    f.harness.step_frames(3);
    f.hud->set_mode_state("koth", Dictionary{{"score_a", 3}, {"score_b", 1}, {"target", 100}});
    ASSERT_TRUE(f.hud->koth_strip->is_visible());
    const uint64_t koth = f.renders();
    f.harness.step(1.0);
    // One second at one request per 0.25 s makes 4.
    EXPECT_EQ(f.renders(), koth + 4);
}

TEST(MatchHudFrameTest, HeldScoreboardFollowsTheButtonAndItsTimer)
{
    HudFixture f;
    auto& tree = f.harness.tree();
    auto* sim = static_cast<engine::SimulatedXRInterface*>(
        engine::XRServer::of(tree).add_interface(std::make_unique<engine::SimulatedXRInterface>()));
    sim->initialize();
    auto* origin = f.harness.root()->create_child<engine::XROrigin3D>("Rig");
    auto* holder = origin->create_child<engine::Node3D>("Hands");
    // Neither the node name nor the place directly under the origin gives a hint here: the
    // controller sits one level deeper under an arbitrary name and has to be found by its tracker.
    auto* right = holder->create_child<engine::XRController3D>("SomeName", "right_hand");
    origin->create_child<engine::XRController3D>("Left", "left_hand");
    auto* cam = origin->create_child<engine::Camera3D>("Camera");
    f.hud->attach_to_camera(cam);
    // Everything below presses right-hand buttons, so the test ends here if another controller was
    // bound.
    ASSERT_EQ(f.hud->_controller.get(), right);
    EXPECT_NE(right->find_child("MatchHUDPointer"), nullptr);
    engine::StaticBody* body = f.hud->_hud_body.get();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->name(), "HUDScreenBody");
    EXPECT_EQ(body->collision_layer(), 16u);
    // The screen body looks for no other bodies; it exists to be hit by the pointer's ray on its
    // layer.
    EXPECT_EQ(body->collision_mask(), 0u);

    sim->set_button("right_hand", "primary_click", true);
    // Button changes reach the HUD when a frame runs, so each press and release is followed by a
    // step before it is checked.
    f.harness.step_frames(1);
    EXPECT_TRUE(f.hud->_scoreboard_open);
    EXPECT_TRUE(f.hud->scoreboard_panel->is_visible());
    // The timer runs while the board is held open and has to stop with it, whichever way the board
    // closes: release, call or phase change.
    EXPECT_FALSE(f.hud->_scoreboard_timer->is_stopped());
    // The left stick is not the scoreboard button by default.
    sim->set_button("left_hand", "primary_click", true);
    sim->set_button("left_hand", "primary_click", false);
    f.harness.step_frames(1);
    EXPECT_TRUE(f.hud->_scoreboard_open);
    sim->set_button("right_hand", "primary_click", false);
    f.harness.step_frames(1);
    EXPECT_FALSE(f.hud->scoreboard_panel->is_visible());
    EXPECT_TRUE(f.hud->_scoreboard_timer->is_stopped());

    // The direct call acts at once, so visibility and timer are checked without stepping a frame.
    f.hud->set_scoreboard_hold(true);
    EXPECT_TRUE(f.hud->scoreboard_panel->is_visible());
    EXPECT_FALSE(f.hud->_scoreboard_timer->is_stopped());
    const uint64_t before = f.renders();
    f.hud->set_scoreboard_hold(true);
    f.harness.step_frames(1);
    EXPECT_EQ(f.renders(), before + 1) << "asking for the same state still renders once";
    // A phase change closes it, and it stays closed.
    set_phase(f.state, Phase::ROUND_END);
    // The board was still held when the phase changed, so it is the change itself that closes it.
    EXPECT_FALSE(f.hud->_scoreboard_open);
    EXPECT_TRUE(f.hud->_scoreboard_timer->is_stopped());
    set_phase(f.state, Phase::ROTATION_LOAD);
    EXPECT_FALSE(f.hud->scoreboard_panel->is_visible());
}

TEST(MatchHudFrameTest, ReceivedScoreboardIsStoredAndItsTotalsNeverShown)
{
    HudFixture f;
    f.state->current_map = "maps/example_valley.vtmap";
    // The board is opened first, so the messages below have to update a panel that is already
    // showing.
    f.hud->set_scoreboard_hold(true);
    const uint64_t before = f.renders();
    // The arguments after the rows are the two team totals and the clock in seconds: 723 is 12 *
    // 60 + 3 and shows as 12:03.
    f.hud->apply_scoreboard(two_rows(), 9, 5, 723.0);
    // The received total is stored, while the number on the chip comes from elsewhere, as the
    // comparison below shows.
    EXPECT_EQ(f.hud->_board_team_a, 9);
    EXPECT_EQ(f.hud->scoreboard_panel->time_label()->text(), "12:03");
    EXPECT_NE(f.hud->scoreboard_panel->map_label()->text().find("example valley"), std::string::npos);
    // The chip texts are kept from the first message. The second one brings other totals, 4 and 4,
    // and must leave both texts as they are.
    const std::string blue = f.hud->scoreboard_panel->chip_number(false)->text();
    const std::string red = f.hud->scoreboard_panel->chip_number(true)->text();
    f.hud->apply_scoreboard(two_rows(), 4, 4, 700.0);
    EXPECT_EQ(f.hud->scoreboard_panel->chip_number(false)->text(), blue);
    EXPECT_EQ(f.hud->scoreboard_panel->chip_number(true)->text(), red);
    // Rules out that the unchanged text merely happens to equal the new total.
    EXPECT_NE(blue, "4");
    // Opening the board and both messages came before this one frame, so a single render covers
    // them all.
    f.harness.step_frames(1);
    EXPECT_EQ(f.renders(), before + 1);
    // Kept across a close and a later opening.
    f.hud->set_scoreboard_hold(false);
    // With the rows of the match state emptied, the reopened board can only draw on the last
    // received message: 700 s is 11 * 60 + 40.
    f.state->scoreboard_rows = Array{};
    f.hud->set_scoreboard_hold(true);
    EXPECT_EQ(f.hud->scoreboard_panel->time_label()->text(), "11:40");
}

TEST(MatchHudFrameTest, WithoutAReceivedScoreboardTheMatchStateRowsShow)
{
    // A remaining time of 0 counts as unknown and gives the dashes instead of 0:00. Each clock
    // value gets its own fixture.
    for (const auto& [clock, text] : {std::pair{90.0, "1:30"}, std::pair{0.0, "--:--"}})
    {
        HudFixture f;
        f.state->scoreboard_rows = two_rows();
        f.state->match_time_remaining = clock;
        // Has to be in place before the board opens, because the message is logged by the opening.
        engine::test::LogCapture log;
        f.hud->set_scoreboard_hold(true);
        EXPECT_EQ(f.hud->scoreboard_panel->time_label()->text(), text);
        // Neither a current map nor a join exists here, so the label falls back to its word for an
        // unknown map.
        EXPECT_EQ(f.hud->scoreboard_panel->map_label()->text().find("unbekannt") != std::string::npos, true);
        EXPECT_TRUE(log.contains(
            "HUD_SCOREBOARD: /root/MatchNet fehlt — kein Draht, nur Fallback (peer=kein/Offline)"));
    }
}

TEST(MatchHudFrameTest, MapNameShortForm)
{
    // The folder goes, with either kind of slash, then the extension; underscores turn into blanks
    // and the ends are trimmed. "  _offenes_gelaende_.vtmap" loses its extension, its underscores
    // become blanks, and trimming leaves "offenes gelaende". An empty path stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"maps/example_valley.vtmap", "example valley"},
        {"C:\\maps\\wueste_nord.map", "wueste nord"},
        {"  _offenes_gelaende_.vtmap", "offenes gelaende"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& [path, name] : cases)
    {
        EXPECT_EQ(MatchHUD::short_map_name(path), name) << path;
    }
    HudFixture f;
    // With no current map and no join service the result is empty; the word for an unknown map is
    // put in by the label.
    EXPECT_EQ(f.hud->resolve_map_name(), "");
    // The service sits under another node and not directly below the root, and the lookup still
    // has to find it.
    auto* js = f.harness.root()->create_child<engine::Node>("Menu")->create_child<JoinService>("JoinService");
    auto info = std::make_shared<ServerInfo>();
    info->map = "offenes_gelaende.vtmap";
    js->start_join(info, "");
    EXPECT_EQ(f.hud->resolve_map_name(), "offenes gelaende");
    f.hud->set_scoreboard_hold(true);
    EXPECT_NE(f.hud->scoreboard_panel->map_label()->text().find("offenes gelaende"), std::string::npos);
    // The join's map is only a fallback: once the match state names a map, that one wins, although
    // the join is still running.
    f.state->current_map = "maps/example_valley.vtmap";
    EXPECT_EQ(f.hud->resolve_map_name(), "example valley");
    // Ends the join started above before the fixture is torn down.
    js->cancel_join();
}

TEST(MatchHudFrameTest, DebugBoardOverrideAndEnvironment)
{
    {
        // The override is set before the HUD evaluates it during setup, so no extra call is needed
        // here.
        HudFixture f(HudFixture::with_before([](MatchHUD& h) { h.debug_board_override = 0; }));
        EXPECT_FALSE(f.hud->timer_label->is_visible());
        EXPECT_FALSE(f.hud->scores_label->is_visible());
        // Changing the field later has no effect by itself; apply_debug_board_visibility() has to
        // follow.
        f.hud->debug_board_override = 1;
        f.hud->apply_debug_board_visibility();
        EXPECT_TRUE(f.hud->timer_label->is_visible());
        EXPECT_TRUE(f.hud->scores_label->is_visible());
        f.state->match_time_remaining_changed.emit(125.0);
        // 125 s is 2 * 60 + 5, with the seconds padded to two digits.
        EXPECT_EQ(f.hud->timer_label->text(), "2:05");
        f.hud->debug_board_override = 0;
        f.hud->apply_debug_board_visibility();
        // The labels are hidden now but still follow the signals, so they are up to date when
        // shown again. 29.5 is rounded up to 30.
        f.state->match_time_remaining_changed.emit(29.5);
        EXPECT_EQ(f.hud->timer_label->text(), "0:30");
        f.state->team_scores_changed.emit(3, 7);
        EXPECT_EQ(f.hud->scores_label->text(), "A 3  :  7 B");
    }
    // Exactly "1" turns the board on; other texts such as "true", and an empty value, leave it
    // off.
    const std::pair<const char*, bool> env_cases[] = {
        {"1", true}, {"0", false}, {"true", false}, {"", false}};
    for (const auto& [value, shown] : env_cases)
    {
        SCOPED_TRACE(value);
        HudFixture f(HudFixture::with_env("VELTRANE_HUD_DEBUG", value));
        EXPECT_EQ(f.hud->timer_label->is_visible(), shown);
        // The score label follows the mode messages.
        ModeInfo::set_mode("dm");
        f.hud->set_mode_state("dm", Dictionary{});
        // Deathmatch hides the score label even where the variable is "1"; the conquest message
        // below brings it back, but only if the variable allows it.
        EXPECT_FALSE(f.hud->scores_label->is_visible());
        ModeInfo::set_mode("conquest");
        f.hud->set_conquest("conquest", Array{}, 0, 0, 100);
        EXPECT_EQ(f.hud->scores_label->is_visible(), shown);
    }
    // The plain fixture, with neither an override nor a value for the variable, keeps the board
    // hidden.
    HudFixture none;
    EXPECT_FALSE(none.hud->timer_label->is_visible());
}

// Layout as sent with a join: positions are {x, z} on the map without a height, and the points are
// already grouped by team, two for A and one for B.
Dictionary join_layout()
{
    auto point = [](const char* id, double x, double z) {
        return Dictionary{{"id", id}, {"pos", Array{x, z}}};
    };
    return Dictionary{
        {"map_size", Array{200.0, 200.0}},
        {"teams", Array{Dictionary{{"id", "A"},
                                   {"name", "Team A"},
                                   {"color", "38e06a"},
                                   {"spawn_points", Array{point("A1", 20, 20), point("A2", 60, 30)}}},
                        Dictionary{{"id", "B"},
                                   {"name", "Team B"},
                                   {"color", "ff5555"},
                                   {"spawn_points", Array{point("B1", 180, 170)}}}}},
    };
}

// The matching choice list. Its entries carry no position, so the drawing depends on the layout,
// and point_id has to equal the layout's id for a click to be turned into an index.
Array join_points()
{
    return Array{Dictionary{{"id", 0}, {"name", "A1"}, {"point_id", "A1"}},
                 Dictionary{{"id", 1}, {"name", "A2"}, {"point_id", "A2"}},
                 Dictionary{{"id", 2}, {"name", "B1"}, {"point_id", "B1"}}};
}

// Sums over the teams, so the number of points can be checked whatever the grouping is.
size_t point_count(const SpawnMapView* view)
{
    size_t n = 0;
    for (const engine::Variant& t : view->teams())
    {
        n += t.as_dictionary().get("spawn_points").as_array().size();
    }
    return n;
}

TEST(MatchHudSpawnTest, LayoutCasesAndChoosing)
{
    HudFixture f;
    std::vector<int> requested;
    f.state->spawn_requested.connect(f.hud, [&](int i) { requested.push_back(i); });

    // A join package of two teams and three points.
    f.event(Dictionary{{"type", "spawn_select"}, {"points", join_points()}, {"map", join_layout()}});
    ASSERT_EQ(f.state->phase, Phase::SPAWN_SELECT);
    EXPECT_TRUE(f.hud->spawn_panel->is_visible());
    EXPECT_FALSE(f.hud->hud_root->is_visible());
    EXPECT_EQ(f.hud->spawn_map->teams().size(), 2u);
    EXPECT_EQ(point_count(f.hud->spawn_map), 3u);
    // Emits the view's signal directly, which tests the step from point id to list index without a
    // pointer: A2 has index 1.
    f.hud->spawn_map->point_selected.emit("A2");
    EXPECT_EQ(requested, std::vector<int>{1});
    engine::test::LogCapture log;
    f.hud->spawn_map->point_selected.emit("Z9");
    EXPECT_TRUE(log.contains("MatchHUD: Spawn-Punkt 'Z9' nicht in MatchState.spawn_points"));
    // An unknown id is logged and dropped, so the size is still 1 from the choice before.
    EXPECT_EQ(requested.size(), 1u);

    // Respawn points with world positions: teams from the id prefixes.
    requested.clear();
    // The world positions carry the height in the middle, unlike those of join_layout().
    const Array respawn{
        Dictionary{{"id", 0}, {"name", "A1"}, {"point_id", "A1"}, {"pos", Array{10.0, 0.0, 10.0}}},
        Dictionary{{"id", 1}, {"name", "B1"}, {"point_id", "B1"}, {"pos", Array{80.0, 0.0, 70.0}}}};
    f.event(Dictionary{{"type", "spawn_select"}, {"points", respawn}});
    // The layout of the join package before must not linger: its three points in two teams give
    // way to these two, one for each prefix.
    EXPECT_EQ(f.hud->spawn_map->teams().size(), 2u);
    f.hud->spawn_map->point_selected.emit("B1");
    EXPECT_EQ(requested, std::vector<int>{1});

    // Conquest zones: a join package with one zone shows that zone only.
    const Dictionary cq_layout{
        {"map_size", Array{100.0, 100.0}},
        {"teams", Array{Dictionary{
                      {"id", "CQ"},
                      {"name", "Zonen"},
                      {"color", "f2a63b"},
                      {"spawn_points", Array{Dictionary{{"id", "CQ:alpha"}, {"pos", Array{50.0, 50.0}}}}}}}}};
    f.event(Dictionary{{"type", "spawn_select"},
                       {"points", Array{Dictionary{{"id", 0}, {"name", "Alpha"}, {"point_id", "CQ:alpha"}}}},
                       {"map", cq_layout}});
    EXPECT_EQ(point_count(f.hud->spawn_map), 1u);
    // Respawn points with four zones: all four, each choosable.
    Array zones;
    for (int i = 0; i < 4; ++i)
    {
        zones.push_back(Dictionary{{"id", i},
                                   {"name", "Z" + std::to_string(i)},
                                   {"point_id", "CQ:z" + std::to_string(i)},
                                   {"pos", Array{10.0 * i, 0.0, 5.0 * i}}});
    }
    // Cleared so that the comparison below sees this choice alone.
    requested.clear();
    f.event(Dictionary{{"type", "spawn_select"}, {"points", zones}});
    // All four come from the new list and none from the single-zone layout shown just before.
    EXPECT_EQ(point_count(f.hud->spawn_map), 4u);
    f.hud->spawn_map->point_selected.emit("CQ:z3");
    EXPECT_EQ(requested, std::vector<int>{3});

    // Nothing to draw: the wait text.
    f.state->spawn_map = Dictionary{{"teams", Array{}}};
    // The fields are set by hand and the signal is emitted directly, because this case needs a
    // state with no points at all. The respawn flag is cleared too, since the last event brought
    // respawn points.
    f.state->spawn_points = Array{};
    f.state->spawn_from_respawn = false;
    f.state->spawn_select_opened.emit(Array{});
    EXPECT_TRUE(f.hud->spawn_wait_label->is_visible());
    EXPECT_EQ(f.hud->spawn_wait_label->text(), "Warte auf Spawn-Punkte ...");
    // Text and map exclude each other, so an empty map does not show behind the message.
    EXPECT_FALSE(f.hud->spawn_map->is_visible());
}

TEST(MatchHudSpawnTest, CountdownLineIsEmptiedByEveryRebuild)
{
    HudFixture f;
    f.event(Dictionary{{"type", "spawn_select"}, {"points", join_points()}});
    // Rounded up, so 4.2 shows as 5; at 0 the line switches to the text without a number.
    f.state->spawn_auto_countdown_tick.emit(4.2);
    EXPECT_EQ(f.hud->spawn_countdown_label->text(), "Respawn in 5 — automatische Wahl");
    f.state->spawn_auto_countdown_tick.emit(0.0);
    EXPECT_EQ(f.hud->spawn_countdown_label->text(), "Respawn automatisch ...");
    // The phase stays the same here, so it is the rebuild of the panel and not a phase change that
    // has to empty the line.
    f.event(Dictionary{{"type", "spawn_select"}, {"points", join_points()}, {"map", join_layout()}});
    EXPECT_EQ(f.hud->spawn_countdown_label->text(), "");
}

TEST(MatchHudSpawnTest, DemoKeysChooseBySpawnListPosition)
{
    // Set before the HUD is built up, because the hint node checked below is part of the spawn
    // panel.
    HudFixture f(HudFixture::with_before([](MatchHUD& h) { h.demo_keys = true; }));
    std::vector<int> requested;
    f.state->spawn_requested.connect(f.hud, [&](int i) { requested.push_back(i); });
    f.event(Dictionary{{"type", "spawn_select"}, {"points", join_points()}, {"map", join_layout()}});
    ASSERT_NE(f.hud->spawn_panel->find_child("DemoHint"), nullptr);
    // Computes the key from DIGIT_0, which relies on the digit keys being consecutive. The input
    // goes into the HUD's own viewport, as press and release.
    auto key = [&](int n) {
        const auto k = static_cast<engine::Key>(static_cast<int>(engine::Key::DIGIT_0) + n);
        f.hud->_viewport->push_input(engine::InputEvent::key_event(k, true));
        f.hud->_viewport->push_input(engine::InputEvent::key_event(k, false));
    };
    key(2);
    key(9);
    // Key 2 picks the second entry, index 1. Key 9 is beyond the three points and is ignored.
    EXPECT_EQ(requested, std::vector<int>{1});
    set_phase(f.state, Phase::ACTIVE);
    // Key 1 would pick index 0 in the spawn choice; in play it has to do nothing.
    key(1);
    EXPECT_EQ(requested, std::vector<int>{1});
}

TEST(MatchHudFrameTest, ConnectionOverlayTextsAndTheRejoinHide)
{
    HudFixture f;
    // The first two texts have the reason built in, the rejoin text leaves it out, and an unknown
    // state shows the bare reason.
    struct Case
    {
        const char* state;
        const char* text;
    };
    const Case cases[] = {
        {"interrupted", "Verbindung gestört — Zeitüberschreitung\n(Spieler wird sofort aus dem Match "
                        "entfernt; Rejoin möglich)"},
        {"lost", "Verbindung verloren — Zeitüberschreitung\nRejoin: Server-Browser -> Server wählen. Punkte "
                 "bleiben erhalten."},
        {"rejoined", "Rejoin erfolgreich — deine Punkte bleiben erhalten."},
        {"weird", "Zeitüberschreitung"},
    };
    for (const Case& c : cases)
    {
        f.state->connection_changed.emit(c.state, "Zeitüberschreitung");
        EXPECT_TRUE(f.hud->connection_overlay->is_visible()) << c.state;
        EXPECT_EQ(f.hud->connection_label->text(), c.text);
    }
    f.state->connection_changed.emit("ok", "");
    EXPECT_FALSE(f.hud->connection_overlay->is_visible());

    f.state->connection_changed.emit("rejoined", "");
    // The rejoin message hides itself after 4 s: at 3.9 s it still shows, and at 4.1 s it is gone.
    f.harness.step(3.9);
    EXPECT_TRUE(f.hud->connection_overlay->is_visible());
    const uint64_t before = f.renders();
    f.harness.step(0.2);
    EXPECT_FALSE(f.hud->connection_overlay->is_visible());
    // The hiding asks for a redraw, which is counted once a frame has run.
    f.harness.step_frames(1);
    EXPECT_EQ(f.renders(), before + 1);
    // A later state keeps the overlay past the 4 s.
    f.state->connection_changed.emit("rejoined", "");
    f.harness.step(1.0);
    f.state->connection_changed.emit("lost", "weg");
    // By now 5 s have passed since the rejoin, so its hide time has gone by and must not have
    // touched the newer message.
    f.harness.step(4.0);
    EXPECT_TRUE(f.hud->connection_overlay->is_visible());
}

TEST(MatchHudFrameTest, SecondAttachBuildsNothingAndAFreedCameraIsReplaced)
{
    HudFixture f;
    auto* origin = f.harness.root()->create_child<engine::XROrigin3D>("XROrigin3D");
    auto* cam = origin->create_child<engine::Camera3D>("XRCamera3D");
    auto* left = origin->create_child<engine::XRController3D>("LeftHand", "left_hand");
    auto* right = origin->create_child<engine::XRController3D>("RightHand", "right_hand");
    // The second rig further down has no such node, yet the minimap is expected on both.
    left->create_child<engine::Node3D>("WristMenu");
    f.hud->attach_to_camera(cam);
    ASSERT_NE(f.hud->wrist_minimap.get(), nullptr);
    // Counted after the first attach, so a doubled body, quad or pointer would show as an extra
    // child.
    const int cam_children = cam->get_child_count();
    const int right_children = right->get_child_count();
    WristMinimap* minimap = f.hud->wrist_minimap.get();
    f.hud->attach_to_camera(cam);
    EXPECT_EQ(cam->get_child_count(), cam_children);
    EXPECT_EQ(right->get_child_count(), right_children);
    EXPECT_EQ(f.hud->wrist_minimap.get(), minimap);

    // The hub reloads its scene: the rig is freed, a new camera gets everything again.
    origin->queue_free();
    // queue_free() deletes at the end of a frame, so one has to run before the handles are
    // checked.
    f.harness.step_frames(1);
    // The handle reads as null once its node is gone, with no explicit detach.
    EXPECT_EQ(f.hud->_hud_body.get(), nullptr);
    auto* origin2 = f.harness.root()->create_child<engine::XROrigin3D>("XROrigin3D");
    auto* cam2 = origin2->create_child<engine::Camera3D>("XRCamera3D");
    origin2->create_child<engine::XRController3D>("LeftHand", "left_hand");
    auto* right2 = origin2->create_child<engine::XRController3D>("RightHand", "right_hand");
    f.hud->attach_to_camera(cam2);
    EXPECT_NE(f.hud->_hud_body.get(), nullptr);
    // The binding has to move to the new controller, not just the body to the new camera.
    EXPECT_EQ(f.hud->_controller.get(), right2);
    EXPECT_NE(right2->find_child("MatchHUDPointer"), nullptr);
    EXPECT_NE(f.hud->wrist_minimap.get(), nullptr);
}

TEST(MatchHudFrameTest, BindingFailuresAreLogged)
{
    HudFixture f;
    {
        engine::test::LogCapture log;
        // The camera hangs directly under the root, without an XR origin above it. Only the button
        // binding fails then: the screen body is still built, so the HUD works without
        // controllers.
        auto* cam = f.harness.root()->create_child<engine::Camera3D>("Cam");
        f.hud->attach_to_camera(cam);
        EXPECT_TRUE(log.contains("HUD_SCOREBOARD: Bind fehlgeschlagen — kein "));
        EXPECT_NE(f.hud->_hud_body.get(), nullptr);
    }
    // A second fixture with an origin but no controllers reaches the later failure, whose message
    // names the rig node that was searched.
    HudFixture g;
    engine::test::LogCapture log;
    auto* origin = g.harness.root()->create_child<engine::XROrigin3D>("Rig");
    g.hud->attach_to_camera(origin->create_child<engine::Camera3D>("Cam"));
    EXPECT_TRUE(log.contains(
        "HUD_SCOREBOARD: Bind fehlgeschlagen — rechte Hand nicht gefunden (tracker right_hand unter Rig)."));
}

}  // namespace
}  // namespace game
