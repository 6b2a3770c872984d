// Benchmarks of the network layer: encode+decode of a pose-frame call, and call round trips over the
// in-process loopback link and over ENet on 127.0.0.1.
#include "engine/core/clock.h"
#include "engine/core/scene_tree.h"
#include "engine/net/enet_link.h"
#include "engine/net/multiplayer_root.h"
#include "engine/net/remote_method.h"
#include "tests/support/loopback_peer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace engine;

Transform3D pose(double x)
{
    Transform3D t;
    t.basis = Basis::from_axis_angle(Vector3{0, 1, 0}, x);
    t.origin = Vector3{x, 1.7, -x};
    return t;
}

void BM_PoseFrameCallEncodeDecode(benchmark::State& state)
{
    const Variant args[] = {Variant(int64_t{7}), Variant(pose(0.1)),  Variant(pose(0.2)),
                            Variant(pose(0.3)),  Variant(int64_t{2}), Variant(3.5)};
    std::vector<uint8_t> packet;
    WireCall call;
    uint32_t seq = 0;
    for (auto _ : state)
    {
        wire_encode_call(TransferMode::ORDERED_UNRELIABLE, ++seq, "MatchNet", "s_ms_pos", args, packet);
        const WireDecodeResult result = wire_decode_call(packet, call);
        benchmark::DoNotOptimize(result.ok);
        benchmark::DoNotOptimize(call.args.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["packet_bytes"] = static_cast<double>(packet.size());
}
BENCHMARK(BM_PoseFrameCallEncodeDecode);

/// Answers c_ping with s_pong to its sender; counts the pongs it gets.
class PingNode : public Node, public RemoteReceiver
{
public:
    using Node::Node;
    const RemoteMethodTable& remote_methods() const override
    {
        static const RemoteMethodTable table =
            RemoteMethodTable()
                .method("c_ping", RpcPermission::ANY_PEER, TransferMode::RELIABLE, 0, &PingNode::c_ping)
                .method("s_pong", RpcPermission::SERVER_ONLY, TransferMode::RELIABLE, 0, &PingNode::s_pong);
        return table;
    }
    void c_ping(int64_t stamp) { rpc_id(this, remote_sender_id(this), "s_pong", stamp); }
    void s_pong(int64_t stamp)
    {
        (void)stamp;
        ++pongs;
    }
    int64_t pongs = 0;
};

struct Side
{
    VirtualClock clock;
    SceneTree tree{clock};
    PingNode* node = tree.root()->create_child<PingNode>("Ping");
    MultiplayerRoot& mp() { return tree.extension<TreeMultiplayer>().default_root(); }
    void frame()
    {
        clock.advance(1.0 / 60.0);
        tree.step(1.0 / 60.0);
    }
};

/// One round trip: the client calls, the server's handler answers, the client's handler runs.
void run_round_trips(benchmark::State& state, Side& server, Side& client)
{
    int64_t stamp = 0;
    for (auto _ : state)
    {
        const int64_t before = client.node->pongs;
        rpc_id(client.node, SERVER_PEER_ID, "c_ping", ++stamp);
        for (int i = 0; i < 100000 && client.node->pongs == before; ++i)
        {
            server.frame();
            client.frame();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_LoopbackRoundTrip(benchmark::State& state)
{
    Side server;
    Side client;
    auto net = test::LoopbackNetwork::create();
    server.mp().set_peer(net->make_server());
    client.mp().set_peer(net->make_client());
    for (int i = 0; i < 4; ++i)
    {
        server.frame();
        client.frame();
    }
    run_round_trips(state, server, client);
}
BENCHMARK(BM_LoopbackRoundTrip);

void BM_ENetLoopbackRoundTrip(benchmark::State& state)
{
    Side server;
    Side client;
    auto server_peer = std::make_shared<ENetLink>();
    if (server_peer->create_server(0, 4, "127.0.0.1") != 0)
    {
        state.SkipWithError("no ENet server");
        return;
    }
    const int port = server_peer->bound_port();
    server.mp().set_peer(server_peer);
    auto client_peer = std::make_shared<ENetLink>();
    client_peer->create_client("127.0.0.1", port);
    client.mp().set_peer(client_peer);
    for (int i = 0; i < 10000 && client.mp().connection_status() != NetPeer::ConnectionStatus::CONNECTED; ++i)
    {
        server.frame();
        client.frame();
    }
    run_round_trips(state, server, client);
}
BENCHMARK(BM_ENetLoopbackRoundTrip);

}  // namespace
