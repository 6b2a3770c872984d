// StyleBox and StyleBoxFlat: the boxes behind panels, buttons and fields (background, border, corners,
// shadow).
#pragma once

#include "engine/math/color.h"
#include "engine/math/rect2.h"

#include <array>

namespace engine {

class Canvas;

/// Sides and corners index the per-side arrays.
enum class Side
{
    LEFT = 0,
    TOP = 1,
    RIGHT = 2,
    BOTTOM = 3,
};
enum class Corner
{
    TOP_LEFT = 0,
    TOP_RIGHT = 1,
    BOTTOM_RIGHT = 2,
    BOTTOM_LEFT = 3,
};

/// A box drawn behind a control, with content margins that inset the control's content. The base class
/// draws nothing (an empty box) and has its content margins only.
class StyleBox
{
public:
    virtual ~StyleBox() = default;

    /// The content margin of a side; a margin that was never set (below 0) is the box's default for that side
    /// (see StyleBoxFlat: the border width).
    [[nodiscard]] virtual double get_margin(Side side) const;
    void set_content_margin(Side side, double px) { _content_margin[static_cast<int>(side)] = px; }
    void set_content_margin_all(double px) { _content_margin.fill(px); }
    /// The raw content margin as set (below 0 when never set).
    [[nodiscard]] double content_margin(Side side) const { return _content_margin[static_cast<int>(side)]; }
    /// Left + right and top + bottom margins.
    [[nodiscard]] Vector2 minimum_size() const;
    /// The rectangle inside the margins.
    [[nodiscard]] Rect2 content_rect(const Rect2& rect) const;

    virtual void draw(Canvas& canvas, const Rect2& rect) const;

protected:
    std::array<double, 4> _content_margin{-1.0, -1.0, -1.0, -1.0};
};

/// A flat box: filled background with rounded corners, a border of per-side widths and one colour, and an
/// optional soft shadow. A content margin that was not given equals that side's border width.
class StyleBoxFlat : public StyleBox
{
public:
    Color bg_color{0.6, 0.6, 0.6, 1.0};
    bool draw_center = true;
    Color border_color{0.8, 0.8, 0.8, 1.0};
    std::array<double, 4> border_width{0.0, 0.0, 0.0, 0.0};   ///< by Side
    std::array<double, 4> corner_radius{0.0, 0.0, 0.0, 0.0};  ///< by Corner
    Color shadow_color{0.0, 0.0, 0.0, 0.6};
    double shadow_size = 0.0;  ///< pixels of soft shadow around the box (0: none)
    Vector2 shadow_offset;

    void set_border_width_all(double px) { border_width.fill(px); }
    void set_corner_radius_all(double px) { corner_radius.fill(px); }

    [[nodiscard]] double get_margin(Side side) const override;
    void draw(Canvas& canvas, const Rect2& rect) const override;
};

}  // namespace engine
