// AudioEffectLowPass: coefficients follow the cutoff setting block by block.
#include "engine/audio/audio_effect_low_pass.h"

namespace engine {

void AudioEffectLowPass::prepare(int mix_rate)
{
    _mix_rate = mix_rate;
    // Zero never equals a cutoff, since the setter keeps that at 1 Hz or more, so the next
    // `process` call computes both channels' coefficients again for the new rate.
    _applied_hz = 0.0;
}

void AudioEffectLowPass::process(AudioFrame* frames, int count)
{
    const double hz = cutoff_hz();
    if (hz != _applied_hz)
    {
        _applied_hz = hz;
        _left.set_low_pass(hz, _mix_rate);
        _right.set_low_pass(hz, _mix_rate);
    }
    for (int i = 0; i < count; ++i)
    {
        frames[i].left = _left.process(frames[i].left);
        frames[i].right = _right.process(frames[i].right);
    }
}

}  // namespace engine
