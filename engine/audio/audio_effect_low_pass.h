// AudioEffectLowPass: a two-pole low-pass filter by cutoff frequency.
#pragma once

#include "engine/audio/audio_effect.h"
#include "engine/audio/biquad.h"

#include <atomic>

namespace engine {

/// Second-order low-pass (Butterworth, −3 dB at the cutoff, −12 dB per octave above it). The cutoff can be
/// changed while it runs; the filter picks it up at the next block.
class AudioEffectLowPass : public AudioEffect
{
public:
    static constexpr double DEFAULT_CUTOFF_HZ = 2000.0;

    void set_cutoff_hz(double hz) { _cutoff_hz.store(hz > 1.0 ? hz : 1.0, std::memory_order_relaxed); }
    [[nodiscard]] double cutoff_hz() const { return _cutoff_hz.load(std::memory_order_relaxed); }

    void prepare(int mix_rate) override;
    void process(AudioFrame* frames, int count) override;

private:
    std::atomic<double> _cutoff_hz{DEFAULT_CUTOFF_HZ};
    int _mix_rate = 48000;
    double _applied_hz = 0.0;
    Biquad _left;
    Biquad _right;
};

}  // namespace engine
