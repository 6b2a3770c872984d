// WristMenu: page texture, quad and screen body, the own pages, embedding and world panels.
#include "game/hub/wrist_menu.h"

#include "engine/core/engine_context.h"
#include "engine/core/scene_tree.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/render/texture.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/label_3d.h"
#include "engine/ui/button.h"
#include "engine/ui/color_rect.h"
#include "engine/ui/container.h"
#include "engine/ui/control.h"
#include "engine/ui/label.h"
#include "engine/ui/margin_container.h"
#include "engine/ui/ui_viewport.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "game/bridge/match_bridge.h"
#include "game/net/client_version.h"
#include "game/player/rig_nodes.h"
#include "game/player/settings.h"
#include "game/voice/voice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace game {

namespace {

constexpr double TITLE_FONT = 34.0;
constexpr double VERSION_FONT = 22.0;
constexpr double BUTTON_FONT = 26.0;
constexpr double BUTTON_HEIGHT = 64.0;
constexpr double HEADER_FONT = 24.0;
// Offset and tilt of the panel within this node's own space, applied by `set_open`. The tilt is in
// degrees and becomes radians there: -60 × π / 180 ≈ -1.047.
constexpr engine::Vector3 PALM_POSITION{0.0, 0.04, 0.12};
constexpr double PALM_TILT_DEG = -60.0;

// Wrapping is on by default so long sentences stay within the page width. The panel header
// switches it off again because its title shares a row with the back button.
engine::Label* add_label(engine::Control* parent, std::string_view name, std::string text, double size)
{
    auto* label = parent->create_child<engine::Label>(name);
    label->set_text(std::move(text));
    label->set_autowrap(true);
    label->add_theme_font_size_override("font_size", size);
    return label;
}

}  // namespace

WristMenu::WristMenu()
{
    set_name(NODE_NAME);
    set_visible(false);
}

WristMenu::~WristMenu() = default;

// Builds the page texture, the quad that shows it and the body in front of pointers, in that order
// because the material needs the viewport's texture. The `_built` guard keeps a second call from
// creating a second set of children.
void WristMenu::_ready()
{
    if (_built)
    {
        return;
    }
    _built = true;
    set_visible(false);
    auto* view = create_child<engine::UiViewport>(NODE_PAGE_VIEW);
    view->set_size(PAGE_SIZE);
    view->set_transparent_background(true);
    view->set_texture_mipmaps(true);
    // Nothing is drawn into the texture while the menu is closed; `set_open` switches between this
    // mode and ALWAYS.
    view->set_update_mode(engine::UpdateMode::DISABLED);
    _view = engine::ObjectRef<engine::UiViewport>(view);
    auto* mesh = create_child<engine::MeshInstance3D>(NODE_PANEL_MESH);
    mesh->set_mesh(std::make_shared<engine::QuadMesh>(PANEL_SIZE));
    auto material = std::make_shared<engine::StandardMaterial3D>();
    material->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
    material->transparency = engine::StandardMaterial3D::Transparency::ALPHA;
    material->albedo_texture = view->get_texture();
    material->texture_filter = engine::StandardMaterial3D::TextureFilter::LINEAR_WITH_MIPMAPS;
    mesh->set_material_override(material);
    mesh->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
    _mesh = engine::ObjectRef<engine::MeshInstance3D>(mesh);
    // A child of the quad, so the body follows the palm transform that `set_open` gives the mesh.
    // Its mask is 0: it can be found on SCREEN_LAYER but looks for no contacts itself.
    auto* body = mesh->create_child<engine::StaticBody>(NODE_SCREEN_BODY);
    body->set_collision_layer(SCREEN_LAYER);
    body->set_collision_mask(0);
    body->add_child(std::make_unique<engine::CollisionShape>(
        "CollisionShape", engine::PhysicsShape::box({PANEL_SIZE.x, PANEL_SIZE.y, SCREEN_DEPTH})));
    _body = engine::ObjectRef<engine::StaticBody>(body);
    // The texture stays empty until the first opening.
    const engine::ObjectRef<WristMenu> self(this);
    // Building the main page and clearing it again leaves `_page` at PAGE_MAIN with no page nodes
    // kept. `_open` is still false, so pages registered before the first opening are only stored.
    show_page(PAGE_MAIN);
    if (self)
    {
        (void)_clear_page();
    }
}

// The menu must already hang under its controller here: the button is connected only when the
// parent is an `XRController3D`. With another parent the hub is still remembered, and the menu
// opens only through code.
void WristMenu::setup(engine::Node3D* hub)
{
    _hub = engine::ObjectRef<engine::Node3D>(hub);
    if (auto* controller = dynamic_cast<engine::XRController3D*>(parent()))
    {
        controller->button_pressed.connect(this, [this](const std::string& action) {
            if (action == "ax_button")
            {
                toggle();
            }
        });
    }
}

// Opening starts on the main page and removes the panel left in the hub; closing only hides the
// menu and stops drawing, leaving the page nodes until the next page replaces them. A call with
// the current state returns before any work and emits nothing.
void WristMenu::set_open(bool open)
{
    if (open == _open)
    {
        return;
    }
    // Stored before the page is built and the signal goes out, so a handler that asks for the same
    // state again returns at once instead of recursing.
    _open = open;
    set_visible(open);
    if (engine::UiViewport* view = _view.get())
    {
        view->set_update_mode(open ? engine::UpdateMode::ALWAYS : engine::UpdateMode::DISABLED);
    }
    // Clearing the old page can run handlers that free this menu, so this handle is tested before
    // each later use of a member.
    engine::ObjectRef<WristMenu> self(this);
    if (open)
    {
        if (engine::MeshInstance3D* mesh = _mesh.get())
        {
            engine::Transform3D palm;
            palm.basis = engine::Basis::from_euler({PALM_TILT_DEG * std::numbers::pi / 180.0, 0.0, 0.0});
            palm.origin = PALM_POSITION;
            mesh->set_transform(palm);
        }
        show_page(PAGE_MAIN);
        if (self)
        {
            _close_world_panel();
        }
    }
    if (self)
    {
        // Emitted last, when visibility, page and world panel already match the new state, and
        // nothing is read from the menu afterwards.
        open_changed.emit(open);
    }
}

// Adds a page or replaces the one with the same key; a replaced page keeps its place in the main
// menu's list. An empty key or a null control returns false and changes nothing. The menu owns the
// control from here on, in `held` while it is not shown and in the page tree while it is.
bool WristMenu::register_page(std::string_view key, std::string_view title,
                              std::unique_ptr<engine::Control> control)
{
    if (key.empty() || control == nullptr)
    {
        return false;
    }
    auto it = std::find_if(_pages.begin(), _pages.end(), [&](const Page& p) { return p.key == key; });
    if (it == _pages.end())
    {
        _pages.push_back(Page{std::string(key), {}, {}, {}});
        it = std::prev(_pages.end());
    }
    else
    {
        // The old control leaves the page before it goes, so clearing never meets a control it no longer
        // holds.
        _take_back(*it);
        it->held.reset();
    }
    it->title = title;
    // The weak handle is taken before the move empties `control`. It outlives the changes of
    // owner, so `page_control` finds the control whether it is stored or on show.
    it->control = engine::ObjectRef<engine::Control>(control.get());
    it->held = std::move(control);
    // Only an open main page is rebuilt, so the new button appears at once while another page in
    // use stays undisturbed. This call may free the menu, so no member is used after it.
    if (_open && _page == PAGE_MAIN)
    {
        show_page(PAGE_MAIN);
    }
    return true;
}

// Sorted by key for a stable answer, unlike the main page, which lists the pages in registration
// order.
std::vector<std::string> WristMenu::page_keys() const
{
    std::vector<std::string> keys;
    for (const Page& p : _pages)
    {
        keys.push_back(p.key);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Null for an unknown key, and also for a known one whose control has been freed.
engine::Control* WristMenu::page_control(std::string_view key) const
{
    for (const Page& p : _pages)
    {
        if (p.key == key)
        {
            return p.control.get();
        }
    }
    return nullptr;
}

// Moves a shown control out of the page tree back into `held`, so that freeing the page root does
// not take it along and its state survives until it is shown again.
void WristMenu::_take_back(Page& page)
{
    engine::Control* control = page.control.get();
    // Three cases have nothing to move: the control is gone, it is already stored, or it has no
    // parent. The last occurs while `show_page` holds the control in a local on its way into the
    // new page.
    if (control == nullptr || page.held != nullptr || control->parent() == nullptr)
    {
        return;
    }
    // Removal hands back ownership as a plain node. The static cast holds because the node is the
    // very control that `page.control` points to.
    std::unique_ptr<engine::Node> node = control->parent()->remove_child(control);
    page.held.reset(static_cast<engine::Control*>(node.release()));
}

// Returns whether this menu still exists, and callers must not touch a member after false. A null
// node counts as done and gives true.
bool WristMenu::_adopt_and_free(engine::Node* node)
{
    if (node == nullptr)
    {
        return true;
    }
    // The adoption moves the join service and its master client: their handlers may free the node, this
    // menu or the hub.
    const engine::ObjectRef<WristMenu> self(this);
    // The raw pointer may dangle after the adoption, so the node is looked up again through this
    // handle before it is hidden and queued.
    const engine::NodeRef held(node);
    if (engine::SceneTree* tree = get_tree())
    {
        // Runs before the node is queued for freeing, while the service that may live below it can
        // still be moved.
        if (auto* bridge = tree->get_service<MatchBridge>(MatchBridge::NODE_NAME))
        {
            (void)bridge->adopt_active_join_service(node);
        }
    }
    // Hidden at once, so the next page neither lays out beside it nor lets it take a click; freed at the
    // end of the frame, so a page may change inside a handler of its own button.
    if (engine::Node* still = held.get())
    {
        if (auto* control = dynamic_cast<engine::Control*>(still))
        {
            control->set_visible(false);
        }
        still->queue_free();
    }
    return static_cast<bool>(self);
}

// Registered controls are taken back first, because the page root frees whatever is still below
// it. Returns false when the menu was freed on the way, and the caller must then stop at once.
bool WristMenu::_clear_page()
{
    for (Page& p : _pages)
    {
        _take_back(p);
    }
    // Forgotten first: the adoptions may free this menu.
    const engine::ObjectRef<engine::Control> root = std::exchange(_root, {});
    const engine::ObjectRef<engine::ColorRect> background = std::exchange(_background, {});
    _voice_button = {};
    // The short circuit matters: the second call is a member call and runs only if the menu
    // survived the first.
    return _adopt_and_free(root.get()) && _adopt_and_free(background.get());
}

// Creates the background and the list that carries a page's content, and records both for the next
// `_clear_page`. Call it only after clearing, since it overwrites the two handles. An empty title
// leaves out the version line as well.
engine::VBoxContainer* WristMenu::_build_frame(std::string_view title, double separation)
{
    engine::UiViewport* view = _view.get();
    auto* background = view->create_child<engine::ColorRect>(NODE_BACKGROUND);
    background->set_color(BACKGROUND);
    background->set_anchors_preset(engine::LayoutPreset::FULL_RECT);
    _background = engine::ObjectRef<engine::ColorRect>(background);
    auto* list = view->create_child<engine::VBoxContainer>(NODE_PAGE_ROOT);
    list->set_anchors_preset(engine::LayoutPreset::FULL_RECT);
    list->add_theme_constant_override("separation", separation);
    _root = engine::ObjectRef<engine::Control>(list);
    if (!title.empty())
    {
        auto* head = add_label(list, "Title", std::string(title), TITLE_FONT);
        head->set_horizontal_alignment(engine::HAlign::CENTER);
        auto* line =
            add_label(list, "Version", "Version " + ClientVersion::read(get_tree(), "?"), VERSION_FONT);
        line->set_horizontal_alignment(engine::HAlign::CENTER);
        line->set_modulate({1.0, 1.0, 1.0, 0.6});
    }
    return list;
}

// A null `color` keeps the theme's font colour. The caller connects `pressed` on the returned
// button, which belongs to the list and goes with it.
engine::Button* WristMenu::_add_button(engine::VBoxContainer* list, std::string_view name, std::string text,
                                       const engine::Color* color)
{
    auto* button = list->create_child<engine::Button>(name);
    button->set_text(std::move(text));
    button->set_text_alignment(engine::HAlign::LEFT);
    button->set_custom_minimum_size({0.0, BUTTON_HEIGHT});
    button->add_theme_font_size_override("font_size", BUTTON_FONT);
    if (color != nullptr)
    {
        button->add_theme_color_override("font_color", *color);
    }
    return button;
}

// Registered pages are looked up first, so they win over a built-in page with the same key. A key
// that matches nothing gives a frame titled "MENÜ" with no buttons.
void WristMenu::show_page(std::string_view page)
{
    _page = page;
    if (_view.get() == nullptr)
    {
        return;
    }
    for (Page& p : _pages)
    {
        if (p.key == page)
        {
            // Control, ownership and title are copied to locals because `_embed` clears the old
            // page, whose handlers may free this menu and `_pages` with it. Taking the control
            // back first also covers showing a page that is already on display.
            engine::Control* control = p.control.get();
            std::unique_ptr<engine::Control> owned;
            _take_back(p);
            owned = std::move(p.held);
            const std::string title = p.title;
            (void)_embed(control, std::move(owned), title);
            return;
        }
    }
    if (!_clear_page())
    {
        return;
    }
    std::string title = "MENÜ";
    for (const Panel& panel : PANELS)
    {
        if (panel.key == page)
        {
            title = panel.title;
        }
    }
    if (page == PAGE_QUIT)
    {
        title = "Beenden?";
    }
    else if (page == PAGE_LEAVE)
    {
        title = "Server verlassen?";
    }
    engine::VBoxContainer* list = _build_frame(title, 14.0);
    const engine::Color red = RED;
    // In a match the main page offers only settings, voice and leaving; registered pages, server
    // browser and party appear just outside one.
    if (page == PAGE_MAIN && _context == CONTEXT_MATCH)
    {
        _add_button(list, "Settings", "  Einstellungen")->pressed.connect(this, [this] {
            _open_panel("settings");
        });
        // Created without text: `_refresh_voice_label` fills in label and colour, and finds the
        // button only because the handle is set before that call.
        auto* voice = _add_button(list, NODE_VOICE_BUTTON, "");
        _voice_button = engine::ObjectRef<engine::Button>(voice);
        voice->pressed.connect(this, [this] { _toggle_voice(); });
        _refresh_voice_label();
        list->create_child<engine::HSeparator>("Separator");
        _add_button(list, "Leave", "  Server verlassen", &red)->pressed.connect(this, [this] {
            show_page(PAGE_LEAVE);
        });
    }
    else if (page == PAGE_MAIN)
    {
        _add_button(list, "ServerBrowser", "  Server-Browser")->pressed.connect(this, [this] {
            _open_panel("server_browser");
        });
        _add_button(list, "Party", "  Gruppe")->pressed.connect(this, [this] { _open_panel("party"); });
        for (const Page& p : _pages)
        {
            // The handler keeps its own copy of the key, since `_pages` may change between
            // building this button and the click. A page with key "x" gets a button named
            // "Page_x".
            std::string key = p.key;
            _add_button(list, "Page_" + key, "  " + p.title)->pressed.connect(this, [this, key] {
                show_page(key);
            });
        }
        _add_button(list, "Settings", "  Einstellungen")->pressed.connect(this, [this] {
            _open_panel("settings");
        });
        list->create_child<engine::HSeparator>("Separator");
        _add_button(list, "Quit", "  Spiel beenden", &red)->pressed.connect(this, [this] {
            show_page(PAGE_QUIT);
        });
    }
    else if (page == PAGE_QUIT)
    {
        add_label(list, "Text", "Spiel wirklich beenden?", BUTTON_FONT);
        _add_button(list, "ConfirmQuit", "Ja, beenden")->pressed.connect(this, [this] { _quit(); });
        _add_button(list, "Cancel", "Abbrechen")->pressed.connect(this, [this] { show_page(PAGE_MAIN); });
    }
    else if (page == PAGE_LEAVE)
    {
        add_label(
            list, "Text",
            "Server wirklich verlassen?\nRunden-Punkte bleiben dir erhalten (Entscheidung 18), Rejoin ist "
            "möglich.",
            BUTTON_FONT);
        _add_button(list, "ConfirmLeave", "Ja, verlassen", &red)->pressed.connect(this, [this] {
            // Closing emits `open_changed`, whose handlers may free the menu, so the request goes
            // out only if it is still there. Listeners therefore find the menu already closed.
            engine::ObjectRef<WristMenu> self(this);
            set_open(false);
            if (self)
            {
                leave_server_requested.emit();
            }
        });
        _add_button(list, "Cancel", "Abbrechen — weiterspielen")->pressed.connect(this, [this] {
            show_page(PAGE_MAIN);
        });
    }
}

// Replaces the page with a header row, holding title and back button, above one control. With both
// pointers null only the header is built, and `_open_panel` adds its scene to the new root
// afterwards. False means the menu was freed while clearing.
bool WristMenu::_embed(engine::Control* control, std::unique_ptr<engine::Control> owned,
                       std::string_view title)
{
    if (!_clear_page())
    {
        return false;  // `owned` goes with the menu that held it
    }
    // The frame gets no title because the header row below shows it next to the back button.
    engine::VBoxContainer* list = _build_frame("", 10.0);
    // Replaces the key that `show_page` stored, so `register_page` no longer takes the main page
    // to be on display and does not rebuild over this one.
    _page = PAGE_PANEL;
    auto* header = list->create_child<engine::HBoxContainer>("Header");
    auto* label = add_label(header, "HeaderTitle", std::string(title), HEADER_FONT);
    label->set_autowrap(false);
    label->set_h_size_flags(engine::size_flags::EXPAND_FILL);
    auto* margin = header->create_child<engine::MarginContainer>(NODE_BACK_MARGIN);
    margin->add_theme_constant_override("margin_right", 16.0);
    margin->add_theme_constant_override("margin_top", 8.0);
    auto* back = margin->create_child<engine::Button>(NODE_BACK_BUTTON);
    back->set_text("Zurück");
    back->add_theme_font_size_override("font_size", BUTTON_FONT);
    back->set_custom_minimum_size({200.0, 60.0});
    back->pressed.connect(this, [this] { show_page(PAGE_MAIN); });
    if (owned != nullptr)
    {
        // Ownership passes to the list here; the next `_clear_page` fetches the control back
        // through the weak handle in its page entry.
        control = static_cast<engine::Control*>(list->add_child(std::move(owned)));
    }
    if (control != nullptr)
    {
        control->set_h_size_flags(engine::size_flags::EXPAND_FILL);
        control->set_v_size_flags(engine::size_flags::EXPAND_FILL);
    }
    return true;
}

// Chooses by the scene's root type: a `Control` is embedded in the page, any other node is placed
// in the hub. An unknown key, an unregistered scene or a failed instantiation ends in the
// placeholder, which shows the key itself when PANELS has no title for it.
void WristMenu::_open_panel(std::string_view key)
{
    std::string_view scene;
    std::string_view title = key;
    for (const Panel& panel : PANELS)
    {
        if (panel.key == key)
        {
            scene = panel.scene;
            title = panel.title;
        }
    }
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return;
    }
    if (scene.empty() || !tree->scene_registry().has_scene(scene))
    {
        _spawn_placeholder(title);
        return;
    }
    std::unique_ptr<engine::Node> root = tree->scene_registry().instantiate(scene);
    if (root == nullptr)
    {
        _spawn_placeholder(title);
        return;
    }
    if (dynamic_cast<engine::Control*>(root.get()) != nullptr)
    {
        // A panel scene lives only while its page shows: it is released with the page root. Clearing the
        // old page may free this menu; the scene then goes unused.
        if (!_embed(nullptr, {}, title))
        {
            return;
        }
        // Read only after `_embed`, which has put the new list into `_root`.
        if (engine::Control* page = _root.get())
        {
            auto* control = static_cast<engine::Control*>(page->add_child(std::move(root)));
            if (control != nullptr)
            {
                control->set_h_size_flags(engine::size_flags::EXPAND_FILL);
                control->set_v_size_flags(engine::size_flags::EXPAND_FILL);
            }
        }
        return;
    }
    _spawn_world_panel(std::move(root));
}

namespace {

/// The holder's place: `ahead` metres before the camera along its horizontal view, `up` metres above it,
/// facing the camera.
engine::Transform3D facing_camera(const engine::Transform3D& cam, double ahead, double up)
{
    // The height is dropped so the panel stands upright however the head is tilted. A camera at
    // (0, 1.7, 0) looking along -z with `ahead` 1.6 and `up` -0.15 gives (0, 1.55, -1.6).
    engine::Vector3 forward = -cam.basis.z;
    forward.y = 0.0;
    // Looking almost straight up or down leaves hardly any horizontal part to normalise, so a
    // fixed direction along -z is used.
    if (forward.length() <= 0.01)
    {
        forward = {0.0, 0.0, -1.0};
    }
    forward = forward.normalized();
    const engine::Vector3 at = cam.origin + forward * ahead + engine::Vector3{0.0, up, 0.0};
    // −z towards the camera: the holder looks back along the view direction.
    return engine::Transform3D(engine::Basis::looking_at(-forward), at);
}

}  // namespace

// Takes ownership of the panel and closes the menu before placing it. Closing must come first, as
// the next opening is what removes the world panel again through `_close_world_panel`. Without a
// hub the panel is simply destroyed and the menu stays open.
void WristMenu::_spawn_world_panel(std::unique_ptr<engine::Node> panel)
{
    if (_hub.get() == nullptr)
    {
        return;
    }
    // An `open_changed` handler may free this menu or the hub: the panel, not yet in the tree, goes then.
    const engine::ObjectRef<WristMenu> self(this);
    set_open(false);
    engine::Node3D* hub = self ? _hub.get() : nullptr;
    if (hub == nullptr)
    {
        return;
    }
    auto* holder = hub->create_child<engine::Node3D>(NODE_HUB_PANEL);
    auto* camera =
        hub->get_node<engine::XRCamera3D>(std::string(NODE_XR_ORIGIN) + "/" + std::string(NODE_HEAD_CAMERA));
    if (camera != nullptr)
    {
        // The holder is placed before the panel is added, so the panel finds its final position
        // when it starts up.
        holder->set_global_transform(facing_camera(camera->global_transform(), 1.6, -0.15));
    }
    else
    {
        // Without a head camera the place is taken from the menu itself, half a unit up and one
        // along world -z: a menu at (0, 1, 0) gives (0, 1.5, -1).
        const engine::Vector3 at = global_transform().origin + engine::Vector3{0.0, 0.5, -1.0};
        holder->set_global_transform(engine::Transform3D(engine::Basis::looking_at({0.0, 0.0, 1.0}), at));
    }
    _world_panel = engine::ObjectRef<engine::Node3D>(holder);
    // Last: the panel's own start-up may do anything.
    holder->add_child(std::move(panel));
}

// Stands in for a panel that cannot be shown, using the same close-first order as
// `_spawn_world_panel`. It goes after PLACEHOLDER_LIFETIME_S or at the next opening of the menu,
// whichever comes first.
void WristMenu::_spawn_placeholder(std::string_view title)
{
    if (_hub.get() == nullptr)
    {
        return;
    }
    // An `open_changed` handler may free this menu or the hub.
    const engine::ObjectRef<WristMenu> self(this);
    set_open(false);
    engine::Node3D* hub = self ? _hub.get() : nullptr;
    if (hub == nullptr)
    {
        return;
    }
    auto* holder = hub->create_child<engine::Node3D>(NODE_PLACEHOLDER);
    auto* label = holder->create_child<engine::Label3D>("Label");
    label->set_text(std::string(title) + "\n\nkommt bald\n(M1 im Aufbau)");
    label->set_font_size(96);
    label->set_pixel_size(0.002);
    auto* camera =
        hub->get_node<engine::XRCamera3D>(std::string(NODE_XR_ORIGIN) + "/" + std::string(NODE_HEAD_CAMERA));
    if (camera != nullptr)
    {
        holder->set_global_transform(facing_camera(camera->global_transform(), 1.2, 0.1));
    }
    else
    {
        const engine::Vector3 at = global_transform().origin + engine::Vector3{0.0, 0.5, -1.0};
        holder->set_global_transform(engine::Transform3D(engine::Basis::looking_at({0.0, 0.0, 1.0}), at));
    }
    _world_panel = engine::ObjectRef<engine::Node3D>(holder);
    // The timer holds only a weak handle because the holder may be freed earlier, when the menu
    // opens again.
    engine::ObjectRef<engine::Node3D> weak(holder);
    get_tree()->create_timer(PLACEHOLDER_LIFETIME_S, this, [this, weak] {
        if (engine::Node3D* h = weak.get())
        {
            h->queue_free();
        }
        // A panel opened in the meantime is a different node, so its handle is kept.
        if (_world_panel.get() == weak.get())
        {
            _world_panel = {};
        }
    });
}

void WristMenu::_close_world_panel()
{
    // The member is emptied before the adoption, so a handler that gets back here finds nothing
    // left to close. After the adoption only this local handle is used, since the menu itself may
    // be gone.
    const engine::ObjectRef<engine::Node3D> held = _world_panel;
    _world_panel = {};
    engine::Node3D* panel = held.get();
    if (panel == nullptr)
    {
        return;
    }
    // The adoption moves the join service and its master client: their handlers may free the panel, this
    // menu or the hub. A panel that is still there goes.
    if (engine::SceneTree* tree = get_tree())
    {
        if (auto* bridge = tree->get_service<MatchBridge>(MatchBridge::NODE_NAME))
        {
            (void)bridge->adopt_active_join_service(panel);
        }
    }
    if (engine::Node3D* still = held.get())
    {
        still->queue_free();
    }
}

// The voice service decides when it exists, then the stored setting; with neither, or outside the
// tree, the microphone counts as not muted.
bool WristMenu::mic_muted() const
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return false;
    }
    if (auto* voice = tree->get_service<Voice>(Voice::NODE_NAME))
    {
        return voice->mic_muted();
    }
    if (auto* settings = tree->get_service<Settings>(Settings::NODE_NAME))
    {
        return settings->is_mic_muted();
    }
    return false;
}

// Asks the services in the same order as `mic_muted`, so the refreshed label reads from the place
// that was just changed. With neither service the label stays as it is.
void WristMenu::_toggle_voice()
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return;
    }
    if (auto* voice = tree->get_service<Voice>(Voice::NODE_NAME))
    {
        (void)voice->toggle_mic_muted();
    }
    else if (auto* settings = tree->get_service<Settings>(Settings::NODE_NAME))
    {
        settings->set_mic_muted(!settings->is_mic_muted());
    }
    else
    {
        return;
    }
    _refresh_voice_label();
}

void WristMenu::_refresh_voice_label()
{
    // Empty except on the match main page, because `_clear_page` resets the handle; the call then
    // does nothing.
    engine::Button* button = _voice_button.get();
    if (button == nullptr)
    {
        return;
    }
    const bool muted = mic_muted();
    button->set_text(muted ? "  Voice: STUMM" : "  Voice: AN");
    button->add_theme_color_override("font_color", muted ? RED : GREEN);
}

// Swaps the page for a short farewell and quits 0.4 seconds later, which leaves time for the text
// to be drawn. The timer captures the tree rather than the menu, so quitting needs no member.
void WristMenu::_quit()
{
    if (!_clear_page())
    {
        return;
    }
    engine::VBoxContainer* list = _build_frame("", 14.0);
    add_label(list, "Text", "Beende ...", 28.0);
    if (engine::SceneTree* tree = get_tree())
    {
        tree->create_timer(0.4, this, [tree] { tree->quit(0); });
    }
}

}  // namespace game
