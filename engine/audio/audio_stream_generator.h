// AudioStreamGenerator: a stream whose audio the game pushes while it plays (voice, synthesis).
#pragma once

#include "engine/audio/audio_stream.h"
#include "engine/audio/spsc_ring.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

namespace engine {

/// Plays frames pushed into its playback's buffer at `mix_rate`. Endless: when the buffer runs dry the
/// player goes on with silence (counted as skips) and never finishes by itself.
class AudioStreamGenerator : public AudioStream
{
public:
    void set_mix_rate(int hz) { _mix_rate = hz > 0 ? hz : 44100; }
    [[nodiscard]] int mix_rate() const { return _mix_rate; }
    /// Seconds of audio the push buffer holds (at least one frame).
    void set_buffer_length(double seconds) { _buffer_length_s = seconds > 0.0 ? seconds : 0.5; }
    [[nodiscard]] double buffer_length() const { return _buffer_length_s; }

    [[nodiscard]] std::shared_ptr<AudioStreamPlayback>
    instantiate_playback(AudioServer& server) const override;
    [[nodiscard]] double get_length() const override { return 0.0; }

private:
    int _mix_rate = 44100;
    double _buffer_length_s = 0.5;
};

/// The playback of a generator. The main thread is its only producer (`push_*`, `can_push_buffer`,
/// `get_frames_available`), the mixer its only consumer; neither side ever waits for the other.
class AudioStreamGeneratorPlayback : public AudioStreamPlayback
{
public:
    AudioStreamGeneratorPlayback(int mix_rate, double buffer_length_s);

    /// Free room in frames.
    [[nodiscard]] int get_frames_available() const { return static_cast<int>(_ring.available_write()); }
    [[nodiscard]] bool can_push_buffer(int frames) const { return frames <= get_frames_available(); }
    /// Queues one frame; false when the buffer is full.
    bool push_frame(AudioFrame frame) { return _ring.push(&frame, 1) == 1; }
    /// Queues all frames or none; false (nothing queued) when they do not all fit.
    bool push_buffer(std::span<const AudioFrame> frames);
    /// Mixing passes that found the buffer empty.
    [[nodiscard]] int64_t get_skips() const { return _skips.load(std::memory_order_relaxed); }

    void start(double from_s) override { (void)from_s; }
    int mix(AudioFrame* out, int frames, int out_rate, double pitch) override;
    [[nodiscard]] double position_s() const override;

private:
    SpscRing<AudioFrame> _ring;
    int _rate;
    AudioFrame _prev;
    AudioFrame _next;
    double _frac = 1.0;
    std::atomic<int64_t> _skips{0};
    std::atomic<int64_t> _consumed{0};
};

}  // namespace engine
