// Axis-aligned 2D rectangles.
#pragma once

#include "engine/math/vector2.h"

namespace engine {

/// A 2D rectangle from its top-left corner and size.
struct Rect2
{
    Vector2 position;
    Vector2 size;

    bool operator==(const Rect2&) const = default;
};

}  // namespace engine
