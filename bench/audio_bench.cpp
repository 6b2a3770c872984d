// Benchmarks of the mixer: one second of 32 positional voices, dry and through a reverb bus.
#include "engine/audio/audio_effect_reverb.h"
#include "engine/audio/audio_server.h"
#include "engine/audio/audio_stream_pcm.h"
#include "engine/audio/audio_stream_player_3d.h"
#include "engine/core/clock.h"
#include "engine/core/scene_tree.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace engine;

// Times how long the audio server takes to mix one second of 32 looping voices. mix_second builds
// the tree, the optional reverb bus and the players, then calls mix() itself in the timed loop,
// without stepping the tree. The two registered benchmarks differ only in the flag that routes the
// voices through the extra bus. Every voice plays its own stream from tone(), at its own pitch.
constexpr int VOICES = 32;

std::shared_ptr<AudioStreamPCM> tone(double freq_hz)
{
    // A looping 22.05 kHz mono tone, so every voice also resamples to the 48 kHz output.
    const int rate = 22050;
    // One second of samples. A whole number of hertz fits whole cycles into it, so the loop joins
    // without a jump; 200.0 + 37.0 * i stays whole for each voice.
    std::vector<int16_t> samples(static_cast<size_t>(rate));
    for (int i = 0; i < rate; ++i)
    {
        samples[static_cast<size_t>(i)] =
            static_cast<int16_t>(12000.0 * std::sin(2.0 * std::numbers::pi * freq_hz * i / rate));
    }
    auto stream = std::make_shared<AudioStreamPCM>();
    stream->set_mix_rate(rate);
    stream->set_samples(std::move(samples));
    stream->set_loop_mode(AudioStreamPCM::LoopMode::FORWARD);
    return stream;
}

void mix_second(benchmark::State& state, bool reverb_bus)
{
    VirtualClock clock;
    SceneTree tree(clock);
    AudioServer& server = AudioServer::of(tree);
    server.set_manual_mix(true);
    std::string bus = "Master";
    if (reverb_bus)
    {
        // The name and the effect are set by index 1, so the bus has to be added first.
        server.add_bus();
        server.set_bus_name(1, "Gunshot");
        server.add_bus_effect(1, std::make_shared<AudioEffectReverb>());
        bus = "Gunshot";
    }
    for (int i = 0; i < VOICES; ++i)
    {
        auto* player = tree.root()->create_child<AudioStreamPlayer3D>("Voice", tone(200.0 + 37.0 * i));
        // Spread around the listener from 2 m to 95 m, so levels, balance and distance filters all vary.
        const double angle = 2.0 * std::numbers::pi * i / VOICES;
        const double distance = 2.0 + 3.0 * i;
        player->set_position({distance * std::cos(angle), 1.0, distance * std::sin(angle)});
        player->set_unit_size(10.0);
        player->set_max_distance(120.0);
        player->set_bus(bus);
        player->play();
    }
    for (auto _ : state)
    {
        // Asking for as many frames as the mix rate gives one second of output, 48000 frames at 48
        // kHz.
        std::vector<AudioFrame> out = server.mix(server.get_mix_rate());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["voices"] = VOICES;
    // An iteration yields one second of sound, so iterations per second is the multiple of real
    // time: 5 ms per mix reads as 200.
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MixOneSecond32PositionalVoices(benchmark::State& state)
{
    mix_second(state, false);
}
BENCHMARK(BM_MixOneSecond32PositionalVoices)->Unit(benchmark::kMillisecond);

void BM_MixOneSecond32PositionalVoicesThroughReverbBus(benchmark::State& state)
{
    mix_second(state, true);
}
BENCHMARK(BM_MixOneSecond32PositionalVoicesThroughReverbBus)->Unit(benchmark::kMillisecond);

}  // namespace
