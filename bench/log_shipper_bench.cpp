// Log shipper: lines captured per second from several threads at once while the main thread runs frames that
// ship batches to the fake master over ENet on 127.0.0.1 (beside the bare log with no shipper).
#include "engine/core/engine_context.h"
#include "engine/core/log.h"
#include "game/net/log_shipper.h"
#include "game/net/master_client.h"
#include "tests/support/fake_master.h"
#include "tests/support/tree_harness.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using engine::test::FakeMaster;
using engine::test::TreeHarness;

constexpr int LINES_PER_THREAD = 20000;

/// Args: the logging threads; 1 with a shipper that ships, 0 without one (the bare log).
void BM_LogCaptureWhileShipping(benchmark::State& state)
{
    engine::set_log_console(false, false);
    const int threads = static_cast<int>(state.range(0));
    const bool with_shipper = state.range(1) != 0;
    FakeMaster master;
    master.hello_identity_only();
    master.withhold_list();
    if (!master.start())
    {
        state.SkipWithError("ENet server did not start");
        return;
    }
    TreeHarness client;
    game::LogShipper* shipper = nullptr;
    if (with_shipper)
    {
        shipper = client.root()->create_child<game::LogShipper>(game::LogShipper::NODE_NAME);
        auto* master_client = client.root()->create_child<game::MasterClient>(game::MasterClient::NODE_NAME);
        master_client->master_port = master.port();
        master_client->fetch_servers();
        if (!master.host().run_until(
                client, [&] { return master_client->is_hello_done(); }, 100000))
        {
            state.SkipWithError("no hello");
            return;
        }
    }
    const std::string text(120, 'x');
    int64_t frames = 0;
    for (auto _ : state)
    {
        std::atomic<int> running{threads};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
        {
            workers.emplace_back([&] {
                for (int i = 0; i < LINES_PER_THREAD; ++i)
                {
                    engine::log_info(text);
                }
                running.fetch_sub(1);
            });
        }
        // The main thread keeps running frames meanwhile: discovery, health lines and a batch every 2 s of
        // tree time (a frame of 0.1 s, so a batch every 20 frames).
        while (running.load() > 0)
        {
            client.step_once(0.1);
            master.host().step_once();
            ++frames;
        }
        for (std::thread& w : workers)
        {
            w.join();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * threads * LINES_PER_THREAD);
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["batches"] = static_cast<double>(master.log_batches().size());
    state.counters["buffered"] = shipper != nullptr ? static_cast<double>(shipper->buffered_count()) : 0.0;
    engine::set_log_console(true, true);
}
BENCHMARK(BM_LogCaptureWhileShipping)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
