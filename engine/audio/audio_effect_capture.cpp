// AudioEffectCapture: the ring buffer between the mixer and the reader.
#include "engine/audio/audio_effect_capture.h"

#include <cmath>

namespace engine {

std::vector<AudioFrame> AudioEffectCapture::get_buffer(int frames)
{
    std::vector<AudioFrame> out(static_cast<size_t>(std::max(frames, 0)));
    out.resize(_ring.pop(out.data(), out.size()));
    return out;
}

void AudioEffectCapture::prepare(int mix_rate)
{
    // Sized once: resizing while the reader might be reading would race it. A capture moved to another bus
    // keeps its buffer.
    if (!_prepared)
    {
        _ring.reset(static_cast<size_t>(std::max(1.0, std::ceil(_buffer_length_s * mix_rate))));
        _prepared = true;
    }
}

void AudioEffectCapture::process(AudioFrame* frames, int count)
{
    if (!_prepared)
    {
        return;
    }
    const size_t stored = _ring.push(frames, static_cast<size_t>(count));
    _pushed.fetch_add(static_cast<int64_t>(stored), std::memory_order_relaxed);
    if (stored < static_cast<size_t>(count))
    {
        _discarded.fetch_add(static_cast<int64_t>(count) - static_cast<int64_t>(stored),
                             std::memory_order_relaxed);
    }
}

}  // namespace engine
