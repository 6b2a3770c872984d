// Axis-aligned 2D rectangles.
#pragma once

#include "engine/math/vector2.h"

#include <cstdint>

namespace engine {

/// A 2D rectangle from its top-left corner and size. Queries expect a non-negative size
/// (call abs() first); has_point treats the rectangle as half-open so that neighbours never both hit.
struct Rect2
{
    Vector2 position;
    Vector2 size;

    bool operator==(const Rect2&) const = default;

    /// The bottom-right corner.
    constexpr Vector2 end() const { return position + size; }
    constexpr Vector2 get_center() const { return position + size / 2.0; }
    constexpr double get_area() const { return size.x * size.y; }
    constexpr bool has_area() const { return size.x > 0.0 && size.y > 0.0; }

    /// Inside, on the top or left edge; points on the bottom or right edge are outside.
    bool has_point(const Vector2& p) const;
    /// True when the rectangles share area; rectangles that only touch do not intersect.
    bool intersects(const Rect2& o) const;
    /// True when o lies inside this rectangle (edges may coincide).
    bool encloses(const Rect2& o) const;

    /// The smallest rectangle holding both.
    Rect2 merge(const Rect2& o) const;
    /// The smallest rectangle holding this one and point p.
    Rect2 expand(const Vector2& p) const;
    /// Grown by amount on every side (shrunk for negative amounts).
    Rect2 grow(double amount) const;
    /// Grown by a separate amount on each side.
    Rect2 grow_sides(double left, double top, double right, double bottom) const;
    /// The same rectangle with a non-negative size.
    Rect2 abs() const;
    /// The shared part; a zero-size rectangle at the origin when they do not intersect.
    Rect2 intersection(const Rect2& o) const;

    bool is_equal_approx(const Rect2& o) const
    {
        return position.is_equal_approx(o.position) && size.is_equal_approx(o.size);
    }
};

/// A rectangle of whole pixels (x to the right, y downward from the top-left pixel).
struct Rect2i
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const Rect2i&) const = default;

    [[nodiscard]] constexpr bool is_empty() const { return width <= 0 || height <= 0; }
    [[nodiscard]] constexpr int64_t area() const { return is_empty() ? 0 : int64_t(width) * height; }
    [[nodiscard]] constexpr int right() const { return x + width; }
    [[nodiscard]] constexpr int bottom() const { return y + height; }
    /// The smallest rectangle holding both (an empty one is ignored).
    [[nodiscard]] Rect2i merged(const Rect2i& o) const;
    /// The shared part (empty when they do not overlap).
    [[nodiscard]] Rect2i intersected(const Rect2i& o) const;
    [[nodiscard]] bool intersects(const Rect2i& o) const { return !intersected(o).is_empty(); }
    /// True when o lies inside (an empty o always does).
    [[nodiscard]] constexpr bool contains(const Rect2i& o) const
    {
        return o.is_empty() || (x <= o.x && y <= o.y && right() >= o.right() && bottom() >= o.bottom());
    }
    /// The whole pixels a rectangle touches (its edges rounded outward).
    [[nodiscard]] static Rect2i covering(const Rect2& r);
};

}  // namespace engine
