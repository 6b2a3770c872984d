// The weapon models: complete models, base models and attachment pieces of the pack weapons, the M40, the
// knives, the fallback pistol, the bullets, the prefab scenes, and the pack folder's size table. Each
// complete model is the merge of its default assembly from the same pieces the attachment catalog names.
#pragma once

#include "engine/math/aabb.h"
#include "engine/math/vector3.h"
#include "tools/gen_world_library/package_writer.h"

#include <optional>
#include <string>
#include <vector>

namespace tools {

inline constexpr const char* WEAPON_SIZE_TABLE = "assets/weapons/ithappy/model_sizes.json";

/// Adds every weapon file. The definitions and the catalog are read from `weapons_dir` (defs/*.json and
/// attach/catalog.json); what cannot be read adds an error.
void add_weapons(PackageWriter& writer, const std::string& weapons_dir, std::vector<std::string>& errors);

}  // namespace tools
