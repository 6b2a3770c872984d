// Convex hull by Andrew's monotone chain: O(n log n), exact for the collinear cases.
#include "engine/math/convex_hull.h"

#include <algorithm>

namespace engine {

std::vector<Vector2> convex_hull_2d(const std::vector<Vector2>& points)
{
    std::vector<Vector2> pts;
    pts.reserve(points.size());
    for (const Vector2& p : points)
    {
        if (p.is_finite())
        {
            pts.push_back(p);
        }
    }
    std::sort(pts.begin(), pts.end(),
              [](const Vector2& a, const Vector2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    if (pts.size() < 3)
    {
        return pts;
    }
    // cross > 0: o -> a -> b turns counter-clockwise. Popping on <= 0 drops collinear points.
    auto cross = [](const Vector2& o, const Vector2& a, const Vector2& b) {
        return (a - o).cross(b - o);
    };
    std::vector<Vector2> hull(pts.size() * 2);
    size_t k = 0;
    for (const Vector2& p : pts)
    {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0.0)
        {
            --k;
        }
        hull[k++] = p;
    }
    const size_t lower = k + 1;
    for (size_t i = pts.size() - 1; i-- > 0;)
    {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0.0)
        {
            --k;
        }
        hull[k++] = pts[i];
    }
    hull.resize(k - 1);  // the last point repeats the first
    return hull;
}

}  // namespace engine
