// Ballistic profiles: zero search and sampled trajectories.
#include "game/weapons/ballistics.h"

#include "engine/math/basis.h"

#include <cmath>

namespace game {

using engine::Vector3;

// Flies the shot in a vertical plane from (0, 0) in fixed steps and returns its height against the
// muzzle at `distance`. If the steps run out first, the last height reached is returned.
double BallisticsProfile::height_at(double elevation, double distance) const
{
    double x = 0.0;
    double y = 0.0;
    double vx = muzzle_velocity * std::cos(elevation);
    double vy = muzzle_velocity * std::sin(elevation);
    for (int i = 0; i < ZERO_MAX_STEPS; ++i)
    {
        const double speed = std::sqrt(vx * vx + vy * vy);
        vx += -drag_k * speed * vx * ZERO_STEP_S;
        vy += (-drag_k * speed * vy - gravity) * ZERO_STEP_S;
        const double nx = x + vx * ZERO_STEP_S;
        const double ny = y + vy * ZERO_STEP_S;
        if (nx >= distance && x < distance)
        {
            // Interpolates inside the step that crosses the distance: from x = 99, y = 0.10 to nx
            // = 101, ny = 0.06, distance 100 gives t = 0.5 and height 0.08.
            const double t = (distance - x) / (nx - x);
            return y + (ny - y) * t;
        }
        x = nx;
        y = ny;
    }
    return y;
}

// Bisects between 0 and the upper bound, relying on a steeper angle hitting higher. With a bound
// of 0.02 the first try is 0.01; if that is too high, the next is 0.005. The result is cached, so
// later changes to the profile's values would not alter it.
double BallisticsProfile::zero_elevation_angle() const
{
    if (_zero)
    {
        return *_zero;
    }
    double lo = 0.0;
    double hi = zero_upper_bound;
    for (int i = 0; i < ZERO_BISECTIONS; ++i)
    {
        const double mid = (lo + hi) / 2.0;
        if (height_at(mid, zero_distance) > 0.0)
        {
            hi = mid;
        }
        else
        {
            lo = mid;
        }
    }
    _zero = (lo + hi) / 2.0;
    return *_zero;
}

int BallisticsProfile::step_limit(double dt) const
{
    // Steps to `max_range` at full muzzle velocity, plus 8: range 1000, velocity 800 and dt 0.25
    // give 5 + 8 = 13.
    return static_cast<int>(max_range / (muzzle_velocity * dt)) + 8;
}

std::vector<Vector3> BallisticsProfile::simulate_trajectory(const Vector3& origin, const Vector3& aim_dir,
                                                            double dt, double sample_every_m) const
{
    std::vector<Vector3> points;
    // Written as a negation so that a NaN `dt` is rejected as well.
    if (aim_dir.length_squared() < 0.000001 || !(dt > 0.0))
    {
        return points;
    }
    Vector3 dir = aim_dir.normalized();
    const Vector3 right = dir.cross(Vector3::UP);
    // Straight up or down there is no sideways axis to turn about, so the aim stays without zero
    // elevation.
    if (right.length_squared() > 0.000001)
    {
        dir = engine::Basis::from_axis_angle(right.normalized(), zero_elevation_angle()).xform(dir);
    }
    Vector3 velocity = dir * muzzle_velocity;
    Vector3 position = origin;
    Vector3 last = origin;
    points.push_back(origin);
    const int steps = step_limit(dt);
    const double sample_sq = sample_every_m * sample_every_m;
    const double range_sq = max_range * max_range;
    for (int i = 0; i < steps; ++i)
    {
        const double speed = velocity.length();
        velocity += (velocity * (-drag_k * speed) + Vector3{0.0, -gravity, 0.0}) * dt;
        position += velocity * dt;
        if ((position - last).length_squared() >= sample_sq)
        {
            points.push_back(position);
            last = position;
        }
        // The floor is an absolute world height, while the range is the straight line from the
        // origin.
        if (position.y < FLOOR_HEIGHT_M || (position - origin).length_squared() >= range_sq)
        {
            break;
        }
    }
    return points;
}

const BallisticsProfile& M40Ballistics::profile()
{
    // Built once and shared, so the zero search runs once per profile.
    static const BallisticsProfile rifle{MUZZLE_VELOCITY, DRAG_K,    ZERO_DISTANCE,
                                         GRAVITY,         MAX_RANGE, ZERO_UPPER_BOUND};
    return rifle;
}

const BallisticsProfile& PistolBallistics::profile()
{
    static const BallisticsProfile pistol{MUZZLE_VELOCITY, DRAG_K,    ZERO_DISTANCE,
                                          GRAVITY,         MAX_RANGE, ZERO_UPPER_BOUND};
    return pistol;
}

const BallisticsProfile& ballistics_for(std::string_view ballistics_id)
{
    // Any id other than "pistol", even an empty one, gets the M40 profile.
    return ballistics_id == "pistol" ? PistolBallistics::profile() : M40Ballistics::profile();
}

}  // namespace game
