// Tests for the voice frame coder and the sample-rate conversions.
#include "game/voice/voice_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace game {
namespace {

using engine::PackedByteArray;
using engine::PackedFloat32Array;

// Root mean square, the level measure of the tests below: {0.6, -0.6} gives sqrt(0.72 / 2) = 0.6.
// An empty block returns 0 rather than dividing by zero.
double rms(std::span<const float> pcm)
{
    if (pcm.empty())
    {
        return 0.0;
    }
    double sum = 0.0;
    for (const float s : pcm)
    {
        // The cast makes the product and the sum double, so adding up thousands of small squares
        // does not lose them to float rounding.
        sum += static_cast<double>(s) * s;
    }
    return std::sqrt(sum / static_cast<double>(pcm.size()));
}

// Cuts out frame number `frame`, counted from 0. Samples past the end of pcm stay zero, so a
// partial last frame comes back at full length: of 8000 samples, frame 12 starts at 7680 and holds
// 320 real samples and 320 zeros.
PackedFloat32Array frame_of(const PackedFloat32Array& pcm, size_t frame)
{
    PackedFloat32Array out(VoiceCodec::FRAME_SAMPLES, 0.0f);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const size_t at = frame * VoiceCodec::FRAME_SAMPLES + i;
        if (at < pcm.size())
        {
            out[i] = pcm[at];
        }
    }
    return out;
}

TEST(VoiceCodecTest, StepTableIsTheProgramsOwn)
{
    // Both ends decode each other's frames with exactly this table; a changed entry breaks every client.
    EXPECT_EQ(VoiceCodec::STEP_TABLE.size(), 89u);
    EXPECT_EQ(VoiceCodec::STEP_TABLE[0], 7);
    EXPECT_EQ(VoiceCodec::STEP_TABLE[35], 209);
    EXPECT_EQ(VoiceCodec::STEP_TABLE[36], 229);
    EXPECT_EQ(VoiceCodec::STEP_TABLE[37], 252);
    EXPECT_EQ(VoiceCodec::STEP_TABLE[60], 2246);
    EXPECT_EQ(VoiceCodec::STEP_TABLE[87], 29456);
    EXPECT_EQ(VoiceCodec::STEP_TABLE[88], 32767);
    for (size_t i = 1; i < VoiceCodec::STEP_TABLE.size(); ++i)
    {
        // The rise must be strict, so a repeated entry fails as well as a swapped pair.
        EXPECT_GT(VoiceCodec::STEP_TABLE[i], VoiceCodec::STEP_TABLE[i - 1]) << i;
    }
    // Four header bytes plus 640 samples at two to a byte: 4 + 320.
    EXPECT_EQ(VoiceCodec::FRAME_BYTES, 324u);
}

// The bytes follow from a coder that starts at predictor 0 and index 0, where the step is 7. The
// first four bytes are the header and each later byte carries up to two codes, with bit 8 of a
// code as the sign.
TEST(VoiceCodecTest, KnownSignalsEncodeToKnownBytes)
{
    struct Case
    {
        const char* name;
        std::vector<float> pcm;
        PackedByteArray bytes;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        // d = 32767 >= 7: 4, then 2, then 1; the header stays zero.
        {"one_full_scale_sample", {1.0f}, {0, 0, 0, 0, 7}},
        // Above full scale clamps to the same.
        {"clamped_high", {5.0f}, {0, 0, 0, 0, 7}},
        {"clamped_low", {-5.0f}, {0, 0, 0, 0, 15}},
        {"nan_is_silence", {NAN}, {0, 0, 0, 0, 0}},
        // Silence keeps code 0; two samples share one byte, the second in the high nibble.
        {"silence_pair", {0.0f, 0.0f, 0.0f}, {0, 0, 0, 0, 0, 0}},
        // 1.0 then 1.0: first code 7 (predictor 12, index 8), then d = 32755 >= 16 gives 7 again.
        {"two_high", {1.0f, 1.0f}, {0, 0, 0, 0, 0x77}},
        // 0.0 then -1.0: code 0 (index 0 stays), then 15.
        {"zero_then_low", {0.0f, -1.0f}, {0, 0, 0, 0, 0xF0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VoiceCodec::encode_frame(c.pcm), c.bytes);
    }
}

// The header is little-endian, predictor first and index second: E8 03 reads as 1000 and 2C 01 as
// 300. For each nibble, bits 4, 2 and 1 add the step, its half and its quarter to a base of step
// >> 3, and bit 8 makes the sum negative. Every byte after the header yields two samples, so a
// lone sample is followed by one from the fill nibble.
TEST(VoiceCodecTest, DecodesNibblesLowFirstFromTheHeaderState)
{
    struct Case
    {
        const char* name;
        PackedByteArray bytes;
        std::vector<int> predictors;  ///< decoded samples x 32767
    };
    const Case cases[] = {
        {"too_short", {0, 0, 0, 0}, {}},
        // Code 7 at step 7: 0 + 7 + 3 + 1 = 11; index 8 (step 16); fill nibble 0 adds 16 >> 3 = 2.
        {"single_sample_frame", {0, 0, 0, 0, 7}, {11, 13}},
        // Low nibble 7, high nibble 15: 11, then step 16: -(2 + 16 + 8 + 4) = -30 -> -19.
        {"low_then_high", {0, 0, 0, 0, 0xF7}, {11, -19}},
        // Predictor 1000 from the header, index 0.
        {"header_predictor", {0xE8, 0x03, 0, 0, 0x00}, {1000, 1000}},
        // Index 300 clamps to 88 (step 32767): code 4 adds 4095 + 32767, clamped to 32767, and so does the
        // fill.
        {"header_index_clamped", {0, 0, 0x2C, 0x01, 0x04}, {32767, 32767}},
        // At the low extreme the predictor clamps to -32768 (below -1.0); the fill nibble adds 32767 >> 3.
        {"low_extreme", {0x00, 0x80, 88, 0, 0x0F}, {-32768, -32768 + 4095}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const PackedFloat32Array out = VoiceCodec::decode_frame(c.bytes);
        // An assertion, because the loop indexes both lists and must not run past the shorter one.
        ASSERT_EQ(out.size(), c.predictors.size());
        for (size_t i = 0; i < out.size(); ++i)
        {
            EXPECT_FLOAT_EQ(out[i], static_cast<float>(c.predictors[i] / 32767.0)) << i;
        }
    }
    // The lowest predictor gives -32768 / 32767, about -1.00003. Decoded samples can therefore lie
    // slightly below -1.0, and code that uses them must not rely on a strict range.
    EXPECT_LT(VoiceCodec::decode_frame(PackedByteArray{0x00, 0x80, 88, 0, 0x0F})[0], -1.0f);
}

// A frame takes 4 bytes plus half the sample count rounded up, and decoding gives two samples for
// each data byte. An odd count therefore comes back one longer: 641 samples make 4 + 321 = 325
// bytes, which decode to 642.
TEST(VoiceCodecTest, FrameSizesFollowTheSampleCount)
{
    struct Case
    {
        size_t samples;
        size_t bytes;
        size_t decoded;
    };
    const Case cases[] = {{1, 5, 2}, {3, 6, 4}, {640, 324, 640}, {641, 325, 642}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.samples);
        const PackedFloat32Array pcm(c.samples, 0.3f);
        const PackedByteArray frame = VoiceCodec::encode_frame(pcm);
        EXPECT_EQ(frame.size(), c.bytes);
        // The OR is zero only if all four header bytes are, which shows that the encoder started
        // from predictor 0 and index 0.
        EXPECT_EQ(frame[0] | frame[1] | frame[2] | frame[3], 0);
        EXPECT_EQ(VoiceCodec::decode_frame(frame).size(), c.decoded);
        // The check sees bytes and not samples: by the same rounding 639 samples would also fill
        // 324 bytes and pass as a full frame.
        EXPECT_EQ(VoiceCodec::is_full_frame(frame), c.bytes == VoiceCodec::FRAME_BYTES);
    }
    // An odd count leaves the last high nibble empty.
    EXPECT_EQ(VoiceCodec::encode_frame(std::vector<float>{0.5f, 0.5f, 0.5f}).back() & 0xF0, 0);
}

TEST(VoiceCodecTest, FullFrameCheckAcceptsOnlyTheSentSize)
{
    // The sizes cover empty input, a bare header, one data byte, both neighbours of the right
    // size, and two frames run together.
    for (const size_t size : {0u, 4u, 5u, 323u, 324u, 325u, 648u})
    {
        SCOPED_TRACE(size);
        const PackedByteArray data(size, 0);
        EXPECT_EQ(VoiceCodec::is_full_frame(data), size == 324u);
        // The decoder itself stays general.
        EXPECT_EQ(VoiceCodec::decode_frame(data).size(), size > 4 ? 2 * (size - 4) : 0u);
    }
}

// Codes a tone as a talker would send it, one independent frame after another, then joins the
// decoded pieces and compares them with the input.
TEST(VoiceCodecTest, TonesSurviveFrameByFrameCoding)
{
    for (const double freq : {220.0, 440.0, 880.0})
    {
        SCOPED_TRACE(freq);
        const PackedFloat32Array tone = VoiceCodec::sine_16k(freq, 0.5, 0.6);
        ASSERT_EQ(tone.size(), 8000u);
        // Rounds up so that the partial last frame is coded too: (8000 + 639) / 640 = 13 frames.
        const size_t frames = (tone.size() + VoiceCodec::FRAME_SAMPLES - 1) / VoiceCodec::FRAME_SAMPLES;
        PackedFloat32Array in;
        PackedFloat32Array out;
        for (size_t f = 0; f < frames; ++f)
        {
            const PackedFloat32Array frame = frame_of(tone, f);
            const PackedByteArray bytes = VoiceCodec::encode_frame(frame);
            ASSERT_EQ(bytes.size(), VoiceCodec::FRAME_BYTES);
            const PackedFloat32Array decoded = VoiceCodec::decode_frame(bytes);
            ASSERT_EQ(decoded.size(), static_cast<size_t>(VoiceCodec::FRAME_SAMPLES));
            // The padded frame is stored rather than the bare tone, so both sides hold 13 x 640 =
            // 8320 samples and can be compared index by index.
            in.insert(in.end(), frame.begin(), frame.end());
            out.insert(out.end(), decoded.begin(), decoded.end());
        }
        PackedFloat32Array diff(in.size());
        for (size_t i = 0; i < in.size(); ++i)
        {
            diff[i] = out[i] - in[i];
        }
        // The tone's level is about 0.42, so the error has to stay well below the signal. The
        // level check after it would miss a shifted or inverted wave, which this difference
        // catches.
        EXPECT_LT(rms(diff), 0.06);
        EXPECT_NEAR(rms(out), rms(in), 0.05);
    }
}

// Exact equality is possible because code 0 at step 7 adds 7 >> 3 = 0 and the index stays at 0, so
// the predictor never moves. A higher starting index would leave an offset in silent frames.
TEST(VoiceCodecTest, SilenceDecodesToExactZeros)
{
    const PackedFloat32Array silence(3 * VoiceCodec::FRAME_SAMPLES, 0.0f);
    for (size_t f = 0; f < 3; ++f)
    {
        for (const float s : VoiceCodec::decode_frame(VoiceCodec::encode_frame(frame_of(silence, f))))
        {
            ASSERT_EQ(s, 0.0f);
        }
    }
}

TEST(VoiceCodecTest, EveryFrameStartsTheCoderAfresh)
{
    // The third frame of a 120 ms tone coded alone equals the same samples coded as part of the stream, so
    // a lost frame never desynchronises the ones after it.
    const PackedFloat32Array tone = VoiceCodec::sine_16k(440.0, 0.12);
    // 0.12 s at 16000 samples a second is 1920, exactly three frames, so no padding takes part in
    // the comparison.
    ASSERT_EQ(tone.size(), 3u * VoiceCodec::FRAME_SAMPLES);
    std::vector<PackedByteArray> stream;
    for (size_t f = 0; f < 3; ++f)
    {
        stream.push_back(VoiceCodec::encode_frame(frame_of(tone, f)));
    }
    // Cut with iterators instead of frame_of, so this frame owes nothing to the helper that made
    // the stream.
    const PackedFloat32Array third(tone.begin() + 2 * VoiceCodec::FRAME_SAMPLES, tone.end());
    const PackedByteArray alone = VoiceCodec::encode_frame(third);
    EXPECT_EQ(alone, stream[2]);
    EXPECT_EQ(VoiceCodec::decode_frame(alone), VoiceCodec::decode_frame(stream[2]));
    // Even in the middle of a tone the header stays zero: it carries no state over from the frame
    // before.
    EXPECT_EQ(alone[0] | alone[1] | alone[2] | alone[3], 0);
}

TEST(VoiceCodecTest, ClampsAtTheExtremesWithoutWrapping)
{
    // A square wave at full scale and beyond drives the predictor and the index to their limits.
    PackedFloat32Array square(VoiceCodec::FRAME_SAMPLES);
    for (size_t i = 0; i < square.size(); ++i)
    {
        // Changes sign every 40 samples. The input of 3.0 lies beyond full scale, so the encoder's
        // input clamp is used as well as the decoder's limits.
        square[i] = (i / 40) % 2 == 0 ? 3.0f : -3.0f;
    }
    const PackedFloat32Array out = VoiceCodec::decode_frame(VoiceCodec::encode_frame(square));
    ASSERT_EQ(out.size(), square.size());
    float lo = 0.0f;
    float hi = 0.0f;
    for (const float s : out)
    {
        // Needed before the comparisons: std::min and std::max as called here keep the old value
        // when s is NaN, so a NaN would otherwise go unnoticed.
        ASSERT_TRUE(std::isfinite(s));
        lo = std::min(lo, s);
        hi = std::max(hi, s);
    }
    // The lower bound is a little below -1.0 because the predictor's range is -32768 to 32767,
    // while both ends are scaled by 32767.
    EXPECT_GE(lo, -32768.0f / 32767.0f);
    EXPECT_LE(hi, 1.0f);
    // Silence would satisfy the two bounds above, so these two demand that the output really comes
    // close to full scale on both sides.
    EXPECT_GT(hi, 0.9f);
    EXPECT_LT(lo, -0.9f);
    // The last sample of each half period is near the clamped level, never across it.
    EXPECT_GT(out[39], 0.9f);
    // Sample 79 ends the first low half. The end is tested because the coder needs several samples
    // to let its step grow before it can follow a full swing.
    EXPECT_LT(out[79], -0.9f);
}

// The output length is the source length times out_rate / in_rate, cut to a whole number, and the
// read position advances by in_rate / out_rate for each output sample. Down by three reads
// positions 0 and 3 and gives 0 and 9. Up by two ends at position 2.5, past the last source
// sample, and holds that sample's value of 2.
TEST(VoiceCodecTest, ResamplesLinearlyByRepeatedAddition)
{
    struct Case
    {
        const char* name;
        std::vector<float> src;
        int in_rate;
        int out_rate;
        std::vector<float> out;
    };
    const Case cases[] = {
        {"equal_rates", {0.1f, 0.2f}, 16000, 16000, {0.1f, 0.2f}},
        {"empty", {}, 48000, 16000, {}},
        {"down_by_three", {0, 3, 6, 9, 12, 15}, 48000, 16000, {0, 9}},
        {"up_by_two", {0, 1, 2}, 8000, 16000, {0, 0.5f, 1, 1.5f, 2, 2}},
        // 2 x 3 / 4 = 1.5 truncates to 1.
        {"length_truncated", {4, 8}, 4, 3, {4}},
        {"too_short_for_one", {1}, 48000, 16000, {}},
        {"non_positive_rate", {1, 2}, 0, 16000, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const PackedFloat32Array out = VoiceCodec::_resample(c.src, c.in_rate, c.out_rate);
        ASSERT_EQ(out.size(), c.out.size());
        for (size_t i = 0; i < out.size(); ++i)
        {
            EXPECT_FLOAT_EQ(out[i], c.out[i]) << i;
        }
    }
}

TEST(VoiceCodecTest, ResampledLengthsAndLevels)
{
    struct Case
    {
        size_t in;
        int in_rate;
        int out_rate;
        size_t out;
    };
    // The first case cuts its length: 640 x 16000 / 44100 = 232.2 gives 232. The other three
    // divide evenly.
    const Case cases[] = {{640, 44100, 16000, 232},
                          {640, 16000, 44100, 1764},
                          {640, 16000, 48000, 1920},
                          {48000, 48000, 16000, 16000}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.in << " at " << c.in_rate << " to " << c.out_rate);
        EXPECT_EQ(VoiceCodec::_resample(PackedFloat32Array(c.in, 0.25f), c.in_rate, c.out_rate).size(),
                  c.out);
    }

    // One second of 440 Hz holds whole periods, so its level is exactly the sine's 0.6 / sqrt(2),
    // about 0.424, and the resampled tone can be held to that figure.
    PackedFloat32Array tone48(48000);
    for (size_t i = 0; i < tone48.size(); ++i)
    {
        tone48[i] = static_cast<float>(
            0.6 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / 48000.0));
    }
    const PackedFloat32Array tone16 = VoiceCodec::mono_to_16k(tone48, 48000);
    ASSERT_EQ(tone16.size(), 16000u);
    EXPECT_GT(rms(tone16), 0.35);
    EXPECT_NEAR(rms(tone16), 0.6 / std::sqrt(2.0), 0.01);

    const PackedFloat32Array same = VoiceCodec::mono_to_16k(tone16, 16000);
    // At equal rates the samples must come back unchanged, which is why this compares exactly and
    // not within a tolerance.
    EXPECT_EQ(same, tone16);
    EXPECT_TRUE(VoiceCodec::mono_to_16k({}, 48000).empty());
}

TEST(VoiceCodecTest, ChannelConversions)
{
    // Each pair is averaged to one sample: (1.0 + 0.0) / 2 = 0.5. The values are exact in binary
    // floating point, so the result can be compared with ==.
    const std::vector<engine::AudioFrame> stereo = {{1.0f, 0.0f}, {0.5f, -0.5f}, {-1.0f, -1.0f}};
    const PackedFloat32Array mono = VoiceCodec::to_mono_16k(stereo, 16000);
    EXPECT_EQ(mono, (PackedFloat32Array{0.5f, 0.0f, -1.0f}));
    // From 8000 to 16000 the three frames double to six, so this call both averages and resamples.
    EXPECT_EQ(VoiceCodec::to_mono_16k(stereo, 8000).size(), 6u);
    EXPECT_TRUE(VoiceCodec::to_mono_16k({}, 48000).empty());

    const PackedFloat32Array tone = VoiceCodec::sine_16k(440.0, 0.1);
    ASSERT_EQ(tone.size(), 1600u);
    const std::vector<engine::AudioFrame> out = VoiceCodec::from_16k(tone, 48000);
    ASSERT_EQ(out.size(), 4800u);
    for (size_t i = 0; i < out.size(); ++i)
    {
        // A mono sample is written to both channels unchanged, so exact equality is required.
        ASSERT_EQ(out[i].left, out[i].right) << i;
    }
    // Output 3 reads input position 3 x 16000 / 48000 = 1. The repeated addition of one third may
    // land just beside 1, hence the small tolerance.
    EXPECT_NEAR(out[3].left, tone[1], 1e-4f);
    const std::vector<engine::AudioFrame> same_rate = VoiceCodec::from_16k(tone, 16000);
    ASSERT_EQ(same_rate.size(), tone.size());
    EXPECT_EQ(same_rate[7].right, tone[7]);
    EXPECT_TRUE(VoiceCodec::from_16k({}, 48000).empty());
}

TEST(VoiceCodecTest, SineToneStartsAtPhaseZero)
{
    // 0.001 s at 16 kHz is 16 samples, exactly one period of 1 kHz.
    const PackedFloat32Array tone = VoiceCodec::sine_16k(1000.0, 0.001, 0.5);
    ASSERT_EQ(tone.size(), 16u);
    EXPECT_EQ(tone[0], 0.0f);
    EXPECT_FLOAT_EQ(tone[4], 0.5f);  // a quarter period of 1 kHz at 16 kHz
    EXPECT_NEAR(tone[8], 0.0f, 1e-6f);
    // Without a third argument the amplitude is 0.6.
    EXPECT_FLOAT_EQ(VoiceCodec::sine_16k(1000.0, 0.001)[4], 0.6f);
    // 0.00001 s is 0.16 of a sample and cuts to none. Negative and NaN lengths must also give an
    // empty tone, since converting such a value to an unsigned count is undefined in C++.
    for (const double seconds : {0.0, -1.0, 0.00001, static_cast<double>(NAN)})
    {
        SCOPED_TRACE(seconds);
        EXPECT_TRUE(VoiceCodec::sine_16k(440.0, seconds).empty());
    }
}

TEST(VoiceCodecTest, BitRateOfATalker)
{
    // 25 frames a second of 324 bytes: 64.8 kbit/s before transport overhead.
    const double kbit_s = 25.0 * VoiceCodec::FRAME_BYTES * 8.0 / 1000.0;
    EXPECT_DOUBLE_EQ(kbit_s, 64.8);
    EXPECT_LT(kbit_s, 70.0);
    // 640 samples at 16 kHz last 40 ms, which is where the 25 frames a second come from.
    EXPECT_EQ(1000 * VoiceCodec::FRAME_SAMPLES / VoiceCodec::SAMPLE_RATE, 40);
}

}  // namespace
}  // namespace game
