// AudioStreamPlayer3D: a node that plays a stream from its position in the world.
#pragma once

#include "engine/audio/audio_voice_control.h"
#include "engine/scene/node_3d.h"

#include <memory>
#include <string>
#include <string_view>

namespace engine {

/// Plays one stream from the node's world position, heard by the listener (the main viewport's current
/// camera; see AudioServer for the distance model). Level: full up to `unit_size` metres, then falling as
/// unit_size / distance, silent beyond `max_distance` (0 = no limit); the distance low-pass at
/// `attenuation_filter_cutoff_hz` muffles far sources (20000 Hz and above: off). The position is taken
/// when playing starts and before every mix on the main thread, so a moved player is heard where it is.
/// `finished`, `play`, `stop` and the re-entrancy rules are those of AudioStreamPlayer.
class AudioStreamPlayer3D : public Node3D, public AudioVoiceOwner
{
public:
    static constexpr double DEFAULT_UNIT_SIZE = 10.0;
    static constexpr double DEFAULT_FILTER_CUTOFF_HZ = 5000.0;

    Signal<> finished;

    AudioStreamPlayer3D();
    explicit AudioStreamPlayer3D(std::shared_ptr<AudioStream> stream);
    ~AudioStreamPlayer3D() override { _control.stop(); }

    void set_stream(std::shared_ptr<AudioStream> stream);
    [[nodiscard]] const std::shared_ptr<AudioStream>& stream() const { return _control.stream(); }
    void set_bus(std::string_view bus);
    [[nodiscard]] const std::string& bus() const { return _control.settings().bus; }
    void set_volume_db(double db);
    [[nodiscard]] double volume_db() const { return _control.settings().volume_db; }
    void set_pitch_scale(double scale);
    [[nodiscard]] double pitch_scale() const { return _control.settings().pitch_scale; }
    /// Reference distance of the attenuation, metres (> 0).
    void set_unit_size(double metres);
    [[nodiscard]] double unit_size() const { return _control.settings().unit_size; }
    void set_max_distance(double metres);
    [[nodiscard]] double max_distance() const { return _control.settings().max_distance; }
    void set_attenuation_filter_cutoff_hz(double hz);
    [[nodiscard]] double attenuation_filter_cutoff_hz() const
    {
        return _control.settings().attenuation_filter_cutoff_hz;
    }

    void play(double from_s = 0.0);
    void stop() { _control.stop(); }
    [[nodiscard]] bool is_playing() const { return _control.is_playing(); }
    [[nodiscard]] double get_playback_position() const { return _control.position_s(); }
    [[nodiscard]] std::shared_ptr<AudioStreamPlayback> get_stream_playback() const
    {
        return _control.playback();
    }

protected:
    void _exit_tree() override { _control.stop(); }

private:
    void _on_audio_voice_finished(AudioVoiceId id) override;
    void _sync_audio_voice() override;

    AudioVoiceControl _control;
};

}  // namespace engine
