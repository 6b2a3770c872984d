// Axis-aligned boxes.
#pragma once

#include "engine/math/vector3.h"

namespace engine {

/// An axis-aligned box from its minimum corner and size.
struct AABB
{
    Vector3 position;
    Vector3 size;

    bool operator==(const AABB&) const = default;
};

}  // namespace engine
