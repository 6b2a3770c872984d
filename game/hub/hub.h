// Hub: the controller on the root of the start scene `scenes/hub/hub`.
#pragma once

#include "engine/core/object.h"
#include "engine/scene/node_3d.h"
#include "game/hub/loadout_attach_page.h"
#include "game/hub/loadout_menu.h"
#include "game/hub/range_ballistics.h"
#include "game/hub/wrist_menu.h"
#include "game/player/wrist_menu_control.h"

#include <string>
#include <string_view>

namespace engine {
class Control;
class SceneRegistry;
}  // namespace engine

namespace game {

class WristMenu;
class LoadoutMenu;
class LoadoutAttachPage;

/// The hub the game starts in. It stays loaded for the whole run: every match world is built as its child.
/// When the node is ready it brings the client up once, in this order: test-run switch, hub sky, XR
/// set-up, lookups, wrist menu with its two loadout pages, rig, menu pointer, weapon owners, weapon walls,
/// the two player bodies, mirror, belt (end of frame), warm-up, hint plaques, match entry (end of frame),
/// grenade rig (end of frame), first stowing (end of frame), first-run gate (at once). The calls put off to
/// the end of the frame run in that queue order, after the first-run flow is in the tree.
///
/// With XR missing or not initialised the whole hub still comes up in the flat window and the first-run
/// flow shows its XR error page, also after a finished first run; its retry reloads the scene.
class Hub : public engine::Node3D, public WristMenuHost, public RangeHitReceiver
{
public:
    static constexpr std::string_view SCENE_PATH = "scenes/hub/hub";
    static constexpr std::string_view NODE_NAME = "Hub";
    static constexpr std::string_view TESTMAP_SCENE_PATH = "scenes/testmap";
    static constexpr std::string_view XR_INTERFACE_NAME = "OpenXR";
    static constexpr std::string_view PAGE_LOADOUT = "loadout";
    static constexpr std::string_view PAGE_ATTACH = "attach";
    static constexpr std::string_view TITLE_LOADOUT = "Startausrüstung";
    static constexpr std::string_view TITLE_ATTACH = "Aufsätze";
    static constexpr std::string_view NODE_HUB_ENVIRONMENT = "WorldEnvironment";
    static constexpr std::string_view NODE_WARMUP = "StartupWarmup";
    static constexpr std::string_view NODE_SPAWN_PLATFORM = "SpawnPlatform";
    static constexpr std::string_view NODE_MIRROR = "Mirror";
    static constexpr std::string_view NODE_GRENADE_RIG = "GrenadeRig";

    Hub();

    /// Registers `scenes/hub/hub`: the hub with every node of its scene (see hub_scene.cpp).
    static void register_scene(engine::SceneRegistry& registry);

    /// Whether the start-up went to the test run.
    [[nodiscard]] bool switched_to_test_run() const { return _test_run; }

    [[nodiscard]] WristMenuControl* wrist_menu() const override;
    [[nodiscard]] WristMenu* wrist_menu_node() const { return _wrist_menu.get(); }
    [[nodiscard]] engine::Node3D* locomotion() const { return _locomotion.get(); }
    [[nodiscard]] engine::Node3D* range_board() const { return _range_board.get(); }
    [[nodiscard]] LoadoutMenu* loadout_menu() const { return _loadout_menu.get(); }
    [[nodiscard]] LoadoutAttachPage* attach_page() const { return _attach_page.get(); }
    /// True when the XR interface was found initialised at start-up.
    [[nodiscard]] bool xr_ok() const { return _xr_ok; }

    /// Passes a range hit to the range board's statistics; nothing without a board.
    void report_hit(double distance_m, double drop_m, std::string_view zone,
                    std::string_view target_name) override;
    /// False without wrist menu or loadout page; else opens the menu on page "loadout".
    bool open_loadout_menu();

protected:
    void _ready() override;

private:
    void _setup_sky();
    void _setup_xr();
    void _wire_loadout_pages();
    void _add_bodies(engine::Node3D* origin);
    void _first_run_gate();

    bool _started = false;
    bool _test_run = false;
    bool _xr_ok = false;
    engine::ObjectRef<WristMenu> _wrist_menu;
    engine::ObjectRef<engine::Node3D> _locomotion;
    engine::ObjectRef<engine::Node3D> _range_board;
    engine::ObjectRef<LoadoutMenu> _loadout_menu;
    engine::ObjectRef<LoadoutAttachPage> _attach_page;
};

}  // namespace game
