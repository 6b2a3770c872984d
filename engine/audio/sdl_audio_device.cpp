// SdlAudioDevice: SDL2 callbacks bridged to the AudioServer's mixer and microphone queue.
#include "engine/audio/sdl_audio_device.h"

#include "engine/audio/audio_server.h"
#include "engine/core/log.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace engine {
namespace {

extern "C" void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

/// ALSA writes every configuration error to stderr unless a handler takes them: nine lines on a machine
/// without a sound card, every time SDL probes it. The library is the one SDL loads (the same soname), kept
/// loaded for the process; without it there is nothing to quieten.
void quieten_alsa()
{
    static const bool done = [] {
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
        if (alsa == nullptr)
        {
            return false;
        }
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        {
            (void)set(&ignore_alsa_error);
        }
        return true;
    }();
    (void)done;
}

void output_callback(void* user, Uint8* stream, int len)
{
    auto* server = static_cast<AudioServer*>(user);
    auto* out = reinterpret_cast<AudioFrame*>(stream);
    const int frames = len / static_cast<int>(sizeof(AudioFrame));
    server->mix_from_device(out, frames);
    for (int i = 0; i < frames; ++i)
    {
        out[i].left = std::clamp(out[i].left, -1.0f, 1.0f);
        out[i].right = std::clamp(out[i].right, -1.0f, 1.0f);
    }
}

void capture_callback(void* user, Uint8* stream, int len)
{
    auto* server = static_cast<AudioServer*>(user);
    const auto* in = reinterpret_cast<const AudioFrame*>(stream);
    // Whatever does not fit in the queue is dropped: the capture thread never waits for the mixer.
    server->push_microphone_frames({in, static_cast<size_t>(len) / sizeof(AudioFrame)});
}

}  // namespace

bool SdlAudioDevice::start(AudioServer& server)
{
    static_assert(sizeof(AudioFrame) == 2 * sizeof(float));
    _failure.clear();
    quieten_alsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    {
        _failure = std::string("Audio-Subsystem: ") + SDL_GetError();
        return false;
    }
    _subsystem = true;
    const char* driver = SDL_GetCurrentAudioDriver();
    _driver = driver != nullptr ? driver : "";
    _silent = _driver == "dummy" || _driver == "disk";

    SDL_AudioSpec want{};
    want.freq = server.get_mix_rate();
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = output_callback;
    want.userdata = &server;
    SDL_AudioSpec have{};
    _output = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (_output == 0)
    {
        _failure = std::string("kein Ausgabegerät: ") + SDL_GetError();
        stop();
        return false;
    }
    if (_with_capture)
    {
        want.callback = capture_callback;
        _capture = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
        if (_capture == 0)
        {
            log_info("AUDIO: kein Mikrofon verfügbar");
        }
    }
    SDL_PauseAudioDevice(_output, 0);
    if (_capture != 0)
    {
        SDL_PauseAudioDevice(_capture, 0);
    }
    return true;
}

void SdlAudioDevice::stop()
{
    // Closing waits for a running callback, so the server is not called once this returns.
    if (_capture != 0)
    {
        SDL_CloseAudioDevice(_capture);
        _capture = 0;
    }
    if (_output != 0)
    {
        SDL_CloseAudioDevice(_output);
        _output = 0;
    }
    if (_subsystem)
    {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        _subsystem = false;
    }
}

}  // namespace engine
