// Hub: start-up order of the hub scene.
#include "game/hub/hub.h"

#include "engine/core/engine_context.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/text_format.h"
#include "engine/core/variant.h"
#include "engine/io/image.h"
#include "engine/render/environment.h"
#include "engine/render/texture.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/viewport.h"
#include "engine/scene/world_environment.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_interface.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_server.h"
#include "game/catalog/game_package.h"
#include "game/holsters/hub_weapon_owner.h"
#include "game/holsters/loadout_stow.h"
#include "game/hub/hub_parts.h"
#include "game/hub/loadout_attach_page.h"
#include "game/hub/loadout_menu.h"
#include "game/hub/match_entry.h"
#include "game/hub/menu_pointer.h"
#include "game/hub/startup_warmup.h"
#include "game/hub/wrist_menu.h"
#include "game/menus/first_run_flow.h"
#include "game/net/party.h"
#include "game/player/hip_belt.h"
#include "game/player/local_store.h"
#include "game/player/player_body.h"
#include "game/player/player_rig.h"
#include "game/player/rig_nodes.h"
#include "game/player/settings.h"
#include "game/weapons/loadout_store.h"
#include "game/world/testmap_mode.h"
#include "game/world/weather_presets.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace game {

namespace {

constexpr engine::Vector3 MIRROR_POSITION{3.3, 0.0, 0.0};
constexpr engine::Color HUB_FOG_LIGHT{0.93, 0.8, 0.66, 1.0};
constexpr double HUB_FOG_SKY_AFFECT = 0.2;

}  // namespace

Hub::Hub()
    : engine::Node3D(NODE_NAME)
{
}

WristMenuControl* Hub::wrist_menu() const
{
    return _wrist_menu.get();
}

// Runs the start-up steps in a fixed order, since later ones use what earlier ones found: the
// lookups of step 4 feed steps 5 to 7, and the XR result of step 3 decides what the first-run gate
// does. Deferred steps run after this method has returned, in the order they were queued. A
// missing scene node skips its own step and leaves the rest going.
void Hub::_ready()
{
    // A second run would connect the handlers and add bodies, mirror and menu pages again.
    if (_started)
    {
        return;
    }
    _started = true;
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return;
    }
    // 1. A test run started by the map editor brings up nothing of the hub: no XR, no menus, no bodies.
    if (TestmapMode::active(*tree))
    {
        _test_run = true;
        tree->change_scene(TESTMAP_SCENE_PATH);
        return;
    }
    // 2., 3.
    _setup_sky();
    _setup_xr();
    // 4. Lookups.
    auto* origin = find_child<engine::XROrigin3D>(NODE_XR_ORIGIN);
    // Without an origin the wrist menu, rig, pointer, body and belt steps have nothing to work on
    // and are passed over.
    if (origin != nullptr)
    {
        _wrist_menu = engine::ObjectRef<WristMenu>(
            dynamic_cast<WristMenu*>(origin->get_node(std::string(NODE_LEFT_HAND) + "/WristMenu")));
        _locomotion = engine::ObjectRef<engine::Node3D>(origin->find_child<PlayerRig>(NODE_LOCOMOTION));
    }
    _range_board = engine::ObjectRef<engine::Node3D>(
        dynamic_cast<engine::Node3D*>(get_node("SpawnPlatform/RangeBoard")));
    // 5. Wrist menu and its two loadout pages.
    if (WristMenu* menu = _wrist_menu.get())
    {
        menu->setup(this);
        _wire_loadout_pages();
    }
    // 6. Rig.
    if (auto* rig = dynamic_cast<PlayerRig*>(_locomotion.get()))
    {
        rig->setup(this);
    }
    // 7. Menu pointer.
    if (origin != nullptr)
    {
        if (auto* pointer =
                dynamic_cast<MenuPointer*>(origin->get_node(std::string(NODE_RIGHT_HAND) + "/MenuPointer")))
        {
            pointer->setup(this);
        }
    }
    // 8. Weapon owners under the hub, in tree order.
    for (engine::Node* node : tree->get_nodes_in_group("weapon_slot"))
    {
        // Groups span the whole tree, so owners outside this hub are filtered out.
        if (auto* owner = dynamic_cast<HubWeaponOwner*>(node); owner != nullptr && is_ancestor_of(owner))
        {
            owner->setup(this);
        }
    }
    // 9. Weapon walls.
    for (std::string_view name : {"WeaponWall", "WeaponWallOpen"})
    {
        if (engine::Node* wall = find_child(name))
        {
            (void)setup_weapon_wall(wall, this);
        }
    }
    // 10., 11. The two player bodies.
    if (origin != nullptr)
    {
        // Comes before the belt is queued, because the belt attaches to a body's hips.
        _add_bodies(origin);
    }
    // 12. Mirror.
    if (auto* platform = find_child<engine::Node3D>(NODE_SPAWN_PLATFORM))
    {
        std::unique_ptr<engine::Node3D> made = make_mirror();
        made->set_name(NODE_MIRROR);
        made->set_position(MIRROR_POSITION);
        made->set_rotation({0.0, -std::numbers::pi / 2.0, 0.0});
        engine::Node* mirror = platform->add_child(std::move(made));
        setup_mirror(mirror, origin);
    }
    // 13. Belt: hangs on the body's hips at the end of the frame, before anything is stowed on it.
    engine::ObjectRef<Hub> self(this);
    // Deferred calls hold weak references, because the hub or the belt may be gone by the end of
    // the frame.
    engine::ObjectRef<HipBelt> belt(origin != nullptr ? origin->find_child<HipBelt>(HipBelt::NODE_NAME)
                                                      : nullptr);
    tree->call_deferred(this, [belt] {
        if (HipBelt* b = belt.get())
        {
            b->_try_attach_body();
        }
    });
    // 14. Warm-up.
    if (auto* warmup = find_child<StartupWarmup>(NODE_WARMUP))
    {
        warmup->start();
    }
    // 15. Hint plaques.
    for (engine::Node* plaque : tree->get_nodes_in_group("hint_plaques"))
    {
        (void)load_plaque_state(plaque);
    }
    // 16. Match entry, 17. grenade rig, 18. first stowing: all at the end of the frame, in this order.
    tree->call_deferred(this, [self] {
        if (Hub* hub = self.get())
        {
            hub->add_child(std::make_unique<MatchEntry>());
        }
    });
    tree->call_deferred(this, [self] {
        if (Hub* hub = self.get())
        {
            std::unique_ptr<engine::Node3D> rig = make_grenade_rig();
            rig->set_name(NODE_GRENADE_RIG);
            hub->add_child(std::move(rig));
        }
    });
    tree->call_deferred(this, [self] {
        // The tree is checked too, as the hub can be alive but already taken out of it.
        if (Hub* hub = self.get(); hub != nullptr && hub->get_tree() != nullptr)
        {
            LoadoutStow::stow_loadout(*hub->get_tree());
        }
    });
    // 19. First-run gate, at once.
    _first_run_gate();
}

// Swaps in the panorama from the game package if it is listed there, resolves to a file and
// decodes; a failure at one of these leaves the scene's environment as it was, with a log line.
void Hub::_setup_sky()
{
    const std::string path(WeatherPresets::PANORAMA_SKY_PATH);
    std::shared_ptr<engine::Texture2D> panorama;
    if (game_package_has(path))
    {
        if (const std::optional<std::string> file = game_package_file(path))
        {
            engine::ImageLoadResult loaded = engine::load_image(*file);
            if (loaded.ok)
            {
                panorama = engine::Texture2D::create_from_image(loaded.image, true);
            }
        }
    }
    if (panorama == nullptr)
    {
        engine::log_info("HUB: Pack-Skybox nicht gefunden — ProceduralSky-Fallback bleibt aktiv");
        return;
    }
    auto* node = find_child<engine::WorldEnvironment>(NODE_HUB_ENVIRONMENT);
    engine::Environment* env = node != nullptr ? node->environment().get() : nullptr;
    if (env == nullptr || env->sky == nullptr)
    {
        return;
    }
    auto material = std::make_shared<engine::PanoramaSkyMaterial>();
    material->panorama = panorama;
    material->energy_multiplier = 1.0;
    // Tone mapping and fog change only along with the sky material, so the fallback sky keeps the
    // values the scene gave it.
    env->sky->sky_material = std::move(material);
    env->tonemap_mode = engine::Environment::ToneMapper::ACES;
    env->fog_light_color = HUB_FOG_LIGHT;
    env->fog_sky_affect = HUB_FOG_SKY_AFFECT;
    engine::log_info("HUB: Pack-Skybox aktiv (" + path + ")");
}

void Hub::_setup_xr()
{
    engine::SceneTree* tree = get_tree();
    engine::XRInterface* xr = engine::XRServer::of(*tree).find_interface(XR_INTERFACE_NAME);
    // Returning here skips setting _xr_ok, and the first-run gate then shows the error page
    // instead of the normal flow.
    if (xr == nullptr || !xr->is_initialized())
    {
        engine::log_info("XR_FAIL: OpenXR not initialized");
        return;
    }
    if (auto* viewport = dynamic_cast<engine::MainViewport*>(engine::viewport_of(this)))
    {
        viewport->set_use_xr(true);
    }
    _xr_ok = true;
    if (auto* settings = tree->get_service<Settings>(Settings::NODE_NAME))
    {
        settings->xr_interface = xr;
        settings->apply_refresh_rate();
        settings->apply_quality();
        settings->apply_render_scale();
        settings->apply_foveation();
    }
    else
    {
        // Without the settings service the highest offered rate is taken: 72, 90 and 120 give 120.
        // The empty check matters, since max_element would then return the end iterator, which
        // must not be read.
        const std::vector<double> rates = xr->get_available_display_refresh_rates();
        if (!rates.empty())
        {
            (void)xr->set_display_refresh_rate(*std::max_element(rates.begin(), rates.end()));
        }
    }
    engine::log_info("XR_OK: OpenXR initialized, refresh=" +
                     engine::Variant(xr->get_display_refresh_rate()).to_text());
}

// Needs a live wrist menu, which it uses unchecked; _ready tests for it. Registers the loadout
// page first and the attachment page second: without the first the second is not tried, while a
// failed second leaves the first working.
void Hub::_wire_loadout_pages()
{
    WristMenu* menu = _wrist_menu.get();
    engine::SceneTree* tree = get_tree();
    LoadoutStore::refresh();
    auto page = std::make_unique<LoadoutMenu>();
    // Taken before the page is moved away; used only after registering succeeded, because a
    // rejected page may already be destroyed.
    LoadoutMenu* loadout = page.get();
    if (!menu->register_page(PAGE_LOADOUT, TITLE_LOADOUT, std::move(page)))
    {
        engine::log_warning("HUB: Loadout-Menü konnte nicht registriert werden");
        return;
    }
    _loadout_menu = engine::ObjectRef<LoadoutMenu>(loadout);
    // A changed selection clears the weapons at once and stows the new loadout a frame later, so a
    // weapon held in the hand goes too.
    loadout->selection_changed.connect(
        this, [tree](const std::string&, const std::string&) { LoadoutStow::restart(*tree); });
    engine::log_info(
        engine::vformat("HUB: Loadout-Menü bereit — Katalog %d Waffen, %s (gespeicherte Auswahl: %s)",
                        static_cast<int64_t>(loadout->entry_count()), LoadoutStore::store_path(),
                        LoadoutStore::description()));
    auto attach = std::make_unique<LoadoutAttachPage>();
    LoadoutAttachPage* attach_page = attach.get();
    if (!menu->register_page(PAGE_ATTACH, TITLE_ATTACH, std::move(attach)))
    {
        return;
    }
    _attach_page = engine::ObjectRef<LoadoutAttachPage>(attach_page);
    attach_page->attachments_changed.connect(this,
                                             [tree](const std::string&) { LoadoutStow::restart(*tree); });
}

// Adds two bodies under the origin: one with head, arms and trunk switched off, whose pose feeds
// the party, and one for the player's own view, with hands and without a belt.
void Hub::_add_bodies(engine::Node3D* origin)
{
    auto visuals = std::make_unique<PlayerBody>();
    visuals->set_name(PlayerBody::NODE_BODY_VISUALS);
    visuals->show_head = false;
    visuals->show_arms = false;
    visuals->show_body = false;
    auto* body = static_cast<PlayerBody*>(origin->add_child(std::move(visuals)));
    if (auto* party = get_tree()->get_service<Party>(Party::NODE_NAME))
    {
        // The party service keeps this function, possibly longer than the body lives; the weak
        // reference then yields an empty dictionary instead of a dangling read.
        engine::ObjectRef<PlayerBody> weak(body);
        party->tracking_provider = [weak]() {
            engine::Dictionary pose;
            if (PlayerBody* b = weak.get())
            {
                const PoseFrame frame = b->get_pose();
                pose["head"] = frame.head;
                pose["left"] = frame.left;
                pose["right"] = frame.right;
            }
            return pose;
        };
    }
    auto ego = std::make_unique<PlayerBody>();
    ego->set_name(PlayerBody::NODE_EGO_BODY);
    ego->show_head = false;
    ego->show_hands = true;
    ego->show_belt = false;
    ego->ego_view = true;
    origin->add_child(std::move(ego));
}

// Runs within _ready, hence before the deferred steps queued ahead of it. It leaves the hub alone
// when the first run is done and XR works, starts the first-run flow when XR works but the run is
// not done, and shows the XR error when XR failed, whatever the store says.
void Hub::_first_run_gate()
{
    engine::SceneTree* tree = get_tree();
    const engine::EngineContext* context = tree->context();
    LocalStore store(context != nullptr ? context->paths.user_data_dir() : std::string(), tree->clock());
    store.load_store();
    if (store.first_run_done && _xr_ok)
    {
        return;
    }
    std::unique_ptr<engine::Node> made = tree->scene_registry().instantiate(FirstRunFlow::SCENE_PATH);
    // Null both when the scene could not be made and when its root is of another type; the hub
    // then goes on without the flow.
    auto* flow = dynamic_cast<FirstRunFlow*>(made.get());
    if (flow == nullptr)
    {
        return;
    }
    add_child(std::move(made));
    engine::ObjectRef<FirstRunFlow> weak(flow);
    if (!_xr_ok)
    {
        // The free is queued because the handler runs while the flow is emitting; deleting it on
        // the spot would pull the object away under its own signal.
        flow->retry_requested.connect(this, [weak, tree] {
            if (FirstRunFlow* f = weak.get())
            {
                f->queue_free();
            }
            tree->reload_current_scene();
        });
        flow->finished.connect(this, [weak] {
            if (FirstRunFlow* f = weak.get())
            {
                f->queue_free();
            }
        });
        flow->show_xr_error("OpenXR wurde nicht initialisiert.\nHeadset aufwecken / App neu starten, dann "
                            "„Erneut versuchen\".");
        return;
    }
    flow->finished.connect(this, [weak] {
        if (FirstRunFlow* f = weak.get())
        {
            f->queue_free();
        }
    });
    flow->start_flow();
}

// Hits are dropped when the hub has no range board or the board has been freed.
void Hub::report_hit(double distance_m, double drop_m, std::string_view zone, std::string_view target_name)
{
    if (engine::Node3D* board = _range_board.get())
    {
        (void)update_range_stats(board, distance_m, drop_m, std::string(zone), std::string(target_name));
    }
}

bool Hub::open_loadout_menu()
{
    WristMenu* menu = _wrist_menu.get();
    // Both the menu and its loadout page must exist; the page is missing when registering it
    // failed, and the caller learns of it through false.
    if (menu == nullptr || !_loadout_menu)
    {
        return false;
    }
    menu->set_open(true);
    menu->show_page(PAGE_LOADOUT);
    return true;
}

}  // namespace game
