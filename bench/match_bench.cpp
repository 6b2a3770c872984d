// Benchmarks of the match subsystem: the once-a-second join service discovery walk over a large tree, the
// mapping of a server's respawn offer, and the shaded minimap picture of a map arena.
#include "engine/core/node.h"
#include "engine/core/rng.h"
#include "engine/io/base64.h"
#include "game/bridge/match_bridge.h"
#include "game/net/join_service.h"
#include "game/world/vtmap_match_world.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using engine::Dictionary;

// Counts the root and the join service too. The root and the filler nodes may reach 19,999, which
// leaves the last place to the service added after the loops.
constexpr int TREE_NODES = 20000;
// Samples per side: 513 samples span 512 intervals, so the 512 m terrain below has one height per
// metre.
constexpr int RESOLUTION = 513;

/// 20,000 plain nodes, 100 groups of 200 in chains of 10, and one join service at the far end.
std::unique_ptr<engine::Node> large_tree()
{
    auto root = std::make_unique<engine::Node>();
    root->set_name("root");
    int made = 1;
    while (made < TREE_NODES - 1)
    {
        // A full group takes 201 nodes, itself and 20 chains of 10. After the root and 99 full
        // groups 19,900 nodes exist, so the 100th group gets only 98 below it: nine full chains
        // and one of 8. The limit is tested in each loop for that reason.
        engine::Node* group = root->create_child<engine::Node>("Group" + std::to_string(made));
        ++made;
        for (int i = 0; i < 20 && made < TREE_NODES - 1; ++i)
        {
            engine::Node* n = group;
            for (int d = 0; d < 10 && made < TREE_NODES - 1; ++d, ++made)
            {
                n = n->create_child<engine::Node>("N" + std::to_string(d));
            }
        }
    }
    root->create_child<game::JoinService>(game::JoinService::NODE_NAME);
    return root;
}

void BM_JoinServiceDiscoveryWalk(benchmark::State& state)
{
    // Built before the loop, so that only the walk is timed.
    const std::unique_ptr<engine::Node> root = large_tree();
    for (auto _ : state)
    {
        const auto found = game::MatchBridge::find_join_services(root.get());
        // A walk that misses the service, or reports more than one, must not pass as a fast
        // result. SkipWithError does not leave a range-based loop by itself, hence the break.
        if (found.size() != 1)
        {
            state.SkipWithError("join service not found");
            break;
        }
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["nodes"] = TREE_NODES;
}
BENCHMARK(BM_JoinServiceDiscoveryWalk)->Unit(benchmark::kMicrosecond);

/// A respawn offer of `range(0)` points mapped to spawn point entries: a flood of 8,000 costs what 64 cost.
void BM_RespawnOfferMapping(benchmark::State& state)
{
    engine::Array offer;
    for (int64_t i = 0; i < state.range(0); ++i)
    {
        offer.push_back(Dictionary{{"id", "P" + std::to_string(i)}, {"pos", engine::Array{1.0, 0.0, 2.0}}});
    }
    // Declared outside the loop because its size after the last pass becomes the "kept" counter,
    // to be compared between the runs with 64 and 8,000 points.
    std::vector<std::string> ids;
    for (auto _ : state)
    {
        const engine::Array entries = game::MatchBridge::map_spawn_points(offer, &ids);
        benchmark::DoNotOptimize(entries.size());
    }
    state.counters["kept"] = static_cast<double>(ids.size());
}
BENCHMARK(BM_RespawnOfferMapping)->Arg(64)->Arg(8000)->Unit(benchmark::kMicrosecond);

/// A 513 × 513 rough terrain of 512 m.
Dictionary large_terrain_map()
{
    // The fixed seed gives the same heights on every run, so timings stay comparable.
    engine::RandomNumberGenerator rng(5);
    std::string heights;
    heights.reserve(static_cast<size_t>(RESOLUTION) * RESOLUTION * 2);
    for (int i = 0; i < RESOLUTION * RESOLUTION; ++i)
    {
        const auto v = static_cast<uint16_t>(rng.randi_range(0, 65535));
        // Low byte first, whatever the byte order of the host: 0x1234 is stored as 0x34, 0x12.
        heights.push_back(static_cast<char>(v & 0xFF));
        heights.push_back(static_cast<char>(v >> 8));
    }
    return Dictionary{{"terrain", Dictionary{{"type", "heightmap"},
                                             {"resolution", RESOLUTION},
                                             {"size_x_m", 512.0},
                                             {"size_z_m", 512.0},
                                             {"min_height_m", -5.0},
                                             {"max_height_m", 60.0},
                                             {"heightmap_r16_b64", engine::base64_encode(heights)}}},
                      {"objects", engine::Array{}}};
}

void BM_MinimapImage160(benchmark::State& state)
{
    const Dictionary map = large_terrain_map();
    for (auto _ : state)
    {
        // Each pass builds a new arena off the clock, so the timed call is the first on its arena
        // and cannot profit from anything an earlier call left in it.
        state.PauseTiming();
        std::unique_ptr<game::VtmapMatchWorld> arena = game::VtmapMatchWorld::build_from_vtmap(map);
        state.ResumeTiming();
        const auto picture = arena->minimap_image(160);
        if (picture == nullptr)
        {
            state.SkipWithError("no picture");
            break;
        }
        benchmark::DoNotOptimize(picture.get());
        // Destroying the arena is kept out of the measured time as well.
        state.PauseTiming();
        arena.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MinimapImage160)->Unit(benchmark::kMillisecond);

}  // namespace
