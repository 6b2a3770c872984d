// AudioEffectCapture: copies a bus's audio into a buffer the main thread reads (microphone, analysis).
#pragma once

#include "engine/audio/audio_effect.h"
#include "engine/audio/spsc_ring.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace engine {

/// Copies the bus's audio, as it stands at the effect's place in the list, into a ring buffer; the bus's
/// own audio passes on unchanged. The bus's mute and volume act after its effects, so a capture on a muted
/// bus still receives everything. The mixer is the only producer and the main thread the only consumer;
/// frames that find the buffer full are dropped and counted in `get_discarded_frames`.
class AudioEffectCapture : public AudioEffect
{
public:
    static constexpr double DEFAULT_BUFFER_LENGTH_S = 0.1;

    /// Seconds of audio the buffer holds. Takes effect when the effect is added to a bus.
    void set_buffer_length(double seconds)
    {
        _buffer_length_s = seconds > 0.0 ? seconds : DEFAULT_BUFFER_LENGTH_S;
    }
    /// The length the buffer has (or will have once added).
    [[nodiscard]] double get_buffer_length() const { return _buffer_length_s; }

    /// Frames ready to read.
    [[nodiscard]] int get_frames_available() const { return static_cast<int>(_ring.available_read()); }
    [[nodiscard]] bool can_get_buffer(int frames) const { return frames <= get_frames_available(); }
    /// Takes up to `frames` frames, oldest first (fewer when fewer are there).
    [[nodiscard]] std::vector<AudioFrame> get_buffer(int frames);
    /// Drops everything waiting.
    void clear_buffer() { _ring.clear(); }
    /// Frames dropped so far because the buffer was full.
    [[nodiscard]] int64_t get_discarded_frames() const { return _discarded.load(std::memory_order_relaxed); }
    /// Frames stored so far.
    [[nodiscard]] int64_t get_pushed_frames() const { return _pushed.load(std::memory_order_relaxed); }

    void prepare(int mix_rate) override;
    void process(AudioFrame* frames, int count) override;

private:
    double _buffer_length_s = DEFAULT_BUFFER_LENGTH_S;
    bool _prepared = false;
    SpscRing<AudioFrame> _ring;
    std::atomic<int64_t> _discarded{0};
    std::atomic<int64_t> _pushed{0};
};

}  // namespace engine
