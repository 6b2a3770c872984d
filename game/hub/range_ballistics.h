// RangeBallistics: the hub's shooting range simulation, `Range/Ballistics` under the hub.
#pragma once

#include "engine/math/transform3d.h"
#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"
#include "game/holsters/hub_services.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Material;
class Mesh;
}  // namespace engine

namespace game {

/// What the range reports a target hit to: the hub, the nearest ancestor of the ballistics node that
/// implements it. The hub hands the values to its board's `RangeBoard::update_stats` when it has one.
class RangeHitReceiver
{
public:
    virtual void report_hit(double distance_m, double drop_m, std::string_view zone,
                            std::string_view target_name) = 0;

protected:
    ~RangeHitReceiver() = default;
};

/// Flies every hub shot as a local projectile: no server is involved. Set-up: the hub scene holds it as
/// `Range/Ballistics` under the hub; it needs no call, the owners and walls find it by path and
/// `dynamic_cast` to `RangeShots`.
///
/// Each physics step, for each projectile in launch order: age; above `MAX_LIFE` it ends. Then v += a·dt
/// with a = −k·|v|·v − g·ŷ, the next point = position + v·dt, and one ray from the position to the next
/// point on `RAY_MASK` (areas and bodies). A hit on an area whose parent is a `RangeTarget` is a target hit
/// (sound at the hit point, the target's `on_hit`, the hub's `report_hit`); any other hit leaves an impact
/// mark. A projectile whose next point lies below `FLOOR_Y` ends. Processing is on only while projectiles
/// fly. Marks share one disc mesh and material, made at the first mark. Main thread only.
class RangeBallistics : public engine::Node3D, public RangeShots
{
public:
    static constexpr double GRAVITY = 9.81;
    static constexpr double MAX_LIFE = 4.0;
    /// Slack of the age test against the summed step times.
    static constexpr double AGE_EPSILON = 1e-9;
    static constexpr uint32_t TARGET_LAYER = 8;
    static constexpr uint32_t WORLD_LAYER = 1;
    static constexpr uint32_t RAY_MASK = TARGET_LAYER | WORLD_LAYER;
    static constexpr double FLOOR_Y = -20.0;
    static constexpr double PISTOL_LOOK_TOLERANCE = 1.0;
    static constexpr double HIT_SOUND_DB = 2.0;
    static constexpr std::string_view SOUND_HIT = "assets/hub/audio/hit.wav";
    static constexpr std::string_view SOUND_HIT_HEAD = "assets/hub/audio/hit_head.wav";
    static constexpr std::string_view NODE_HIT_SOUND = "HitSound";
    static constexpr std::string_view NODE_MARK = "ImpactMark";
    static constexpr double MARK_RADIUS = 0.07;
    static constexpr double MARK_HEIGHT = 0.009;
    static constexpr double MARK_LIFT = 0.01;
    static constexpr double MARK_HOLD_S = 4.0;
    static constexpr double MARK_FADE_S = 1.5;

    /// One shot in flight.
    struct Projectile
    {
        engine::Vector3 position;
        engine::Vector3 velocity;
        double drag_k = 0.0;
        engine::Vector3 start;
        double age = 0.0;
        int kind = 0;
        engine::ObjectRef<engine::Node3D> visual;
    };

    explicit RangeBallistics(std::string_view name = "Ballistics");
    ~RangeBallistics() override;

    /// `fire_profile` with the rifle's constants and look.
    void fire(const engine::Transform3D& muzzle) override;
    /// Starts one projectile along the muzzle's −Z raised by `zero_angle` (not for a shot straight up or
    /// down). `kind` is a `CartridgeLibrary::Kind`; −1 picks the pistol look within 1 m/s of the pistol's
    /// muzzle velocity, else the rifle look.
    void fire_profile(const engine::Transform3D& muzzle, double velocity, double drag_k, double zero_angle,
                      int kind = -1) override;

    [[nodiscard]] const std::vector<Projectile>& projectiles() const { return _shots; }
    /// The package path of the last hit sound started ("" before the first target hit).
    [[nodiscard]] const std::string& last_hit_sound() const { return _last_sound; }
    /// The launch direction for a muzzle and a zero angle (pure).
    [[nodiscard]] static engine::Vector3 launch_direction(const engine::Transform3D& muzzle,
                                                          double zero_angle);
    /// The basis of an impact mark lying flat on a surface of normal `n` (pure).
    [[nodiscard]] static engine::Basis mark_basis(const engine::Vector3& n);

protected:
    void _physics_process(double delta) override;

private:
    /// False when the projectile ended in this step.
    bool _step(Projectile& shot, double dt);
    void _resolve_hit(const Projectile& shot, const engine::Vector3& point, const engine::Vector3& normal,
                      engine::Node* collider);
    void _hit_sound(const engine::Vector3& at, std::string_view zone);
    void _impact_mark(const engine::Vector3& at, const engine::Vector3& normal);
    static void _release(Projectile& shot);

    std::vector<Projectile> _shots;
    std::string _last_sound;
    std::shared_ptr<engine::Mesh> _mark_mesh;
};

}  // namespace game
