// AudioStreamPlayer: a node that plays a stream without position (music, UI, the microphone).
#pragma once

#include "engine/audio/audio_voice_control.h"
#include "engine/core/node.h"

#include <memory>
#include <string>
#include <string_view>

namespace engine {

/// Plays one stream on a bus. `play()` needs the node in a tree and a stream; it restarts a running play.
/// `finished` is emitted (main thread, start of the next frame or end of a manual mix) only when a play
/// reaches the stream's natural end: never after `stop()`, a new `play()`, leaving the tree or being freed,
/// and never for a player without stream. Endless streams (generator, microphone) never finish. A handler
/// may free the player or anything else.
class AudioStreamPlayer : public Node, public AudioVoiceOwner
{
public:
    Signal<> finished;

    AudioStreamPlayer() = default;
    explicit AudioStreamPlayer(std::shared_ptr<AudioStream> stream)
    {
        _control.set_stream(std::move(stream));
    }
    ~AudioStreamPlayer() override { _control.stop(); }

    /// Replaces the stream; a running play stops (without `finished`).
    void set_stream(std::shared_ptr<AudioStream> stream);
    [[nodiscard]] const std::shared_ptr<AudioStream>& stream() const { return _control.stream(); }
    void set_bus(std::string_view bus);
    [[nodiscard]] const std::string& bus() const { return _control.settings().bus; }
    void set_volume_db(double db);
    [[nodiscard]] double volume_db() const { return _control.settings().volume_db; }
    /// Playback speed factor (> 0); also raises the pitch.
    void set_pitch_scale(double scale);
    [[nodiscard]] double pitch_scale() const { return _control.settings().pitch_scale; }

    /// Starts from `from_s` seconds. Nothing (and no later `finished`) without a stream or outside a tree.
    void play(double from_s = 0.0);
    void stop() { _control.stop(); }
    [[nodiscard]] bool is_playing() const { return _control.is_playing(); }
    [[nodiscard]] double get_playback_position() const { return _control.position_s(); }
    /// The running play's playback (an AudioStreamGeneratorPlayback for a generator), or null.
    [[nodiscard]] std::shared_ptr<AudioStreamPlayback> get_stream_playback() const
    {
        return _control.playback();
    }

protected:
    void _exit_tree() override { _control.stop(); }

private:
    void _on_audio_voice_finished(AudioVoiceId id) override;

    AudioVoiceControl _control;
};

}  // namespace engine
