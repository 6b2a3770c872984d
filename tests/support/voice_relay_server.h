// VoiceRelayServer: the relay a match server runs for voice, as a test stand-in on the server end's VoiceNet.
#pragma once

#include "game/voice/voice_net.h"

#include "engine/core/node.h"
#include "engine/math/vector3.h"

#include <cstdint>
#include <map>

namespace engine::test {
class TestServerHost;
}

namespace game::test {

/// Relays voice by the rules the client relies on, driving a VoiceNet that sits at the server end:
/// 1. it keeps the last voice_pos of every client;
/// 2. a frame of a client whose position is known goes, unchanged and with the talker's id, to every other
///    client within VoiceNet::VOICE_RANGE_M (inclusive) of the talker, never back to the talker; a frame of
///    a client without a known position goes nowhere;
/// 3. every 1 / STATE_HZ seconds of its tree's time it sends voice_state to all, with one entry per client
///    with a known position (whatever the distance) and one per bot (negative ids);
/// 4. a client that disconnects is forgotten (VoiceNet itself announces it to the others).
class VoiceRelayServer : public engine::Node
{
public:
    /// Relays through `net`, which must stay alive as long as this node is in use.
    explicit VoiceRelayServer(VoiceNet* net = nullptr);

    void set_net(VoiceNet* net);
    /// Adds or moves a bot's head (id negative).
    void set_bot(int64_t id, const engine::Vector3& head) { _bots[id] = head; }

    [[nodiscard]] const std::map<int64_t, engine::Vector3>& positions() const { return _positions; }
    [[nodiscard]] int64_t frames_relayed() const { return _frames_relayed; }
    [[nodiscard]] int64_t states_sent() const { return _states_sent; }

protected:
    void _process(double delta) override;

private:
    void _on_net_pos_from_peer(int64_t peer, const engine::Vector3& pos);
    void _on_net_frame_from_peer(int64_t peer, int64_t seq, const engine::PackedByteArray& data);
    void _on_net_peer_gone_received(int64_t peer);

    engine::ObjectRef<VoiceNet> _net;
    std::map<int64_t, engine::Vector3> _positions;
    std::map<int64_t, engine::Vector3> _bots;
    double _since_state_s = 0.0;
    int64_t _frames_relayed = 0;
    int64_t _states_sent = 0;
};

/// Puts a server-end `VoiceNet` directly under the host's root (beside the fake servers' protocol nodes)
/// and a relay named "VoiceRelay" driving it. Returns the relay; its net is `host`'s node "VoiceNet".
VoiceRelayServer* mount_voice_relay(engine::test::TestServerHost& host);

}  // namespace game::test
