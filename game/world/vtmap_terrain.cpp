// VtmapTerrain: material layers, relief shading, the terrain material and the node path's mesh.
#include "game/world/vtmap_terrain.h"

#include "engine/core/log.h"
#include "engine/core/text_format.h"
#include "engine/io/base64.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/scene/geometry_instance_3d.h"
#include "game/catalog/game_package.h"
#include "game/world/terrain_arrays.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace game {

namespace {

/// Integer part of a numeric value, or `fallback` for anything else. Non-finite or huge values become a
/// side that no grid check accepts.
int64_t int_part(const engine::Variant& v, int64_t fallback)
{
    if (!v.is_number())
    {
        return fallback;
    }
    const double d = v.as_float(0.0);
    if (!std::isfinite(d))
    {
        return -1;
    }
    return v.as_int(fallback);
}

// The lower bound keeps `side - 1` at 1 or more, which build relies on when it divides the terrain
// size by the number of cells per side.
bool grid_side_ok(int64_t side)
{
    return side >= 2 && side <= VtmapTerrain::MAX_GRID_SIDE;
}

// An absent key, a value that is not a text, an empty text and text that does not decode all end
// as an empty vector. Callers therefore handle one case only, "no bytes", and decide themselves
// what a short or empty result means.
std::vector<uint8_t> decode_b64(const engine::Dictionary& block, std::string_view key)
{
    // `text` below points into this local value, so it has to stay in scope until the decode is
    // done.
    const engine::Variant v = block.get(engine::Variant(key), engine::Variant());
    const std::string* text = v.get_if<std::string>();
    if (text == nullptr || text->empty())
    {
        return {};
    }
    std::optional<std::vector<uint8_t>> bytes = engine::base64_decode_bytes(*text);
    return bytes ? std::move(*bytes) : std::vector<uint8_t>{};
}

// Cubic ease with zero slope at both ends: 0 gives 0, 0.25 gives 0.15625, 0.5 gives 0.5, 1 gives
// 1. It does not clamp, so callers pass a value already limited to 0..1.
double smooth(double v)
{
    return v * v * (3.0 - 2.0 * v);
}

bool g_lite = false;
// Filled on the first lite request in splat_shader and then shared by later lite materials;
// turning the flag off leaves it in place for the next time.
std::shared_ptr<engine::Shader> g_lite_shader;

// Gives null when the package does not list the file or yields no path for it, so callers must
// check the result.
std::shared_ptr<engine::Shader> load_package_shader(std::string_view package_path)
{
    const std::string file = engine::shader_file_for(package_path);
    if (!game_package_has(file))
    {
        return nullptr;
    }
    std::optional<std::string> full = game_package_file(file);
    return full ? engine::load_shader_file(*full) : nullptr;
}

// The full shader is loaded even for the lite variant, because the lite one is made from its
// source text. If the full shader cannot be loaded the result is null in both modes, also when a
// lite shader is already held.
std::shared_ptr<engine::Shader> splat_shader()
{
    std::shared_ptr<engine::Shader> full = load_package_shader(VtmapTerrain::SPLAT_SHADER);
    if (full == nullptr || !g_lite)
    {
        return full;
    }
    if (g_lite_shader == nullptr)
    {
        g_lite_shader = engine::Shader::from_source(full->code(), "LITE");
    }
    return g_lite_shader;
}

std::shared_ptr<engine::Texture> id_texture(const engine::Image& image)
{
    return engine::Texture2D::create_from_image(image, false);
}

}  // namespace

VtmapTerrain::VtmapTerrain()
    : engine::Node3D("VtmapTerrain")
{
}

// Unlike VtmapReader::decode_heights, a usable side gives exactly N × N values however short the
// data is. With N = 3 and four bytes of data, two samples are decoded and the other seven stay
// 0.0. Only an unusable side gives an empty vector, which is what build tests for.
std::vector<float> VtmapTerrain::decode_heights(const engine::Dictionary& terrain)
{
    const int64_t n = int_part(terrain.get("resolution", engine::Variant()), 0);
    if (!grid_side_ok(n))
    {
        return {};
    }
    const uint64_t count = static_cast<uint64_t>(n) * static_cast<uint64_t>(n);
    std::vector<float> heights(count, 0.0F);
    const double lo = terrain.get("min_height_m", 0.0).as_float(0.0);
    double hi = terrain.get("max_height_m", 1.0).as_float(1.0);
    // A flat or inverted range is widened to one metre above the minimum: bounds 5 and 5 spread
    // the samples over 5 to 6 m. VtmapReader::decode_heights keeps the range as stored, so the two
    // give different heights for such a block.
    if (hi <= lo)
    {
        hi = lo + 1.0;
    }
    const std::vector<uint8_t> bytes = decode_b64(terrain, "heightmap_r16_b64");
    // The division drops an odd last byte, and the minimum ignores data beyond the grid, so the
    // loop stays inside both vectors.
    const uint64_t samples = std::min<uint64_t>(bytes.size() / 2, count);
    for (uint64_t i = 0; i < samples; ++i)
    {
        // Low byte first: 0x34 0x12 is 0x1234 = 4660. Sample 0 lands on `lo` and 65535 on `hi`.
        const unsigned v =
            static_cast<unsigned>(bytes[2 * i]) | (static_cast<unsigned>(bytes[2 * i + 1]) << 8U);
        heights[i] = static_cast<float>(lo + v / 65535.0 * (hi - lo));
    }
    return heights;
}

// The material grid may be finer or coarser than the height grid. The height resolution stands in
// only when `material_resolution` is not a number; a numeric value out of range becomes 0 and does
// not fall back.
int64_t VtmapTerrain::material_resolution(const engine::Dictionary& terrain)
{
    const engine::Variant mres = terrain.get("material_resolution", engine::Variant());
    int64_t m =
        mres.is_number() ? int_part(mres, 0) : int_part(terrain.get("resolution", engine::Variant()), 0);
    if (m > MAX_GRID_SIDE || m < 0)
    {
        m = 0;
    }
    return m;
}

// The result is either empty or exactly M × M ids, each below SLOT_COUNT. Missing bytes and
// unknown ids both become slot 0.
std::vector<uint8_t> VtmapTerrain::decode_materials(const engine::Dictionary& terrain)
{
    const int64_t m = material_resolution(terrain);
    if (m < 2)
    {
        return {};
    }
    const uint64_t count = static_cast<uint64_t>(m) * static_cast<uint64_t>(m);
    std::vector<uint8_t> ids(count, 0);
    const std::vector<uint8_t> bytes = decode_b64(terrain, "materials_r8_b64");
    const uint64_t n = std::min<uint64_t>(bytes.size(), count);
    for (uint64_t i = 0; i < n; ++i)
    {
        ids[i] = bytes[i] < SLOT_COUNT ? bytes[i] : 0;
    }
    return ids;
}

// Second material and its weight per cell, accepted only as a pair: for M = 2 both lists must hold
// exactly 4 bytes, otherwise both are dropped. This is stricter than decode_materials, which pads
// short data. Weights pass through unchanged.
TerrainMix VtmapTerrain::decode_mix(const engine::Dictionary& terrain)
{
    const int64_t m = material_resolution(terrain);
    if (m < 2)
    {
        return {};
    }
    const uint64_t count = static_cast<uint64_t>(m) * static_cast<uint64_t>(m);
    TerrainMix mix{decode_b64(terrain, "materials_b_r8_b64"), decode_b64(terrain, "materials_w_r8_b64")};
    if (mix.ids.size() != count || mix.weights.size() != count)
    {
        return {};
    }
    for (uint8_t& id : mix.ids)
    {
        if (id >= SLOT_COUNT)
        {
            id = 0;
        }
    }
    return mix;
}

// Recovers the side from the number of ids, since the span carries no dimensions. 16 ids give 4;
// 15 ids also round to 4, but 4 × 4 is not 15, so `res` is returned. An empty list gives `res`
// too.
int64_t VtmapTerrain::mat_res_of(std::span<const uint8_t> mats, int64_t res)
{
    const auto side = static_cast<int64_t>(std::llround(std::sqrt(static_cast<double>(mats.size()))));
    if (side >= 2 && static_cast<uint64_t>(side) * static_cast<uint64_t>(side) == mats.size())
    {
        return side;
    }
    return res;
}

int VtmapTerrain::material_at_height_point(std::span<const uint8_t> mats, int64_t mres, int64_t res,
                                           int64_t x, int64_t z)
{
    // `res` below 2 would divide by zero in the scale factor, and a list shorter than the grid
    // would be read past its end. Both answer with slot 0, which is also how a terrain without
    // material ids gets its colours.
    if (mres < 2 || res < 2 || mres > MAX_GRID_SIDE ||
        static_cast<uint64_t>(mats.size()) < static_cast<uint64_t>(mres) * static_cast<uint64_t>(mres))
    {
        return 0;
    }
    // Scales by cells, not points, so the first and last points of both grids coincide. With 5
    // material points over 3 height points the factor is 4 / 2 = 2, and height point 1 reads
    // material point 2. Rounding picks the nearest id because ids cannot be blended.
    const double k = static_cast<double>(mres - 1) / static_cast<double>(res - 1);
    const int64_t mx = std::clamp<int64_t>(std::llround(static_cast<double>(x) * k), 0, mres - 1);
    const int64_t mz = std::clamp<int64_t>(std::llround(static_cast<double>(z) * k), 0, mres - 1);
    return mats[static_cast<size_t>(mz * mres + mx)];
}

// Multiplies the slot's base colour by a height factor and a light factor. Alpha is not opacity
// here: it carries the slot as m / SLOT_COUNT.
engine::Color VtmapTerrain::cell_color(int mat_id, double h, double hmin, double hmax,
                                       const engine::Vector3& normal)
{
    const int m = std::clamp(mat_id, 0, SLOT_COUNT - 1);
    // The small floor avoids dividing by zero on a completely flat terrain, where every point then
    // gets t = 0 and the low shading value.
    const double t = std::clamp((h - hmin) / std::max(hmax - hmin, 0.0001), 0.0, 1.0);
    const double hf = SHADING_LOW + (SHADING_HIGH - SHADING_LOW) * smooth(t);
    double c = 0.0;
    const double len = normal.length();
    // A zero or non-finite normal cannot be normalised; it keeps c = 0 and counts as facing away
    // from the sun.
    if (len > 0.0 && std::isfinite(len))
    {
        c = std::clamp((normal / len).dot(RELIEF_SUN.normalized()), 0.0, 1.0);
    }
    const double u = std::clamp((c - LIGHT_T0) / (LIGHT_T1 - LIGHT_T0), 0.0, 1.0);
    const double lf = LIGHT_LOW + (LIGHT_HIGH - LIGHT_LOW) * smooth(u);
    // Dividing by SHADE_MAX makes the largest factor 1, so shading only darkens the base colour
    // and never pushes a channel above it.
    const double f = std::clamp(hf * lf, SHADE_MIN, SHADE_MAX) / SHADE_MAX;
    const engine::Color& base = MATERIAL_COLORS[static_cast<size_t>(m)];
    return {std::clamp(base.r * f, 0.0, 1.0), std::clamp(base.g * f, 0.0, 1.0),
            std::clamp(base.b * f, 0.0, 1.0), static_cast<double>(m) / SLOT_COUNT};
}

// Read only while a material is being made, so existing materials keep their shader; set it before
// build to take effect there.
void VtmapTerrain::set_lite_variant(bool lite)
{
    g_lite = lite;
}

std::shared_ptr<engine::Material> VtmapTerrain::make_terrain_material(std::span<const uint8_t> mats,
                                                                      int64_t res, double size_x,
                                                                      double size_z, const TerrainMix& mix)
{
    // Held in a local until the call below returns, because only a raw pointer is passed on.
    const std::shared_ptr<const TerrainArrays> arrays = TerrainArrays::load(TerrainArrays::RESOURCE_PATH);
    return make_terrain_material_from(arrays.get(), mats, res, size_x, size_z, mix);
}

std::shared_ptr<engine::Material>
VtmapTerrain::make_terrain_material_from(const TerrainArrays* arrays, std::span<const uint8_t> mats,
                                         int64_t res, double size_x, double size_z, const TerrainMix& mix)
{
    // One texture array per list needs one size, format and level count in all its layers; anything
    // else would give the shader a missing array, so the terrain keeps its vertex colours.
    if (arrays == nullptr || !arrays->layers_consistent(MATERIAL_COLORS.size()))
    {
        // The vertex colours from cell_color already contain material and relief shading, so this
        // fallback needs no textures.
        auto plain = std::make_shared<engine::StandardMaterial3D>();
        plain->vertex_color_use_as_albedo = true;
        plain->roughness = 1.0;
        plain->specular_mode = engine::StandardMaterial3D::SpecularMode::DISABLED;
        return plain;
    }
    auto mat = std::make_shared<engine::ShaderMaterial>(splat_shader());
    engine::Texture2DArray::CreateResult albedo = engine::Texture2DArray::create(arrays->albedo_images);
    engine::Texture2DArray::CreateResult normal = engine::Texture2DArray::create(arrays->normal_images);
    mat->set_shader_parameter("albedo_array", std::shared_ptr<engine::Texture>(albedo.texture));
    mat->set_shader_parameter("normal_array", std::shared_ptr<engine::Texture>(normal.texture));
    mat->set_shader_parameter("layer_count", static_cast<double>(SLOT_COUNT));
    mat->set_shader_parameter("tile_size", TILE_SIZE);
    const engine::Image ids = TerrainArrays::material_image(mats, res);
    // The image's own dimensions, not `res`, are the reference from here on, so the id map and
    // both mix maps have the same size.
    const auto pixels = static_cast<size_t>(ids.width()) * static_cast<size_t>(ids.height());
    mat->set_shader_parameter("material_map", id_texture(ids));
    mat->set_shader_parameter("material_res", static_cast<double>(ids.width()));
    // Both mix lists must match the id map cell for cell. If either does not, both parameters
    // still get a texture, the blank image of the same size.
    const bool mix_ok = mix.ids.size() == pixels && mix.weights.size() == pixels;
    const engine::Image zeros(ids.width(), ids.height(), engine::Image::Format::L8);
    mat->set_shader_parameter(
        "material_b_map", id_texture(mix_ok ? TerrainArrays::material_image(mix.ids, ids.width()) : zeros));
    mat->set_shader_parameter(
        "material_w_map",
        id_texture(mix_ok ? TerrainArrays::material_image(mix.weights, ids.width()) : zeros));
    // Keeps a zero or negative size from reaching the shader.
    mat->set_shader_parameter("map_size_x", std::max(size_x, 0.001));
    mat->set_shader_parameter("map_size_z", std::max(size_z, 0.001));
    return mat;
}

void VtmapTerrain::_ready()
{
    _ensure_mesh();
}

// Looked up by name and type on each call instead of being stored. Null until _ensure_mesh has
// added the child.
engine::MeshInstance3D* VtmapTerrain::mesh_instance() const
{
    return dynamic_cast<engine::MeshInstance3D*>(find_child(NODE_MESH));
}

// Both _ready and build call this, so build also works before the node is ready, and repeated
// calls reuse the one child. The child list owns the node; the returned pointer does not.
engine::MeshInstance3D* VtmapTerrain::_ensure_mesh()
{
    if (engine::MeshInstance3D* mi = mesh_instance(); mi != nullptr)
    {
        return mi;
    }
    return static_cast<engine::MeshInstance3D*>(
        add_child(std::make_unique<engine::MeshInstance3D>(NODE_MESH)));
}

// Can be called again with another block: the child stays and its mesh is replaced. An unusable
// block returns before the materials are read and leaves `_mix` as it was.
void VtmapTerrain::build(const engine::Dictionary& terrain)
{
    engine::MeshInstance3D* mi = _ensure_mesh();
    if (mi == nullptr)
    {
        return;
    }
    const int64_t n = int_part(terrain.get("resolution", engine::Variant()), 0);
    const std::vector<float> heights = decode_heights(terrain);
    if (!grid_side_ok(n) || heights.size() < static_cast<uint64_t>(n) * static_cast<uint64_t>(n))
    {
        // Removes the mesh of an earlier build, so a failed one does not leave the old terrain
        // visible.
        mi->set_mesh(nullptr);
        engine::log_warning(
            engine::vformat("VtmapTerrain: terrain-Block unbrauchbar (res=%d, %d Höhen) — kein Mesh.",
                            static_cast<int>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX)),
                            static_cast<int>(heights.size())));
        return;
    }
    const std::vector<uint8_t> ids = decode_materials(terrain);
    _mix = decode_mix(terrain);
    const double size_x = terrain.get("size_x_m", 1.0).as_float(1.0);
    const double size_z = terrain.get("size_z_m", 1.0).as_float(1.0);
    // Without ids this is `n`, and material_at_height_point then finds too few entries and gives
    // slot 0 everywhere.
    const int64_t m = mat_res_of(ids, n);
    // N points span N − 1 cells: 100 m with 5 points gives 25 m per cell, and the vertices run
    // from −50 to +50.
    const double cx = size_x / static_cast<double>(n - 1);
    const double cz = size_z / static_cast<double>(n - 1);
    const auto [lo_it, hi_it] = std::minmax_element(heights.begin(), heights.end());
    const double hmin = *lo_it;
    const double hmax = *hi_it;
    // Clamping lets the normals below ask for neighbours beyond the border; at x = 0 the left
    // neighbour is the point itself instead of an entry of the previous row.
    auto h = [&](int64_t x, int64_t z) {
        x = std::clamp<int64_t>(x, 0, n - 1);
        z = std::clamp<int64_t>(z, 0, n - 1);
        return static_cast<double>(heights[static_cast<size_t>(z * n + x)]);
    };
    engine::SurfaceArrays arrays;
    const auto count = static_cast<size_t>(n * n);
    arrays.vertices.reserve(count);
    arrays.normals.reserve(count);
    arrays.colors.reserve(count);
    // Rows by z, then x, so vertex z × n + x matches the height index and the triangle indices
    // computed further down. Vertices, normals and colours must be appended together to stay
    // parallel.
    for (int64_t z = 0; z < n; ++z)
    {
        for (int64_t x = 0; x < n; ++x)
        {
            const double y = h(x, z);
            arrays.vertices.emplace_back(-size_x / 2.0 + static_cast<double>(x) * cx, y,
                                         -size_z / 2.0 + static_cast<double>(z) * cz);
            // Central differences: the normal leans away from the rising side. Heights growing 1 m
            // per 1 m cell along +x give (−2, 2, 0) before normalising; level ground gives (0, 1,
            // 0).
            const engine::Vector3 normal =
                engine::Vector3(h(x - 1, z) - h(x + 1, z), 2.0 * cx, h(x, z - 1) - h(x, z + 1)).normalized();
            arrays.normals.push_back(normal);
            arrays.colors.push_back(
                cell_color(material_at_height_point(ids, m, n, x, z), y, hmin, hmax, normal));
        }
    }
    arrays.indices.reserve(static_cast<size_t>((n - 1) * (n - 1) * 6));
    for (int64_t z = 0; z + 1 < n; ++z)
    {
        for (int64_t x = 0; x + 1 < n; ++x)
        {
            // Corners of one cell: b is the next point along +x, c the next along +z, d the
            // opposite corner. For n = 5, x = 1, z = 2 they are 11, 12, 16 and 17.
            const auto a = static_cast<int32_t>(z * n + x);
            const int32_t b = a + 1;
            const auto c = static_cast<int32_t>(a + n);
            const int32_t d = c + 1;
            // The triangles (a, b, c) and (b, d, c) split the cell along b–c; each is wound
            // counter-clockwise seen from above, so its front face points up (+y).
            for (int32_t i : {a, c, b, b, c, d})
            {
                arrays.indices.push_back(i);
            }
        }
    }
    auto mesh = std::make_shared<engine::Mesh>();
    // `arrays` is moved from here and must not be used afterwards. The material gets `m`, the side
    // of the id grid, not the height side `n`.
    mesh->add_surface(engine::PrimitiveType::TRIANGLES, std::move(arrays),
                      make_terrain_material(ids, m, size_x, size_z, _mix));
    mi->set_mesh(std::move(mesh));
}

}  // namespace game
