// Input event constructors and the held-key state.
#include "engine/ui/input_event.h"

#include <string_view>

namespace engine {

// Builds events and tracks what they leave behind. Each factory fills only the fields its type
// uses and leaves the rest at their defaults. `InputState::apply` folds an event into the held
// keys or the captured motion and then emits it, so a listener that asks `is_held` already sees
// the new state.
InputEvent InputEvent::mouse_motion(Vector2 position, Vector2 relative, int button_mask)
{
    InputEvent e;
    e.type = InputEventType::MOUSE_MOTION;
    e.position = position;
    e.relative = relative;
    e.button_mask = button_mask;
    return e;
}

InputEvent InputEvent::mouse_button(Vector2 position, MouseButton button, bool pressed)
{
    InputEvent e;
    e.type = InputEventType::MOUSE_BUTTON;
    e.position = position;
    e.button = button;
    e.pressed = pressed;
    return e;
}

InputEvent InputEvent::wheel(Vector2 position, bool up)
{
    return mouse_button(position, up ? MouseButton::WHEEL_UP : MouseButton::WHEEL_DOWN, true);
}

InputEvent InputEvent::key_event(Key key, bool pressed, bool shift)
{
    InputEvent e;
    e.type = InputEventType::KEY;
    e.key = key;
    e.pressed = pressed;
    e.shift = shift;
    return e;
}

InputEvent InputEvent::text_event(std::string utf8)
{
    InputEvent e;
    e.type = InputEventType::TEXT;
    e.text = std::move(utf8);
    return e;
}

InputEvent InputEvent::focus_event(bool focused)
{
    InputEvent e;
    e.type = InputEventType::FOCUS;
    e.focused = focused;
    return e;
}

Key key_for_letter(char letter)
{
    // ASCII lower case folds to upper case first, so both cases share the lookup below.
    if (letter >= 'a' && letter <= 'z')
    {
        letter = static_cast<char>(letter - 'a' + 'A');
    }
    switch (letter)
    {
    case 'A':
        return Key::A;
    case 'D':
        return Key::D;
    case 'S':
        return Key::S;
    case 'W':
        return Key::W;
    default:
        break;
    }
    // The other letters run from B to Z in order, without A, D, S and W.
    static constexpr std::string_view REST = "BCEFGHIJKLMNOPQRTUVXYZ";
    // The position in REST is the offset from Key::B, so its order must match the enum: 'e'
    // becomes 'E', index 2, 40 + 2 = 42 = Key::E.
    const size_t at = REST.find(letter);
    return at == std::string_view::npos ? Key::NONE
                                        : static_cast<Key>(static_cast<int>(Key::B) + static_cast<int>(at));
}

int InputEvent::digit() const
{
    if (type != InputEventType::KEY || !pressed)
    {
        return -1;
    }
    const int k = static_cast<int>(key) - static_cast<int>(Key::DIGIT_0);
    // Key values on either side of the digits fall out here: DIGIT_0 + 7 gives 7, while B (40)
    // gives 10 and so -1.
    return k >= 0 && k <= 9 ? k : -1;
}

void InputState::apply(const InputEvent& event)
{
    // Key repeats leave the held set alone but are still emitted below.
    if (event.type == InputEventType::KEY && !event.echo)
    {
        if (event.pressed)
        {
            _held.insert(static_cast<int>(event.key));
        }
        else
        {
            _held.erase(static_cast<int>(event.key));
        }
    }
    else if (event.type == InputEventType::FOCUS && !event.focused)
    {
        release_all();
    }
    else if (event.type == InputEventType::MOUSE_MOTION && _captured)
    {
        _relative += event.relative;
    }
    event_applied.emit(event);
}

void InputState::set_mouse_captured(bool captured)
{
    _captured = captured;
    // Drops motion gathered before the switch, so the first read after a capture doesn't jump.
    _relative = {};
}

Vector2 InputState::take_relative_motion()
{
    const Vector2 r = _relative;
    _relative = {};
    return r;
}

}  // namespace engine
