// Geometry of the primitive meshes and the run-time vertex builder.
#include "engine/render/primitive_mesh.h"

#include "engine/math/math_funcs.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

namespace {

// Upper limit the constructors and setters apply to segment, ring and subdivision counts. It keeps
// vertex numbers far inside int32_t: a sphere at the limit has 1026 × 1025 = 1,051,650 vertices.
constexpr int MAX_SEGMENTS = 1024;

// Grows the four arrays together, which keeps their lengths matched: one position, normal and UV
// and four tangent numbers per vertex. The fixed 1.0 is the binormal sign.
void add_vertex(SurfaceArrays& a, const Vector3& p, const Vector3& n, const Vector2& uv,
                const Vector3& tangent)
{
    a.vertices.push_back(p);
    a.normals.push_back(n);
    a.uvs.push_back(uv);
    a.tangents.insert(a.tangents.end(), {tangent.x, tangent.y, tangent.z, 1.0});
}

/// Adds triangle (i, j, k) wound counter-clockwise seen from the side its vertex normals point to;
/// degenerate triangles (at a pole or a zero radius) are left out.
void add_triangle(SurfaceArrays& a, int32_t i, int32_t j, int32_t k)
{
    const Vector3& p0 = a.vertices[static_cast<size_t>(i)];
    const Vector3& p1 = a.vertices[static_cast<size_t>(j)];
    const Vector3& p2 = a.vertices[static_cast<size_t>(k)];
    const Vector3 face = (p1 - p0).cross(p2 - p0);
    // The cross product's length is twice the area, so a triangle goes when that length is below
    // 1e-12 (the square is compared). A test for exactly 0 would not do at a sphere's lower pole,
    // where sin(pi) comes out near 1.2e-16.
    if (face.length_squared() < 1e-24)
    {
        return;
    }
    const Vector3 n = a.normals[static_cast<size_t>(i)] + a.normals[static_cast<size_t>(j)] +
                      a.normals[static_cast<size_t>(k)];
    // A negative dot product means the face points away from the summed vertex normals, and
    // swapping two corners reverses the winding. Callers can therefore pass corners in either
    // order, but the vertices and their normals have to be in the arrays first.
    if (face.dot(n) < 0.0)
    {
        std::swap(j, k);
    }
    a.indices.insert(a.indices.end(), {i, j, k});
}

/// A grid of (cols + 1) × (rows + 1) vertices over the rectangle centre ± right ± up facing
/// right × up; row 0 at +up with V 0, column 0 at −right with U 0.
void add_grid(SurfaceArrays& a, const Vector3& centre, const Vector3& right, const Vector3& up, int cols,
              int rows)
{
    // Vertex numbers start after what the arrays already hold, so several grids can share one set
    // of arrays, as the six faces of a box do.
    const auto base = static_cast<int32_t>(a.vertices.size());
    const Vector3 normal = right.cross(up).normalized();
    const Vector3 tangent = right.normalized();
    for (int j = 0; j <= rows; ++j)
    {
        // `rows` and `cols` are divisors here and must be at least 1; the callers pass 1 or a
        // subdivision count plus 1.
        const double v = static_cast<double>(j) / rows;
        for (int i = 0; i <= cols; ++i)
        {
            const double u = static_cast<double>(i) / cols;
            add_vertex(a, centre + right * (2.0 * u - 1.0) + up * (1.0 - 2.0 * v), normal, {u, v}, tangent);
        }
    }
    for (int j = 0; j < rows; ++j)
    {
        for (int i = 0; i < cols; ++i)
        {
            const int32_t tl = base + j * (cols + 1) + i;
            const int32_t tr = tl + 1;
            const int32_t bl = tl + (cols + 1);
            const int32_t br = bl + 1;
            // Top left, bottom left, bottom right turns counter-clockwise seen from the side of
            // right × up, so the grid needs no `add_triangle`. A single cell with base 0 gives 0,
            // 2, 3 and 0, 3, 1.
            a.indices.insert(a.indices.end(), {tl, bl, br, tl, br, tr});
        }
    }
}

// `low` is what the shape needs to exist: 3 for a closed circle, 1 for the rings of a sphere. It
// also keeps the segment counts away from 0, by which the `_build` methods divide.
int clamp_segments(int value, int low)
{
    return std::clamp(value, low, MAX_SEGMENTS);
}

}  // namespace

// --- PrimitiveMesh ---

void PrimitiveMesh::set_material(std::shared_ptr<Material> material)
{
    _material = std::move(material);
    _regenerate();
}

// Rebuilds the mesh as one surface from the current fields; the setters here end with it, so the
// arrays follow the fields. In a shape's constructor body `_build` already resolves to that
// shape's method and its fields are initialised. The whole surface list is replaced, so a name or
// material set through Mesh's own setters is lost; the material comes from `_material`.
void PrimitiveMesh::_regenerate()
{
    Surface s;
    s.primitive = PrimitiveType::TRIANGLES;
    s.arrays = _build();
    s.material = _material;
    std::vector<Surface> surfaces;
    surfaces.push_back(std::move(s));
    _set_surfaces(std::move(surfaces));
}

// --- Box, plane, quad ---

void BoxMesh::set_size(const Vector3& size)
{
    _size = size;
    _regenerate();
}

SurfaceArrays BoxMesh::_build() const
{
    SurfaceArrays a;
    const Vector3 h = _size * 0.5;
    struct Face
    {
        Vector3 normal;
        Vector3 right;
        Vector3 up;
    };
    // In each entry `right` × `up` equals `normal`, which `add_grid` relies on to face outwards;
    // keep that when editing one. The faces share no vertices (24 in all), so each corner has a
    // separate normal per face.
    const Face faces[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    for (const Face& f : faces)
    {
        add_grid(a, f.normal * h, f.right * h, f.up * h, 1, 1);
    }
    return a;
}

void PlaneMesh::set_size(const Vector2& size)
{
    _size = size;
    _regenerate();
}

void PlaneMesh::set_subdivisions(int width, int depth)
{
    // 0 means no cuts. `_build` adds 1 to turn cuts into cells, so (0, 0) is one quad and (3, 1)
    // is 4 × 2 cells.
    _subdivide_width = std::clamp(width, 0, MAX_SEGMENTS);
    _subdivide_depth = std::clamp(depth, 0, MAX_SEGMENTS);
    _regenerate();
}

SurfaceArrays PlaneMesh::_build() const
{
    SurfaceArrays a;
    // `up` is -Z because +X × -Z gives the normal +Y; V 0 therefore lies at the -Z edge.
    add_grid(a, Vector3::ZERO, {_size.x * 0.5, 0, 0}, {0, 0, -_size.y * 0.5}, _subdivide_width + 1,
             _subdivide_depth + 1);
    return a;
}

void QuadMesh::set_size(const Vector2& size)
{
    _size = size;
    _regenerate();
}

SurfaceArrays QuadMesh::_build() const
{
    SurfaceArrays a;
    add_grid(a, Vector3::ZERO, {_size.x * 0.5, 0, 0}, {0, _size.y * 0.5, 0}, 1, 1);
    return a;
}

// --- Sphere ---

SphereMesh::SphereMesh(double radius, double height, int radial_segments, int rings)
    : _radius(radius)
    , _height(height)
    , _radial_segments(clamp_segments(radial_segments, 3))
    , _rings(clamp_segments(rings, 1))
{
    _regenerate();
}

void SphereMesh::set_radius(double radius)
{
    _radius = radius;
    _regenerate();
}

void SphereMesh::set_height(double height)
{
    _height = height;
    _regenerate();
}

void SphereMesh::set_radial_segments(int segments)
{
    _radial_segments = clamp_segments(segments, 3);
    _regenerate();
}

void SphereMesh::set_rings(int rings)
{
    _rings = clamp_segments(rings, 1);
    _regenerate();
}

SurfaceArrays SphereMesh::_build() const
{
    SurfaceArrays a;
    // Rings are counted between the poles, so the two pole rows are added. The extra column
    // repeats the seam positions with U 1 instead of 0, or the picture would run backwards across
    // the last segment. One ring and 4 segments give 3 × 5 = 15 vertices.
    const int rows = _rings + 2;
    const int cols = _radial_segments + 1;
    const double half_h = _height * 0.5;
    for (int j = 0; j < rows; ++j)
    {
        const double v = static_cast<double>(j) / (rows - 1);
        const double phi = std::numbers::pi * v;
        for (int i = 0; i < cols; ++i)
        {
            const double u = static_cast<double>(i) / _radial_segments;
            const double theta = TAU * u;
            const Vector3 p{std::sin(phi) * std::sin(theta) * _radius, std::cos(phi) * half_h,
                            std::sin(phi) * std::cos(theta) * _radius};
            // The gradient of the ellipsoid's equation is its normal.
            const Vector3 grad{_radius > 0.0 ? p.x / (_radius * _radius) : 0.0,
                               half_h > 0.0 ? p.y / (half_h * half_h) : 0.0,
                               _radius > 0.0 ? p.z / (_radius * _radius) : 0.0};
            Vector3 n = grad.normalized();
            if (n == Vector3::ZERO)
            {
                // Where the gradient is zero, for instance at the upper pole of a sphere of height
                // 0, the normal points straight up or down by hemisphere. Zero normals would give
                // `add_triangle` no side to turn the triangle to.
                n = {0.0, std::cos(phi) >= 0.0 ? 1.0 : -1.0, 0.0};
            }
            add_vertex(a, p, n, {u, v}, {std::cos(theta), 0.0, -std::sin(theta)});
        }
    }
    for (int j = 0; j + 1 < rows; ++j)
    {
        for (int i = 0; i < _radial_segments; ++i)
        {
            const int32_t tl = j * cols + i;
            const int32_t tr = tl + 1;
            const int32_t bl = tl + cols;
            const int32_t br = bl + 1;
            // In the top band the second triangle of each cell has two corners on the pole, in the
            // bottom band the first one does, and `add_triangle` drops them. One ring and 4
            // segments leave 16 - 8 = 8 triangles.
            add_triangle(a, tl, bl, br);
            add_triangle(a, tl, br, tr);
        }
    }
    return a;
}

// --- Cylinder ---

CylinderMesh::CylinderMesh(double top_radius, double bottom_radius, double height, int radial_segments,
                           int rings, bool cap_top, bool cap_bottom)
    : _top_radius(top_radius)
    , _bottom_radius(bottom_radius)
    , _height(height)
    , _radial_segments(clamp_segments(radial_segments, 3))
    , _rings(std::clamp(rings, 0, MAX_SEGMENTS))
    , _cap_top(cap_top)
    , _cap_bottom(cap_bottom)
{
    _regenerate();
}

void CylinderMesh::set_top_radius(double radius)
{
    _top_radius = radius;
    _regenerate();
}

void CylinderMesh::set_bottom_radius(double radius)
{
    _bottom_radius = radius;
    _regenerate();
}

void CylinderMesh::set_height(double height)
{
    _height = height;
    _regenerate();
}

void CylinderMesh::set_radial_segments(int segments)
{
    _radial_segments = clamp_segments(segments, 3);
    _regenerate();
}

void CylinderMesh::set_rings(int rings)
{
    _rings = std::clamp(rings, 0, MAX_SEGMENTS);
    _regenerate();
}

void CylinderMesh::set_caps(bool top, bool bottom)
{
    _cap_top = top;
    _cap_bottom = bottom;
    _regenerate();
}

SurfaceArrays CylinderMesh::_build() const
{
    SurfaceArrays a;
    const int rows = _rings + 2;
    const int cols = _radial_segments + 1;
    const double half_h = _height * 0.5;
    // The side's normal leans up by the radius shrinking over the height (a cone points its normals up).
    const double slope = _height != 0.0 ? (_bottom_radius - _top_radius) / _height : 0.0;
    for (int j = 0; j < rows; ++j)
    {
        const double v = static_cast<double>(j) / (rows - 1);
        const double r = _top_radius + (_bottom_radius - _top_radius) * v;
        for (int i = 0; i < cols; ++i)
        {
            const double u = static_cast<double>(i) / _radial_segments;
            const double theta = TAU * u;
            const Vector3 n = Vector3{std::sin(theta), slope, std::cos(theta)}.normalized();
            // V is halved so that the side takes the upper half of the picture and leaves the
            // lower half to the caps.
            add_vertex(a, {std::sin(theta) * r, half_h - v * _height, std::cos(theta) * r}, n, {u, v * 0.5},
                       {std::cos(theta), 0.0, -std::sin(theta)});
        }
    }
    for (int j = 0; j + 1 < rows; ++j)
    {
        for (int i = 0; i < _radial_segments; ++i)
        {
            const int32_t tl = j * cols + i;
            const int32_t tr = tl + 1;
            const int32_t bl = tl + cols;
            const int32_t br = bl + 1;
            add_triangle(a, tl, bl, br);
            add_triangle(a, tl, br, tr);
        }
    }
    // Caps: a centre vertex and a ring, UVs in the lower half of the picture (left: top cap, right: bottom).
    auto cap = [&](double y, double r, const Vector3& n, double uv_x) {
        if (r <= 0.0)
        {
            return;
        }
        // Read before the centre is added, so it is the centre's own number and the ring starts at
        // `centre + 1`. The ring repeats the side's edge positions because its normals and UVs
        // differ from the side's.
        const auto centre = static_cast<int32_t>(a.vertices.size());
        add_vertex(a, {0.0, y, 0.0}, n, {uv_x + 0.25, 0.75}, {1.0, 0.0, 0.0});
        for (int i = 0; i < cols; ++i)
        {
            const double theta = TAU * i / _radial_segments;
            add_vertex(a, {std::sin(theta) * r, y, std::cos(theta) * r}, n,
                       {uv_x + 0.25 + 0.25 * std::sin(theta), 0.75 + 0.25 * std::cos(theta)},
                       {1.0, 0.0, 0.0});
        }
        for (int i = 0; i < _radial_segments; ++i)
        {
            // The same corner order serves both caps: it faces up, and `add_triangle` flips it for
            // the bottom cap by its downward normals. The last step ends at the ring's extra
            // vertex, which repeats its first position.
            add_triangle(a, centre, centre + 1 + i, centre + 2 + i);
        }
    };
    if (_cap_top)
    {
        cap(half_h, _top_radius, {0.0, 1.0, 0.0}, 0.0);
    }
    if (_cap_bottom)
    {
        cap(-half_h, _bottom_radius, {0.0, -1.0, 0.0}, 0.5);
    }
    return a;
}

// --- Torus ---

TorusMesh::TorusMesh(double inner_radius, double outer_radius, int rings, int ring_segments)
    : _inner_radius(inner_radius)
    , _outer_radius(outer_radius)
    , _rings(clamp_segments(rings, 3))
    , _ring_segments(clamp_segments(ring_segments, 3))
{
    _regenerate();
}

void TorusMesh::set_radii(double inner_radius, double outer_radius)
{
    _inner_radius = inner_radius;
    _outer_radius = outer_radius;
    _regenerate();
}

void TorusMesh::set_segments(int rings, int ring_segments)
{
    _rings = clamp_segments(rings, 3);
    _ring_segments = clamp_segments(ring_segments, 3);
    _regenerate();
}

SurfaceArrays TorusMesh::_build() const
{
    SurfaceArrays a;
    // Radii of 0.5 and 1 give a centre circle of 0.75 and a tube of 0.25. The absolute value below
    // makes swapped radii build the same torus.
    const double centre_r = (_inner_radius + _outer_radius) * 0.5;
    const double tube_r = std::abs(_outer_radius - _inner_radius) * 0.5;
    const int cols = _rings + 1;
    for (int j = 0; j <= _ring_segments; ++j)
    {
        const double v = static_cast<double>(j) / _ring_segments;
        const double phi = TAU * v;
        for (int i = 0; i < cols; ++i)
        {
            const double u = static_cast<double>(i) / _rings;
            const double theta = TAU * u;
            const double reach = centre_r + tube_r * std::cos(phi);
            const Vector3 n{std::cos(phi) * std::sin(theta), std::sin(phi), std::cos(phi) * std::cos(theta)};
            add_vertex(a, {reach * std::sin(theta), tube_r * std::sin(phi), reach * std::cos(theta)}, n,
                       {u, v}, {std::cos(theta), 0.0, -std::sin(theta)});
        }
    }
    for (int j = 0; j < _ring_segments; ++j)
    {
        for (int i = 0; i < _rings; ++i)
        {
            const int32_t tl = j * cols + i;
            const int32_t tr = tl + 1;
            const int32_t bl = tl + cols;
            const int32_t br = bl + 1;
            add_triangle(a, tl, bl, br);
            add_triangle(a, tl, br, tr);
        }
    }
    return a;
}

// --- ImmediateMesh ---

void ImmediateMesh::surface_begin(PrimitiveType primitive, std::shared_ptr<Material> material)
{
    // Starting again before `surface_end` drops the unfinished vertices. With the flags cleared, a
    // colour, normal or UV set before this call is not used; an array begins with the first setter
    // called after it.
    _building = true;
    _primitive = primitive;
    _material = std::move(material);
    _arrays = {};
    _has_color = _has_normal = _has_uv = false;
}

void ImmediateMesh::surface_set_color(const Color& color)
{
    _color = color;
    // The first colour set after some vertices fills in white for those, so the array keeps the
    // length of `vertices`: two vertices, then red, then a third vertex give white, white, red.
    // Normals and UVs are filled in the same way with their neutral values.
    if (!_has_color)
    {
        _has_color = true;
        _arrays.colors.assign(_arrays.vertices.size(), Color{1.0, 1.0, 1.0, 1.0});
    }
}

void ImmediateMesh::surface_set_normal(const Vector3& normal)
{
    _normal = normal;
    if (!_has_normal)
    {
        _has_normal = true;
        _arrays.normals.assign(_arrays.vertices.size(), Vector3::ZERO);
    }
}

void ImmediateMesh::surface_set_uv(const Vector2& uv)
{
    _uv = uv;
    if (!_has_uv)
    {
        _has_uv = true;
        _arrays.uvs.assign(_arrays.vertices.size(), Vector2{});
    }
}

void ImmediateMesh::surface_add_vertex(const Vector3& vertex)
{
    if (!_building)
    {
        return;
    }
    _arrays.vertices.push_back(vertex);
    // The current values stay in force until set again, so a vertex inherits the last ones. An
    // attribute that was never set keeps its array empty, which SurfaceArrays allows.
    if (_has_color)
    {
        _arrays.colors.push_back(_color);
    }
    if (_has_normal)
    {
        _arrays.normals.push_back(_normal);
    }
    if (_has_uv)
    {
        _arrays.uvs.push_back(_uv);
    }
}

bool ImmediateMesh::surface_end()
{
    if (!_building)
    {
        return false;
    }
    // Cleared before the checks, so a refused surface is closed too and the next one needs a new
    // `surface_begin`.
    _building = false;
    const size_t n = _arrays.vertices.size();
    size_t minimum = 1;
    switch (_primitive)
    {
    case PrimitiveType::POINTS:
        minimum = 1;
        break;
    case PrimitiveType::LINES:
    case PrimitiveType::LINE_STRIP:
        minimum = 2;
        break;
    case PrimitiveType::TRIANGLES:
    case PrimitiveType::TRIANGLE_STRIP:
        minimum = 3;
        break;
    }
    if (n < minimum || !_arrays.validate(_primitive).empty())
    {
        _arrays = {};
        return false;
    }
    // Can still be refused: no blend-shape arrays are passed, so a mesh with blend-shape names
    // gets -1 and the result is false.
    const bool added = add_surface(_primitive, std::move(_arrays), std::move(_material)) >= 0;
    _arrays = {};
    _material = nullptr;
    return added;
}

}  // namespace engine
