// ClientVersion: the project setting's default and its readers.
#include "game/net/client_version.h"

#include "engine/core/engine_context.h"
#include "engine/core/project_settings.h"
#include "engine/core/scene_tree.h"

namespace game {

// Seeds the version setting with its built-in default and reads it back through the scene tree's
// context, giving the caller's fallback text when nothing usable is found.
void ClientVersion::register_default(engine::ProjectSettings& settings)
{
    settings.set_default(SETTING, std::string(DEFAULT));
}

std::string ClientVersion::read(const engine::SceneTree* tree, std::string_view absent)
{
    const engine::EngineContext* context = tree != nullptr ? tree->context() : nullptr;
    if (context == nullptr)
    {
        return std::string(absent);
    }
    const engine::Variant value = context->settings.get(SETTING);
    const std::string* text = value.get_if<std::string>();
    // A null from get_if and an empty text both end in the fallback.
    return text != nullptr && !text->empty() ? *text : std::string(absent);
}

}  // namespace game
