// Benchmarks of the settings service: get_value per call (with the rig's six per-frame reads) and a saving
// set_value, which rewrites the whole file atomically.
#include "engine/core/clock.h"

#include "bench/allocation_counter.h"
#include "engine/core/engine_context.h"
#include "engine/core/scene_tree.h"
#include "game/player/controls_map.h"
#include "game/player/settings.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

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

}  // namespace
}  // namespace game
