// Benchmarks of the settings service (get_value per call, the rig's six per-frame reads, a saving set_value,
// which rewrites the whole file atomically) and of one rig frame in a match on the example map's world.
#include "engine/core/clock.h"

#include "bench/allocation_counter.h"
#include "engine/core/engine_context.h"
#include "engine/core/scene_tree.h"
#include "engine/io/file_access.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_space.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_server.h"
#include "game/catalog/game_package.h"
#include "game/match/match_state.h"
#include "game/player/controls_map.h"
#include "game/player/player_rig.h"
#include "game/player/rig_nodes.h"
#include "game/player/settings.h"
#include "game/world/vtmap_reader.h"
#include "game/world/vtmap_world.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace game {
namespace {

/// A tree with the settings service over a fresh user data folder, removed afterwards.
struct SettingsBench
{
    SettingsBench()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vt_settings_bench_XXXXXX").string();
        folder = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
        auto context = std::make_shared<engine::EngineContext>();
        context->paths.set_user_data_dir(folder);
        tree.set_context(context);
        settings = static_cast<Settings*>(tree.add_service(std::make_unique<Settings>()));
    }
    ~SettingsBench()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    std::string folder;
    engine::VirtualClock clock;
    engine::SceneTree tree{clock};
    Settings* settings = nullptr;
};

void BM_SettingsGetValue(benchmark::State& state)
{
    SettingsBench bench;
    const uint64_t before = engine::bench::allocation_count();
    for (auto _ : state)
    {
        engine::Variant v = bench.settings->get_value(Settings::K_TURN_STYLE);
        benchmark::DoNotOptimize(v);
    }
    state.counters["allocs/call"] = benchmark::Counter(
        static_cast<double>(engine::bench::allocation_count() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SettingsGetValue);

/// What the rig reads every frame: five comfort keys and the sprint binding.
void BM_SettingsRigFrameReads(benchmark::State& state)
{
    SettingsBench bench;
    const Settings* s = bench.settings;
    const uint64_t before = engine::bench::allocation_count();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s->get_value(Settings::K_TURN_STYLE));
        benchmark::DoNotOptimize(s->get_number(Settings::K_SNAP_ANGLE));
        benchmark::DoNotOptimize(s->get_value(Settings::K_STICK_SIDE));
        benchmark::DoNotOptimize(s->get_number(Settings::K_TURN_SPEED));
        benchmark::DoNotOptimize(s->get_number(Settings::K_DEADZONE));
        benchmark::DoNotOptimize(ControlsMap::binding(s, ControlsMap::SLOT_SPRINT));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 6);
    state.counters["allocs/frame"] = benchmark::Counter(
        static_cast<double>(engine::bench::allocation_count() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SettingsRigFrameReads);

/// A slider step of the settings panel: store, rewrite the whole file, signal, apply the bus volume.
void BM_SettingsSavingSetValue(benchmark::State& state)
{
    SettingsBench bench;
    double v = 0.0;
    for (auto _ : state)
    {
        v = v >= 1.0 ? 0.0 : v + 0.05;
        bench.settings->set_value(Settings::K_SFX, v);
    }
}
BENCHMARK(BM_SettingsSavingSetValue)->Unit(benchmark::kMicrosecond);

/// The rig with its frame step callable from the benchmark loop.
class BenchRig : public PlayerRig
{
public:
    void frame(double delta) { _process(delta); }
};

void add_match_layer(engine::Node* node)
{
    if (auto* body = dynamic_cast<engine::CollisionObject*>(node))
    {
        body->set_collision_layer(body->collision_layer() | PlayerRig::WELT_MASK);
    }
    for (int i = 0; i < node->get_child_count(); ++i)
    {
        add_match_layer(node->get_child(i));
    }
}

/// One rig frame in a match: the example map's world on the match layer, Settings and MatchState present,
/// the move stick diagonal against a beam whose underside is 1 m above the ground (so the lower wall ray
/// misses and the upper one hits: two passes of two rays), and a smooth turn (one lift-out ray). The origin
/// goes back to its start before every frame.
void BM_RigFrameOnExampleMap(benchmark::State& state)
{
    SettingsBench bench;
    const std::string package = VT_BENCH_PACKAGE_DIR;
    game::set_game_package_dir(package);
    const engine::ReadResult file = engine::read_file(package + "/maps/beispielkarte.vtmap");
    const VtmapLoadResult map = VtmapReader::parse(file.data);
    const std::vector<VtmapSpawnEntry> spawns = VtmapReader::all_spawns(map.data);
    if (!map.ok || spawns.empty())
    {
        state.SkipWithError("Beispielkarte nicht lesbar");
        return;
    }
    engine::SceneTree& tree = bench.tree;
    bench.settings->set_value(Settings::K_TURN_STYLE, "smooth", false);
    auto* match = static_cast<MatchState*>(tree.add_service(std::make_unique<MatchState>()));
    match->phase = Phase::ACTIVE;
    auto* world =
        tree.root()->add_child(VtmapWorld::build_from_data(map.data, VtmapWorld::load_manifest(), false));
    add_match_layer(world);

    auto* sim = static_cast<engine::SimulatedXRInterface*>(
        engine::XRServer::of(tree).add_interface(std::make_unique<engine::SimulatedXRInterface>()));
    sim->initialize();
    auto* hub = tree.root()->create_child<engine::Node3D>("Hub");
    auto* origin = hub->create_child<engine::XROrigin3D>(NODE_XR_ORIGIN);
    origin->create_child<engine::XRCamera3D>(NODE_HEAD_CAMERA);
    origin->create_child<engine::XRController3D>(NODE_LEFT_HAND, "left_hand");
    origin->create_child<engine::XRController3D>(NODE_RIGHT_HAND, "right_hand");
    auto* rig = origin->create_child<BenchRig>(PlayerRig::NODE_NAME);
    rig->set_process(false);
    sim->set_controller_connected("left_hand", true);
    sim->set_controller_connected("right_hand", true);
    sim->set_head_transform(engine::Transform3D{engine::Basis{}, {0.0, 1.7, 0.0}});
    sim->set_vector2("left_hand", "primary", {0.7, 0.7});
    sim->set_vector2("right_hand", "primary", {0.5, 0.0});
    tree.step(1.0 / 60.0);

    rig->terrain_follow = true;
    origin->set_global_position(spawns[0].pos);
    rig->snap_to_ground();
    const engine::Vector3 feet = origin->global_position();
    auto* beam = tree.root()->create_child<engine::StaticBody>("Beam");
    beam->set_collision_layer(PlayerRig::WELT_MASK);
    beam->set_position(feet + engine::Vector3{0.0, 1.25, -0.65});  // its face 0.15 m ahead
    beam->create_child<engine::CollisionShape>("Shape")->set_shape(
        engine::PhysicsShape::box({20.0, 0.5, 1.0}));
    engine::PhysicsSpace::of(tree).flush();
    const engine::Transform3D start = origin->global_transform();

    for (auto _ : state)
    {
        origin->set_global_transform(start);
        rig->frame(1.0 / 60.0);
        benchmark::DoNotOptimize(origin->global_position());
    }
    // The step slid along the beam (no part toward it) and the feet stayed on the ground.
    origin->set_global_transform(start);
    rig->frame(1.0 / 60.0);
    const engine::Vector3 moved = origin->global_position() - start.origin;
    state.counters["slid_x_m"] = moved.x;
    state.counters["toward_beam_m"] = -moved.z;
    const std::optional<double> ground =
        PlayerRig::ground_height(engine::PhysicsSpace::of(tree), origin->global_position());
    state.counters["off_ground_m"] = ground ? std::abs(origin->global_position().y - *ground) : -1.0;
}
BENCHMARK(BM_RigFrameOnExampleMap)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace game
