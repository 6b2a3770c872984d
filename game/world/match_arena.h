// MatchArena: what the match entry and the minimap read of the world of one match.
#pragma once

#include "engine/io/image.h"
#include "engine/math/rect2.h"
#include "engine/math/vector2.h"
#include "engine/math/vector3.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace game {

/// The shared interface of the flat arena (`MatchWorld`, corner coordinates) and the map arena
/// (`VtmapMatchWorld`, centred coordinates). Both are 3D nodes in the group `GROUP` with bit `WELT_LAYER`
/// added to every collision object they hold.
class MatchArena
{
public:
    static constexpr std::string_view GROUP = "minimap_world";
    /// Bit 9: the match world. The rig's rays see only this bit, so the hidden hub floor never mixes in.
    static constexpr uint32_t WELT_LAYER = 1u << 9;

    virtual ~MatchArena() = default;

    /// Extent along x and z in metres.
    [[nodiscard]] virtual engine::Vector2 map_size() const = 0;
    /// Where the rig may walk: position (x, z), size (along x, along z).
    [[nodiscard]] virtual engine::Rect2 walk_bounds() const = 0;
    /// The point spawn teleports face, y = 0.
    [[nodiscard]] virtual engine::Vector3 map_center() const = 0;
    /// Height of the water surface; infinity without water.
    [[nodiscard]] virtual double wasser_level() const = 0;
    /// A picture of the ground for the minimap, or null (the minimap fills in the ground colour).
    [[nodiscard]] virtual std::shared_ptr<const engine::Image> minimap_image(int px = 160) = 0;
    /// Whether coordinates are centred on the map (the map arena) rather than starting at its corner.
    [[nodiscard]] virtual bool centred() const = 0;
};

}  // namespace game
