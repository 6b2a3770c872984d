// TerrainMipUpgrader: gives every layer of the stored terrain layer resource its full mip chain.
#pragma once

#include "tools/build_terrain_arrays/terrain_array_builder.h"

#include "engine/io/etc2.h"
#include "engine/io/image.h"

#include <functional>
#include <string>
#include <string_view>

namespace tools {

/// Why a layer got no mip chain.
enum class MipFailure
{
    NONE = 0,
    DECOMPRESS = 1,  ///< the stored level 0 could not be decompressed
    COMPRESS = 2,    ///< a level could not be compressed in the layer's format
    UNUSABLE = 3,    ///< the levels did not make an image with mip levels
};

struct MipChainResult
{
    MipFailure failure = MipFailure::NONE;
    engine::Image image;  ///< the layer with its levels, when no failure
};

/// The codec the mip tool uses; tests put stand-ins in.
struct MipCodec
{
    std::function<engine::ImageConvertResult(const engine::Image&)> decompress = engine::decompress_image;
    std::function<engine::ImageConvertResult(const engine::Image&)> compress = engine::compress_etc2_rgb;
};

/// The mip step of the terrain arrays: every albedo layer, then every normal layer, is rebuilt from its
/// level 0 with bilinear halvings down to 1 × 1, each level in the layer's own format (ETC2 RGB levels for
/// an ETC2 RGB layer, raw levels for a raw one); level 0 keeps its stored bytes. A layer that already has
/// levels is rebuilt the same way, so a second run writes the same file.
///
/// When any layer fails the tool saves nothing (the previous file stays as it was) and ends with 1: one
/// texture array needs one level count in every layer.
class TerrainMipUpgrader
{
public:
    static constexpr std::string_view ARRAYS_PATH = "assets/textures/terrain/terrain_arrays";

    using Codec = MipCodec;

    TerrainMipUpgrader() = delete;

    /// The layer with its full mip chain, or the reason it has none.
    [[nodiscard]] static MipChainResult mip_chain(const engine::Image& layer, const Codec& codec = {});
    /// One run over the resource file at `path`, saved over the same file.
    [[nodiscard]] static TerrainToolRun run(const std::string& path, const Codec& codec = {});
};

}  // namespace tools
