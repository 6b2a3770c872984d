// AudioEffectReverb: a room reverb (parallel damped combs and serial all-passes) with pre-delay.
#pragma once

#include "engine/audio/audio_effect.h"

#include <atomic>
#include <vector>

namespace engine {

/// Room reverb. Settings on their 0..1 scales: room size (decay length), damping (how fast highs die),
/// wet and dry levels (1 = unity), spread (stereo width of the tail), high-pass (cuts lows before the
/// reverb, 0 = off); pre-delay in milliseconds (0 to 500) before the tail starts.
class AudioEffectReverb : public AudioEffect
{
public:
    static constexpr double MAX_PREDELAY_MS = 500.0;

    void set_room_size(double v) { _room_size.store(_unit(v), std::memory_order_relaxed); }
    [[nodiscard]] double room_size() const { return _room_size.load(std::memory_order_relaxed); }
    void set_damping(double v) { _damping.store(_unit(v), std::memory_order_relaxed); }
    [[nodiscard]] double damping() const { return _damping.load(std::memory_order_relaxed); }
    void set_wet(double v) { _wet.store(_unit(v), std::memory_order_relaxed); }
    [[nodiscard]] double wet() const { return _wet.load(std::memory_order_relaxed); }
    void set_dry(double v) { _dry.store(_unit(v), std::memory_order_relaxed); }
    [[nodiscard]] double dry() const { return _dry.load(std::memory_order_relaxed); }
    void set_spread(double v) { _spread.store(_unit(v), std::memory_order_relaxed); }
    [[nodiscard]] double spread() const { return _spread.load(std::memory_order_relaxed); }
    void set_hpf(double v) { _hpf.store(_unit(v), std::memory_order_relaxed); }
    [[nodiscard]] double hpf() const { return _hpf.load(std::memory_order_relaxed); }
    void set_predelay_msec(double ms);
    [[nodiscard]] double predelay_msec() const { return _predelay_ms.load(std::memory_order_relaxed); }

    void prepare(int mix_rate) override;
    void process(AudioFrame* frames, int count) override;

private:
    struct Comb
    {
        std::vector<float> line;
        size_t pos = 0;
        float store = 0.0f;
    };
    struct AllPass
    {
        std::vector<float> line;
        size_t pos = 0;
    };

    static double _unit(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

    std::atomic<double> _room_size{0.8};
    std::atomic<double> _damping{0.5};
    std::atomic<double> _wet{0.5};
    std::atomic<double> _dry{1.0};
    std::atomic<double> _spread{1.0};
    std::atomic<double> _hpf{0.0};
    std::atomic<double> _predelay_ms{150.0};

    int _mix_rate = 0;
    std::vector<Comb> _combs[2];
    std::vector<AllPass> _allpasses[2];
    std::vector<float> _predelay;
    size_t _predelay_pos = 0;
    float _hp_state = 0.0f;
    float _hp_prev = 0.0f;
};

}  // namespace engine
