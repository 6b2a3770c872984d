// M40Ballistics and PistolBallistics: the client's two ballistic profiles (rifle and pistol), their zero
// elevation and sampled trajectories.
#pragma once

#include "engine/math/vector3.h"

#include <optional>
#include <string_view>
#include <vector>

namespace game {

/// One ballistic profile: a point mass with drag against the velocity growing with the square of the speed
/// (acceleration −drag_k·|v|·v) and gravity straight down, integrated in semi-implicit Euler order (the
/// velocity first, then the position with the new velocity), all in double.
///
/// The constants are those of the match server's profiles, so local flights (the hub range, the weapon's
/// preview line) agree with the trajectories the server computes. Main thread only: the zero elevation is
/// cached on first use for the rest of the run.
class BallisticsProfile
{
public:
    /// Step of the zero search flight, and its step cap.
    static constexpr double ZERO_STEP_S = 0.0002;
    static constexpr int ZERO_MAX_STEPS = 400000;
    static constexpr int ZERO_BISECTIONS = 48;
    static constexpr double DEFAULT_DT = 1.0 / 120.0;
    static constexpr double DEFAULT_SAMPLE_EVERY_M = 10.0;
    /// A sampled trajectory stops below this height.
    static constexpr double FLOOR_HEIGHT_M = -500.0;

    constexpr BallisticsProfile(double muzzle_velocity, double drag_k, double zero_distance, double gravity,
                                double max_range, double zero_upper_bound)
        : muzzle_velocity(muzzle_velocity)
        , drag_k(drag_k)
        , zero_distance(zero_distance)
        , gravity(gravity)
        , max_range(max_range)
        , zero_upper_bound(zero_upper_bound)
    {
    }

    double muzzle_velocity;
    double drag_k;
    double zero_distance;
    double gravity;
    double max_range;
    double zero_upper_bound;

    /// The elevation in radians whose flight crosses the line of aim again at `zero_distance`: 48 halvings
    /// of [0, zero_upper_bound], computed once and cached.
    [[nodiscard]] double zero_elevation_angle() const;
    /// The height at `distance` of a flight in the vertical plane from (0, 0) at `elevation`, interpolated
    /// linearly at exactly that distance; after the step cap the last height.
    [[nodiscard]] double height_at(double elevation, double distance) const;
    /// The origin and then one point each time the flight has moved `sample_every_m` from the last one, the
    /// aim raised by the zero elevation (a vertical aim is not raised); int(max_range / (v·dt)) + 8 steps at
    /// most, stopping early below −500 m or at `max_range` from the origin. Empty for a zero aim.
    [[nodiscard]] std::vector<engine::Vector3>
    simulate_trajectory(const engine::Vector3& origin, const engine::Vector3& aim_dir, double dt = DEFAULT_DT,
                        double sample_every_m = DEFAULT_SAMPLE_EVERY_M) const;
    /// The step count `simulate_trajectory` allows for `dt`.
    [[nodiscard]] int step_limit(double dt = DEFAULT_DT) const;

private:
    mutable std::optional<double> _zero;
};

/// The rifle profile (every ballistics id but "pistol").
class M40Ballistics
{
public:
    static constexpr double MUZZLE_VELOCITY = 780.0;
    static constexpr double DRAG_K = 0.0007;
    static constexpr double ZERO_DISTANCE = 100.0;
    static constexpr double GRAVITY = 9.81;
    static constexpr double MAX_RANGE = 1500.0;
    static constexpr double ZERO_UPPER_BOUND = 0.05;

    [[nodiscard]] static const BallisticsProfile& profile();
    [[nodiscard]] static double zero_elevation_angle() { return profile().zero_elevation_angle(); }
    [[nodiscard]] static std::vector<engine::Vector3>
    simulate_trajectory(const engine::Vector3& origin, const engine::Vector3& aim_dir,
                        double dt = BallisticsProfile::DEFAULT_DT,
                        double sample_every_m = BallisticsProfile::DEFAULT_SAMPLE_EVERY_M)
    {
        return profile().simulate_trajectory(origin, aim_dir, dt, sample_every_m);
    }
};

/// The pistol profile (ballistics id "pistol").
class PistolBallistics
{
public:
    static constexpr double MUZZLE_VELOCITY = 360.0;
    static constexpr double DRAG_K = 0.0005;
    static constexpr double ZERO_DISTANCE = 25.0;
    static constexpr double GRAVITY = 9.81;
    static constexpr double MAX_RANGE = 300.0;
    static constexpr double ZERO_UPPER_BOUND = 0.01;

    [[nodiscard]] static const BallisticsProfile& profile();
    [[nodiscard]] static double zero_elevation_angle() { return profile().zero_elevation_angle(); }
    [[nodiscard]] static std::vector<engine::Vector3>
    simulate_trajectory(const engine::Vector3& origin, const engine::Vector3& aim_dir,
                        double dt = BallisticsProfile::DEFAULT_DT,
                        double sample_every_m = BallisticsProfile::DEFAULT_SAMPLE_EVERY_M)
    {
        return profile().simulate_trajectory(origin, aim_dir, dt, sample_every_m);
    }
};

/// The profile of a ballistics id: the pistol's for "pistol", the rifle's for every other id.
[[nodiscard]] const BallisticsProfile& ballistics_for(std::string_view ballistics_id);

}  // namespace game
