// gen_world_library <package folder>: writes the object library, its models and the example map.
#include "tools/gen_world_library/world_library_tool.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "gen_world_library: Aufruf: gen_world_library <Paketordner>\n");
        return 1;
    }
    const tools::WorldLibraryResult result = tools::write_world_library(argv[1]);
    for (const std::string& line : result.errors)
    {
        std::fprintf(stderr, "gen_world_library: %s\n", line.c_str());
    }
    std::printf("gen_world_library: %d Objekte, %d Kollisionsdateien, %d Modelle geschrieben\n",
                result.objects, result.collision_files, result.models);
    return result.errors.empty() ? 0 : 1;
}
