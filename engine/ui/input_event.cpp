// Input event constructors and the held-key state.
#include "engine/ui/input_event.h"

namespace engine {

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

int InputEvent::digit() const
{
    if (type != InputEventType::KEY || !pressed)
    {
        return -1;
    }
    const int k = static_cast<int>(key) - static_cast<int>(Key::DIGIT_0);
    return k >= 0 && k <= 9 ? k : -1;
}

void InputState::apply(const InputEvent& event)
{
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
    else if (event.type == InputEventType::MOUSE_MOTION && _captured)
    {
        _relative += event.relative;
    }
    event_applied.emit(event);
}

void InputState::set_mouse_captured(bool captured)
{
    _captured = captured;
    _relative = {};
}

Vector2 InputState::take_relative_motion()
{
    const Vector2 r = _relative;
    _relative = {};
    return r;
}

}  // namespace engine
