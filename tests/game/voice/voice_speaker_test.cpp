// VoiceSpeaker: the positional generator source, whole-frame pushes, drops.
#include "game/voice/voice_speaker.h"

#include "engine/audio/audio_server.h"
#include "engine/audio/audio_stream_generator.h"
#include "engine/audio/audio_stream_player_3d.h"
#include "game/voice/voice_codec.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

namespace game {
namespace {

// Drives a VoiceSpeaker through a 3D player whose generator stream buffers voice audio. The
// fixture hangs the speaker, made for peer -7, under the root of a test tree, and the tests push
// 40 ms sine frames into it. A push lands whole or counts as dropped, and the buffer gains room
// again when the audio server mixes. One test builds a speaker outside the tree to cover the path
// without playback.
class VoiceSpeakerTest : public ::testing::Test
{
protected:
    VoiceSpeakerTest()
    {
        // With manual mixing the buffer drains through the test's own audio.mix() call, so the
        // fill levels below don't depend on timing.
        audio.set_manual_mix(true);
        speaker = harness.root()->create_child<VoiceSpeaker>("Speaker_-7", -7);
    }

    // Must stay declared before audio, which is initialised from its tree; members are built in
    // declaration order.
    engine::test::TreeHarness harness;
    engine::AudioServer& audio = engine::AudioServer::of(harness.tree());
    VoiceSpeaker* speaker = nullptr;
    const engine::PackedFloat32Array frame = VoiceCodec::sine_16k(220.0, 0.04, 0.5);
};

TEST_F(VoiceSpeakerTest, TheSourceIsAPositionalGeneratorOnMaster)
{
    EXPECT_EQ(speaker->name(), "Speaker_-7");
    EXPECT_EQ(speaker->peer_id, -7);
    EXPECT_EQ(speaker->output_rate(), audio.get_mix_rate());
    engine::AudioStreamPlayer3D* player = speaker->player();
    ASSERT_NE(player, nullptr);
    EXPECT_DOUBLE_EQ(player->unit_size(), 12.0);
    EXPECT_DOUBLE_EQ(player->max_distance(), 35.0);
    EXPECT_EQ(player->bus(), "Master");
    auto* stream = dynamic_cast<engine::AudioStreamGenerator*>(player->stream().get());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->mix_rate(), audio.get_mix_rate());
    EXPECT_DOUBLE_EQ(stream->buffer_length(), 0.25);
    EXPECT_FALSE(player->is_playing());

    speaker->set_voice_position({3.0, 1.7, -4.0});
    EXPECT_EQ(player->global_position(), (engine::Vector3{3.0, 1.7, -4.0}));
}

TEST_F(VoiceSpeakerTest, TheFirstPushStartsPlaybackAndAnEmptyOneCountsNothing)
{
    speaker->push({});
    EXPECT_FALSE(speaker->player()->is_playing());
    EXPECT_EQ(speaker->pushed_frames, 0);
    EXPECT_EQ(speaker->dropped_frames, 0);

    speaker->push(frame);
    EXPECT_TRUE(speaker->player()->is_playing());
    EXPECT_EQ(speaker->pushed_frames, 1);
    EXPECT_EQ(speaker->dropped_frames, 0);
}

TEST_F(VoiceSpeakerTest, AFullBufferDropsOneWholeFrameAndMixingMakesRoomAgain)
{
    // 0.25 s at 48 kHz hold six frames of 1920 output frames.
    for (int i = 0; i < 6; ++i)
    {
        speaker->push(frame);
    }
    EXPECT_EQ(speaker->pushed_frames, 6);
    // The buffer holds 12000 output frames and six pushes use 11520. The remaining 480 can't take
    // 1920, so the seventh push adds nothing to pushed_frames.
    speaker->push(frame);
    EXPECT_EQ(speaker->pushed_frames, 6);
    EXPECT_EQ(speaker->dropped_frames, 1);
    auto* playback =
        dynamic_cast<engine::AudioStreamGeneratorPlayback*>(speaker->player()->get_stream_playback().get());
    ASSERT_NE(playback, nullptr);
    const int free_before = playback->get_frames_available();
    EXPECT_LT(free_before, 1920);

    // Mixing 1920 output frames raises the free space from 480 to 2400, enough for one more whole
    // frame.
    audio.mix(1920);
    speaker->push(frame);
    EXPECT_EQ(speaker->pushed_frames, 7);
    EXPECT_EQ(speaker->dropped_frames, 1);
}

TEST_F(VoiceSpeakerTest, WithoutATreeThereIsNoPlaybackAndTheFrameIsDropped)
{
    // Never added to a tree, so it has no audio server to take a rate from and reports the
    // default.
    VoiceSpeaker loose(5);
    EXPECT_EQ(loose.name(), "Speaker_5");
    EXPECT_EQ(loose.output_rate(), VoiceSpeaker::DEFAULT_OUTPUT_RATE);
    loose.push(frame);
    EXPECT_EQ(loose.dropped_frames, 1);
    EXPECT_EQ(loose.pushed_frames, 0);
}

}  // namespace
}  // namespace game
