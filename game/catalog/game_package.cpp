// The game package folder that the catalog classes read their data from.
#include "game/catalog/game_package.h"

#include "engine/core/user_paths.h"
#include "engine/io/file_access.h"

namespace game {

namespace {

std::string& package_dir_storage()
{
    // Built on the first call, so code that runs during static initialisation already finds
    // "package" here.
    static std::string dir = "package";
    return dir;
}

}  // namespace

void set_game_package_dir(std::string dir)
{
    package_dir_storage() = std::move(dir);
}

const std::string& game_package_dir()
{
    // This refers to the shared string itself, so a reference kept by a caller shows the new
    // folder after a later set_game_package_dir.
    return package_dir_storage();
}

std::optional<std::string> game_package_file(std::string_view package_path)
{
    const std::optional<std::string> rel = engine::UserPaths::normalize_relative(package_path);
    // An empty result is refused as well, since it would otherwise name the folder itself
    // ("package/").
    if (!rel || rel->empty())
    {
        return std::nullopt;
    }
    return game_package_dir() + "/" + *rel;
}

bool game_package_has(std::string_view package_path)
{
    const std::optional<std::string> file = game_package_file(package_path);
    return file && engine::file_exists(*file);
}

}  // namespace game
