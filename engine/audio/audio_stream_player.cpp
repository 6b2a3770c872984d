// AudioStreamPlayer: forwards to its voice control and turns a natural end into `finished`.
#include "engine/audio/audio_stream_player.h"

namespace engine {

void AudioStreamPlayer::set_stream(std::shared_ptr<AudioStream> stream)
{
    _control.stop();
    _control.set_stream(std::move(stream));
}

void AudioStreamPlayer::set_bus(std::string_view bus)
{
    _control.settings().bus = bus;
    _control.push_settings();
}

void AudioStreamPlayer::set_volume_db(double db)
{
    _control.settings().volume_db = db;
    _control.push_settings();
}

void AudioStreamPlayer::set_pitch_scale(double scale)
{
    _control.settings().pitch_scale = scale;
    _control.push_settings();
}

void AudioStreamPlayer::play(double from_s)
{
    _control.play(get_tree(), this, from_s);
}

void AudioStreamPlayer::_on_audio_voice_finished(AudioVoiceId id)
{
    if (_control.take_finished(id))
    {
        // Last use of `this`: a handler may free the player.
        finished.emit();
    }
}

}  // namespace engine
