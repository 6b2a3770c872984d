// Settings: the brightness step on the scene's environment or the service's own environment node.
// Kept apart from the rest of the service: the 3D environment and the process environment share a name.
#include "game/player/settings.h"

#include "engine/core/scene_tree.h"
#include "engine/render/environment.h"
#include "engine/scene/world_environment.h"

#include <algorithm>
#include <memory>

namespace game {

engine::WorldEnvironment* Settings::_find_environment_node(engine::Node* node)
{
    if (auto* env = dynamic_cast<engine::WorldEnvironment*>(node); env != nullptr && env->environment())
    {
        return env;
    }
    // Last child first, each child's subtree whole before the next.
    for (int i = node->get_child_count() - 1; i >= 0; --i)
    {
        if (engine::WorldEnvironment* found = _find_environment_node(node->get_child(i)))
        {
            return found;
        }
    }
    return nullptr;
}

void Settings::_apply_brightness()
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return;
    }
    const double brightness = std::clamp(get_number(K_BRIGHTNESS), 0.5, 1.5);
    if (engine::Node* scene = tree->current_scene())
    {
        if (engine::WorldEnvironment* env = _find_environment_node(scene))
        {
            env->environment()->adjustment_enabled = true;
            env->environment()->adjustment_brightness = brightness;
            return;
        }
    }
    auto* own = dynamic_cast<engine::WorldEnvironment*>(_brightness_node.get());
    if (own == nullptr)
    {
        auto node = std::make_unique<engine::WorldEnvironment>(BRIGHTNESS_NODE_NAME);
        auto environment = std::make_shared<engine::Environment>();
        // Draws no background of its own: it only adjusts what the world draws.
        environment->background_mode = engine::Environment::BackgroundMode::KEEP;
        node->set_environment(std::move(environment));
        own = node.get();
        _brightness_node = engine::NodeRef(own);
        _pending_brightness_node = std::move(node);
        // Added at the end of the frame: during start-up the root is still being filled with services.
        tree->call_deferred(this, [this] {
            if (_pending_brightness_node != nullptr && get_tree() != nullptr)
            {
                get_tree()->root()->add_child(std::move(_pending_brightness_node));
            }
        });
    }
    own->environment()->adjustment_enabled = true;
    own->environment()->adjustment_brightness = brightness;
}

}  // namespace game
