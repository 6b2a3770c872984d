// Helpers of the audio tests: constant and sine PCM streams and level measurements.
#pragma once

#include "engine/audio/audio_frame.h"
#include "engine/audio/audio_stream_pcm.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

namespace engine::test {

/// A mono stream holding `seconds` of one constant sample value (full scale ±1).
inline std::shared_ptr<AudioStreamPCM> constant_stream(double value, double seconds, int rate = 48000)
{
    auto stream = std::make_shared<AudioStreamPCM>();
    stream->set_mix_rate(rate);
    stream->set_samples(std::vector<int16_t>(static_cast<size_t>(seconds * rate),
                                             static_cast<int16_t>(std::lround(value * 32768.0))));
    return stream;
}

/// A looping mono sine stream of whole periods.
inline std::shared_ptr<AudioStreamPCM> sine_stream(double freq_hz, double amplitude, int rate = 48000)
{
    const int n = rate;  // one second: whole periods for whole-Hz tones
    std::vector<int16_t> samples(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        samples[static_cast<size_t>(i)] = static_cast<int16_t>(
            std::lround(amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * freq_hz * i / rate)));
    }
    auto stream = std::make_shared<AudioStreamPCM>();
    stream->set_mix_rate(rate);
    stream->set_samples(std::move(samples));
    stream->set_loop_mode(AudioStreamPCM::LoopMode::FORWARD);
    return stream;
}

inline double rms_left(std::span<const AudioFrame> frames)
{
    if (frames.empty())
    {
        return 0.0;
    }
    double sum = 0.0;
    for (const AudioFrame& f : frames)
    {
        sum += static_cast<double>(f.left) * f.left;
    }
    return std::sqrt(sum / static_cast<double>(frames.size()));
}

}  // namespace engine::test
