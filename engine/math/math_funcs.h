// Scalar helpers shared by the math types: constants, interpolation, wrapping and tolerant comparison.
#pragma once

#include <cmath>
#include <cstdint>

namespace engine {

inline constexpr double PI = 3.14159265358979323846;
inline constexpr double TAU = 6.28318530717958647692;
/// Absolute floor of the tolerant comparisons; relative above magnitude 1.
inline constexpr double CMP_EPSILON = 1e-5;

constexpr double deg_to_rad(double deg)
{
    return deg * (PI / 180.0);
}

constexpr double rad_to_deg(double rad)
{
    return rad * (180.0 / PI);
}

constexpr double lerp(double from, double to, double weight)
{
    return from + (to - from) * weight;
}

/// The weight that lerp(from, to, weight) needs to reach value; 0 when from == to.
constexpr double inverse_lerp(double from, double to, double value)
{
    return from == to ? 0.0 : (value - from) / (to - from);
}

template <typename T>
constexpr T clamp(T value, T min_value, T max_value)
{
    return value < min_value ? min_value : (value > max_value ? max_value : value);
}

/// -1, 0 or +1.
constexpr double sign(double value)
{
    return value > 0.0 ? 1.0 : (value < 0.0 ? -1.0 : 0.0);
}

constexpr int sign(int value)
{
    return value > 0 ? 1 : (value < 0 ? -1 : 0);
}

/// Steps from towards to by at most delta, never overshooting.
constexpr double move_toward(double from, double to, double delta)
{
    const double diff = to - from;
    return (diff <= delta && -diff <= delta) ? to : from + sign(diff) * delta;
}

/// True when a and b differ by less than CMP_EPSILON, scaled by their magnitude above 1.
inline bool is_equal_approx(double a, double b)
{
    if (a == b)
    {
        return true;
    }
    double tolerance = CMP_EPSILON * std::abs(a);
    if (tolerance < CMP_EPSILON)
    {
        tolerance = CMP_EPSILON;
    }
    return std::abs(a - b) < tolerance;
}

/// True when a and b differ by less than an absolute tolerance.
inline bool is_equal_approx(double a, double b, double tolerance)
{
    return a == b || std::abs(a - b) < tolerance;
}

inline bool is_zero_approx(double value)
{
    return std::abs(value) < CMP_EPSILON;
}

/// value modulo period in [0, period) for a positive period (C fmod keeps the dividend's sign).
double fposmod(double value, double period);

/// value modulo period in [0, period) for a positive period; for integers (cell indices, ring buffers).
int64_t posmod(int64_t value, int64_t period);

/// value wrapped into [min_value, max_value); min_value when the range is empty.
double wrapf(double value, double min_value, double max_value);

/// Hermite ease from 0 at from to 1 at to; a step at from when the range is empty.
double smoothstep(double from, double to, double value);

/// The shortest signed rotation in radians from `from` to `to`, in [-PI, PI).
double angle_difference(double from, double to);

/// Interpolates angles in radians along the shorter way round.
double lerp_angle(double from, double to, double weight);

/// value rounded to the nearest multiple of step; value itself when step is 0.
double snapped(double value, double step);

/// Frame-rate independent blend weight for exponential smoothing: 1 - exp(-rate * dt).
inline double smooth_factor(double rate_per_s, double dt)
{
    return 1.0 - std::exp(-rate_per_s * dt);
}

}  // namespace engine
