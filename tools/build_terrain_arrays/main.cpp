// build_terrain_arrays: builds the terrain layer resource of the game package from its source images.
// No arguments of its own; the package folder comes from the engine's --package-dir (else the default).
#include "tools/build_terrain_arrays/terrain_array_builder.h"

#include "engine/core/command_line.h"
#include "engine/core/engine_context.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const engine::RealEnvironment environment;
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::shared_ptr<engine::EngineContext> context = engine::make_engine_context(
        std::move(args), environment, ec ? std::string() : exe.parent_path().string());
    const std::string package = context->paths.package_dir();
    const tools::TerrainToolRun run =
        tools::TerrainArrayBuilder::run(package + "/" + std::string(tools::TerrainArrayBuilder::SRC_DIR),
                                        package + "/" + std::string(tools::TerrainArrayBuilder::OUT_PATH));
    std::fputs(run.out.c_str(), stdout);
    std::fputs(run.err.c_str(), stderr);
    std::fflush(stdout);
    return run.exit_code;
}
