// FlareProjectile: a self-contained glowing flare with a light and a trail, flying under drag and gravity.
#pragma once

#include "engine/core/object.h"
#include "engine/core/signal.h"
#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace engine {
class ImmediateMesh;
class MeshInstance3D;
class OmniLight3D;
class StandardMaterial3D;
}  // namespace engine

namespace game {

/// A flare: a glowing ball ("Leuchtkoerper") with a bright core ("Kern"), a light ("Glow") and a line
/// trail ("Leuchtspur"). It flies from where it stands along its aim, raised by its zero elevation (zeroed
/// at `ZERO_DISTANCE`), in sub-steps of at most `SUBSTEP`, with the flight model of the ballistic profiles
/// (drag against the velocity growing with the square of the speed, gravity down, the velocity stepped
/// first). It tests for no collisions: the flight ends where the path length or the flight time runs out,
/// and the flare then burns down for `BURN_S` and is released. Nothing in the game spawns one yet.
class FlareProjectile : public engine::Node3D
{
public:
    static constexpr double V0 = 65.0;
    static constexpr double DRAG_K = 0.006;
    static constexpr double ZERO_DISTANCE = 8.0;
    static constexpr double GRAVITY = 9.81;
    static constexpr double MAX_RANGE = 150.0;
    static constexpr double MAX_LIFETIME = 12.0;
    static constexpr double ZERO_ANGLE_CAP = 0.05;
    static constexpr double BODY_RADIUS = 0.045;
    static constexpr double CORE_RADIUS = 0.022;
    static constexpr double LIGHT_RANGE = 14.0;
    static constexpr double LIGHT_ENERGY = 4.5;
    static constexpr double BURN_S = 8.0;
    static constexpr double TRAIL_MIN_STEP = 0.5;
    static constexpr size_t TRAIL_MAX_POINTS = 60;
    static constexpr double SUBSTEP = 1.0 / 240.0;
    static constexpr double MIN_REST_S = 0.00001;
    static constexpr int ZERO_HALVINGS = 48;
    static constexpr double ZERO_TOLERANCE = 0.0000005;
    static constexpr double ZERO_STEP_S = 0.0002;
    static constexpr std::array<int, 6> SAMPLE_DISTANCES = {10, 20, 40, 60, 80, 100};

    static constexpr std::string_view NODE_NAME = "FlareProjectile";
    static constexpr std::string_view NODE_BODY = "Leuchtkoerper";
    static constexpr std::string_view NODE_CORE = "Kern";
    static constexpr std::string_view NODE_LIGHT = "Glow";
    static constexpr std::string_view NODE_TRAIL = "Leuchtspur";

    struct Sample
    {
        double t = 0.0;
        double drop = 0.0;
    };
    /// A flight from the origin at the zero elevation, evaluated.
    struct Metrics
    {
        double angle_deg = 0.0;
        double zero_angle = 0.0;
        std::vector<std::pair<int, Sample>> samples;  ///< by distance in metres
        double reach_x = 0.0;
        double apogee = 0.0;
        double lifetime = 0.0;
        /// The sample at `distance`, none for a distance not sampled.
        [[nodiscard]] std::optional<Sample> drop_at(double distance) const;
    };

    FlareProjectile();
    ~FlareProjectile() override;

    engine::Signal<const engine::Vector3&> landed;

    /// A new flare under `parent`, placed on its own at `origin` and aimed along `direction`.
    static FlareProjectile* spawn(engine::Node* parent, const engine::Vector3& origin,
                                  const engine::Vector3& direction);
    /// Starts a flight along `direction` from where the flare stands.
    void aim(const engine::Vector3& direction);
    /// The zero elevation in radians, computed anew on each call.
    [[nodiscard]] static double zero_elevation_angle();
    [[nodiscard]] static Metrics flight_metrics(double dt = 0.0005);

    engine::Vector3 velocity;
    bool flying = false;
    double burn_left = BURN_S;
    double distance_flown = 0.0;
    double elapsed = 0.0;

    [[nodiscard]] const std::vector<engine::Vector3>& trail_points() const { return _trail; }
    [[nodiscard]] engine::OmniLight3D* light() const { return _light.get(); }
    [[nodiscard]] const std::shared_ptr<engine::StandardMaterial3D>& body_material() const
    {
        return _body_mat;
    }
    [[nodiscard]] const std::shared_ptr<engine::StandardMaterial3D>& core_material() const
    {
        return _core_mat;
    }
    [[nodiscard]] const std::shared_ptr<engine::StandardMaterial3D>& trail_material() const
    {
        return _trail_mat;
    }

protected:
    void _enter_tree() override;
    void _physics_process(double delta) override;

private:
    void _build_visuals();
    void _rebuild_trail();
    void _land(const engine::Vector3& at);

    bool _built = false;
    std::vector<engine::Vector3> _trail;
    engine::ObjectRef<engine::OmniLight3D> _light;
    engine::ObjectRef<engine::MeshInstance3D> _trail_node;
    std::shared_ptr<engine::StandardMaterial3D> _body_mat;
    std::shared_ptr<engine::StandardMaterial3D> _core_mat;
    std::shared_ptr<engine::StandardMaterial3D> _trail_mat;
    std::shared_ptr<engine::ImmediateMesh> _trail_mesh;
};

}  // namespace game
