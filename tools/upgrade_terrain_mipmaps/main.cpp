// upgrade_terrain_mipmaps: adds the full mip chain to every layer of the terrain layer resource.
// No arguments of its own; the package folder comes from the engine's --package-dir (else the default).
#include "tools/upgrade_terrain_mipmaps/terrain_mip_upgrader.h"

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
        tools::TerrainMipUpgrader::run(package + "/" + std::string(tools::TerrainMipUpgrader::ARRAYS_PATH));
    std::fputs(run.out.c_str(), stdout);
    std::fputs(run.err.c_str(), stderr);
    std::fflush(stdout);
    return run.exit_code;
}
