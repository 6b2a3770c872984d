// The package generator: every model, picture, sound and data file of the game package that is not
// hand-authored, made from code and from the weapon data under assets/weapons.
#pragma once

#include "tools/gen_world_library/package_writer.h"

#include <string>
#include <vector>

namespace tools {

/// The list of every generated file, written last (also when nothing changed): the build's mark that the
/// package is complete. Removed when a run fails.
inline constexpr const char* PACKAGE_STAMP = "generated_files.txt";

/// Adds every generated file to the writer. `weapons_dir` is the folder holding `defs/` and
/// `attach/catalog.json` (the repository's assets/weapons). Input that cannot be read or makes no sense adds
/// an error line (German) and leaves its files out.
void add_package(PackageWriter& writer, const std::string& weapons_dir, std::vector<std::string>& errors);

struct PackageRun
{
    int files = 0;
    int written = 0;
    int unchanged = 0;
    std::vector<std::string> errors;
    std::vector<std::pair<double, std::string>> slowest;  ///< the ten slowest files with their seconds
};

/// Generates the package below `package_dir` on `threads` threads and writes the stamp when everything
/// succeeded; on any error the stamp is removed.
[[nodiscard]] PackageRun write_package(const std::string& package_dir, const std::string& weapons_dir,
                                       int threads);

}  // namespace tools
