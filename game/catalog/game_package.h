// The game package folder that the catalog classes read their data from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace game {

/// The weapon registry and the attachment catalog are process-wide and have no tree to ask, so start-up
/// gives them the package folder once (`UserPaths::package_dir()`). Until then they read "package".
void set_game_package_dir(std::string dir);
[[nodiscard]] const std::string& game_package_dir();

/// The file path of a package path ("assets/weapons/defs/ar1.json"), or nothing when the package path is
/// unsafe (absolute, "..", NUL, backslash).
[[nodiscard]] std::optional<std::string> game_package_file(std::string_view package_path);

/// Whether a package path names a regular file of the package.
[[nodiscard]] bool game_package_has(std::string_view package_path);

}  // namespace game
