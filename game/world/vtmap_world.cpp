// VtmapWorld: the build of a map world and the object library (models, placeholders, colliders, collision
// files).
#include "game/world/vtmap_world.h"

#include "engine/core/scene_tree.h"
#include "engine/core/text_format.h"
#include "engine/io/file_access.h"
#include "engine/io/json.h"
#include "engine/math/basis.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/render/environment.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/light_3d.h"
#include "engine/scene/resource_cache.h"
#include "engine/scene/world_environment.h"
#include "game/catalog/game_package.h"
#include "game/world/vtmap_reader.h"
#include "game/world/vtmap_terrain.h"
#include "game/world/vtmap_tint.h"
#include "game/world/vtmap_wasser.h"
#include "game/world/weather_service.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

namespace game {

namespace {

using engine::Array;
using engine::Dictionary;
using engine::Variant;
using engine::Vector3;

// The `shape` text of a collision spec reduced to one tag, so meshes, placeholder lift, colliders
// and obstacle boxes all branch on the same reading. COMPOUND and NONE have no primitive of their
// own: in the switches below they fall to the default branch, which is a box.
enum class Kind
{
    BOX,
    SPHERE,
    CYLINDER,
    TRIMESH,
    COMPOUND,
    NONE,
};

// Unrecognised or missing text ends at BOX. An empty spec is therefore valid input: with `size`
// missing too, it describes a box of 1 × 1 × 1 before scaling.
Kind kind_of(const Dictionary& spec)
{
    const std::string shape = spec.get("shape", "box").as_string("box");
    if (shape == "sphere")
    {
        return Kind::SPHERE;
    }
    if (shape == "cylinder")
    {
        return Kind::CYLINDER;
    }
    if (shape == "trimesh")
    {
        return Kind::TRIMESH;
    }
    if (shape == "compound")
    {
        return Kind::COMPOUND;
    }
    if (shape == "none")
    {
        return Kind::NONE;
    }
    return Kind::BOX;
}

// The kind is tested before the value is read. NaN and the infinities are refused here, so code
// that goes through this check can compare and multiply without handling them again.
bool finite_number(const Variant& v)
{
    return v.is_number() && std::isfinite(v.as_float(0.0));
}

/// Three finite numbers as a vector, or nothing.
std::optional<Vector3> vec3_of(const Variant& v)
{
    const Array* a = v.get_if<Array>();
    if (a == nullptr || a->size() != 3)
    {
        return std::nullopt;
    }
    for (size_t i = 0; i < 3; ++i)
    {
        if (!finite_number((*a)[i]))
        {
            return std::nullopt;
        }
    }
    return Vector3((*a)[0].as_float(0.0), (*a)[1].as_float(0.0), (*a)[2].as_float(0.0));
}

/// A number field of a spec: its value when it is a finite number, else the default.
double number_or(const Dictionary& d, std::string_view key, double fallback)
{
    const Variant* v = d.find(Variant(key));
    return v != nullptr && finite_number(*v) ? v->as_float(fallback) : fallback;
}

// The fallback replaces the vector as a whole: [2, "a", 3] yields the fallback, not a mix of both.
// A bad value counts like a missing one here, whereas read_placement refuses the entry.
Vector3 vec3_or(const Dictionary& d, std::string_view key, const Vector3& fallback)
{
    const Variant* v = d.find(Variant(key));
    if (v == nullptr)
    {
        return fallback;
    }
    return vec3_of(*v).value_or(fallback);
}

Vector3 spec_size(const Dictionary& spec)
{
    return vec3_or(spec, "size", {1.0, 1.0, 1.0});
}

/// Where and how an entry of `objects` is placed; nothing when a field has the wrong kind.
struct Placement
{
    Vector3 pos;
    Vector3 rot_deg;
    double scale = 1.0;
};

// A missing field keeps its default, while a present field with an unusable value refuses the
// entire entry.
std::optional<Placement> read_placement(const Dictionary& obj)
{
    Placement p;
    if (const Variant* pos = obj.find("pos"); pos != nullptr)
    {
        std::optional<Vector3> v = vec3_of(*pos);
        if (!v)
        {
            return std::nullopt;
        }
        p.pos = *v;
    }
    const Variant* rot = obj.find("rot");
    const Array* rot_list = rot != nullptr ? rot->get_if<Array>() : nullptr;
    // Only a list of exactly three entries counts as `rot`; anything else falls through to
    // `rot_y_deg`. With `rot` = [0, 90] and `rot_y_deg` = 45 the result is (0, 45, 0), but `rot` =
    // ["a", 0, 0] has the right length and refuses the entry.
    if (rot_list != nullptr && rot_list->size() == 3)
    {
        std::optional<Vector3> v = vec3_of(*rot);
        if (!v)
        {
            return std::nullopt;
        }
        p.rot_deg = *v;
    }
    else if (const Variant* yaw = obj.find("rot_y_deg"); yaw != nullptr)
    {
        if (!finite_number(*yaw))
        {
            return std::nullopt;
        }
        p.rot_deg = {0.0, yaw->as_float(0.0), 0.0};
    }
    if (const Variant* scale = obj.find("scale"); scale != nullptr)
    {
        // A scale of 0 would flatten the object and a negative one would turn its half heights and
        // radii negative, so both refuse the entry.
        if (!finite_number(*scale) || !(scale->as_float(0.0) > 0.0))
        {
            return std::nullopt;
        }
        p.scale = scale->as_float(1.0);
    }
    return p;
}

/// Validated soup corners (three numbers each), or nothing.
std::optional<std::vector<Vector3>> soup_corners(const Array& soup)
{
    // Three corners make one triangle, so the count must be a multiple of 3: 6 corners are two
    // triangles, 7 are refused. One bad corner rejects the whole soup, because dropping it alone
    // would shift every later corner into the wrong triangle.
    if (soup.empty() || soup.size() % 3 != 0)
    {
        return std::nullopt;
    }
    std::vector<Vector3> corners;
    corners.reserve(soup.size());
    for (const Variant& v : soup)
    {
        std::optional<Vector3> c = vec3_of(v);
        if (!c)
        {
            return std::nullopt;
        }
        corners.push_back(*c);
    }
    return corners;
}

/// A path that stays inside the package: not absolute, no "..".
bool safe_package_path(std::string_view path)
{
    // The search for ".." is purely textual, so a name such as `a..b.glb` is refused as well. A
    // backslash separates folders on Windows, and a NUL would end the path early in C file
    // functions.
    return !path.empty() && path.front() != '/' && path.find("..") == std::string_view::npos &&
           path.find('\\') == std::string_view::npos && path.find('\0') == std::string_view::npos;
}

// Drops one leading prefix at most. Callers strip first and check with safe_package_path
// afterwards; in the other order `package//x` would pass the check and then turn into the absolute
// path `/x`.
std::string_view strip_package_prefix(std::string_view path)
{
    if (path.starts_with(VtmapWorld::PACKAGE_PREFIX))
    {
        path.remove_prefix(VtmapWorld::PACKAGE_PREFIX.size());
    }
    return path;
}

/// The collision-file cache: `quelle` text → the file's vertex list, or nothing for a file that failed.
std::unordered_map<std::string, std::optional<Array>>& trimesh_cache()
{
    static std::unordered_map<std::string, std::optional<Array>> cache;
    return cache;
}

// The offset is multiplied by the scale but the basis stays unscaled, since the part's mesh or
// shape already has scaled dimensions. A part at (0, 2, 0) with scale 1.5 lands at (0, 3, 0).
engine::Transform3D part_transform(const Dictionary& part, double scale)
{
    return {engine::Basis::from_euler_deg(vec3_or(part, "rot_deg", {})), vec3_or(part, "pos", {}) * scale};
}

/// How far a placeholder primitive is raised so that its underside lies on the foot point.
double placeholder_lift(const Dictionary& spec, double scale)
{
    switch (kind_of(spec))
    {
    case Kind::SPHERE:
        return number_or(spec, "radius", 1.0) * scale;
    case Kind::CYLINDER:
        return number_or(spec, "height", 1.0) * scale / 2.0;
    case Kind::TRIMESH:
        return std::max(spec_size(spec).y, 0.01) * scale / 2.0;
    default:
        return spec_size(spec).y * scale / 2.0;
    }
}

}  // namespace

VtmapWorld::VtmapWorld()
    : engine::Node3D(NODE_NAME)
{
}

VtmapWorld::~VtmapWorld() = default;

std::unique_ptr<VtmapWorld> VtmapWorld::build_from_data(const Dictionary& data, const Dictionary& manifest,
                                                        bool mit_umgebung, engine::ResourceCache* models)
{
    auto world = std::make_unique<VtmapWorld>();
    // Has to be set before `_build`, which reads it to decide on the environment and the sun.
    world->_mit_umgebung = mit_umgebung;
    world->_build(data, manifest, models);
    return world;
}

void VtmapWorld::_build(const Dictionary& data, const Dictionary& manifest, engine::ResourceCache* models)
{
    // The local Variant keeps the block alive; `terrain` points into it and is used until the
    // water has been built.
    const Variant terrain_v = data.get("terrain", Dictionary());
    const Dictionary* terrain = terrain_v.get_if<Dictionary>();
    _weather_name = data.get("weather", "mittag").as_string("mittag");
    _weather_sky = data.get("weather_sky", "").as_string("");
    // Must be known before the terrain is built, because the ground colours near the shore depend
    // on it, and the water is built from the same level.
    _wasser_level = VtmapWasser::level(data);
    if (_mit_umgebung)
    {
        _build_environment();
    }
    if (terrain != nullptr && !terrain->empty())
    {
        _build_terrain(*terrain);
        // Tried even if _build_terrain returned early, as that call reports nothing back. A null
        // result adds no node.
        if (std::unique_ptr<engine::Node3D> water = VtmapWasser::baue(*terrain, _wasser_level, _weather_name))
        {
            add_child(std::move(water));
        }
    }
    const Variant objects = data.get("objects", Array());
    if (const Array* list = objects.get_if<Array>(); list != nullptr)
    {
        _build_objects(*list, manifest, models);
    }
}

void VtmapWorld::_build_environment()
{
    auto env = std::make_shared<engine::Environment>();
    env->background_mode = engine::Environment::BackgroundMode::SKY;
    env->sky = std::make_shared<engine::Sky>();
    // Ambient light comes from a flat white colour instead of the sky, so it does not vary with
    // the sky resource.
    env->ambient_light_source = engine::Environment::AmbientSource::COLOR;
    env->ambient_light_color = engine::Color{1.0, 1.0, 1.0, 1.0};
    env->ambient_light_energy = 1.0;
    auto node = std::make_unique<engine::WorldEnvironment>(NODE_ENVIRONMENT);
    node->set_environment(std::move(env));
    add_child(std::move(node));
    auto sun = std::make_unique<engine::DirectionalLight3D>(NODE_SUN);
    sun->set_rotation_degrees({-50.0, 30.0, 0.0});
    sun->set_shadow_enabled(true);
    add_child(std::move(sun));
}

void VtmapWorld::_build_terrain(const Dictionary& terrain)
{
    const Variant res = terrain.get("resolution", 0);
    const int64_t n = finite_number(res) ? res.as_int(0) : 0;
    const double size_x = number_or(terrain, "size_x_m", 0.0);
    const double size_z = number_or(terrain, "size_z_m", 0.0);
    // A resolution below 2 has no cell and would make the division by n - 1 below fail. The upper
    // bound keeps n × n and the buffers sized from it within limits. A missing or non-finite size
    // arrives as 0 and is refused here too.
    if (n < 2 || n > VtmapReader::MAX_RESOLUTION || !(size_x > 0.0) || !(size_z > 0.0) ||
        !VtmapReader::extents_usable(terrain))
    {
        return;
    }
    const std::vector<float> heights = VtmapReader::decode_heights(terrain);
    const uint64_t count = static_cast<uint64_t>(n) * static_cast<uint64_t>(n);
    // Too few samples give no terrain at all, while surplus ones are ignored: n = 3 needs 9
    // heights, and a tenth is never read.
    if (heights.size() < count)
    {
        return;
    }
    const std::vector<uint8_t> mats = VtmapTerrain::decode_materials(terrain);
    const int64_t m = VtmapTerrain::mat_res_of(mats, n);
    // Limited to the first n × n samples, so surplus values cannot stretch the height range that
    // the colouring works with.
    const auto [lo_it, hi_it] =
        std::minmax_element(heights.begin(), heights.begin() + static_cast<ptrdiff_t>(count));
    const double hmin = *lo_it;
    const double hmax = *hi_it;
    // A level that is not finite stands for a map without water; the shore colouring is then left
    // out.
    const bool water = std::isfinite(_wasser_level);

    std::vector<Vector3> points(count);
    std::vector<engine::Color> colors(count);
    for (int64_t z = 0; z < n; ++z)
    {
        for (int64_t x = 0; x < n; ++x)
        {
            // Row-major index, shared by `heights`, `points` and `colors`; the `cell` lambda below
            // depends on the same layout.
            const auto i = static_cast<size_t>(z * n + x);
            const double h = heights[i];
            // The grid is centred on the origin, and n points span n - 1 cells. With n = 5 and
            // size_x = 100, x = 0 lies at -50, x = 1 at -25 and x = 4 at +50.
            points[i] = {static_cast<double>(x) / static_cast<double>(n - 1) * size_x - size_x / 2.0, h,
                         static_cast<double>(z) / static_cast<double>(n - 1) * size_z - size_z / 2.0};
            engine::Color c = VtmapTerrain::cell_color(
                VtmapTerrain::material_at_height_point(mats, m, n, x, z), h, hmin, hmax);
            if (water)
            {
                c = VtmapWasser::matsch_anwenden(c, VtmapWasser::ufer_faktor(h, _wasser_level));
            }
            colors[i] = c;
        }
    }
    // Flat shading: every triangle has corners of its own carrying its face normal.
    const uint64_t corners = static_cast<uint64_t>(n - 1) * static_cast<uint64_t>(n - 1) * 6U;
    engine::SurfaceArrays arrays;
    // Six corners per cell, from two triangles with three corners each: n = 257 gives 256 × 256 ×
    // 6 = 393,216. Reserving them up front avoids repeated reallocation while the arrays grow.
    arrays.vertices.reserve(corners);
    arrays.normals.reserve(corners);
    arrays.colors.reserve(corners);
    auto triangle = [&](size_t p, size_t q, size_t r) {
        // With the winding that `cell` delivers, the y part of this cross product is cell width
        // times cell depth. It is positive whatever the heights are, so the normal points upward
        // and has a length to normalise. Colours are still taken per grid point and may differ
        // within a triangle.
        const Vector3 normal = (points[q] - points[p]).cross(points[r] - points[p]).normalized();
        for (size_t k : {p, q, r})
        {
            arrays.vertices.push_back(points[k]);
            arrays.normals.push_back(normal);
            arrays.colors.push_back(colors[k]);
        }
    };
    // The cell is split along a–d into (a, d, c) and (a, b, d), each wound counter-clockwise seen from above
    // so that its front face, the only one the terrain collides with, points up.
    auto cell = [n](int64_t x, int64_t z) {
        // `a` is the cell's corner at (x, z) and `c` the one in the next row. For n = 5, x = 1, z
        // = 2 that is a = 11 and c = 16, giving the triangles 11, 16, 17 and 11, 17, 12. Mesh and
        // collider both take their corners from here, so they share the same diagonal and what is
        // seen is what is hit.
        const auto a = static_cast<size_t>(z * n + x);
        const size_t c = a + static_cast<size_t>(n);
        return std::array<size_t, 6>{a, c, c + 1, a, c + 1, a + 1};
    };
    for (int64_t z = 0; z + 1 < n; ++z)
    {
        for (int64_t x = 0; x + 1 < n; ++x)
        {
            const std::array<size_t, 6> k = cell(x, z);
            triangle(k[0], k[1], k[2]);
            triangle(k[3], k[4], k[5]);
        }
    }
    auto mesh = std::make_shared<engine::Mesh>();
    // `triangle` writes into `arrays` by reference, so it must not be called after this move.
    mesh->add_surface(engine::PrimitiveType::TRIANGLES, std::move(arrays));
    auto mesh_node = std::make_unique<engine::MeshInstance3D>(NODE_TERRAIN_MESH);
    mesh_node->set_mesh(std::move(mesh));
    mesh_node->set_material_override(
        VtmapTerrain::make_terrain_material(mats, m, size_x, size_z, VtmapTerrain::decode_mix(terrain)));
    add_child(std::move(mesh_node));

    // The collider is cut into square tiles: the physics library takes only so many triangles in one mesh,
    // and small meshes keep its trees shallow. Tiles share their border points, so no seam opens.
    auto body = std::make_unique<engine::StaticBody>(NODE_TERRAIN_BODY);
    const int64_t cells = n - 1;
    for (int64_t tz = 0; tz < cells; tz += TERRAIN_TILE_CELLS)
    {
        for (int64_t tx = 0; tx < cells; tx += TERRAIN_TILE_CELLS)
        {
            // The last tile of a row or column takes what is left. With 600 cells per side the
            // tiles start at 0, 256 and 512, the last one is 88 cells wide, and the body ends up
            // with 9 shapes.
            const int64_t z_end = std::min(cells, tz + TERRAIN_TILE_CELLS);
            const int64_t x_end = std::min(cells, tx + TERRAIN_TILE_CELLS);
            std::vector<Vector3> faces;
            faces.reserve(static_cast<size_t>((z_end - tz) * (x_end - tx) * 6));
            for (int64_t z = tz; z < z_end; ++z)
            {
                for (int64_t x = tx; x < x_end; ++x)
                {
                    for (size_t k : cell(x, z))
                    {
                        faces.push_back(points[k]);
                    }
                }
            }
            // The flag is false here and true for library meshes. Terrain tiles collide on their
            // front face only, so changing the corner order in `cell` would let bodies fall
            // through the ground.
            body->add_child(std::make_unique<engine::CollisionShape>(
                "CollisionShape", engine::PhysicsShape::triangle_mesh(std::move(faces), false)));
        }
    }
    add_child(std::move(body));
}

void VtmapWorld::_build_objects(const Array& objects, const Dictionary& manifest,
                                engine::ResourceCache* models)
{
    const Variant lib_v = manifest.get("objects", Dictionary());
    const Dictionary* lib = lib_v.get_if<Dictionary>();
    if (lib == nullptr)
    {
        return;
    }
    // One material is handed to every placeholder of this world; changing it in place would
    // recolour them all.
    auto placeholder = std::make_shared<engine::StandardMaterial3D>();
    placeholder->albedo_color = OBJECT_COLOR;
    placeholder->roughness = PLACEHOLDER_ROUGHNESS;
    const std::shared_ptr<engine::Material> mat = placeholder;
    int index = 0;
    for (const Variant& item : objects)
    {
        // Counted before any of the skips below, so the number in a marker's name remains the
        // entry's position in the document. If the second of three entries is skipped, the markers
        // are numbered 1 and 3.
        ++index;
        const Dictionary* obj = item.get_if<Dictionary>();
        if (obj == nullptr)
        {
            continue;
        }
        const Variant id_v = obj->get("id", "");
        const std::string* id = id_v.get_if<std::string>();
        if (id == nullptr)
        {
            continue;
        }
        const Variant* entry_v = lib->find(Variant(*id));
        const Dictionary* entry = entry_v != nullptr ? entry_v->get_if<Dictionary>() : nullptr;
        // An unknown id and an empty library record are treated alike: no marker is made.
        if (entry == nullptr || entry->empty())
        {
            continue;
        }
        const std::optional<Placement> place = read_placement(*obj);
        if (!place)
        {
            continue;
        }
        // A record without `collision` goes on with an empty spec, which kind_of reads as a box.
        // Such an object gets a unit box as its collider, and as its placeholder if no model
        // loads.
        const Variant col_v = entry->get("collision", Dictionary());
        const Dictionary col = col_v.as_dictionary();
        const std::string glb = entry->get("glb", "").as_string("");

        auto marker = std::make_unique<engine::Node3D>(engine::vformat(MARKER_FORMAT, index, *id));
        marker->set_position(place->pos);
        marker->set_basis(engine::Basis::from_euler_deg(place->rot_deg));
        std::unique_ptr<engine::Node3D> visual = _visual(*id, col, place->scale, mat, glb, models);
        // The tint has to come before the move below, which leaves `visual` empty.
        if (VtmapTint::hat(*obj))
        {
            VtmapTint::anwenden(visual.get(), VtmapTint::von(*obj));
        }
        marker->add_child(std::move(visual));
        marker->add_child(_collider(col, place->scale));
        add_child(std::move(marker));
    }
}

// --- Obstacle box ---

engine::Vector3 VtmapWorld::_objekt_rotation(const Dictionary& obj)
{
    if (const Variant* rot = obj.find("rot"); rot != nullptr)
    {
        if (const Array* list = rot->get_if<Array>(); list != nullptr && list->size() == 3)
        {
            // Entries are read one by one with 0 as the fallback and are not checked for being
            // finite; refusing an entry is left to read_placement.
            return {(*list)[0].as_float(0.0), (*list)[1].as_float(0.0), (*list)[2].as_float(0.0)};
        }
    }
    return {0.0, number_or(obj, "rot_y_deg", 0.0), 0.0};
}

engine::Array VtmapWorld::_hindernis_suppe(const Dictionary& col)
{
    if (kind_of(col) != Kind::TRIMESH)
    {
        return {};
    }
    // Inline vertices take precedence, and only a missing or nil field leads on to the collision
    // file. An empty inline list is still present, so the file is not consulted. The caller gets
    // its own list, independent of the cache.
    if (const Variant* v = col.find("vertices"); v != nullptr && !v->is_nil())
    {
        return v->as_array();
    }
    if (const Variant quelle = col.get("quelle", Variant()); quelle.get_if<std::string>() != nullptr)
    {
        if (const Array* soup = _trimesh_aus_datei(*quelle.get_if<std::string>()))
        {
            return *soup;
        }
    }
    return {};
}

// Works from the documents alone and does not test whether the object would be placed, so an entry
// that _build_objects skips can still yield a box.
engine::AABB VtmapWorld::hindernis_aabb(const Dictionary& obj, const Dictionary& col, double scale)
{
    // The starting box is centred in x and z and stands on y = 0, the foot point. Size (2, 4, 2)
    // at scale 0.5 gives (-0.5, 0, -0.5) to (0.5, 2, 0.5). A TRIMESH keeps this box if its soup
    // cannot be used.
    const Vector3 size = spec_size(col) * scale;
    Vector3 lo(-size.x / 2.0, 0.0, -size.z / 2.0);
    Vector3 hi(size.x / 2.0, size.y, size.z / 2.0);
    if (kind_of(col) == Kind::TRIMESH)
    {
        const Array soup = _hindernis_suppe(col);
        if (soup.size() >= 3)
        {
            if (std::optional<std::vector<Vector3>> corners = soup_corners(soup))
            {
                // Both bounds restart at the first corner; growing the `size` box instead would
                // keep its volume in the result even where the mesh has no geometry.
                lo = hi = corners->front() * scale;
                for (const Vector3& c : *corners)
                {
                    lo = lo.min(c * scale);
                    hi = hi.max(c * scale);
                }
            }
        }
    }
    const engine::Basis r = engine::Basis::from_euler_deg(_objekt_rotation(obj));
    const Vector3 p = vec3_or(obj, "pos", {});
    // The box is split into centre and half extents because a soup's centre may lie off the foot
    // point and must turn with the object. A box with half extents (1, 1, 0.5) under a yaw of 90°
    // ends up with (0.5, 1, 1).
    const Vector3 centre = (lo + hi) / 2.0;
    const Vector3 half = (hi - lo) / 2.0;
    const Vector3 mid = r.xform(centre) + p;
    // Begins with zero size at the box's own centre, a point that belongs to the result, so the
    // growth below brings in no foreign point such as the world origin.
    engine::AABB box{mid, {}};
    for (int k = 0; k < 8; ++k)
    {
        // The three low bits of k pick the signs of x, y and z: k = 5, binary 101, is (+x, -y,
        // +z). Eight rounds therefore visit each corner once.
        const Vector3 corner((k & 1) != 0 ? half.x : -half.x, (k & 2) != 0 ? half.y : -half.y,
                             (k & 4) != 0 ? half.z : -half.z);
        box = box.expand(mid + r.xform(corner));
    }
    return box;
}

// --- Object library ---

engine::Dictionary VtmapWorld::load_manifest()
{
    const std::optional<std::string> path = game_package_file(DEFAULT_MANIFEST_PATH);
    if (!path)
    {
        return {};
    }
    const engine::ReadResult file = engine::read_file(*path);
    if (!file.ok)
    {
        return {};
    }
    const engine::JsonParseResult parsed = engine::parse_json(file.data);
    const Dictionary* top = parsed.ok ? parsed.value.get_if<Dictionary>() : nullptr;
    // `top` points into `parsed`, which ends with this function, so the record is returned as a
    // copy.
    return top != nullptr ? *top : Dictionary();
}

std::vector<std::string> VtmapWorld::_glb_kandidaten(std::string_view oid, std::string_view glb_res)
{
    std::vector<std::string> out;
    if (!glb_res.empty())
    {
        const std::string_view path = strip_package_prefix(glb_res);
        if (safe_package_path(path))
        {
            out.emplace_back(path);
        }
    }
    std::string fallback = std::string(MODEL_FALLBACK_DIR) + std::string(oid) + ".glb";
    // The id must be a plain file name: without a slash, the path stays directly inside the
    // fallback folder. The id "baum" gives `assets/objekte/baum.glb`, "a/b" gives no fallback. The
    // list can end up empty.
    if (safe_package_path(oid) && oid.find('/') == std::string_view::npos)
    {
        out.push_back(std::move(fallback));
    }
    return out;
}

std::unique_ptr<engine::Node3D> VtmapWorld::_visual(std::string_view oid, const Dictionary& col, double scale,
                                                    const std::shared_ptr<engine::Material>& mat,
                                                    std::string_view glb_res, engine::ResourceCache* models)
{
    if (models != nullptr)
    {
        // A path that does not exist and a model that fails to load both lead on to the next
        // candidate; the placeholder follows once none is left.
        for (const std::string& path : _glb_kandidaten(oid, glb_res))
        {
            if (!models->exists(path))
            {
                continue;
            }
            if (std::unique_ptr<engine::Node3D> model = models->instantiate_model(path))
            {
                model->set_scale({scale, scale, scale});
                return model;
            }
        }
    }
    return _platzhalter(col, scale, mat);
}

std::shared_ptr<engine::Mesh> VtmapWorld::_primitiv_mesh(const Dictionary& col, double scale)
{
    switch (kind_of(col))
    {
    case Kind::SPHERE:
    {
        const double r = number_or(col, "radius", 1.0) * scale;
        // The second argument is the full height, hence 2r for a round sphere.
        return std::make_shared<engine::SphereMesh>(r, 2.0 * r, 24, 12);
    }
    case Kind::CYLINDER:
    {
        const double r = number_or(col, "radius", 1.0) * scale;
        return std::make_shared<engine::CylinderMesh>(r, r, number_or(col, "height", 1.0) * scale, 24, 1);
    }
    case Kind::TRIMESH:
    {
        const Vector3 size = spec_size(col);
        return std::make_shared<engine::BoxMesh>(
            Vector3(std::max(size.x, 0.01), std::max(size.y, 0.01), std::max(size.z, 0.01)) * scale);
    }
    default:
        return std::make_shared<engine::BoxMesh>(spec_size(col) * scale);
    }
}

std::unique_ptr<engine::Node3D> VtmapWorld::_platzhalter(const Dictionary& col, double scale,
                                                         const std::shared_ptr<engine::Material>& mat)
{
    auto root = std::make_unique<engine::Node3D>("Platzhalter");
    auto primitive = [&](const Dictionary& spec, const engine::Transform3D& xf) {
        std::shared_ptr<engine::Mesh> mesh = _primitiv_mesh(spec, scale);
        if (auto* prim = dynamic_cast<engine::PrimitiveMesh*>(mesh.get()); prim != nullptr)
        {
            prim->set_material(mat);
        }
        auto node = std::make_unique<engine::MeshInstance3D>("Primitiv");
        node->set_mesh(std::move(mesh));
        node->set_transform(xf);
        root->add_child(std::move(node));
    };
    // Parts are placed by their own `pos` and `rot_deg` without any lift, so a part's position is
    // the centre of its primitive. The same rule holds in _collider, which keeps picture and
    // collision aligned.
    if (kind_of(col) == Kind::COMPOUND)
    {
        for (const Variant& part_v : col.get("parts", Array()).as_array())
        {
            const Dictionary part = part_v.as_dictionary();
            Dictionary spec = part;
            // A compound inside a compound is not unfolded. It turns into a box of its own `size`,
            // and so does a part marked "none".
            if (const Kind k = kind_of(part); k == Kind::COMPOUND || k == Kind::NONE)
            {
                spec.set("shape", "box");
            }
            primitive(spec, part_transform(part, scale));
        }
        return root;
    }
    // This also covers "none": the object remains visible as a box although _collider gives it no
    // shape.
    primitive(col, engine::Transform3D(engine::Basis::IDENTITY, {0.0, placeholder_lift(col, scale), 0.0}));
    return root;
}

// Builds the shape in its final dimensions. An empty result means the caller adds no shape, and
// the object still gets its body.
std::optional<engine::PhysicsShape> VtmapWorld::_primitiv_form(const Dictionary& col, double scale)
{
    engine::PhysicsShape shape;
    switch (kind_of(col))
    {
    case Kind::SPHERE:
        shape = engine::PhysicsShape::sphere(number_or(col, "radius", 1.0) * scale);
        break;
    case Kind::CYLINDER:
        shape = engine::PhysicsShape::cylinder(number_or(col, "radius", 1.0) * scale,
                                               number_or(col, "height", 1.0) * scale);
        break;
    case Kind::TRIMESH:
    {
        Array soup;
        if (const Variant* v = col.find("vertices"); v != nullptr && !v->is_nil())
        {
            const Array* list = v->get_if<Array>();
            // Inline vertices of the wrong kind end the attempt here; the collision file is not
            // tried as a substitute.
            if (list == nullptr)
            {
                return std::nullopt;
            }
            soup = *list;
        }
        else if (const Variant quelle = col.get("quelle", Variant()); quelle.get_if<std::string>() != nullptr)
        {
            const Array* file = _trimesh_aus_datei(*quelle.get_if<std::string>());
            if (file == nullptr)
            {
                return std::nullopt;
            }
            soup = *file;
        }
        // With neither source given, `soup` is still empty and soup_corners refuses it, so that
        // case needs no test of its own.
        std::optional<std::vector<Vector3>> corners = soup_corners(soup);
        if (!corners)
        {
            return std::nullopt;
        }
        for (Vector3& c : *corners)
        {
            // The scale is baked into the corners because the marker above the body has unit
            // scale.
            c = c * scale;
        }
        shape = engine::PhysicsShape::triangle_mesh(std::move(*corners), true);
        break;
    }
    default:
        shape = engine::PhysicsShape::box(spec_size(col) * scale);
        break;
    }
    // Applies to every kind, so dimensions taken unchecked from the spec do not become a collider
    // if the physics side refuses them.
    if (!shape.validate().ok)
    {
        return std::nullopt;
    }
    return shape;
}

// Reads dimensions that are already scaled, so the scale must not be applied again. A mesh gives 0
// because its corners are stored relative to the foot point and need no raising.
double VtmapWorld::_half_height(const engine::PhysicsShape& shape)
{
    switch (shape.type)
    {
    case engine::ShapeType::BOX:
        return shape.size.y / 2.0;
    case engine::ShapeType::CYLINDER:
        return shape.height / 2.0;
    case engine::ShapeType::SPHERE:
        return shape.radius;
    default:
        return 0.0;
    }
}

std::unique_ptr<engine::StaticBody> VtmapWorld::_collider(const Dictionary& col, double scale)
{
    auto body = std::make_unique<engine::StaticBody>("Kollision");
    const Kind kind = kind_of(col);
    if (kind == Kind::NONE)
    {
        return body;
    }
    if (kind == Kind::COMPOUND)
    {
        for (const Variant& part_v : col.get("parts", Array()).as_array())
        {
            const Dictionary part = part_v.as_dictionary();
            Dictionary spec = part;
            if (const Kind k = kind_of(part); k == Kind::COMPOUND || k == Kind::NONE)
            {
                spec.set("shape", "box");
            }
            // A part whose shape fails is left out alone; the remaining parts still collide.
            if (std::optional<engine::PhysicsShape> shape = _primitiv_form(spec, scale))
            {
                auto node = std::make_unique<engine::CollisionShape>("CollisionShape", *shape);
                node->set_transform(part_transform(part, scale));
                body->add_child(std::move(node));
            }
        }
        return body;
    }
    if (std::optional<engine::PhysicsShape> shape = _primitiv_form(col, scale))
    {
        auto node = std::make_unique<engine::CollisionShape>("CollisionShape", *shape);
        // Raises the centred shape onto the foot point, as placeholder_lift does for the visual: a
        // box 3 high sits at y = 1.5.
        node->set_position({0.0, _half_height(*shape), 0.0});
        body->add_child(std::move(node));
    }
    return body;
}

const engine::Array* VtmapWorld::_trimesh_aus_datei(std::string_view quelle)
{
    if (quelle.empty())
    {
        return nullptr;
    }
    auto& cache = trimesh_cache();
    const std::string key(quelle);
    // A remembered failure returns null without touching the file again. The key is the text as
    // given, before the prefix is dropped, so `package/x.json` and `x.json` occupy two entries.
    if (auto it = cache.find(key); it != cache.end())
    {
        return it->second ? &*it->second : nullptr;
    }
    // Stays empty unless every step below succeeds, and is stored either way, which is how
    // failures get cached.
    std::optional<Array> result;
    const std::string_view rel = strip_package_prefix(quelle);
    if (safe_package_path(rel))
    {
        // The path is taken relative to the library folder: `package/col/x.json` becomes
        // `library/col/x.json`.
        const std::string package_path = std::string(LIBRARY_DIR) + std::string(rel);
        if (std::optional<std::string> path = game_package_file(package_path))
        {
            const engine::ReadResult file = engine::read_file(*path);
            if (file.ok)
            {
                const engine::JsonParseResult parsed = engine::parse_json(file.data);
                const Dictionary* top = parsed.ok ? parsed.value.get_if<Dictionary>() : nullptr;
                const Variant* vertices = top != nullptr ? top->find("vertices") : nullptr;
                if (vertices != nullptr && vertices->get_if<Array>() != nullptr)
                {
                    result = *vertices->get_if<Array>();
                }
            }
        }
    }
    auto [it, inserted] = cache.emplace(key, std::move(result));
    (void)inserted;
    // The pointer leads into the cache. An unordered_map does not move its elements when it grows,
    // so it stays valid until clear_trimesh_cache runs.
    return it->second ? &*it->second : nullptr;
}

size_t VtmapWorld::trimesh_cache_size()
{
    return trimesh_cache().size();
}

// Invalidates every pointer handed out by _trimesh_aus_datei. _hindernis_suppe and _primitiv_form
// copy the list at once and are not affected.
void VtmapWorld::clear_trimesh_cache()
{
    trimesh_cache().clear();
}

// --- Weather hand-off ---

void VtmapWorld::_ready()
{
    // Per-frame processing is switched on only if the first attempt has to be repeated. After a
    // successful hand-off this world may be gone, and the condition then skips the body, so no
    // member is touched.
    if (!_weather_done && !_apply_weather())
    {
        set_process(true);
    }
}

void VtmapWorld::_process(double delta)
{
    (void)delta;
    // The result can be ignored because _apply_weather switches processing off itself. Nothing
    // that uses this world may follow the call.
    _apply_weather();
}

bool VtmapWorld::_apply_weather()
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return false;
    }
    auto* service =
        dynamic_cast<WeatherPresetService*>(tree->get_service(WeatherPresetService::SERVICE_NAME));
    if (service == nullptr)
    {
        // Without the service there is nothing to wait for, so the hand-off counts as finished and
        // weather_applied() reports true here as well.
        _weather_done = true;
        set_process(false);
        return true;
    }
    // Not ready yet: `_weather_done` stays false and the next frame tries again.
    if (tree->current_scene() == nullptr)
    {
        return false;
    }
    // Both are set ahead of the service call, since no member may be written once it has run.
    _weather_done = true;
    set_process(false);
    // The service may free this world (a scene change from its handlers): nothing of it is touched after
    // the call, and the names go as copies.
    const std::string preset = _weather_name;
    const std::string sky = _weather_sky;
    service->apply_map_preset(preset, sky);
    return true;
}

}  // namespace game
