// MinimapFootprints: the ground outlines of a match world's static collision shapes, and their scan fill
// into the minimap picture.
#pragma once

#include "engine/io/image.h"
#include "engine/math/color.h"
#include "engine/math/vector2.h"

#include <vector>

namespace engine {
class Node;
}

namespace game {

/// Static operations only. A footprint is a convex polygon of (x, z) points in world metres.
class MinimapFootprints
{
public:
    using Footprint = std::vector<engine::Vector2>;

    static constexpr engine::Color COLOR{0.1, 0.1, 0.13};
    /// Shapes whose points span less height are not outlined.
    static constexpr double MIN_HEIGHT_M = 0.3;
    /// Shapes whose ground rectangle has a longer side below this are not outlined.
    static constexpr double MIN_LONG_SIDE_M = 2.0;
    /// Shapes whose ground rectangle covers this share of the map area or more are not outlined.
    static constexpr double MAX_MAP_SHARE = 0.4;
    /// Points of a round shape's ring (30° steps).
    static constexpr int RING_STEPS = 12;

    /// One footprint per collision shape whose direct parent is a static body, in `world`'s subtree (`world`
    /// included), from its shape and the transform carried down the walk (every 3D node's local transform,
    /// the world node's own too). The thresholds apply after the transform.
    [[nodiscard]] static std::vector<Footprint> collect(engine::Node* world, engine::Vector2 map_size);
    /// Scan-fills the footprints into `image` in COLOR, at least one pixel per row a footprint touches.
    static void bake(engine::Image& image, const std::vector<Footprint>& footprints, engine::Vector2 map_size,
                     bool centered);
};

}  // namespace game
