// EngineContext: per-run services a tree hands to its nodes (settings, command line, paths, platform).
#pragma once

#include "engine/core/command_line.h"
#include "engine/core/platform.h"
#include "engine/core/project_settings.h"
#include "engine/core/user_paths.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// Everything one run of the engine knows about its configuration and surroundings. Owned by the app
/// (shared with each SceneTree via set_context()); no globals, so several trees may run side by side.
struct EngineContext
{
    ProjectSettings settings;
    CommandLine command_line;
    UserPaths paths;
    Platform platform;
    /// The run's environment variables (a copy of what make_engine_context was given); null in a context
    /// built by hand, which env() then answers as empty.
    std::shared_ptr<const ProcessEnvironment> environment;

    /// The run's environment; an empty one when none was kept.
    [[nodiscard]] const ProcessEnvironment& env() const;
};

/// Builds a context from the arguments (without the program name) and the environment, which it keeps (a
/// copy): the command line, the engine's default settings, and the two folders (--user-data-dir /
/// --package-dir, else XDG_DATA_HOME and HOME for user data and "<exe_dir>/package" for the package). The app
/// passes the executable's folder; without it the package is "./package".
std::shared_ptr<EngineContext> make_engine_context(std::vector<std::string> args,
                                                   const ProcessEnvironment& env,
                                                   std::string_view exe_dir = {});

}  // namespace engine
