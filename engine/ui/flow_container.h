// FlowContainer: children left to right, wrapping onto new lines when the width runs out.
#pragma once

#include "engine/ui/container.h"

namespace engine {

/// Children keep their minimum sizes and run left to right, wrapping to a new line when the next one would
/// pass the right edge; each line is as tall as its tallest child. Gaps: "h_separation" and "v_separation".
/// The minimum width is the widest child; the minimum height is the height of the lines at the current width.
class FlowContainer : public Container
{
public:
    FlowContainer();
    explicit FlowContainer(std::string_view name);
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;

protected:
    [[nodiscard]] Vector2 _get_minimum_size() const override;
    void _layout_children() override;
    [[nodiscard]] bool _height_depends_on_width() const override { return true; }

private:
    /// Places (when `apply`) and returns the total height at width `width`.
    double _flow(double width, bool apply);
};

}  // namespace engine
