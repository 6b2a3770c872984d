// Desktop play in the real hub: the preset keys reach the holsters and the wrist, the laser dismisses the
// XR error page, and a focused text field takes the typing.
#include "app/desktop_play.h"

#include "engine/desktop/desktop_xr_driver.h"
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
#include "game/menus/panel_pointer.h"
#include "game/menus/vr_panel_3d.h"
#include "game/player/rig_nodes.h"
#include "game/weapons/m40_weapon.h"
#include "tests/game/hub/hub_scene_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <string>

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
        start_desktop_play(tree(), *sim);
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

TEST_F(DesktopPlayTest, TheWristPresetHoldsTheMenuScreenUnderTheLaser)
{
    auto* menu = left->find_child<game::WristMenu>(game::WristMenuControl::NODE_NAME);
    auto* pointer = right->find_child<game::MenuPointer>(game::MenuPointer::NODE_NAME);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(pointer, nullptr);
    key(DesktopPresetKeys::WRIST, true);
    tap(Key::Z);  // the left "ax_button"
    run.harness.step_frames(3);
    EXPECT_TRUE(menu->is_open());
    EXPECT_TRUE(pointer->hovers_screen());
    // Looking straight ahead the laser meets the middle of the page.
    const engine::Vector2 at = pointer->hover_position();
    EXPECT_NEAR(at.x, game::WristMenu::PAGE_SIZE.x / 2.0, 40.0);
    EXPECT_NEAR(at.y, game::WristMenu::PAGE_SIZE.y / 2.0, 40.0);
    // Looking up and down sweeps the laser over the page's rows.
    send(InputEvent::mouse_motion({}, {0.0, -20.0}));
    run.harness.step_frames(2);
    EXPECT_TRUE(pointer->hovers_screen());
    EXPECT_LT(pointer->hover_position().y, at.y - 50.0);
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
