// Linear RGBA colours.
#pragma once

namespace engine {

/// An RGBA colour with components in 0..1 (may exceed 1 for HDR).
struct Color
{
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 1.0;

    bool operator==(const Color&) const = default;
};

}  // namespace engine
