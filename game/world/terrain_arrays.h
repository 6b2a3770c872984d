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

struct TerrainArraysLoad;

/// The stored resource of the terrain layers: layer i of both lists is material slot i. The offline tools
/// `build_terrain_arrays` and `upgrade_terrain_mipmaps` write it into the game package; its container is
/// described in docs/file-formats.md. The reader is bounded: counts, sizes, formats, level counts and byte
/// lengths must agree with each other and with the file's length, else the file is refused whole.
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

    static constexpr std::string_view FILE_MAGIC = "VTTA";
    static constexpr uint32_t FILE_VERSION = 1;
    /// Most images one list may hold.
    static constexpr uint32_t MAX_LAYERS = 256;
    /// Largest file the reader takes in (the 40 mipmapped 1024² layers take about 28 MB).
    static constexpr uint64_t MAX_FILE_BYTES = 1ULL << 30;

    /// The resource at the package path, or null when no regular file is there or it does not load. A
    /// loaded file is kept for the run while its size and modification time stay the same.
    [[nodiscard]] static std::shared_ptr<const TerrainArrays> load(std::string_view package_path);
    /// Reads a resource file (the tools' read-back); the message names the path and the reason.
    [[nodiscard]] static TerrainArraysLoad load_file(const std::string& path);
    /// The resource from the bytes of its file.
    [[nodiscard]] static TerrainArraysLoad parse(std::string_view bytes);
    /// The bytes of the resource's file.
    [[nodiscard]] std::string serialize() const;
    /// Whether both lists hold `count` layers of one size, format and level count (what one texture
    /// array of each list needs, and both the same).
    [[nodiscard]] bool layers_consistent(size_t count) const;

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

struct TerrainArraysLoad
{
    bool ok = false;
    std::string message;  ///< German reason, when not ok
    std::shared_ptr<TerrainArrays> arrays;
};

}  // namespace game
