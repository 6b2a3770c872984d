// AudioEffectReverb: eight damped feedback combs in parallel, then four all-passes, per channel.
#include "engine/audio/audio_effect_reverb.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {
namespace {

// Delay lengths in samples at 44.1 kHz, mutually prime so the echoes do not pile up; scaled to the rate.
constexpr int COMB_TUNING[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int ALLPASS_TUNING[] = {556, 441, 341, 225};
constexpr int STEREO_OFFSET = 23;  ///< the right channel's lines are this much longer: decorrelates the tail
constexpr float INPUT_GAIN = 0.015f;
constexpr float ALLPASS_FEEDBACK = 0.5f;

// Rescales a 44.1 kHz delay length to the running rate, rounded to the nearest sample: 1116 at
// 48000 Hz gives 1214.7, so 1215. The minimum of 1 keeps every line non-empty, because `process`
// indexes the lines without checking.
size_t scaled(int samples, int rate)
{
    return static_cast<size_t>(std::max(1L, std::lround(samples * rate / 44100.0)));
}

}  // namespace

void AudioEffectReverb::set_predelay_msec(double ms)
{
    _predelay_ms.store(std::clamp(ms, 0.0, MAX_PREDELAY_MS), std::memory_order_relaxed);
}

// Allocates the lines up front so that `process` never has to; this also wipes a tail that is
// still ringing.
void AudioEffectReverb::prepare(int mix_rate)
{
    _mix_rate = mix_rate;
    for (int ch = 0; ch < 2; ++ch)
    {
        const int offset = ch == 0 ? 0 : STEREO_OFFSET;
        _combs[ch].clear();
        for (int t : COMB_TUNING)
        {
            _combs[ch].push_back({std::vector<float>(scaled(t + offset, mix_rate), 0.0f), 0, 0.0f});
        }
        _allpasses[ch].clear();
        for (int t : ALLPASS_TUNING)
        {
            _allpasses[ch].push_back({std::vector<float>(scaled(t + offset, mix_rate), 0.0f), 0});
        }
    }
    // Sized for the longest pre-delay, so the setting can change at run time without a resize. The
    // extra slot is there because a sample is written before one is read: at 48000 Hz a delay of
    // 24000 samples needs 24001 slots.
    _predelay.assign(static_cast<size_t>(MAX_PREDELAY_MS / 1000.0 * mix_rate) + 1, 0.0f);
    _predelay_pos = 0;
    _hp_state = 0.0f;
    _hp_prev = 0.0f;
}

void AudioEffectReverb::process(AudioFrame* frames, int count)
{
    // Rate 0 means `prepare` has not run: the pre-delay line is empty and the modulo by its size
    // would divide by zero.
    if (_mix_rate == 0)
    {
        return;
    }
    // Runs from 0.7 to 0.98, below 1 at every room size, so the echoes die away; the default 0.8
    // gives 0.924.
    const auto feedback = static_cast<float>(0.7 + 0.28 * room_size());
    const auto damp = static_cast<float>(0.4 * damping());
    const auto wet = static_cast<float>(3.0 * this->wet());
    const auto dry = static_cast<float>(this->dry());
    const auto width = static_cast<float>(spread());
    // At spread 1 each side gets only its own tail (wet2 is 0); at spread 0 both weights are half
    // of wet, which makes the tail mono.
    const float wet1 = wet * (width / 2.0f + 0.5f);
    const float wet2 = wet * ((1.0f - width) / 2.0f);
    // One-pole high-pass on the reverb's input; its corner runs from off up to a quarter of the rate.
    const double hp_hz = hpf() * _mix_rate / 4.0;
    const auto hp_coef =
        static_cast<float>(hp_hz > 0.0 ? std::exp(-2.0 * std::numbers::pi * hp_hz / _mix_rate) : 1.0);
    const bool hp_on = hp_hz > 0.0;
    const size_t delay =
        std::min(_predelay.size() - 1, static_cast<size_t>(predelay_msec() / 1000.0 * _mix_rate));

    for (int i = 0; i < count; ++i)
    {
        float in = (frames[i].left + frames[i].right) * INPUT_GAIN;
        if (hp_on)
        {
            // y[n] = a · (y[n-1] + x[n] - x[n-1])
            _hp_state = hp_coef * (_hp_state + in - _hp_prev);
            _hp_prev = in;
            in = _hp_state;
        }
        _predelay[_predelay_pos] = in;
        // Adding the size before subtracting keeps the unsigned index from wrapping below zero. A
        // delay of 0 reads the sample just written.
        const size_t read = (_predelay_pos + _predelay.size() - delay) % _predelay.size();
        const float delayed = _predelay[read];
        _predelay_pos = (_predelay_pos + 1) % _predelay.size();

        float out[2] = {0.0f, 0.0f};
        for (int ch = 0; ch < 2; ++ch)
        {
            for (Comb& c : _combs[ch])
            {
                const float y = c.line[c.pos];
                // A one-pole low-pass inside the loop: highs lose more than lows on each round
                // trip.
                c.store = y * (1.0f - damp) + c.store * damp;
                if (std::abs(c.store) < 1e-20f)
                {
                    c.store = 0.0f;
                }
                c.line[c.pos] = delayed + c.store * feedback;
                c.pos = c.pos + 1 == c.line.size() ? 0 : c.pos + 1;
                out[ch] += y;
            }
            for (AllPass& a : _allpasses[ch])
            {
                const float buffered = a.line[a.pos];
                a.line[a.pos] = out[ch] + buffered * ALLPASS_FEEDBACK;
                a.pos = a.pos + 1 == a.line.size() ? 0 : a.pos + 1;
                out[ch] = buffered - out[ch];
            }
        }
        frames[i].left = frames[i].left * dry + out[0] * wet1 + out[1] * wet2;
        frames[i].right = frames[i].right * dry + out[1] * wet1 + out[0] * wet2;
    }
}

}  // namespace engine
