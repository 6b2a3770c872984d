// Benchmarks of the network layer: encode+decode of a pose-frame call (with the former byte-wise codec as
// the reference beside it), call round trips over the in-process loopback link and over ENet on 127.0.0.1,
// and the real-time round trip of a ping answered in its handler against a bare ENet echo at 60 frames a
// second.
#include "engine/core/clock.h"
#include "engine/core/rng.h"
#include "engine/core/scene_tree.h"
#include "engine/net/enet_link.h"
#include "engine/net/multiplayer_root.h"
#include "engine/net/remote_method.h"
#include "tests/support/loopback_peer.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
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

// --- The former codec, for the side-by-side figure ---
// What wire_encode_call / wire_decode_call did before: one push_back per byte, a byte loop per number, and
// a fresh Variant (one allocation per transform) for every argument of every call. Only the kinds of the
// pose frame are kept; the bytes are the same wire format.
namespace former {

void put_u8(std::vector<uint8_t>& out, uint8_t v)
{
    out.push_back(v);
}
void put_u64(std::vector<uint8_t>& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
    {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
void put_f64(std::vector<uint8_t>& out, double v)
{
    put_u64(out, std::bit_cast<uint64_t>(v));
}
void put_vec3(std::vector<uint8_t>& out, const Vector3& v)
{
    put_f64(out, v.x);
    put_f64(out, v.y);
    put_f64(out, v.z);
}

void encode_call(uint32_t sequence, std::string_view path, std::string_view method,
                 std::span<const Variant> args, std::vector<uint8_t>& out)
{
    out.clear();
    put_u8(out, static_cast<uint8_t>(PacketKind::CALL));
    put_u8(out, static_cast<uint8_t>(TransferMode::ORDERED_UNRELIABLE));
    for (int i = 0; i < 4; ++i)
    {
        out.push_back(static_cast<uint8_t>(sequence >> (8 * i)));
    }
    out.push_back(static_cast<uint8_t>(path.size()));
    out.push_back(static_cast<uint8_t>(path.size() >> 8));
    out.insert(out.end(), path.begin(), path.end());
    put_u8(out, static_cast<uint8_t>(method.size()));
    out.insert(out.end(), method.begin(), method.end());
    put_u8(out, static_cast<uint8_t>(args.size()));
    for (const Variant& v : args)
    {
        put_u8(out, static_cast<uint8_t>(v.type()));
        if (const auto* i = v.get_if<int64_t>())
        {
            put_u64(out, static_cast<uint64_t>(*i));
        }
        else if (const auto* d = v.get_if<double>())
        {
            put_f64(out, *d);
        }
        else if (const auto* t = v.get_if<Transform3D>())
        {
            put_vec3(out, t->basis.x);
            put_vec3(out, t->basis.y);
            put_vec3(out, t->basis.z);
            put_vec3(out, t->origin);
        }
    }
}

struct Reader
{
    std::span<const uint8_t> bytes;
    size_t pos = 0;
    bool failed = false;

    bool need(size_t n)
    {
        if (failed || n > bytes.size() - pos)
        {
            failed = true;
            return false;
        }
        return true;
    }
    uint8_t u8() { return need(1) ? bytes[pos++] : 0; }
    uint64_t u64()
    {
        if (!need(8))
        {
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
        {
            v |= static_cast<uint64_t>(bytes[pos + i]) << (8 * i);
        }
        pos += 8;
        return v;
    }
    uint32_t u32()
    {
        if (!need(4))
        {
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
        {
            v |= static_cast<uint32_t>(bytes[pos + i]) << (8 * i);
        }
        pos += 4;
        return v;
    }
    double f64() { return std::bit_cast<double>(u64()); }
    Vector3 vec3()
    {
        Vector3 v;
        v.x = f64();
        v.y = f64();
        v.z = f64();
        return v;
    }
    bool text(size_t n, std::string& out)
    {
        if (!need(n))
        {
            return false;
        }
        out.assign(reinterpret_cast<const char*>(bytes.data() + pos), n);
        pos += n;
        return true;
    }
};

bool decode_call(std::span<const uint8_t> packet, WireCall& call)
{
    Reader r{packet};
    r.u8();
    call.mode = static_cast<TransferMode>(r.u8());
    call.sequence = r.u32();
    const size_t path_len = r.u8() | (static_cast<size_t>(r.u8()) << 8);
    r.text(path_len, call.path);
    r.text(r.u8(), call.method);
    const size_t argc = r.u8();
    call.args.clear();
    call.args.reserve(argc);
    for (size_t i = 0; i < argc && !r.failed; ++i)
    {
        const auto tag = static_cast<Variant::Type>(r.u8());
        if (tag == Variant::Type::INT)
        {
            call.args.push_back(Variant(static_cast<int64_t>(r.u64())));
        }
        else if (tag == Variant::Type::FLOAT)
        {
            call.args.push_back(Variant(r.f64()));
        }
        else
        {
            Transform3D t;
            t.basis.x = r.vec3();
            t.basis.y = r.vec3();
            t.basis.z = r.vec3();
            t.origin = r.vec3();
            call.args.push_back(Variant(t));
        }
    }
    return !r.failed && r.pos == packet.size();
}

}  // namespace former

void BM_PoseFrameCallEncodeDecodeFormer(benchmark::State& state)
{
    const Variant args[] = {Variant(int64_t{7}), Variant(pose(0.1)),  Variant(pose(0.2)),
                            Variant(pose(0.3)),  Variant(int64_t{2}), Variant(3.5)};
    std::vector<uint8_t> packet;
    WireCall call;
    uint32_t seq = 0;
    for (auto _ : state)
    {
        former::encode_call(++seq, "MatchNet", "s_ms_pos", args, packet);
        const bool ok = former::decode_call(packet, call);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(call.args.data());
    }
    // Both write the same bytes.
    std::vector<uint8_t> current;
    wire_encode_call(TransferMode::ORDERED_UNRELIABLE, seq, "MatchNet", "s_ms_pos", args, current);
    if (current != packet)
    {
        state.SkipWithError("the former codec writes other bytes");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["packet_bytes"] = static_cast<double>(packet.size());
}
BENCHMARK(BM_PoseFrameCallEncodeDecodeFormer);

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

// --- Real-time round trips at 60 frames a second ---
// Server and client each run their own frame loop in their own thread on the real clock, as two game
// processes would. Each iteration is one ping: the client sends it from a frame, the server answers, the
// client measures when its frame sees the answer. Before each ping the client waits a random part of a
// frame, so the phases of the two loops spread evenly; both variants draw the same waits.

using Steady = std::chrono::steady_clock;
constexpr auto FRAME = std::chrono::nanoseconds(16'666'667);
constexpr int REALTIME_PINGS = 240;

/// Sleeps to the next frame boundary of a loop that started at `start`.
void wait_next_frame(Steady::time_point& next)
{
    next += FRAME;
    std::this_thread::sleep_until(next);
}

/// A server frame loop in its own thread until stopped.
class ServerThread
{
public:
    template <class Frame>
    explicit ServerThread(Frame frame)
        : _thread([this, frame]() mutable {
            Steady::time_point next = Steady::now();
            while (!_stop.load())
            {
                frame();
                wait_next_frame(next);
            }
        })
    {
    }
    ~ServerThread()
    {
        _stop.store(true);
        _thread.join();
    }

private:
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

/// The client's waits before each ping, the same for every variant.
std::vector<std::chrono::nanoseconds> phase_waits()
{
    RandomNumberGenerator rng(24);
    std::vector<std::chrono::nanoseconds> waits;
    for (int i = 0; i < REALTIME_PINGS; ++i)
    {
        waits.emplace_back(
            static_cast<int64_t>(rng.randf_range(0.0, 1.0) * static_cast<double>(FRAME.count())));
    }
    return waits;
}

/// Our stack on both ends: the server's handler answers the ping (c_ping -> s_pong, reliable).
void BM_RealTimePingAnsweredInItsHandler(benchmark::State& state)
{
    SystemClock server_clock;
    SceneTree server_tree(server_clock);
    server_tree.root()->create_child<PingNode>("Ping");
    auto server_peer = std::make_shared<ENetLink>();
    if (server_peer->create_server(0, 4, "127.0.0.1") != 0)
    {
        state.SkipWithError("no ENet server");
        return;
    }
    const int port = server_peer->bound_port();
    server_tree.extension<TreeMultiplayer>().default_root().set_peer(server_peer);

    SystemClock client_clock;
    SceneTree client_tree(client_clock);
    auto* client_node = client_tree.root()->create_child<PingNode>("Ping");
    auto client_peer = std::make_shared<ENetLink>();
    client_peer->create_client("127.0.0.1", port);
    MultiplayerRoot& client_mp = client_tree.extension<TreeMultiplayer>().default_root();
    client_mp.set_peer(client_peer);

    ServerThread server([&] { server_tree.step(1.0 / 60.0); });
    Steady::time_point next = Steady::now();
    for (int i = 0; i < 600 && client_mp.connection_status() != NetPeer::ConnectionStatus::CONNECTED; ++i)
    {
        client_tree.step(1.0 / 60.0);
        wait_next_frame(next);
    }
    if (client_mp.connection_status() != NetPeer::ConnectionStatus::CONNECTED)
    {
        state.SkipWithError("not connected");
        return;
    }
    const std::vector<std::chrono::nanoseconds> waits = phase_waits();
    size_t ping = 0;
    int64_t stamp = 0;
    for (auto _ : state)
    {
        std::this_thread::sleep_for(waits[ping++ % waits.size()]);
        next = Steady::now();
        const int64_t before = client_node->pongs;
        const Steady::time_point sent = Steady::now();
        // Sent during the client's frame; the end of the frame puts it on the wire.
        rpc_id(client_node, SERVER_PEER_ID, "c_ping", ++stamp);
        client_tree.step(1.0 / 60.0);
        while (client_node->pongs == before)
        {
            wait_next_frame(next);
            client_tree.step(1.0 / 60.0);
        }
        state.SetIterationTime(std::chrono::duration<double>(Steady::now() - sent).count());
    }
}
BENCHMARK(BM_RealTimePingAnsweredInItsHandler)
    ->Iterations(REALTIME_PINGS)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

/// Bare ENet on both ends with the same frame loops: the server echoes every packet in the frame it
/// arrives and flushes; the client sends, flushes and services ENet once per frame. With the argument 1 the
/// server flushes before it makes the echoes, so they leave with the next frame's servicing: the order a
/// poll had when it flushed before the handlers ran, for the figure before the change.
void BM_RealTimeBareENetEcho(benchmark::State& state)
{
    const bool one_frame_late = state.range(0) != 0;
    if (enet_initialize() != 0)
    {
        state.SkipWithError("no ENet");
        return;
    }
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = 0;
    ENetHost* server_host = enet_host_create(&address, 4, 2, 0, 0);
    ENetAddress bound{};
    if (server_host == nullptr || enet_socket_get_address(server_host->socket, &bound) != 0)
    {
        state.SkipWithError("no ENet server");
        return;
    }
    ENetHost* client_host = enet_host_create(nullptr, 1, 2, 0, 0);
    ENetAddress target{};
    enet_address_set_host_ip(&target, "127.0.0.1");
    target.port = bound.port;
    ENetPeer* to_server = enet_host_connect(client_host, &target, 2, 0);

    {
        ServerThread server([&] {
            ENetEvent event;
            std::vector<std::pair<ENetPeer*, std::vector<uint8_t>>> received;
            while (enet_host_service(server_host, &event, 0) > 0)
            {
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    const uint8_t* data = event.packet->data;
                    received.emplace_back(event.peer,
                                          std::vector<uint8_t>(data, data + event.packet->dataLength));
                    enet_packet_destroy(event.packet);
                }
            }
            if (one_frame_late)
            {
                enet_host_flush(server_host);
            }
            for (const auto& [peer, data] : received)
            {
                enet_peer_send(peer, 1,
                               enet_packet_create(data.data(), data.size(), ENET_PACKET_FLAG_RELIABLE));
            }
            if (!one_frame_late)
            {
                enet_host_flush(server_host);
            }
        });
        bool connected = false;
        Steady::time_point next = Steady::now();
        for (int i = 0; i < 600 && !connected; ++i)
        {
            ENetEvent event;
            while (enet_host_service(client_host, &event, 0) > 0)
            {
                connected = connected || event.type == ENET_EVENT_TYPE_CONNECT;
            }
            wait_next_frame(next);
        }
        if (!connected)
        {
            state.SkipWithError("not connected");
        }
        const std::vector<std::chrono::nanoseconds> waits = phase_waits();
        size_t ping = 0;
        uint8_t payload[16] = {};
        for (auto _ : state)
        {
            if (!connected)
            {
                break;
            }
            std::this_thread::sleep_for(waits[ping++ % waits.size()]);
            next = Steady::now();
            const Steady::time_point sent = Steady::now();
            ++payload[0];
            enet_peer_send(to_server, 1,
                           enet_packet_create(payload, sizeof(payload), ENET_PACKET_FLAG_RELIABLE));
            enet_host_flush(client_host);
            bool answered = false;
            while (!answered)
            {
                ENetEvent event;
                while (enet_host_service(client_host, &event, 0) > 0)
                {
                    if (event.type == ENET_EVENT_TYPE_RECEIVE)
                    {
                        answered = true;
                        enet_packet_destroy(event.packet);
                    }
                }
                if (!answered)
                {
                    wait_next_frame(next);
                }
            }
            state.SetIterationTime(std::chrono::duration<double>(Steady::now() - sent).count());
        }
    }
    enet_host_destroy(client_host);
    enet_host_destroy(server_host);
}
BENCHMARK(BM_RealTimeBareENetEcho)
    ->ArgName("one_frame_late")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(REALTIME_PINGS)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
