// ClientVersion: the one definition of the client's version, the project setting every reader takes it from.
#pragma once

#include <string>
#include <string_view>

namespace engine {
class ProjectSettings;
class SceneTree;
}  // namespace engine

namespace game {

/// The client version is the project setting `veltrane/client_version` with the default "0.1.0", which the
/// executable registers before the first scene. The master hello and the join request send it, the wrist
/// menu and the server browser's version message show it.
struct ClientVersion
{
    static constexpr std::string_view SETTING = "veltrane/client_version";
    static constexpr std::string_view DEFAULT = "0.1.0";

    /// Registers the setting's default (an override from a config file stays).
    static void register_default(engine::ProjectSettings& settings);
    /// The setting's text in the tree's context; `absent` without a context, without the setting or when it
    /// is empty.
    [[nodiscard]] static std::string read(const engine::SceneTree* tree, std::string_view absent);
};

}  // namespace game
