// SubViewportContainer sizing and the page's record of embedded 3D views.
#include "engine/ui/sub_viewport_container.h"

#include "engine/scene/viewport.h"
#include "engine/ui/ui_viewport.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
constexpr std::string_view SUB_VIEWPORT_CONTAINER_TYPES[] = {"SubViewportContainer", "Container", "Control"};
}

SubViewportContainer::SubViewportContainer()
    : SubViewportContainer("SubViewportContainer")
{
}

SubViewportContainer::SubViewportContainer(std::string_view name)
    : Container(name)
{
}

std::span<const std::string_view> SubViewportContainer::theme_types() const
{
    return SUB_VIEWPORT_CONTAINER_TYPES;
}

void SubViewportContainer::set_stretch(bool stretch)
{
    _stretch = stretch;
    update_minimum_size();
}

void SubViewportContainer::set_stretch_shrink(int shrink)
{
    _shrink = std::max(1, shrink);
    _queue_layout();
}

std::vector<SubViewport*> SubViewportContainer::sub_viewports() const
{
    std::vector<SubViewport*> out;
    for (const auto& child : children())
    {
        if (auto* v = dynamic_cast<SubViewport*>(child.get()))
        {
            out.push_back(v);
        }
    }
    return out;
}

Vector2 SubViewportContainer::_get_minimum_size() const
{
    // Without stretch the views keep their own size, which the container then needs.
    Vector2 m;
    if (!_stretch)
    {
        for (SubViewport* v : sub_viewports())
        {
            m = m.max(v->size().to_vector2());
        }
    }
    return m;
}

void SubViewportContainer::_layout_children()
{
    Container::_layout_children();
    if (!_stretch)
    {
        return;
    }
    const Vector2i target{std::max(1, static_cast<int>(std::floor(size().x / _shrink))),
                          std::max(1, static_cast<int>(std::floor(size().y / _shrink)))};
    for (SubViewport* v : sub_viewports())
    {
        if (v->size() != target)
        {
            v->set_size(target);
        }
    }
}

void SubViewportContainer::_draw(Canvas& canvas)
{
    // No pixels of its own: the page records its views (and their rectangles) at every render walk, drawn
    // or not, and the device puts their pictures there.
    (void)canvas;
}

}  // namespace engine
