// SdlAudioDevice: the sound card (and microphone) through SDL2's audio subsystem.
#pragma once

#include "engine/audio/audio_device.h"

#include <cstdint>
#include <string>

namespace engine {

/// Opens the default output at the server's mix rate, 32-bit float stereo, and (when `with_capture`) the
/// default microphone at the same format. SDL's audio thread mixes into the output; the capture thread
/// feeds the server's microphone queue. Under SDL's "dummy" or "disk" drivers it reports itself silent.
/// The ALSA library's own error printing is switched off before SDL opens anything (without a sound card it
/// prints its configuration errors on the terminal); a failure reaches the log once, through `failure()`.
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
    [[nodiscard]] std::string failure() const override { return _failure; }

private:
    bool _with_capture;
    uint32_t _output = 0;
    uint32_t _capture = 0;
    bool _silent = true;
    bool _subsystem = false;
    std::string _driver;
    std::string _failure;
};

}  // namespace engine
