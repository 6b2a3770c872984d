// Start-up checks of the executable: settings it narrows and the user data folder it needs.
#pragma once

#include "engine/core/platform.h"
#include "engine/core/project_settings.h"
#include "engine/io/file_access.h"

#include <string>

namespace engine {

/// The physics rate from `physics/ticks_per_second`: a whole number from 1 to INT32_MAX. Anything else (out
/// of range, a real, text) is refused with one warning and the default rate stays.
[[nodiscard]] int physics_ticks_from_settings(const ProjectSettings& settings);

/// Creates the user data folder when missing. Not ok, with a German message naming the folder, when it
/// names a file or cannot be created; the executable then refuses to start.
[[nodiscard]] IoResult prepare_user_data_dir(const std::string& dir);

/// Whether the terrain's splat shader runs as its LITE variant: on the headset's Android system only. The
/// executable hands this to `VtmapTerrain::set_lite_variant` before the first scene, so every terrain of
/// the run, a test run's included, gets the same variant.
[[nodiscard]] bool terrain_lite_variant(const Platform& platform);

}  // namespace engine
