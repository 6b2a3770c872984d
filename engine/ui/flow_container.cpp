// FlowContainer layout.
#include "engine/ui/flow_container.h"

#include <algorithm>

namespace engine {

namespace {
// Most derived first; the array has static storage because theme_types() returns a span that
// points into it.
constexpr std::string_view FLOW_TYPES[] = {"FlowContainer", "Container", "Control"};
}

FlowContainer::FlowContainer()
    : FlowContainer("FlowContainer")
{
}

FlowContainer::FlowContainer(std::string_view name)
    : Container(name)
{
}

std::span<const std::string_view> FlowContainer::theme_types() const
{
    return FLOW_TYPES;
}

// Measuring and placing share this pass, so the height reported as minimum is worked out by the
// same rules as the layout.
double FlowContainer::_flow(double width, bool apply)
{
    const double hs = get_theme_constant("h_separation", 4.0);
    const double vs = get_theme_constant("v_separation", 4.0);
    const std::vector<Control*> kids = _layout_children_list();
    double x = 0.0;
    double y = 0.0;
    double line_h = 0.0;
    size_t line_start = 0;
    std::vector<Rect2> rects(kids.size());
    // A line's height is known only at its end, so its cells are stretched to it afterwards.
    auto close_line = [&](size_t end) {
        for (size_t k = line_start; k < end; ++k)
        {
            rects[k].size.y = line_h;
        }
    };
    for (size_t i = 0; i < kids.size(); ++i)
    {
        const Vector2 m = kids[i]->get_combined_minimum_size();
        // The first child of a line stays there even if too wide. With width 100, gap 4 and
        // children of 40, 40 and 30, x reaches 88; 88 + 30 exceeds 100, so the third wraps.
        if (x > 0.0 && x + m.x > width)
        {
            close_line(i);
            y += line_h + vs;
            x = 0.0;
            line_h = 0.0;
            line_start = i;
        }
        rects[i] = Rect2{{x, y}, {m.x, m.y}};
        x += m.x + hs;
        line_h = std::max(line_h, m.y);
    }
    close_line(kids.size());
    if (apply)
    {
        for (size_t i = 0; i < kids.size(); ++i)
        {
            fit_child_in_rect(kids[i], rects[i]);
        }
    }
    return kids.empty() ? 0.0 : y + line_h;
}

Vector2 FlowContainer::_get_minimum_size() const
{
    double w = 0.0;
    for (Control* c : _layout_children_list())
    {
        w = std::max(w, c->get_combined_minimum_size().x);
    }
    // Before the first layout the size may still be zero; measuring at least at the widest child
    // avoids a needlessly tall result.
    const double width = std::max(size().x, w);
    return {w, const_cast<FlowContainer*>(this)->_flow(width, false)};
}

void FlowContainer::_layout_children()
{
    _flow(size().x, true);
}

}  // namespace engine
