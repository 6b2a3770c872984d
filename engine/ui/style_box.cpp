// Style box margins and the flat box's drawing (background, border ring, rounded corners, soft shadow).
#include "engine/ui/style_box.h"

#include "engine/ui/canvas.h"

#include <algorithm>

namespace engine {

// Works out a box's margins and paints the flat box. minimum_size and content_rect ask the virtual
// get_margin, so the border width that StyleBoxFlat falls back on counts in both without
// overriding them. Drawing goes from back to front: shadow, background, then border ring.
double StyleBox::get_margin(Side side) const
{
    return std::max(0.0, _content_margin[static_cast<int>(side)]);
}

Vector2 StyleBox::minimum_size() const
{
    return {get_margin(Side::LEFT) + get_margin(Side::RIGHT),
            get_margin(Side::TOP) + get_margin(Side::BOTTOM)};
}

Rect2 StyleBox::content_rect(const Rect2& rect) const
{
    return rect.grow_sides(-get_margin(Side::LEFT), -get_margin(Side::TOP), -get_margin(Side::RIGHT),
                           -get_margin(Side::BOTTOM));
}

void StyleBox::draw(Canvas& canvas, const Rect2& rect) const
{
    (void)canvas;
    (void)rect;
}

// Only a negative margin falls back to the border: with a border of 2, a margin of -1 gives 2 but
// a margin of 0 stays 0.
double StyleBoxFlat::get_margin(Side side) const
{
    const double m = _content_margin[static_cast<int>(side)];
    return m >= 0.0 ? m : std::max(0.0, border_width[static_cast<int>(side)]);
}

void StyleBoxFlat::draw(Canvas& canvas, const Rect2& rect) const
{
    if (!rect.has_area())
    {
        return;
    }
    const double* radius = corner_radius.data();
    if (shadow_size > 0.0 && shadow_color.a > 0.0)
    {
        // A soft edge from stacked rings: each step out is fainter, fading to nothing at shadow_size.
        const int steps = std::clamp(static_cast<int>(shadow_size), 1, 16);
        const Rect2 base{rect.position + shadow_offset, rect.size};
        // Goes from the widest ring inwards. With shadow_size 4, i = 4 grows by 4 at falloff 0.25
        // and i = 1 grows by 1 at falloff 1; the filled shapes overlap, so the shadow gets denser
        // towards the box.
        for (int i = steps; i >= 1; --i)
        {
            const double grow = shadow_size * i / steps;
            const double r[4] = {radius[0] + grow, radius[1] + grow, radius[2] + grow, radius[3] + grow};
            const double falloff = 1.0 - static_cast<double>(i - 1) / steps;
            canvas.fill_rounded_rect(base.grow(grow), r,
                                     shadow_color.with_alpha(shadow_color.a * falloff / steps * 1.5));
        }
        canvas.fill_rounded_rect(base, radius, shadow_color);
    }
    const double bl = border_width[0];
    const double bt = border_width[1];
    const double br = border_width[2];
    const double bb = border_width[3];
    const Rect2 inner = rect.grow_sides(-bl, -bt, -br, -bb);
    // An inner corner loses the thicker of its two borders: radius 8 with left 2 and top 3 leaves
    // 5, and a border thicker than the radius leaves a square corner.
    const double inner_r[4] = {
        std::max(0.0, radius[0] - std::max(bl, bt)), std::max(0.0, radius[1] - std::max(br, bt)),
        std::max(0.0, radius[2] - std::max(br, bb)), std::max(0.0, radius[3] - std::max(bl, bb))};
    const bool has_border = (bl > 0.0 || bt > 0.0 || br > 0.0 || bb > 0.0) && border_color.a > 0.0;
    if (draw_center && bg_color.a > 0.0)
    {
        // With a border, the background fills the inner rectangle only, so it does not show
        // through a translucent ring.
        if (has_border)
        {
            canvas.fill_rounded_rect(inner, inner_r, bg_color);
        }
        else
        {
            canvas.fill_rounded_rect(rect, radius, bg_color);
        }
    }
    if (has_border)
    {
        canvas.fill_rounded_ring(rect, radius, inner, inner_r, border_color);
    }
}

}  // namespace engine
