// The cost of XR output: one stereo frame of the example map at 256 × 256 per eye through the scripted test
// runtime (views located, both eyes drawn, the picture copied into the swapchain and submitted) against
// one mono frame of the same size per eye, both as whole tree frames on the off-screen GLES 3 device, with
// the main thread's CPU time split into the GL draw calls' share and ours.
#include "bench/render_counters.h"
#include "bench/thread_cpu.h"
#include "engine/core/clock.h"
#include "engine/core/scene_tree.h"
#include "engine/gles/gles_render_device.h"
#include "engine/gles/gles_xr_binding.h"
#include "engine/io/file_access.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/resource_cache.h"
#include "engine/scene/viewport.h"
#include "engine/xr/openxr_interface.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_server.h"
#include "game/catalog/game_package.h"
#include "game/world/vtmap_reader.h"
#include "game/world/vtmap_world.h"
#include "tests/support/xr_test_runtime.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace engine;

constexpr double FRAME_S = 1.0 / 72.0;

/// The example map with an XR rig above its centre looking at it; `stereo` runs it through the runtime.
struct ExampleMapRig
{
    VirtualClock clock;
    SceneTree tree{clock};
    std::shared_ptr<GlesRenderDevice> device;
    OpenXRInterface* openxr = nullptr;

    std::string build(bool stereo, test::XrTestRuntime* runtime)
    {
        const std::string package = VT_BENCH_PACKAGE_DIR;
        game::set_game_package_dir(package);
        const ReadResult file = read_file(package + "/maps/beispielkarte.vtmap");
        const game::VtmapLoadResult map = game::VtmapReader::parse(file.data);
        GlesRenderDevice::CreateResult r = GlesRenderDevice::create_offscreen();
        if (!map.ok || !r.ok)
        {
            return !map.ok ? "Beispielkarte nicht lesbar" : "kein GLES 3 ohne Fenster";
        }
        device = r.device;
        tree.extension<ResourceCache>().set_package_dir(package);
        tree.extension<RenderSync>().set_device(device);
        tree.extension<MainViewport>().set_size({256, 256});
        std::unique_ptr<game::VtmapWorld> world = game::VtmapWorld::build_from_data(
            map.data, game::VtmapWorld::load_manifest(), true, &tree.extension<ResourceCache>());
        tree.root()->add_child(std::move(world));
        auto* origin = tree.root()->create_child<XROrigin3D>("XROrigin3D");
        origin->set_position({0.0, 25.0, 70.0});
        origin->look_at({0.0, 0.0, 0.0});
        auto* camera = origin->create_child<XRCamera3D>("XRCamera3D");
        camera->set_fov(90.0);
        if (stereo)
        {
            runtime->state().capture_images = false;  // the runtime's own read-back is test support only
            runtime->state().head = test::XrTestRuntime::pose(Transform3D{});
            runtime->state().fov = {-0.785f, 0.785f, 0.785f, -0.785f};
            openxr = static_cast<OpenXRInterface*>(
                XRServer::of(tree).add_interface(std::make_unique<OpenXRInterface>()));
            openxr->set_graphics_binding(make_xr_graphics_binding(device));
            if (!openxr->initialize())
            {
                return "OpenXR-Testlaufzeit startet nicht";
            }
        }
        for (int i = 0; i < 3; ++i)
        {
            step();
        }
        return {};
    }

    void step()
    {
        clock.advance(FRAME_S);
        tree.step(FRAME_S);
        device->finish();
    }

    /// Runs the benchmark's frames with the device timing its draw calls, and splits the main thread's CPU
    /// time per frame (`cpu_ms`) into what it spent inside GL draw calls (`cpu_in_draw_calls_ms`: on a
    /// software rasteriser, its vertex shading on this thread) and the rest (`cpu_own_ms`: the tree, the
    /// gathering and culling, state changes and uploads).
    void run(benchmark::State& state)
    {
        device->set_time_draw_calls(true);
        bench::RenderCounters counters;
        double cpu_ms = 0.0;
        double in_draws_ms = 0.0;
        int frames = 0;
        for (auto _ : state)
        {
            const double start = bench::thread_cpu_seconds() * 1e3;
            step();
            cpu_ms += bench::thread_cpu_seconds() * 1e3 - start;
            in_draws_ms += device->frame_stats().draw_call_cpu_ms;
            ++frames;
            counters.add(device->frame_stats());
        }
        device->set_time_draw_calls(false);
        counters.report(state);
        if (frames > 0)
        {
            state.counters["cpu_ms"] = cpu_ms / frames;
            state.counters["cpu_in_draw_calls_ms"] = in_draws_ms / frames;
            state.counters["cpu_own_ms"] = (cpu_ms - in_draws_ms) / frames;
        }
    }
};

void BM_ExampleMapMonoFrame256(benchmark::State& state)
{
    ExampleMapRig rig;
    if (const std::string error = rig.build(false, nullptr); !error.empty())
    {
        state.SkipWithError(error.c_str());
        return;
    }
    rig.run(state);
}

void BM_ExampleMapStereoFrame256PerEyeThroughRuntime(benchmark::State& state)
{
    test::XrTestRuntime runtime;
    if (!runtime.ok())
    {
        state.SkipWithError(runtime.error().c_str());
        return;
    }
    {
        ExampleMapRig rig;
        if (const std::string error = rig.build(true, &runtime); !error.empty())
        {
            state.SkipWithError(error.c_str());
            return;
        }
        const size_t before = runtime.state().frames.size();
        rig.run(state);
        state.counters["frames_submitted"] = static_cast<double>(runtime.state().frames.size() - before);
    }
}

BENCHMARK(BM_ExampleMapMonoFrame256)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ExampleMapStereoFrame256PerEyeThroughRuntime)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
