// Hub: the controller on the root of the start scene `scenes/hub/hub`.
#pragma once

#include "engine/scene/node_3d.h"

#include <string_view>

namespace engine {
class SceneRegistry;
}

namespace game {

/// The hub the game starts in. Its start-up runs once, when the node is ready. So far only its first step
/// exists: when the command line asks for a test run of a map, it switches the current scene to
/// `scenes/testmap` at the end of the frame and does nothing more.
class Hub : public engine::Node3D
{
public:
    static constexpr std::string_view SCENE_PATH = "scenes/hub/hub";
    static constexpr std::string_view NODE_NAME = "Hub";
    static constexpr std::string_view TESTMAP_SCENE_PATH = "scenes/testmap";

    Hub();

    /// Registers `scenes/hub/hub`.
    static void register_scene(engine::SceneRegistry& registry);

    /// Whether the start-up went to the test run.
    [[nodiscard]] bool switched_to_test_run() const { return _test_run; }

protected:
    void _ready() override;

private:
    bool _started = false;
    bool _test_run = false;
};

}  // namespace game
