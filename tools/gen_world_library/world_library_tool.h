// The generator of the object library, its collision files, its models and the example map.
#pragma once

#include "engine/core/variant.h"

#include <string>
#include <vector>

namespace tools {

struct WorldLibraryResult
{
    int objects = 0;
    int collision_files = 0;
    int models = 0;
    std::vector<std::string> errors;  ///< German, one per failed file
};

/// The library document (`objects` record) exactly as written to library/objects.json.
[[nodiscard]] engine::Dictionary world_library_manifest();
/// The example map document: hilly terrain with material layers, water in a basin, library objects with
/// rotation, scale and tint, two spawn zones, bounds, weather and sky.
[[nodiscard]] engine::Dictionary example_map();
/// Writes everything below `package_dir`; the same input gives the same bytes.
[[nodiscard]] WorldLibraryResult write_world_library(const std::string& package_dir);

}  // namespace tools
