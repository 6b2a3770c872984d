// Scalar helpers that need more than one expression.
#include "engine/math/math_funcs.h"

namespace engine {

double fposmod(double value, double period)
{
    // fmod(-1, 3) is -1, and adding the period gives 2. For a negative period the result is in
    // (period, 0].
    double r = std::fmod(value, period);
    if ((r < 0.0 && period > 0.0) || (r > 0.0 && period < 0.0))
    {
        r += period;
    }
    // fmod of a tiny negative number plus the period can round up to exactly the period.
    if (r == period)
    {
        r = 0.0;
    }
    return r;
}

int64_t posmod(int64_t value, int64_t period)
{
    // period must not be 0, as integer % by zero is undefined.
    int64_t r = value % period;
    if ((r < 0 && period > 0) || (r > 0 && period < 0))
    {
        r += period;
    }
    return r;
}

double wrapf(double value, double min_value, double max_value)
{
    const double range = max_value - min_value;
    // Ranges narrower than CMP_EPSILON count as empty too.
    if (is_zero_approx(range))
    {
        return min_value;
    }
    return min_value + fposmod(value - min_value, range);
}

double smoothstep(double from, double to, double value)
{
    if (from == to)
    {
        return value < from ? 0.0 : 1.0;
    }
    // With from above to the curve runs downwards: from 1, to 0 and value 0.25 give s = 0.75.
    const double s = clamp((value - from) / (to - from), 0.0, 1.0);
    return s * s * (3.0 - 2.0 * s);
}

double angle_difference(double from, double to)
{
    // Shifting by half a turn centres the wrapped result on zero. In degrees, 350 to 10 is -340 +
    // 180 = -160, wrapped to 200, less 180 = 20.
    return fposmod(to - from + PI, TAU) - PI;
}

double lerp_angle(double from, double to, double weight)
{
    return from + angle_difference(from, to) * weight;
}

double snapped(double value, double step)
{
    if (step == 0.0)
    {
        return value;
    }
    // Halves go up, also below zero: -2.5 with step 1 gives -2.
    return std::floor(value / step + 0.5) * step;
}

}  // namespace engine
