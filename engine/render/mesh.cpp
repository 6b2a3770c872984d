// Mesh surfaces, validation, merging and triangle removal.
#include "engine/render/mesh.h"

#include "engine/core/log.h"

#include <algorithm>

namespace engine {

namespace {

// Checks, merges and trims per-vertex arrays, and manages the surfaces of a mesh built from them.
// An optional array is either empty or holds a fixed number of entries per vertex, and the merging
// and trimming code relies on that layout. Mesh runs validate() before it accepts arrays through
// add_surface() or surface_set_arrays(), so later code can use the indices directly. Each surface
// carries a cached bounding box that is recomputed whenever its arrays are replaced, and changes
// to the mesh end with _changed().
template <class T>
bool length_ok(const std::vector<T>& array, size_t vertices, size_t per_vertex)
{
    return array.empty() || array.size() == vertices * per_vertex;
}

}  // namespace

// --- SurfaceArrays ---

std::string SurfaceArrays::validate(PrimitiveType primitive) const
{
    // Returns the first fault as text; an empty string means the arrays are valid.
    const size_t n = vertices.size();
    if (n == 0)
    {
        return "Fläche ohne Eckpunkte";
    }
    if (!length_ok(normals, n, 1) || !length_ok(colors, n, 1) || !length_ok(uvs, n, 1) ||
        !length_ok(uv2s, n, 1) || !length_ok(tangents, n, 4) || !length_ok(bones, n, 4) ||
        !length_ok(weights, n, 4))
    {
        return "Arraylängen passen nicht zur Zahl der Eckpunkte (" + std::to_string(n) + ")";
    }
    if (bones.empty() != weights.empty())
    {
        return "Knochenindizes und Gewichte nur gemeinsam";
    }
    for (const int32_t index : indices)
    {
        // The sign is tested first, because a negative index cast to size_t would turn into a huge
        // number.
        if (index < 0 || static_cast<size_t>(index) >= n)
        {
            return "Index " + std::to_string(index) + " außerhalb der Eckpunkte";
        }
    }
    // Without indices the vertices themselves are the corners: 4 vertices with 6 indices make two
    // triangles, but 4 vertices alone fail as a triangle list. Strips have no multiple to meet.
    const size_t count = indices.empty() ? n : indices.size();
    if (primitive == PrimitiveType::TRIANGLES && count % 3 != 0)
    {
        return "Dreiecksliste mit " + std::to_string(count) + " Ecken";
    }
    if (primitive == PrimitiveType::LINES && count % 2 != 0)
    {
        return "Linienliste mit " + std::to_string(count) + " Ecken";
    }
    return {};
}

AABB SurfaceArrays::aabb() const
{
    if (vertices.empty())
    {
        return {};
    }
    // Starts at the first vertex rather than at the origin, which would otherwise be included: x
    // values 2 and 5 give a box from 2 to 5.
    AABB box{vertices.front(), Vector3::ZERO};
    for (const Vector3& v : vertices)
    {
        box = box.expand(v);
    }
    return box;
}

// Turns a triangle list or strip, indexed or not, into plain vertex indices, three per triangle.
// Other primitives give an empty list, and leftover corners that fill no triangle are dropped.
std::vector<int32_t> SurfaceArrays::triangle_corners(PrimitiveType primitive) const
{
    std::vector<int32_t> corners;
    const size_t count = indices.empty() ? vertices.size() : indices.size();
    auto at = [this](size_t i) {
        return indices.empty() ? static_cast<int32_t>(i) : indices[i];
    };
    if (primitive == PrimitiveType::TRIANGLES)
    {
        corners.reserve(count - count % 3);
        for (size_t i = 0; i + 2 < count; i += 3)
        {
            corners.insert(corners.end(), {at(i), at(i + 1), at(i + 2)});
        }
    }
    else if (primitive == PrimitiveType::TRIANGLE_STRIP)
    {
        // Writing the bound as i + 2 < count avoids the unsigned wraparound of count - 2 for short
        // input. Four corners 0 to 3 give the triangles 0, 1, 2 and 2, 1, 3.
        for (size_t i = 0; i + 2 < count; ++i)
        {
            // Every second triangle of a strip flips its order so all keep the same winding.
            if (i % 2 == 0)
            {
                corners.insert(corners.end(), {at(i), at(i + 1), at(i + 2)});
            }
            else
            {
                corners.insert(corners.end(), {at(i + 1), at(i), at(i + 2)});
            }
        }
    }
    return corners;
}

void append_surface(SurfaceArrays& dst, const SurfaceArrays& src, const Transform3D& xf)
{
    // Both counts are taken before anything is appended; padding and index offsets below depend on
    // the old size of dst.
    const size_t dst_n = dst.vertices.size();
    const size_t src_n = src.vertices.size();
    // Normals need the inverse transpose to stay perpendicular under uneven scaling. With scale
    // (2, 1, 1), the normal (1, 1, 0) becomes (0.5, 1, 0) before normalizing, which still fits the
    // stretched surface.
    const Basis normal_basis = xf.basis.inverse().transposed();

    // Per-vertex arrays: when one side has an array the other lacks, the lacking side gets neutral values.
    auto merge = [dst_n, src_n](auto& to, const auto& from, size_t per_vertex, auto neutral, auto convert) {
        if (to.empty() && from.empty())
        {
            return;
        }
        // Backfills the vertices dst already had, so the new entries line up with theirs: 3
        // vertices without colours plus 2 with colours give 3 white entries, then the 2 copied
        // ones.
        if (to.empty())
        {
            to.assign(dst_n * per_vertex, neutral);
        }
        if (from.empty())
        {
            to.insert(to.end(), src_n * per_vertex, neutral);
            return;
        }
        for (size_t i = 0; i < from.size(); ++i)
        {
            to.push_back(convert(from[i], i));
        }
    };
    const auto same = [](const auto& v, size_t) {
        return v;
    };
    for (const Vector3& v : src.vertices)
    {
        dst.vertices.push_back(xf.xform(v));
    }
    merge(dst.normals, src.normals, 1, Vector3::ZERO,
          [&normal_basis](const Vector3& n, size_t) { return normal_basis.xform(n).normalized(); });
    // Tangents: xyz turn with the basis, the binormal sign is kept; the neutral tangent is (1, 0, 0, 1).
    if (!dst.tangents.empty() || !src.tangents.empty())
    {
        // Tangents do not go through merge(), which converts one number at a time; here three
        // numbers must be turned together and the neutral value differs by component.
        if (dst.tangents.empty())
        {
            for (size_t v = 0; v < dst_n; ++v)
            {
                dst.tangents.insert(dst.tangents.end(), {1.0, 0.0, 0.0, 1.0});
            }
        }
        for (size_t v = 0; v < src_n; ++v)
        {
            if (src.tangents.empty())
            {
                dst.tangents.insert(dst.tangents.end(), {1.0, 0.0, 0.0, 1.0});
                continue;
            }
            const double* t = src.tangents.data() + v * 4;
            const Vector3 turned = xf.basis.xform({t[0], t[1], t[2]}).normalized();
            dst.tangents.insert(dst.tangents.end(), {turned.x, turned.y, turned.z, t[3]});
        }
    }
    merge(dst.colors, src.colors, 1, Color{1.0, 1.0, 1.0, 1.0}, same);
    merge(dst.uvs, src.uvs, 1, Vector2{}, same);
    merge(dst.uv2s, src.uv2s, 1, Vector2{}, same);
    merge(dst.bones, src.bones, 4, int32_t{0}, same);
    merge(dst.weights, src.weights, 4, 0.0, same);

    const bool indexed = !dst.indices.empty() || !src.indices.empty();
    if (indexed)
    {
        // An unindexed dst gets the indices 0, 1, 2 and so on, which keep its drawing order
        // unchanged once src brings indices of its own.
        if (dst.indices.empty())
        {
            for (size_t i = 0; i < dst_n; ++i)
            {
                dst.indices.push_back(static_cast<int32_t>(i));
            }
        }
        // Source indices move past the old vertices: with 4 vertices in dst, source index 2
        // becomes 6.
        const auto offset = static_cast<int32_t>(dst_n);
        if (src.indices.empty())
        {
            for (size_t i = 0; i < src_n; ++i)
            {
                dst.indices.push_back(offset + static_cast<int32_t>(i));
            }
        }
        else
        {
            for (const int32_t i : src.indices)
            {
                dst.indices.push_back(offset + i);
            }
        }
    }
}

// Drops the triangles for which the callback returns true and returns how many went. The arrays
// are read as a triangle list, whatever primitive they were made for.
int remove_triangles(SurfaceArrays& arrays,
                     const std::function<bool(const Vector3& a, const Vector3& b, const Vector3& c)>& remove)
{
    const std::vector<int32_t> corners = arrays.triangle_corners(PrimitiveType::TRIANGLES);
    std::vector<int32_t> kept;
    kept.reserve(corners.size());
    int removed = 0;
    for (size_t t = 0; t + 2 < corners.size(); t += 3)
    {
        const Vector3& a = arrays.vertices[static_cast<size_t>(corners[t])];
        const Vector3& b = arrays.vertices[static_cast<size_t>(corners[t + 1])];
        const Vector3& c = arrays.vertices[static_cast<size_t>(corners[t + 2])];
        if (remove(a, b, c))
        {
            ++removed;
            continue;
        }
        kept.insert(kept.end(), {corners[t], corners[t + 1], corners[t + 2]});
    }
    // Leaves the arrays untouched when nothing matched, so unindexed input stays unindexed.
    if (removed == 0)
    {
        return 0;
    }
    // Compact: keep only the vertices the remaining triangles use, in their old order.
    const size_t n = arrays.vertices.size();
    // Maps old vertex numbers to new ones, with -1 for unused. Used slots are first marked 0, then
    // numbered in ascending order: if 1, 3 and 4 of five vertices are used, the map becomes -1, 0,
    // -1, 1, 2. The mark can equal the first new number because each slot is visited once.
    std::vector<int32_t> remap(n, -1);
    for (const int32_t i : kept)
    {
        remap[static_cast<size_t>(i)] = 0;
    }
    int32_t next = 0;
    for (size_t i = 0; i < n; ++i)
    {
        if (remap[i] == 0)
        {
            remap[i] = next++;
        }
    }
    auto compact = [&remap, n](auto& array, size_t per_vertex) {
        if (array.empty())
        {
            return;
        }
        // Copying in place works because out never runs ahead of i, so no entry is overwritten
        // before it has been read.
        size_t out = 0;
        for (size_t i = 0; i < n; ++i)
        {
            if (remap[i] >= 0)
            {
                for (size_t k = 0; k < per_vertex; ++k)
                {
                    array[out * per_vertex + k] = array[i * per_vertex + k];
                }
                ++out;
            }
        }
        array.resize(out * per_vertex);
    };
    compact(arrays.vertices, 1);
    compact(arrays.normals, 1);
    compact(arrays.tangents, 4);
    compact(arrays.colors, 1);
    compact(arrays.uvs, 1);
    compact(arrays.uv2s, 1);
    compact(arrays.bones, 4);
    compact(arrays.weights, 4);
    // The result is indexed even if the input was not, since the kept triangles may share
    // vertices.
    arrays.indices.clear();
    for (const int32_t i : kept)
    {
        arrays.indices.push_back(remap[static_cast<size_t>(i)]);
    }
    return removed;
}

// --- Mesh ---

int Mesh::add_surface(PrimitiveType primitive, SurfaceArrays arrays, std::shared_ptr<Material> material,
                      std::string_view name, std::vector<SurfaceArrays> blend_shapes)
{
    // All checks come before the mesh is touched, so a rejected surface leaves it as it was and
    // returns -1.
    const std::string fault = arrays.validate(primitive);
    if (!fault.empty())
    {
        log_warning("Mesh: " + fault);
        return -1;
    }
    // Every surface carries exactly one shape per declared blend shape name, possibly none.
    if (blend_shapes.size() != _blend_shape_names.size())
    {
        log_warning("Mesh: " + std::to_string(blend_shapes.size()) + " Blend-Shape-Arrays für " +
                    std::to_string(_blend_shape_names.size()) + " Blend-Shapes");
        return -1;
    }
    for (const SurfaceArrays& shape : blend_shapes)
    {
        if (shape.vertices.size() != arrays.vertices.size())
        {
            log_warning("Mesh: Blend-Shape mit anderer Eckpunktzahl");
            return -1;
        }
    }
    Surface s;
    s.primitive = primitive;
    // Must come before the move on the next line, which takes the contents of arrays.
    s.aabb = arrays.aabb();
    s.arrays = std::move(arrays);
    s.material = std::move(material);
    s.name = name;
    s.blend_shapes = std::move(blend_shapes);
    _surfaces.push_back(std::move(s));
    _changed();
    return surface_count() - 1;
}

// Replaces the geometry of a surface but keeps its primitive, material and name; the new arrays
// are validated against that existing primitive.
bool Mesh::surface_set_arrays(int surface, SurfaceArrays arrays)
{
    if (surface < 0 || surface >= surface_count())
    {
        log_warning("Mesh: Fläche " + std::to_string(surface) + " existiert nicht");
        return false;
    }
    Surface& s = _surfaces[static_cast<size_t>(surface)];
    const std::string fault = arrays.validate(s.primitive);
    if (!fault.empty())
    {
        log_warning("Mesh: " + fault);
        return false;
    }
    // Runs before arrays is moved from, since a shape that no longer fits becomes a copy of the
    // new base geometry.
    for (SurfaceArrays& shape : s.blend_shapes)
    {
        if (shape.vertices.size() != arrays.vertices.size())
        {
            shape = arrays;  // a rebuilt surface keeps its shapes only when the vertices still match
        }
    }
    s.aabb = arrays.aabb();
    s.arrays = std::move(arrays);
    _changed();
    return true;
}

void Mesh::surface_remove(int surface)
{
    if (surface >= 0 && surface < surface_count())
    {
        // Later surfaces move down by one, so indices held by callers above this one change
        // meaning.
        _surfaces.erase(_surfaces.begin() + surface);
        _changed();
    }
}

void Mesh::clear_surfaces()
{
    _surfaces.clear();
    _changed();
}

// An index out of range gives a shared empty surface instead of failing. The reference points into
// _surfaces, so do not hold it across calls that add or remove surfaces.
const Mesh::Surface& Mesh::get_surface(int surface) const
{
    static const Surface empty;
    if (surface < 0 || surface >= surface_count())
    {
        return empty;
    }
    return _surfaces[static_cast<size_t>(surface)];
}

void Mesh::surface_set_material(int surface, std::shared_ptr<Material> material)
{
    if (surface >= 0 && surface < surface_count())
    {
        _surfaces[static_cast<size_t>(surface)].material = std::move(material);
        _changed();
    }
}

void Mesh::surface_set_name(int surface, std::string_view name)
{
    if (surface >= 0 && surface < surface_count())
    {
        _surfaces[static_cast<size_t>(surface)].name = name;
        _changed();
    }
}

// With duplicate names the lowest index wins.
int Mesh::surface_find_by_name(std::string_view name) const
{
    for (int i = 0; i < surface_count(); ++i)
    {
        if (_surfaces[static_cast<size_t>(i)].name == name)
        {
            return i;
        }
    }
    return -1;
}

bool Mesh::add_blend_shape(std::string_view name)
{
    // A name added later would leave existing surfaces one shape short of the count that
    // add_surface() enforces.
    if (!_surfaces.empty())
    {
        log_warning("Mesh: Blend-Shapes nur vor der ersten Fläche");
        return false;
    }
    _blend_shape_names.emplace_back(name);
    _changed();
    return true;
}

AABB Mesh::get_aabb() const
{
    if (_surfaces.empty())
    {
        return {};
    }
    // Starting from the first box keeps the origin out of the result unless a surface reaches it.
    AABB box = _surfaces.front().aabb;
    for (const Surface& s : _surfaces)
    {
        box = box.merge(s.aabb);
    }
    return box;
}

// Returns three points per triangle across all surfaces, repeating shared vertices; surfaces that
// are neither triangle lists nor strips add nothing.
std::vector<Vector3> Mesh::get_faces() const
{
    std::vector<Vector3> faces;
    for (const Surface& s : _surfaces)
    {
        for (const int32_t i : s.arrays.triangle_corners(s.primitive))
        {
            faces.push_back(s.arrays.vertices[static_cast<size_t>(i)]);
        }
    }
    return faces;
}

// Recomputes every box, so the caller need not fill them in. The arrays must already have valid
// indices, because get_faces() looks vertices up directly.
void Mesh::_set_surfaces(std::vector<Surface> surfaces)
{
    _surfaces = std::move(surfaces);
    for (Surface& s : _surfaces)
    {
        s.aabb = s.arrays.aabb();
    }
    _changed();
}

}  // namespace engine
