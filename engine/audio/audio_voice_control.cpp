// AudioVoiceControl: one voice at a time in the tree's audio server.
#include "engine/audio/audio_voice_control.h"

#include "engine/core/scene_tree.h"

namespace engine {

// Tracks at most one current voice by its id, where 0 means none. Starting replaces it, and
// stopping or a matching finish report sets it back to 0, after which queries answer false, 0.0 or
// null without asking the server.
bool AudioVoiceControl::play(SceneTree* tree, Object* owner, double from_s)
{
    stop();
    if (tree == nullptr || !_stream)
    {
        return false;
    }
    // Looked up at each play, since the tree may differ; the stop above still went to the previous
    // server.
    _server = &AudioServer::of(*tree);
    _voice = _server->play_voice(owner, _stream, from_s, _settings);
    return _voice != 0;
}

void AudioVoiceControl::stop()
{
    if (_server != nullptr && _voice != 0)
    {
        _server->stop_voice(_voice);
    }
    _voice = 0;
}

void AudioVoiceControl::push_settings()
{
    if (_server != nullptr && _voice != 0)
    {
        _server->update_voice(_voice, _settings);
    }
}

bool AudioVoiceControl::is_playing() const
{
    return _server != nullptr && _voice != 0 && _server->is_voice_playing(_voice);
}

double AudioVoiceControl::position_s() const
{
    return _server != nullptr && _voice != 0 ? _server->voice_position_s(_voice) : 0.0;
}

std::shared_ptr<AudioStreamPlayback> AudioVoiceControl::playback() const
{
    return _server != nullptr && _voice != 0 ? _server->voice_playback(_voice) : nullptr;
}

bool AudioVoiceControl::take_finished(AudioVoiceId id)
{
    // Id 0 is refused first because it would match an idle control.
    if (id == 0 || id != _voice)
    {
        return false;
    }
    _voice = 0;
    return true;
}

}  // namespace engine
