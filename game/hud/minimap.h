// Minimap: the top-down map of the match world, north (-Z) up, with objective zones, teammates and the own
// arrow.
#pragma once

#include "engine/core/object.h"
#include "engine/io/image.h"
#include "engine/math/color.h"
#include "engine/math/vector2.h"
#include "engine/scene/node_3d.h"
#include "engine/ui/control.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Texture2D;
}

namespace game {

/// A 256 × 256 px control that ignores the pointer. Pixel x grows with world X and pixel y with world Z;
/// a centred world (`VtmapMatchWorld`) spans -size/2..size/2, any other world 0..size. The map picture,
/// footprints included, is baked once per world object and dropped while no match world exists.
class Minimap : public engine::Control
{
public:
    static constexpr double SIZE_PX = 256.0;
    static constexpr engine::Color FLAT_COLOR{0.3, 0.36, 0.22};
    static constexpr engine::Color EMPTY_COLOR{0.13, 0.15, 0.12};
    /// A zone's ring is drawn as a closed line of this many segments.
    static constexpr int ZONE_RING_SEGMENTS = 32;

    Minimap();

    engine::Vector2 map_size{100.0, 100.0};
    bool centered = false;

    /// The node whose position and -Z axis give the own arrow (the head camera).
    void set_camera(engine::Node3D* cam) { _cam = engine::ObjectRef<engine::Node3D>(cam); }
    /// The map pixel of a world position, clamped to the map.
    [[nodiscard]] engine::Vector2 world_to_px(double x, double z) const;
    /// The corners of a zone's ring around `centre`, `ZONE_RING_SEGMENTS` of them, the first at angle 0.
    [[nodiscard]] static std::vector<engine::Vector2> zone_ring(engine::Vector2 centre, double radius);
    /// The 256 px picture of a match world (its own picture copied, or FLAT_COLOR) with its footprints.
    [[nodiscard]] static engine::Image bake_image(engine::Node3D* world);
    /// Follows the first node of the group "minimap_world", baking its picture once per world object; without
    /// one, drops the picture and takes `MatchState`'s spawn map size when it has one.
    void refresh_map();
    /// The avatars that still exist, are visible and whose team equals `my_team`.
    [[nodiscard]] static std::vector<engine::Node3D*>
    friend_markers(const std::map<int64_t, engine::ObjectRef<engine::Node3D>>& avatars,
                   std::string_view my_team);

    [[nodiscard]] const std::shared_ptr<engine::Texture2D>& terrain() const { return _terrain; }
    [[nodiscard]] const std::string& terrain_map() const { return _terrain_map; }
    /// Pictures baked so far.
    [[nodiscard]] uint64_t bake_count() const { return _bake_count; }

protected:
    void _draw(engine::Canvas& canvas) override;

private:
    std::shared_ptr<engine::Texture2D> _terrain;
    std::string _terrain_map;
    engine::ObjectRef<engine::Node3D> _cam;
    uint64_t _bake_count = 0;
};

}  // namespace game
