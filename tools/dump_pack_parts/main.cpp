// dump_pack_parts [--package-dir=PATH] [-- OUTPUT]: writes the movable parts of the pack weapons' prefab
// scenes as JSON (default "parts.json") and prints "DUMP ok: <n> Waffen -> <path>".
#include "tools/dump_pack_parts/pack_parts_tool.h"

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
    const tools::PackPartsRun run = tools::PackPartsTool::run(*context);
    std::fputs(run.out.c_str(), stdout);
    std::fputs(run.err.c_str(), stderr);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
    {
        return 1;
    }
    return run.exit_code;
}
