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

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

// Heap accounting for the peak memory of one build: every allocation carries its size in a header.
namespace {
std::atomic<size_t> g_heap_now{0};
std::atomic<size_t> g_heap_peak{0};
constexpr size_t HEADER = 16;
}  // namespace

void* operator new(size_t n)
{
    auto* p = static_cast<unsigned char*>(std::malloc(n + HEADER));
    if (p == nullptr)
    {
        throw std::bad_alloc();
    }
    *reinterpret_cast<size_t*>(p) = n;
    const size_t now = g_heap_now.fetch_add(n) + n;
    size_t peak = g_heap_peak.load();
    while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now))
    {
    }
    return p + HEADER;
}

void operator delete(void* ptr) noexcept
{
    if (ptr == nullptr)
    {
        return;
    }
    auto* p = static_cast<unsigned char*>(ptr) - HEADER;
    g_heap_now.fetch_sub(*reinterpret_cast<size_t*>(p));
    std::free(p);
}

void operator delete(void* ptr, size_t) noexcept
{
    operator delete(ptr);
}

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
    size_t build_peak = 0;
    for (auto _ : state)
    {
        const size_t base = g_heap_now.load();
        g_heap_peak.store(base);
        std::unique_ptr<game::VtmapWorld> world =
            game::VtmapWorld::build_from_data(map.data, manifest, true, &cache);
        benchmark::DoNotOptimize(world.get());
        build_peak = std::max(build_peak, g_heap_peak.load() - base);
    }
    // Heap in use at the build's highest point, the built world included (models loaded once, then cached).
    state.counters["build_heap_peak_MiB"] = static_cast<double>(build_peak) / (1024.0 * 1024.0);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_BuildExampleWorld)->Unit(benchmark::kMillisecond);

/// Tearing down a world of 100,000 placed library objects (walls and barriers with box colliders, no models)
/// that stands in a tree: every collider leaves the physics world. Only the removal is timed.
void BM_TearDownWorldOf100000Objects(benchmark::State& state)
{
    const std::string package = VT_BENCH_PACKAGE_DIR;
    game::set_game_package_dir(package);
    const engine::Dictionary manifest = game::VtmapWorld::load_manifest();
    constexpr int OBJECTS = 100000;
    const char* ids[] = {"wall_001", "wall_002", "barrier_001", "barrier_006"};
    engine::Array objects;
    for (int i = 0; i < OBJECTS; ++i)
    {
        objects.push_back(engine::Dictionary{
            {"id", ids[i % 4]},
            {"pos", engine::Array{(i % 300) * 6.0 - 900.0, 0.0, (i / 300) * 6.0 - 1000.0}}});
    }
    const engine::Dictionary data{{"format_version", 2}, {"objects", objects}};
    engine::VirtualClock clock;
    engine::SceneTree tree(clock);
    for (auto _ : state)
    {
        state.PauseTiming();
        engine::Node* world =
            tree.root()->add_child(game::VtmapWorld::build_from_data(data, manifest, false));
        state.ResumeTiming();
        std::unique_ptr<engine::Node> gone = tree.root()->remove_child(world);
        gone.reset();
    }
    state.counters["objects"] = OBJECTS;
}
BENCHMARK(BM_TearDownWorldOf100000Objects)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
