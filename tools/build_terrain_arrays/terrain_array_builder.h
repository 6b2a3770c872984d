// TerrainArrayBuilder: builds the terrain layer resource from the 20 albedo and 20 normal source images.
#pragma once

#include "engine/io/etc2.h"
#include "engine/io/image.h"

#include <functional>
#include <string>
#include <string_view>

namespace tools {

/// What one run of a terrain tool printed and how it ended.
struct TerrainToolRun
{
    int exit_code = 0;  ///< 0 after a written, verified resource; 1 after a failure that stops the tool
    std::string out;    ///< standard output: the OK line
    std::string err;    ///< standard error: one German line per failure
};

/// The build step of the terrain arrays: loads "albedo_%02d.png" and "normal_%02d.png" for slots 0 to 19,
/// resizes each to the target size with Lanczos filtering (unless it has it), compresses it as ETC2 RGB,
/// saves the resource atomically and reads it back.
///
/// It writes nothing when any source is missing or unreadable, or when any layer fails to compress: one
/// texture array needs one size and format in every layer, so a half-compressed resource is never saved.
class TerrainArrayBuilder
{
public:
    static constexpr std::string_view SRC_DIR = "assets/textures/terrain/source";
    static constexpr std::string_view OUT_PATH = "assets/textures/terrain/terrain_arrays";
    static constexpr int LAYER_COUNT = 20;
    static constexpr int TARGET_SIZE = 1024;

    using Compressor = std::function<engine::ImageConvertResult(const engine::Image&)>;

    TerrainArrayBuilder() = delete;

    /// One run over `source_dir`, writing `out_path` (whose folder is created when missing). `compress`
    /// stands in for the ETC2 encoder in tests.
    [[nodiscard]] static TerrainToolRun run(const std::string& source_dir, const std::string& out_path,
                                            int target_size = TARGET_SIZE,
                                            const Compressor& compress = engine::compress_etc2_rgb);
};

}  // namespace tools
