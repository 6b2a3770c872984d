// The mock switch: the game's own "--mock" argument, else a project setting.
#include "game/net/mock_mode.h"

#include "engine/core/engine_context.h"
#include "engine/core/scene_tree.h"

#include <algorithm>

namespace game {

bool MockMode::enabled(const engine::EngineContext* context)
{
    if (context == nullptr)
    {
        return false;
    }
    const std::vector<std::string>& args = context->command_line.user_args();
    if (std::find(args.begin(), args.end(), SWITCH) != args.end())
    {
        return true;
    }
    return context->settings.get(SETTING, false).as_bool(false);
}

bool MockMode::enabled(const engine::SceneTree& tree)
{
    return enabled(tree.context());
}

}  // namespace game
