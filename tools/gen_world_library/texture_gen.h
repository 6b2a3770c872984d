// The generated pictures of the game package: the 40 terrain source images, the sky panoramas, and the
// weapon palette, reticle and laser textures.
#pragma once

#include "engine/io/image.h"
#include "tools/gen_world_library/package_writer.h"

#include <string>

namespace tools {

inline constexpr int TERRAIN_LAYERS = 20;
inline constexpr int TERRAIN_SOURCE_SIZE = 1024;
inline constexpr const char* TERRAIN_SOURCE_DIR = "assets/textures/terrain/source";

/// Slot `layer`'s albedo (RGB8) and normal (RGB8, tangent space, +Z out of the surface) pictures, both
/// `size` × `size` and seamless when tiled.
[[nodiscard]] engine::Image terrain_albedo(int layer, int size = TERRAIN_SOURCE_SIZE);
[[nodiscard]] engine::Image terrain_normal(int layer, int size = TERRAIN_SOURCE_SIZE);

/// The equirectangular picture of catalog sky `index` (0 = the pack panorama), width × width / 2.
[[nodiscard]] engine::Image sky_panorama(int index, int width);

/// The weapon palette: 8 × 8 flat swatches of 32 pixels. `palette_uv(i)` is the centre of swatch i.
inline constexpr int PALETTE_SIZE = 256;
inline constexpr int PALETTE_SWATCHES = 8;
[[nodiscard]] engine::Image weapon_palette();

/// Adds every picture to the writer.
void add_textures(PackageWriter& writer);

}  // namespace tools
