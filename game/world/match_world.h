// MatchWorld: the flat arena built from a match server's spawn data when it offers no map.
#pragma once

#include "engine/core/variant.h"
#include "engine/scene/node_3d.h"
#include "game/world/match_arena.h"

#include <memory>
#include <string_view>

namespace game {

/// A ground plane with its body, four low walls, coloured spawn discs with labels and a centre mast, in
/// coordinates from the arena's corner: x from 0 to map_size.x, z from 0 to map_size.y. Built completely by
/// `build_from_spawn_data` before it enters the tree; the ground and wall bodies are on layers 1 and 512.
class MatchWorld : public engine::Node3D, public MatchArena
{
public:
    static constexpr std::string_view NODE_NAME = "MatchWorld";
    static constexpr double WALL_HEIGHT_M = 2.0;
    static constexpr double WALL_THICKNESS_M = 0.5;
    static constexpr engine::Vector2 DEFAULT_SIZE{100.0, 100.0};
    static constexpr std::string_view DEFAULT_TEAM_COLOR = "8899aa";

    MatchWorld();

    /// A new, fully built arena from a spawn data record (map_size, teams with color and spawn_points).
    [[nodiscard]] static std::unique_ptr<MatchWorld> build_from_spawn_data(const engine::Dictionary& data);

    double walk_margin = 1.0;  ///< inset of the walk bounds from the walls

    [[nodiscard]] engine::Vector2 map_size() const override { return _map_size; }
    [[nodiscard]] engine::Rect2 walk_bounds() const override;
    [[nodiscard]] engine::Vector3 map_center() const override;
    [[nodiscard]] double wasser_level() const override;
    [[nodiscard]] std::shared_ptr<const engine::Image> minimap_image(int px = 160) override;
    [[nodiscard]] bool centred() const override { return false; }

private:
    engine::Vector2 _map_size = DEFAULT_SIZE;
};

}  // namespace game
