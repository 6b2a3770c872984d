// ScriptedMicrophone: a stand-in microphone that tests and tools feed with chosen audio.
#pragma once

#include "engine/audio/audio_frame.h"

#include <cstddef>
#include <span>

namespace engine {

class AudioServer;

/// Feeds the server's microphone queue from the main thread, as a capture device would from its own.
/// Use it only with a device without capture (the silent device), so the queue keeps one producer.
class ScriptedMicrophone
{
public:
    explicit ScriptedMicrophone(AudioServer& server)
        : _server(server)
    {
    }

    /// Queues frames; returns how many fitted.
    size_t push(std::span<const AudioFrame> frames);
    /// Queues `seconds` of a sine tone at the server's rate, both channels equal, continuing the phase of
    /// the previous tone. Returns how many frames fitted.
    size_t push_tone(double freq_hz, double amplitude, double seconds);

private:
    AudioServer& _server;
    double _phase = 0.0;
};

}  // namespace engine
