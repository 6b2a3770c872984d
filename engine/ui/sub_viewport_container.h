// SubViewportContainer: shows the 3D views below it on the page, sized to itself.
#pragma once

#include "engine/ui/container.h"

namespace engine {

class SubViewport;

/// Holds SubViewport children (3D previews, a scope picture) and sizes each to its own size divided by
/// `stretch_shrink` when `stretch` is on. It draws no pixels of its own: at each render the page records
/// where each view's picture goes (`UiViewport::embedded_views()`), and the render device puts the view's
/// picture there. Pointer input passes through it to what lies below (mouse filter PASS, nothing accepted).
class SubViewportContainer : public Container
{
public:
    SubViewportContainer();
    explicit SubViewportContainer(std::string_view name);

    void set_stretch(bool stretch);
    [[nodiscard]] bool stretch() const { return _stretch; }
    /// Each view gets size / shrink pixels (1 or more).
    void set_stretch_shrink(int shrink);
    [[nodiscard]] int stretch_shrink() const { return _shrink; }
    /// The SubViewport children in order.
    [[nodiscard]] std::vector<SubViewport*> sub_viewports() const;
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;

protected:
    [[nodiscard]] Vector2 _get_minimum_size() const override;
    void _layout_children() override;
    void _draw(Canvas& canvas) override;

private:
    bool _stretch = true;
    int _shrink = 1;
};

}  // namespace engine
