// Benchmarks of the voice frame coder: frames of 640 samples encoded and decoded per second on one core, side
// by side with libavcodec's IMA ADPCM (WAV block) encoder and decoder in the same run. Speed only: the step
// table and the block header differ, so the bytes are not comparable.
#include "game/voice/voice_codec.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using game::VoiceCodec;

constexpr int FRAME_SAMPLES = VoiceCodec::FRAME_SAMPLES;

/// A voice-like test signal: two tones and a slow amplitude swell, 0.5 s long.
std::vector<float> signal_16k()
{
    std::vector<float> out(8000);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / 16000.0;
        const double swell = 0.5 + 0.4 * std::sin(2.0 * std::numbers::pi * 3.0 * t);
        out[i] = static_cast<float>(swell * (0.6 * std::sin(2.0 * std::numbers::pi * 220.0 * t) +
                                             0.3 * std::sin(2.0 * std::numbers::pi * 1330.0 * t)));
    }
    return out;
}

/// Counts frames of 640 samples (40 ms) per second, whatever block size a coder works in.
void report_frames(benchmark::State& state, int64_t samples_per_iteration)
{
    state.counters["frames"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(samples_per_iteration) / FRAME_SAMPLES,
        benchmark::Counter::kIsRate);
}

void BM_VoiceCodecEncode(benchmark::State& state)
{
    const std::vector<float> pcm = signal_16k();
    const size_t frames = pcm.size() / FRAME_SAMPLES;
    size_t f = 0;
    for (auto _ : state)
    {
        const std::span<const float> frame(pcm.data() + f * FRAME_SAMPLES, FRAME_SAMPLES);
        benchmark::DoNotOptimize(VoiceCodec::encode_frame(frame));
        f = (f + 1) % frames;
    }
    report_frames(state, FRAME_SAMPLES);
}
BENCHMARK(BM_VoiceCodecEncode);

void BM_VoiceCodecDecode(benchmark::State& state)
{
    const std::vector<float> pcm = signal_16k();
    std::vector<engine::PackedByteArray> encoded;
    for (size_t f = 0; f + FRAME_SAMPLES <= pcm.size(); f += FRAME_SAMPLES)
    {
        encoded.push_back(VoiceCodec::encode_frame(std::span<const float>(pcm.data() + f, FRAME_SAMPLES)));
    }
    size_t f = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(VoiceCodec::decode_frame(encoded[f]));
        f = (f + 1) % encoded.size();
    }
    report_frames(state, FRAME_SAMPLES);
}
BENCHMARK(BM_VoiceCodecDecode);

AVCodecContext* open_codec(const AVCodec* codec, int block_bytes)
{
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = 16000;
    ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&ctx->ch_layout, 1);
    ctx->block_align = block_bytes;
    ctx->bits_per_coded_sample = 4;
    if (ctx->priv_data != nullptr)
    {
        av_opt_set_int(ctx->priv_data, "block_size", block_bytes, 0);  // the encoder's block size
    }
    if (avcodec_open2(ctx, codec, nullptr) < 0)
    {
        avcodec_free_context(&ctx);
    }
    return ctx;
}

void BM_LibavcodecImaEncode(benchmark::State& state)
{
    const auto block_bytes = static_cast<int>(state.range(0));
    AVCodecContext* ctx = open_codec(avcodec_find_encoder(AV_CODEC_ID_ADPCM_IMA_WAV), block_bytes);
    if (ctx == nullptr)
    {
        state.SkipWithError("libavcodec refused the IMA ADPCM encoder");
        return;
    }
    const int n = ctx->frame_size;
    const std::vector<float> pcm = signal_16k();
    AVFrame* frame = av_frame_alloc();
    frame->nb_samples = n;
    frame->format = AV_SAMPLE_FMT_S16;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    av_frame_get_buffer(frame, 0);
    auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
    for (int i = 0; i < n; ++i)
    {
        samples[i] = static_cast<int16_t>(pcm[static_cast<size_t>(i) % pcm.size()] * 32767.0f);
    }
    AVPacket* packet = av_packet_alloc();
    for (auto _ : state)
    {
        avcodec_send_frame(ctx, frame);
        avcodec_receive_packet(ctx, packet);
        benchmark::DoNotOptimize(packet->data);
        av_packet_unref(packet);
    }
    state.SetLabel(std::to_string(n) + " samples per block");
    report_frames(state, n);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}
// The block sizes the encoder accepts (powers of two) nearest to a 640-sample frame.
BENCHMARK(BM_LibavcodecImaEncode)->Arg(256)->Arg(512);

void BM_LibavcodecImaDecode(benchmark::State& state)
{
    // A voice frame happens to be a valid mono IMA WAV block of 324 bytes (header sample 0, index 0), which
    // that decoder reads as 641 samples.
    AVCodecContext* ctx = open_codec(avcodec_find_decoder(AV_CODEC_ID_ADPCM_IMA_WAV),
                                     static_cast<int>(VoiceCodec::FRAME_BYTES));
    if (ctx == nullptr)
    {
        state.SkipWithError("libavcodec refused the IMA ADPCM decoder");
        return;
    }
    const std::vector<float> pcm = signal_16k();
    const engine::PackedByteArray block =
        VoiceCodec::encode_frame(std::span<const float>(pcm.data(), FRAME_SAMPLES));
    AVPacket* packet = av_packet_alloc();
    av_new_packet(packet, static_cast<int>(block.size()));
    std::copy(block.begin(), block.end(), packet->data);
    AVFrame* frame = av_frame_alloc();
    int64_t samples = 0;
    for (auto _ : state)
    {
        avcodec_send_packet(ctx, packet);
        avcodec_receive_frame(ctx, frame);
        samples = frame->nb_samples;
        benchmark::DoNotOptimize(frame->data[0]);
        av_frame_unref(frame);
    }
    state.SetLabel(std::to_string(samples) + " samples per block");
    report_frames(state, samples);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
}
BENCHMARK(BM_LibavcodecImaDecode);

}  // namespace
