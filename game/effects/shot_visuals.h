// ShotVisuals: every shot the server reports, drawn as a flying bullet with a tracer and an impact.
#pragma once

#include "engine/core/object.h"
#include "engine/core/variant.h"
#include "engine/core/warning_limiter.h"
#include "engine/math/color.h"
#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"
#include "game/weapons/cartridge_library.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace engine {
class Mesh;
class MeshInstance3D;
class StandardMaterial3D;
}  // namespace engine

namespace game {

/// One node "ShotVisuals" directly under the root, made by the match bridge after `CombatNet`, for the
/// whole run. When it enters the tree, and only then, it connects to `shot_fired_received` of
/// `/root/CombatNet`; without that node no shot is ever drawn.
///
/// A shot of at least two points becomes two children: the bullet visual "ShotVisual_<shooter id>" from
/// `CartridgeLibrary::projectile`, and a separate "Tracer" quad (never inside the bullet), both placed in
/// world coordinates. The bullet covers the polyline at a constant speed (780 m/s for the rifle kind,
/// 360 m/s for the pistol kind; the point spacing does not matter, zero-length segments cost nothing);
/// the tracer trails it by up to 4.5 m once 12 m are flown, turned about its long axis to face the
/// camera. At the last point both are released and one ray near the end looks for the surface the shot
/// ended on (`ShotFX::impact` with dust). A flight ends without impact after 6 s. Shots of another
/// participant also get a muzzle flash at their origin and the sound of `Acoustics::remote_shot` (without
/// that service, `ShotFX::remote_shot_sound`); the own shots (the default link's own peer id) get
/// neither, the own weapon shows and plays them.
///
/// Trajectories come from the server: one of fewer than two points is skipped with a log line, one of
/// more than `MAX_TRAJECTORY_POINTS` is dropped with a warning, and at most `MAX_SHOTS_IN_FLIGHT` fly at
/// once (a new one ends the oldest without impact). Each kind of line a shot logs (the shot itself, a
/// trajectory too short, one too long) appears at most once per WarningLimiter interval, with the count of
/// those held back. The frame step runs only while shots fly. All tracers share one quad and one additive
/// material. Main thread only.
class ShotVisuals : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = "ShotVisuals";
    static constexpr std::string_view NODE_TRACER = "Tracer";
    /// The bullet's name is this prefix and the shooter id.
    static constexpr std::string_view PROJECTILE_PREFIX = "ShotVisual_";

    static constexpr double MAX_FLIGHT_S = 6.0;
    static constexpr double TRACER_LEN = 4.5;
    static constexpr double TRACER_START_M = 12.0;
    static constexpr double TRACER_W_MIN = 0.01;
    static constexpr double TRACER_W_PER_M = 0.0016;
    static constexpr double TRACER_W_MAX = 0.1;
    static constexpr engine::Color TRACER_COLOR{1.0, 0.72, 0.32, 0.55};
    /// Physics layers 1 and 10: the static world and the match world.
    static constexpr uint32_t IMPACT_RAY_MASK = 1u | (1u << 9);
    /// The impact ray starts this far before the last point and ends this far past it.
    static constexpr double IMPACT_RAY_BACK_M = 1.0;
    static constexpr double IMPACT_RAY_AHEAD_M = 1.5;
    /// A segment shorter than this is skipped without spending flight distance.
    static constexpr double MIN_SEGMENT_M = 0.0001;
    /// Squared length below which a direction counts as none.
    static constexpr double MIN_DIR_SQ = 0.000001;
    /// Without a camera the tracer faces a point this high above the bullet.
    static constexpr double NO_CAMERA_UP_M = 5.0;
    /// Most points one trajectory may have; a longer one is dropped. The shot logs of the remote avatars
    /// keep trajectories under the same bound.
    static constexpr int MAX_TRAJECTORY_POINTS = 4096;
    /// Most shots in flight at once; a further one ends the oldest.
    static constexpr int MAX_SHOTS_IN_FLIGHT = 256;

    /// One shot in flight.
    struct Shot
    {
        engine::ObjectRef<engine::Node3D> node;            ///< the bullet visual
        engine::ObjectRef<engine::MeshInstance3D> streak;  ///< the tracer
        engine::PackedVector3Array pts;                    ///< the trajectory
        int seg = 0;                                       ///< current segment: point seg to seg + 1
        double t = 0.0;                        ///< share of the current segment flown; 2 when done
        double speed = 0.0;                    ///< m/s
        engine::Vector3 scale{1.0, 1.0, 1.0};  ///< the bullet visual's own scale
        double elapsed = 0.0;                  ///< age, s
        double travel = 0.0;                   ///< distance flown along the path, m
    };

    ShotVisuals();
    ~ShotVisuals() override;

    /// The flight speed of a kind: the rifle's or the pistol's muzzle velocity.
    [[nodiscard]] static double speed_for(CartridgeLibrary::Kind kind);

    /// The handler of one `shot_fired` message.
    void _on_shot_fired(int64_t shooter_id, const engine::Vector3& origin,
                        const engine::PackedVector3Array& trajectory);
    /// Makes bullet and tracer for a trajectory of at least two points and starts its flight.
    void _spawn_shot(int64_t shooter_id, const engine::PackedVector3Array& trajectory,
                     CartridgeLibrary::Kind kind);
    /// The bullet kind of a shooter. Others' shots are rifle bullets. The own shots take the weapons in the
    /// player's hands: pistol when one is a `PistolWeapon` or fires pistol cartridges, rifle for any other
    /// held weapon; only when no hand holds a weapon, pistol when any weapon node in the tree is one.
    [[nodiscard]] CartridgeLibrary::Kind _kind_for(int64_t shooter_id) const;

    /// The shared tracer quad (1 m × 1 m) and material (unshaded, additive, both faces, `TRACER_COLOR`,
    /// a white 8 × 64 gradient along the length: opaque at the bullet end, 0.45 at 0.35, clear at the tail).
    [[nodiscard]] static const std::shared_ptr<engine::Mesh>& _tracer_quad();
    [[nodiscard]] static const std::shared_ptr<engine::StandardMaterial3D>& _tracer_material();

    /// The shots in flight, oldest first.
    [[nodiscard]] const std::vector<Shot>& shots() const { return _shots; }
    /// The own peer id: the unique id of the tree's default link (1 offline).
    [[nodiscard]] int64_t own_peer_id() const;

protected:
    void _enter_tree() override;
    void _process(double delta) override;

private:
    /// Moves a shot on by one frame; true when its path is finished (bullet and tracer released).
    bool _advance(Shot& shot, double delta);
    /// `camera` is the current camera's world position, none without a camera.
    void _update_tracer(Shot& shot, const std::optional<engine::Vector3>& camera) const;
    [[nodiscard]] std::optional<engine::Vector3> _camera_position() const;
    void _impact_at_end(const engine::PackedVector3Array& pts);
    static void _release(Shot& shot);

    std::vector<Shot> _shots;
    bool _bound = false;
    /// The lines shots log, one per kind and interval: the server decides how many shots there are.
    engine::WarningLimiter _log_limit;
};

}  // namespace game
