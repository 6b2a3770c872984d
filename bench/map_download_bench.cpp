// Downloading a 2 MiB map from a match server over ENet on 127.0.0.1, in the server's chunks.
#include "engine/core/log.h"
#include "engine/core/task.h"
#include "engine/net/enet_link.h"
#include "engine/net/multiplayer_root.h"
#include "game/net/map_download.h"
#include "game/net/map_net.h"
#include "tests/support/fake_match_server.h"
#include "tests/support/tree_harness.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using engine::test::FakeMatchServer;
using engine::test::TreeHarness;

constexpr size_t MAP_BYTES = 2u * 1024u * 1024u;

/// A valid map document of MAP_BYTES bytes (a flat 2 × 2 terrain, padded in its info block).
std::string map_text()
{
    std::string text = R"({"format_version": 1, "info": {"name": "Bench", "padding": ")";
    const std::string tail =
        R"("}, "terrain": {"type": "heightmap", "resolution": 2, "size_x_m": 64.0, "size_z_m": 64.0,)"
        R"( "min_height_m": 0.0, "max_height_m": 8.0, "heightmap_r16_b64": "AAAAAAAAAAA="},)"
        R"( "spawn_zones": [], "bounds": {}, "objects": []})";
    text.append(MAP_BYTES - text.size() - tail.size(), 'x');
    return text + tail;
}

engine::Task run_fetch(game::MapDownload* download, game::MapFetchResult& out, bool& done)
{
    co_await download->fetch(out);
    done = true;
}

/// Arg: the server's chunk size in KiB. The client tree has no engine context, so nothing is cached and
/// every iteration downloads the whole file.
void BM_MapDownloadOverEnet(benchmark::State& state)
{
    engine::set_log_console(false, true);  // one "MAP: ... bereit" line per iteration would drown the table
    FakeMatchServer server;
    server.chunk_size = state.range(0) * 1024;
    server.set_map("Bench", map_text());
    if (!server.start())
    {
        state.SkipWithError("ENet server did not start");
        return;
    }
    TreeHarness client;
    auto* map_net = client.root()->create_child<game::MapNet>(game::MapNet::NODE_NAME);
    auto* download = client.root()->create_child<game::MapDownload>(game::MapDownload::NODE_NAME);
    download->map_net = map_net;
    auto link = std::make_shared<engine::ENetLink>();
    if (link->create_client("127.0.0.1", server.host().port()) != 0)
    {
        state.SkipWithError("ENet client did not start");
        return;
    }
    auto& mp = client.tree().extension<engine::TreeMultiplayer>().default_root();
    mp.set_peer(link);
    if (!server.host().run_until(
            client, [&] { return mp.connection_status() == engine::NetPeer::ConnectionStatus::CONNECTED; },
            100000))
    {
        state.SkipWithError("no connection");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state)
    {
        game::MapFetchResult out;
        bool done = false;
        engine::start_task(*client.root(), run_fetch(download, out, done));
        while (!done)
        {
            server.host().run_frames(client, 1);
            ++frames;
        }
        if (!out.ok)
        {
            state.SkipWithError(out.error.c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(MAP_BYTES));
    state.counters["frames_per_fetch"] =
        benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
    state.counters["chunks"] = benchmark::Counter(
        static_cast<double>((MAP_BYTES + static_cast<size_t>(server.chunk_size) - 1) / server.chunk_size));
}
BENCHMARK(BM_MapDownloadOverEnet)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
