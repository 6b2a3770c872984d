// The convex hull of a 2D point set (footprints of objects seen from above).
#pragma once

#include "engine/math/vector2.h"

#include <vector>

namespace engine {

/// The convex hull of `points`, counter-clockwise (in a +Y-up frame), starting at the lowest-x (then
/// lowest-y) point, without repeated or collinear points. Non-finite points are ignored. Fewer than three
/// distinct points give those points (0, 1 or 2); all-collinear input gives its two extreme points.
[[nodiscard]] std::vector<Vector2> convex_hull_2d(const std::vector<Vector2>& points);

}  // namespace engine
