// The voice relay node.
#include "game/voice/voice_net.h"

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/net/multiplayer_root.h"
#include "game/voice/voice_codec.h"

#include <limits>
#include <string>

namespace game {

using engine::RpcPermission;
using engine::TransferMode;

namespace {

/// Peer key shared by every peer that found the warning table full.
constexpr int64_t OVERFLOW_PEER = std::numeric_limits<int64_t>::min();

}  // namespace

VoiceNet::VoiceNet(std::string_view name)
    : Node(name)
{
}

VoiceNet::~VoiceNet()
{
    // The signal holds a connection to this object, so it must be cut before the node is gone.
    // After a regular _exit_tree there is nothing left to cut.
    _disconnect_link();
}

const engine::RemoteMethodTable& VoiceNet::remote_methods() const
{
    // Built on the first call and then shared by every instance. Only the departure message is
    // reliable: it is sent once per departure, while a lost frame, position or state list is
    // followed by newer ones.
    static const engine::RemoteMethodTable table =
        engine::RemoteMethodTable()
            .method(std::string(MSG_VOICE_FRAME), RpcPermission::ANY_PEER, TransferMode::ORDERED_UNRELIABLE,
                    0, &VoiceNet::_on_voice_frame)
            .method(std::string(MSG_VOICE_POS), RpcPermission::ANY_PEER, TransferMode::UNRELIABLE, 0,
                    &VoiceNet::_on_voice_pos)
            .method(std::string(MSG_VOICE_FRAME_RELAYED), RpcPermission::SERVER_ONLY,
                    TransferMode::ORDERED_UNRELIABLE, 0, &VoiceNet::_on_voice_frame_relayed)
            .method(std::string(MSG_VOICE_STATE), RpcPermission::SERVER_ONLY, TransferMode::UNRELIABLE, 0,
                    &VoiceNet::_on_voice_state)
            .method(std::string(MSG_VOICE_PEER_GONE), RpcPermission::SERVER_ONLY, TransferMode::RELIABLE, 0,
                    &VoiceNet::_on_voice_peer_gone);
    return table;
}

// --- Link ---

engine::MultiplayerRoot* VoiceNet::_link() const
{
    // Looked up on each call and not cached, so the callers have to handle null.
    return engine::multiplayer_for(this);
}

uint64_t VoiceNet::_now_ms() const
{
    const engine::SceneTree* tree = get_tree();
    return tree != nullptr ? tree->clock().ticks_msec() : 0;
}

bool VoiceNet::can_send() const
{
    const engine::MultiplayerRoot* link = _link();
    return link != nullptr && link->has_peer() &&
           link->connection_status() == engine::NetPeer::ConnectionStatus::CONNECTED && !link->is_server();
}

void VoiceNet::_enter_tree()
{
    // Drops any earlier subscription first, so that entering a tree again never leaves two
    // connections that would report each departure twice.
    _disconnect_link();
    engine::MultiplayerRoot* link = _link();
    if (link == nullptr)
    {
        return;
    }
    // Held weakly, so this node does not keep the link alive. The link subscribed to is remembered
    // because _link() may find another one, or none, by the time of disconnecting.
    _subscribed_link = link->weak_from_this();
    _subscription = link->peer_disconnected.connect(this, &VoiceNet::_on_link_peer_disconnected);
}

void VoiceNet::_exit_tree()
{
    _disconnect_link();
}

void VoiceNet::_disconnect_link()
{
    // If the link has already been destroyed, its signal went with it and only the two fields need
    // resetting. That makes repeated calls harmless.
    if (const std::shared_ptr<engine::MultiplayerRoot> link = _subscribed_link.lock())
    {
        link->peer_disconnected.disconnect(_subscription);
    }
    _subscribed_link.reset();
    _subscription = 0;
}

void VoiceNet::_on_link_peer_disconnected(int peer_id)
{
    const engine::MultiplayerRoot* link = _link();
    if (link == nullptr || !link->is_server())
    {
        return;  // on a client the server's own departure is the link's business, not a voice peer's
    }
    // A listener may free this node during the emit. The handle then yields null, and notify_gone,
    // which needs the node for its remote call, is skipped.
    const engine::NodeRef self(this);
    peer_gone_received.emit(peer_id);
    if (self.get() == nullptr)
    {
        return;
    }
    notify_gone(peer_id);
}

// --- Client end ---

void VoiceNet::send_frame(const engine::PackedByteArray& data)
{
    if (data.empty() || !can_send())
    {
        return;
    }
    // Counts before sending, so the first frame carries 1, and (65535 + 1) % 65536 wraps to 0. The
    // result of the call is not looked at: a frame that fails to go out still uses up its number.
    _last_seq = (_last_seq + 1) % SEQ_MODULO;
    engine::rpc_id(this, engine::SERVER_PEER_ID, MSG_VOICE_FRAME, _last_seq, data);
}

void VoiceNet::send_position(const engine::Vector3& pos)
{
    if (!can_send())
    {
        return;
    }
    // Signed, because the start value is negative: at clock 0 the difference is 0 - (-100000) =
    // 100000, well over the interval. After a send at 1000 ms, a call at 1199 is skipped and one
    // at 1200 goes out. Skipped calls leave the stamp alone, so frequent calls cannot postpone the
    // next send.
    const auto now = static_cast<int64_t>(_now_ms());
    if (now - _pos_last_sent_ms < POS_MIN_INTERVAL_MS)
    {
        return;
    }
    _pos_last_sent_ms = now;
    engine::rpc_id(this, engine::SERVER_PEER_ID, MSG_VOICE_POS, pos);
}

void VoiceNet::_on_voice_frame_relayed(int64_t speaker_id, int64_t seq, const engine::PackedByteArray& data)
{
    // The warning is counted against the speaker named in the message, since the sender of a
    // relayed frame is the server.
    if (!VoiceCodec::is_full_frame(data))
    {
        _warn(speaker_id, Drop::FRAME_SIZE,
              "VoiceNet: Sprachrahmen von Peer " + std::to_string(speaker_id) + " mit " +
                  std::to_string(data.size()) + " Bytes verworfen (erwartet " +
                  std::to_string(VoiceCodec::FRAME_BYTES) + ")");
        return;
    }
    frame_received.emit(speaker_id, seq, data);
}

void VoiceNet::_on_voice_state(const engine::Array& peers)
{
    // Entries with a position that is not finite would put a speaker or an avatar at infinity; they are
    // taken out and the rest of the list goes on unchanged.
    size_t bad = 0;
    // This pass only counts, so the usual list without bad entries is passed on without building a
    // copy.
    for (const engine::Variant& entry : peers)
    {
        const engine::Dictionary* record = entry.get_if<engine::Dictionary>();
        const engine::Variant* pos = record != nullptr ? record->find(engine::Variant(KEY_POS)) : nullptr;
        const engine::Vector3* v = pos != nullptr ? pos->get_if<engine::Vector3>() : nullptr;
        if (v != nullptr && !v->is_finite())
        {
            ++bad;
        }
    }
    if (bad == 0)
    {
        state_received.emit(peers);
        return;
    }
    engine::Array kept;
    kept.reserve(peers.size() - bad);
    for (const engine::Variant& entry : peers)
    {
        const engine::Dictionary* record = entry.get_if<engine::Dictionary>();
        const engine::Variant* pos = record != nullptr ? record->find(engine::Variant(KEY_POS)) : nullptr;
        const engine::Vector3* v = pos != nullptr ? pos->get_if<engine::Vector3>() : nullptr;
        // An entry that is no record, or has no vector under the key, gives null here and is kept.
        // Of five entries with one infinite position, four go on, in their old order.
        if (v == nullptr || v->is_finite())
        {
            kept.push_back(entry);
        }
    }
    const int sender = engine::remote_sender_id(this);
    // Warn before emitting: a listener may free this node, and _warn uses its members.
    _warn(sender, Drop::STATE_POSITION,
          "VoiceNet: Einträge mit ungültiger Position (nicht endlich) aus dem Sprachstatus verworfen (" +
              std::to_string(bad) + ")");
    state_received.emit(kept);
}

void VoiceNet::_on_voice_peer_gone(int64_t peer_id)
{
    peer_gone_received.emit(peer_id);
}

// --- Server end ---

bool VoiceNet::relay_frame(int to_peer, int64_t speaker_id, int64_t seq, const engine::PackedByteArray& data)
{
    // The speaker's id travels as an argument because the receiving client sees the server as the
    // sender.
    return engine::rpc_id(this, to_peer, MSG_VOICE_FRAME_RELAYED, speaker_id, seq, data);
}

bool VoiceNet::broadcast_state(const engine::Array& peers)
{
    return engine::rpc_id(this, engine::ALL_PEERS, MSG_VOICE_STATE, peers);
}

bool VoiceNet::notify_gone(int64_t peer_id)
{
    return engine::rpc_id(this, engine::ALL_PEERS, MSG_VOICE_PEER_GONE, peer_id);
}

void VoiceNet::_on_voice_frame(int64_t seq, const engine::PackedByteArray& data)
{
    // The id comes from the link and not from the message, which has no field for it, so listeners
    // get the peer that really sent the frame.
    const int sender = engine::remote_sender_id(this);
    if (!VoiceCodec::is_full_frame(data))
    {
        _warn(sender, Drop::FRAME_SIZE,
              "VoiceNet: Sprachrahmen von Peer " + std::to_string(sender) + " mit " +
                  std::to_string(data.size()) + " Bytes verworfen (erwartet " +
                  std::to_string(VoiceCodec::FRAME_BYTES) + ")");
        return;
    }
    frame_from_peer.emit(sender, seq, data);
}

void VoiceNet::_on_voice_pos(const engine::Vector3& pos)
{
    const int sender = engine::remote_sender_id(this);
    // A single NaN or infinite component rejects the whole position; nothing is clamped or
    // replaced.
    if (!pos.is_finite())
    {
        _warn(sender, Drop::POSITION,
              "VoiceNet: Position von Peer " + std::to_string(sender) + " verworfen (nicht endlich)");
        return;
    }
    pos_from_peer.emit(sender, pos);
}

// --- Warnings ---

void VoiceNet::_warn(int64_t peer, Drop cause, std::string_view text)
{
    std::pair<int64_t, int> key{peer, static_cast<int>(cause)};
    // A pair already in the table keeps its own slot even when the table is full. Overflow slots
    // come on top of the limit, one per cause, so the map holds at most 64 + 3 = 67 entries.
    if (_warnings.size() >= MAX_WARNING_SLOTS && !_warnings.contains(key))
    {
        key.first = OVERFLOW_PEER;
    }
    WarningState& state = _warnings[key];
    const uint64_t now = _now_ms();
    // The flag lets the first warning through even when the clock is still below the interval.
    // With one logged at 1000 ms, drops at 2000 and 5000 are only counted; one at 11000 is logged,
    // since 10000 < 10000 is false, and mentions 2 held back.
    if (state.logged && now - state.last_ms < WARNING_INTERVAL_MS)
    {
        ++state.suppressed;
        return;
    }
    std::string line(text);
    // The held-back count appears only when a further drop of the same key comes after the
    // interval; no timer writes it out.
    if (state.suppressed > 0)
    {
        line += ", " + std::to_string(state.suppressed) + " weitere unterdrückt";
    }
    engine::log_warning(line);
    state.logged = true;
    state.last_ms = now;
    state.suppressed = 0;
}

}  // namespace game
