// Range values, the horizontal slider and the progress bar.
#include "engine/ui/range.h"

#include "engine/ui/canvas.h"
#include "engine/ui/font.h"
#include "engine/ui/style_box.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace engine {

namespace {
// Holds a number between two limits and shows it as a slider or a bar. set_value() sends its input
// through _snapped(), which puts it on the step grid and inside the limits, and emits only if the
// stored value changes. Pointer and key input on the slider end in that same call, so they signal
// just as code does. Both controls draw from ratio(), not from the raw value, which keeps the
// drawing independent of the limits.
constexpr std::string_view SLIDER_TYPES[] = {"HSlider", "Control"};
constexpr std::string_view PROGRESS_TYPES[] = {"ProgressBar", "Control"};
}  // namespace

Range::Range(std::string_view name)
    : Control(name)
{
}

void Range::set_min(double min)
{
    if (std::isfinite(min))
    {
        _min = min;
        // Raises the maximum when needed so that _min <= _max holds, as std::clamp in _snapped()
        // requires: from 0..100, set_min(120) gives 120..120.
        _max = std::max(_max, _min);
        // Fits the old value to the new limits; a value moved this way emits no value_changed.
        set_value_no_signal(_value);
    }
}

void Range::set_max(double max)
{
    if (std::isfinite(max))
    {
        _max = max;
        // The mirror of set_min(): here the minimum gives way.
        _min = std::min(_min, _max);
        set_value_no_signal(_value);
    }
}

void Range::set_step(double step)
{
    // Zero, negative and non-finite steps all become 0, which turns snapping off.
    _step = std::isfinite(step) && step > 0.0 ? step : 0.0;
    set_value_no_signal(_value);
}

double Range::_snapped(double value) const
{
    if (!std::isfinite(value))
    {
        // Infinities of either sign and NaN fall back to the minimum.
        value = _min;
    }
    if (_step > 0.0)
    {
        // The grid starts at _min, not at 0. The clamp comes last, so the maximum can be reached
        // even off the grid: in 0..10 with step 4, 9 becomes 8, while 10 rounds to 12 and is cut
        // to 10.
        value = _min + std::round((value - _min) / _step) * _step;
    }
    return std::clamp(value, _min, _max);
}

void Range::set_value(double value)
{
    const double v = _snapped(value);
    // Compared after snapping, so a drag within one step emits nothing. The value is stored before
    // the signal, so a handler that sets the same value again ends there.
    if (v != _value)
    {
        _value = v;
        queue_redraw();
        value_changed.emit(v);
    }
}

void Range::set_value_no_signal(double value)
{
    _value = _snapped(value);
    queue_redraw();
}

double Range::ratio() const
{
    return _max > _min ? (_value - _min) / (_max - _min) : 0.0;
}

HSlider::HSlider()
    : HSlider("HSlider")
{
}

HSlider::HSlider(std::string_view name)
    : Range(name)
{
    // The arrow keys act only under has_focus(), so the slider has to be able to take focus.
    set_focus_mode(FocusMode::ALL);
}

std::span<const std::string_view> HSlider::theme_types() const
{
    return SLIDER_TYPES;
}

Vector2 HSlider::_get_minimum_size() const
{
    const double r = get_theme_constant("grabber_radius", 8.0);
    return {2.0 * r, 2.0 * r};
}

// The grabber's centre travels from r to width - r. With width 216 and r 8 that is 200 pixels, so
// x 58 gives 0.25, or 25 in 0..100. The lower limit of 1 avoids a division by zero on a narrow
// slider.
void HSlider::_set_from_x(double x)
{
    const double r = get_theme_constant("grabber_radius", 8.0);
    const double usable = std::max(1.0, size().x - 2.0 * r);
    const double t = std::clamp((x - r) / usable, 0.0, 1.0);
    set_value(min() + t * (max() - min()));
}

void HSlider::_gui_input(const InputEvent& event)
{
    if (event.type == InputEventType::MOUSE_BUTTON && event.button == MouseButton::LEFT)
    {
        accept_event();
        // A press starts the drag and a release ends it; motion is ignored and left unaccepted in
        // between.
        _dragging = event.pressed;
        if (event.pressed)
        {
            _set_from_x(event.position.x);
        }
        return;
    }
    if (event.type == InputEventType::MOUSE_MOTION && _dragging)
    {
        accept_event();
        _set_from_x(event.position.x);
        return;
    }
    if (event.type == InputEventType::KEY && event.pressed && has_focus())
    {
        // A continuous slider has no step to move by, so a key press moves it by a hundredth of
        // the range: 0.01 for 0..1.
        const double s = step() > 0.0 ? step() : (max() - min()) / 100.0;
        if (event.key == Key::LEFT)
        {
            accept_event();
            set_value(value() - s);
        }
        else if (event.key == Key::RIGHT)
        {
            accept_event();
            set_value(value() + s);
        }
    }
}

void HSlider::_draw(Canvas& canvas)
{
    const double r = get_theme_constant("grabber_radius", 8.0);
    const double cy = size().y / 2.0;
    const Rect2 track{{r, cy - 3.0}, {std::max(0.0, size().x - 2.0 * r), 6.0}};
    if (StyleBox* box = get_theme_stylebox("slider"))
    {
        canvas.draw_style_box(*box, track);
    }
    // Inverse of _set_from_x(): with width 216, r 8 and ratio 0.25 the centre is at 8 + 50 = 58.
    // Both must use the same radius, or the grabber drifts from the pointer.
    const double gx = r + track.size.x * ratio();
    if (StyleBox* fill = get_theme_stylebox("grabber_area"))
    {
        canvas.draw_style_box(*fill, Rect2{track.position, {gx - r, track.size.y}});
    }
    canvas.draw_circle({gx, cy}, r, get_theme_color("grabber_color", Color::WHITE));
}

ProgressBar::ProgressBar()
    : ProgressBar("ProgressBar")
{
}

ProgressBar::ProgressBar(std::string_view name)
    : Range(name)
{
    set_mouse_filter(MouseFilter::IGNORE);
    // Range starts with a step of 1, which would turn 0.4 into 0 on a bar running from 0 to 1.
    set_step(0.0);
}

std::span<const std::string_view> ProgressBar::theme_types() const
{
    return PROGRESS_TYPES;
}

void ProgressBar::set_show_percentage(bool show)
{
    _show_percentage = show;
    // The percentage text adds the font height to the minimum, so switching it changes the layout.
    update_minimum_size();
}

void ProgressBar::set_fill_mode(FillMode mode)
{
    if (_fill_mode != mode)
    {
        _fill_mode = mode;
        queue_redraw();
    }
}

Vector2 ProgressBar::_get_minimum_size() const
{
    Vector2 m{0.0, 6.0};
    if (_show_percentage)
    {
        if (const Font* f = get_theme_font())
        {
            m.y = std::max(m.y, std::ceil(f->height(get_theme_font_size())));
        }
    }
    return m;
}

void ProgressBar::_draw(Canvas& canvas)
{
    const Rect2 r{{}, size()};
    if (StyleBox* bg = get_theme_stylebox("background"))
    {
        canvas.draw_style_box(*bg, r);
    }
    if (StyleBox* fill = get_theme_stylebox("fill"))
    {
        // Whole pixels; a width that rounds to 0 draws no fill. For 200 pixels at ratio 0.25 the
        // fill is 50 wide and starts at 0, or at 150 with END_TO_BEGIN.
        const double w = std::round(r.size.x * ratio());
        if (w > 0.0)
        {
            const double x = _fill_mode == FillMode::END_TO_BEGIN ? r.size.x - w : 0.0;
            canvas.draw_style_box(*fill, Rect2{{x, 0.0}, {w, r.size.y}});
        }
    }
    if (_show_percentage)
    {
        if (const Font* f = get_theme_font())
        {
            const double fs = get_theme_font_size();
            // Shows the share of the range, not the value: 30 in 20..40 reads "50%".
            const std::string t = std::to_string(static_cast<int>(std::round(ratio() * 100.0))) + "%";
            const double w = f->string_width(t, fs);
            const double base = (r.size.y - f->height(fs)) / 2.0 + f->ascent(fs);
            canvas.draw_string(*f, {std::floor((r.size.x - w) / 2.0), base}, t, fs,
                               get_theme_color("font_color", Color::WHITE));
        }
    }
}

}  // namespace engine
