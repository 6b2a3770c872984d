// AudioStreamMicrophone: plays the audio server's microphone input (a capture device or a scripted one).
#pragma once

#include "engine/audio/audio_stream.h"

namespace engine {

/// The microphone as a stream: its playback takes the frames that the server's capture input delivered,
/// at the server's mix rate. Endless; silence while nothing arrives. Play it on a muted bus with a capture
/// effect to read the microphone without hearing it.
class AudioStreamMicrophone : public AudioStream
{
public:
    [[nodiscard]] std::shared_ptr<AudioStreamPlayback>
    instantiate_playback(AudioServer& server) const override;
    [[nodiscard]] double get_length() const override { return 0.0; }
};

}  // namespace engine
