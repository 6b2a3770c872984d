// The shape builder of the generators.
#include "tools/gen_world_library/mesh_kit.h"

#include <cmath>
#include <numbers>

namespace tools {

using engine::Vector3;

// Finds the surface for this pair of material and swatch, or adds an empty one at the end, so
// surfaces keep the order of their first use. Use the returned reference before the next call that
// may add a surface, since growing the list can move its elements.
KitSurface& MeshKit::surface(const std::string& material, Swatch swatch)
{
    for (KitSurface& s : _surfaces)
    {
        if (s.material == material && s.swatch == swatch)
        {
            return s;
        }
    }
    _surfaces.push_back({material, swatch, {}, {}, {}});
    return _surfaces.back();
}

// Adds a flat-shaded triangle: each corner gets its own vertex with the face normal, so neighbours
// share none. The order of the corners decides the facing: (0,0,0), (1,0,0), (0,1,0) gives +z.
void MeshKit::tri(KitSurface& s, const Vector3& a, const Vector3& b, const Vector3& c)
{
    Vector3 n = (b - a).cross(c - a);
    // A triangle without area has no direction to normalise, so it gets the up vector instead of a
    // division by zero.
    n = n.length() > 0.0 ? n.normalized() : Vector3(0, 1, 0);
    for (const Vector3* p : {&a, &b, &c})
    {
        s.indices.push_back(static_cast<int32_t>(s.positions.size()));
        s.positions.push_back(*p);
        s.normals.push_back(n);
    }
}

// Six outward faces of two triangles each, 36 vertices in all. `lo` must be the smaller corner on
// each axis, because the winding of the faces relies on it.
void MeshKit::box(const std::string& material, Swatch swatch, const Vector3& lo, const Vector3& hi)
{
    KitSurface& s = surface(material, swatch);
    auto p = [&](int x, int y, int z) {
        return Vector3(x != 0 ? hi.x : lo.x, y != 0 ? hi.y : lo.y, z != 0 ? hi.z : lo.z);
    };
    auto quad = [&](Vector3 a, Vector3 b, Vector3 c, Vector3 d) {
        tri(s, a, b, c);
        tri(s, a, c, d);
    };
    quad(p(1, 0, 0), p(1, 1, 0), p(1, 1, 1), p(1, 0, 1));
    quad(p(0, 0, 1), p(0, 1, 1), p(0, 1, 0), p(0, 0, 0));
    quad(p(0, 1, 0), p(0, 1, 1), p(1, 1, 1), p(1, 1, 0));
    quad(p(0, 0, 1), p(0, 0, 0), p(1, 0, 0), p(1, 0, 1));
    quad(p(0, 0, 1), p(1, 0, 1), p(1, 1, 1), p(0, 1, 1));
    quad(p(1, 0, 0), p(0, 0, 0), p(0, 1, 0), p(1, 1, 0));
}

// A tube along z with its own radius at each end, so different radii give a cone. The walls face
// outward only if z0 < z1. A radius of 0 makes a tip, where half of the wall triangles have no
// area and take the fallback normal of tri().
void MeshKit::tube_z(const std::string& material, Swatch swatch, double x, double y, double z0, double z1,
                     double r0, double r1, int segs, bool caps)
{
    KitSurface& s = surface(material, swatch);
    auto at = [&](int j, double z, double r) {
        const double a = 2.0 * std::numbers::pi * j / segs;
        return Vector3(x + r * std::cos(a), y + r * std::sin(a), z);
    };
    for (int j = 0; j < segs; ++j)
    {
        tri(s, at(j, z0, r0), at(j + 1, z0, r0), at(j + 1, z1, r1));
        tri(s, at(j, z0, r0), at(j + 1, z1, r1), at(j, z1, r1));
        if (caps)
        {
            // The two end fans run in opposite directions, so that the one at z1 faces +z and the
            // one at z0 faces -z.
            tri(s, Vector3(x, y, z1), at(j, z1, r1), at(j + 1, z1, r1));
            tri(s, Vector3(x, y, z0), at(j + 1, z0, r0), at(j, z0, r0));
        }
    }
}

void MeshKit::tube_y(const std::string& material, Swatch swatch, double x, double z, double y0, double y1,
                     double r, int segs)
{
    KitSurface& s = surface(material, swatch);
    auto at = [&](int j, double y) {
        const double a = 2.0 * std::numbers::pi * j / segs;
        // Z is subtracted so that the same corner order as in tube_z() still faces outward around
        // the y axis; with a plus the walls and caps would turn inside out. Needs y0 < y1.
        return Vector3(x + r * std::cos(a), y, z - r * std::sin(a));
    };
    for (int j = 0; j < segs; ++j)
    {
        tri(s, at(j, y0), at(j + 1, y0), at(j + 1, y1));
        tri(s, at(j, y0), at(j + 1, y1), at(j, y1));
        tri(s, Vector3(x, y1, z), at(j, y1), at(j + 1, y1));
        tri(s, Vector3(x, y0, z), at(j + 1, y0), at(j, y0));
    }
}

void MeshKit::disc_z(const std::string& material, Swatch swatch, double x, double y, double z, double r,
                     int segs)
{
    KitSurface& s = surface(material, swatch);
    auto at = [&](int j) {
        const double a = 2.0 * std::numbers::pi * j / segs;
        return Vector3(x + r * std::cos(a), y + r * std::sin(a), z);
    };
    for (int j = 0; j < segs; ++j)
    {
        // Each slice is added twice with opposite winding, so the disc has a face and a matching
        // normal towards both -z and +z.
        tri(s, Vector3(x, y, z), at(j + 1), at(j));
        tri(s, Vector3(x, y, z), at(j), at(j + 1));
    }
}

void MeshKit::quad_z(const std::string& material, Swatch swatch, double x0, double y0, double x1, double y1,
                     double z)
{
    KitSurface& s = surface(material, swatch);
    const Vector3 a(x0, y0, z), b(x1, y0, z), c(x1, y1, z), d(x0, y1, z);
    // The first two triangles face +z when x0 < x1 and y0 < y1; the next two repeat them in
    // reverse for the other side.
    tri(s, a, b, c);
    tri(s, a, c, d);
    tri(s, a, c, b);
    tri(s, a, d, c);
}

// Removes the triangles for which `drop` returns true and keeps the order of the rest. The
// predicate sees the positions as they are now, so it matters whether transform() ran before. Only
// indices go: the vertices stay, which spares renumbering, and bounds() and empty() still count
// them.
void MeshKit::drop_triangles(const std::function<bool(const engine::Vector3& a, const engine::Vector3& b,
                                                      const engine::Vector3& c)>& drop)
{
    for (KitSurface& s : _surfaces)
    {
        std::vector<int32_t> kept;
        kept.reserve(s.indices.size());
        for (size_t i = 0; i + 2 < s.indices.size(); i += 3)
        {
            const Vector3& a = s.positions[static_cast<size_t>(s.indices[i])];
            const Vector3& b = s.positions[static_cast<size_t>(s.indices[i + 1])];
            const Vector3& c = s.positions[static_cast<size_t>(s.indices[i + 2])];
            if (!drop(a, b, c))
            {
                kept.insert(kept.end(), {s.indices[i], s.indices[i + 1], s.indices[i + 2]});
            }
        }
        s.indices = std::move(kept);
    }
}

void MeshKit::transform(const engine::Transform3D& t)
{
    for (KitSurface& s : _surfaces)
    {
        for (Vector3& p : s.positions)
        {
            p = t.xform(p);
        }
        for (Vector3& n : s.normals)
        {
            // Normals take only the basis, since a translation must not change a direction, and
            // are brought back to length 1 after scaling. This holds for rotations and uniform
            // scales. A normal that collapses to zero keeps its old value.
            const Vector3 m = t.basis.xform(n);
            n = m.length() > 0.0 ? m.normalized() : n;
        }
    }
}

// Copies the other kit's geometry through `t`, merging it into surfaces of the same material and
// swatch; `other` itself stays as it is.
void MeshKit::append(const MeshKit& other, const engine::Transform3D& t)
{
    for (const KitSurface& src : other._surfaces)
    {
        KitSurface& dst = surface(src.material, src.swatch);
        // Taken before any vertex is added, as the offset for the copied indices: with 36 vertices
        // already there, source index 2 becomes 38.
        const auto base = static_cast<int32_t>(dst.positions.size());
        for (size_t i = 0; i < src.positions.size(); ++i)
        {
            dst.positions.push_back(t.xform(src.positions[i]));
            const Vector3 m = t.basis.xform(src.normals[i]);
            dst.normals.push_back(m.length() > 0.0 ? m.normalized() : src.normals[i]);
        }
        for (const int32_t i : src.indices)
        {
            dst.indices.push_back(base + i);
        }
    }
}

// Surfaces alone don't count: one that was created but never got a vertex still leaves the kit
// empty.
bool MeshKit::empty() const
{
    for (const KitSurface& s : _surfaces)
    {
        if (!s.positions.empty())
        {
            return false;
        }
    }
    return true;
}

engine::AABB MeshKit::bounds() const
{
    bool first = true;
    engine::AABB box;
    for (const KitSurface& s : _surfaces)
    {
        for (const Vector3& p : s.positions)
        {
            // The first point starts the box with zero size. Expanding a default box instead would
            // pull the default position into the result. A kit without vertices returns the
            // default box.
            box = first ? engine::AABB{p, {}} : box.expand(p);
            first = false;
        }
    }
    return box;
}

// Returns the index of the material in `doc`, adding it if needed, so that surfaces with the same
// name and colour share one entry.
int kit_material(engine::GltfDocument& doc, const std::string& name, Swatch swatch)
{
    const std::string key = name;
    engine::Color colour = palette_colour(static_cast<int>(swatch));
    for (size_t i = 0; i < doc.materials.size(); ++i)
    {
        const engine::GltfMaterial& m = doc.materials[i];
        // Alpha is left out of the comparison because it is changed below by name: a stored
        // "Glass" has 0.5, whatever the palette gave, yet must be found again.
        if (m.name == key && m.base_color.r == colour.r && m.base_color.g == colour.g &&
            m.base_color.b == colour.b)
        {
            return static_cast<int>(i);
        }
    }
    engine::GltfMaterial m;
    m.name = key;
    m.metallic = (name == "Metal") ? 0.8 : 0.1;
    m.roughness = 0.5;
    // rfind() with position 0 tests for a prefix, so every name that starts with `Sight_Crosshair`
    // counts. Those and "Laser" are both blended and glowing, "Glass" is only blended, "Emissive"
    // only glows.
    if (name == "Glass" || name.rfind("Sight_Crosshair", 0) == 0 || name == "Laser")
    {
        colour.a = name == "Glass" ? 0.5 : 0.9;
        m.alpha_blend = true;
        m.double_sided = true;
    }
    if (name == "Emissive" || name == "Laser" || name.rfind("Sight_Crosshair", 0) == 0)
    {
        m.emission = {colour.r, colour.g, colour.b, 1.0};
    }
    m.base_color = colour;
    doc.materials.push_back(m);
    return static_cast<int>(doc.materials.size()) - 1;
}

// Copies the kit into a mesh and adds its materials to `doc`, so the mesh is valid only in that
// document. The kit is unchanged and can be written again elsewhere.
engine::GltfMesh MeshKit::to_mesh(engine::GltfDocument& doc, const std::string& name) const
{
    engine::GltfMesh mesh;
    mesh.name = name;
    for (const KitSurface& s : _surfaces)
    {
        // Skipped before kit_material() is called, so an empty surface leaves no unused material
        // behind.
        if (s.positions.empty())
        {
            continue;
        }
        engine::GltfSurface out;
        out.positions = s.positions;
        out.normals = s.normals;
        out.indices = s.indices;
        // All vertices of a surface share one palette coordinate, so the whole surface samples a
        // single colour.
        out.uvs.assign(s.positions.size(), palette_uv(s.swatch));
        out.material = kit_material(doc, s.material, s.swatch);
        mesh.surfaces.push_back(std::move(out));
    }
    return mesh;
}

}  // namespace tools
