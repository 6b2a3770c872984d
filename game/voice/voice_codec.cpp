// Voice frame coding and sample-rate conversion.
#include "game/voice/voice_codec.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace game {

namespace {

// The int16 range. Every predictor update is clamped to it, so a run of large codes saturates
// instead of running out of range.
constexpr int PREDICTOR_MIN = -32768;
constexpr int PREDICTOR_MAX = 32767;
// Used in both directions: the encoder multiplies by it and the decoder divides. A decoded
// predictor of -32768 therefore comes out slightly below -1.
constexpr double SAMPLE_SCALE = 32767.0;

/// Applies one code to the coder state exactly as the decoder does; the encoder calls it too, so both sides
/// stay in lockstep.
inline void apply_code(int code, int& predictor, int& index)
{
    // The step is read before the index moves, so a code is always scaled by the step its
    // predecessors chose. At index 0 the step is 7, and code 7 gives 0 + 7 + 3 + 1 = 11, after
    // which the index becomes 8.
    const int step = VoiceCodec::STEP_TABLE[static_cast<size_t>(index)];
    // Even code 0 moves the predictor by an eighth of the step. At step 7 that is 0, so pure
    // silence stays exactly at 0.
    int delta = step >> 3;
    if ((code & 4) != 0)
    {
        delta += step;
    }
    if ((code & 2) != 0)
    {
        delta += step >> 1;
    }
    if ((code & 1) != 0)
    {
        delta += step >> 2;
    }
    // Bit 3 is the sign and the low three bits are the magnitude.
    predictor = (code & 8) != 0 ? predictor - delta : predictor + delta;
    predictor = std::clamp(predictor, PREDICTOR_MIN, PREDICTOR_MAX);
    // The clamp keeps the next STEP_TABLE access in bounds; codes 0 to 3 shrink the step and 4 to
    // 7 enlarge it, whatever the sign.
    index =
        std::clamp(index + VoiceCodec::INDEX_TABLE[static_cast<size_t>(code)], 0, VoiceCodec::MAX_STEP_INDEX);
}

inline int to_pcm16(float x)
{
    if (std::isnan(x))
    {
        return 0;  // a cast of NaN would be undefined; silence is the harmless reading
    }
    // Clamping before the cast also bounds infinities, which an int could not hold.
    const double clamped = std::clamp(static_cast<double>(x), -1.0, 1.0);
    return static_cast<int>(clamped * SAMPLE_SCALE);  // truncates toward zero: -32767..32767
}

}  // namespace

engine::PackedByteArray VoiceCodec::encode_frame(std::span<const float> pcm)
{
    engine::PackedByteArray out;
    if (pcm.empty())
    {
        return out;
    }
    // The zero fill supplies the whole header and the unused high nibble after an odd last sample.
    // Three samples take 4 + 2 = 6 bytes.
    out.assign(HEADER_BYTES + (pcm.size() + 1) / 2, 0);
    int predictor = 0;
    int index = 0;
    for (size_t i = 0; i < pcm.size(); ++i)
    {
        int d = to_pcm16(pcm[i]) - predictor;
        int code = 0;
        if (d < 0)
        {
            code = 8;
            d = -d;
        }
        // The difference is approximated by step, step / 2 and step / 4 in turn, each bit taking
        // its share off the rest. With step 7 and d = 10 the bits 4 and 2 are set and nothing
        // remains; code 6 then moves the predictor by 0 + 7 + 3 = 10.
        const int step = STEP_TABLE[static_cast<size_t>(index)];
        if (d >= step)
        {
            code |= 4;
            d -= step;
        }
        if (d >= step >> 1)
        {
            code |= 2;
            d -= step >> 1;
        }
        if (d >= step >> 2)
        {
            code |= 1;
        }
        // The predictor follows the decoded value, not the true sample, so each rounding error
        // enters the next difference instead of adding up at the receiver.
        apply_code(code, predictor, index);
        uint8_t& byte = out[HEADER_BYTES + i / 2];
        if (i % 2 == 0)
        {
            // The even sample comes first and sets the byte; the odd one is then merged into the
            // high nibble.
            byte = static_cast<uint8_t>(code);
        }
        else
        {
            byte = static_cast<uint8_t>(byte | (code << 4));
        }
    }
    return out;
}

engine::PackedFloat32Array VoiceCodec::decode_frame(std::span<const uint8_t> data)
{
    engine::PackedFloat32Array out;
    if (data.size() <= HEADER_BYTES)
    {
        return out;
    }
    // The detour through int16_t restores the sign: the bytes FF FF mean -1, not 65535.
    int predictor = static_cast<int16_t>(static_cast<uint16_t>(data[0] | (data[1] << 8)));
    // The value is unsigned, so only the upper bound needs limiting before it indexes the step
    // table.
    int index = std::min(static_cast<int>(data[2] | (data[3] << 8)), MAX_STEP_INDEX);
    out.resize(2 * (data.size() - HEADER_BYTES));
    float* sample = out.data();
    for (size_t b = HEADER_BYTES; b < data.size(); ++b)
    {
        apply_code(data[b] & 0x0F, predictor, index);
        *sample++ = static_cast<float>(predictor / SAMPLE_SCALE);
        apply_code(data[b] >> 4, predictor, index);
        *sample++ = static_cast<float>(predictor / SAMPLE_SCALE);
    }
    return out;
}

engine::PackedFloat32Array VoiceCodec::_resample(std::span<const float> src, int in_rate, int out_rate)
{
    if (in_rate == out_rate || src.empty())
    {
        return engine::PackedFloat32Array(src.begin(), src.end());
    }
    if (in_rate <= 0 || out_rate <= 0)
    {
        return {};
    }
    const double out_len = static_cast<double>(src.size()) * static_cast<double>(out_rate) / in_rate;
    // Truncation drops a partial last sample: 100 samples from 48000 to 16000 Hz give 33, and 2
    // give none.
    const auto out_n = static_cast<int64_t>(out_len);
    if (out_n <= 0)
    {
        return {};
    }
    engine::PackedFloat32Array out(static_cast<size_t>(out_n));
    const double ratio = static_cast<double>(in_rate) / out_rate;
    const size_t last = src.size() - 1;
    double p = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto i0 = static_cast<size_t>(p);
        // The exact position stays below src.size(), so only drift from the repeated addition
        // could lead here; the check keeps src[i0] in bounds.
        if (i0 > last)
        {
            std::fill(out.begin() + static_cast<ptrdiff_t>(i), out.end(), src[last]);
            break;
        }
        const double frac = p - static_cast<double>(i0);
        const float s0 = src[i0];
        // The last sample has no right neighbour and is held. From 16000 to 48000 Hz the final
        // three outputs are therefore equal.
        const float s1 = i0 == last ? src[last] : src[i0 + 1];
        out[i] = static_cast<float>(s0 + (s1 - s0) * frac);
        p += ratio;
    }
    return out;
}

engine::PackedFloat32Array VoiceCodec::mono_to_16k(std::span<const float> pcm, int mix_rate)
{
    return _resample(pcm, mix_rate, SAMPLE_RATE);
}

engine::PackedFloat32Array VoiceCodec::to_mono_16k(std::span<const engine::AudioFrame> stereo, int mix_rate)
{
    if (stereo.empty())
    {
        return {};
    }
    engine::PackedFloat32Array mono(stereo.size());
    for (size_t i = 0; i < stereo.size(); ++i)
    {
        mono[i] = (stereo[i].left + stereo[i].right) * 0.5f;
    }
    return _resample(mono, mix_rate, SAMPLE_RATE);
}

std::vector<engine::AudioFrame> VoiceCodec::from_16k(std::span<const float> pcm, int out_rate)
{
    const engine::PackedFloat32Array mono = _resample(pcm, SAMPLE_RATE, out_rate);
    std::vector<engine::AudioFrame> out(mono.size());
    for (size_t i = 0; i < mono.size(); ++i)
    {
        out[i] = engine::AudioFrame{mono[i], mono[i]};
    }
    return out;
}

engine::PackedFloat32Array VoiceCodec::sine_16k(double freq_hz, double seconds, double amplitude)
{
    const double len = SAMPLE_RATE * seconds;
    // Also refuses NaN and lengths no array could hold, whose conversion would be undefined.
    if (!(len >= 1.0 && len < 1e9))
    {
        return {};
    }
    engine::PackedFloat32Array out(static_cast<size_t>(len));
    const double w = 2.0 * std::numbers::pi * freq_hz / SAMPLE_RATE;
    for (size_t i = 0; i < out.size(); ++i)
    {
        // The phase is computed from the index rather than summed up, so no rounding error builds
        // up over a long tone.
        out[i] = static_cast<float>(amplitude * std::sin(w * static_cast<double>(i)));
    }
    return out;
}

}  // namespace game
