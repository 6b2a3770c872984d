// VoiceMic: the capture chain on the muted bus, polling, permission states.
#include "game/voice/voice_mic.h"

#include "engine/audio/audio_effect_capture.h"
#include "engine/audio/audio_server.h"
#include "engine/audio/scripted_microphone.h"
#include "engine/core/engine_context.h"
#include "engine/core/platform.h"
#include "game/voice/voice.h"
#include "tests/support/log_capture.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace game {
namespace {

using engine::AudioServer;

// Uses the game's own level function, so the tests judge loudness by the same measure as the voice
// code.
double rms(const engine::PackedFloat32Array& pcm)
{
    return Voice::block_rms(pcm);
}

class VoiceMicTest : public ::testing::Test
{
protected:
    // The context is set before the mic node is created, so the node finds it from the start.
    // Manual mixing means that audio advances when a test calls mix(), which makes the sample
    // counts below exact.
    VoiceMicTest()
    {
        harness.tree().set_context(context);
        audio.set_manual_mix(true);
        mic = harness.root()->create_child<VoiceMic>(VoiceMic::NODE_NAME);
    }

    std::shared_ptr<engine::EngineContext> context = std::make_shared<engine::EngineContext>();
    engine::test::TreeHarness harness;
    // Bound to the harness's tree. Members are initialised in the order of declaration, so this
    // must stay below harness.
    AudioServer& audio = AudioServer::of(harness.tree());
    VoiceMic* mic = nullptr;
};

// Each query must give a harmless default when setup has not run: no samples, zero counts and the
// default rate.
TEST_F(VoiceMicTest, BeforeSetupNothingIsCapturedAndTheBusIsMissing)
{
    EXPECT_FALSE(mic->available());
    EXPECT_EQ(mic->mix_rate(), VoiceMic::DEFAULT_MIX_RATE);
    EXPECT_TRUE(mic->poll().empty());
    EXPECT_FALSE(mic->capture_available());
    EXPECT_EQ(mic->capture_discarded(), 0);
    EXPECT_DOUBLE_EQ(mic->capture_buffer_length(), 0.0);
    EXPECT_FALSE(mic->self_output_muted());
}

TEST_F(VoiceMicTest, SetupBuildsTheMutedChainOnce)
{
    mic->setup(harness.root());
    // The second call must add nothing, which the single effect and the bus still being last
    // confirm below.
    mic->setup(harness.root());

    const int bus = audio.get_bus_index(VoiceMic::CAPTURE_BUS);
    ASSERT_GE(bus, 0);
    EXPECT_EQ(audio.get_bus_index(VoiceMic::CAPTURE_BUS), audio.get_bus_count() - 1);
    EXPECT_TRUE(audio.is_bus_mute(bus));
    // The bus is both muted and turned down to -80 dB or less, so losing one of the two still
    // keeps the microphone out of the output.
    EXPECT_LE(audio.get_bus_volume_db(bus), -80.0);
    EXPECT_EQ(audio.get_bus_effect_count(bus), 1);
    EXPECT_NE(dynamic_cast<engine::AudioEffectCapture*>(audio.get_bus_effect(bus, 0).get()), nullptr);
    EXPECT_TRUE(mic->self_output_muted());
    EXPECT_TRUE(mic->available());
    EXPECT_GE(mic->capture_buffer_length(), 0.4);
    EXPECT_EQ(mic->mix_rate(), audio.get_mix_rate());
    EXPECT_NE(harness.root()->find_child(VoiceMic::PLAYER_NAME), nullptr);
    // Headless, on the silent device: built, but no real capture.
    EXPECT_FALSE(mic->capture_available());
}

TEST_F(VoiceMicTest, AnExistingBusIsReused)
{
    audio.add_bus();
    audio.set_bus_name(1, VoiceMic::CAPTURE_BUS);
    // A further bus after the capture bus, so that reuse is told apart from merely taking the last
    // one. Together with bus 0 that makes three, and setup must leave it at three.
    audio.add_bus();
    mic->setup(nullptr);
    EXPECT_EQ(audio.get_bus_index(VoiceMic::CAPTURE_BUS), 1);
    EXPECT_EQ(audio.get_bus_count(), 3);
    EXPECT_NE(mic->find_child(VoiceMic::PLAYER_NAME), nullptr);  // no parent given: under the mic itself
}

TEST_F(VoiceMicTest, AToneOnTheMutedBusReachesTheCaptureAndIsNeverHeard)
{
    mic->setup(harness.root());
    engine::ScriptedMicrophone scripted(audio);
    ASSERT_EQ(scripted.push_tone(440.0, 0.5, 0.1), 4800u);

    // Mixing pulls the tone through the bus. The capture effect must receive it although the mute
    // keeps it out of the returned frames.
    const std::vector<engine::AudioFrame> out = audio.mix(4800);

    double heard = 0.0;
    for (const engine::AudioFrame& f : out)
    {
        heard = std::max(heard, static_cast<double>(std::abs(f.left)));
    }
    EXPECT_EQ(heard, 0.0);
    const engine::PackedFloat32Array polled = mic->poll();
    // 0.1 s at 48000 samples a second. Each frame reaches poll exactly once, so none are lost or
    // doubled.
    EXPECT_EQ(polled.size(), 4800u);
    EXPECT_GT(rms(polled), 0.05);
    EXPECT_TRUE(mic->poll().empty());  // nothing stays behind
}

// The channels get different values so that the mean, (0.6 + 0.2) / 2 = 0.4, cannot be mistaken
// for either of them alone.
TEST_F(VoiceMicTest, PollGivesTheMeanOfBothChannelsAndClearDiscards)
{
    mic->setup(harness.root());
    engine::ScriptedMicrophone scripted(audio);
    const std::vector<engine::AudioFrame> frames(256, engine::AudioFrame{0.6f, 0.2f});
    ASSERT_EQ(scripted.push(frames), 256u);
    audio.mix(256);
    const engine::PackedFloat32Array polled = mic->poll();
    ASSERT_EQ(polled.size(), 256u);
    EXPECT_NEAR(polled[100], 0.4f, 1e-5);

    ASSERT_EQ(scripted.push(frames), 256u);
    audio.mix(256);
    // The capture was filled again just before, so the empty poll that follows is the work of
    // clear.
    mic->clear();
    EXPECT_TRUE(mic->poll().empty());
}

TEST_F(VoiceMicTest, AFullCaptureCountsWhatItDiscards)
{
    mic->setup(harness.root());
    engine::ScriptedMicrophone scripted(audio);
    // 0.5 s of audio without a poll: 0.4 s fit, the rest is discarded.
    ASSERT_EQ(scripted.push_tone(220.0, 0.5, 0.5), 24000u);
    audio.mix(24000);
    // The buffer holds 0.4 x 48000 = 19200 frames, so 4800 of the 24000 are counted as discarded.
    EXPECT_EQ(mic->capture_discarded(), 24000 - 19200);
}

// "unsupported" counts as permission granted, so callers can test has_permission() on any platform
// without a special case.
TEST_F(VoiceMicTest, OffAndroidThePermissionIsUnsupportedAndGranted)
{
    EXPECT_EQ(mic->permission_state(), "unsupported");
    EXPECT_TRUE(mic->has_permission());
    EXPECT_TRUE(mic->request_permission());
}

TEST_F(VoiceMicTest, OnAndroidTheRequestIsDispatchedAndLogged)
{
    context->platform.set_feature(engine::FEATURE_ANDROID, true);
    auto requester = std::make_unique<engine::FakePermissionRequester>();
    // The raw pointer is taken before the move, because ownership then passes to the platform and
    // requester is left empty.
    engine::FakePermissionRequester* fake = requester.get();
    context->platform.set_permission_requester(std::move(requester));
    EXPECT_EQ(mic->permission_state(), "denied");
    EXPECT_FALSE(mic->has_permission());

    engine::test::LogCapture log;
    // False although the request went out: the answer arrives later, so callers have to ask for
    // the state again and not treat this as a refusal.
    EXPECT_FALSE(mic->request_permission());
    EXPECT_TRUE(
        log.contains("VOICE_PERM: Anfrage android.permission.RECORD_AUDIO (dispatch=true, granted=false)"));
    EXPECT_EQ(fake->pending_count(VoiceMic::ANDROID_MIC_PERMISSION), 1u);

    fake->answer(std::string(VoiceMic::ANDROID_MIC_PERMISSION), true);
    EXPECT_EQ(mic->permission_state(), "granted");
    EXPECT_TRUE(mic->request_permission());  // granted: nothing asked
    // Still the one request from before, so asking again after the grant sent nothing to the
    // system.
    EXPECT_EQ(fake->requests().size(), 1u);
}

}  // namespace
}  // namespace game
