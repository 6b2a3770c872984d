// Planes as normal and distance.
#pragma once

#include "engine/math/vector3.h"

namespace engine {

/// The plane of points p with normal.dot(p) == d.
struct Plane
{
    Vector3 normal{0.0, 1.0, 0.0};
    double d = 0.0;

    bool operator==(const Plane&) const = default;
};

}  // namespace engine
