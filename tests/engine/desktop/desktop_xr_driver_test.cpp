// Tests for the desktop driver: window events in, simulated headset and controllers out.
#include "engine/desktop/desktop_xr_driver.h"

#include "engine/math/math_funcs.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/viewport.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_server.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace engine {
namespace {

// Sends window events into the InputState of a test tree and reads the outcome from the XR nodes:
// the camera's pose and the controllers' sticks, buttons and poses. The fixture registers a
// simulated XR interface and builds an origin with a camera and two controllers; start() then
// hands that interface to the driver and runs a frame. Tests send events, step frames and then
// check, since a frame has to carry the input to the nodes. Held keys, focus and mouse capture
// last from one step to the next within a test.
class DesktopDriverTest : public ::testing::Test
{
protected:
    DesktopDriverTest()
    {
        // Ownership moves to the server with the unique_ptr, so sim only points at the interface.
        // The cast is valid because the object added is of exactly this type.
        sim = static_cast<SimulatedXRInterface*>(
            XRServer::of(harness.tree()).add_interface(std::make_unique<SimulatedXRInterface>()));
        origin = harness.root()->create_child<XROrigin3D>("XROrigin3D");
        camera = origin->create_child<XRCamera3D>("XRCamera3D");
        // The second argument is the tracker name by which presets and hand_transform also address
        // a hand.
        left = origin->create_child<XRController3D>("LeftHand", "left_hand");
        right = origin->create_child<XRController3D>("RightHand", "right_hand");
    }

    void start(DesktopDriverConfig config = {})
    {
        DesktopXRDriver::of(harness.tree()).start(*sim, std::move(config));
        // One frame, so that the nodes already hold the driver's poses when start() returns.
        harness.step_frames(1);
    }
    void send(const InputEvent& e) { InputState::of(harness.tree()).apply(e); }
    void key(Key k, bool pressed) { send(InputEvent::key_event(k, pressed)); }
    // Press and release arrive with no frame between them, so the driver must react to the press
    // event itself and not to a key found held during a frame.
    void tap(Key k)
    {
        key(k, true);
        key(k, false);
    }
    void look(double dx, double dy) { send(InputEvent::mouse_motion({}, {dx, dy})); }
    void click(MouseButton b, bool pressed) { send(InputEvent::mouse_button({}, b, pressed)); }
    DesktopXRDriver& driver() { return DesktopXRDriver::of(harness.tree()); }

    // The pointers below lead into this harness, so they are of use only while it lives.
    test::TreeHarness harness;
    SimulatedXRInterface* sim = nullptr;
    XROrigin3D* origin = nullptr;
    XRCamera3D* camera = nullptr;
    XRController3D* left = nullptr;
    XRController3D* right = nullptr;
};

TEST_F(DesktopDriverTest, StartsAsInputOnlySoTheWindowKeepsThePicture)
{
    start();
    EXPECT_TRUE(sim->is_initialized());
    EXPECT_TRUE(sim->is_input_only());
    // The picture is not routed through XR, although the interface is initialized and delivers
    // poses.
    EXPECT_FALSE(harness.tree().extension<MainViewport>().use_xr());
    EXPECT_TRUE(InputState::of(harness.tree()).is_mouse_captured());
    EXPECT_TRUE(left->get_is_active());
    EXPECT_NEAR(camera->position().y, 1.7, 1e-9);
    // The right hand rests ahead of the head, the left one lower.
    EXPECT_LT(right->position().z, 0.0);
    EXPECT_LT(left->position().y, right->position().y);
}

TEST_F(DesktopDriverTest, KeysDriveTheSticksAndTheHeadHeight)
{
    start();
    struct Step
    {
        std::vector<std::pair<Key, bool>> keys;
        Vector2 move;
        Vector2 turn;
        double head_y;
    };
    // W and D together would give (1, 1) with length 1.41; scaled to length 1, each axis is the
    // root of 0.5, about 0.707.
    const double d = std::sqrt(0.5);
    // Each row lists only changes, and the rest carries over: D in the second row joins the W
    // still held from the first. The last three rows tap the stance keys: C crouches, X goes from
    // there to prone, and X again stands up.
    const Step steps[] = {
        {{{Key::W, true}}, {0, 1}, {}, 1.7},
        {{{Key::D, true}}, {d, d}, {}, 1.7},  // unit length on the diagonal
        {{{Key::W, false}}, {1, 0}, {}, 1.7},
        {{{Key::D, false}, {Key::S, true}}, {0, -1}, {}, 1.7},
        {{{Key::S, false}, {Key::E, true}}, {}, {1, 0}, 1.7},
        {{{Key::E, false}, {Key::Q, true}}, {}, {-1, 0}, 1.7},
        {{{Key::Q, false}}, {}, {}, 1.7},  // released: back to zero
        {{{Key::C, true}, {Key::C, false}}, {}, {}, 1.0},
        {{{Key::X, true}, {Key::X, false}}, {}, {}, 0.5},
        {{{Key::X, true}, {Key::X, false}}, {}, {}, 1.7},
    };
    int i = 0;
    for (const Step& s : steps)
    {
        SCOPED_TRACE(i++);
        for (const auto& [k, pressed] : s.keys)
        {
            key(k, pressed);
        }
        harness.step_frames(1);
        EXPECT_NEAR(left->get_vector2("primary").x, s.move.x, 1e-9);
        EXPECT_NEAR(left->get_vector2("primary").y, s.move.y, 1e-9);
        EXPECT_NEAR(right->get_vector2("primary").x, s.turn.x, 1e-9);
        EXPECT_NEAR(right->get_vector2("primary").y, s.turn.y, 1e-9);
        EXPECT_NEAR(camera->position().y, s.head_y, 1e-9);
    }
    // The rig calls a head below 1.15 m crouching and below 0.75 m prone; standing is above both.
    DesktopDriverConfig c;
    // Taken from a default config, so changing a default height past one of these limits fails
    // here.
    EXPECT_GT(c.standing_height_m, 1.15);
    EXPECT_LT(c.crouch_height_m, 1.15);
    EXPECT_GT(c.crouch_height_m, 0.75);
    EXPECT_LT(c.prone_height_m, 0.75);
}

TEST_F(DesktopDriverTest, TheMouseTurnsTheHeadWithThePitchClampedAndTheRightHandAimsAlong)
{
    start();
    look(-100.0, 0.0);  // to the left
    harness.step_frames(1);
    // 100 counts at 0.0025 rad each make 0.25 rad, and a turn to the left is positive.
    EXPECT_NEAR(driver().yaw(), 0.25, 1e-9);
    look(0.0, -100000.0);  // far up
    harness.step_frames(1);
    // 100000 counts would be 250 rad; the pitch stops at 1.48, just short of straight up at about
    // 1.571.
    EXPECT_NEAR(driver().pitch(), 1.48, 1e-9);
    look(0.0, 200000.0);  // far down
    harness.step_frames(1);
    EXPECT_NEAR(driver().pitch(), -1.48, 1e-9);
    // Column 2 is the local Z axis, and nodes look along -Z, hence the minus sign.
    const Vector3 view = -camera->transform().basis.column(2);
    const Vector3 aim = -right->transform().basis.column(2);
    // The dot product of two unit vectors is 1 only when they point the same way. At a pitch of
    // -1.48 the view's y is about -0.996, which the next check bounds.
    EXPECT_NEAR(view.dot(aim), 1.0, 1e-9);
    EXPECT_LT(view.y, -0.99);
    // Without a captured mouse nothing turns.
    key(Key::ESCAPE, true);
    // Would turn the head by 1.25 rad if the mouse were still captured.
    look(500.0, 0.0);
    harness.step_frames(1);
    EXPECT_NEAR(driver().yaw(), 0.25, 1e-9);
}

TEST_F(DesktopDriverTest, AQuickClickIsSeenOnceByAFrameAndAPhysicsStep)
{
    // Frames twice as fast as the physics: only every other frame runs a step.
    harness.tree().set_physics_ticks_per_second(60);
    start();
    test::SignalRecorder<const std::string&> presses(right->button_pressed);
    int steps_seeing_it = 0;
    // The hook captures a local variable by reference, so no frame may run once the test body has
    // ended.
    harness.tree().add_frame_hook(FrameStage::AFTER_PHYSICS_STEP, [&](double) {
        steps_seeing_it += right->is_button_pressed("trigger_click") ? 1 : 0;
    });
    for (int frame = 0; frame < 2; ++frame)
    {
        SCOPED_TRACE(frame);
        // The hook counts on through both passes, so the counter starts afresh for each click.
        steps_seeing_it = 0;
        presses.clear();
        // Both edges come before the next frame. Reading only the current button state would miss
        // the click altogether.
        click(MouseButton::LEFT, true);
        click(MouseButton::LEFT, false);
        // Six frames of 1/120 s last 0.05 s, enough for about three physics steps at 60 per
        // second, whatever the phase at which the click came.
        for (int k = 0; k < 6; ++k)
        {
            harness.step_once(1.0 / 120.0);
        }
        EXPECT_EQ(presses.count(), 1U);
        // At least one physics step has to see the button down, or code running there would miss
        // the click; the upper bound keeps it from turning into a long press.
        EXPECT_GE(steps_seeing_it, 1);
        EXPECT_LE(steps_seeing_it, 2);
        EXPECT_FALSE(right->is_button_pressed("trigger_click"));
        EXPECT_DOUBLE_EQ(right->get_float("trigger"), 0.0);
        harness.step_once(1.0 / 120.0);  // the next click starts half-way between two steps
    }
}

TEST_F(DesktopDriverTest, ButtonsAndTheirAnalogValues)
{
    start();
    // One row per input, with the hand and the button it should press. The analog name is null for
    // buttons without a pull value.
    struct Case
    {
        InputEvent press;
        InputEvent release;
        XRController3D* hand;
        const char* button;
        const char* analog;
    };
    const Case cases[] = {
        {InputEvent::mouse_button({}, MouseButton::LEFT, true),
         InputEvent::mouse_button({}, MouseButton::LEFT, false), right, "trigger_click", "trigger"},
        {InputEvent::mouse_button({}, MouseButton::RIGHT, true),
         InputEvent::mouse_button({}, MouseButton::RIGHT, false), right, "grip_click", "grip"},
        {InputEvent::key_event(Key::R, true), InputEvent::key_event(Key::R, false), left, "trigger_click",
         "trigger"},
        {InputEvent::key_event(Key::F, true), InputEvent::key_event(Key::F, false), left, "grip_click",
         "grip"},
        {InputEvent::key_event(Key::Z, true), InputEvent::key_event(Key::Z, false), left, "ax_button",
         nullptr},
        {InputEvent::key_event(Key::B, true), InputEvent::key_event(Key::B, false), right, "ax_button",
         nullptr},
        {InputEvent::key_event(Key::N, true), InputEvent::key_event(Key::N, false), right, "by_button",
         nullptr},
        {InputEvent::key_event(Key::M, true), InputEvent::key_event(Key::M, false), left, "menu_button",
         nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.button);
        send(c.press);
        harness.step_frames(1);
        EXPECT_TRUE(c.hand->is_button_pressed(c.button));
        if (c.analog != nullptr)
        {
            // A mouse button or key knows no half-way pull, so the analog value jumps to 1 along
            // with the click and back to 0 on release.
            EXPECT_DOUBLE_EQ(c.hand->get_float(c.analog), 1.0);
        }
        send(c.release);
        harness.step_frames(2);
        EXPECT_FALSE(c.hand->is_button_pressed(c.button));
        if (c.analog != nullptr)
        {
            EXPECT_DOUBLE_EQ(c.hand->get_float(c.analog), 0.0);
        }
    }
}

TEST_F(DesktopDriverTest, LosingTheFocusLetsGoOfEverything)
{
    // Holds one input of each kind, a move key, a turn key and a mouse button, because the loss of
    // focus must clear both sticks and the trigger.
    start();
    key(Key::W, true);
    key(Key::E, true);
    click(MouseButton::LEFT, true);
    harness.step_frames(2);
    // Makes sure the trigger was really down; otherwise the checks after the focus loss would pass
    // without proving anything.
    ASSERT_TRUE(right->is_button_pressed("trigger_click"));
    // No release events follow for the three inputs still held, so the driver has to let go of
    // them on its own.
    send(InputEvent::focus_event(false));
    harness.step_frames(2);
    EXPECT_FALSE(right->is_button_pressed("trigger_click"));
    EXPECT_DOUBLE_EQ(right->get_float("trigger"), 0.0);
    EXPECT_EQ(left->get_vector2("primary"), (Vector2{}));
    EXPECT_EQ(right->get_vector2("primary"), (Vector2{}));
    EXPECT_FALSE(InputState::of(harness.tree()).is_mouse_captured());
    // Back in the window, the first click takes the mouse and fires nothing; the next one fires.
    send(InputEvent::focus_event(true));
    // Connected only now, so the press from before the focus loss is not counted.
    test::SignalRecorder<const std::string&> presses(right->button_pressed);
    click(MouseButton::LEFT, true);
    click(MouseButton::LEFT, false);
    harness.step_frames(2);
    EXPECT_EQ(presses.count(), 0U);
    EXPECT_TRUE(InputState::of(harness.tree()).is_mouse_captured());
    click(MouseButton::LEFT, true);
    harness.step_frames(1);
    EXPECT_EQ(presses.count(), 1U);
}

TEST_F(DesktopDriverTest, ATextFieldWithTheFocusTakesTheKeys)
{
    start();
    bool typing = true;
    // The driver is given a callback, not a value, so flipping `typing` later takes effect without
    // another call. It refers to a local variable and must not be called after the test body.
    driver().set_text_entry_active([&] { return typing; });
    key(Key::W, true);
    key(Key::B, true);
    send(InputEvent::text_event("w"));
    harness.step_frames(2);
    EXPECT_EQ(left->get_vector2("primary"), (Vector2{}));
    EXPECT_FALSE(right->is_button_pressed("ax_button"));
    // Released while the text field still has the focus, so the W further down is a fresh press
    // and not a key already held.
    key(Key::W, false);
    key(Key::B, false);
    typing = false;
    key(Key::W, true);
    harness.step_frames(1);
    EXPECT_EQ(left->get_vector2("primary"), (Vector2(0, 1)));
}

TEST_F(DesktopDriverTest, PresetsAndTheHandModeMoveAHand)
{
    DesktopDriverConfig config;
    DesktopHandPreset hip;
    // Key "1", reached by counting on from DIGIT_0, which relies on the digit keys being numbered
    // consecutively.
    hip.key = static_cast<Key>(static_cast<int>(Key::DIGIT_0) + 1);
    hip.tracker = "right_hand";
    hip.offset = Transform3D{Basis{}, {0.25, -0.75, 0.05}};
    config.presets.push_back(hip);
    start(config);
    // Dividing an angle by 0.0025 rad per count gives the mouse distance: about -628 counts for
    // the quarter turn. The 100 counts down pitch the view by 0.25 rad, which the hip position
    // must ignore.
    look(-PI / 2.0 / 0.0025, 100.0);  // a quarter turn to the left, looking a little down
    const Key one = hip.key;
    key(one, true);
    harness.step_frames(1);
    // Yaw only: the hand hangs at the hip whatever the pitch; the head frame turned by 90° to the left maps
    // +X to −Z.
    EXPECT_NEAR(right->position().x, 0.05, 1e-6);
    EXPECT_NEAR(right->position().y, 1.7 - 0.75, 1e-6);
    // The offset's x of 0.25 lands on -Z, and its z of 0.05 on +X, as checked two lines up. The
    // height stays 1.7 - 0.75 = 0.95, as yaw does not change it.
    EXPECT_NEAR(right->position().z, -0.25, 1e-6);
    key(one, false);
    harness.step_frames(1);
    EXPECT_NEAR((right->position() - driver().hand_transform("right_hand").origin).length(), 0.0, 1e-9);
    // Above 1.0 and so clearly off the hip at 0.95: letting go of the key brings the hand back to
    // its rest pose.
    EXPECT_GT(right->position().y, 1.0);

    // Tab: the mouse moves the right hand in the view plane, the wheel in depth; the head stays.
    const Vector3 rest = right->position();
    // Kept to show that the mouse no longer turns the head in hand mode; the comparison below can
    // be exact, as nothing is added to it.
    const double yaw = driver().yaw();
    key(Key::TAB, true);
    look(0.0, -100.0);  // up by 0.1 m
    send(InputEvent::wheel({}, true));
    harness.step_frames(1);
    EXPECT_DOUBLE_EQ(driver().yaw(), yaw);
    EXPECT_EQ(driver().hand_mode(), DesktopXRDriver::HandMode::MOVE_RIGHT);
    const Vector3 moved = right->position() - rest;
    // 100 counts up move the hand by 0.1 m, one wheel step by 0.02 m ahead. The two are at right
    // angles, so the total is the root of 0.0104, about 0.102 m.
    EXPECT_NEAR(moved.length(), std::sqrt(0.1 * 0.1 + 0.02 * 0.02), 1e-6);
    // Projecting on the view direction singles out the depth, which must come from the wheel
    // alone.
    EXPECT_NEAR(moved.dot(-camera->transform().basis.column(2)), 0.02, 1e-6);
    // Tab cycles on each press event, without a release between: right hand, left hand, looking.
    key(Key::TAB, true);  // the left hand's turn: the right one goes back
    key(Key::TAB, true);  // looking again
    harness.step_frames(1);
    EXPECT_EQ(driver().hand_mode(), DesktopXRDriver::HandMode::LOOK);
    EXPECT_NEAR((right->position() - rest).length(), 0.0, 1e-9);
}

TEST_F(DesktopDriverTest, APresetMayFollowTheHeadHeight)
{
    DesktopDriverConfig config;
    DesktopHandPreset hip;
    hip.key = static_cast<Key>(static_cast<int>(Key::DIGIT_0) + 1);
    hip.tracker = "left_hand";
    // Hangs at 60 % of the head height, wherever the head is.
    hip.offset_for_height = [](double h) {
        // Offsets count from the head, so a hand at 0.6 h needs 0.6 h - h = -0.4 h. Standing at
        // 1.7 that is -0.68, which puts the hand at 1.02.
        return Transform3D{Basis{}, {-0.2, 0.6 * h - h, 0.0}};
    };
    config.presets.push_back(hip);
    start(config);
    // Stays down for the whole loop, so the preset has to follow each change of height while it is
    // held.
    key(hip.key, true);
    struct Case
    {
        Key stance;  ///< Key::NONE: standing
        double head;
    };
    // The order matters: stances carry over, so X is tapped while crouching and leads to prone.
    for (const Case& c : {Case{Key::NONE, 1.7}, Case{Key::C, 1.0}, Case{Key::X, 0.5}})
    {
        if (c.stance != Key::NONE)
        {
            tap(c.stance);
        }
        harness.step_frames(1);
        EXPECT_NEAR(left->position().y, 0.6 * c.head, 1e-6) << c.head;
        EXPECT_NEAR(left->position().x, -0.2, 1e-6) << c.head;
    }
}

TEST_F(DesktopDriverTest, OneKeyBringsBothHandsAndHidesTheirLayersWhileHeld)
{
    // A screen before the eyes in the left hand, the right hand aiming at the spot the view's middle meets
    // on it; the view leaves the hands' layers out meanwhile.
    constexpr uint32_t HANDS = 1U << 17;
    // Each constant is a single layer bit, so layers are joined with | and taken out of a mask
    // with & ~.
    constexpr uint32_t MODELS = 1U << 19;
    constexpr uint32_t MIRROR = 1U << 18;
    DesktopDriverConfig config;
    DesktopHandPreset screen;
    screen.key = static_cast<Key>(static_cast<int>(Key::DIGIT_0) + 4);
    screen.tracker = "left_hand";
    screen.offset = Transform3D{Basis{}, {0.0, 0.0, -0.2}};
    screen.hidden_layers = HANDS;
    // Copies the key too, so one key press holds both presets, one for each hand.
    DesktopHandPreset aim = screen;
    aim.tracker = "right_hand";
    aim.offset_for_pitch = [](double pitch) {
        // The screen is 0.2 m ahead, so a view pitched by p meets it 0.2 * tan(p) above eye level.
        // The hand stays at 0.15 m, a little nearer than the screen.
        return Transform3D{Basis{}, {0.0, 0.2 * std::tan(pitch), -0.15}};
    };
    // The two presets hide different sets of layers; while both are held, the camera loses the
    // union.
    aim.hidden_layers = HANDS | MODELS;
    config.presets.push_back(screen);
    config.presets.push_back(aim);
    start(config);
    camera->set_cull_mask(Camera3D::ALL_LAYERS & ~MODELS);  // drawn by nobody before: stays out after

    key(screen.key, true);
    // 80 counts up, at 0.0025 rad each.
    look(0.0, -0.2 / 0.0025);  // 0.2 rad up
    harness.step_frames(1);
    EXPECT_EQ(driver().preset_held("left_hand"), screen.key);
    EXPECT_EQ(driver().preset_held("right_hand"), screen.key);
    EXPECT_NEAR(left->position().z, -0.2, 1e-6);
    EXPECT_NEAR(left->position().y, 1.7, 1e-6) << "the screen keeps to the yaw frame";
    // 0.2 * tan(0.2) is about 0.0405, so the hand is expected at a height of about 1.7405.
    EXPECT_NEAR(right->position().y, 1.7 + 0.2 * std::tan(0.2), 1e-6) << "the aim follows the pitch";
    EXPECT_EQ(camera->cull_mask(), Camera3D::ALL_LAYERS & ~MODELS & ~HANDS);

    // Something else changes the mask meanwhile (the mirror's bit): kept when the hands come back.
    camera->set_cull_mask(camera->cull_mask() & ~MIRROR);
    key(screen.key, false);
    harness.step_frames(1);
    EXPECT_EQ(driver().preset_held("left_hand"), Key::NONE);
    // Only HANDS comes back. MODELS was off before the press and MIRROR was taken out during it,
    // so writing back a saved mask would have lost the second change.
    EXPECT_EQ(camera->cull_mask(), Camera3D::ALL_LAYERS & ~MODELS & ~MIRROR);

    // A new current camera while the key is held: the old one gets its layers back at once.
    key(screen.key, true);
    harness.step_frames(1);
    auto* other = origin->create_child<Camera3D>("Other");
    // Takes over from the XR camera with the key still down, so the hiding has to move to this
    // camera.
    other->set_current(true);
    harness.step_frames(1);
    EXPECT_EQ(camera->cull_mask(), Camera3D::ALL_LAYERS & ~MODELS & ~MIRROR);
    // This camera started with all layers, so here both HANDS and MODELS go, unlike on the first
    // one.
    EXPECT_EQ(other->cull_mask(), Camera3D::ALL_LAYERS & ~MODELS & ~HANDS);
    send(InputEvent::focus_event(false));
    harness.step_frames(1);
    // Losing the focus counts as letting go of the preset key, and since both layers were on
    // before, the full mask returns.
    EXPECT_EQ(other->cull_mask(), Camera3D::ALL_LAYERS);
}

}  // namespace
}  // namespace engine
