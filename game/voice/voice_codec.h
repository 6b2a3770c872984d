// VoiceCodec: the voice frame (4-bit ADPCM of 16 kHz mono) and the sample-rate conversions around it.
#pragma once

#include "engine/audio/audio_frame.h"
#include "engine/core/variant.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace game {

/// Turns 16 kHz mono audio into voice frames and back, and converts rates and channel layouts on the way.
/// Constants and static, pure operations only: never instantiated, no state between calls, any thread.
///
/// The voice frame (all fields little-endian):
///
///     offset 0  int16   initial predictor   (written as 0)
///     offset 2  uint16  initial step index  (written as 0; a decoder clamps it to 0..88)
///     offset 4  ceil(n/2) bytes: one 4-bit code per sample, sample 2k in the low nibble of byte 4 + k,
///               sample 2k + 1 in the high nibble (0 after an odd last sample)
///
/// The coder is IMA ADPCM with this program's own step table (entries 36 to 87 sit slightly below the
/// published ones; every client uses exactly this table). Every frame starts the coder afresh at predictor 0
/// and index 0, so each frame decodes on its own: a lost or late frame never disturbs the ones after it.
/// The frame carries no length, sequence number or checksum; the sequence number travels beside it.
class VoiceCodec
{
public:
    static constexpr int SAMPLE_RATE = 16000;  ///< Hz, mono
    static constexpr int FRAME_SAMPLES = 640;  ///< samples per frame: 40 ms
    static constexpr size_t HEADER_BYTES = 4;
    /// Bytes of a full frame: the header and 640 codes of 4 bits.
    static constexpr size_t FRAME_BYTES = HEADER_BYTES + FRAME_SAMPLES / 2;
    static constexpr int MAX_STEP_INDEX = 88;

    /// Step sizes by index. Entries 0 to 35 and 88 are the published IMA steps, 36 to 87 are smaller.
    static constexpr std::array<int, 89> STEP_TABLE = {
        7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
        31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
        130,  143,   157,   173,   190,   209,   229,   252,   277,   304,   334,   367,   404,   444,  489,
        538,  592,   651,   716,   788,   866,   953,   1048,  1153,  1268,  1395,  1534,  1688,  1856, 2042,
        2246, 2471,  2718,  2990,  3289,  3618,  3980,  4378,  4816,  5298,  5827,  6410,  7051,  7756, 8532,
        9385, 10324, 11356, 12492, 13741, 15115, 16627, 18290, 20119, 22131, 24344, 26778, 29456, 32767};
    /// Step index change by code (the published IMA table).
    static constexpr std::array<int, 16> INDEX_TABLE = {-1, -1, -1, -1, 2, 4, 6, 8,
                                                        -1, -1, -1, -1, 2, 4, 6, 8};

    VoiceCodec() = delete;

    /// One voice frame of 4 + ceil(n/2) bytes for n samples (324 for 640); empty for no samples. Samples are
    /// clamped to -1..1 (a NaN counts as 0) and scaled by 32767, truncated toward zero.
    [[nodiscard]] static engine::PackedByteArray encode_frame(std::span<const float> pcm);
    /// The 2 x (size - 4) samples of a frame of any size, from whatever predictor and index its header
    /// holds (the index clamped to 0..88); empty for 4 bytes or fewer. A frame made from an odd number of
    /// samples decodes to one sample more (the fill nibble).
    [[nodiscard]] static engine::PackedFloat32Array decode_frame(std::span<const uint8_t> data);
    /// True only for a frame of exactly FRAME_BYTES: the one size a client sends. The receive path drops
    /// every other size before decoding, since each size decodes to a different sample count.
    [[nodiscard]] static bool is_full_frame(std::span<const uint8_t> data)
    {
        return data.size() == FRAME_BYTES;
    }

    /// Mono samples at mix_rate resampled to 16 kHz; the input unchanged at 16000 Hz, empty in, empty out.
    [[nodiscard]] static engine::PackedFloat32Array mono_to_16k(std::span<const float> pcm, int mix_rate);
    /// The channel means (left + right) x 0.5 of stereo frames, resampled to 16 kHz.
    [[nodiscard]] static engine::PackedFloat32Array to_mono_16k(std::span<const engine::AudioFrame> stereo,
                                                                int mix_rate);
    /// 16 kHz mono as stereo frames at out_rate with both channels equal.
    [[nodiscard]] static std::vector<engine::AudioFrame> from_16k(std::span<const float> pcm, int out_rate);
    /// Linear interpolation from in_rate to out_rate without a low-pass filter. Equal rates or an empty src
    /// give src unchanged; a non-positive rate gives nothing. The output has length x out_rate / in_rate
    /// samples (truncated); the read position starts at 0 and advances by in_rate / out_rate per sample by
    /// repeated addition, and past the last sample the last sample repeats. Each call stands alone: no phase
    /// is carried into the next one.
    [[nodiscard]] static engine::PackedFloat32Array _resample(std::span<const float> src, int in_rate,
                                                              int out_rate);
    /// A 16 kHz test tone: 16000 x seconds samples (truncated) of amplitude x sin(2 pi f i / 16000).
    [[nodiscard]] static engine::PackedFloat32Array sine_16k(double freq_hz, double seconds,
                                                             double amplitude = 0.6);
};

}  // namespace game
