// VtmapTerrain: the look of a map's ground: material layers, relief-shaded vertex colours, the terrain
// material, and a node that builds a terrain mesh of its own.
#pragma once

#include "engine/core/variant.h"
#include "engine/math/color.h"
#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace engine {
class Material;
class MeshInstance3D;
class Shader;
}  // namespace engine

namespace game {

class TerrainArrays;

/// The second material layer of a terrain: per cell a second id and the weight byte of that id.
struct TerrainMix
{
    std::vector<uint8_t> ids;
    std::vector<uint8_t> weights;
    [[nodiscard]] bool empty() const { return ids.empty() || weights.empty(); }
};

/// Terrain material slots, vertex colours and material. A vertex colour carries the relief shading in red,
/// green and blue and the material slot in alpha (slot / 20, read back as round(alpha · 20)), which survives
/// 8-bit storage and the shore mud tint (which leaves alpha alone).
///
/// Maps come from servers: every decoder is tolerant (missing or short data gives defaults) and bounded:
/// a grid side whose square exceeds MAX_GRID_CELLS counts as unusable, and all side products are taken in
/// 64 bits before anything is allocated from them.
///
/// Static operations keep no state except the headset's LITE shader variant, made once per run. The node
/// path (`build`) has one child mesh instance "TerrainMesh"; no game scene uses it.
class VtmapTerrain : public engine::Node3D
{
public:
    static constexpr int SLOT_COUNT = 20;
    /// Base colours of the 20 slots, all white: the layer textures carry the colour.
    static constexpr std::array<engine::Color, SLOT_COUNT> MATERIAL_COLORS = [] {
        std::array<engine::Color, SLOT_COUNT> c{};
        c.fill(engine::Color{1.0, 1.0, 1.0, 1.0});
        return c;
    }();
    static constexpr double SHADING_LOW = 0.58;
    static constexpr double SHADING_HIGH = 1.28;
    static constexpr engine::Vector3 RELIEF_SUN{0.45, 0.75, 0.5};
    static constexpr double LIGHT_LOW = 0.62;
    static constexpr double LIGHT_HIGH = 1.22;
    static constexpr double LIGHT_T0 = 0.15;
    static constexpr double LIGHT_T1 = 0.95;
    static constexpr double SHADE_MIN = 0.4;
    static constexpr double SHADE_MAX = 1.35;
    static constexpr std::string_view SPLAT_SHADER = "shaders/terrain_splat";
    static constexpr double TILE_SIZE = 3.0;
    /// Largest grid (material or height) a terrain block may describe: 4096 × 4096 cells.
    static constexpr int64_t MAX_GRID_SIDE = 4096;
    static constexpr uint64_t MAX_GRID_CELLS = static_cast<uint64_t>(MAX_GRID_SIDE) * MAX_GRID_SIDE;
    static constexpr std::string_view NODE_MESH = "TerrainMesh";

    VtmapTerrain();

    /// The node path's tolerant heights: N² values (index z·N + x), lo + v / 65535 · (hi − lo) with
    /// `min_height_m` 0 and `max_height_m` 1 by default and hi ≤ lo corrected to lo + 1; samples beyond the
    /// data are 0. Empty when N < 2 or N² exceeds MAX_GRID_CELLS.
    [[nodiscard]] static std::vector<float> decode_heights(const engine::Dictionary& terrain);
    /// The M² material ids (a byte of 20 or more reads as 0; missing bytes 0); empty when M < 2.
    [[nodiscard]] static std::vector<uint8_t> decode_materials(const engine::Dictionary& terrain);
    /// The second ids (20 or more read as 0) and weights, each exactly M² bytes, or empty.
    [[nodiscard]] static TerrainMix decode_mix(const engine::Dictionary& terrain);
    /// M: `material_resolution` when it is a number, else `resolution` (integer parts); a side whose
    /// square exceeds MAX_GRID_CELLS (or that is not finite) gives 0, which counts as below 2.
    [[nodiscard]] static int64_t material_resolution(const engine::Dictionary& terrain);
    /// The side of a square id list (round √count when at least 2 and squaring back to the count), else res.
    [[nodiscard]] static int64_t mat_res_of(std::span<const uint8_t> mats, int64_t res);
    /// The slot of height point (x, z) of an N = res grid from an M = mres grid: cell
    /// (round(x · (M − 1) / (N − 1)), ...) capped at M − 1; 0 when mres < 2, res < 2 or too few ids.
    [[nodiscard]] static int material_at_height_point(std::span<const uint8_t> mats, int64_t mres,
                                                      int64_t res, int64_t x, int64_t z);
    /// The vertex colour of a point of height h on a map spanning hmin..hmax with surface normal `normal`.
    [[nodiscard]] static engine::Color cell_color(int mat_id, double h, double hmin, double hmax,
                                                  const engine::Vector3& normal = {0.0, 1.0, 0.0});
    /// The terrain material, with the arrays resource loaded from the game package (see the overload).
    [[nodiscard]] static std::shared_ptr<engine::Material>
    make_terrain_material(std::span<const uint8_t> mats = {}, int64_t res = 0, double size_x = 0.0,
                          double size_z = 0.0, const TerrainMix& mix = {});
    /// The terrain material from the given arrays: when both lists hold 20 layers of one size, format and
    /// level count (`TerrainArrays::layers_consistent`), the splat shader material
    /// with all its parameters (also when the shader is missing, then without a program); otherwise the
    /// vertex-colour material (albedo from the vertex colour, roughness 1, no specular).
    [[nodiscard]] static std::shared_ptr<engine::Material>
    make_terrain_material_from(const TerrainArrays* arrays, std::span<const uint8_t> mats, int64_t res,
                               double size_x, double size_z, const TerrainMix& mix);
    /// Headset builds: the splat shader gets the LITE variant (its source behind "#define LITE").
    static void set_lite_variant(bool lite);

    /// Builds or clears this node's own terrain mesh (smooth normals, cells split along the b–c diagonal).
    /// An unusable block removes the mesh with the warning
    /// "VtmapTerrain: terrain-Block unbrauchbar (res=%d, %d Höhen) — kein Mesh.".
    void build(const engine::Dictionary& terrain);
    [[nodiscard]] engine::MeshInstance3D* mesh_instance() const;
    [[nodiscard]] const TerrainMix& blend_layers() const { return _mix; }

protected:
    void _ready() override;

private:
    engine::MeshInstance3D* _ensure_mesh();
    TerrainMix _mix;
};

}  // namespace game
