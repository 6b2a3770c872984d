// VoiceMic: the microphone capture of the voice chat (a muted bus with a capture effect) and the Android
// microphone permission.
#pragma once

#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/core/variant.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace engine {
class AudioEffectCapture;
class AudioStreamPlayer;
}  // namespace engine

namespace game {

/// Opens the microphone for the voice service and hands it the captured audio as mono samples at the
/// mixer's rate. The voice service makes exactly one, as its child, and sets it up at the first voice
/// session; from then on it captures for the rest of the run.
///
/// The capture chain: the microphone stream plays on its own bus "VoiceCapture", muted and at −80 dB, so the
/// player never hears the own voice; a capture effect of 0.4 s on that bus collects the signal (the bus's
/// mute and volume act after its effects) and `poll` takes it once per displayed frame. Setting up a second
/// VoiceMic would add a second capture to the same bus; the program makes only one.
///
/// Without a microphone, a sound output or a display the chain is built all the same: `poll` then yields
/// nothing (or silence) and `capture_available` is false. The permission constant stays header-only, so
/// the settings service can ask for the same permission without linking the voice library.
class VoiceMic : public engine::Node
{
public:
    static constexpr std::string_view NODE_NAME = "VoiceMic";
    /// The microphone player's name under the node given to `setup`.
    static constexpr std::string_view PLAYER_NAME = "VoiceMicPlayer";
    /// The Android permission the microphone capture needs.
    static constexpr std::string_view ANDROID_MIC_PERMISSION = "android.permission.RECORD_AUDIO";
    static constexpr std::string_view CAPTURE_BUS = "VoiceCapture";
    /// Seconds the capture holds between two polls: with the platform's 0.1 s the sent voice stuttered.
    static constexpr double CAPTURE_BUFFER_S = 0.4;
    static constexpr double CAPTURE_BUS_DB = -80.0;
    /// The mixer rate assumed before setup.
    static constexpr int DEFAULT_MIX_RATE = 44100;

    VoiceMic();
    ~VoiceMic() override;

    /// Builds the capture chain once, with the microphone player as a child of `parent` (this node when
    /// null); nothing when already set up or outside a tree.
    void setup(engine::Node* parent);
    /// The chain is set up.
    [[nodiscard]] bool available() const { return _capture != nullptr; }
    /// Rate of the polled samples: the mixer's output rate from setup on.
    [[nodiscard]] int mix_rate() const { return _mix_rate; }

    /// Everything captured since the last poll as mono samples (left + right) / 2, oldest first; empty
    /// before setup or when nothing arrived.
    [[nodiscard]] engine::PackedFloat32Array poll();
    /// Discards everything captured and not yet polled.
    void clear();

    /// On Android whether the platform lists the microphone permission as granted; elsewhere true.
    [[nodiscard]] bool has_permission() const;
    /// "unsupported" off Android, else "granted" or "denied".
    [[nodiscard]] std::string permission_state() const;
    /// Asks Android for the permission when it is missing (logged) and returns has_permission(); the
    /// system's answer comes later. Off Android, or already granted: true at once.
    bool request_permission();

    /// False before setup, without a display (a headless run) or on the silent output device.
    [[nodiscard]] bool capture_available() const;
    /// Frames the capture had to discard because its buffer was full; 0 before setup.
    [[nodiscard]] int64_t capture_discarded() const;
    /// The capture's buffer length in seconds; 0.0 before setup.
    [[nodiscard]] double capture_buffer_length() const;
    /// True when the bus "VoiceCapture" exists, is muted and at −80 dB or lower.
    [[nodiscard]] bool self_output_muted() const;

private:
    [[nodiscard]] bool _on_android() const;

    std::shared_ptr<engine::AudioEffectCapture> _capture;
    engine::ObjectRef<engine::AudioStreamPlayer> _player;
    int _mix_rate = DEFAULT_MIX_RATE;
};

}  // namespace game
