// The voice service under load: 32 remote talkers at 25 frames a second each (decode, resample to the
// mixer's 48 kHz, push into their speakers) plus the own capture (poll, resample to 16 kHz, cut, encode),
// on a tree stepped at 72 frames a second. Reported as CPU time of the main thread per second of play, with
// the mixer's share apart, and the indicator's texture build time.
#include "bench/thread_cpu.h"
#include "engine/audio/audio_server.h"
#include "engine/audio/scripted_microphone.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "game/voice/voice.h"
#include "game/voice/voice_codec.h"
#include "game/voice/voice_indicator.h"
#include "game/voice/voice_net.h"
#include "game/voice/voice_speaker.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int TALKERS = 32;
constexpr double FPS = 72.0;
constexpr double TALKER_FRAME_S = 0.04;

void BM_VoiceSecondOf32Talkers(benchmark::State& state)
{
    engine::set_log_console(false, true);  // the service's diagnostics line once a second
    engine::VirtualClock clock;
    engine::SceneTree tree(clock);
    engine::AudioServer& audio = engine::AudioServer::of(tree);
    audio.set_manual_mix(true);
    auto* voice = static_cast<game::Voice*>(tree.add_service(std::make_unique<game::Voice>()));
    tree.step(0.0);
    voice->start_voice();
    tree.step(0.0);
    game::VoiceNet* net = voice->net();
    const engine::PackedByteArray frame =
        game::VoiceCodec::encode_frame(game::VoiceCodec::sine_16k(220.0, TALKER_FRAME_S, 0.4));
    engine::Array peers;
    for (int i = 0; i < TALKERS; ++i)
    {
        peers.push_back(
            engine::Dictionary{{game::VoiceNet::KEY_ID, int64_t{i + 2}},
                               {game::VoiceNet::KEY_POS, engine::Vector3{2.0 + i * 3.0, 1.7, -1.0}}});
    }
    engine::ScriptedMicrophone mic(audio);
    std::vector<double> due(TALKERS);
    for (int i = 0; i < TALKERS; ++i)
    {
        due[i] = TALKER_FRAME_S * i / TALKERS;  // spread over the frame period
    }
    double now = 0.0;
    int64_t seq = 0;
    int64_t played = 0;
    const int out_per_frame = static_cast<int>(audio.get_mix_rate() / FPS);
    double voice_cpu = 0.0;
    double mix_cpu = 0.0;
    for (auto _ : state)
    {
        for (int f = 0; f < static_cast<int>(FPS); ++f)
        {
            const double t0 = bench::thread_cpu_seconds();
            mic.push_tone(220.0, 0.3, 1.0 / FPS);
            audio.mix(out_per_frame);
            const double t1 = bench::thread_cpu_seconds();
            if (f % 36 == 0)
            {
                net->state_received.emit(peers);  // twice a second
            }
            now += 1.0 / FPS;
            for (int i = 0; i < TALKERS; ++i)
            {
                while (due[i] <= now)
                {
                    due[i] += TALKER_FRAME_S;
                    net->frame_received.emit(i + 2, ++seq, frame);
                    ++played;
                }
            }
            clock.advance(1.0 / FPS);
            tree.step(1.0 / FPS);
            const double t2 = bench::thread_cpu_seconds();
            mix_cpu += t1 - t0;
            voice_cpu += t2 - t1;
        }
    }
    int64_t dropped = 0;
    for (int i = 0; i < TALKERS; ++i)
    {
        if (const game::VoiceSpeaker* s = voice->speaker(i + 2))
        {
            dropped += s->dropped_frames;
        }
    }
    const double seconds = static_cast<double>(state.iterations());
    state.counters["voice_cpu_ms_per_s"] = voice_cpu * 1000.0 / seconds;
    state.counters["mix_cpu_ms_per_s"] = mix_cpu * 1000.0 / seconds;
    state.counters["frames_played_per_s"] = static_cast<double>(played) / seconds;
    state.counters["speaker_drops"] = static_cast<double>(dropped);
    state.counters["speakers"] = static_cast<double>(voice->speaker_count());
    state.counters["indicator_build_ms"] = game::VoiceIndicator::build_ms();
}
BENCHMARK(BM_VoiceSecondOf32Talkers)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
