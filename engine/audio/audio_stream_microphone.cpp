// AudioStreamMicrophone: its playback reads the server's microphone queue on the mixing thread.
#include "engine/audio/audio_stream_microphone.h"

#include "engine/audio/audio_server.h"

#include <algorithm>

namespace engine {
namespace {

class MicrophonePlayback : public AudioStreamPlayback
{
public:
    explicit MicrophonePlayback(SpscRing<AudioFrame>& input, int rate)
        : _input(input)
        , _rate(rate)
    {
    }

    void start(double from_s) override { (void)from_s; }

    int mix(AudioFrame* out, int frames, int out_rate, double pitch) override
    {
        (void)out_rate;
        (void)pitch;
        // The capture runs at the mixer's rate, so frames pass through one to one.
        const size_t got = _input.pop(out, static_cast<size_t>(frames));
        std::fill(out + got, out + frames, AudioFrame{});
        _consumed += static_cast<int64_t>(got);
        return frames;
    }

    [[nodiscard]] double position_s() const override { return static_cast<double>(_consumed) / _rate; }

private:
    SpscRing<AudioFrame>& _input;
    int _rate;
    int64_t _consumed = 0;
};

}  // namespace

std::shared_ptr<AudioStreamPlayback> AudioStreamMicrophone::instantiate_playback(AudioServer& server) const
{
    return std::make_shared<MicrophonePlayback>(server.microphone_input(), server.get_mix_rate());
}

}  // namespace engine
