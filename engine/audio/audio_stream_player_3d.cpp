// AudioStreamPlayer3D: a positional voice whose position follows the node.
#include "engine/audio/audio_stream_player_3d.h"

namespace engine {

// Keeps one voice's settings in step with a node in the world. Setters write into settings that
// outlive the voice and then push them, so a value set while idle takes effect at the next play.
// The node hands itself over as the voice's owner, which is how the end of the voice comes back
// here.
AudioStreamPlayer3D::AudioStreamPlayer3D()
{
    AudioVoiceSettings& s = _control.settings();
    s.positional = true;
    s.unit_size = DEFAULT_UNIT_SIZE;
    s.attenuation_filter_cutoff_hz = DEFAULT_FILTER_CUTOFF_HZ;
}

AudioStreamPlayer3D::AudioStreamPlayer3D(std::shared_ptr<AudioStream> stream)
    : AudioStreamPlayer3D()
{
    _control.set_stream(std::move(stream));
}

void AudioStreamPlayer3D::set_stream(std::shared_ptr<AudioStream> stream)
{
    _control.stop();
    _control.set_stream(std::move(stream));
}

void AudioStreamPlayer3D::set_bus(std::string_view bus)
{
    _control.settings().bus = bus;
    _control.push_settings();
}

void AudioStreamPlayer3D::set_volume_db(double db)
{
    _control.settings().volume_db = db;
    _control.push_settings();
}

void AudioStreamPlayer3D::set_pitch_scale(double scale)
{
    _control.settings().pitch_scale = scale;
    _control.push_settings();
}

void AudioStreamPlayer3D::set_unit_size(double metres)
{
    _control.settings().unit_size = metres;
    _control.push_settings();
}

void AudioStreamPlayer3D::set_max_distance(double metres)
{
    _control.settings().max_distance = metres;
    _control.push_settings();
}

void AudioStreamPlayer3D::set_attenuation_filter_cutoff_hz(double hz)
{
    _control.settings().attenuation_filter_cutoff_hz = hz;
    _control.push_settings();
}

void AudioStreamPlayer3D::play(double from_s)
{
    // Stored without a push because play passes all settings to the new voice; otherwise it would
    // start at the last synced position.
    _control.settings().position = global_position();
    _control.play(get_tree(), this, from_s);
}

void AudioStreamPlayer3D::_sync_audio_voice()
{
    const Vector3 position = global_position();
    // A node at rest costs no update of the voice.
    if (position != _control.settings().position)
    {
        _control.settings().position = position;
        _control.push_settings();
    }
}

void AudioStreamPlayer3D::_on_audio_voice_finished(AudioVoiceId id)
{
    // A late report is refused: if voice 7 ended but voice 8 is current, nothing is emitted.
    if (_control.take_finished(id))
    {
        // Last use of `this`: a handler may free the player.
        finished.emit();
    }
}

}  // namespace engine
