// VoiceNet: the voice relay node, both ends of the link (client: send and report; server: relay and
// announce).
#pragma once

#include "engine/core/node.h"
#include "engine/core/signal.h"
#include "engine/core/variant.h"
#include "engine/math/vector3.h"
#include "engine/net/remote_method.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

namespace engine {
class MultiplayerRoot;
}

namespace game {

/// Carries proximity voice between a client and the server that relays it, over the link that serves the
/// node (directly under the root: the tree's default link, so the match server in a match and the party
/// master in a lobby). Remote calls address it by name, so it must be named `VoiceNet` directly under the
/// root on both ends; the voice service makes it once and keeps it for the whole run.
///
/// Messages (all on channel 0, never run on the calling side; a client always calls the server, peer 1):
///
///     voice_frame(seq, data)                  client -> server  any peer    unreliable ordered
///     voice_pos(pos)                          client -> server  any peer    unreliable
///     voice_frame_relayed(speaker, seq, data) server -> client  server only unreliable ordered
///     voice_state(peers)                      server -> all     server only unreliable
///     voice_peer_gone(peer_id)                server -> all     server only reliable
///
/// The link refuses the three server-to-client messages from anyone but the server. What arrives is
/// checked only as far as the receivers need to stay safe: a frame of any size but VoiceCodec::FRAME_BYTES
/// is dropped, and so is a position that is not finite (a whole voice_pos, or one entry of a voice_state);
/// each such drop logs a warning rate-limited per peer and cause (the first one, then one per
/// WARNING_INTERVAL_MS with the count of those held back). Everything else is passed on unchanged: the
/// listeners skip state entries that are not records with "id" and "pos".
///
/// Client end: sending is allowed only while the link has a transport that is connected and the local end
/// is not the server (no link, a link still connecting and the offline placeholder all refuse, silently).
/// The sequence counter and the position time stamp live as long as the node, across links and sessions.
///
/// Server end: a peer that disconnects is reported as `peer_gone_received` here, then announced to the
/// others with `notify_gone`.
///
/// Re-entrancy: every signal may free this node; after an emit nothing of it is touched unless a re-checked
/// handle says it is still there.
class VoiceNet : public engine::Node, public engine::RemoteReceiver
{
public:
    static constexpr std::string_view NODE_NAME = "VoiceNet";
    static constexpr std::string_view MSG_VOICE_FRAME = "voice_frame";
    static constexpr std::string_view MSG_VOICE_POS = "voice_pos";
    static constexpr std::string_view MSG_VOICE_FRAME_RELAYED = "voice_frame_relayed";
    static constexpr std::string_view MSG_VOICE_STATE = "voice_state";
    static constexpr std::string_view MSG_VOICE_PEER_GONE = "voice_peer_gone";
    /// Keys of a voice state entry.
    static constexpr std::string_view KEY_ID = "id";
    static constexpr std::string_view KEY_POS = "pos";

    /// The server relays a frame to listeners within this distance of the talker; speakers hear up to +5 m.
    static constexpr double VOICE_RANGE_M = 30.0;
    /// Rate of voice_state from the server end: every 0.5 s.
    static constexpr double STATE_HZ = 2.0;
    /// Cap on sending voice_pos.
    static constexpr double POS_HZ = 5.0;
    static constexpr int64_t POS_MIN_INTERVAL_MS = 200;  ///< 1000 / POS_HZ
    /// Start value of the position time stamp, so that the first position goes out at once.
    static constexpr int64_t POS_NEVER_SENT_MS = -100000;
    static constexpr int64_t SEQ_MODULO = 65536;
    static constexpr uint64_t WARNING_INTERVAL_MS = 10000;
    /// Distinct (peer, cause) pairs whose warnings are tracked one by one; beyond it new peers share one
    /// slot per cause, so a flood of invented ids cannot grow the table or the log.
    static constexpr size_t MAX_WARNING_SLOTS = 64;

    explicit VoiceNet(std::string_view name = NODE_NAME);
    ~VoiceNet() override;

    // --- Client end ---
    /// A relayed frame of another peer (always exactly VoiceCodec::FRAME_BYTES).
    engine::Signal<int64_t, int64_t, const engine::PackedByteArray&> frame_received;  ///< speaker, seq, data
    /// The server's list of participants: one entry {"id", "pos"} each, bots with negative ids.
    engine::Signal<const engine::Array&> state_received;
    /// A peer left (client end: the server's voice_peer_gone; server end: a client disconnected).
    engine::Signal<int64_t> peer_gone_received;

    // --- Server end ---
    engine::Signal<int64_t, int64_t, const engine::PackedByteArray&> frame_from_peer;  ///< peer, seq, data
    engine::Signal<int64_t, const engine::Vector3&> pos_from_peer;  ///< peer, head position

    /// The link serving this node is connected, and this end is a client.
    [[nodiscard]] bool can_send() const;
    /// Sends one encoded frame to the server with the next sequence number (1 first, 65535 then 0). Empty
    /// data, or no permission to send: nothing is sent and no number is used.
    void send_frame(const engine::PackedByteArray& data);
    /// Sends the head position, at most once per POS_MIN_INTERVAL_MS of the tree clock. Without permission
    /// to send nothing happens and the time stamp stays.
    void send_position(const engine::Vector3& pos);

    /// Server end: voice_frame_relayed(speaker_id, seq, data) to the one peer `to_peer`. True when sent.
    bool relay_frame(int to_peer, int64_t speaker_id, int64_t seq, const engine::PackedByteArray& data);
    /// Server end: voice_state(peers) to every connected peer. True when sent.
    bool broadcast_state(const engine::Array& peers);
    /// Server end: voice_peer_gone(peer_id) to every connected peer. True when sent.
    bool notify_gone(int64_t peer_id);

    /// Sequence number of the last frame sent (0 before the first).
    [[nodiscard]] int64_t last_seq() const { return _last_seq; }
    /// Tree-clock milliseconds of the last position sent (POS_NEVER_SENT_MS before the first).
    [[nodiscard]] int64_t pos_last_sent_ms() const { return _pos_last_sent_ms; }

    [[nodiscard]] const engine::RemoteMethodTable& remote_methods() const override;

protected:
    void _enter_tree() override;
    void _exit_tree() override;

private:
    enum class Drop
    {
        FRAME_SIZE = 0,
        POSITION = 1,
        STATE_POSITION = 2,
    };
    struct WarningState
    {
        uint64_t last_ms = 0;
        uint64_t suppressed = 0;
        bool logged = false;
    };

    void _on_voice_frame(int64_t seq, const engine::PackedByteArray& data);
    void _on_voice_pos(const engine::Vector3& pos);
    void _on_voice_frame_relayed(int64_t speaker_id, int64_t seq, const engine::PackedByteArray& data);
    void _on_voice_state(const engine::Array& peers);
    void _on_voice_peer_gone(int64_t peer_id);
    void _on_link_peer_disconnected(int peer_id);

    [[nodiscard]] engine::MultiplayerRoot* _link() const;
    [[nodiscard]] uint64_t _now_ms() const;
    void _warn(int64_t peer, Drop cause, std::string_view text);
    void _disconnect_link();

    int64_t _last_seq = 0;
    int64_t _pos_last_sent_ms = POS_NEVER_SENT_MS;
    std::weak_ptr<engine::MultiplayerRoot> _subscribed_link;
    uint64_t _subscription = 0;
    std::map<std::pair<int64_t, int>, WarningState> _warnings;
};

}  // namespace game
