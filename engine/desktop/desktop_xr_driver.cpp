// DesktopXRDriver: key table, held presses, head and hand poses.
#include "engine/desktop/desktop_xr_driver.h"

#include "engine/math/math_funcs.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/viewport.h"
#include "engine/xr/simulated_xr_interface.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Turns mouse and key events into the poses, buttons and sticks of a SimulatedXRInterface. Events
// enter through _on_event, which changes look angles, hand nudges or controls and passes keys on
// to _on_key; poses and sticks are then worked out afresh and sent. A press goes out at once, but
// a release waits until the physics step counter has moved on, so a hook in the INPUT stage sends
// the late ones. Nothing is driven before start(), which sets the interface and connects the event
// signal and the hooks.
constexpr std::string_view LEFT_HAND = "left_hand";
constexpr std::string_view RIGHT_HAND = "right_hand";
constexpr std::string_view STICK = "primary";

struct ControlDef
{
    Key key;  ///< Key::NONE: a mouse button
    MouseButton mouse;
    std::string_view tracker;
    std::string_view button;
    std::string_view analog;
};

// Row order matters: the constructor copies the rows into _controls and _control_keys by index,
// and _control_for_mouse reads the mouse button from this table with the same index.
constexpr ControlDef CONTROL_DEFS[] = {
    {Key::NONE, MouseButton::LEFT, RIGHT_HAND, "trigger_click", "trigger"},
    {Key::NONE, MouseButton::RIGHT, RIGHT_HAND, "grip_click", "grip"},
    {Key::R, MouseButton::NONE, LEFT_HAND, "trigger_click", "trigger"},
    {Key::F, MouseButton::NONE, LEFT_HAND, "grip_click", "grip"},
    {Key::B, MouseButton::NONE, RIGHT_HAND, "ax_button", ""},
    {Key::N, MouseButton::NONE, RIGHT_HAND, "by_button", ""},
    {Key::Z, MouseButton::NONE, LEFT_HAND, "ax_button", ""},
    {Key::V, MouseButton::NONE, LEFT_HAND, "by_button", ""},
    {Key::G, MouseButton::NONE, LEFT_HAND, "primary_click", ""},
    {Key::H, MouseButton::NONE, RIGHT_HAND, "primary_click", ""},
    {Key::M, MouseButton::NONE, LEFT_HAND, "menu_button", ""},
};

// Gives the index into the two-element hand arrays. Every name but "left_hand" gives 1, the right
// hand.
int hand_index(std::string_view tracker)
{
    return tracker == LEFT_HAND ? 0 : 1;
}

}  // namespace

DesktopXRDriver::DesktopXRDriver(SceneTree& tree)
    : _tree(tree)
{
    for (const ControlDef& def : CONTROL_DEFS)
    {
        Control c;
        c.tracker = std::string(def.tracker);
        c.button = std::string(def.button);
        c.analog = std::string(def.analog);
        _controls.push_back(std::move(c));
        _control_keys.push_back(def.key);
    }
}

DesktopXRDriver::~DesktopXRDriver()
{
    // A camera that outlives the driver gets its layers back here, or they would stay hidden for
    // good.
    if (Camera3D* camera = _hiding_camera.get())
    {
        camera->set_cull_mask(camera->cull_mask() | _hidden_bits);
    }
    // Both hooks capture `this`, so they must go before the driver does. They are added together,
    // so one id answers for both.
    if (_input_hook != 0)
    {
        _tree.remove_frame_hook(_input_hook);
        _tree.remove_frame_hook(_physics_hook);
    }
}

void DesktopXRDriver::start(SimulatedXRInterface& xr, DesktopDriverConfig config)
{
    _config = std::move(config);
    _xr = &xr;
    // An interface already running in its full mode is shut down first, so that it initialises
    // again with input-only set.
    if (xr.is_initialized() && !xr.is_input_only())
    {
        xr.uninitialize();
    }
    xr.set_input_only(true);
    if (!xr.is_initialized())
    {
        (void)xr.initialize();
    }
    xr.set_controller_connected(std::string(LEFT_HAND), true);
    xr.set_controller_connected(std::string(RIGHT_HAND), true);
    // A second start() replaces the interface and the config but must not hook in again: each
    // physics step would count twice.
    if (_input_hook == 0)
    {
        InputState::of(_tree).event_applied.connect(this, &DesktopXRDriver::_on_event);
        // After the window's events of this frame: presses the physics steps have seen may go up now.
        _input_hook = _tree.add_frame_hook(FrameStage::INPUT, [this](double) {
            for (Control& c : _controls)
            {
                if (!c.down && c.sent)
                {
                    _send_release_if_seen(c);
                }
            }
            // The view may have a new camera (a scene change).
            _update_hidden_layers();
        });
        _physics_hook =
            _tree.add_frame_hook(FrameStage::AFTER_PHYSICS_STEP, [this](double) { ++_physics_steps; });
    }
    InputState::of(_tree).set_mouse_captured(true);
    _send_head_and_hands();
    _send_sticks();
}

double DesktopXRDriver::head_height() const
{
    switch (_stance)
    {
    case Stance::CROUCHING:
        return _config.crouch_height_m;
    case Stance::PRONE:
        return _config.prone_height_m;
    case Stance::STANDING:
        break;
    }
    return _config.standing_height_m;
}

Transform3D DesktopXRDriver::head_transform() const
{
    return _frame(true);
}

// The frame that rest poses and presets are multiplied onto, on the vertical axis at the stance's
// height. Standing with both angles at 0, the default right rest {0.2, -0.25, -0.4} comes out at
// {0.2, 1.45, -0.4}.
Transform3D DesktopXRDriver::_frame(bool with_pitch) const
{
    return {Basis::from_euler({with_pitch ? _pitch : 0.0, _yaw, 0.0}), {0.0, head_height(), 0.0}};
}

Transform3D DesktopXRDriver::hand_transform(std::string_view tracker) const
{
    return _sent_hand[hand_index(tracker)];
}

Key DesktopXRDriver::preset_held(std::string_view tracker) const
{
    return _preset_held[hand_index(tracker)];
}

// Brings the main camera's cull mask in line with the held presets. The INPUT hook calls it too,
// so a repeat with nothing changed must leave the mask alone. Example: with mask 0b0111 and 0b0110
// wanted, the mask becomes 0b0001 and 0b0110 is remembered. If then only 0b0010 is wanted, the
// mask first returns to 0b0111 and then drops to 0b0101.
void DesktopXRDriver::_update_hidden_layers()
{
    uint32_t wanted = 0;
    for (const DesktopHandPreset& p : _config.presets)
    {
        if (p.key != Key::NONE && _preset_held[hand_index(p.tracker)] == p.key)
        {
            wanted |= p.hidden_layers;
        }
    }
    Camera3D* camera = wanted != 0 ? _tree.extension<MainViewport>().get_camera_3d() : nullptr;
    Camera3D* hiding = _hiding_camera.get();
    if (hiding != nullptr && (hiding != camera || (_hidden_bits & ~wanted) != 0))
    {
        // Only the bits taken away go back: whatever else changed the mask meanwhile stays.
        hiding->set_cull_mask(hiding->cull_mask() | _hidden_bits);
        _hidden_bits = 0;
        hiding = nullptr;
    }
    _hiding_camera = ObjectRef<Camera3D>(camera);
    if (camera == nullptr)
    {
        _hidden_bits = 0;
        return;
    }
    // With no camera carried over, the remembered bits belong to one that is gone or already
    // restored.
    if (hiding == nullptr)
    {
        _hidden_bits = 0;
    }
    // Layers the camera was not drawing are not recorded, so the restore does not switch them on.
    const uint32_t newly = camera->cull_mask() & wanted & ~_hidden_bits;
    _hidden_bits |= newly;
    camera->set_cull_mask(camera->cull_mask() & ~newly);
}

// Starts from the rest pose, lets a held preset replace it, then adds the mouse nudge to either.
// The nudge turns with the full head frame, so it follows the pitch even for the left hand, whose
// rest pose does not.
Transform3D DesktopXRDriver::_hand_pose(bool left) const
{
    const int i = left ? 0 : 1;
    Transform3D pose = left ? _frame(false) * _config.left_rest : _frame(true) * _config.right_rest;
    if (_preset_held[i] != Key::NONE)
    {
        for (const DesktopHandPreset& p : _config.presets)
        {
            if (p.key == _preset_held[i] && hand_index(p.tracker) == i)
            {
                const Transform3D offset = p.offset_for_height  ? p.offset_for_height(head_height())
                                           : p.offset_for_pitch ? p.offset_for_pitch(_pitch)
                                                                : p.offset;
                pose = _frame(p.follow_pitch) * offset;
                break;
            }
        }
    }
    pose.origin += _frame(true).basis.xform(_hand_nudge[i]);
    return pose;
}

void DesktopXRDriver::_send_head_and_hands()
{
    if (_xr == nullptr)
    {
        return;
    }
    _xr->set_head_transform(head_transform());
    for (const bool left : {true, false})
    {
        const Transform3D pose = _hand_pose(left);
        _sent_hand[left ? 0 : 1] = pose;
        const std::string tracker(left ? LEFT_HAND : RIGHT_HAND);
        _xr->set_pose(tracker, "aim", pose);
        _xr->set_pose(tracker, "grip", pose);
    }
}

void DesktopXRDriver::_send_sticks()
{
    if (_xr == nullptr)
    {
        return;
    }
    _xr->set_vector2(std::string(LEFT_HAND), std::string(STICK), _move);
    _xr->set_vector2(std::string(RIGHT_HAND), std::string(STICK), _turn);
}

DesktopXRDriver::Control* DesktopXRDriver::_control_for_key(Key key)
{
    for (size_t i = 0; i < _controls.size(); ++i)
    {
        // The mouse rows carry Key::NONE too; without the second test an event with that key would
        // pull the right trigger.
        if (_control_keys[i] == key && key != Key::NONE)
        {
            return &_controls[i];
        }
    }
    return nullptr;
}

DesktopXRDriver::Control* DesktopXRDriver::_control_for_mouse(MouseButton button)
{
    for (size_t i = 0; i < _controls.size(); ++i)
    {
        if (_control_keys[i] == Key::NONE && CONTROL_DEFS[i].mouse == button)
        {
            return &_controls[i];
        }
    }
    return nullptr;
}

// Keeps what the player does in `down` and what the interface was told in `sent`. A new press
// while a release is still pending only sets `down` again, so the interface sees one unbroken
// press.
void DesktopXRDriver::_set_control(Control& control, bool down)
{
    control.down = down;
    if (down && !control.sent)
    {
        control.sent = true;
        control.physics_steps_at_press = _physics_steps;
        _xr->set_button(control.tracker, control.button, true);
        if (!control.analog.empty())
        {
            _xr->set_float(control.tracker, control.analog, 1.0);
        }
    }
    else if (!down && control.sent)
    {
        _send_release_if_seen(control);
    }
}

// Sends the release, or leaves `sent` set for the INPUT hook to try again. A control pressed and
// released at step count 10 stays pressed; once a step has made it 11, the next INPUT stage lets
// it go.
void DesktopXRDriver::_send_release_if_seen(Control& control)
{
    // The press reached the interface before the physics steps counted since; one of them must have run.
    if (_physics_steps <= control.physics_steps_at_press)
    {
        return;
    }
    control.sent = false;
    _xr->set_button(control.tracker, control.button, false);
    if (!control.analog.empty())
    {
        _xr->set_float(control.tracker, control.analog, 0.0);
    }
}

// Sets buttons, sticks and presets back to neutral without waiting for key releases, which may not
// arrive once the focus is gone. Stance, look angles, hand mode and nudges stay. A press that no
// physics step has followed yet is released later by the INPUT hook.
void DesktopXRDriver::_release_everything()
{
    for (Control& c : _controls)
    {
        _set_control(c, false);
    }
    _held.clear();
    _move = {};
    _turn = {};
    _preset_held[0] = Key::NONE;
    _preset_held[1] = Key::NONE;
    _send_sticks();
    _send_head_and_hands();
    _update_hidden_layers();
}

void DesktopXRDriver::_on_event(const InputEvent& event)
{
    if (_xr == nullptr)
    {
        return;
    }
    InputState& input = InputState::of(_tree);
    switch (event.type)
    {
    case InputEventType::FOCUS:
        if (!event.focused)
        {
            _release_everything();
            input.set_mouse_captured(false);
        }
        return;
    case InputEventType::MOUSE_MOTION:
        if (!input.is_mouse_captured())
        {
            return;
        }
        if (_hand_mode == HandMode::LOOK)
        {
            _yaw -= event.relative.x * _config.look_radians_per_pixel;
            // Folds the yaw into -pi to pi, so 3.2 becomes about -3.08 and long turning does not
            // let it grow.
            _yaw = std::remainder(_yaw, TAU);
            _pitch = std::clamp(_pitch - event.relative.y * _config.look_radians_per_pixel,
                                -_config.pitch_limit_rad, _config.pitch_limit_rad);
        }
        else
        {
            Vector3& nudge = _hand_nudge[_hand_mode == HandMode::MOVE_LEFT ? 0 : 1];
            nudge.x += event.relative.x * _config.hand_metres_per_pixel;
            nudge.y -= event.relative.y * _config.hand_metres_per_pixel;
        }
        _send_head_and_hands();
        return;
    case InputEventType::MOUSE_BUTTON:
        if (event.is_wheel())
        {
            if (_hand_mode != HandMode::LOOK && input.is_mouse_captured())
            {
                const double step = _config.hand_metres_per_wheel_step;
                // Negative z lies ahead of the head, so wheel up pushes the hand away.
                _hand_nudge[_hand_mode == HandMode::MOVE_LEFT ? 0 : 1].z +=
                    event.button == MouseButton::WHEEL_UP ? -step : step;
                _send_head_and_hands();
            }
            return;
        }
        if (!input.is_mouse_captured())
        {
            // The click that takes the mouse back presses nothing.
            if (event.pressed && event.button == MouseButton::LEFT)
            {
                input.set_mouse_captured(true);
            }
            return;
        }
        if (Control* c = _control_for_mouse(event.button))
        {
            _set_control(*c, event.pressed);
        }
        return;
    case InputEventType::KEY:
        // Auto-repeat would flip the stance or the hand mode again and again while C, X or Tab is
        // held.
        if (event.echo)
        {
            return;
        }
        // Tested before the text field check, so Esc frees the mouse while a page takes the typing
        // too.
        if (event.is_key_press(Key::ESCAPE))
        {
            input.set_mouse_captured(false);
            return;
        }
        // A page's text field takes the keys (a key already down may still go up).
        if (_text_entry_active && _text_entry_active() && event.pressed)
        {
            return;
        }
        _on_key(event.key, event.pressed);
        return;
    case InputEventType::TEXT:
        return;
    }
}

// Tries the key in a fixed order: controls, sticks, stance, hand mode, then presets. The earlier
// groups return, so a preset bound to a key such as R, W or Tab never takes effect.
void DesktopXRDriver::_on_key(Key key, bool pressed)
{
    if (Control* c = _control_for_key(key))
    {
        _set_control(*c, pressed);
        return;
    }
    if (pressed)
    {
        _held.insert(static_cast<int>(key));
    }
    else
    {
        _held.erase(static_cast<int>(key));
    }
    switch (key)
    {
    case Key::W:
    case Key::A:
    case Key::S:
    case Key::D:
    case Key::Q:
    case Key::E:
    {
        auto held = [&](Key k) {
            return _held.count(static_cast<int>(k)) != 0 ? 1.0 : 0.0;
        };
        // Opposite keys cancel out: W, A and D together give (0, 1). W with D gives (1, 1), which
        // is scaled to about (0.71, 0.71).
        const Vector2 move(held(Key::D) - held(Key::A), held(Key::W) - held(Key::S));
        _move = move.length_squared() > 0.0 ? move.normalized() : Vector2{};
        _turn = {held(Key::E) - held(Key::Q), 0.0};
        _send_sticks();
        return;
    }
    case Key::C:
    case Key::X:
        if (pressed)
        {
            const Stance wanted = key == Key::C ? Stance::CROUCHING : Stance::PRONE;
            // The same key again stands up, while the other one switches directly: X while
            // crouching goes prone.
            _stance = _stance == wanted ? Stance::STANDING : wanted;
            _send_head_and_hands();
        }
        return;
    case Key::TAB:
        if (pressed)
        {
            // Leaving a hand's mode takes it back to where it rests.
            if (_hand_mode == HandMode::MOVE_RIGHT)
            {
                _hand_nudge[1] = {};
                _hand_mode = HandMode::MOVE_LEFT;
            }
            else if (_hand_mode == HandMode::MOVE_LEFT)
            {
                _hand_nudge[0] = {};
                _hand_mode = HandMode::LOOK;
            }
            else
            {
                _hand_mode = HandMode::MOVE_RIGHT;
            }
            _send_head_and_hands();
        }
        return;
    default:
        break;
    }
    bool preset = false;
    for (const DesktopHandPreset& p : _config.presets)
    {
        if (p.key != key || key == Key::NONE)
        {
            continue;
        }
        preset = true;
        Key& held = _preset_held[hand_index(p.tracker)];
        if (pressed)
        {
            held = key;
        }
        else if (held == key)
        {
            held = Key::NONE;
        }
    }
    if (preset)
    {
        _send_head_and_hands();
        _update_hidden_layers();
    }
}

}  // namespace engine
