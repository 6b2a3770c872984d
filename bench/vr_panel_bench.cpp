// Benchmark of the first-run flow's 3D panel (1600 × 1000 px): a frame in which nothing changed, and a
// frame after a pointer move that changes a button's hover look (the button's pixels drawn again; the
// device builds the mip chain; for comparison once without the chain), on the null render device and on
// the GLES device (off-screen, the changed rectangles uploaded and the quad drawn before a camera).
#include "engine/core/clock.h"
#include "engine/core/engine_context.h"
#include "engine/core/scene_tree.h"
#include "engine/gles/gles_render_device.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"
#include "engine/ui/button.h"
#include "engine/ui/ui_viewport.h"
#include "game/menus/first_run_flow.h"
#include "game/menus/vr_panel_3d.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace engine;

// Sets up the whole scene in its constructor, so building it stays outside the timed loops.
// Callers must test `ok` before touching anything else: when no GLES device could be made, `flow`
// and `panel` are still null.
struct PanelScene
{
    // Must stay declared above `tree`, which is built from it; members are destroyed in reverse
    // order, so the clock outlives the tree.
    VirtualClock clock;
    SceneTree tree{clock};
    game::FirstRunFlow* flow = nullptr;
    game::VRPanel3D* panel = nullptr;
    std::shared_ptr<GlesRenderDevice> gles;
    std::string dir;
    Vector3 on_button;
    Vector3 off_button;
    bool ok = true;

    explicit PanelScene(bool with_gles)
    {
        // A writable array, because mkdtemp replaces the X's in place; each scene thus gets a
        // folder of its own.
        char pattern[] = "/tmp/vt_vr_panel_bench_XXXXXX";
        dir = mkdtemp(pattern);
        auto context = std::make_shared<EngineContext>();
        context->paths.set_user_data_dir(dir);
        context->paths.set_package_dir(VT_BENCH_PACKAGE_DIR);
        tree.set_context(context);
        if (with_gles)
        {
            GlesRenderDevice::CreateResult r = GlesRenderDevice::create_offscreen();
            if (!r.ok)
            {
                ok = false;
                // Leaves the constructor normally, so the destructor still runs and removes the
                // folder.
                return;
            }
            gles = r.device;
            tree.extension<RenderSync>().set_device(gles);
            tree.extension<MainViewport>().set_size({1280, 720});
            auto* camera = tree.root()->create_child<Camera3D>("Camera");
            camera->set_position({0.0, 1.4, 0.0});
            camera->make_current();
        }
        flow = tree.root()->create_child<game::FirstRunFlow>(game::FirstRunFlow::NODE_NAME);
        flow->start_flow();
        panel = flow->panel();
        // The button's rectangle is read just below, so the page has to be laid out first.
        panel->viewport()->layout_now();
        auto* start = dynamic_cast<Control*>(flow->element(game::FirstRunFlow::NODE_START));
        on_button = panel->local_point_of_pixel(start->global_rect().get_center());
        // Mid-width and 100 px above the lower edge of the page. It has to lie outside the start
        // button, or moving between the two points would change no hover look.
        off_button = panel->local_point_of_pixel({800.0, 900.0});
        // Two frames before any measuring keep first-time work out of the loops and out of the
        // render counts, which start from a later reading.
        frame();
        frame();
    }
    ~PanelScene()
    {
        // The error_code overload reports a failed removal instead of throwing, which in a
        // destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void frame()
    {
        tree.step(1.0 / 60.0);
        if (gles)
        {
            gles->finish();
        }
    }
};

void run_unchanged(benchmark::State& state, bool with_gles)
{
    PanelScene s(with_gles);
    if (!s.ok)
    {
        state.SkipWithError("kein GLES 3 ohne Fenster");
        return;
    }
    const uint64_t renders = s.panel->viewport()->render_count();
    for (auto _ : state)
    {
        s.frame();
    }
    // A total over all iterations, not a mean; 0 means the page was never drawn again.
    state.counters["page_renders"] = static_cast<double>(s.panel->viewport()->render_count() - renders);
}

void run_hover_change(benchmark::State& state, bool with_gles, bool mipmaps = true)
{
    PanelScene s(with_gles);
    if (!s.ok)
    {
        state.SkipWithError("kein GLES 3 ohne Fenster");
        return;
    }
    s.panel->viewport()->set_texture_mipmaps(mipmaps);
    const uint64_t renders = s.panel->viewport()->render_count();
    bool on = false;
    for (auto _ : state)
    {
        // Flips before use, so three iterations go on, off, on and every one crosses the button's
        // edge.
        on = !on;
        s.panel->set_pointer_hit(on ? s.on_button : s.off_button, false);
        s.frame();
    }
    const double frames = static_cast<double>(state.iterations());
    // Ten renders in ten frames give 1.0, one redraw per pointer move; the test avoids dividing by
    // zero.
    state.counters["page_renders_per_frame"] =
        frames > 0 ? static_cast<double>(s.panel->viewport()->render_count() - renders) / frames : 0.0;
}

void BM_PanelFrameUnchanged(benchmark::State& state)
{
    run_unchanged(state, false);
}
// Shown in microseconds, the hover runs in milliseconds: 500 here equals 0.5 there.
BENCHMARK(BM_PanelFrameUnchanged)->Unit(benchmark::kMicrosecond);

void BM_PanelFrameHoverChange(benchmark::State& state)
{
    run_hover_change(state, false);
}
BENCHMARK(BM_PanelFrameHoverChange)->Unit(benchmark::kMillisecond);

// For comparison: the same frame without the mip chain.
void BM_PanelFrameHoverChangeNoMipmaps(benchmark::State& state)
{
    run_hover_change(state, false, false);
}
BENCHMARK(BM_PanelFrameHoverChangeNoMipmaps)->Unit(benchmark::kMillisecond);

void BM_PanelFrameUnchangedGles(benchmark::State& state)
{
    run_unchanged(state, true);
}
BENCHMARK(BM_PanelFrameUnchangedGles)->Unit(benchmark::kMillisecond);

void BM_PanelFrameHoverChangeGles(benchmark::State& state)
{
    // `mipmaps` keeps its default of true, so this run includes the mip chain.
    run_hover_change(state, true);
}
BENCHMARK(BM_PanelFrameHoverChangeGles)->Unit(benchmark::kMillisecond);

}  // namespace
