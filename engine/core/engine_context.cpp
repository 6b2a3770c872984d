// make_engine_context: wires the command line's folder switches and the environment into UserPaths.
#include "engine/core/engine_context.h"

namespace engine {

// Decodes the command line first, because the folder switches found there feed the path resolution
// together with the environment and the executable's folder. The environment is cloned into the
// context, so the caller's object need not outlive this call.
std::shared_ptr<EngineContext> make_engine_context(std::vector<std::string> args,
                                                   const ProcessEnvironment& env, std::string_view exe_dir)
{
    auto context = std::make_shared<EngineContext>();
    context->command_line = CommandLine(std::move(args));
    const EngineOptions& options = context->command_line.options();
    UserPathsOptions path_options;
    path_options.user_data_dir = options.user_data_dir.value_or("");
    path_options.package_dir = options.package_dir.value_or("");
    path_options.exe_dir = std::string(exe_dir);
    context->paths = UserPaths::resolve(path_options, env);
    context->environment = env.clone();
    return context;
}

const ProcessEnvironment& EngineContext::env() const
{
    // Static, so the returned reference stays valid after the call.
    static const MapEnvironment empty;
    return environment != nullptr ? *environment : empty;
}

}  // namespace engine
