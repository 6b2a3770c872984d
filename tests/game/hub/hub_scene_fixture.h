// The real hub scene in a client tree: its services (MatchState, Weather, MatchBridge, Voice, Party and,
// when asked, Settings), the weapon and first-run scenes, a simulated headset and a fresh user folder.
#pragma once

#include "engine/core/engine_context.h"
#include "engine/core/scene_tree.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_server.h"
#include "game/bridge/match_bridge.h"
#include "game/catalog/game_package.h"
#include "game/catalog/weapon_registry.h"
#include "game/hub/hub.h"
#include "game/match/match_state.h"
#include "game/menus/first_run_flow.h"
#include "game/net/party.h"
#include "game/player/local_store.h"
#include "game/player/settings.h"
#include "game/voice/voice.h"
#include "game/weapons/loadout_store.h"
#include "game/weapons/m40_weapon.h"
#include "game/weapons/pistol_weapon.h"
#include "game/world/weather.h"
#include "tests/support/package_dir.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <memory>
#include <string>

namespace game::test {

// Assembles a client tree with the services, scene factories and simulated headset the hub needs,
// and lets a test decide when the hub starts. All options are read in the run's constructor;
// start() then changes the scene and steps one frame. Between the two a test can still edit the
// context or register further scenes. The raw pointers handed out point at objects owned by the
// tree, so they must not outlive the run.
struct HubSceneOptions
{
    std::string xr_name = "OpenXR";  ///< the simulated interface's name ("" for none)
    bool xr_initialised = true;
    bool settings = false;
    bool first_run_done = false;
};

struct HubSceneRun
{
    explicit HubSceneRun(const HubSceneOptions& options = {})
    {
        context->paths = engine::UserPaths(dir.path(), engine::test::test_package_dir());
        // These stores and the registry are reached through static calls, so values from an
        // earlier run in the same process could leak into this one.
        LocalStore::reset_class_state();
        LoadoutStore::clear_map_loadout();
        LoadoutStore::set_user_dir(dir.path());
        set_game_package_dir(engine::test::test_package_dir());
        WeaponRegistry::reset();
        if (options.first_run_done)
        {
            // A short-lived store writes the flag to the temporary folder, so the hub finds it as
            // saved data, as after a real earlier session.
            LocalStore store(dir.path(), harness.tree().clock());
            store.load_store();
            store.first_run_done = true;
            (void)store.save_store();
        }
        harness.tree().set_context(context);
        // With an empty name no interface exists: sim stays null and xr_initialised has no effect.
        if (!options.xr_name.empty())
        {
            sim = static_cast<engine::SimulatedXRInterface*>(
                engine::XRServer::of(harness.tree())
                    .add_interface(std::make_unique<engine::SimulatedXRInterface>(options.xr_name)));
            // The highest rate sits in the middle, so picking the first (72) or the last (80) does
            // not pass for picking the highest (90).
            sim->set_available_display_refresh_rates({72.0, 90.0, 80.0});
            if (options.xr_initialised)
            {
                sim->initialize();
            }
        }
        engine::SceneTree& tree = harness.tree();
        if (options.settings)
        {
            settings = static_cast<Settings*>(tree.add_service(std::make_unique<Settings>()));
        }
        (void)tree.add_service(std::make_unique<MatchState>());
        (void)tree.add_service(std::make_unique<Weather>());
        bridge = static_cast<MatchBridge*>(tree.add_service(std::make_unique<MatchBridge>()));
        voice = static_cast<Voice*>(tree.add_service(std::make_unique<Voice>()));
        party = static_cast<Party*>(tree.add_service(std::make_unique<Party>()));
        Hub::register_scene(tree.scene_registry());
        FirstRunFlow::register_scene(tree.scene_registry());
        M40Weapon::register_scene(tree.scene_registry());
        PistolWeapon::register_scene(tree.scene_registry());
    }

    /// Switches to the hub scene; the start-up runs when it enters the tree.
    Hub* start()
    {
        harness.tree().change_scene(Hub::SCENE_PATH);
        harness.step_frames(1);
        return hub();
    }

    // Looked up afresh on each call and null when another scene is current; after a reload, use
    // this instead of an older pointer.
    [[nodiscard]] Hub* hub() { return dynamic_cast<Hub*>(harness.tree().current_scene()); }

    // Declared before the harness and so destroyed after it: the folder still exists while the
    // tree shuts down.
    engine::test::TempDir dir;
    std::shared_ptr<engine::EngineContext> context = std::make_shared<engine::EngineContext>();
    engine::test::TreeHarness harness;
    engine::SimulatedXRInterface* sim = nullptr;
    Settings* settings = nullptr;
    MatchBridge* bridge = nullptr;
    Voice* voice = nullptr;
    Party* party = nullptr;
};

}  // namespace game::test
