// MeleeBehavior: the knife's swing, sent to the match server, and its feedback on a confirmed hit.
#pragma once

#include "engine/core/object.h"
#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"

#include <string>
#include <string_view>

namespace engine {
class AudioStreamPlayer3D;
}

namespace game {

class WeaponNode;

/// The child "UtilityBehavior" of a melee weapon. While the knife is in a hand it watches the blade tip (the
/// weapon's "Muzzle" marker) each physics step; a tip moving at `SWING_SPEED_MPS` or faster makes a swing,
/// at most one per `COOLDOWN_S`, sent as `melee_swing`. The server decides the hit; a hit confirmed within
/// `HIT_FEEDBACK_WINDOW_S` of a swing plays the hit sound and pulses the holding controller. The
/// confirmation does not name the weapon, so any hit confirmed in that window counts.
class MeleeBehavior : public engine::Node3D
{
public:
    static constexpr double SWING_SPEED_MPS = 1.8;
    static constexpr double COOLDOWN_S = 0.55;
    static constexpr double HIT_FEEDBACK_WINDOW_S = 0.6;
    static constexpr std::string_view DRAW_SOUND = "assets/audio/weapons/actions/weapon_draw_v1.ogg";
    static constexpr std::string_view HIT_SOUND = "assets/audio/weapons/impacts/armor_impact_v1.ogg";
    static constexpr double SOUND_MAX_DISTANCE = 30.0;
    static constexpr double SOUND_UNIT_SIZE = 4.0;
    static constexpr double HIT_PULSE = 0.9;
    static constexpr double HIT_PULSE_S = 0.12;
    static constexpr std::string_view NODE_SOUND = "MeleeSound";

    MeleeBehavior();
    explicit MeleeBehavior(std::string_view name);

    /// "left" or "right" while the knife is in a hand, "" otherwise.
    [[nodiscard]] std::string hand_name() const;
    /// The world position of the blade tip ("Muzzle"), else the weapon's own.
    [[nodiscard]] engine::Vector3 tip_world() const;
    [[nodiscard]] double cooldown() const { return _cooldown; }
    /// Seconds of the tree's clock at the last swing (-10 before the first).
    [[nodiscard]] double last_swing_time() const { return _last_swing_t; }
    [[nodiscard]] int swings() const { return _swings; }
    /// The sound last asked for ("" before any).
    [[nodiscard]] const std::string& last_sound() const { return _last_sound; }

    void _on_hit_confirm(const std::string& zone, double distance_m, bool killed);

protected:
    void _enter_tree() override;
    void _physics_process(double delta) override;

private:
    [[nodiscard]] WeaponNode* _weapon() const;
    [[nodiscard]] double _now() const;
    void _swing(const std::string& hand, const engine::Vector3& tip, const engine::Vector3& dir);
    void _play(std::string_view path);

    bool _connected = false;
    engine::Vector3 _prev_tip;
    bool _has_prev = false;
    double _cooldown = 0.0;
    bool _was_in_hand = false;
    double _last_swing_t = -10.0;
    engine::Vector3 _last_swing_tip;
    int _swings = 0;
    std::string _last_sound;
    engine::ObjectRef<engine::AudioStreamPlayer3D> _player;
};

}  // namespace game
