// Voice: the global voice service (fixed node name `Voice` under the root): the voice session with capture,
// sending, remote speakers, the speaking state, the microphone mute, muted peers and the indicator.
#pragma once

#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/core/signal.h"
#include "engine/core/variant.h"
#include "engine/math/vector3.h"
#include "game/voice/voice_store.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace game {

class VoiceIndicator;
class VoiceMic;
class VoiceNet;
class VoiceSpeaker;

/// Proximity voice chat. One session at a time: match entry opens it with the hub as the rig and closes it
/// when leaving; the party service opens it without a rig in a lobby and closes it when it resets the party.
/// While the session runs, once per displayed frame, the service
/// 1. takes the own head position from the rig's head camera (`XROrigin3D/XRCamera3D`), else from the
///    view's current camera, else keeps the last one;
/// 2. polls the microphone permission once a second;
/// 3. unless muted, polls the microphone, converts to 16 kHz, cuts 40 ms frames, measures their level
///    (speaking from an RMS of 0.02, held 250 ms), encodes and hands every frame to `VoiceNet`;
/// 4. hands the position to `VoiceNet` (which sends at most five a second, only while connected);
/// 5. frees speakers that nothing refreshed for 5 s, sets the indicator and prints a "VOICE_DIAG" line
///    once a second.
/// Relayed frames of other peers play from a `VoiceSpeaker` per peer ("Speaker_<id>", children of this
/// node) placed at the positions of the server's voice state entries; frames of the own id and of muted
/// peers are dropped, and so is everything while idle. State entries and peer-gone notices are handled
/// also while idle. At most MAX_SPEAKERS speakers exist; a further peer is refused with one log line.
///
/// Start-up (entering the tree): the muted peers are read from `veltrane_voice.cfg`; `VoiceNet` is made
/// and added under the root at the end of the frame, its signals connected at once; the microphone node
/// `VoiceMic` becomes a child (it opens at the first session); the mute is linked to `Settings` when that
/// service exists now, and a stored mute there is overwritten with false: the microphone is open at every
/// start. The session also ends when the default link reports the server gone and on the platform's close
/// request.
///
/// Re-entrancy: every signal may free this node; after an emit nothing of it is touched unless a re-checked
/// handle says it is still there.
class Voice : public engine::Node
{
public:
    static constexpr std::string_view NODE_NAME = "Voice";
    static constexpr int64_t STALE_SPEAKER_MS = 5000;
    static constexpr int64_t PERMISSION_CHECK_MS = 1000;
    static constexpr double SPEAK_RMS = 0.02;
    static constexpr int64_t SPEAK_HOLD_MS = 250;
    static constexpr int64_t DIAG_INTERVAL_MS = 1000;
    /// One frame in whole milliseconds: 1000 × 640 / 16000.
    static constexpr int NOMINAL_FRAME_MS = 40;
    /// Speakers alive at once; state entries make them also while idle, when no stale sweep runs.
    static constexpr size_t MAX_SPEAKERS = 64;

    Voice();
    ~Voice() override;

    engine::Signal<bool> voice_active_changed;
    engine::Signal<bool> mic_muted_changed;
    engine::Signal<bool> speaking_changed;
    engine::Signal<bool> permission_changed;
    engine::Signal<int64_t, bool> peer_muted_changed;  ///< peer id, muted
    /// A relayed frame was decoded and handed to its speaker: peer id, decoded 16 kHz samples.
    engine::Signal<int64_t, int64_t> voice_frame_played;

    /// Folder of the mute file; empty: the context's user data folder, read at start-up.
    std::string store_dir;
    /// The own head position sent as the voice position (world metres).
    engine::Vector3 local_position;

    [[nodiscard]] bool voice_active() const { return _active; }
    [[nodiscard]] bool mic_muted() const { return _mic_muted; }
    [[nodiscard]] bool speaking() const { return _speaking; }
    /// RMS of the last frame cut from own audio.
    [[nodiscard]] double local_level() const { return _local_level; }
    [[nodiscard]] bool permission_granted() const { return _permission_granted; }
    /// The relay node (made at start-up; under the root from the end of that frame).
    [[nodiscard]] VoiceNet* net() const;
    /// The microphone node, a child of this service.
    [[nodiscard]] VoiceMic* mic() const;
    /// The indicator, or null before the first session.
    [[nodiscard]] VoiceIndicator* indicator() const;

    /// Starts the session or refreshes a running one. `rig` holds the XR origin with its head camera
    /// (match entry passes the hub, the party nothing); a later call replaces it, also with none.
    void start_voice(engine::Node* rig = nullptr);
    /// Ends a running session: speaking off, every speaker freed, `voice_active_changed(false)`, the
    /// indicator hidden. Capture, buffers, mute, muted peers, VoiceNet and the indicator node stay.
    void stop_voice();

    /// Mutes or opens the own microphone; nothing when unchanged. Both directions discard the audio not yet
    /// sent, so nothing from before or during a mute goes out.
    void set_mic_muted(bool muted);
    /// Flips the mute; returns the new one.
    bool toggle_mic_muted();

    /// Adds or removes a peer from the muted list; a real change is saved and signalled.
    void mute_peer(int64_t peer_id, bool muted);
    [[nodiscard]] bool is_peer_muted(int64_t peer_id) const;
    [[nodiscard]] engine::Array muted_peer_ids() const;

    [[nodiscard]] bool has_mic_permission() const;
    /// Asks for the microphone permission; `permission_granted` follows, without `permission_changed`.
    bool request_mic_permission();

    /// "VOICE_DIAG rms=… frames=… sent=… mic=… perm=… muted=… ivl=…ms want=40ms jit=…ms B/f=… buf=…
    /// cap_drop=… spk_drop=…".
    [[nodiscard]] std::string diag_line() const;
    /// "available" when the microphone captures for real, else "unavailable".
    [[nodiscard]] std::string mic_state() const;
    /// Appends 16 kHz mono samples to the send buffer; they are framed and sent like captured audio.
    void inject_local_pcm(std::span<const float> pcm_16k);
    [[nodiscard]] static double block_rms(std::span<const float> pcm);

    /// Samples waiting in the send buffer.
    [[nodiscard]] size_t send_buffer_size() const { return _send_buffer.size(); }
    /// The live speaker of a peer, or null.
    [[nodiscard]] VoiceSpeaker* speaker(int64_t peer_id) const;
    [[nodiscard]] size_t speaker_count() const;
    /// Positions handed to VoiceNet so far, and the last one (what the relay node sends is capped).
    [[nodiscard]] int64_t positions_handed() const { return _positions_handed; }
    [[nodiscard]] const engine::Vector3& last_position_handed() const { return _last_position_handed; }
    /// The indicator state the service would set now.
    [[nodiscard]] std::string_view indicator_state() const;

protected:
    void _ready() override;
    void _process(double delta) override;

private:
    void _on_frame_received(int64_t speaker_id, int64_t seq, const engine::PackedByteArray& data);
    void _on_state_received(const engine::Array& peers);
    void _on_peer_gone(int64_t peer_id);

    [[nodiscard]] int64_t _now_ms() const;
    [[nodiscard]] int64_t _own_peer_id() const;
    [[nodiscard]] VoiceSpeaker* _find_or_create(int64_t peer_id);
    void _free_speaker(VoiceSpeaker* speaker);
    void _update_position();
    void _poll_permission();
    void _send_own_audio();
    void _sweep_stale();
    void _update_indicator();
    void _print_diag_when_due();
    /// Sets the speaking state; false when a listener freed this node.
    bool _set_speaking(bool speaking);
    void _connect_settings();

    bool _active = false;
    bool _mic_muted = false;
    bool _speaking = false;
    double _local_level = 0.0;
    bool _permission_granted = true;
    engine::ObjectRef<engine::Node> _rig;

    std::unique_ptr<VoiceNet> _pending_net;
    engine::ObjectRef<VoiceNet> _net;
    engine::ObjectRef<VoiceMic> _mic;
    std::unique_ptr<VoiceIndicator> _pending_indicator;
    engine::ObjectRef<VoiceIndicator> _indicator;

    std::vector<float> _send_buffer;
    std::map<int64_t, engine::ObjectRef<VoiceSpeaker>> _speakers;
    bool _speaker_cap_logged = false;
    std::vector<int64_t> _muted_ids;
    std::optional<VoiceStore> _store;

    int64_t _speak_hold_end_ms = 0;
    std::optional<int64_t> _last_permission_poll_ms;
    std::optional<int64_t> _last_diag_ms;
    int64_t _diag_samples = 0;
    int64_t _diag_sent = 0;
    int64_t _ivl_count = 0;
    double _ivl_sum = 0.0;
    double _ivl_sum_sq = 0.0;
    std::optional<int64_t> _last_send_ms;
    int64_t _last_interval_ms = 0;
    int64_t _last_frame_bytes = 0;
    int64_t _positions_handed = 0;
    engine::Vector3 _last_position_handed;
};

}  // namespace game
