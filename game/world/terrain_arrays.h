// TerrainArrays: the terrain's texture layers (20 albedo and 20 normal images) and the two encodings of a
// map's material grid as images: the material id image and the splat map.
#pragma once

#include "engine/io/image.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace game {

/// A texel rectangle of a splat map; a width or height of 0 or less means the whole map.
struct SplatRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

/// One decoded splat texel: the two strongest material ids with their weights (bytes / 255).
struct SplatTexel
{
    int id0 = 0;
    double w0 = 0.0;
    int id1 = 0;
    double w1 = 0.0;
};

/// The stored resource of the terrain layers: layer i of both lists is material slot i. The offline tools
/// that build and store it come separately; until a resource file is shipped, `load` finds none and the
/// terrain draws its vertex colours.
class TerrainArrays
{
public:
    /// Where the terrain material looks for the resource, a game package path.
    static constexpr std::string_view RESOURCE_PATH = "assets/textures/terrain/terrain_arrays";
    static constexpr int SPLAT_TEXELS_PER_CELL = 4;
    static constexpr int SPLAT_SIDE_MIN = 256;
    static constexpr int SPLAT_SIDE_MAX = 1024;
    static constexpr double SPLAT_TARGET_M_PER_TEXEL = 1.0;

    std::vector<engine::Image> albedo_images;
    std::vector<engine::Image> normal_images;
    double tile_size = 1.0;

    /// The resource at the package path, or null when no regular file is there or it does not load.
    [[nodiscard]] static std::shared_ptr<const TerrainArrays> load(std::string_view package_path);

    /// The side S of a splat map for a material grid of side `res` over a map of `map_size_m` metres: at
    /// least SPLAT_TEXELS_PER_CELL texels per cell and at most one metre per texel, a power of two from
    /// 256, capped at 1024.
    [[nodiscard]] static int splat_side_for(int64_t res, double map_size_m = 0.0);
    /// The splat texels (id0, w0, id1, w1 per texel, rows along z) of the whole map or of `rect`, cut at
    /// the map's edges; byte for byte the same as those texels of the whole map. Empty on bad input
    /// (res < 2, side < 1, fewer than res² ids).
    [[nodiscard]] static std::vector<uint8_t> build_splat_bytes(std::span<const uint8_t> mats, int64_t res,
                                                                int side, SplatRect rect = {});
    /// The texel at byte offset `texel_ofs`; zeros when the four bytes are not all there.
    [[nodiscard]] static SplatTexel decode_splat_texel(std::span<const uint8_t> bytes, size_t texel_ofs);
    /// The material id image: mres × mres single-channel bytes, pixel (x, z) = byte z·mres + x; a 2 × 2
    /// image of zeros when mres < 2 or `mats` is not mres² bytes long.
    [[nodiscard]] static engine::Image material_image(std::span<const uint8_t> mats, int64_t mres);
};

}  // namespace game
