// Tests for players and streams: finished at the natural end only, loops, pitch, generators, decoders.
#include "engine/audio/audio_stream_player.h"

#include "engine/audio/audio_loader.h"
#include "engine/audio/audio_server.h"
#include "engine/audio/audio_stream_generator.h"
#include "engine/core/object.h"
#include "tests/engine/audio/audio_test_util.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace engine {
namespace {

// Plays streams through the plain player and the audio server, then decodes WAV data without
// either. The fixture turns manual mixing on, so a test moves playback forward by an exact number
// of frames with server.mix() and reads the sound from its result. The mix runs at 48000 frames a
// second, so a 0.01 s stream ends after 480 frames. Signal recorders count how often a player
// reports its end. The loader tests need no tree and work on byte vectors, most of them built by
// wav_bytes.
class AudioPlayerTest : public ::testing::Test
{
protected:
    AudioPlayerTest() { server.set_manual_mix(true); }

    test::TreeHarness harness;
    // Initialised from the harness, so it must stay declared below it. The constructor body runs
    // after both and can already use it.
    AudioServer& server = AudioServer::of(harness.tree());
};

TEST_F(AudioPlayerTest, FinishedOnlyAtTheNaturalEnd)
{
    auto* player = harness.root()->create_child<AudioStreamPlayer>("P", test::constant_stream(0.5, 0.01));
    test::SignalRecorder<> finished(player->finished);
    player->play();
    EXPECT_TRUE(player->is_playing());

    // One frame short of the 480 that the stream lasts, so the player must still be going.
    server.mix(479);
    EXPECT_TRUE(player->is_playing());
    EXPECT_EQ(finished.count(), 0u);
    server.mix(10);
    EXPECT_FALSE(player->is_playing());
    EXPECT_EQ(finished.count(), 1u);
    server.mix(480);
    EXPECT_EQ(finished.count(), 1u);

    // Stopped by code, restarted, or taken out of the tree: no finished.
    player->play();
    player->stop();
    player->play();
    server.mix(100);
    // This restart drops a play at frame 100, and the removal below cuts the next one at frame
    // 200. Neither reached frame 480, so the count stays at one.
    player->play();
    server.mix(200);
    // The returned owner keeps the player alive outside the tree, so it can still be asked whether
    // it is playing.
    auto detached = harness.root()->remove_child(player);
    server.mix(1000);
    EXPECT_FALSE(player->is_playing());
    EXPECT_EQ(finished.count(), 1u);
    EXPECT_EQ(server.voice_count(), 0);
}

TEST_F(AudioPlayerTest, NoStreamNeverPlaysNorFinishes)
{
    auto* player = harness.root()->create_child<AudioStreamPlayer>("Empty");
    test::SignalRecorder<> finished(player->finished);
    player->play();
    server.mix(1000);
    // Stepping the tree as well as mixing covers both ways in which a play can move forward.
    harness.step_frames(2);
    EXPECT_FALSE(player->is_playing());
    EXPECT_EQ(finished.count(), 0u);
}

TEST_F(AudioPlayerTest, SilentDeviceFinishesAPlayOnTheTreeClock)
{
    server.set_manual_mix(false);
    auto* player = harness.root()->create_child<AudioStreamPlayer>("P", test::constant_stream(0.5, 0.5));
    test::SignalRecorder<> finished(player->finished);
    player->play();

    // The tree's time drives the play here: 0.45 s stops short of the 0.5 s stream, and the next
    // step takes it to 0.55 s.
    harness.step(0.45);
    EXPECT_TRUE(player->is_playing());
    harness.step(0.1);
    EXPECT_EQ(finished.count(), 1u);
}

/// A handler of the first player's `finished` frees both players; the second had ended in the same mix.
TEST_F(AudioPlayerTest, FinishedHandlerMayFreeItsPlayerAndAnotherOne)
{
    auto* first = harness.root()->create_child<AudioStreamPlayer>("A", test::constant_stream(0.5, 0.01));
    auto* second = harness.root()->create_child<AudioStreamPlayer>("B", test::constant_stream(0.5, 0.01));
    test::SignalRecorder<> second_finished(second->finished);
    int calls = 0;
    first->finished.connect(first, [&] {
        ++calls;
        // Released and deleted on the spot, so both players are gone while the first one's signal
        // is still being emitted. Whatever runs after the handler must not touch either of them.
        delete harness.root()->remove_child(second).release();
        delete harness.root()->remove_child(first).release();
    });
    first->play();
    second->play();

    server.mix(1000);

    EXPECT_EQ(calls, 1);
    // The second player reached its end in this mix too, but it was freed before its own signal
    // was due.
    EXPECT_EQ(second_finished.count(), 0u);
    EXPECT_EQ(harness.root()->get_child_count(), 0);
    EXPECT_EQ(server.voice_count(), 0);
}

TEST_F(AudioPlayerTest, PlayingOnAfterTheHandlerRestartsFromInside)
{
    auto* player = harness.root()->create_child<AudioStreamPlayer>("P", test::constant_stream(0.5, 0.01));
    test::SignalRecorder<> finished(player->finished);
    // The new play starts while the old end is still being handled, so finishing up the old one
    // must not stop it.
    player->finished.connect(player, [player] { player->play(); });
    player->play();
    // Each mix of 490 frames outlasts one run of 480 but not two, so each adds exactly one finish.
    server.mix(490);
    EXPECT_EQ(finished.count(), 1u);
    EXPECT_TRUE(player->is_playing());
    server.mix(490);
    EXPECT_EQ(finished.count(), 2u);
    EXPECT_TRUE(player->is_playing());
}

TEST_F(AudioPlayerTest, LoopPointsRepeatAndPitchSpeedsUp)
{
    // Frames 0..9 hold 0, 1, ..., 9 (scaled); the loop repeats frames 4..7.
    auto stream = std::make_shared<AudioStreamPCM>();
    std::vector<int16_t> ramp;
    for (int i = 0; i < 10; ++i)
    {
        ramp.push_back(static_cast<int16_t>(i * 1000));
    }
    stream->set_samples(ramp);
    stream->set_mix_rate(48000);
    stream->set_loop_mode(AudioStreamPCM::LoopMode::FORWARD);
    stream->set_loop_begin(4);
    // The end is exclusive: with 8, frame 7 is the last one heard before playback jumps back to
    // frame 4.
    stream->set_loop_end(8);
    auto* player = harness.root()->create_child<AudioStreamPlayer>("Loop", stream);
    test::SignalRecorder<> finished(player->finished);
    player->play();

    const auto out = server.mix(12);
    const int expected[] = {0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7};
    for (int i = 0; i < 12; ++i)
    {
        // Multiplying by 32768 turns the float output back into 16-bit units, so frame 4 should
        // read 4000.
        EXPECT_NEAR(out[static_cast<size_t>(i)].left * 32768.0, expected[i] * 1000, 1.0) << i;
    }
    EXPECT_EQ(finished.count(), 0u);

    // The loop has to go before the next play, or the stream would never reach its natural end.
    stream->set_loop_mode(AudioStreamPCM::LoopMode::DISABLED);
    player->set_pitch_scale(2.0);
    player->play();
    const auto fast = server.mix(6);
    // At double pitch each output frame advances two source frames, so output frame 1 holds source
    // frame 2, which is 2000.
    EXPECT_NEAR(fast[1].left * 32768.0, 2000, 1.0);
    EXPECT_EQ(finished.count(), 1u);  // ten frames at double speed end within six
    // The length describes the stream itself, so the player's pitch does not shorten it.
    EXPECT_NEAR(stream->get_length(), 10.0 / 48000.0, 1e-12);
}

TEST_F(AudioPlayerTest, GeneratorPlaysWhatIsPushedAndCountsSkips)
{
    auto stream = std::make_shared<AudioStreamGenerator>();
    stream->set_mix_rate(48000);
    stream->set_buffer_length(0.25);
    auto* player = harness.root()->create_child<AudioStreamPlayer>("Speaker", stream);
    player->play();
    // Fetched after play(), and cast because pushing frames belongs to the generator's own
    // playback type.
    auto playback = std::dynamic_pointer_cast<AudioStreamGeneratorPlayback>(player->get_stream_playback());
    ASSERT_NE(playback, nullptr);
    // The empty buffer offers 0.25 s at 48000 Hz, which is 12000 frames.
    EXPECT_EQ(playback->get_frames_available(), 12000);

    const std::vector<AudioFrame> frame(1920, AudioFrame{0.25f, 0.25f});
    int pushed = 0;
    // A block goes in whole or not at all. Six blocks take 11520 of the 12000 frames, and the 480
    // left over cannot hold a seventh.
    while (playback->push_buffer(frame))
    {
        ++pushed;
    }
    EXPECT_EQ(pushed, 6);  // a quarter second holds six 40 ms voice frames
    EXPECT_FALSE(playback->can_push_buffer(1920));

    const auto out = server.mix(1920 * 6);
    EXPECT_NEAR(out[100].left, 0.25, 1e-6);
    EXPECT_EQ(playback->get_skips(), 0);
    // The mix before drained the buffer exactly, so this one finds nothing. It counts as one skip,
    // not as one per missing frame.
    server.mix(100);
    EXPECT_EQ(playback->get_skips(), 1);
    EXPECT_TRUE(player->is_playing());  // endless
}

// Builds a minimal WAV file in memory from a RIFF header, a 16-byte format chunk and the data
// chunk. Nothing is validated, so the same helper also produces headers that a decoder has to
// refuse. Format 1 is integer PCM and 3 is IEEE float.
std::vector<uint8_t> wav_bytes(int channels, int rate, int bits, const std::vector<uint8_t>& data,
                               int format = 1)
{
    std::vector<uint8_t> out;
    auto put32 = [&](uint32_t v) {
        // WAV numbers are little-endian. Shifting the lowest byte out first gives that order
        // whatever the host uses.
        for (int i = 0; i < 4; ++i)
        {
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    auto put16 = [&](uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto tag = [&](const char* t) {
        out.insert(out.end(), t, t + 4);
    };
    tag("RIFF");
    // The RIFF size leaves out its own tag and size field: 44 header bytes less 8 are 36, plus the
    // data.
    put32(static_cast<uint32_t>(36 + data.size()));
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(static_cast<uint16_t>(format));
    put16(static_cast<uint16_t>(channels));
    put32(static_cast<uint32_t>(rate));
    put32(static_cast<uint32_t>(rate * channels * bits / 8));
    // Bytes per frame: stereo at 16 bits gives 4. Integer division rounds down, so mono at 12 bits
    // gives 1.
    put16(static_cast<uint16_t>(channels * bits / 8));
    put16(static_cast<uint16_t>(bits));
    tag("data");
    put32(static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

TEST(AudioLoaderTest, WavDecodesToPcmWithItsLength)
{
    // 22050 Hz stereo 16-bit, 4 frames; and 8-bit mono.
    const std::vector<uint8_t> pcm16 = {0x00, 0x40, 0x00, 0xC0, 0,    0,    0,    0,
                                        0,    0,    0,    0,    0xFF, 0x7F, 0x01, 0x80};
    const AudioLoadResult stereo = decode_wav(wav_bytes(2, 22050, 16, pcm16), "a.wav");
    ASSERT_TRUE(stereo.ok) << stereo.message;
    EXPECT_TRUE(stereo.stream->is_stereo());
    EXPECT_EQ(stereo.stream->mix_rate(), 22050);
    EXPECT_EQ(stereo.stream->frame_count(), 4);
    // The bytes 00 40 read as 0x4000, which is 16384, and 00 C0 as 0xC000, which is -16384.
    EXPECT_EQ(stereo.stream->samples()[0], 16384);
    EXPECT_EQ(stereo.stream->samples()[1], -16384);
    EXPECT_NEAR(stereo.stream->get_length(), 4.0 / 22050.0, 1e-12);

    const AudioLoadResult mono8 = decode_wav(wav_bytes(1, 8000, 8, {128, 255, 0}), "b.wav");
    ASSERT_TRUE(mono8.ok);
    // Eight-bit WAV samples are unsigned with silence at 128, so 255 becomes 127 << 8 and 0
    // becomes -128 << 8.
    EXPECT_EQ(mono8.stream->samples(), (std::vector<int16_t>{0, 127 << 8, -32768}));

    // 24-bit keeps its top 16 bits; float is scaled and clamped, a NaN sample becomes silence.
    const AudioLoadResult mono24 =
        decode_wav(wav_bytes(1, 48000, 24, {0x12, 0x34, 0x12, 0x00, 0x00, 0x80}), "c.wav");
    ASSERT_TRUE(mono24.ok);
    // The bytes 12 34 12 form 0x123412, and dropping the lowest byte leaves 0x1234.
    EXPECT_EQ(mono24.stream->samples(), (std::vector<int16_t>{0x1234, -32768}));
    // Copied in one piece: appending four bytes at a time trips GCC 12's -Wstringop-overflow at -O3.
    const float values[] = {0.5f, 2.0f, std::nanf("")};
    std::vector<uint8_t> floats(sizeof(values));
    std::memcpy(floats.data(), values, sizeof(values));
    const AudioLoadResult mono_float = decode_wav(wav_bytes(1, 48000, 32, floats, 3), "d.wav");
    ASSERT_TRUE(mono_float.ok) << mono_float.message;
    // 0.5 times 32767 is 16383.5 and loses its fraction, while 2.0 is clamped to full scale first.
    EXPECT_EQ(mono_float.stream->samples(), (std::vector<int16_t>{16383, 32767, 0}));
}

TEST(AudioLoaderTest, BadFilesAreRefusedWithAReason)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // HalfAFrame has two data bytes where a stereo 16-bit frame takes four, so it holds no
    // complete frame.
    const Case cases[] = {
        {"Empty", {}},
        {"NotRiff", std::vector<uint8_t>(64, 7)},
        {"ThreeChannels", wav_bytes(3, 48000, 16, {0, 0, 0, 0, 0, 0})},
        {"TwelveBits", wav_bytes(1, 48000, 12, {0, 0})},
        {"BadOgg", {'O', 'g', 'g', 'S', 1, 2, 3}},
        // Well-formed headers without one whole frame of samples.
        {"NoFrames", wav_bytes(1, 48000, 16, {})},
        {"HalfAFrame", wav_bytes(2, 48000, 16, {0, 0})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The size is checked first so that the empty case never compares four bytes it does not
        // have.
        const bool ogg = c.bytes.size() >= 4 && std::memcmp(c.bytes.data(), "OggS", 4) == 0;
        const AudioLoadResult r = ogg ? decode_ogg_vorbis(c.bytes, "x") : decode_wav(c.bytes, "x");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.stream, nullptr);
        EXPECT_EQ(r.message.rfind("Audiodatei x: ", 0), 0u) << r.message;
    }
    EXPECT_FALSE(load_audio_file("/nonexistent/shot.wav").ok);
    // A path that exists but is a folder has to fail like a missing file.
    EXPECT_FALSE(load_audio_file("/tmp").ok);
}

}  // namespace
}  // namespace engine
