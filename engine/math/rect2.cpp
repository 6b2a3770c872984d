// Rect2 containment, merging and intersection.
#include "engine/math/rect2.h"

namespace engine {

bool Rect2::has_point(const Vector2& p) const
{
    const Vector2 e = end();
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
    return {{position.x - left, position.y - top}, {size.x + left + right, size.y + top + bottom}};
}

Rect2 Rect2::abs() const
{
    return {position.min(position + size), size.abs()};
}

Rect2 Rect2::intersection(const Rect2& o) const
{
    const Vector2 lo = position.max(o.position);
    const Vector2 hi = end().min(o.end());
    if (lo.x > hi.x || lo.y > hi.y)
    {
        return {};
    }
    return {lo, hi - lo};
}

}  // namespace engine
