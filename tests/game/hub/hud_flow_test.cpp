// The match HUD through a whole round against the fake match server on a virtual clock: each phase shows its
// layer, the spawn is picked with the right hand's laser, the round-end board shows and closes.
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/ui/label.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_server.h"
#include "game/hub/match_entry.h"
#include "game/hud/match_hud.h"
#include "game/hud/match_hud_pointer.h"
#include "game/hud/scoreboard_panel.h"
#include "game/hud/spawn_map_view.h"
#include "game/match/match_state.h"
#include "game/net/join_service.h"
#include "tests/game/hub/hub_fixture.h"
#include "tests/game/hud/hud_aim.h"
#include "tests/support/fake_match_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace game {
namespace {

using engine::Variant;

/// The layer the HUD shows, by name ("" for none).
std::string shown_layer(const MatchHUD& h)
{
    // Collects the names of all visible layers in array order, joined with "+". Two layers left up
    // together read as "play+end", so a comparison with a single name also proves that the other
    // five are hidden.
    std::string out;
    const std::pair<const engine::Control*, const char*> layers[] = {
        {h.hud_root, "play"},       {h.death_panel, "death"},
        {h.spawn_panel, "spawn"},   {h.round_start_overlay, "start"},
        {h.round_end_panel, "end"}, {h.loading_panel, "loading"},
    };
    for (const auto& [layer, name] : layers)
    {
        if (layer->is_visible())
        {
            out += out.empty() ? name : std::string("+") + name;
        }
    }
    return out;
}

TEST(HudFlowTest, FromAJoinToARoundEndWithTheLaser)
{
    // Declared first so that it is destroyed last: the directory outlives the scene whose user
    // data path points into it.
    engine::test::TempDir user_dir;
    test::HubScene scene;
    scene.context->paths.set_user_data_dir(user_dir.path());
    engine::test::FakeMatchServer server;
    ASSERT_TRUE(server.start());
    auto* service = scene.hub->create_child<JoinService>(JoinService::NODE_NAME);
    // Steps the server and the scene together on the harness's clock. The frame limit bounds each
    // wait, and callers assert the result so that a phase that never comes stops the test there.
    auto run_until = [&](const std::function<bool()>& done, int frames = 3000) {
        return server.host().run_until(scene.harness, done, frames);
    };
    server.host().run_frames(scene.harness, 70);
    MatchHUD* hud = scene.bridge->hud();
    ASSERT_NE(hud, nullptr);
    ASSERT_NE(hud->_hud_body.get(), nullptr) << "attached to the head camera";

    // Each phase's layer, as the HUD shows it right after the change.
    std::map<Phase, std::set<std::string>> seen;
    // Connected before the join starts, so the phases on the way to the spawn selection are
    // recorded too. The value is a set: a phase entered twice with different layers keeps both
    // names and fails the equality checks at the end.
    scene.state->phase_changed.connect(hud, [&](Phase p, Phase) { seen[p].insert(shown_layer(*hud)); });

    service->start_direct_join("127.0.0.1", server.host().port(), "");
    ASSERT_TRUE(run_until([&] { return scene.state->phase == Phase::SPAWN_SELECT; }));
    EXPECT_EQ(shown_layer(*hud), "spawn");

    // Aim the laser at "A2" (its layout position [20, 10]) and pull the trigger.
    auto* sim =
        engine::XRServer::of(scene.harness.tree()).find_interface<engine::SimulatedXRInterface>("Simulated");
    ASSERT_NE(sim, nullptr);
    auto* pointer = dynamic_cast<MatchHUDPointer*>(
        scene.origin->find_child(NODE_RIGHT_HAND)->find_child(MatchHUDPointer::NODE_NAME));
    ASSERT_NE(pointer, nullptr);
    // The aim goes from map position to HUD pixel to world point. The hand's place is given
    // relative to the player's origin, so it holds wherever the origin stands.
    const engine::Vector2 px = test::spawn_point_pixel(*hud, {20.0, 10.0});
    const engine::Vector3 hand = scene.origin->global_transform().xform({0.2, 1.2, -0.3});
    test::aim_right_hand(*sim, *scene.origin, hand, test::hud_pixel_world(*hud, px));
    server.host().run_frames(scene.harness, 3);
    // Asserted before the trigger is pulled, so that a laser that misses the HUD is told apart
    // from a click that has no effect.
    ASSERT_TRUE(pointer->hovering());
    int requests = 0;
    // The signal carries an index while the server gets a name: index 1 here has to arrive as "A2"
    // in the spawn_choice message below.
    scene.state->spawn_requested.connect(hud, [&](int i) {
        ++requests;
        EXPECT_EQ(i, 1);
    });
    // Held for one frame and then let go. The count is read without running another frame, and one
    // pull may give only one request.
    sim->set_button("right_hand", "trigger_click", true);
    server.host().run_frames(scene.harness, 1);
    sim->set_button("right_hand", "trigger_click", false);
    EXPECT_EQ(requests, 1);
    ASSERT_TRUE(run_until([&] { return server.host().count("spawn_choice") > 0; }));
    EXPECT_EQ(server.host().last("spawn_choice")->args.at(0).as_string(), "A2");

    ASSERT_TRUE(run_until([&] { return scene.state->phase == Phase::ACTIVE; }));
    EXPECT_EQ(shown_layer(*hud), "play");
    EXPECT_FALSE(pointer->laser()->is_visible());

    // Round end: the board with its banner.
    ASSERT_TRUE(server.host().send(*server.joined().begin(), "CombatNet", "round_end",
                                   {Variant("A"), Variant("score"), Variant(5.0)}));
    ASSERT_TRUE(run_until([&] { return scene.state->phase == Phase::ROUND_END; }));
    EXPECT_EQ(shown_layer(*hud), "end");
    EXPECT_TRUE(hud->round_end_board->round_end_shown());
    EXPECT_NE(hud->round_end_title->text().find("GEWINNT"), std::string::npos);

    EXPECT_EQ(seen[Phase::SPAWN_SELECT], std::set<std::string>{"spawn"});
    EXPECT_EQ(seen[Phase::ACTIVE], std::set<std::string>{"play"});
    EXPECT_EQ(seen[Phase::ROUND_END], std::set<std::string>{"end"});
    // For this phase only its passing is checked; no layer is demanded of it.
    EXPECT_TRUE(seen.count(Phase::ROUND_START));
    // Goes over the phases that were seen, so a loading phase is checked if it occurred but is not
    // required to occur.
    for (const auto& [phase, layers] : seen)
    {
        SCOPED_TRACE(static_cast<int>(phase));
        if (phase == Phase::MAP_LOADING || phase == Phase::ROTATION_LOAD)
        {
            EXPECT_EQ(layers, std::set<std::string>{"loading"});
        }
    }
    // Ends the join while the server and the scene still exist.
    service->cancel_join();
}

}  // namespace
}  // namespace game
