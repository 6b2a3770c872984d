// FlashEffect: the own player's blinding and deafening after a flash-bang.
#pragma once

#include "engine/audio/audio_stream_player.h"
#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/scene/geometry_instance_3d.h"

#include <memory>
#include <string_view>

namespace engine {
class AudioEffectLowPass;
class AudioStreamPCM;
class StandardMaterial3D;
}  // namespace engine

namespace game {

/// Two independent parts, each started or extended by `trigger` with the times the server decides:
/// - visual: a white square 0.12 m before the current camera that ramps in over 0.05 s, holds for `white_s`
///   and fades over `fade_s`;
/// - ear: a looped high tone fading from −9 to −60 dB over `ear_s`, while one low-pass on "Master" and a
///   −10 dB duck of the master volume open up over the first 60 % of it. During the ear part the master
///   volume is set every frame from the value saved at its start; the end (or leaving the tree) removes the
///   filter by identity and restores that value.
/// A trigger with a non-finite time is dropped with a warning; each time is clamped to `MAX_TIME_S`, so a
/// hostile server cannot blind or muffle for good.
class FlashEffect : public engine::Node
{
public:
    static constexpr std::string_view NODE_NAME = "FlashEffect";
    static constexpr double QUAD_DISTANCE = 0.12;
    static constexpr double QUAD_SIZE = 0.7;
    static constexpr double WHITE_RAMP_S = 0.05;
    static constexpr double EAR_MIN_S = 0.2;
    static constexpr double TINNITUS_START_DB = -9.0;
    static constexpr double TINNITUS_END_DB = -60.0;
    static constexpr double MUFFLE_CUTOFF_HZ = 1400.0;
    static constexpr double OPEN_CUTOFF_HZ = 18000.0;
    static constexpr double MUFFLE_DUCK_DB = -10.0;
    static constexpr double MAX_TIME_S = 30.0;
    static constexpr int TONE_RATE = 22050;

    FlashEffect();
    ~FlashEffect() override;

    void trigger(double white_s, double fade_s, double ear_s);
    /// The square's opacity now; 0 while the visual part is idle.
    [[nodiscard]] double alpha() const;
    [[nodiscard]] bool visual_active() const { return _visual_active; }
    [[nodiscard]] bool ear_active() const { return _ear_active; }
    [[nodiscard]] double white_s() const { return _white_s; }
    [[nodiscard]] double fade_s() const { return _fade_s; }
    [[nodiscard]] double ear_s() const { return _ear_s; }
    [[nodiscard]] engine::MeshInstance3D* quad() const { return _quad.get(); }
    [[nodiscard]] engine::AudioStreamPlayer* tinnitus() const { return _tone_player.get(); }
    [[nodiscard]] const std::shared_ptr<engine::AudioEffectLowPass>& low_pass() const { return _low_pass; }

    /// Opacity at visual clock `t` for the given white and fade times.
    [[nodiscard]] static double _alpha_at(double t, double white, double fade);
    /// The one-second looped tone (4 kHz and 6.1 kHz), made once.
    [[nodiscard]] static const std::shared_ptr<engine::AudioStreamPCM>& tone();

protected:
    void _process(double delta) override;
    void _exit_tree() override;

private:
    void _start_ear();
    void _stop_ear();
    void _attach_quad();
    void _update_processing();

    double _white_s = 0.0;
    double _fade_s = 0.0;
    double _ear_s = 0.0;
    double _visual_clock = 0.0;
    double _ear_clock = 0.0;
    bool _visual_active = false;
    bool _ear_active = false;
    double _saved_master_db = 0.0;
    engine::ObjectRef<engine::MeshInstance3D> _quad;
    std::shared_ptr<engine::StandardMaterial3D> _quad_material;
    engine::ObjectRef<engine::AudioStreamPlayer> _tone_player;
    std::shared_ptr<engine::AudioEffectLowPass> _low_pass;
};

}  // namespace game
