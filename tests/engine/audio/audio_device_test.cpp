// Tests for the lock-free ring and the SDL2 device under SDL's dummy driver.
#include "engine/audio/sdl_audio_device.h"

#include "engine/audio/audio_server.h"
#include "engine/audio/spsc_ring.h"
#include "tests/support/log_capture.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace engine {
namespace {

// Covers audio output at two levels: the ring buffer alone, and the SDL device once it is
// installed in the tree's audio server. The ring test pushes and pops from a single thread, so it
// checks order and capacity, not concurrent use. The device tests pick SDL's driver through an
// environment variable that has to be set before the server gets the device. The variable belongs
// to the whole process, so each test unsets it before it ends.
TEST(SpscRingTest, KeepsOrderAcrossTheWrapAndStoresOnlyWhatFits)
{
    SpscRing<int> ring(5);
    int next_in = 0;
    int next_out = 0;
    // Push and pop in uneven amounts so the indices wrap many times.
    const int pattern[][2] = {{3, 2}, {4, 4}, {5, 1}, {2, 5}, {6, 6}};
    // With five slots a round stores 3, 4, 4, 1 and 5 values and pops the same 17, so it ends
    // empty. As 17 is no multiple of five, the next round starts at another slot.
    for (int round = 0; round < 20; ++round)
    {
        for (const auto& step : pattern)
        {
            std::vector<int> in(static_cast<size_t>(step[0]));
            for (int& v : in)
            {
                v = next_in++;
            }
            // Read before the push, which uses up the room it is compared with.
            const size_t room = ring.available_write();
            const size_t stored = ring.push(in.data(), in.size());
            EXPECT_EQ(stored, std::min(room, in.size()));
            // With four slots free and five values offered, next_in steps back by one, so the
            // sequence read on the other side has no gap.
            next_in -= static_cast<int>(in.size() - stored);  // what did not fit is offered again later
            std::vector<int> out(static_cast<size_t>(step[1]));
            const size_t got = ring.pop(out.data(), out.size());
            // A pop may return less than was asked for, so only the first `got` entries hold
            // values to compare.
            for (size_t i = 0; i < got; ++i)
            {
                ASSERT_EQ(out[i], next_out++);
            }
        }
    }
    EXPECT_LE(ring.available_read(), ring.capacity());
    ring.clear();
    EXPECT_EQ(ring.available_read(), 0u);
    EXPECT_EQ(ring.available_write(), 5u);
}

TEST(SdlAudioDeviceTest, DummyDriverOpensAndCountsAsSilent)
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    test::TreeHarness harness;
    AudioServer& server = AudioServer::of(harness.tree());
    test::LogCapture log;

    server.set_device(std::make_unique<SdlAudioDevice>(false));

    EXPECT_EQ(server.device().name(), "sdl:dummy");
    EXPECT_TRUE(server.device().drives_mixing());
    EXPECT_TRUE(server.is_silent_device());
    EXPECT_FALSE(server.capture_available());
    server.set_manual_mix(true);
    EXPECT_TRUE(server.mix(16).empty());  // the device thread mixes, not the caller

    // A null device brings back the silent one, so server.device() can still be called afterwards.
    server.set_device(nullptr);
    EXPECT_EQ(server.device().name(), "silent");
    EXPECT_FALSE(server.device().drives_mixing());
    ::unsetenv("SDL_AUDIODRIVER");
}

TEST(SdlAudioDeviceTest, WithoutASoundCardOneLineSaysSoAndNoLibraryPrintsItsOwn)
{
    // The sound library SDL takes by default on Linux; on a machine without a card it cannot open.
    ::setenv("SDL_AUDIODRIVER", "alsa", 1);
    test::TreeHarness harness;
    AudioServer& server = AudioServer::of(harness.tree());
    std::string printed;
    {
        test::LogCapture log;
        const test::StderrCapture err;
        server.set_device(std::make_unique<SdlAudioDevice>(true));
        // Copied out while the capture is alive, because the check on it runs after this scope has
        // ended.
        printed = err.text();
        // With a working card there is no failure to observe. The device and the variable are
        // reset first, because the skip returns from the test at once.
        if (server.device().name() != "silent")
        {
            server.set_device(nullptr);
            ::unsetenv("SDL_AUDIODRIVER");
            GTEST_SKIP() << "this machine has a sound card: " << server.device().name();
        }
        EXPECT_EQ(log.count("nicht verfügbar"), 1u) << "one line about it";
        EXPECT_TRUE(log.contains("Ausgabe stumm"));
        EXPECT_EQ(log.count("SdlAudioDevice:"), 0u) << "the server's line carries the device's reason";
    }
    EXPECT_EQ(printed.find("ALSA lib"), std::string::npos) << printed;
    ::unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace engine
