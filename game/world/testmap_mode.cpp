// Test-run switches: raw user-argument walk and map path resolution against the package folder.
#include "game/world/testmap_mode.h"

#include "engine/core/engine_context.h"
#include "engine/core/scene_tree.h"

#include <filesystem>
#include <system_error>

namespace game {

namespace {

namespace fs = std::filesystem;

/// An absolute path as given; a relative one joined to the package folder's absolute form. The join is
/// deliberately plain: the map editor names a file of its own choosing, so ".." is not refused here.
std::string resolve_map_path(std::string_view arg, std::string_view package_dir)
{
    const fs::path path{std::string(arg)};
    if (path.is_absolute())
    {
        return std::string(arg);
    }
    std::error_code ec;
    fs::path base = fs::absolute(fs::path{std::string(package_dir)}, ec);
    if (ec)
    {
        base = fs::path{std::string(package_dir)};
    }
    return (base / path).string();
}

}  // namespace

TestmapInfo TestmapMode::parse_args(const std::vector<std::string>& args, std::string_view package_dir)
{
    TestmapInfo result;
    const std::string testmap_eq = std::string(SWITCH_TESTMAP) + "=";
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& arg = args[i];
        if (arg == SWITCH_TESTMAP)
        {
            // The path is peeked, not consumed: the next turn of the loop looks at it again.
            if (i + 1 < args.size())
            {
                result.testmap = resolve_map_path(args[i + 1], package_dir);
            }
        }
        else if (arg.starts_with(testmap_eq))
        {
            result.testmap = resolve_map_path(std::string_view(arg).substr(testmap_eq.size()), package_dir);
        }
        else if (arg == SWITCH_TESTMAP_SMOKE)
        {
            result.smoke = true;
        }
        else if (arg == SWITCH_MOCK_MASTER)
        {
            result.mock_master = true;
        }
    }
    return result;
}

TestmapInfo TestmapMode::info(const engine::EngineContext* context)
{
    if (context == nullptr)
    {
        return {};
    }
    return parse_args(context->command_line.user_args(), context->paths.package_dir());
}

TestmapInfo TestmapMode::info(const engine::SceneTree& tree)
{
    return info(tree.context());
}

bool TestmapMode::active(const engine::EngineContext* context)
{
    return !info(context).testmap.empty();
}

bool TestmapMode::active(const engine::SceneTree& tree)
{
    return active(tree.context());
}

}  // namespace game
