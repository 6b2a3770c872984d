// Desktop play in the real hub: the preset keys reach the holsters and the wrist, the laser dismisses the
// XR error page, and a focused text field takes the typing.
#include "app/desktop_play.h"

#include "engine/desktop/desktop_xr_driver.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/display_info.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/viewport.h"
#include "engine/ui/line_edit.h"
#include "engine/ui/ui_viewport.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_server.h"
#include "game/holsters/holster.h"
#include "game/hub/menu_pointer.h"
#include "game/hub/wrist_menu.h"
#include "game/menus/first_run_flow.h"
#include "game/menus/party_panel.h"
#include "game/menus/server_browser_ui.h"
#include "game/menus/settings_panel.h"
#include "game/net/mock_mode.h"
#include "game/menus/panel_pointer.h"
#include "game/menus/vr_panel_3d.h"
#include "game/player/rig_nodes.h"
#include "game/weapons/m40_weapon.h"
#include "tests/game/hub/hub_scene_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace app {
namespace {

using engine::InputEvent;
using engine::Key;

class DesktopPlayTest : public ::testing::Test
{
protected:
    // As the executable has it: no OpenXR, the simulated headset driven by the window.
    DesktopPlayTest()
        : run(game::test::HubSceneOptions{.xr_name = ""})
    {
        sim = static_cast<engine::SimulatedXRInterface*>(
            engine::XRServer::of(tree()).add_interface(std::make_unique<engine::SimulatedXRInterface>()));
        // The wrist menu's panel scenes, the server browser on its built-in list.
        (void)run.context->settings.set(game::MockMode::SETTING, true);
        game::ServerBrowserUI::register_scene(tree().scene_registry());
        game::PartyPanel::register_scene(tree().scene_registry());
        game::SettingsPanel::register_scene(tree().scene_registry());
        start_desktop_play(tree(), *sim);
        // A window shows the picture: the pages build what they show only then (the attachment preview).
        engine::DisplayInfo::of(tree()).set_display(true, "desktop");
        hub = run.start();
        run.harness.step_frames(30);
        origin = hub->find_child<engine::XROrigin3D>(game::NODE_XR_ORIGIN);
        left = origin->find_child<engine::XRController3D>(game::NODE_LEFT_HAND);
        right = origin->find_child<engine::XRController3D>(game::NODE_RIGHT_HAND);
    }

    engine::SceneTree& tree() { return run.harness.tree(); }
    void send(const InputEvent& e) { engine::InputState::of(tree()).apply(e); }
    void key(Key k, bool pressed) { send(InputEvent::key_event(k, pressed)); }
    void tap(Key k)
    {
        key(k, true);
        key(k, false);
    }
    void click()
    {
        send(InputEvent::mouse_button({}, engine::MouseButton::LEFT, true));
        send(InputEvent::mouse_button({}, engine::MouseButton::LEFT, false));
    }

    engine::test::LogCapture log;
    game::test::HubSceneRun run;
    engine::SimulatedXRInterface* sim = nullptr;
    game::Hub* hub = nullptr;
    engine::XROrigin3D* origin = nullptr;
    engine::XRController3D* left = nullptr;
    engine::XRController3D* right = nullptr;
};

TEST_F(DesktopPlayTest, PresetKeysBringAHandWithinEachHolstersTakeRadius)
{
    struct Holster
    {
        const char* node;
        Key key;
        bool left_hand;
    };
    const Holster holsters[] = {
        {"HipSlot", DesktopPresetKeys::RIGHT_HIP, false},
        {"HipSlotL", DesktopPresetKeys::LEFT_HIP, true},
        {"BackSlot", DesktopPresetKeys::BACK, false},
    };
    struct Stance
    {
        const char* name;
        Key key;  ///< pressed to get there from the previous row
    };
    const Stance stances[] = {{"standing", Key::NONE}, {"crouching", Key::C}, {"prone", Key::X}};
    for (const Stance& stance : stances)
    {
        if (stance.key != Key::NONE)
        {
            tap(stance.key);
        }
        // The holsters settle for the new head height.
        run.harness.step_frames(120);
        for (const Holster& h : holsters)
        {
            SCOPED_TRACE(std::string(stance.name) + " " + h.node);
            auto* holster = origin->find_child<game::Holster>(h.node);
            ASSERT_NE(holster, nullptr);
            engine::XRController3D* hand = h.left_hand ? left : right;
            const double rest = (hand->global_position() - holster->global_position()).length();
            key(h.key, true);
            run.harness.step_frames(2);
            const double at = (hand->global_position() - holster->global_position()).length();
            EXPECT_LT(at, holster->slot()->take_radius());
            EXPECT_GT(rest, holster->slot()->take_radius());
            key(h.key, false);
            run.harness.step_frames(1);
        }
    }
}

/// The wrist menu opened with the preset key held, as a desktop player does (4, then Z).
class DesktopWristTest : public DesktopPlayTest
{
protected:
    void SetUp() override
    {
        menu = left->find_child<game::WristMenu>(game::WristMenuControl::NODE_NAME);
        pointer = right->find_child<game::MenuPointer>(game::MenuPointer::NODE_NAME);
        camera = tree().extension<engine::MainViewport>().get_camera_3d();
        ASSERT_NE(menu, nullptr);
        ASSERT_NE(pointer, nullptr);
        ASSERT_NE(camera, nullptr);
        mask_before = camera->cull_mask();
        key(DesktopPresetKeys::WRIST, true);
        tap(Key::Z);  // the left "ax_button"
        run.harness.step_frames(3);
        ASSERT_TRUE(menu->is_open());
        ASSERT_TRUE(pointer->hovers_screen());
    }

    void look(double dx, double dy)
    {
        send(InputEvent::mouse_motion({}, {dx, dy}));
        run.harness.step_frames(2);
    }

    /// The laser onto a page pixel: looking up and down for the row, the mouse moving the right hand
    /// sideways (Tab) when the column is not the middle's. Leaves the mouse looking again.
    void aim_at(const engine::Vector2& target)
    {
        // Looking: a page pixel per 0.0025 rad is about 0.18 m × 0.0025 × 768 / 0.225 m.
        const double page_px_per_look_px = WRIST_SCREEN_DISTANCE_M * 0.0025 * 768.0 / 0.225;
        for (int i = 0; i < 4; ++i)
        {
            look(0.0, (target.y - pointer->hover_position().y) / page_px_per_look_px);
        }
        const double dx = target.x - pointer->hover_position().x;
        if (std::abs(dx) > 8.0)
        {
            // Tab: 1 mm of hand per pixel across a 0.3 m page of 1024 px.
            tap(Key::TAB);
            send(InputEvent::mouse_motion({}, {dx * 0.3 / 1024.0 / 0.001, 0.0}));
            run.harness.step_frames(2);
        }
    }

    void leave_hand_mode()
    {
        while (engine::DesktopXRDriver::of(tree()).hand_mode() != engine::DesktopXRDriver::HandMode::LOOK)
        {
            tap(Key::TAB);
        }
        run.harness.step_frames(2);
    }

    /// Aims at the centre of a control of the page and clicks it with the trigger.
    void click_control(engine::Control& control)
    {
        menu->page_view()->layout_now();
        const engine::Rect2 rect = control.global_rect();
        aim_at(rect.position + rect.size * 0.5);
        ASSERT_TRUE(pointer->hovers_screen());
        const engine::Vector2 at = pointer->hover_position();
        EXPECT_TRUE(rect.has_point(at)) << control.name() << " missed at " << at.x << ", " << at.y;
        // Pressed and let go two frames later, as a player's click.
        send(InputEvent::mouse_button({}, engine::MouseButton::LEFT, true));
        run.harness.step_frames(2);
        send(InputEvent::mouse_button({}, engine::MouseButton::LEFT, false));
        run.harness.step_frames(3);
        leave_hand_mode();
    }

    game::WristMenu* menu = nullptr;
    game::MenuPointer* pointer = nullptr;
    engine::Camera3D* camera = nullptr;
    uint32_t mask_before = 0;
};

TEST_F(DesktopWristTest, TheScreenStandsNearAndSquareBeforeTheEyesWithNoHandOverIt)
{
    // The screen's corners in a 1280 × 720 view: large, whole, square to the view.
    engine::MeshInstance3D* screen = menu->panel_mesh();
    const engine::Transform3D at = screen->global_transform();
    const engine::Vector2 half = game::WristMenu::PANEL_SIZE * 0.5;
    double x0 = 1e9;
    double x1 = -1e9;
    double y0 = 1e9;
    double y1 = -1e9;
    for (const engine::Vector2 corner : {engine::Vector2{-1, -1}, {1, -1}, {1, 1}, {-1, 1}})
    {
        const engine::Vector3 world = at.xform({corner.x * half.x, corner.y * half.y, 0.0});
        const engine::Vector3 ndc = camera->project_to_ndc(world, 1280.0 / 720.0);
        x0 = std::min(x0, (ndc.x + 1.0) * 640.0);
        x1 = std::max(x1, (ndc.x + 1.0) * 640.0);
        y0 = std::min(y0, (1.0 - ndc.y) * 360.0);
        y1 = std::max(y1, (1.0 - ndc.y) * 360.0);
    }
    EXPECT_GE(x0, 0.0);
    EXPECT_LE(x1, 1280.0);
    EXPECT_GE(y0, 0.0);
    EXPECT_LE(y1, 720.0);
    // Three quarters of the page's 1024 × 768 px: its 22 px version line shows at 16 px.
    EXPECT_GT(x1 - x0, 0.72 * game::WristMenu::PAGE_SIZE.x);
    EXPECT_GT(y1 - y0, 0.72 * game::WristMenu::PAGE_SIZE.y);
    const engine::Vector3 facing = at.basis.z.normalized();
    const engine::Vector3 to_eye = (camera->global_position() - at.origin).normalized();
    EXPECT_GT(facing.dot(to_eye), 0.999) << "square to the view";

    // Looking straight ahead the laser meets the middle of the page; up and down it sweeps the rows.
    EXPECT_NEAR(pointer->hover_position().x, game::WristMenu::PAGE_SIZE.x / 2.0, 8.0);
    EXPECT_NEAR(pointer->hover_position().y, game::WristMenu::PAGE_SIZE.y / 2.0, 8.0);
    look(0.0, -120.0);
    EXPECT_TRUE(pointer->hovers_screen());
    EXPECT_LT(pointer->hover_position().y, game::WristMenu::PAGE_SIZE.y / 2.0 - 150.0);

    // The hands' meshes are left out of the view while the wrist is up, and only they.
    EXPECT_EQ(camera->cull_mask(), mask_before & ~WRIST_HIDDEN_LAYERS);
    for (const std::string_view body : {game::PlayerBody::NODE_EGO_BODY, game::HandVisuals::NODE_NAME})
    {
        auto* node = origin->find_child<engine::Node3D>(body);
        ASSERT_NE(node, nullptr) << body;
        std::vector<engine::Node*> todo{node};
        while (!todo.empty())
        {
            engine::Node* n = todo.back();
            todo.pop_back();
            for (int i = 0; i < n->get_child_count(); ++i)
            {
                todo.push_back(n->get_child(i));
            }
            if (auto* g = dynamic_cast<engine::GeometryInstance3D*>(n); g != nullptr && g->is_visible_in_tree())
            {
                EXPECT_EQ(g->layers() & camera->cull_mask(), 0u) << n->name();
            }
        }
    }
    key(DesktopPresetKeys::WRIST, false);
    run.harness.step_frames(1);
    EXPECT_EQ(camera->cull_mask(), mask_before) << "the view draws the hands again";
}

TEST_F(DesktopWristTest, EveryMainPageButtonOpensItsPageAndZurueckLeadsBack)
{
    struct Entry
    {
        const char* button;
        std::string_view page;  ///< the page it shows: an embedded panel, or the quit question
    };
    const Entry entries[] = {
        {"ServerBrowser", game::WristMenu::PAGE_PANEL}, {"Party", game::WristMenu::PAGE_PANEL},
        {"Page_loadout", game::WristMenu::PAGE_PANEL},  {"Page_attach", game::WristMenu::PAGE_PANEL},
        {"Settings", game::WristMenu::PAGE_PANEL},      {"Quit", game::WristMenu::PAGE_QUIT},
    };
    for (const Entry& e : entries)
    {
        SCOPED_TRACE(e.button);
        ASSERT_EQ(menu->current_page(), game::WristMenu::PAGE_MAIN);
        auto* button = menu->page_root()->find_descendant(e.button);
        ASSERT_NE(dynamic_cast<engine::Control*>(button), nullptr);
        click_control(*static_cast<engine::Control*>(button));
        ASSERT_EQ(menu->current_page(), e.page);
        auto* back = menu->page_root()->find_descendant(
            e.page == game::WristMenu::PAGE_QUIT ? std::string_view("Cancel") : game::WristMenu::NODE_BACK_BUTTON);
        ASSERT_NE(dynamic_cast<engine::Control*>(back), nullptr);
        click_control(*static_cast<engine::Control*>(back));
        EXPECT_EQ(menu->current_page(), game::WristMenu::PAGE_MAIN);
    }
}

TEST_F(DesktopPlayTest, TheSupportPresetTakesTheRiflesFrontGrip)
{
    auto* rifle = static_cast<game::M40Weapon*>(right->add_child(game::M40Weapon::instantiate_scene()));
    rifle->attach(right);
    send(InputEvent::mouse_button({}, engine::MouseButton::RIGHT, true));  // the right grip holds it
    run.harness.step_frames(2);
    auto* front = rifle->find_child<engine::Node3D>(game::WeaponNode::MARKER_GRIP_FRONT);
    ASSERT_NE(front, nullptr);
    // Looking down a little: the preset follows the pitch as the rifle does.
    send(InputEvent::mouse_motion({}, {0.0, 80.0}));
    key(DesktopPresetKeys::SUPPORT, true);
    run.harness.step_frames(2);
    EXPECT_LT((left->global_position() - front->global_position()).length(), game::WeaponNode::GRAB_RADIUS);
    key(Key::F, true);  // the left grip
    run.harness.step_frames(2);
    EXPECT_EQ(rifle->grip_mode, game::WeaponNode::Grip::TWO_HANDS);
    EXPECT_EQ(rifle->grip_support_hand(), left);
}

TEST_F(DesktopPlayTest, TheXrErrorPageIsDismissedByLaserAndTrigger)
{
    EXPECT_TRUE(log.contains("XR_FAIL: OpenXR not initialized"));
    auto* flow = hub->find_child<game::FirstRunFlow>(game::FirstRunFlow::NODE_NAME);
    ASSERT_NE(flow, nullptr);
    ASSERT_EQ(flow->page(), game::FirstRunFlow::PAGE_XR_ERROR);
    auto* button = dynamic_cast<engine::Control*>(flow->element(game::FirstRunFlow::NODE_CONTINUE));
    ASSERT_NE(button, nullptr);
    flow->panel()->viewport()->layout_now();
    const engine::Rect2 rect = button->global_rect();
    const engine::Vector3 target = flow->panel()->global_transform().xform(
        flow->panel()->local_point_of_pixel(rect.position + rect.size * 0.5));
    // Looking straight ahead the panel faces the player: moving the right hand in the view plane moves
    // the laser's spot by as much.
    const engine::Vector3 want = origin->global_transform().affine_inverse().xform(target);
    const engine::Vector3 hand = right->position();
    const double per_pixel = engine::DesktopDriverConfig{}.hand_metres_per_pixel;
    tap(Key::TAB);
    send(InputEvent::mouse_motion({}, {(want.x - hand.x) / per_pixel, -(want.y - hand.y) / per_pixel}));
    run.harness.step_frames(2);
    EXPECT_TRUE(flow->pointer()->is_hovering());
    engine::ObjectRef<game::FirstRunFlow> weak(flow);
    click();
    run.harness.step_frames(3);
    EXPECT_FALSE(weak);
}

TEST_F(DesktopPlayTest, TheXrErrorPagesTextsShowAtAReadableSizeInTheWindow)
{
    auto* flow = hub->find_child<game::FirstRunFlow>(game::FirstRunFlow::NODE_NAME);
    ASSERT_NE(flow, nullptr);
    ASSERT_EQ(flow->page(), game::FirstRunFlow::PAGE_XR_ERROR);
    engine::Camera3D* camera = tree().extension<engine::MainViewport>().get_camera_3d();
    ASSERT_NE(camera, nullptr);
    // Window pixels per page pixel in a 1280 × 720 view, up the middle of the panel.
    const auto window_y = [&](double page_y) {
        const engine::Vector3 world =
            flow->panel()->global_transform().xform(flow->panel()->local_point_of_pixel({800.0, page_y}));
        return (1.0 - camera->project_to_ndc(world, 1280.0 / 720.0).y) * 360.0;
    };
    const double scale = (window_y(600.0) - window_y(400.0)) / 200.0;
    EXPECT_GT(scale, 0.2);
    for (const std::string_view name : {game::FirstRunFlow::NODE_TITLE, game::FirstRunFlow::NODE_TEXT,
                                        game::FirstRunFlow::NODE_RETRY, game::FirstRunFlow::NODE_CONTINUE})
    {
        auto* element = dynamic_cast<engine::Control*>(flow->element(name));
        ASSERT_NE(element, nullptr) << name;
        // Text of 13 px and more reads on a desktop window (the other pages' 24 px would show at 7 px).
        EXPECT_GE(element->get_theme_font_size() * scale, 13.0) << name;
    }
}

TEST_F(DesktopPlayTest, AFocusedTextFieldTakesTheTyping)
{
    auto* view = hub->create_child<engine::UiViewport>("Page");
    auto* field = view->create_child<engine::LineEdit>("Field");
    run.harness.step_frames(1);
    EXPECT_EQ(focused_text_field(tree()), nullptr);
    field->grab_focus();
    EXPECT_EQ(focused_text_field(tree()), field);
    std::string submitted;
    field->text_submitted.connect(field, [&submitted](const std::string& text) { submitted = text; });
    send(InputEvent::text_event("10.0.0.7x"));
    tap(Key::BACKSPACE);
    key(Key::W, true);
    tap(Key::ENTER);
    run.harness.step_frames(1);
    EXPECT_EQ(field->text(), "10.0.0.7");
    EXPECT_EQ(submitted, "10.0.0.7");
    EXPECT_EQ(engine::DesktopXRDriver::of(tree()).move_stick(), engine::Vector2{});
    key(Key::W, false);
    field->release_focus();
    key(Key::W, true);
    run.harness.step_frames(1);
    EXPECT_EQ(engine::DesktopXRDriver::of(tree()).move_stick(), (engine::Vector2{0.0, 1.0}));
}

}  // namespace
}  // namespace app
