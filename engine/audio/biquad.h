// Biquad: a second-order IIR section with low-pass coefficients, used by the filters of the mixer.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

/// Direct form I biquad. `set_low_pass` designs a Butterworth low-pass (Q = 1/√2) by the bilinear
/// transform; the cutoff is kept below 0.45 of the rate so the design stays stable.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    void set_low_pass(double cutoff_hz, int rate)
    {
        const double fc = std::clamp(cutoff_hz, 1.0, 0.45 * rate);
        const double w = 2.0 * std::numbers::pi * fc / rate;
        const double alpha = std::sin(w) / (2.0 * std::numbers::sqrt2 / 2.0);
        const double cw = std::cos(w);
        const double a0 = 1.0 + alpha;
        b0 = (1.0 - cw) / 2.0 / a0;
        b1 = (1.0 - cw) / a0;
        b2 = b0;
        a1 = -2.0 * cw / a0;
        a2 = (1.0 - alpha) / a0;
    }

    /// Both channels of a frame through two sections with the same coefficients (`other` holds the right
    /// channel's memory): the two recursions interleave, which halves the time of the serial chains.
    void process_pair(Biquad& other, float& left, float& right)
    {
        const double xl = left;
        const double xr = right;
        const double yl = b0 * xl + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        const double yr = b0 * xr + b1 * other.x1 + b2 * other.x2 - a1 * other.y1 - a2 * other.y2;
        x2 = x1;
        x1 = xl;
        y2 = y1;
        y1 = yl;
        other.x2 = other.x1;
        other.x1 = xr;
        other.y2 = other.y1;
        other.y1 = yr;
        left = static_cast<float>(yl);
        right = static_cast<float>(yr);
    }

    /// Clears denormal memory; callers run it once per block so a decaying tail cannot slow the mixer.
    void flush_denormals()
    {
        for (double* v : {&x1, &x2, &y1, &y2})
        {
            if (std::abs(*v) < 1e-20)
            {
                *v = 0.0;
            }
        }
    }

    float process(float x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        // Flush denormals: a decaying tail must not slow the mixer down.
        y1 = std::abs(y) < 1e-20 ? 0.0 : y;
        return static_cast<float>(y);
    }
};

}  // namespace engine
