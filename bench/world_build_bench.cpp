// Building the world of the example map from a parsed document: terrain mesh and collider, water, library
// objects with models and colliders. Reports the peak resident memory of the process as a counter.
#include "engine/core/clock.h"
#include "engine/core/scene_tree.h"
#include "engine/io/file_access.h"
#include "engine/scene/resource_cache.h"
#include "game/catalog/game_package.h"
#include "game/world/vtmap_reader.h"
#include "game/world/vtmap_world.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

void BM_BuildExampleWorld(benchmark::State& state)
{
    const std::string package = VT_BENCH_PACKAGE_DIR;
    game::set_game_package_dir(package);
    const engine::ReadResult file = engine::read_file(package + "/maps/beispielkarte.vtmap");
    const game::VtmapLoadResult map = game::VtmapReader::parse(file.data);
    if (!map.ok)
    {
        state.SkipWithError("Beispielkarte nicht lesbar");
        return;
    }
    const engine::Dictionary manifest = game::VtmapWorld::load_manifest();
    engine::VirtualClock clock;
    engine::SceneTree tree(clock);
    auto& cache = tree.extension<engine::ResourceCache>();
    cache.set_package_dir(package);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    for (auto _ : state)
    {
        std::unique_ptr<game::VtmapWorld> world =
            game::VtmapWorld::build_from_data(map.data, manifest, true, &cache);
        benchmark::DoNotOptimize(world.get());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["peak_before_builds_MiB"] = static_cast<double>(before.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_BuildExampleWorld)->Unit(benchmark::kMillisecond);

}  // namespace
