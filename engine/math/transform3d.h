// Rigid transforms: a basis and an origin.
#pragma once

#include "engine/math/basis.h"
#include "engine/math/vector3.h"

namespace engine {

/// A 3D transform: basis (rotation and scale) then origin.
struct Transform3D
{
    Basis basis;
    Vector3 origin;

    bool operator==(const Transform3D&) const = default;
};

}  // namespace engine
