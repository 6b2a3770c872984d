// The test relay for voice.
#include "tests/support/voice_relay_server.h"

#include "tests/support/test_server_host.h"

namespace game::test {

// Plays the server's part for voice: signals from the VoiceNet update _positions and trigger the
// forwarding of frames, while _process broadcasts the list of clients and bots at intervals. Both
// paths read the same position map, so a client counts as talker, listener or list entry only from
// its first position until it leaves.
VoiceRelayServer::VoiceRelayServer(VoiceNet* net)
{
    set_net(net);
    set_process(true);
}

void VoiceRelayServer::set_net(VoiceNet* net)
{
    // Leaving the old net first keeps it from feeding this relay after a swap, and setting the
    // same net twice does not connect the handlers twice.
    if (VoiceNet* old = _net.get())
    {
        old->pos_from_peer.disconnect(this);
        old->frame_from_peer.disconnect(this);
        old->peer_gone_received.disconnect(this);
    }
    _net = net;
    if (net != nullptr)
    {
        net->pos_from_peer.connect(this, &VoiceRelayServer::_on_net_pos_from_peer);
        net->frame_from_peer.connect(this, &VoiceRelayServer::_on_net_frame_from_peer);
        net->peer_gone_received.connect(this, &VoiceRelayServer::_on_net_peer_gone_received);
    }
}

void VoiceRelayServer::_on_net_pos_from_peer(int64_t peer, const engine::Vector3& pos)
{
    _positions[peer] = pos;
}

void VoiceRelayServer::_on_net_frame_from_peer(int64_t peer, int64_t seq, const engine::PackedByteArray& data)
{
    VoiceNet* net = _net.get();
    const auto talker = _positions.find(peer);
    if (net == nullptr || talker == _positions.end())
    {
        return;
    }
    for (const auto& [listener, pos] : _positions)
    {
        if (listener != peer && pos.distance_to(talker->second) <= VoiceNet::VOICE_RANGE_M)
        {
            net->relay_frame(static_cast<int>(listener), peer, seq, data);
            ++_frames_relayed;
        }
    }
}

void VoiceRelayServer::_on_net_peer_gone_received(int64_t peer)
{
    _positions.erase(peer);
}

void VoiceRelayServer::_process(double delta)
{
    VoiceNet* net = _net.get();
    _since_state_s += delta;
    if (net == nullptr || _since_state_s < 1.0 / VoiceNet::STATE_HZ)
    {
        return;
    }
    // Reset to zero instead of reduced by the interval: a long frame gives one broadcast, not a
    // burst to catch up.
    _since_state_s = 0.0;
    engine::Array peers;
    for (const auto& [id, pos] : _positions)
    {
        peers.push_back(engine::Dictionary{{VoiceNet::KEY_ID, id}, {VoiceNet::KEY_POS, pos}});
    }
    for (const auto& [id, pos] : _bots)
    {
        peers.push_back(engine::Dictionary{{VoiceNet::KEY_ID, id}, {VoiceNet::KEY_POS, pos}});
    }
    net->broadcast_state(peers);
    ++_states_sent;
}

VoiceRelayServer* mount_voice_relay(engine::test::TestServerHost& host)
{
    // The net is created first because the relay's constructor connects to its signals.
    auto* net = host.harness().root()->create_child<VoiceNet>(VoiceNet::NODE_NAME);
    return host.harness().root()->create_child<VoiceRelayServer>("VoiceRelay", net);
}

}  // namespace game::test
