// MockMode: whether the network client answers from built-in data instead of the master.
#pragma once

namespace engine {
struct EngineContext;
class SceneTree;
}  // namespace engine

namespace game {

/// The mock switch. No state; read once by its users when they enter the tree.
class MockMode
{
public:
    static constexpr const char* SWITCH = "--mock";
    static constexpr const char* SETTING = "veltrane/mock_mode";

    MockMode() = delete;

    /// True when the program's own arguments (after the engine's) hold "--mock"; otherwise the project
    /// setting `veltrane/mock_mode` read as a flag, false when it is not set or there is no context.
    [[nodiscard]] static bool enabled(const engine::EngineContext* context);
    [[nodiscard]] static bool enabled(const engine::SceneTree& tree);
};

}  // namespace game
