// AudioStreamGenerator: the push buffer and its resampling read.
#include "engine/audio/audio_stream_generator.h"

#include <algorithm>
#include <cmath>

namespace engine {

// Each call builds a separate playback with its own ring, sized from the settings at this moment,
// so later changes to the stream reach only later plays.
std::shared_ptr<AudioStreamPlayback> AudioStreamGenerator::instantiate_playback(AudioServer& server) const
{
    (void)server;
    return std::make_shared<AudioStreamGeneratorPlayback>(_mix_rate, _buffer_length_s);
}

AudioStreamGeneratorPlayback::AudioStreamGeneratorPlayback(int mix_rate, double buffer_length_s)
    : _ring(static_cast<size_t>(std::max(1.0, std::ceil(buffer_length_s * mix_rate))))
    , _rate(mix_rate)
{
}

bool AudioStreamGeneratorPlayback::push_buffer(std::span<const AudioFrame> frames)
{
    // Room can only grow between this check and the push, because the mixer only removes frames
    // and this thread is the only producer.
    if (!can_push_buffer(static_cast<int>(frames.size())))
    {
        return false;
    }
    _ring.push(frames.data(), frames.size());
    return true;
}

int AudioStreamGeneratorPlayback::mix(AudioFrame* out, int frames, int out_rate, double pitch)
{
    const double step = static_cast<double>(_rate) / out_rate * std::max(pitch, 0.0);
    bool skipped = false;
    for (int i = 0; i < frames; ++i)
    {
        // One output frame may cross several source frames: a step of 2.0 pops two. _frac starts
        // at 1.0, so the first pass pops a frame before it interpolates.
        while (_frac >= 1.0)
        {
            _prev = _next;
            if (_ring.pop(&_next, 1) == 1)
            {
                _consumed.fetch_add(1, std::memory_order_relaxed);
            }
            else
            {
                // Silence takes the place of the missing frame, so the output ramps down to zero
                // across one source frame, and position_s() stands still.
                _next = {};
                skipped = true;
            }
            _frac -= 1.0;
        }
        const auto f = static_cast<float>(_frac);
        out[i] = {_prev.left + (_next.left - _prev.left) * f, _prev.right + (_next.right - _prev.right) * f};
        _frac += step;
    }
    if (skipped)
    {
        // Counted once per call, however many frames were missing.
        _skips.fetch_add(1, std::memory_order_relaxed);
    }
    return frames;
}

double AudioStreamGeneratorPlayback::position_s() const
{
    return static_cast<double>(_consumed.load(std::memory_order_relaxed)) / _rate;
}

}  // namespace engine
