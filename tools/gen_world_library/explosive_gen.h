// The grenade bodies and pins, the belt mine, and the shared grenade material.
#pragma once

#include "tools/gen_world_library/package_writer.h"

namespace tools {

inline constexpr const char* EXPLOSIVES_DIR = "assets/weapons/ithappy/explosives/";

/// Adds the seven grenade bodies, the six pins, `assets/weapons/ithappy/mine/mine1.glb` and the material file
/// `grenade_color.json`.
void add_explosives(PackageWriter& writer);

}  // namespace tools
