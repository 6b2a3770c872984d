/*
 * Turns static collision shapes into filled outlines on the minimap picture, in two steps that
 * share the footprint list. `collect` walks the node tree with a running transform, moves the
 * points of a shape into world space, drops shapes that are too low, too short or too large, and
 * keeps the convex hull of the rest on the ground plane. `bake` scales those hulls to pixels and
 * fills them row by row. The map size limits the area in the first step and sets the scale in the
 * second.
 */
#include "game/hud/minimap_footprints.h"

#include "engine/math/convex_hull.h"
#include "engine/math/transform3d.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_shape.h"
#include "engine/scene/node_3d.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace game {

namespace {

using engine::Vector2;
using engine::Vector3;

// The three low bits of `i` pick low or high for x, y and z: `i` = 5 (binary 101) gives hi.x,
// lo.y, hi.z.
void box_corners(const Vector3& lo, const Vector3& hi, std::vector<Vector3>& out)
{
    for (int i = 0; i < 8; ++i)
    {
        out.push_back({(i & 1) != 0 ? hi.x : lo.x, (i & 2) != 0 ? hi.y : lo.y, (i & 4) != 0 ? hi.z : lo.z});
    }
}

// Emits a bottom and a top point per step around the y axis. Both levels are needed: their
// distance feeds the height threshold, and a tilted cylinder covers ground with both ends.
void ring(double r, double h, std::vector<Vector3>& out)
{
    for (int i = 0; i < MinimapFootprints::RING_STEPS; ++i)
    {
        const double a = i * (2.0 * std::numbers::pi / MinimapFootprints::RING_STEPS);
        out.push_back({r * std::cos(a), -h / 2.0, r * std::sin(a)});
        out.push_back({r * std::cos(a), h / 2.0, r * std::sin(a)});
    }
}

// A mesh or hull is reduced to its box in its own frame, so an L-shaped mesh is outlined as a full
// rectangle. An empty list adds nothing, which later means no footprint.
void bounds_corners(const std::vector<Vector3>& points, std::vector<Vector3>& out)
{
    if (points.empty())
    {
        return;
    }
    Vector3 lo = points.front();
    Vector3 hi = lo;
    for (const Vector3& p : points)
    {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    box_corners(lo, hi, out);
}

/// The shape's points in its own frame (none for a kind that leaves no footprint).
std::vector<Vector3> shape_points(const engine::PhysicsShape& s)
{
    std::vector<Vector3> pts;
    switch (s.type)
    {
    case engine::ShapeType::BOX:
        box_corners(s.size * -0.5, s.size * 0.5, pts);
        break;
    case engine::ShapeType::CYLINDER:
    case engine::ShapeType::CAPSULE:
        ring(s.radius, s.height, pts);
        break;
    case engine::ShapeType::SPHERE:
        // The height is the diameter, so the points span the sphere's full height: radius 1 gives
        // y from -1 to 1.
        ring(s.radius, 2.0 * s.radius, pts);
        break;
    case engine::ShapeType::TRIANGLE_MESH:
    case engine::ShapeType::CONVEX_HULL:
        if (s.points)
        {
            bounds_corners(*s.points, pts);
        }
        break;
    }
    return pts;
}

// What one walk carries along: the area limit in square metres and the borrowed result list, which
// must outlive the walk.
struct Walk
{
    double max_area;
    std::vector<MinimapFootprints::Footprint>* out;

    void footprint(const engine::PhysicsShape& shape, const engine::Transform3D& xf) const
    {
        const std::vector<Vector3> local = shape_points(shape);
        if (local.empty())
        {
            return;
        }
        std::vector<Vector2> ground;
        ground.reserve(local.size());
        double y_lo = std::numeric_limits<double>::infinity();
        double y_hi = -y_lo;
        Vector2 lo{y_lo, y_lo};
        Vector2 hi{y_hi, y_hi};
        for (const Vector3& p : local)
        {
            const Vector3 w = xf.xform(p);
            // One non-finite coordinate drops the whole shape. A NaN would slip through the
            // comparisons below and reach the conversion to pixel rows in `bake`.
            if (!std::isfinite(w.x) || !std::isfinite(w.y) || !std::isfinite(w.z))
            {
                return;
            }
            ground.push_back({w.x, w.z});
            y_lo = std::min(y_lo, w.y);
            y_hi = std::max(y_hi, w.y);
            lo = {std::min(lo.x, w.x), std::min(lo.y, w.z)};
            hi = {std::max(hi.x, w.x), std::max(hi.y, w.z)};
        }
        if (y_hi - y_lo < MinimapFootprints::MIN_HEIGHT_M)
        {
            return;
        }
        const Vector2 ext = hi - lo;
        // The rectangle follows the world axes, so rotation changes it: a thin 2.5 m wall turned
        // by 45° spans about 1.8 m each way and is left out. A side of exactly 2 m stays, an area
        // equal to the limit does not.
        if (std::max(ext.x, ext.y) < MinimapFootprints::MIN_LONG_SIDE_M || ext.x * ext.y >= max_area)
        {
            return;
        }
        // The hull also puts the points in order around the outline; `bake` relies on that when it
        // joins neighbours to edges.
        out->push_back(engine::convex_hull_2d(ground));
    }

    void visit(engine::Node* node, const engine::Transform3D& parent) const
    {
        engine::Transform3D xf = parent;
        if (const auto* n3 = dynamic_cast<const engine::Node3D*>(node); n3 != nullptr)
        {
            // Only 3D nodes add a transform. Below any other node the parent's carries on
            // unchanged.
            xf = parent * n3->transform();
        }
        if (const auto* cs = dynamic_cast<const engine::CollisionShape*>(node);
            cs != nullptr && dynamic_cast<const engine::StaticBody*>(node->parent()) != nullptr)
        {
            footprint(cs->shape(), xf);
        }
        for (const auto& child : node->children())
        {
            visit(child.get(), xf);
        }
    }
};

}  // namespace

std::vector<MinimapFootprints::Footprint> MinimapFootprints::collect(engine::Node* world,
                                                                     engine::Vector2 map_size)
{
    std::vector<Footprint> out;
    if (world == nullptr)
    {
        return out;
    }
    // A map of 100 × 100 m gives a limit of 4000 m². A map side of 0 gives the limit 0, which no
    // shape passes.
    const Walk walk{map_size.x * map_size.y * MAX_MAP_SHARE, &out};
    walk.visit(world, engine::Transform3D{});
    return out;
}

void MinimapFootprints::bake(engine::Image& image, const std::vector<Footprint>& footprints,
                             engine::Vector2 map_size, bool centered)
{
    const int w = image.width();
    const int h = image.height();
    if (w <= 0 || h <= 0)
    {
        return;
    }
    const double o = centered ? 0.5 : 0.0;
    // At least 1 m, so that the division below never meets a zero size.
    const double mw = std::max(map_size.x, 1.0);
    const double md = std::max(map_size.y, 1.0);
    std::vector<Vector2> px;
    for (const Footprint& fp : footprints)
    {
        if (fp.empty())
        {
            continue;
        }
        px.clear();
        double y_lo = std::numeric_limits<double>::infinity();
        double y_hi = -y_lo;
        for (const Vector2& p : fp)
        {
            // With 256 px and a centred 100 m map, x = 0 lands on 128 and x = 50 on 255.999, still
            // inside the last column. Points beyond the map are pushed onto its border.
            const Vector2 q{std::clamp((p.x / mw + o) * w, 0.0, w - 0.001),
                            std::clamp((p.y / md + o) * h, 0.0, h - 0.001)};
            px.push_back(q);
            y_lo = std::min(y_lo, q.y);
            y_hi = std::max(y_hi, q.y);
        }
        const size_t n = px.size();
        // Each pixel row is a band from y to y + 1. The outline is convex, so one span from the
        // leftmost to the rightmost edge point within the band fills the row.
        for (int y = static_cast<int>(std::floor(y_lo)); y <= static_cast<int>(std::floor(y_hi)); ++y)
        {
            const double top = y;
            const double bottom = y + 1.0;
            double x_lo = std::numeric_limits<double>::infinity();
            double x_hi = -x_lo;
            bool any = false;
            for (size_t i = 0; i < n; ++i)
            {
                const Vector2 a = px[i];
                const Vector2 b = px[(i + 1) % n];
                if (std::max(a.y, b.y) < top || std::min(a.y, b.y) > bottom)
                {
                    continue;
                }
                any = true;
                const double dy = b.y - a.y;
                // A nearly level edge would divide by almost zero below, so both of its ends count
                // instead.
                if (std::abs(dy) < 0.0001)
                {
                    x_lo = std::min({x_lo, a.x, b.x});
                    x_hi = std::max({x_hi, a.x, b.x});
                    continue;
                }
                for (double band : {top, bottom})
                {
                    // Cuts the edge at the band's borders, or at its own end if that comes first.
                    // From (10, 2.5) to (20, 4.5), row 3 gives t = 0.25 and 0.75, so x = 12.5 and
                    // 17.5.
                    const double t = std::clamp((band - a.y) / dy, 0.0, 1.0);
                    const double x = a.x + (b.x - a.x) * t;
                    x_lo = std::min(x_lo, x);
                    x_hi = std::max(x_hi, x);
                }
            }
            if (!any)
            {
                continue;
            }
            const int x0 = static_cast<int>(std::floor(x_lo));
            // The right end is exclusive. A span of no width on a whole number, such as 7.0 to
            // 7.0, would give 0 pixels and is raised to 1.
            const int count = std::max(static_cast<int>(std::ceil(x_hi)) - x0, 1);
            for (int x = x0; x < x0 + count; ++x)
            {
                image.set_pixel(x, y, COLOR);
            }
        }
    }
}

}  // namespace game
