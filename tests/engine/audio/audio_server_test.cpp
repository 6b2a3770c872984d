// Tests for the bus graph: volumes in dB, mute and sends, effects by identity, the capture rule.
#include "engine/audio/audio_server.h"

#include "engine/audio/audio_effect_capture.h"
#include "engine/audio/audio_effect_low_pass.h"
#include "engine/audio/audio_effect_reverb.h"
#include "engine/audio/audio_stream_microphone.h"
#include "engine/audio/audio_stream_player.h"
#include "engine/audio/scripted_microphone.h"
#include "tests/engine/audio/audio_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <ostream>

namespace engine {
namespace {

// Mixes small bus graphs by hand and checks the resulting samples, levels and buffer counts. The
// fixture puts the server in manual mode, so a test pulls a chosen number of frames with mix() and
// reads them straight away. Sound comes from players with constant or sine streams, or from a
// scripted microphone. It enters a named bus, passes its effects, volume and mute, and follows the
// sends to Master. A constant source of 0.5 turns most expected samples into a plain product of
// gains.
class AudioBusTest : public ::testing::Test
{
protected:
    // Without manual mode mix() returns no frames, so the tests that index into its result depend
    // on this call.
    AudioBusTest() { server.set_manual_mix(true); }

    /// A player of a constant 0.5 on `bus`, playing.
    AudioStreamPlayer* play_constant(std::string_view bus, double value = 0.5)
    {
        // Two seconds are 96000 frames at 48000 Hz, far more than the tests using this helper mix,
        // so the source never runs out in the middle of a check.
        auto* player =
            harness.root()->create_child<AudioStreamPlayer>("P", test::constant_stream(value, 2.0));
        player->set_bus(bus);
        player->play();
        return player;
    }

    int add_bus(std::string_view name, std::string_view send = "Master")
    {
        // A new bus goes to the end of the list, so its index is the count minus one: the first
        // bus added after Master gets 1.
        server.add_bus();
        const int index = server.get_bus_count() - 1;
        server.set_bus_name(index, name);
        server.set_bus_send(index, send);
        return index;
    }

    test::TreeHarness harness;
    // Bound to the tree inside harness, so harness must stay declared before it; members are
    // initialised in declaration order.
    AudioServer& server = AudioServer::of(harness.tree());
};

// Decibel gains add up along the path, so the level is 0.5 * 10^((master_db + bus_db) / 20).
struct VolumeCase
{
    const char* name;
    double master_db;
    double bus_db;
    double expected_level;  ///< of a 0.5 source
};

void PrintTo(const VolumeCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioBusVolumeTest : public AudioBusTest, public ::testing::WithParamInterface<VolumeCase>
{
};

TEST_P(AudioBusVolumeTest, BusAndMasterVolumesMultiplyAsDecibels)
{
    const VolumeCase& c = GetParam();
    const int sfx = add_bus("SFX");
    // Index 0 is Master, the bus to which the helper sends new buses by default.
    server.set_bus_volume_db(0, c.master_db);
    server.set_bus_volume_db(sfx, c.bus_db);
    play_constant("SFX");

    const auto out = server.mix(480);

    ASSERT_EQ(out.size(), 480u);
    EXPECT_NEAR(out[100].left, c.expected_level, 1e-4);
    EXPECT_NEAR(out[100].right, c.expected_level, 1e-4);
    EXPECT_DOUBLE_EQ(server.get_bus_volume_db(sfx), c.bus_db);
}

// A change of -6.0206 dB halves the amplitude. On both buses this gives 0.5 * 0.5 * 0.5 = 0.125. A
// plain gain of -80 dB would leave 0.00005, so the tolerance of 1e-4 accepts that as well as exact
// zero.
const VolumeCase VOLUME_CASES[] = {
    {"Unity", 0.0, 0.0, 0.5},
    {"HalfOnTheBus", 0.0, -6.0206, 0.25},
    {"HalfOnMasterAndBus", -6.0206, -6.0206, 0.125},
    {"BoostOnTheBus", 0.0, 6.0206, 1.0},
    {"SilenceAtMinus80", 0.0, -80.0, 0.0},
};

INSTANTIATE_TEST_SUITE_P(Volumes, AudioBusVolumeTest, ::testing::ValuesIn(VOLUME_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioBusTest, MuteSilencesABusAndEverythingSentThroughIt)
{
    const int sfx = add_bus("SFX");
    const int gunshot = add_bus("Gunshot", "SFX");
    play_constant("Gunshot");
    // Proves that the chain Gunshot, SFX, Master passes sound at unity, so the later zero can only
    // come from the mute.
    EXPECT_NEAR(server.mix(64)[10].left, 0.5, 1e-4);

    // The mute is on the middle bus, not on the one the player uses, so this checks that silence
    // also covers what arrives through a send.
    server.set_bus_mute(sfx, true);
    EXPECT_TRUE(server.is_bus_mute(sfx));
    EXPECT_FLOAT_EQ(server.mix(64)[10].left, 0.0f);

    server.set_bus_mute(sfx, false);
    server.set_bus_volume_db(gunshot, -6.0206);
    EXPECT_NEAR(server.mix(64)[10].left, 0.25, 1e-4);
}

TEST_F(AudioBusTest, SendsTowardTheBackOfTheListOrUnknownBusesGoToMaster)
{
    const int a = add_bus("A");
    // B may send to A because A stands before it in the list (index 1 against 2).
    const int b = add_bus("B", "A");
    server.set_bus_send(a, "B");  // a later bus: would form a cycle
    server.set_bus_volume_db(b, -6.0206);
    play_constant("B");
    play_constant("Nowhere");  // an unknown bus plays on Master

    // B halves its source to 0.25 and passes it to A, which goes to Master because its own send is
    // not usable. The player on the unknown bus adds its full 0.5, 0.75 in all.
    EXPECT_NEAR(server.mix(64)[10].left, 0.25 + 0.5, 1e-4);
    // The getter returns the name that was set, even though the mix routes the bus to Master.
    EXPECT_EQ(server.get_bus_send(a), "B");
}

TEST_F(AudioBusTest, MasterStaysAndBusesAreFoundByName)
{
    test::LogCapture log;
    server.remove_bus(0);
    EXPECT_EQ(server.get_bus_count(), 1);
    EXPECT_TRUE(log.contains("AudioServer: Der Bus \"Master\" kann nicht entfernt werden"));
    // Renaming index 0 has no effect: the lookup below still finds it as "Master".
    server.set_bus_name(0, "Other");
    EXPECT_EQ(server.get_bus_index("Master"), 0);

    const int voice = add_bus("Voice");
    add_bus("Music");
    EXPECT_EQ(server.get_bus_index("Voice"), voice);
    // Removing index 1 moves Music from 2 to 1. Indices kept from before a removal can therefore
    // point at the wrong bus.
    server.remove_bus(voice);
    EXPECT_EQ(server.get_bus_index("Voice"), -1);
    EXPECT_EQ(server.get_bus_index("Music"), 1);
    EXPECT_EQ(server.get_mix_rate(), 48000);
}

TEST_F(AudioBusTest, EffectsAreAddedAndRemovedByIdentityKeepingTheirOrder)
{
    const int bus = add_bus("Gunshot");
    auto reverb = std::make_shared<AudioEffectReverb>();
    auto low_pass = std::make_shared<AudioEffectLowPass>();
    auto capture = std::make_shared<AudioEffectCapture>();
    auto other_reverb = std::make_shared<AudioEffectReverb>();
    server.add_bus_effect(bus, reverb);
    server.add_bus_effect(bus, low_pass);
    // The last argument is the insert position: 0 puts the capture first and moves the reverb to 1
    // and the low pass to 2.
    server.add_bus_effect(bus, capture, 0);

    ASSERT_EQ(server.get_bus_effect_count(bus), 3);
    EXPECT_EQ(server.get_bus_effect(bus, 0), capture);
    EXPECT_EQ(server.get_bus_effect_index(bus, reverb.get()), 1);
    EXPECT_EQ(server.get_bus_effect_index(bus, low_pass.get()), 2);

    // Another object of the same kind is not the one on the bus.
    EXPECT_FALSE(server.remove_bus_effect(bus, other_reverb.get()));
    EXPECT_TRUE(server.remove_bus_effect(bus, reverb.get()));
    EXPECT_FALSE(server.remove_bus_effect(bus, reverb.get()));
    ASSERT_EQ(server.get_bus_effect_count(bus), 2);
    EXPECT_EQ(server.get_bus_effect(bus, 0), capture);
    EXPECT_EQ(server.get_bus_effect(bus, 1), low_pass);
    // The lookup covers one bus only; the low pass is on the other bus, so Master reports -1.
    EXPECT_EQ(server.get_bus_effect_index(0, low_pass.get()), -1);
}

TEST_F(AudioBusTest, CaptureOnAMutedBusStillReceivesTheMicrophone)
{
    const int bus = add_bus("VoiceCapture");
    server.set_bus_mute(bus, true);
    // Mute and -80 dB together show that the capture effect takes the signal before either is
    // applied.
    server.set_bus_volume_db(bus, -80.0);
    auto capture = std::make_shared<AudioEffectCapture>();
    // 0.4 s hold 19200 frames, so the 4800 pushed below fit without any being discarded.
    capture->set_buffer_length(0.4);
    server.add_bus_effect(bus, capture);
    auto* mic =
        harness.root()->create_child<AudioStreamPlayer>("Mic", std::make_shared<AudioStreamMicrophone>());
    mic->set_bus("VoiceCapture");
    mic->play();
    ScriptedMicrophone scripted(server);
    // 0.1 s at 48000 Hz are 4800 frames, the same number the mix below asks for.
    ASSERT_EQ(scripted.push_tone(440.0, 0.5, 0.1), 4800u);

    const auto out = server.mix(4800);

    EXPECT_FLOAT_EQ(test::rms_left(out), 0.0f);  // nothing of the own voice is heard
    ASSERT_EQ(capture->get_frames_available(), 4800);
    // Reading takes the frames out of the buffer, which is why the available count is 0 on the
    // next line.
    EXPECT_GT(test::rms_left(capture->get_buffer(4800)), 0.05);
    EXPECT_EQ(capture->get_frames_available(), 0);
    EXPECT_EQ(capture->get_discarded_frames(), 0);
    EXPECT_DOUBLE_EQ(capture->get_buffer_length(), 0.4);
}

TEST_F(AudioBusTest, CaptureCountsWhatAFullBufferDiscardsAndClears)
{
    auto capture = std::make_shared<AudioEffectCapture>();
    capture->set_buffer_length(0.01);  // 480 frames
    server.add_bus_effect(0, capture);
    play_constant("Master");

    server.mix(1000);

    // Of the 1000 mixed frames 480 fit and the other 520 are counted as discarded.
    EXPECT_EQ(capture->get_frames_available(), 480);
    EXPECT_EQ(capture->get_discarded_frames(), 520);
    EXPECT_FALSE(capture->can_get_buffer(481));
    capture->clear_buffer();
    EXPECT_EQ(capture->get_frames_available(), 0);
    // These 100 frames find room only because the buffer was cleared; it was full before.
    server.mix(100);
    EXPECT_EQ(capture->get_frames_available(), 100);
    EXPECT_NEAR(capture->get_buffer(1)[0].left, 0.5, 1e-4);
}

// The gain is output level over input level, so 1.0 means unchanged; both bounds are inclusive.
struct LowPassCase
{
    const char* name;
    double tone_hz;
    double cutoff_hz;
    double min_gain;
    double max_gain;
};

void PrintTo(const LowPassCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioLowPassTest : public AudioBusTest, public ::testing::WithParamInterface<LowPassCase>
{
};

TEST_P(AudioLowPassTest, PassesBelowAndCutsAboveTheCutoff)
{
    const LowPassCase& c = GetParam();
    auto low_pass = std::make_shared<AudioEffectLowPass>();
    low_pass->set_cutoff_hz(c.cutoff_hz);
    server.add_bus_effect(0, low_pass);
    auto* player = harness.root()->create_child<AudioStreamPlayer>("Tone", test::sine_stream(c.tone_hz, 0.5));
    player->play();

    server.mix(4800);  // let the filter settle
    // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354. One full second holds
    // whole periods of the tones used, so no partial period distorts the level, and the looping
    // stream keeps playing past its end.
    const double gain = test::rms_left(server.mix(48000)) / (0.5 / std::sqrt(2.0));

    EXPECT_GE(gain, c.min_gain);
    EXPECT_LE(gain, c.max_gain);
}

// At the cutoff the expected gain is about 0.707 (-3 dB). Two octaves higher, -24 dB is about
// 0.063. The bounds leave a margin around these values.
const LowPassCase LOW_PASS_CASES[] = {
    {"FarBelowPasses", 100.0, 2000.0, 0.98, 1.01},
    {"AtCutoffMinus3dB", 2000.0, 2000.0, 0.68, 0.73},
    {"TwoOctavesAboveMinus24dB", 8000.0, 2000.0, 0.04, 0.08},
    {"MuffledBlastCutoff", 5000.0, 1500.0, 0.0, 0.12},
    {"OpenCutoffPassesHighs", 5000.0, 20500.0, 0.97, 1.01},
};

INSTANTIATE_TEST_SUITE_P(Cutoffs, AudioLowPassTest, ::testing::ValuesIn(LOW_PASS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioBusTest, ReverbAddsATailAfterTheDrySoundEnds)
{
    auto reverb = std::make_shared<AudioEffectReverb>();
    reverb->set_room_size(0.85);
    reverb->set_wet(0.3);
    reverb->set_dry(1.0);
    reverb->set_damping(0.4);
    reverb->set_spread(0.8);
    reverb->set_hpf(0.05);
    // 20 ms are 960 frames, so frame 10 of the first mix holds only the dry sound.
    reverb->set_predelay_msec(20.0);
    server.add_bus_effect(0, reverb);
    auto* player = harness.root()->create_child<AudioStreamPlayer>("Shot", test::constant_stream(0.5, 0.05));
    player->play();

    // The shot lasts 0.05 s, exactly these 2400 frames; what the second mix returns is therefore
    // reverb alone.
    const auto during = server.mix(2400);
    const auto tail = server.mix(9600);

    EXPECT_NEAR(during[10].left, 0.5, 1e-3);  // dry passes at unity before the pre-delay
    EXPECT_GT(test::rms_left(tail), 0.001);
    EXPECT_DOUBLE_EQ(reverb->predelay_msec(), 20.0);
    // Values above the limit are clamped to MAX_PREDELAY_MS rather than refused.
    reverb->set_predelay_msec(9000.0);
    EXPECT_DOUBLE_EQ(reverb->predelay_msec(), AudioEffectReverb::MAX_PREDELAY_MS);
}

TEST_F(AudioBusTest, SilentDeviceSaysSoAndManualMixIsRefusedOtherwise)
{
    EXPECT_TRUE(server.is_silent_device());
    EXPECT_FALSE(server.capture_available());
    EXPECT_EQ(server.device().name(), "silent");
    // Undoes the fixture's setting, so the next mix() must return nothing and log why.
    server.set_manual_mix(false);
    test::LogCapture log;
    EXPECT_TRUE(server.mix(10).empty());
    EXPECT_TRUE(log.contains("AudioServer: mix() nur im manuellen Modus ohne Gerätethread"));
}

}  // namespace
}  // namespace engine
