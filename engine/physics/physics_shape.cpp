// PhysicsShape: constructors and validation of shape values.
#include "engine/physics/physics_shape.h"

#include <cmath>
#include <string>
#include <utility>

namespace engine {

namespace {

// Builds shape values and checks them. Each factory sets the type and the fields its kind uses,
// leaves the rest at their defaults and accepts any numbers; validate() judges them later and
// reports the first failure. Hulls and meshes hold their points in a shared constant list, so
// copies of a shape refer to the same data.
bool finite_positive(double v)
{
    return std::isfinite(v) && v > 0.0;
}

// The static list gives faces() something to refer to after the call returns, even for a shape
// without triangles.
const std::vector<Vector3>& empty_points()
{
    static const std::vector<Vector3> EMPTY;
    return EMPTY;
}

}  // namespace

PhysicsShape PhysicsShape::box(const Vector3& size)
{
    PhysicsShape s;
    s.type = ShapeType::BOX;
    s.size = size;
    return s;
}

PhysicsShape PhysicsShape::sphere(double radius)
{
    PhysicsShape s;
    s.type = ShapeType::SPHERE;
    s.radius = radius;
    return s;
}

PhysicsShape PhysicsShape::capsule(double radius, double height)
{
    PhysicsShape s;
    s.type = ShapeType::CAPSULE;
    s.radius = radius;
    s.height = height;
    return s;
}

PhysicsShape PhysicsShape::cylinder(double radius, double height)
{
    PhysicsShape s;
    s.type = ShapeType::CYLINDER;
    s.radius = radius;
    s.height = height;
    return s;
}

PhysicsShape PhysicsShape::convex_hull(std::vector<Vector3> points)
{
    PhysicsShape s;
    s.type = ShapeType::CONVEX_HULL;
    // Moved rather than copied. An empty argument still gives a non-null pointer, so validate()
    // tests for both null and empty.
    s.points = std::make_shared<const std::vector<Vector3>>(std::move(points));
    return s;
}

PhysicsShape PhysicsShape::triangle_mesh(std::vector<Vector3> faces, bool backface_collision)
{
    PhysicsShape s;
    s.type = ShapeType::TRIANGLE_MESH;
    s.points = std::make_shared<const std::vector<Vector3>>(std::move(faces));
    s.backface_collision = backface_collision;
    return s;
}

int PhysicsShape::triangle_count() const
{
    if (type != ShapeType::TRIANGLE_MESH || !points)
    {
        return 0;
    }
    // Integer division drops an incomplete triangle: 7 corners count as 2.
    return static_cast<int>(points->size() / 3);
}

const std::vector<Vector3>& PhysicsShape::faces() const
{
    if (type != ShapeType::TRIANGLE_MESH || !points)
    {
        return empty_points();
    }
    // The reference is valid only while some shape still holds this list, so keep a copy of the
    // shape while reading it.
    return *points;
}

ShapeCheck PhysicsShape::validate() const
{
    auto fail = [](std::string text) {
        return ShapeCheck{false, std::move(text)};
    };
    switch (type)
    {
    case ShapeType::BOX:
        if (!finite_positive(size.x) || !finite_positive(size.y) || !finite_positive(size.z))
        {
            return fail("Quader braucht endliche, positive Kantenlängen");
        }
        break;
    case ShapeType::SPHERE:
        if (!finite_positive(radius))
        {
            return fail("Kugel braucht einen endlichen, positiven Radius");
        }
        break;
    case ShapeType::CAPSULE:
        // A height of exactly two radii passes: radius 0.5 accepts height 1.0, a plain sphere, but
        // not 0.9.
        if (!finite_positive(radius) || !finite_positive(height) || height < 2.0 * radius)
        {
            return fail("Kapsel braucht Radius > 0 und eine Höhe von mindestens zwei Radien");
        }
        break;
    case ShapeType::CYLINDER:
        if (!finite_positive(radius) || !finite_positive(height))
        {
            return fail("Zylinder braucht endlichen, positiven Radius und Höhe");
        }
        break;
    case ShapeType::CONVEX_HULL:
    case ShapeType::TRIANGLE_MESH:
    {
        // The pointer is null when the type was set by hand without a list, so it is tested before
        // being dereferenced.
        if (!points || points->empty())
        {
            return fail("Form ohne Punkte");
        }
        if (type == ShapeType::TRIANGLE_MESH && points->size() % 3 != 0)
        {
            return fail("Dreiecksnetz braucht ein Vielfaches von drei Ecken");
        }
        // The limit is 2097151 triangles, so 6291453 corners pass and three more fail.
        if (type == ShapeType::TRIANGLE_MESH && points->size() / 3 > MAX_MESH_TRIANGLES)
        {
            return fail("Dreiecksnetz mit mehr als " + std::to_string(MAX_MESH_TRIANGLES) + " Dreiecken");
        }
        // The full scan runs after the cheap size checks, so an oversized mesh is refused without
        // walking its points. One NaN or infinite coordinate rejects the whole shape.
        for (const Vector3& p : *points)
        {
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            {
                return fail("Form mit nicht endlichen Koordinaten");
            }
        }
        break;
    }
    }
    return {true, {}};
}

}  // namespace engine
