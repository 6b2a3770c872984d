// AudioStreamPCM: 16-bit signed PCM in memory, mono or stereo, with optional forward loop points.
#pragma once

#include "engine/audio/audio_stream.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace engine {

/// 16-bit PCM held in memory (the WAV and Ogg Vorbis loaders decode into it). Samples are interleaved
/// left/right for stereo. Loop points count frames (sample pairs for stereo); a loop end of 0 or beyond the
/// data means the end of the data. Changes affect plays started afterwards, never a playback already running.
class AudioStreamPCM : public AudioStream
{
public:
    enum class LoopMode
    {
        DISABLED = 0,
        FORWARD = 1,
    };

    /// Little-endian 16-bit bytes, as a file or a synthesiser writes them; an odd trailing byte is ignored.
    void set_data(std::span<const uint8_t> bytes);
    void set_samples(std::vector<int16_t> samples);
    [[nodiscard]] const std::vector<int16_t>& samples() const { return *_samples; }

    void set_mix_rate(int hz) { _mix_rate = hz > 0 ? hz : 44100; }
    [[nodiscard]] int mix_rate() const { return _mix_rate; }
    void set_stereo(bool stereo) { _stereo = stereo; }
    [[nodiscard]] bool is_stereo() const { return _stereo; }

    void set_loop_mode(LoopMode mode) { _loop_mode = mode; }
    [[nodiscard]] LoopMode loop_mode() const { return _loop_mode; }
    void set_loop_begin(int64_t frame) { _loop_begin = frame < 0 ? 0 : frame; }
    [[nodiscard]] int64_t loop_begin() const { return _loop_begin; }
    void set_loop_end(int64_t frame) { _loop_end = frame < 0 ? 0 : frame; }
    [[nodiscard]] int64_t loop_end() const { return _loop_end; }

    /// Frames of audio (sample pairs for stereo).
    [[nodiscard]] int64_t frame_count() const;

    [[nodiscard]] std::shared_ptr<AudioStreamPlayback>
    instantiate_playback(AudioServer& server) const override;
    [[nodiscard]] double get_length() const override;

private:
    std::shared_ptr<const std::vector<int16_t>> _samples = std::make_shared<const std::vector<int16_t>>();
    int _mix_rate = 44100;
    bool _stereo = false;
    LoopMode _loop_mode = LoopMode::DISABLED;
    int64_t _loop_begin = 0;
    int64_t _loop_end = 0;
};

}  // namespace engine
