// VtmapMatchWorld: the map arena around the world the map world builder makes from a downloaded map.
#pragma once

#include "engine/core/object.h"
#include "engine/core/variant.h"
#include "engine/scene/node_3d.h"
#include "game/world/match_arena.h"

#include <memory>
#include <string>
#include <string_view>

namespace engine {
class ResourceCache;
}

namespace game {

class VtmapWorld;

/// Holds the map world (`VtmapWorld`, built without environment or sun) as its only child, in centred
/// coordinates; walk bounds from the map's terrain and `bounds`, a height-shaded minimap picture made on the
/// first request and cached. Every collision object of the map gets bit 512 beside its own layers.
class VtmapMatchWorld : public engine::Node3D, public MatchArena
{
public:
    static constexpr std::string_view NODE_NAME = "VtmapMatchWorld";
    static constexpr double RAND_M = 1.0;
    static constexpr double DEFAULT_SIZE_M = 100.0;

    VtmapMatchWorld();

    /// A new, fully built arena from a parsed map document; `models` loads the library models (the tree's
    /// resource cache; null shows placeholders).
    [[nodiscard]] static std::unique_ptr<VtmapMatchWorld>
    build_from_vtmap(const engine::Dictionary& data, std::string_view name = "",
                     engine::ResourceCache* models = nullptr);
    /// The walk rectangle of a map document: the terrain (or its `bounds`, cut to it) less RAND_M a side.
    [[nodiscard]] static engine::Rect2 bounds_from(const engine::Dictionary& data);
    /// ORs WELT_LAYER into the collision layer of every collision object in `node`'s subtree, `node`
    /// included (the flat arena uses it too).
    static void _welt_ebene_setzen(engine::Node* node);

    std::string map_name;

    [[nodiscard]] engine::Vector2 map_size() const override { return _map_size; }
    [[nodiscard]] engine::Rect2 walk_bounds() const override { return _bounds; }
    [[nodiscard]] engine::Vector3 map_center() const override;
    [[nodiscard]] double wasser_level() const override;
    /// The first picture made is returned whatever `px` is asked later; none (and nothing cached) when the
    /// terrain has no heights of resolution 2 or more, or `px` is below 2.
    [[nodiscard]] std::shared_ptr<const engine::Image> minimap_image(int px = 160) override;
    [[nodiscard]] bool centred() const override { return true; }

    [[nodiscard]] VtmapWorld* map_world() const;

private:
    engine::Vector2 _map_size{DEFAULT_SIZE_M, DEFAULT_SIZE_M};
    engine::Rect2 _bounds;
    engine::Dictionary _terrain;
    engine::ObjectRef<VtmapWorld> _map_world;
    std::shared_ptr<const engine::Image> _minimap;
};

}  // namespace game
