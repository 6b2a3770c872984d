// WristMenu: the player's menu on the left hand, a 1024 × 768 page of controls drawn off screen and shown
// on a small quad held by the palm.
#pragma once

#include "engine/core/object.h"
#include "engine/math/color.h"
#include "engine/math/vector2.h"
#include "engine/physics/collision_object.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/node_3d.h"
#include "engine/ui/button.h"
#include "engine/ui/control.h"
#include "engine/ui/ui_viewport.h"
#include "game/player/wrist_menu_control.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {
class Button;
class ColorRect;
class Control;
class MeshInstance3D;
class StaticBody;
class UiViewport;
class VBoxContainer;
}  // namespace engine

namespace game {

/// The wrist menu under the left controller (node `WristMenu`). Its children: the page texture `PageView`
/// (a UiViewport of PAGE_SIZE, transparent, drawing only while the menu is visible), the quad `PanelMesh`
/// (PANEL_SIZE, unshaded, showing the page with linear filtering and mipmaps) and under it `ScreenBody`,
/// the static body on collision layer 5 (value 16) that the menu pointer's ray meets.
///
/// Pages: "main" (its buttons follow `menu_context` when it is built), "quit_confirm", "leave_confirm",
/// and "panel" while a registered page or a panel scene is embedded under a header with `BackButton`.
/// Registered controls are owned by the menu: showing another page only takes them out of the page, never
/// releases them. A page root or world panel goes through `MatchBridge::adopt_active_join_service` before it
/// is released, so a join running inside an embedded server browser survives.
class WristMenu : public engine::Node3D, public WristMenuControl
{
public:
    static constexpr std::string_view NODE_PAGE_VIEW = "PageView";
    static constexpr std::string_view NODE_PANEL_MESH = "PanelMesh";
    static constexpr std::string_view NODE_SCREEN_BODY = "ScreenBody";
    static constexpr std::string_view NODE_BACK_BUTTON = "BackButton";
    static constexpr std::string_view NODE_BACK_MARGIN = "BackMargin";
    static constexpr std::string_view NODE_PAGE_ROOT = "PageRoot";
    static constexpr std::string_view NODE_BACKGROUND = "Background";
    static constexpr std::string_view NODE_VOICE_BUTTON = "VoiceButton";
    static constexpr std::string_view NODE_HUB_PANEL = "HubPanel";
    static constexpr std::string_view NODE_PLACEHOLDER = "HubPanelPlaceholder";
    static constexpr engine::Vector2i PAGE_SIZE{1024, 768};
    static constexpr engine::Vector2 PANEL_SIZE{0.3, 0.225};
    static constexpr double SCREEN_DEPTH = 0.01;
    static constexpr uint32_t SCREEN_LAYER = 16;
    static constexpr std::string_view PAGE_MAIN = "main";
    static constexpr std::string_view PAGE_QUIT = "quit_confirm";
    static constexpr std::string_view PAGE_LEAVE = "leave_confirm";
    static constexpr std::string_view PAGE_PANEL = "panel";
    static constexpr double PLACEHOLDER_LIFETIME_S = 4.0;
    static constexpr engine::Color BACKGROUND{0.08, 0.09, 0.11, 0.96};
    static constexpr engine::Color RED{1.0, 0.45, 0.4, 1.0};
    static constexpr engine::Color GREEN{0.55, 1.0, 0.6, 1.0};

    struct Panel
    {
        std::string_view key;
        std::string_view scene;
        std::string_view title;
    };
    static constexpr std::array<Panel, 3> PANELS = {{
        {"server_browser", "scenes/ui/server_browser", "Server-Browser"},
        {"party", "scenes/ui/party_panel", "Gruppe"},
        {"settings", "scenes/ui/settings_panel", "Einstellungen"},
    }};

    WristMenu();
    ~WristMenu() override;

    /// Keeps the hub and connects the parent controller's "ax_button" to toggle().
    void setup(engine::Node3D* hub);
    void toggle() { set_open(!_open); }

    [[nodiscard]] bool is_open() const override { return _open; }
    void set_open(bool open) override;
    [[nodiscard]] std::string menu_context() const override { return _context; }
    void set_menu_context(std::string_view context) override { _context = context; }

    /// False for an empty key or no control; else the page is kept (a key again gets the new title and
    /// control in its old place; the old control is taken out of the page and released) and, while the menu
    /// is open on "main", the main page is rebuilt.
    bool register_page(std::string_view key, std::string_view title,
                       std::unique_ptr<engine::Control> control);
    [[nodiscard]] std::vector<std::string> page_keys() const;
    void show_page(std::string_view page);
    [[nodiscard]] const std::string& current_page() const { return _page; }

    [[nodiscard]] engine::UiViewport* page_view() const { return _view.get(); }
    [[nodiscard]] engine::MeshInstance3D* panel_mesh() const { return _mesh.get(); }
    [[nodiscard]] engine::StaticBody* screen_body() const { return _body.get(); }
    /// The page root of an own page (null while a control is embedded or nothing is built).
    [[nodiscard]] engine::Control* page_root() const { return _root.get(); }
    [[nodiscard]] engine::Node3D* world_panel() const { return _world_panel.get(); }
    /// The registered control of `key`, or null.
    [[nodiscard]] engine::Control* page_control(std::string_view key) const;

    /// Whether the microphone is muted (Voice, else Settings, else not).
    [[nodiscard]] bool mic_muted() const;

protected:
    void _ready() override;

private:
    struct Page
    {
        std::string key;
        std::string title;
        engine::ObjectRef<engine::Control> control;
        std::unique_ptr<engine::Control> held;  ///< the control while it is not in the page
    };

    /// Takes the registered controls back, forgets the page root and background and adopts and frees them;
    /// false when the adoption's handlers freed this menu.
    [[nodiscard]] bool _clear_page();
    engine::VBoxContainer* _build_frame(std::string_view title, double separation);
    /// False when clearing the old page freed this menu.
    bool _embed(engine::Control* control, std::unique_ptr<engine::Control> owned, std::string_view title);
    engine::Button* _add_button(engine::VBoxContainer* list, std::string_view name, std::string text,
                                const engine::Color* color = nullptr);
    void _open_panel(std::string_view key);
    void _spawn_world_panel(std::unique_ptr<engine::Node> panel);
    void _spawn_placeholder(std::string_view title);
    void _close_world_panel();
    void _toggle_voice();
    void _refresh_voice_label();
    void _quit();
    /// False when the adoption's handlers freed this menu.
    [[nodiscard]] bool _adopt_and_free(engine::Node* node);
    void _take_back(Page& page);

    bool _open = false;
    std::string _context = std::string(CONTEXT_HUB);
    std::string _page;
    std::vector<Page> _pages;
    engine::ObjectRef<engine::Node3D> _hub;
    engine::ObjectRef<engine::UiViewport> _view;
    engine::ObjectRef<engine::MeshInstance3D> _mesh;
    engine::ObjectRef<engine::StaticBody> _body;
    engine::ObjectRef<engine::ColorRect> _background;
    engine::ObjectRef<engine::Control> _root;
    engine::ObjectRef<engine::Button> _voice_button;
    engine::ObjectRef<engine::Node3D> _world_panel;
    bool _built = false;
};

}  // namespace game
