// Benchmarks of the interface toolkit: laying out and drawing a 1024 × 768 page of 200 controls, and the
// frame cost of a page that did not change.
#include "engine/core/clock.h"
#include "engine/core/scene_tree.h"
#include "engine/ui/button.h"
#include "engine/ui/color_rect.h"
#include "engine/ui/container.h"
#include "engine/ui/label.h"
#include "engine/ui/margin_container.h"
#include "engine/ui/range.h"
#include "engine/ui/scroll_container.h"
#include "engine/ui/style_box.h"
#include "engine/ui/theme.h"
#include "engine/ui/ui_viewport.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace engine;

/// 1 panel + 1 column + 33 rows of (row box, label, button, progress bar, colour rect, check) = 200 controls.
struct Page
{
    VirtualClock clock;
    SceneTree tree{clock};
    UiViewport* vp = nullptr;
    Label* status = nullptr;
    int controls = 0;

    Page()
    {
        auto owned = std::make_unique<UiViewport>("Page");
        vp = owned.get();
        vp->set_size({1024, 768});
        vp->set_default_theme(Theme::create_default_from_package(VT_BENCH_PACKAGE_DIR));
        tree.root()->add_child(std::move(owned));
        auto* panel = vp->create_child<PanelContainer>("Panel");
        panel->set_anchors_preset(LayoutPreset::FULL_RECT);
        auto* column = panel->create_child<VBoxContainer>("Column");
        controls = 2;
        for (int i = 0; controls + 6 <= 200; ++i)
        {
            auto* row = column->create_child<HBoxContainer>("Row_" + std::to_string(i));
            auto* name = row->create_child<Label>("Name");
            name->set_text("Server " + std::to_string(i) + " — Wüste » Eroberung ★");
            name->set_h_size_flags(size_flags::EXPAND_FILL);
            name->set_ellipsis(true);
            row->create_child<Button>("Join")->set_text("Beitreten");
            auto* bar = row->create_child<ProgressBar>("Fill");
            bar->set_value(i * 3 % 100);
            bar->set_custom_minimum_size({120, 0});
            row->create_child<ColorRect>("Dot")->set_custom_minimum_size({12, 12});
            row->create_child<CheckButton>("Fav");
            controls += 6;
            if (i == 0)
            {
                status = name;
            }
        }
    }
};

void BM_LayoutAndRenderPage200(benchmark::State& state)
{
    Page page;
    page.vp->render_now();  // warm the glyph and shaping caches
    int n = 0;
    for (auto _ : state)
    {
        // A changed text: the page is laid out again and the label's pixels drawn again.
        page.status->set_text(std::string("Server 0 — Runde ") + std::to_string(++n));
        page.vp->render_now();
        benchmark::DoNotOptimize(page.vp->image().data().data());
    }
    state.counters["controls"] = page.controls;
    state.counters["layouts"] = static_cast<double>(page.vp->layout_count());
}
BENCHMARK(BM_LayoutAndRenderPage200)->Unit(benchmark::kMillisecond);

void BM_LayoutOnlyPage200(benchmark::State& state)
{
    Page page;
    page.vp->render_now();
    int n = 0;
    for (auto _ : state)
    {
        page.status->set_text(std::string("Server 0 — Runde ") + std::to_string(++n));
        page.vp->layout_now();
    }
}
BENCHMARK(BM_LayoutOnlyPage200)->Unit(benchmark::kMicrosecond);

void BM_BuildLayoutAndRenderNewPage200(benchmark::State& state)
{
    for (auto _ : state)
    {
        Page page;
        page.vp->render_now();
        benchmark::DoNotOptimize(page.vp->image().data().data());
    }
}
BENCHMARK(BM_BuildLayoutAndRenderNewPage200)->Unit(benchmark::kMillisecond);

void BM_UnchangedPageFrame(benchmark::State& state)
{
    Page page;
    page.tree.step(1.0 / 60.0);  // first picture
    const uint64_t renders = page.vp->render_count();
    const uint64_t layouts = page.vp->layout_count();
    for (auto _ : state)
    {
        page.tree.step(1.0 / 60.0);
    }
    // Both stay at their first values: an unchanged page is neither laid out nor drawn again.
    state.counters["extra_renders"] = static_cast<double>(page.vp->render_count() - renders);
    state.counters["extra_layouts"] = static_cast<double>(page.vp->layout_count() - layouts);
}
BENCHMARK(BM_UnchangedPageFrame)->Unit(benchmark::kNanosecond);

}  // namespace
