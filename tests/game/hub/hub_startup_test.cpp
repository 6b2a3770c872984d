// The hub scene's start-up: its nodes, the order of its steps with the end-of-frame queue, XR success and
// failure with the first-run gate, and the warm-up.
#include "engine/physics/collision_object.h"
#include "engine/render/environment.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/resource_cache.h"
#include "engine/scene/world_environment.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "game/effects/grenade_rig.h"
#include "game/holsters/hand_visuals.h"
#include "game/holsters/holster.h"
#include "game/holsters/hub_weapon_owner.h"
#include "game/hub/hint_plaque.h"
#include "game/hub/hub_mirror.h"
#include "game/hub/match_entry.h"
#include "game/hub/menu_pointer.h"
#include "game/hub/pistol_placeholder.h"
#include "game/hub/range_ballistics.h"
#include "game/hub/range_target.h"
#include "game/hub/startup_warmup.h"
#include "game/hub/weapon_wall.h"
#include "game/hub/wrist_menu.h"
#include "game/player/hip_belt.h"
#include "game/player/player_body.h"
#include "game/player/player_rig.h"
#include "game/player/rig_nodes.h"
#include "game/weapons/weapon_node.h"
#include "tests/game/hub/hub_scene_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace game::test {
namespace {

// Checks the hub at three levels: the nodes its scene factory builds, what start-up adds and logs,
// and the frame-by-frame course of the warm-up. Most tests build a HubSceneRun, open a log capture
// before start() so that start-up messages are caught, and then step frames to let queued work
// happen. This helper turns the order in which children were added into comparable numbers, with
// -1 for a missing child. Pointers into a hub become invalid once the scene is changed or
// reloaded.
int child_index(engine::Node* parent, std::string_view name)
{
    for (int i = 0; i < parent->get_child_count(); ++i)
    {
        if (parent->get_child(i)->name() == name)
        {
            return i;
        }
    }
    return -1;
}

// The scene is instantiated straight from a registry and never enters a tree, so this covers what
// the factory builds and not what start-up adds later.
TEST(HubScene, HasEveryNodeByNameAndKind)
{
    // There is no HubSceneRun here to do it, so the package folder and the weapon registry are set
    // up by hand before the scene is built.
    set_game_package_dir(engine::test::test_package_dir());
    WeaponRegistry::reset();
    engine::SceneRegistry registry;
    Hub::register_scene(registry);
    std::unique_ptr<engine::Node> root = registry.instantiate(Hub::SCENE_PATH);
    ASSERT_NE(dynamic_cast<Hub*>(root.get()), nullptr);
    struct Case
    {
        const char* path;
        // Gets null when the path leads nowhere. Each predicate casts or tests for null before
        // using the node, so a missing one fails its own case and the loop goes on to the next.
        bool (*kind)(engine::Node*);
    };
    const Case cases[] = {
        {"XROrigin3D",
         [](engine::Node* n) {
             return dynamic_cast<engine::XROrigin3D*>(n) != nullptr;
         }},
        {"XROrigin3D/XRCamera3D",
         [](engine::Node* n) {
             return dynamic_cast<engine::XRCamera3D*>(n) != nullptr;
         }},
        {"XROrigin3D/LeftHand/WristMenu",
         [](engine::Node* n) {
             return dynamic_cast<WristMenu*>(n) != nullptr;
         }},
        {"XROrigin3D/LeftHand/Pistol",
         [](engine::Node* n) {
             auto* owner = dynamic_cast<HubPistol*>(n);
             // Both hands carry an owner for each weapon. The placeholder flag tells them apart:
             // on for the pistol on the left and the rifle on the right, off for the two Grab
             // nodes.
             return owner != nullptr && owner->show_placeholder == true;
         }},
        {"XROrigin3D/LeftHand/RifleGrab",
         [](engine::Node* n) {
             auto* owner = dynamic_cast<HubRifle*>(n);
             return owner != nullptr && owner->show_placeholder == false;
         }},
        {"XROrigin3D/RightHand/Rifle",
         [](engine::Node* n) {
             auto* owner = dynamic_cast<HubRifle*>(n);
             return owner != nullptr && owner->show_placeholder == true;
         }},
        {"XROrigin3D/RightHand/PistolGrab",
         [](engine::Node* n) {
             auto* owner = dynamic_cast<HubPistol*>(n);
             return owner != nullptr && owner->show_placeholder == false;
         }},
        {"XROrigin3D/RightHand/MenuPointer",
         [](engine::Node* n) {
             return dynamic_cast<MenuPointer*>(n) != nullptr;
         }},
        {"XROrigin3D/RightHand/MenuPointer/Laser",
         [](engine::Node* n) {
             return n != nullptr;
         }},
        {"XROrigin3D/Locomotion",
         [](engine::Node* n) {
             return dynamic_cast<PlayerRig*>(n) != nullptr;
         }},
        {"XROrigin3D/Belt",
         [](engine::Node* n) {
             return dynamic_cast<HipBelt*>(n) != nullptr;
         }},
        {"XROrigin3D/HipSlot",
         [](engine::Node* n) {
             return dynamic_cast<HipSlot*>(n) != nullptr;
         }},
        {"XROrigin3D/HipSlotL",
         [](engine::Node* n) {
             return dynamic_cast<HipSlot*>(n) != nullptr;
         }},
        {"XROrigin3D/BackSlot",
         [](engine::Node* n) {
             return dynamic_cast<BackSlot*>(n) != nullptr;
         }},
        {"XROrigin3D/HandVisuals",
         [](engine::Node* n) {
             return dynamic_cast<HandVisuals*>(n) != nullptr;
         }},
        {"SpawnPlatform/RangeBoard",
         [](engine::Node* n) {
             return dynamic_cast<RangeBoard*>(n) != nullptr;
         }},
        {"Range/Ballistics",
         [](engine::Node* n) {
             return dynamic_cast<RangeBallistics*>(n) != nullptr;
         }},
        {"Range/Target25",
         [](engine::Node* n) {
             return dynamic_cast<RangeTarget*>(n) != nullptr && n->get_node("TorsoZone") != nullptr &&
                    n->get_node("HeadZone") != nullptr;
         }},
        {"WeaponWall",
         [](engine::Node* n) {
             auto* wall = dynamic_cast<WeaponWall*>(n);
             // Both walls have the same type, so the cast alone would not notice if they were
             // swapped; the filter does.
             return wall != nullptr && wall->filter == WeaponWall::Filter::RELOADABLE;
         }},
        {"WeaponWallOpen",
         [](engine::Node* n) {
             auto* wall = dynamic_cast<WeaponWall*>(n);
             return wall != nullptr && wall->filter == WeaponWall::Filter::NOT_RELOADABLE;
         }},
        {"HintPlaque_menu",
         [](engine::Node* n) {
             return dynamic_cast<HintPlaque*>(n) != nullptr && n->get_node("OkArea") != nullptr;
         }},
        {"WorldEnvironment",
         [](engine::Node* n) {
             return dynamic_cast<engine::WorldEnvironment*>(n) != nullptr;
         }},
        {"StartupWarmup",
         [](engine::Node* n) {
             return dynamic_cast<StartupWarmup*>(n) != nullptr;
         }},
        {"Decor/PistolPlaceholder/Model",
         [](engine::Node* n) {
             // The pistol's own model, not an empty stand-in.
             auto* model = dynamic_cast<engine::Node3D*>(n);
             return model != nullptr && WeaponNode::mesh_extent(model, engine::Transform3D()).size.z > 0.1;
         }},
        {"Ground",
         [](engine::Node* n) {
             return n != nullptr;
         }},
        {"GroundBody",
         [](engine::Node* n) {
             return dynamic_cast<engine::StaticBody*>(n) != nullptr;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_TRUE(c.kind(root->get_node(c.path)));
    }
    // HipSlot and HipSlotL pass the same cast in the table, so the side needs a check of its own.
    auto* left = dynamic_cast<HipSlot*>(root->get_node("XROrigin3D/HipSlotL"));
    ASSERT_NE(left, nullptr);
    EXPECT_TRUE(left->is_left());
}

// Runs with default options: a working OpenXR interface and no finished first run, which is why
// the flow must stand on its welcome page. The single frame inside start() is enough for the
// queued nodes to be there.
TEST(HubStartup, RunsEveryStepWithTheEndOfFrameQueueAfterTheFirstRunGate)
{
    HubSceneRun run;
    engine::test::LogCapture log;
    Hub* hub = run.start();
    ASSERT_NE(hub, nullptr);
    EXPECT_TRUE(hub->xr_ok());
    // 90.0 is the highest of the three rates the fixture offers (72, 90, 80).
    EXPECT_TRUE(log.contains("XR_OK: OpenXR initialized, refresh=90.0"));
    ASSERT_NE(hub->wrist_menu_node(), nullptr);
    EXPECT_NE(hub->locomotion(), nullptr);
    EXPECT_NE(hub->range_board(), nullptr);
    // Comparing the whole vector also fixes the order of the pages and rules out extra ones.
    EXPECT_EQ(hub->wrist_menu_node()->page_keys(), (std::vector<std::string>{"attach", "loadout"}));
    EXPECT_NE(hub->loadout_menu(), nullptr);
    EXPECT_NE(hub->attach_page(), nullptr);
    EXPECT_TRUE(log.contains("HUB: Loadout-Menü bereit — Katalog"));
    auto* origin = hub->find_child<engine::XROrigin3D>(NODE_XR_ORIGIN);
    // Two PlayerBody nodes hang under the origin and are told apart by name: this one has head,
    // arms and body switched off, the other is the ego view without its belt.
    auto* visuals = origin->find_child<PlayerBody>(PlayerBody::NODE_BODY_VISUALS);
    ASSERT_NE(visuals, nullptr);
    EXPECT_FALSE(visuals->show_head);
    EXPECT_FALSE(visuals->show_arms);
    EXPECT_FALSE(visuals->show_body);
    auto* ego = origin->find_child<PlayerBody>(PlayerBody::NODE_EGO_BODY);
    ASSERT_NE(ego, nullptr);
    EXPECT_TRUE(ego->ego_view);
    EXPECT_FALSE(ego->show_belt);
    EXPECT_TRUE(static_cast<bool>(run.party->tracking_provider));
    auto* mirror = dynamic_cast<engine::Node3D*>(hub->get_node("SpawnPlatform/Mirror"));
    ASSERT_NE(mirror, nullptr);
    EXPECT_NEAR(mirror->position().x, 3.3, 1e-9);
    // The queue: the first-run flow (added at once) comes before the match entry and the grenade rig.
    const int flow = child_index(hub, FirstRunFlow::NODE_NAME);
    const int entry = child_index(hub, MatchEntry::NODE_NAME);
    const int rig = child_index(hub, Hub::NODE_GRENADE_RIG);
    // Checking the flow alone for -1 is enough. The next two lines need entry > flow >= 0 and rig
    // > entry, so a missing node with index -1 fails there too.
    ASSERT_GE(flow, 0);
    EXPECT_GT(entry, flow);
    EXPECT_GT(rig, entry);
    auto* first_run = hub->find_child<FirstRunFlow>(FirstRunFlow::NODE_NAME);
    EXPECT_EQ(first_run->page(), FirstRunFlow::PAGE_WELCOME);
    // The parts behind the names: the mirror, the grenade rig, the belt on the body's hips, the board.
    EXPECT_NE(dynamic_cast<HubMirror*>(mirror), nullptr);
    EXPECT_NE(dynamic_cast<GrenadeRig*>(hub->get_node(Hub::NODE_GRENADE_RIG)), nullptr);
    // Searched by group over the whole tree and not by path, so a second belt anywhere in it would
    // fail the count.
    const std::vector<engine::Node*> belts = run.harness.tree().get_nodes_in_group("hip_belt");
    ASSERT_EQ(belts.size(), 1U);
    auto* belt = dynamic_cast<HipBelt*>(belts.front());
    ASSERT_NE(belt, nullptr);
    EXPECT_TRUE(belt->is_body_anchored());
    // Sends one hit through the hub and reads it back from the board. The board is fresh in this
    // run, so the count must be exactly 1.
    hub->report_hit(24.5, 0.26, "body", "Target25");
    auto* board = dynamic_cast<RangeBoard*>(hub->range_board());
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->hits(), 1);
    EXPECT_NE(board->text().find("Ziel: Target25"), std::string::npos);
}

// Each block destroys its run before the next one is built, because the fixture's constructor
// resets state shared by the whole process.
TEST(HubStartup, SettingsGetTheInterfaceAndWithoutThemTheHighestRateIsUsed)
{
    {
        HubSceneRun run(HubSceneOptions{.settings = true});
        Hub* hub = run.start();
        ASSERT_NE(hub, nullptr);
        EXPECT_EQ(run.settings->xr_interface, run.sim);
    }
    {
        HubSceneRun run;
        (void)run.start();
        EXPECT_DOUBLE_EQ(run.sim->get_display_refresh_rate(), 90.0);
    }
}

// The counterpart to the default run, where the flow is already a child when start() returns;
// looking at the same moment here makes its absence meaningful.
TEST(HubStartup, WithXrAndAFinishedFirstRunNoFlowShows)
{
    HubSceneRun run(HubSceneOptions{.first_run_done = true});
    Hub* hub = run.start();
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(hub->find_child(FirstRunFlow::NODE_NAME), nullptr);
}

// Covers three ways to have no usable OpenXR: registered but not initialised, initialised under
// another name, and no interface at all. The first two have the first run finished, so the error
// page must win over that flag; in the third it must replace the welcome page.
TEST(HubStartup, XrFailureShowsTheErrorPageEvenAfterAFinishedFirstRunAndRetryReloads)
{
    struct Case
    {
        const char* name;
        HubSceneOptions options;
    };
    const Case cases[] = {
        {"not initialised", {.xr_initialised = false, .first_run_done = true}},
        {"other name", {.xr_name = "Simulated", .first_run_done = true}},
        {"none", {.xr_name = "", .first_run_done = false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HubSceneRun run(c.options);
        engine::test::LogCapture log;
        Hub* hub = run.start();
        ASSERT_NE(hub, nullptr);
        EXPECT_TRUE(log.contains("XR_FAIL: OpenXR not initialized"));
        EXPECT_FALSE(hub->xr_ok());
        auto* flow = hub->find_child<FirstRunFlow>(FirstRunFlow::NODE_NAME);
        ASSERT_NE(flow, nullptr);
        EXPECT_EQ(flow->page(), FirstRunFlow::PAGE_XR_ERROR);
        // The rest of the hub came up all the same.
        EXPECT_NE(hub->find_child(MatchEntry::NODE_NAME), nullptr);
        // An ObjectRef empties when its object is destroyed. Comparing raw pointers would not do,
        // since the new hub could land at the old address.
        engine::ObjectRef<Hub> old(hub);
        // From the frames that follow, hub and flow point at destroyed objects, so the checks
        // after them go through run.hub().
        flow->retry_requested.emit();
        run.harness.step_frames(2);
        EXPECT_FALSE(old);
        ASSERT_NE(run.hub(), nullptr);
        // A retry does not repair the headset: the cause of the failure is still there, so the new
        // hub shows the flow again.
        EXPECT_NE(run.hub()->find_child(FirstRunFlow::NODE_NAME), nullptr);
    }
}

// Finishing the flow removes it although XR never came up, and the hub stays the current scene.
TEST(HubStartup, ContinuingWithoutVrClosesTheFlow)
{
    HubSceneRun run(HubSceneOptions{.xr_initialised = false});
    Hub* hub = run.start();
    auto* flow = hub->find_child<FirstRunFlow>(FirstRunFlow::NODE_NAME);
    ASSERT_NE(flow, nullptr);
    flow->finished.emit();
    run.harness.step_frames(1);
    EXPECT_EQ(hub->find_child(FirstRunFlow::NODE_NAME), nullptr);
}

TEST(HubStartup, OpenLoadoutMenuShowsTheLoadoutPage)
{
    HubSceneRun run;
    Hub* hub = run.start();
    ASSERT_TRUE(hub->open_loadout_menu());
    EXPECT_TRUE(hub->wrist_menu_node()->is_open());
    // The page object exists right after start-up, so a non-null pointer proves little here. Being
    // attached to a parent and built is what opening adds.
    EXPECT_EQ(hub->loadout_menu()->parent() != nullptr, true);
    EXPECT_TRUE(hub->loadout_menu()->is_built());
}

TEST(StartupWarmupTest, TakesFourteenFramesAndRunsOnce)
{
    HubSceneRun run;
    engine::test::LogCapture log;
    Hub* hub = run.start();
    auto* warmup = hub->find_child<StartupWarmup>(StartupWarmup::NODE_NAME);
    ASSERT_NE(warmup, nullptr);
    EXPECT_EQ(warmup->state(), StartupWarmup::State::RUNNING);
    // The hub has already started the warm-up, so this is a second call while it runs; it must not
    // lead to a second completion line.
    warmup->start();
    int frames = 0;
    // The log is read before each step, so frames includes the one that wrote the line. The cap of
    // 40 ends the loop if the line never comes, and the count then fails the comparison with
    // FRAMES_TOTAL.
    while (!log.contains("WARMUP: fertig") && frames < 40)
    {
        run.harness.step_frames(1);
        ++frames;
    }
    EXPECT_EQ(frames, StartupWarmup::FRAMES_TOTAL);
    EXPECT_EQ(log.count("WARMUP: fertig"), 1U);
    EXPECT_EQ(warmup->state(), StartupWarmup::State::DONE);
    // The cache holds the loaded scenes: each with its weapon's model, the one a wall take instances.
    ASSERT_EQ(StartupWarmup::scene_cache().size(), 2U);
    auto& models = run.harness.tree().extension<engine::ResourceCache>();
    for (const StartupWarmup::LoadedScene& loaded : StartupWarmup::scene_cache())
    {
        SCOPED_TRACE(loaded.path);
        ASSERT_NE(loaded.model, nullptr);
    }
    // Compares pointers, not contents: a later load has to return the very model the warm-up
    // holds, or the early loading would have gained nothing. The cache keeps a fixed order, with
    // the M40 first and the pistol second.
    EXPECT_EQ(StartupWarmup::scene_cache()[0].model,
              models.load_model(WeaponRegistry::get_def("m40")->model_path));
    EXPECT_EQ(StartupWarmup::scene_cache()[1].model,
              models.load_model(WeaponRegistry::get_def("pistol1")->model_path));
    run.harness.step_frames(1);
    EXPECT_TRUE(warmup->ghosts().empty());
    // Starting again after DONE must do nothing. Twenty frames are more than a full run of
    // fourteen, so a repeat would have logged its second line by then.
    warmup->start();
    run.harness.step_frames(20);
    EXPECT_EQ(log.count("WARMUP: fertig"), 1U);
}

// Runs the warm-up without a hub, in a bare tree where just the M40 scene is registered, so the
// pistol is the missing one.
TEST(StartupWarmupTest, StopsQuietlyWhenLeavingTheTreeAndSkipsMissingScenes)
{
    engine::test::TreeHarness harness;
    engine::test::LogCapture log;
    M40Weapon::register_scene(harness.tree().scene_registry());
    auto* warmup = harness.root()->create_child<StartupWarmup>(StartupWarmup::NODE_NAME);
    warmup->start();
    harness.step_frames(20);
    EXPECT_EQ(log.count("WARMUP: Szene fehlt, übersprungen: scenes/weapons/pistol"), 1U);
    EXPECT_EQ(log.count("WARMUP: fertig"), 1U);

    // Taken out of the tree after one of the first five waits it stops quietly; during the last wait it still
    // finishes and releases its ghosts.
    for (const auto& [frames_in, finishes] :
         {std::pair{4, false}, std::pair{StartupWarmup::FRAMES_TOTAL - 1, true}})
    {
        SCOPED_TRACE(frames_in);
        // Drops the lines of the previous round, so the counts below belong to this node alone.
        log.clear();
        auto* other = harness.root()->create_child<StartupWarmup>("Other");
        other->start();
        harness.step_frames(frames_in);
        const std::vector<engine::Node3D*> ghosts = other->ghosts();
        // One ghost and not two, because the pistol scene is missing and leaves none.
        ASSERT_EQ(ghosts.size(), 1U);
        const engine::ObjectRef<engine::Node3D> ghost(ghosts.front());
        // Holding the returned pointer keeps the node alive outside the tree. If it were dropped,
        // the node would be destroyed and other->state() below would read freed memory.
        std::unique_ptr<engine::Node> removed = harness.root()->remove_child(other);
        harness.step_frames(20);
        EXPECT_EQ(log.count("WARMUP: fertig"), finishes ? 1U : 0U);
        EXPECT_EQ(other->state(), finishes ? StartupWarmup::State::DONE : StartupWarmup::State::RUNNING);
        // Taken out after 4 frames, the warm-up stays RUNNING and its ghost still exists; taken
        // out after 13 of 14, it reaches DONE and the ghost is gone.
        EXPECT_EQ(static_cast<bool>(ghost), !finishes);
    }
}

TEST(StartupWarmupTest, AGhostReleasedByARestartIsSkipped)
{
    HubSceneRun run;
    engine::test::LogCapture log;
    Hub* hub = run.start();
    auto* warmup = hub->find_child<StartupWarmup>(StartupWarmup::NODE_NAME);
    // Far enough in for a ghost to exist and early enough that the warm-up still has frames to go.
    run.harness.step_frames(4);
    const std::vector<engine::Node3D*> ghosts = warmup->ghosts();
    ASSERT_FALSE(ghosts.empty());
    // Frees the ghost behind the warm-up's back. The list it works from must cope with an entry
    // that has died, and the run must still complete exactly once.
    ghosts.front()->queue_free();
    run.harness.step_frames(20);
    EXPECT_EQ(log.count("WARMUP: fertig"), 1U);
}

TEST(HubStartup, TestRunSwitchesAwayAndBuildsNothing)
{
    HubSceneRun run;
    // Set after the fixture is built but before the hub is entered. This works because the tree
    // shares the context object with the run.
    run.context->command_line = engine::CommandLine({"--", "--testmap=maps/x.vtmap"});
    // A plain node takes the place of the test map scene, so the test sees the switch itself
    // without loading a map.
    run.harness.tree().scene_registry().register_scene(
        Hub::TESTMAP_SCENE_PATH, [] { return std::make_unique<engine::Node3D>("Testmap"); });
    engine::test::LogCapture log;
    // Changes the scene directly because start() returns a Hub, while this run is meant to end in
    // another scene.
    run.harness.tree().change_scene(Hub::SCENE_PATH);
    run.harness.step_frames(3);
    EXPECT_EQ(run.harness.tree().current_scene()->name(), "Testmap");
    // Start-up logs one of these two lines whenever it gets as far as XR, so having neither shows
    // that it turned away before that step.
    EXPECT_FALSE(log.contains("XR_OK"));
    EXPECT_FALSE(log.contains("XR_FAIL"));
}

}  // namespace
}  // namespace game::test

namespace game::test {
namespace {

TEST(HubStartup, HubSkyBecomesThePackPanorama)
{
    HubSceneRun run;
    engine::test::LogCapture log;
    Hub* hub = run.start();
    ASSERT_NE(hub, nullptr);
    EXPECT_TRUE(log.contains("HUB: Pack-Skybox aktiv (assets/textures/military_desert/Skybox_3.png)"));
    auto* node = hub->find_child<engine::WorldEnvironment>(Hub::NODE_HUB_ENVIRONMENT);
    ASSERT_NE(node, nullptr);
    // Borrowed from the node, so it is valid while the hub lives.
    const engine::Environment* env = node->environment().get();
    EXPECT_NE(dynamic_cast<const engine::PanoramaSkyMaterial*>(env->sky->sky_material.get()), nullptr);
    EXPECT_EQ(env->tonemap_mode, engine::Environment::ToneMapper::ACES);
    EXPECT_DOUBLE_EQ(env->fog_sky_affect, 0.2);
    // Start-up ran a single time; setting up the sky did not trigger it again.
    EXPECT_EQ(log.count("XR_OK"), 1U);
}

TEST(HubStartup, ReportHitWithoutABoardDoesNothingAndWithoutAWristMenuNoPagesExist)
{
    HubSceneRun run;
    // A hub with nothing but an XR origin, registered under a path of its own so that the real hub
    // scene stays untouched.
    run.harness.tree().scene_registry().register_scene("scenes/test/bare_hub", [] {
        auto hub = std::make_unique<Hub>();
        hub->create_child<engine::XROrigin3D>(NODE_XR_ORIGIN);
        return std::unique_ptr<engine::Node>(std::move(hub));
    });
    run.harness.tree().change_scene("scenes/test/bare_hub");
    run.harness.step_frames(2);
    Hub* hub = run.hub();
    ASSERT_NE(hub, nullptr);
    // There is no board to read a result from; the check is that the call returns without touching
    // a null pointer.
    hub->report_hit(100.0, 0.5, "body", "Target");
    EXPECT_EQ(hub->loadout_menu(), nullptr);
    EXPECT_EQ(hub->attach_page(), nullptr);
    EXPECT_FALSE(hub->open_loadout_menu());
    // The missing parts do not stop start-up: the match entry, which comes late in the queue, is
    // still added.
    EXPECT_NE(hub->find_child(MatchEntry::NODE_NAME), nullptr);
}

}  // namespace
}  // namespace game::test
