// PhysicsShape: the value description of one collision shape (kind, dimensions, points or triangles).
#pragma once

#include "engine/math/vector3.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

enum class ShapeType
{
    BOX = 0,
    SPHERE = 1,
    CAPSULE = 2,
    CYLINDER = 3,
    CONVEX_HULL = 4,
    TRIANGLE_MESH = 5,
};

/// Result of PhysicsShape::validate().
struct ShapeCheck
{
    bool ok = false;
    std::string message;  ///< German text for the warning when not ok
};

/// One collision shape as a plain value. Dimensions are full sizes in metres, the way a level designer thinks
/// of them: a box's `size` is its whole extent; capsules and cylinders stand along their local Y axis and
/// their `height` is the total height (a capsule's caps included, so radius 0.35 with height 1.8 reaches 0.9
/// m up and down from its centre). The physics library's half extents are derived from these only inside the
/// world.
///
/// A convex hull is the hull of `points`. A triangle mesh is `faces`, three corners per triangle; it is
/// concave and only for static bodies and areas. `backface_collision` false makes it one-sided: it stops
/// rays and bodies only on the side its triangles face (counter-clockwise seen from the front), the way the
/// terrain collides from above only; true makes both faces collide, whatever the winding.
/// Point lists are shared, so copies of a big mesh cost nothing.
struct PhysicsShape
{
    ShapeType type = ShapeType::BOX;
    Vector3 size{1.0, 1.0, 1.0};  ///< BOX: full extent
    double radius = 0.5;          ///< SPHERE, CAPSULE, CYLINDER
    double height = 1.0;          ///< CAPSULE (caps included), CYLINDER: total height along local Y
    std::shared_ptr<const std::vector<Vector3>> points;  ///< CONVEX_HULL points, TRIANGLE_MESH corners
    bool backface_collision = true;                      ///< TRIANGLE_MESH: both faces collide

    static PhysicsShape box(const Vector3& size);
    static PhysicsShape sphere(double radius);
    static PhysicsShape capsule(double radius, double height);
    static PhysicsShape cylinder(double radius, double height);
    static PhysicsShape convex_hull(std::vector<Vector3> points);
    static PhysicsShape triangle_mesh(std::vector<Vector3> faces, bool backface_collision);

    /// Most triangles of one TRIANGLE_MESH: the physics library's mesh trees index at most 2²¹ triangles
    /// per mesh part. Larger surfaces are split into several shapes (the terrain is cut into tiles).
    static constexpr size_t MAX_MESH_TRIANGLES = (size_t{1} << 21) - 1;

    /// Number of triangles of a TRIANGLE_MESH (0 for the other kinds).
    [[nodiscard]] int triangle_count() const;
    /// Triangle corners of a TRIANGLE_MESH, three per triangle (empty for the other kinds).
    [[nodiscard]] const std::vector<Vector3>& faces() const;
    /// Whether the shape can be built: finite, positive dimensions (a capsule at least as tall as it is
    /// wide), at least one point for a hull, a non-empty multiple of three corners for a mesh, at most
    /// MAX_MESH_TRIANGLES triangles.
    [[nodiscard]] ShapeCheck validate() const;
    /// Whether the shape is convex (everything but TRIANGLE_MESH); moving bodies need convex shapes.
    [[nodiscard]] bool is_convex() const { return type != ShapeType::TRIANGLE_MESH; }
};

}  // namespace engine
