// SdlAudioDevice: the sound card (and microphone) through SDL2's audio subsystem.
#pragma once

#include "engine/audio/audio_device.h"

#include <cstdint>
#include <string>

namespace engine {

/// Opens the default output at the server's mix rate, 32-bit float stereo, and (when `with_capture`) the
/// default microphone at the same format. SDL's audio thread mixes into the output; the capture thread
/// feeds the server's microphone queue. Under SDL's "dummy" or "disk" drivers it reports itself silent.
class SdlAudioDevice : public AudioDevice
{
public:
    explicit SdlAudioDevice(bool with_capture = true)
        : _with_capture(with_capture)
    {
    }
    ~SdlAudioDevice() override { stop(); }

    bool start(AudioServer& server) override;
    void stop() override;
    [[nodiscard]] bool is_silent() const override { return _silent; }
    [[nodiscard]] bool drives_mixing() const override { return _output != 0; }
    [[nodiscard]] bool capture_available() const override { return _capture != 0 && !_silent; }
    [[nodiscard]] std::string name() const override { return "sdl:" + _driver; }

private:
    bool _with_capture;
    uint32_t _output = 0;
    uint32_t _capture = 0;
    bool _silent = true;
    bool _subsystem = false;
    std::string _driver;
};

}  // namespace engine
