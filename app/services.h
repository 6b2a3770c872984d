// The global services of the executable and their fixed order under the root.
#pragma once

#include <memory>

namespace engine {
class ProjectSettings;
class SceneTree;
class SceneRegistry;
}  // namespace engine

namespace game {
class LogShipper;
}

namespace app {

/// Makes the log shipper. The executable makes it first of all, before the XR, audio and render back-ends
/// start, so that their lines are caught; it is added under the root last, by register_global_services().
[[nodiscard]] std::unique_ptr<game::LogShipper> make_log_shipper();

/// Adds the global services as fixed-name children of the root, in their fixed order, before the first scene:
/// `MatchState`, `MatchBridge`, `Weather` (binds MatchState's signals when ready), `Settings` (before
/// everything that links to its signals or its audio buses), `Voice`, `Party`, `Acoustics` (its "Gunshot" bus
/// sends to the settings' "SFX"), `MetaPlatform`, and the log shipper (null: none).
void register_global_services(engine::SceneTree& tree, std::unique_ptr<game::LogShipper> shipper);

/// Registers the defaults of the game's project settings that more than one reader takes: the client version
/// (`game::ClientVersion`). An override read before (from `override.cfg`) stays.
void register_project_settings(engine::ProjectSettings& settings);

/// Registers the page scenes of the party service's panel and the network's other pages.
void register_service_scenes(engine::SceneRegistry& registry);

}  // namespace app
