// InputEvent: pointer, wheel, key and typed-text events for the 2D interface, and the held-key state.
#pragma once

#include "engine/core/scene_tree.h"
#include "engine/core/signal.h"
#include "engine/math/vector2.h"

#include <cstdint>
#include <string>
#include <unordered_set>

namespace engine {

enum class InputEventType
{
    MOUSE_MOTION = 0,
    MOUSE_BUTTON = 1,  ///< press or release of a button; the wheel is a press of WHEEL_UP / WHEEL_DOWN
    KEY = 2,
    TEXT = 3,   ///< text typed on a hardware keyboard (UTF-8), for the focused line edit
    FOCUS = 4,  ///< the window gained (`focused`) or lost the keyboard and mouse
};

enum class MouseButton
{
    NONE = 0,
    LEFT = 1,
    RIGHT = 2,
    MIDDLE = 3,
    WHEEL_UP = 4,
    WHEEL_DOWN = 5,
};

/// Keys by physical position (a US layout names them). Digits are DIGIT_0 + n.
enum class Key
{
    NONE = 0,
    ENTER = 1,
    ESCAPE = 2,
    BACKSPACE = 3,
    DELETE = 4,
    TAB = 5,
    LEFT = 6,
    RIGHT = 7,
    UP = 8,
    DOWN = 9,
    HOME = 10,
    END = 11,
    SPACE = 12,
    SHIFT = 13,
    CANCEL = 14,  ///< the "back" key of a pad or controller; acts like ESCAPE in dialogs
    CTRL = 15,
    ALT = 16,
    W = 20,
    A = 21,
    S = 22,
    D = 23,
    DIGIT_0 = 30,  ///< DIGIT_0 .. DIGIT_0 + 9
    B = 40,
    C = 41,
    E = 42,
    F = 43,
    G = 44,
    H = 45,
    I = 46,
    J = 47,
    K = 48,
    L = 49,
    M = 50,
    N = 51,
    O = 52,
    P = 53,
    Q = 54,
    R = 55,
    T = 56,
    U = 57,
    V = 58,
    X = 59,
    Y = 60,
    Z = 61,
};

/// The letter key for 'A'..'Z' (either case), Key::NONE for anything else.
[[nodiscard]] Key key_for_letter(char letter);

/// One input event. Positions are in the receiving control's local pixels when a control gets it, in the
/// viewport's pixels when it is pushed.
struct InputEvent
{
    InputEventType type = InputEventType::MOUSE_MOTION;
    Vector2 position;  ///< pointer position (mouse events)
    Vector2 relative;  ///< motion since the last event (motion; with a captured mouse the only data)
    MouseButton button = MouseButton::NONE;
    bool pressed = false;  ///< button or key is down
    int button_mask = 0;   ///< held buttons during motion (bit 0 left, bit 1 right, bit 2 middle)
    Key key = Key::NONE;
    bool echo = false;     ///< key repeat
    bool shift = false;    ///< Shift held
    std::string text;      ///< TEXT events
    bool focused = false;  ///< FOCUS events: the window has the focus now

    [[nodiscard]] static InputEvent mouse_motion(Vector2 position, Vector2 relative = {},
                                                 int button_mask = 0);
    [[nodiscard]] static InputEvent mouse_button(Vector2 position, MouseButton button, bool pressed);
    /// A wheel step (a press of WHEEL_UP or WHEEL_DOWN; no release is needed).
    [[nodiscard]] static InputEvent wheel(Vector2 position, bool up);
    [[nodiscard]] static InputEvent key_event(Key key, bool pressed, bool shift = false);
    [[nodiscard]] static InputEvent text_event(std::string utf8);
    [[nodiscard]] static InputEvent focus_event(bool focused);

    [[nodiscard]] bool is_mouse() const
    {
        return type == InputEventType::MOUSE_MOTION || type == InputEventType::MOUSE_BUTTON;
    }
    [[nodiscard]] bool is_wheel() const
    {
        return type == InputEventType::MOUSE_BUTTON &&
               (button == MouseButton::WHEEL_UP || button == MouseButton::WHEEL_DOWN);
    }
    [[nodiscard]] bool is_key_press(Key k) const
    {
        return type == InputEventType::KEY && pressed && key == k;
    }
    /// A press of ESCAPE or CANCEL.
    [[nodiscard]] bool is_cancel() const { return is_key_press(Key::ESCAPE) || is_key_press(Key::CANCEL); }
    /// The digit 0..9 of a DIGIT key press, or -1.
    [[nodiscard]] int digit() const;
};

/// Per-tree held state for the desktop: keys held by physical position and the captured mouse with its
/// accumulated relative motion. The window's event pump feeds every event through `apply()`; game code reads
/// it (`InputState::of(tree).is_held(Key::W)`), or listens to `event_applied` for presses (a click, Esc).
class InputState : public TreeExtension
{
public:
    explicit InputState(SceneTree& tree) { (void)tree; }
    [[nodiscard]] static InputState& of(SceneTree& tree) { return tree.extension<InputState>(); }

    /// Every event, after the held state took it in. Handlers may free their own nodes.
    Signal<const InputEvent&> event_applied;

    /// Takes the event into the held state, then emits `event_applied`. Losing the focus releases every
    /// held key first: the window never hears their releases.
    void apply(const InputEvent& event);
    [[nodiscard]] bool is_held(Key key) const { return _held.count(static_cast<int>(key)) != 0; }
    /// While captured the pointer is hidden and only relative motion counts (mouse look).
    void set_mouse_captured(bool captured);
    [[nodiscard]] bool is_mouse_captured() const { return _captured; }
    /// The relative motion gathered since the last call while captured; resets it.
    Vector2 take_relative_motion();
    /// Releases every held key (the window lost focus).
    void release_all() { _held.clear(); }

private:
    std::unordered_set<int> _held;
    bool _captured = false;
    Vector2 _relative;
};

}  // namespace engine
