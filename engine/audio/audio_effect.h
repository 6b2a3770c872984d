// AudioEffect: the base of the effects a bus runs over its mixed audio, in list order.
#pragma once

#include "engine/audio/audio_frame.h"

namespace engine {

/// An effect on a bus. Effects are shared objects (`std::shared_ptr`): the code that adds one keeps the
/// pointer to change its settings at run time and to remove exactly that effect again. Settings are atomics
/// written on the main thread and read by the mixer; the effect's running state (filter memory, delay
/// lines) belongs to the mixing thread alone.
class AudioEffect
{
public:
    virtual ~AudioEffect() = default;

    /// Called by the server, under its lock, when the effect is added to a bus; sizes buffers for the rate.
    virtual void prepare(int mix_rate) { (void)mix_rate; }
    /// Processes `count` frames of the bus in place (mixing thread).
    virtual void process(AudioFrame* frames, int count) = 0;
};

}  // namespace engine
