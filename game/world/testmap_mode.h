// TestmapMode: whether the command line asks for a desktop test run of a map, and which map it names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {
struct EngineContext;
class SceneTree;
}  // namespace engine

namespace game {

inline constexpr std::string_view SWITCH_TESTMAP = "--testmap";
inline constexpr std::string_view SWITCH_TESTMAP_SMOKE = "--testmap-smoke";
inline constexpr std::string_view SWITCH_MOCK_MASTER = "--mock-master";

/// What the test-run switches ask for.
struct TestmapInfo
{
    std::string testmap;       ///< absolute path of the map document; "" when no test run was asked for
    bool smoke = false;        ///< --testmap-smoke: quit with status 0 half a second after loading
    bool mock_master = false;  ///< --mock-master: accepted and reported; nothing acts on it

    bool operator==(const TestmapInfo&) const = default;
};

/// Reads the test-run switches from the user arguments (those after the engine's "--"). The map editor starts
/// the client with a map path; while a test run is active the hub only switches to the test-run scene, the
/// match bridge idles and the weapon walls stay empty. Static only: every question reads the arguments anew.
///
/// The raw argument list is read here, not CommandLine's "--x v" values: "--testmap" takes the next argument
/// as its path whatever it looks like, and that argument is then examined again in its own turn.
class TestmapMode
{
public:
    TestmapMode() = delete;

    /// Walks `args` in order:
    /// - "--testmap" followed by an argument: testmap = that argument resolved (a trailing "--testmap" is
    ///   ignored); the argument is examined again, so "--testmap --testmap-smoke" names a file of that name
    ///   and also turns smoke on;
    /// - "--testmap=<path>": testmap = the rest resolved;
    /// - "--testmap-smoke": smoke on; "--mock-master": mock_master on;
    /// - everything else is ignored ("--mock" is no test run). A later switch overrides an earlier one.
    /// An absolute path is used unchanged; a relative one is joined, as it is ("../x" included), to the
    /// absolute form of `package_dir`, the client's project folder.
    [[nodiscard]] static TestmapInfo parse_args(const std::vector<std::string>& args,
                                                std::string_view package_dir);
    /// parse_args of the run's user arguments against its package folder; no test run without a context.
    [[nodiscard]] static TestmapInfo info(const engine::EngineContext* context);
    [[nodiscard]] static TestmapInfo info(const engine::SceneTree& tree);
    /// True when info() names a map.
    [[nodiscard]] static bool active(const engine::EngineContext* context);
    [[nodiscard]] static bool active(const engine::SceneTree& tree);
};

}  // namespace game
