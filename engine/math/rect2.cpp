// Rect2 containment, merging and intersection.
#include "engine/math/rect2.h"

#include <algorithm>
#include <cmath>

namespace engine {

bool Rect2::has_point(const Vector2& p) const
{
    const Vector2 e = end();
    // With neighbours spanning x 0..10 and 10..20, a point at x = 10 belongs to the second only.
    return p.x >= position.x && p.x < e.x && p.y >= position.y && p.y < e.y;
}

bool Rect2::intersects(const Rect2& o) const
{
    const Vector2 e = end();
    const Vector2 oe = o.end();
    return position.x < oe.x && o.position.x < e.x && position.y < oe.y && o.position.y < e.y;
}

bool Rect2::encloses(const Rect2& o) const
{
    const Vector2 e = end();
    const Vector2 oe = o.end();
    return o.position.x >= position.x && o.position.y >= position.y && oe.x <= e.x && oe.y <= e.y;
}

Rect2 Rect2::merge(const Rect2& o) const
{
    const Vector2 lo = position.min(o.position);
    // The size is measured from the new corner, so any gap is included: x spans 0..4 and 6..10
    // merge to 0..10.
    return {lo, end().max(o.end()) - lo};
}

Rect2 Rect2::expand(const Vector2& p) const
{
    const Vector2 lo = position.min(p);
    return {lo, end().max(p) - lo};
}

Rect2 Rect2::grow(double amount) const
{
    return grow_sides(amount, amount, amount, amount);
}

Rect2 Rect2::grow_sides(double left, double top, double right, double bottom) const
{
    // Moving the corner by left and top must be made up in the size, or the right and bottom edges
    // would move too. Nothing is clamped: width 4 grown by -3 on both sides becomes -2.
    return {{position.x - left, position.y - top}, {size.x + left + right, size.y + top + bottom}};
}

Rect2 Rect2::abs() const
{
    // With a negative size the true corner is position + size: x = 10 with width -4 becomes x = 6
    // with width 4.
    return {position.min(position + size), size.abs()};
}

Rect2 Rect2::intersection(const Rect2& o) const
{
    const Vector2 lo = position.max(o.position);
    const Vector2 hi = end().min(o.end());
    // Tested before the subtraction, so the returned size is never negative.
    if (lo.x > hi.x || lo.y > hi.y)
    {
        return {};
    }
    return {lo, hi - lo};
}

Rect2i Rect2i::merged(const Rect2i& o) const
{
    // An empty rectangle still has a position, which would stretch the result: a default one would
    // pull the corner to 0, 0. If both are empty, this one is returned as it stands.
    if (o.is_empty())
    {
        return *this;
    }
    if (is_empty())
    {
        return o;
    }
    const int x0 = std::min(x, o.x);
    const int y0 = std::min(y, o.y);
    return {x0, y0, std::max(right(), o.right()) - x0, std::max(bottom(), o.bottom()) - y0};
}

Rect2i Rect2i::intersected(const Rect2i& o) const
{
    const int x0 = std::max(x, o.x);
    const int y0 = std::max(y, o.y);
    const int x1 = std::min(right(), o.right());
    const int y1 = std::min(bottom(), o.bottom());
    if (x1 <= x0 || y1 <= y0)
    {
        return {};
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect2i Rect2i::covering(const Rect2& r)
{
    if (!r.has_area())
    {
        return {};
    }
    // Both edges are rounded, not the size: x = 1.2 with width 2.5 ends at 3.7, so pixels 1 to 3
    // are covered and the width is 3.
    const double x0 = std::floor(r.position.x);
    const double y0 = std::floor(r.position.y);
    const double x1 = std::ceil(r.position.x + r.size.x);
    const double y1 = std::ceil(r.position.y + r.size.y);
    // Far outside any picture: clamp before the conversion, so huge or odd values stay defined.
    static constexpr double LIMIT = 1 << 28;
    const auto clamp = [](double v) {
        return static_cast<int>(std::clamp(v, -LIMIT, LIMIT));
    };
    // The edges are clamped before subtracting, so a width is at most 2^29 and fits a 32-bit int.
    const int ix = clamp(x0);
    const int iy = clamp(y0);
    return {ix, iy, clamp(x1) - ix, clamp(y1) - iy};
}

}  // namespace engine
