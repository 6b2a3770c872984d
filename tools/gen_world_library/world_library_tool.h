// The generator of the object library, its collision files, its models and the example map.
#pragma once

#include "engine/core/variant.h"
#include "tools/gen_world_library/package_writer.h"

#include <string>
#include <vector>

namespace tools {

/// The library document (`objects` record) exactly as written to library/objects.json.
[[nodiscard]] engine::Dictionary world_library_manifest();
/// The example map document: hilly terrain with material layers, water in a basin, library objects with
/// rotation, scale and tint, two spawn zones, bounds, weather and sky.
[[nodiscard]] engine::Dictionary example_map();
/// Adds the object library, its collision files, its models and the example map to the writer.
void add_world_library(PackageWriter& writer);

}  // namespace tools
