// Hub: start-up order of the hub scene (so far the test-run switch).
#include "game/hub/hub.h"

#include "game/world/testmap_mode.h"

#include "engine/core/scene_tree.h"

namespace game {

Hub::Hub()
    : engine::Node3D(NODE_NAME)
{
}

void Hub::register_scene(engine::SceneRegistry& registry)
{
    registry.register_scene(SCENE_PATH, []() { return std::make_unique<Hub>(); });
}

void Hub::_ready()
{
    if (_started)
    {
        return;
    }
    _started = true;
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return;
    }
    // A test run started by the map editor brings up nothing of the hub: no XR, no menus, no bodies.
    if (TestmapMode::active(*tree))
    {
        _test_run = true;
        tree->change_scene(TESTMAP_SCENE_PATH);
        return;
    }
}

}  // namespace game
