// ScrollContainer layout, wheel and the thin scroll indicator.
#include "engine/ui/scroll_container.h"

#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// Shows a window onto one child that may be taller than it. Layout measures that child, stores the
// height in _content_height, clamps _scroll and moves the child up by it. The wheel and
// ensure_control_visible change the position through set_scroll_vertical, which queues a new
// layout. max_scroll and the indicator read the height left by the last layout, so the range is
// empty before the first one.
constexpr std::string_view SCROLL_TYPES[] = {"ScrollContainer", "Container", "Control"};
constexpr double INDICATOR_W = 4.0;
}  // namespace

ScrollContainer::ScrollContainer()
    : ScrollContainer("ScrollContainer")
{
}

ScrollContainer::ScrollContainer(std::string_view name)
    : Container(name)
{
    set_clip_contents(true);
}

std::span<const std::string_view> ScrollContainer::theme_types() const
{
    return SCROLL_TYPES;
}

Control* ScrollContainer::_content() const
{
    const std::vector<Control*> kids = _layout_children_list();
    return kids.empty() ? nullptr : kids.front();
}

Vector2 ScrollContainer::_get_minimum_size() const
{
    Control* c = _content();
    return {c != nullptr ? c->get_combined_minimum_size().x : 0.0, 0.0};
}

double ScrollContainer::max_scroll() const
{
    return std::max(0.0, _content_height - size().y);
}

void ScrollContainer::set_scroll_vertical(double pixels)
{
    // NaN differs even from itself, so a stored NaN would make each later call look like a change.
    // It becomes 0, as infinity does; the range is left to the layout.
    const double v = std::isfinite(pixels) ? pixels : 0.0;
    if (v != _scroll)
    {
        _scroll = v;
        _queue_layout();
        scrolled.emit();
    }
}

void ScrollContainer::_layout_children()
{
    Control* c = _content();
    if (c == nullptr)
    {
        return;
    }
    const Vector2 min = c->get_combined_minimum_size();
    // A child of 150 in an area of 200 is stretched to 200, which makes max_scroll 0.
    _content_height = std::max(min.y, size().y);
    // The position is clamped here, once the content height is known, so a position set before the
    // first layout (or before rows were added) is kept as far as it fits.
    _scroll = std::clamp(_scroll, 0.0, max_scroll());
    fit_child_in_rect(c, Rect2{{0.0, -std::round(_scroll)}, {size().x, _content_height}});
    // Only the first child scrolls; further children are laid out by their anchors.
    for (Control* other : _layout_children_list())
    {
        if (other != c)
        {
            place_by_anchors(other, size());
        }
    }
}

void ScrollContainer::_gui_input(const InputEvent& event)
{
    if (!event.is_wheel())
    {
        return;
    }
    const double before = _scroll;
    const double target = std::clamp(
        _scroll + (event.button == MouseButton::WHEEL_UP ? -_wheel_step : _wheel_step), 0.0, max_scroll());
    // From 580 of 600 a step of 40 stops at 600. The next step down changes nothing, so that event
    // stays unaccepted.
    if (target != before)
    {
        accept_event();
        set_scroll_vertical(target);
    }
}

void ScrollContainer::ensure_control_visible(Control* descendant)
{
    Control* c = _content();
    if (descendant == nullptr || c == nullptr || !is_ancestor_of(descendant))
    {
        return;
    }
    // Both rectangles carry the same scroll shift, so the difference is a position within the
    // content.
    const double top = descendant->global_rect().position.y - c->global_rect().position.y;
    const double bottom = top + descendant->size().y;
    double s = _scroll;
    if (bottom > s + size().y)
    {
        s = bottom - size().y;
    }
    // Tested last, so the top wins when the descendant is taller than the area.
    if (top < s)
    {
        s = top;
    }
    set_scroll_vertical(std::clamp(s, 0.0, max_scroll()));
}

void ScrollContainer::_draw_foreground(Canvas& canvas)
{
    const double max = max_scroll();
    if (max <= 0.0 || size().y <= 0.0)
    {
        return;
    }
    // The bar covers the visible share: an area of 200 over content of 800 gives 50, and scroll
    // 300 of 600 puts it at y 75.
    const double h = size().y * size().y / _content_height;
    const double y = (size().y - h) * (_scroll / max);
    canvas.draw_rect(Rect2{{size().x - INDICATOR_W, y}, {INDICATOR_W, h}},
                     get_theme_color("scroll_color", Color{0.4, 0.42, 0.47, 0.8}));
}

}  // namespace engine
