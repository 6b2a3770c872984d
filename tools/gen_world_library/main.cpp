// gen_world_library <package folder> <weapon data folder>: writes every generated file of the game package
// (object library and its models, example map, weapon models and pieces, bodies, explosives, textures,
// sounds). VT_GEN_JOBS sets the number of threads (default 4).
#include "tools/gen_world_library/package_tool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "gen_world_library: Aufruf: gen_world_library <Paketordner> <Waffendatenordner>\n");
        return 1;
    }
    int threads = 4;
    if (const char* jobs = std::getenv("VT_GEN_JOBS"))
    {
        threads = std::max(1, std::atoi(jobs));
    }
    const auto start = std::chrono::steady_clock::now();
    const tools::PackageRun run = tools::write_package(argv[1], argv[2], threads);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const std::string& line : run.errors)
    {
        std::fprintf(stderr, "gen_world_library: %s\n", line.c_str());
    }
    std::printf("gen_world_library: %d Dateien (%d geschrieben, %d unverändert), %zu Fehler, %.1f s\n", run.files,
                run.written, run.unchanged, run.errors.size(), seconds);
    if (std::getenv("VT_GEN_TIMES") != nullptr)
    {
        for (const auto& [time, path] : run.slowest)
        {
            std::printf("  %6.2f s  %s\n", time, path.c_str());
        }
    }
    return run.errors.empty() ? 0 : 1;
}
