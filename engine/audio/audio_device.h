// AudioDevice: where the mixed audio goes (a sound card or nowhere) and where the microphone comes from.
#pragma once

#include <string>

namespace engine {

class AudioServer;

/// The output of an AudioServer. A device that drives mixing calls `AudioServer::mix_from_device` from its
/// own thread; one that does not leaves mixing to the server's frame hook (the silent device) or to the
/// test (manual mode). A device with capture feeds `AudioServer::push_microphone_frames` from its thread.
class AudioDevice
{
public:
    virtual ~AudioDevice() = default;

    /// Opens the device for `server` (its mix rate, its microphone queue). False when it cannot open.
    virtual bool start(AudioServer& server) = 0;
    /// Closes the device; once it returns, the device thread calls the server no more.
    virtual void stop() = 0;
    /// True when nothing is heard: the silent device, or a sound library running its dummy driver.
    [[nodiscard]] virtual bool is_silent() const = 0;
    [[nodiscard]] virtual bool drives_mixing() const = 0;
    /// True when a real microphone delivers audio.
    [[nodiscard]] virtual bool capture_available() const { return false; }
    [[nodiscard]] virtual std::string name() const = 0;
    /// Why the last `start` failed ("" when it did not), for the server's one line about it.
    [[nodiscard]] virtual std::string failure() const { return {}; }
};

/// Plays into nothing. Mixing still runs, paced by the tree's frame time, so players finish on time in
/// headless runs and tests.
class SilentAudioDevice : public AudioDevice
{
public:
    bool start(AudioServer& server) override
    {
        (void)server;
        return true;
    }
    void stop() override {}
    [[nodiscard]] bool is_silent() const override { return true; }
    [[nodiscard]] bool drives_mixing() const override { return false; }
    [[nodiscard]] std::string name() const override { return "silent"; }
};

}  // namespace engine
