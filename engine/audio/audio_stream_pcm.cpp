// AudioStreamPCM and its playback: linear interpolation with pitch and forward loops.
#include "engine/audio/audio_stream_pcm.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

/// Reads a copy of the stream's settings taken at play time, so later edits never race the mixer.
class PcmPlayback : public AudioStreamPlayback
{
public:
    PcmPlayback(std::shared_ptr<const std::vector<int16_t>> samples, int rate, bool stereo, bool loop,
                int64_t loop_begin, int64_t loop_end)
        : _samples(std::move(samples))
        , _rate(rate)
        , _channels(stereo ? 2 : 1)
        , _loop(loop)
    {
        _frames = static_cast<int64_t>(_samples->size()) / _channels;
        // An end of zero, below zero or past the data means the whole sound. With 1000 frames,
        // loop_end 0 becomes 1000, and a loop_begin of 5000 is then pulled back to 999.
        _loop_end = (loop_end <= 0 || loop_end > _frames) ? _frames : loop_end;
        _loop_begin = std::min(loop_begin, std::max<int64_t>(_loop_end - 1, 0));
        // A loop needs at least one frame to repeat.
        _loop = _loop && _loop_end > _loop_begin;
    }

    void start(double from_s) override
    {
        // Starting exactly at _frames is allowed: without a loop, the next mix then returns 0 and
        // the voice ends.
        _pos = std::clamp(from_s * _rate, 0.0, static_cast<double>(_frames));
    }

    int mix(AudioFrame* out, int frames, int out_rate, double pitch) override
    {
        // Source frames per output frame: 44100 Hz into 48000 Hz at pitch 1 gives 0.91875. A
        // negative pitch counts as 0, which holds the position.
        const double step = static_cast<double>(_rate) / out_rate * std::max(pitch, 0.0);
        const double end = static_cast<double>(_loop ? _loop_end : _frames);
        const auto last = static_cast<int64_t>(end) - 1;
        const int16_t* data = _samples->data();
        // For mono this is 0, so both output channels read the same sample.
        const int right = _channels - 1;
        constexpr float SCALE = 1.0f / 32768.0f;
        for (int i = 0; i < frames; ++i)
        {
            if (_pos >= end)
            {
                if (!_loop)
                {
                    // _pos stays at or past the end, so further calls write nothing until start()
                    // moves it. Empty data also leaves here, on the first frame.
                    return i;
                }
                const double span = static_cast<double>(_loop_end - _loop_begin);
                // fmod keeps the overshoot and copes with steps longer than the loop: with a loop
                // from 100 to 400, position 700.5 becomes 100.5.
                _pos = _loop_begin + std::fmod(_pos - _loop_begin, span);
            }
            const auto i0 = static_cast<int64_t>(_pos);
            const auto frac = static_cast<float>(_pos - static_cast<double>(i0));
            // The frame after the last one is the loop's first (looping) or the last again (so the tail
            // holds its value instead of reading past the data).
            const int64_t i1 = i0 < last ? i0 + 1 : (_loop ? _loop_begin : i0);
            const int16_t* a = data + i0 * _channels;
            const int16_t* b = data + i1 * _channels;
            const float l0 = a[0];
            const float r0 = a[right];
            out[i] = {(l0 + (b[0] - l0) * frac) * SCALE, (r0 + (b[right] - r0) * frac) * SCALE};
            _pos += step;
        }
        return frames;
    }

    // In a loop this jumps back at each wrap, so it tells the place in the data, not the time
    // played.
    [[nodiscard]] double position_s() const override { return _pos / _rate; }

private:
    std::shared_ptr<const std::vector<int16_t>> _samples;
    int _rate;
    int _channels;
    bool _loop;
    int64_t _frames = 0;
    int64_t _loop_begin = 0;
    int64_t _loop_end = 0;
    double _pos = 0.0;
};

}  // namespace

void AudioStreamPCM::set_data(std::span<const uint8_t> bytes)
{
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        // Low byte first: 0x34 0x12 gives 0x1234, and 0xFF 0xFF gives -1. An odd last byte is
        // dropped by the halved size above.
        samples[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    }
    set_samples(std::move(samples));
}

void AudioStreamPCM::set_samples(std::vector<int16_t> samples)
{
    // Installs a new vector instead of changing the old one, which running playbacks still share
    // and keep alive.
    _samples = std::make_shared<const std::vector<int16_t>>(std::move(samples));
}

int64_t AudioStreamPCM::frame_count() const
{
    // A stereo sample without its partner is not counted: 5 samples make 2 frames.
    return static_cast<int64_t>(_samples->size()) / (_stereo ? 2 : 1);
}

std::shared_ptr<AudioStreamPlayback> AudioStreamPCM::instantiate_playback(AudioServer& server) const
{
    (void)server;
    return std::make_shared<PcmPlayback>(_samples, _mix_rate, _stereo, _loop_mode == LoopMode::FORWARD,
                                         _loop_begin, _loop_end);
}

double AudioStreamPCM::get_length() const
{
    // Length of one pass through the data; loop settings do not change it.
    return static_cast<double>(frame_count()) / _mix_rate;
}

}  // namespace engine
