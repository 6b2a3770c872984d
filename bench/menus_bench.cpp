// Benchmark of the server browser page: one keystroke in the search field over a list of 500 servers, which
// re-applies the filters, refills the row cards and lays the page out again.
#include "engine/core/clock.h"
#include "engine/core/engine_context.h"
#include "engine/core/scene_tree.h"
#include "engine/ui/input_event.h"
#include "engine/ui/line_edit.h"
#include "engine/ui/theme.h"
#include "engine/ui/ui_viewport.h"
#include "game/menus/server_browser_ui.h"
#include "game/net/master_client.h"
#include "game/player/local_store.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace engine;

struct BrowserPage
{
    VirtualClock clock;
    SceneTree tree{clock};
    UiViewport* vp = nullptr;
    game::ServerBrowserUI* page = nullptr;
    LineEdit* search = nullptr;
    std::string dir;

    BrowserPage()
    {
        char pattern[] = "/tmp/vt_menus_bench_XXXXXX";
        dir = mkdtemp(pattern);
        auto context = std::make_shared<EngineContext>();
        context->paths.set_user_data_dir(dir);
        context->settings.set("veltrane/mock_mode", true);
        tree.set_context(context);
        auto owned = std::make_unique<UiViewport>("Viewport");
        vp = owned.get();
        vp->set_size({1024, 768});
        vp->set_update_mode(UpdateMode::DISABLED);
        vp->set_default_theme(Theme::create_default_from_package(VT_BENCH_PACKAGE_DIR));
        tree.root()->add_child(std::move(owned));
        page = vp->create_child<game::ServerBrowserUI>(game::ServerBrowserUI::NODE_NAME);

        std::vector<game::ServerInfoPtr> list;
        for (int i = 0; i < 500; ++i)
        {
            auto info = std::make_shared<game::ServerInfo>();
            info->id = "srv-" + std::to_string(i);
            info->server_name =
                "Server " + std::to_string(i) + (i % 3 == 0 ? " Wüstenfort [DE]" : " Bergpass");
            info->type = i % 2 == 0 ? "official" : "community";
            info->region = i % 4 == 0 ? "EU-Central" : "NA-East";
            info->map = i % 5 == 0 ? "Hafenviertel" : "Testmap";
            info->players = i % 17;
            info->max_players = 16;
            info->ping_ms = i % 7 == 0 ? -1 : 20 + i % 150;
            list.push_back(std::move(info));
        }
        page->master.get()->servers_received.emit(list);
        search = dynamic_cast<LineEdit*>(page->get_node<Control>("Page/Column/Filters/Search"));
        search->grab_focus();
        vp->layout_now();
        tree.step(1.0 / 60.0);
    }
    ~BrowserPage()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_SearchKeystroke500Servers(benchmark::State& state)
{
    BrowserPage p;
    bool typed = false;
    for (auto _ : state)
    {
        // "1" narrows the list, Backspace widens it again: both are one keystroke each.
        if (!typed)
        {
            p.vp->push_input(InputEvent::text_event("1"));
        }
        else
        {
            p.vp->push_input(InputEvent::key_event(Key::BACKSPACE, true));
            p.vp->push_input(InputEvent::key_event(Key::BACKSPACE, false));
        }
        typed = !typed;
        p.vp->layout_now();
        state.PauseTiming();
        p.tree.step(1.0 / 60.0);  // runs the deferred work of the frame
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(p.page->shown_servers().size());
}
BENCHMARK(BM_SearchKeystroke500Servers)->Unit(benchmark::kMillisecond);

// The layout share of a keystroke: the same page of 500 rows laid out again without any change of rows.
void BM_Relayout500Servers(benchmark::State& state)
{
    BrowserPage p;
    for (auto _ : state)
    {
        p.vp->queue_layout();
        p.vp->layout_now();
    }
    state.counters["rows"] = static_cast<double>(p.page->shown_servers().size());
}
BENCHMARK(BM_Relayout500Servers)->Unit(benchmark::kMillisecond);

}  // namespace
