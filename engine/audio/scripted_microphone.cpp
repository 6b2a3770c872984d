// ScriptedMicrophone: tones and buffers pushed into the microphone queue.
#include "engine/audio/scripted_microphone.h"

#include "engine/audio/audio_server.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace engine {

// Feeds chosen audio to the microphone queue, with tones rendered in full and then queued the same
// way as ready-made frames.
size_t ScriptedMicrophone::push(std::span<const AudioFrame> frames)
{
    return _server.push_microphone_frames(frames);
}

size_t ScriptedMicrophone::push_tone(double freq_hz, double amplitude, double seconds)
{
    const int rate = _server.get_mix_rate();
    // A negative length becomes zero frames before the unsigned cast, and fractions are cut: 0.125
    // s at 44100 Hz gives 5512.
    const auto n = static_cast<size_t>(std::max(0.0, seconds * rate));
    std::vector<AudioFrame> frames(n);
    const double step = 2.0 * std::numbers::pi * freq_hz / rate;
    for (AudioFrame& f : frames)
    {
        const auto v = static_cast<float>(amplitude * std::sin(_phase));
        f = {v, v};
        _phase = std::fmod(_phase + step, 2.0 * std::numbers::pi);
    }
    return push(frames);
}

}  // namespace engine
