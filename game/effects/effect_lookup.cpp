/*
 * Stateless lookups for effect code. Each walks from a node or a package path to what it needs and
 * answers null, or "Master" for the bus, as soon as a step on the way is absent, so callers test
 * the result and not the tree. Nothing is kept between calls, so each answer holds for that moment
 * only.
 */
#include "game/effects/effect_lookup.h"

#include "engine/audio/audio_loader.h"
#include "engine/audio/audio_server.h"
#include "engine/core/scene_tree.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/viewport.h"
#include "game/catalog/game_package.h"
#include "game/effects/acoustics.h"
#include "game/net/combat_net.h"

namespace game {

CombatNet* root_combat_net(const engine::Node* node)
{
    const engine::SceneTree* tree = node != nullptr ? node->get_tree() : nullptr;
    if (tree == nullptr || tree->root() == nullptr)
    {
        return nullptr;
    }
    // The cast also gives null for a child that has this name but another type.
    return dynamic_cast<CombatNet*>(tree->root()->find_child(CombatNet::NODE_NAME));
}

std::string effects_bus(const engine::Node* node)
{
    engine::SceneTree* tree = node != nullptr ? node->get_tree() : nullptr;
    // A negative index means that no such bus exists.
    if (tree != nullptr && engine::AudioServer::of(*tree).get_bus_index(Acoustics::BUS_NAME) >= 0)
    {
        return std::string(Acoustics::BUS_NAME);
    }
    return "Master";
}

engine::Camera3D* current_camera(const engine::Node* node)
{
    const engine::Viewport* view = node != nullptr ? engine::viewport_of(node) : nullptr;
    return view != nullptr ? view->get_camera_3d() : nullptr;
}

std::shared_ptr<engine::AudioStream> load_package_sound(std::string_view package_path)
{
    const std::optional<std::string> file = game_package_file(package_path);
    if (!file || !game_package_has(package_path))
    {
        return nullptr;
    }
    engine::AudioLoadResult loaded = engine::load_audio_file(*file);
    return loaded.ok ? loaded.stream : nullptr;
}

}  // namespace game
