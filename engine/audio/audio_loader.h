// Audio file loading: WAV and Ogg Vorbis files decoded into 16-bit PCM streams.
#pragma once

#include "engine/audio/audio_stream_pcm.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace engine {

struct AudioLoadResult
{
    bool ok = false;
    std::string message;                     ///< German text naming the file and the reason, when not ok
    std::shared_ptr<AudioStreamPCM> stream;  ///< the decoded sound; its get_length() is the file's length
};

/// Longest sound a loader decodes; longer files are refused rather than filling memory.
inline constexpr double MAX_DECODED_AUDIO_S = 600.0;

/// RIFF WAVE with integer PCM of 8, 16, 24 or 32 bits or 32-bit float, mono or stereo.
[[nodiscard]] AudioLoadResult decode_wav(std::span<const uint8_t> bytes, const std::string& label);
/// An Ogg Vorbis stream (mono or stereo; further channels are dropped).
[[nodiscard]] AudioLoadResult decode_ogg_vorbis(std::span<const uint8_t> bytes, const std::string& label);
/// Reads a regular file and decodes it by its content (RIFF or Ogg signature).
[[nodiscard]] AudioLoadResult load_audio_file(const std::string& path);

}  // namespace engine
