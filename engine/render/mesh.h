// Mesh: surfaces of vertex arrays with per-surface materials, and the surface tools (merge, triangle
// removal).
#pragma once

#include "engine/math/aabb.h"
#include "engine/math/color.h"
#include "engine/math/transform3d.h"
#include "engine/math/vector2.h"
#include "engine/math/vector3.h"
#include "engine/render/resource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Material;

enum class PrimitiveType
{
    POINTS = 0,
    LINES = 1,
    LINE_STRIP = 2,
    TRIANGLES = 3,
    TRIANGLE_STRIP = 4,
};

/// The vertex arrays of one surface. `vertices` is required; every other per-vertex array is either empty
/// or as long as `vertices` (tangents, bones and weights: 4 entries per vertex). `indices` is empty for a
/// surface drawn in vertex order. Front faces wind counter-clockwise seen from the side their normal points
/// to; UV (0, 0) is the top left of a picture.
struct SurfaceArrays
{
    std::vector<Vector3> vertices{};
    std::vector<Vector3> normals{};
    std::vector<double> tangents{};  ///< x, y, z, binormal sign per vertex
    std::vector<Color> colors{};
    std::vector<Vector2> uvs{};
    std::vector<Vector2> uv2s{};
    std::vector<int32_t> bones{};   ///< 4 bone indices per vertex
    std::vector<double> weights{};  ///< 4 weights per vertex, matching `bones`
    std::vector<int32_t> indices{};

    [[nodiscard]] size_t vertex_count() const { return vertices.size(); }
    /// "" when the arrays are consistent, else a German description of the first fault (a length that does
    /// not match, an index out of range, an index count that does not fit the primitive).
    [[nodiscard]] std::string validate(PrimitiveType primitive) const;
    /// The bounds of the vertices (a zero box at the origin without vertices).
    [[nodiscard]] AABB aabb() const;
    /// Triangle corners as vertex numbers (for TRIANGLES and TRIANGLE_STRIP; empty for lines and points).
    [[nodiscard]] std::vector<int32_t> triangle_corners(PrimitiveType primitive) const;
};

/// Appends `src` to `dst`, positions and normals transformed by `xf` (normals by its inverse transpose,
/// renormalised; tangents by its basis). Both must be TRIANGLES. An array present on only one side is
/// filled with neutral values for the other (normal 0, tangent (1, 0, 0, 1), colour white, UV 0, bones and
/// weights 0), so the result stays consistent; when either side is indexed, the result is indexed.
void append_surface(SurfaceArrays& dst, const SurfaceArrays& src,
                    const Transform3D& xf = Transform3D::IDENTITY);

/// Removes the triangles for which `remove(a, b, c)` (the three corner positions) is true from a
/// TRIANGLES surface, then drops vertices no triangle uses any more. Returns how many triangles went.
int remove_triangles(SurfaceArrays& arrays,
                     const std::function<bool(const Vector3& a, const Vector3& b, const Vector3& c)>& remove);

/// A list of surfaces, each with its primitive, arrays, optional material, name and blend-shape arrays.
///
/// Materials set here are the mesh's own: a mesh instance's surface override and material override draw
/// over them (see MeshInstance3D). Invalid arrays are refused with the warning "Mesh: <reason>" and leave
/// the mesh unchanged. Every change bumps `version()`.
class Mesh : public Resource
{
public:
    struct Surface
    {
        PrimitiveType primitive = PrimitiveType::TRIANGLES;
        SurfaceArrays arrays;
        std::shared_ptr<Material> material;
        std::string name;
        std::vector<SurfaceArrays> blend_shapes;  ///< one per blend shape of the mesh (positions at least)
        AABB aabb;
    };

    Mesh() = default;

    [[nodiscard]] int surface_count() const { return static_cast<int>(_surfaces.size()); }
    /// Adds a surface; returns its index, or -1 (with a warning) when the arrays are invalid or the number
    /// of blend-shape arrays differs from blend_shape_count().
    int add_surface(PrimitiveType primitive, SurfaceArrays arrays, std::shared_ptr<Material> material = {},
                    std::string_view name = {}, std::vector<SurfaceArrays> blend_shapes = {});
    /// Replaces a surface's arrays (a rebuild), keeping its material, name and primitive; false when the
    /// index is out of range or the arrays are invalid.
    bool surface_set_arrays(int surface, SurfaceArrays arrays);
    void surface_remove(int surface);
    void clear_surfaces();

    /// The surface record; an empty one out of range.
    [[nodiscard]] const Surface& get_surface(int surface) const;
    [[nodiscard]] const SurfaceArrays& surface_get_arrays(int surface) const
    {
        return get_surface(surface).arrays;
    }
    [[nodiscard]] PrimitiveType surface_get_primitive_type(int surface) const
    {
        return get_surface(surface).primitive;
    }
    [[nodiscard]] const std::shared_ptr<Material>& surface_get_material(int surface) const
    {
        return get_surface(surface).material;
    }
    void surface_set_material(int surface, std::shared_ptr<Material> material);
    [[nodiscard]] const std::string& surface_get_name(int surface) const { return get_surface(surface).name; }
    void surface_set_name(int surface, std::string_view name);
    /// The first surface with this name, or -1.
    [[nodiscard]] int surface_find_by_name(std::string_view name) const;

    /// Blend shapes are named per mesh; add the names before the surfaces that carry their arrays.
    [[nodiscard]] int blend_shape_count() const { return static_cast<int>(_blend_shape_names.size()); }
    [[nodiscard]] const std::vector<std::string>& blend_shape_names() const { return _blend_shape_names; }
    /// Adds a blend-shape name; refused (false) once the mesh has surfaces.
    bool add_blend_shape(std::string_view name);

    /// The bounds of all surfaces (a zero box without surfaces).
    [[nodiscard]] AABB get_aabb() const;
    /// Every triangle of every triangle surface as three corner positions (for colliders).
    [[nodiscard]] std::vector<Vector3> get_faces() const;

    /// A copy with a new identity whose surfaces share the materials.
    [[nodiscard]] std::shared_ptr<Mesh> duplicate() const { return std::make_shared<Mesh>(*this); }

protected:
    /// Replaces every surface at once (primitive meshes regenerate through this).
    void _set_surfaces(std::vector<Surface> surfaces);
    std::vector<Surface> _surfaces;

private:
    std::vector<std::string> _blend_shape_names;
};

}  // namespace engine
