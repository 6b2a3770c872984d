// export_pack_ammo [--package-dir=PATH] -- OUTPUT_DIR: writes the weapon pack's bullet scenes as GLB files
// into OUTPUT_DIR, one "export <file>" line each.
#include "tools/export_pack_ammo/export_pack_ammo.h"

#include "engine/core/command_line.h"
#include "engine/core/engine_context.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

// Builds an engine context from the process arguments, minus the program name, and from the
// executable's folder, then runs the export and passes on its texts and exit code. If the link to
// the executable cannot be read, the folder is an empty string.
int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const engine::RealEnvironment environment;
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::shared_ptr<engine::EngineContext> context = engine::make_engine_context(
        std::move(args), environment, ec ? std::string() : exe.parent_path().string());
    const tools::ExportPackAmmoRun run = tools::ExportPackAmmo::run(*context);
    std::fputs(run.out.c_str(), stdout);
    std::fputs(run.err.c_str(), stderr);
    // Buffered text may fail only at the flush, so lost output also ends with exit code 1.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
    {
        return 1;
    }
    return run.exit_code;
}
