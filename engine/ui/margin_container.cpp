// MarginContainer, CenterContainer, Panel and PanelContainer.
#include "engine/ui/margin_container.h"

#include "engine/ui/canvas.h"
#include "engine/ui/style_box.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// Provides containers that give each child a rectangle of its own or the same one as its siblings,
// without placing children side by side, plus a panel that only paints. The containers take their
// minimum from `largest_child_min` and, where they have an inset, add it. Their layout takes the
// same inset off again, so at the minimum size the largest child just fits.
constexpr std::string_view MARGIN_TYPES[] = {"MarginContainer", "Container", "Control"};
constexpr std::string_view CENTER_TYPES[] = {"CenterContainer", "Container", "Control"};
constexpr std::string_view PANEL_TYPES[] = {"Panel", "Control"};
constexpr std::string_view PANEL_CONTAINER_TYPES[] = {"PanelContainer", "Container", "Control"};

// Takes the largest width and the largest height separately, so they may come from different
// children: 30x10 and 20x40 give 30x40. No children give zero.
Vector2 largest_child_min(const std::vector<Control*>& kids)
{
    Vector2 m;
    for (Control* c : kids)
    {
        m = m.max(c->get_combined_minimum_size());
    }
    return m;
}
}  // namespace

MarginContainer::MarginContainer()
    : MarginContainer("MarginContainer")
{
}

MarginContainer::MarginContainer(std::string_view name)
    : Container(name)
{
}

std::span<const std::string_view> MarginContainer::theme_types() const
{
    return MARGIN_TYPES;
}

// The margins live only as theme constant overrides on this node, so measuring and layout read
// them the same way whether they come from here or from a theme.
void MarginContainer::set_margins(double left, double top, double right, double bottom)
{
    add_theme_constant_override("margin_left", left);
    add_theme_constant_override("margin_top", top);
    add_theme_constant_override("margin_right", right);
    add_theme_constant_override("margin_bottom", bottom);
}

Vector2 MarginContainer::_get_minimum_size() const
{
    const Vector2 m = largest_child_min(_layout_children_list());
    return {m.x + get_theme_constant("margin_left") + get_theme_constant("margin_right"),
            m.y + get_theme_constant("margin_top") + get_theme_constant("margin_bottom")};
}

void MarginContainer::_layout_children()
{
    // Negative growth shrinks the rectangle: 100 wide with margins of 10 and 15 leaves 75,
    // starting at 10.
    const Rect2 inner = Rect2{{}, size()}.grow_sides(
        -get_theme_constant("margin_left"), -get_theme_constant("margin_top"),
        -get_theme_constant("margin_right"), -get_theme_constant("margin_bottom"));
    for (Control* c : _layout_children_list())
    {
        // Margins wider than the container would give a negative size: 20 wide with 15 on both
        // sides is -10, which becomes 0.
        fit_child_in_rect(c, Rect2{inner.position, inner.size.max({})});
    }
}

CenterContainer::CenterContainer()
    : CenterContainer("CenterContainer")
{
}

CenterContainer::CenterContainer(std::string_view name)
    : Container(name)
{
}

std::span<const std::string_view> CenterContainer::theme_types() const
{
    return CENTER_TYPES;
}

Vector2 CenterContainer::_get_minimum_size() const
{
    return largest_child_min(_layout_children_list());
}

void CenterContainer::_layout_children()
{
    for (Control* c : _layout_children_list())
    {
        const Vector2 m = c->get_combined_minimum_size();
        // Floors to whole pixels: a child 40 wide in 101 starts at 30. A child larger than the
        // container gets a negative position and overhangs on both sides.
        const Vector2 pos = ((size() - m) / 2.0).floor();
        // The child gets its own minimum size, not the container's.
        fit_child_in_rect(c, Rect2{pos, m});
    }
}

Panel::Panel()
    : Panel("Panel")
{
}

Panel::Panel(std::string_view name)
    : Control(name)
{
}

std::span<const std::string_view> Panel::theme_types() const
{
    return PANEL_TYPES;
}

void Panel::_draw(Canvas& canvas)
{
    if (StyleBox* box = get_theme_stylebox("panel"))
    {
        canvas.draw_style_box(*box, Rect2{{}, size()});
    }
}

PanelContainer::PanelContainer()
    : PanelContainer("PanelContainer")
{
    set_mouse_filter(MouseFilter::STOP);
}

PanelContainer::PanelContainer(std::string_view name)
    : Container(name)
{
    set_mouse_filter(MouseFilter::STOP);
}

std::span<const std::string_view> PanelContainer::theme_types() const
{
    return PANEL_CONTAINER_TYPES;
}

Vector2 PanelContainer::_get_minimum_size() const
{
    Vector2 m = largest_child_min(_layout_children_list());
    // Without a "panel" style box there is no inset, here or in `_layout_children`.
    if (StyleBox* box = get_theme_stylebox("panel"))
    {
        m += box->minimum_size();
    }
    return m;
}

void PanelContainer::_layout_children()
{
    Rect2 inner{{}, size()};
    if (StyleBox* box = get_theme_stylebox("panel"))
    {
        inner = box->content_rect(inner);
    }
    for (Control* c : _layout_children_list())
    {
        // The content rectangle may turn negative when the box margins exceed the size, so it is
        // held at zero or above.
        fit_child_in_rect(c, Rect2{inner.position, inner.size.max({})});
    }
}

void PanelContainer::_draw(Canvas& canvas)
{
    if (StyleBox* box = get_theme_stylebox("panel"))
    {
        // Paints the full size, including the border area that the children are kept out of.
        canvas.draw_style_box(*box, Rect2{{}, size()});
    }
}

}  // namespace engine
