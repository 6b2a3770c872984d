// ColorRect and separators.
#include "engine/ui/color_rect.h"

#include "engine/ui/canvas.h"

#include <cmath>

namespace engine {

namespace {
// Two plain drawn controls: a box filled with one stored colour, and a one-pixel line in the
// middle of a band whose thickness and colour come from the theme. Both paint in their own
// coordinates, from zero to their size.
constexpr std::string_view COLOR_RECT_TYPES[] = {"ColorRect", "Control"};
constexpr std::string_view SEPARATOR_TYPES[] = {"Separator", "Control"};
}  // namespace

ColorRect::ColorRect()
    : ColorRect("ColorRect")
{
}

ColorRect::ColorRect(std::string_view name)
    : Control(name)
{
}

std::span<const std::string_view> ColorRect::theme_types() const
{
    return COLOR_RECT_TYPES;
}

void ColorRect::set_color(const Color& color)
{
    _color = color;
    queue_redraw();
}

void ColorRect::_draw(Canvas& canvas)
{
    canvas.draw_rect(Rect2{{}, size()}, _color);
}

Separator::Separator(std::string_view name, bool vertical)
    : Control(name)
    , _vertical(vertical)
{
    set_mouse_filter(MouseFilter::IGNORE);
}

std::span<const std::string_view> Separator::theme_types() const
{
    return SEPARATOR_TYPES;
}

Vector2 Separator::_get_minimum_size() const
{
    // The band has thickness only across the line and asks for no length: the fallback 4 gives a
    // vertical separator a minimum of 4 by 0.
    const double t = get_theme_constant("separation", 4.0);
    return _vertical ? Vector2{t, 0.0} : Vector2{0.0, t};
}

void Separator::_draw(Canvas& canvas)
{
    const Color c = get_theme_color("color", Color{0.3, 0.32, 0.36});
    if (_vertical)
    {
        // Flooring puts the line on a whole pixel: a width of 5 gives 2, not 2.5.
        const double x = std::floor(size().x / 2.0);
        canvas.draw_rect(Rect2{{x, 0.0}, {1.0, size().y}}, c);
    }
    else
    {
        const double y = std::floor(size().y / 2.0);
        canvas.draw_rect(Rect2{{0.0, y}, {size().x, 1.0}}, c);
    }
}

}  // namespace engine
