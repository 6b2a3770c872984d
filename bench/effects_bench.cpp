// Benchmarks of the combat effects: one frame of the shot visuals with 200 shots in flight, and one remote
// shot's sound scheduling plus one acoustics probe on the example map's world.
#include "engine/core/clock.h"
#include "engine/core/scene_tree.h"
#include "engine/io/file_access.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/physics_space.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/resource_cache.h"
#include "game/catalog/game_package.h"
#include "game/effects/acoustics.h"
#include "game/effects/shot_visuals.h"
#include "game/world/vtmap_reader.h"
#include "game/world/vtmap_world.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

namespace game {
namespace {

constexpr double FRAME_S = 1.0 / 72.0;

/// The shot visuals with their frame step callable from the benchmark loop.
class BenchVisuals : public ShotVisuals
{
public:
    void frame(double delta) { _process(delta); }
};

/// One frame of 200 shots in flight, each on a 3 km polyline of 10 m segments with a kink every 100 m,
/// the camera 30 m off their lines (tracers shown, turned and sized every frame). The shots are made anew,
/// outside the timing, before they would reach the 6 s limit.
void BM_ShotVisualsFrame200Shots(benchmark::State& state)
{
    const std::string package = VT_BENCH_PACKAGE_DIR;
    set_game_package_dir(package);
    engine::VirtualClock clock;
    engine::SceneTree tree(clock);
    tree.extension<engine::ResourceCache>().set_package_dir(package);
    auto* camera = tree.root()->create_child<engine::Camera3D>("Camera");
    camera->set_position({30.0, 1.7, 0.0});
    camera->make_current();
    auto* visuals = tree.root()->create_child<BenchVisuals>("ShotVisuals");
    std::vector<engine::PackedVector3Array> paths;
    for (int s = 0; s < 200; ++s)
    {
        engine::PackedVector3Array path;
        for (int i = 0; i <= 300; ++i)
        {
            const double kink = (i / 10) % 2 == 0 ? 0.0 : 0.5;
            path.push_back({0.1 * s + kink, 1.5 + 0.01 * s, -10.0 * i});
        }
        paths.push_back(std::move(path));
    }
    auto spawn_all = [&] {
        tree.step(FRAME_S);  // frees the last round's nodes
        for (const engine::PackedVector3Array& path : paths)
        {
            visuals->_spawn_shot(7, path, CartridgeLibrary::Kind::RIFLE);
        }
    };
    spawn_all();
    int frames = 0;
    for (auto _ : state)
    {
        if (++frames > 300)  // 4.2 s of flight, 3.3 km at 780 m/s: before the first one ends
        {
            state.PauseTiming();
            for (int i = 0; i < visuals->get_child_count(); ++i)
            {
                visuals->get_child(i)->queue_free();
            }
            spawn_all();
            frames = 1;
            state.ResumeTiming();
        }
        visuals->frame(FRAME_S);
        benchmark::DoNotOptimize(visuals->shots().data());
    }
    state.counters["shots"] = static_cast<double>(visuals->shots().size());
}
BENCHMARK(BM_ShotVisualsFrame200Shots)->Unit(benchmark::kMicrosecond);

void add_match_layer(engine::Node* node)
{
    if (auto* body = dynamic_cast<engine::CollisionObject*>(node))
    {
        body->set_collision_layer(body->collision_layer() | Acoustics::RAY_MASK);
    }
    for (int i = 0; i < node->get_child_count(); ++i)
    {
        add_match_layer(node->get_child(i));
    }
}

/// One remote shot (a shooter 200 m away whose bullet passes 3 m from the listener: blast, echo search,
/// crack and whiz scheduled) and one probe (nine rays) from a spawn point of the example map's world on the
/// match layer. The tree runs a second every 64 shots, outside the timing, so the sounds play out.
void BM_RemoteShotAndProbeOnExampleMap(benchmark::State& state)
{
    const std::string package = VT_BENCH_PACKAGE_DIR;
    set_game_package_dir(package);
    const engine::ReadResult file = engine::read_file(package + "/maps/beispielkarte.vtmap");
    const VtmapLoadResult map = VtmapReader::parse(file.data);
    const std::vector<VtmapSpawnEntry> spawns = VtmapReader::all_spawns(map.data);
    if (!map.ok || spawns.empty())
    {
        state.SkipWithError("Beispielkarte nicht lesbar");
        return;
    }
    engine::VirtualClock clock;
    engine::SceneTree tree(clock);
    tree.extension<engine::ResourceCache>().set_package_dir(package);
    auto* world =
        tree.root()->add_child(VtmapWorld::build_from_data(map.data, VtmapWorld::load_manifest(), false));
    add_match_layer(world);
    const engine::Vector3 listener = spawns[0].pos + engine::Vector3{0.0, 1.7, 0.0};
    auto* camera = tree.root()->create_child<engine::Camera3D>("Camera");
    camera->set_position(listener);
    camera->make_current();
    auto* acoustics = static_cast<Acoustics*>(tree.add_service(std::make_unique<Acoustics>()));
    tree.step(FRAME_S);
    engine::PhysicsSpace::of(tree).flush();
    // From 200 m east of the listener, 1 m above its head, westwards past it at 3 m.
    const engine::Vector3 src = listener + engine::Vector3{200.0, 1.0, 3.0};
    const engine::PackedVector3Array path{src, src + engine::Vector3{-400.0, -2.0, 0.0}};
    int shots = 0;
    for (auto _ : state)
    {
        acoustics->remote_shot(path);
        acoustics->probe_environment();
        if (++shots % 64 == 0)
        {
            state.PauseTiming();
            for (int i = 0; i < 60; ++i)
            {
                tree.step(1.0 / 60.0);
            }
            state.ResumeTiming();
        }
    }
    state.counters["enclosure"] = acoustics->enclosure;
    state.counters["mean_hit_dist_m"] = acoustics->mean_hit_dist;
}
BENCHMARK(BM_RemoteShotAndProbeOnExampleMap)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace game
