// ScrollContainer: a vertically scrolling area over one child.
#pragma once

#include "engine/ui/container.h"

namespace engine {

/// Shows its first child at the container's width and at least the container's height, shifted up by the
/// scroll position; what lies outside is clipped, in drawing and in pointer picking. The wheel scrolls by
/// `wheel_step` pixels (wheel steps that the rows did not take reach it). Its minimum height is 0 (it scrolls
/// instead); its minimum width is the child's. The position is kept within [0, child height - own height].
class ScrollContainer : public Container
{
public:
    ScrollContainer();
    explicit ScrollContainer(std::string_view name);

    Signal<> scrolled;

    void set_scroll_vertical(double pixels);
    [[nodiscard]] double scroll_vertical() const { return _scroll; }
    /// The largest scroll position at the current layout.
    [[nodiscard]] double max_scroll() const;
    void set_wheel_step(double pixels) { _wheel_step = pixels; }
    [[nodiscard]] double wheel_step() const { return _wheel_step; }
    /// Scrolls the least amount that shows `descendant` whole (top first when it is taller than the area).
    void ensure_control_visible(Control* descendant);
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;

protected:
    [[nodiscard]] Vector2 _get_minimum_size() const override;
    void _layout_children() override;
    void _gui_input(const InputEvent& event) override;
    void _draw_foreground(Canvas& canvas) override;
    [[nodiscard]] bool _clips_input() const override { return true; }

private:
    [[nodiscard]] Control* _content() const;
    double _scroll = 0.0;
    double _wheel_step = 40.0;
    double _content_height = 0.0;
};

}  // namespace engine
