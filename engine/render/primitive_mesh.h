// Primitive meshes built from parameters (box, plane, quad, sphere, cylinder, torus) and run-time line
// meshes.
#pragma once

#include "engine/math/vector2.h"
#include "engine/math/vector3.h"
#include "engine/render/mesh.h"

#include <memory>

namespace engine {

/// A mesh of one TRIANGLES surface generated from its parameters; changing a parameter regenerates it.
/// `material` is the surface's own material (kept across regenerations). All primitives are centred on the
/// origin, have outward normals, UVs and tangents, and wind their front faces counter-clockwise.
class PrimitiveMesh : public Mesh
{
public:
    [[nodiscard]] const std::shared_ptr<Material>& material() const { return _material; }
    void set_material(std::shared_ptr<Material> material);

protected:
    /// Subclasses call this from their constructor and every setter.
    void _regenerate();
    [[nodiscard]] virtual SurfaceArrays _build() const = 0;

private:
    std::shared_ptr<Material> _material;
};

/// A box of `size`, 4 vertices per face (24 in all), 12 triangles. UVs: each face maps the whole picture,
/// top row at the face's upper edge (+Y for the side faces, −Z for top and bottom).
class BoxMesh : public PrimitiveMesh
{
public:
    BoxMesh() { _regenerate(); }
    explicit BoxMesh(const Vector3& size)
        : _size(size)
    {
        _regenerate();
    }
    [[nodiscard]] Vector3 size() const { return _size; }
    void set_size(const Vector3& size);

protected:
    [[nodiscard]] SurfaceArrays _build() const override;

private:
    Vector3 _size{1.0, 1.0, 1.0};
};

/// A flat rectangle facing +Y, `size.x` along X and `size.y` along Z, split into (subdivide_width + 1) ×
/// (subdivide_depth + 1) cells. UV (0, 0) is at (−X, −Z).
class PlaneMesh : public PrimitiveMesh
{
public:
    PlaneMesh() { _regenerate(); }
    explicit PlaneMesh(const Vector2& size)
        : _size(size)
    {
        _regenerate();
    }
    [[nodiscard]] Vector2 size() const { return _size; }
    void set_size(const Vector2& size);
    [[nodiscard]] int subdivide_width() const { return _subdivide_width; }
    [[nodiscard]] int subdivide_depth() const { return _subdivide_depth; }
    /// Extra cuts per axis (0..1024).
    void set_subdivisions(int width, int depth);

protected:
    [[nodiscard]] SurfaceArrays _build() const override;

private:
    Vector2 _size{2.0, 2.0};
    int _subdivide_width = 0;
    int _subdivide_depth = 0;
};

/// A rectangle of `size` in the XY plane facing +Z (towards a viewer on +Z): 4 vertices, 2 triangles. The
/// picture's top row lies at +Y and its first column at −X, so a texture reads the right way round when
/// seen from +Z.
class QuadMesh : public PrimitiveMesh
{
public:
    QuadMesh() { _regenerate(); }
    explicit QuadMesh(const Vector2& size)
        : _size(size)
    {
        _regenerate();
    }
    [[nodiscard]] Vector2 size() const { return _size; }
    void set_size(const Vector2& size);

protected:
    [[nodiscard]] SurfaceArrays _build() const override;

private:
    Vector2 _size{1.0, 1.0};
};

/// A sphere (an ellipsoid when height ≠ 2 × radius) around the Y axis: `rings` + 2 rows of latitude from
/// the top pole (+height/2) to the bottom pole, each of `radial_segments` + 1 vertices (the seam at +Z is
/// doubled for the UVs). U runs once round, V from the top (0) to the bottom (1).
class SphereMesh : public PrimitiveMesh
{
public:
    SphereMesh() { _regenerate(); }
    SphereMesh(double radius, double height, int radial_segments, int rings);
    [[nodiscard]] double radius() const { return _radius; }
    [[nodiscard]] double height() const { return _height; }
    [[nodiscard]] int radial_segments() const { return _radial_segments; }
    [[nodiscard]] int rings() const { return _rings; }
    void set_radius(double radius);
    void set_height(double height);
    /// At least 3 (clamped, at most 1024).
    void set_radial_segments(int segments);
    /// At least 1 (clamped, at most 1024).
    void set_rings(int rings);

protected:
    [[nodiscard]] SurfaceArrays _build() const override;

private:
    double _radius = 0.5;
    double _height = 1.0;
    int _radial_segments = 64;
    int _rings = 32;
};

/// A cylinder (a cone or frustum when the radii differ) around the Y axis from −height/2 to +height/2:
/// `rings` + 2 rows of `radial_segments` + 1 side vertices from the top row to the bottom row, the radius
/// going linearly from top_radius to bottom_radius, plus a fan cap on each end that is switched on.
class CylinderMesh : public PrimitiveMesh
{
public:
    CylinderMesh() { _regenerate(); }
    CylinderMesh(double top_radius, double bottom_radius, double height, int radial_segments, int rings,
                 bool cap_top = true, bool cap_bottom = true);
    [[nodiscard]] double top_radius() const { return _top_radius; }
    [[nodiscard]] double bottom_radius() const { return _bottom_radius; }
    [[nodiscard]] double height() const { return _height; }
    [[nodiscard]] int radial_segments() const { return _radial_segments; }
    [[nodiscard]] int rings() const { return _rings; }
    [[nodiscard]] bool cap_top() const { return _cap_top; }
    [[nodiscard]] bool cap_bottom() const { return _cap_bottom; }
    void set_top_radius(double radius);
    void set_bottom_radius(double radius);
    void set_height(double height);
    /// At least 3 (clamped, at most 1024).
    void set_radial_segments(int segments);
    /// At least 0 (clamped, at most 1024): extra rows between top and bottom.
    void set_rings(int rings);
    void set_caps(bool top, bool bottom);

protected:
    [[nodiscard]] SurfaceArrays _build() const override;

private:
    double _top_radius = 0.5;
    double _bottom_radius = 0.5;
    double _height = 2.0;
    int _radial_segments = 64;
    int _rings = 4;
    bool _cap_top = true;
    bool _cap_bottom = true;
};

/// A torus around the Y axis: the tube's centre circle has radius (inner + outer) / 2 and the tube radius
/// (outer − inner) / 2; `rings` segments round the axis, `ring_segments` round the tube.
class TorusMesh : public PrimitiveMesh
{
public:
    TorusMesh() { _regenerate(); }
    TorusMesh(double inner_radius, double outer_radius, int rings, int ring_segments);
    [[nodiscard]] double inner_radius() const { return _inner_radius; }
    [[nodiscard]] double outer_radius() const { return _outer_radius; }
    [[nodiscard]] int rings() const { return _rings; }
    [[nodiscard]] int ring_segments() const { return _ring_segments; }
    void set_radii(double inner_radius, double outer_radius);
    /// Each at least 3 (clamped, at most 1024).
    void set_segments(int rings, int ring_segments);

protected:
    [[nodiscard]] SurfaceArrays _build() const override;

private:
    double _inner_radius = 0.5;
    double _outer_radius = 1.0;
    int _rings = 64;
    int _ring_segments = 32;
};

/// A mesh built vertex by vertex at run time (line strips of trails and trajectories):
/// `surface_begin(LINE_STRIP, material)`, then per vertex optional `surface_set_color` / `_normal` / `_uv`
/// followed by `surface_add_vertex`, then `surface_end()`. `clear_surfaces()` starts over. A surface with
/// too few vertices for its primitive (a strip of one point) is dropped at surface_end.
class ImmediateMesh : public Mesh
{
public:
    void surface_begin(PrimitiveType primitive, std::shared_ptr<Material> material = {});
    void surface_set_color(const Color& color);
    void surface_set_normal(const Vector3& normal);
    void surface_set_uv(const Vector2& uv);
    void surface_add_vertex(const Vector3& vertex);
    /// Adds the surface begun; false when nothing was begun or it was dropped.
    bool surface_end();

private:
    bool _building = false;
    PrimitiveType _primitive = PrimitiveType::LINE_STRIP;
    std::shared_ptr<Material> _material;
    SurfaceArrays _arrays;
    bool _has_color = false;
    bool _has_normal = false;
    bool _has_uv = false;
    Color _color{1.0, 1.0, 1.0, 1.0};
    Vector3 _normal;
    Vector2 _uv;
};

}  // namespace engine
