// AudioStream and AudioStreamPlayback: sound sources and the cursor the mixer reads one of them with.
#pragma once

#include "engine/audio/audio_frame.h"

#include <memory>

namespace engine {

class AudioServer;

/// One playing instance of a stream. The mixer owns it while a voice plays and calls `mix` on the mixing
/// thread only (under the server's lock); what a caller may touch from the main thread says each subclass.
class AudioStreamPlayback
{
public:
    virtual ~AudioStreamPlayback() = default;

    /// Moves the cursor to `from_s` seconds into the stream (clamped to its length).
    virtual void start(double from_s) = 0;
    /// Writes up to `frames` frames at `out_rate` Hz, the stream sped up by `pitch`. Returns how many it
    /// wrote; fewer than asked means the stream reached its natural end (the rest of `out` is untouched).
    virtual int mix(AudioFrame* out, int frames, int out_rate, double pitch) = 0;
    /// Seconds into the stream; updated by `mix`.
    [[nodiscard]] virtual double position_s() const = 0;
};

/// A sound source that players play. Streams are shared (`std::shared_ptr`) by any number of players; each
/// play makes its own playback.
class AudioStream
{
public:
    virtual ~AudioStream() = default;

    /// A new playback of this stream for `server`'s mixer.
    [[nodiscard]] virtual std::shared_ptr<AudioStreamPlayback>
    instantiate_playback(AudioServer& server) const = 0;
    /// Length in seconds; 0 for endless streams (generator, microphone).
    [[nodiscard]] virtual double get_length() const = 0;
};

}  // namespace engine
