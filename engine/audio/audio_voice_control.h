// AudioVoiceControl: the stream, settings and current voice that both player nodes share.
#pragma once

#include "engine/audio/audio_server.h"

#include <memory>
#include <string>
#include <string_view>

namespace engine {

class SceneTree;

/// The part of a player that talks to the AudioServer: one stream, the voice settings and the voice of
/// the current play. A player owns one and forwards to it; the player node is the voice's owner.
class AudioVoiceControl
{
public:
    void set_stream(std::shared_ptr<AudioStream> stream) { _stream = std::move(stream); }
    [[nodiscard]] const std::shared_ptr<AudioStream>& stream() const { return _stream; }

    [[nodiscard]] AudioVoiceSettings& settings() { return _settings; }
    [[nodiscard]] const AudioVoiceSettings& settings() const { return _settings; }

    /// Starts a new voice in `tree`'s server (stopping the previous one). False without stream or tree.
    bool play(SceneTree* tree, Object* owner, double from_s);
    /// Ends the current voice; no finished callback follows.
    void stop();
    /// Passes changed settings to a playing voice.
    void push_settings();
    [[nodiscard]] bool is_playing() const;
    [[nodiscard]] double position_s() const;
    [[nodiscard]] std::shared_ptr<AudioStreamPlayback> playback() const;
    /// True when `id` is the current voice; it is then forgotten (it ended on its own).
    bool take_finished(AudioVoiceId id);

private:
    std::shared_ptr<AudioStream> _stream;
    AudioVoiceSettings _settings;
    AudioServer* _server = nullptr;
    AudioVoiceId _voice = 0;
};

}  // namespace engine
