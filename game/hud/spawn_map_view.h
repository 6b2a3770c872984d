// SpawnMapView: the schematic spawn map of the spawn choice, and the layout made from bare spawn points.
#pragma once

#include "engine/core/signal.h"
#include "engine/core/variant.h"
#include "engine/math/color.h"
#include "engine/math/vector2.h"
#include "engine/ui/control.h"

#include <optional>
#include <string>
#include <string_view>

namespace game {

/// Draws the points of a spawn layout as coloured discs with labels on a dark field and turns a left-button
/// press near a point into `point_selected(point_id)`.
///
/// Spawn layout: `map_size` [width along world X, depth along world Z] in metres and `teams`, each with `id`,
/// `name`, `color` (six hex digits, "8899aa" when missing) and `spawn_points` ({`id`, `pos`}: the first two
/// numbers of `pos` are the map position from the map's corner). The drawing rectangle is the view less 8 px
/// a side; world +X points right and world +Z up (the opposite vertical sense of the minimap), the map
/// stretched to the rectangle. Entries that are not records, and positions without two finite numbers, are
/// neither drawn nor choosable.
class SpawnMapView : public engine::Control
{
public:
    static constexpr double INSET_PX = 8.0;
    /// At most this many teams and spawn points in all are kept of a layout (a match has two teams and a
    /// few dozen points).
    static constexpr size_t MAX_TEAMS = 8;
    static constexpr size_t MAX_POINTS = 64;
    static constexpr double PICK_RADIUS_PX = 40.0;
    static constexpr double POINT_RADIUS_PX = 10.0;
    static constexpr double SELECTED_RADIUS_PX = 14.0;
    static constexpr int LABEL_FONT = 16;
    static constexpr double LABEL_RISE_PX = 20.0;
    static constexpr engine::Color FIELD_COLOR{0.13, 0.11, 0.08};
    static constexpr engine::Color FIELD_OUTLINE{0.35, 0.3, 0.2};
    static constexpr std::string_view DEFAULT_COLOR = "8899aa";
    static constexpr std::string_view ZONE_COLOR = "f2a63b";
    static constexpr std::string_view ZONE_TEAM = "CQ";

    SpawnMapView();
    explicit SpawnMapView(std::string_view name);

    engine::Signal<const std::string&> point_selected;

    /// Reads a layout: `map_size` when it is an array of at least two numbers, both finite and above 0 (a
    /// missing entry counts as [100, 100]; any other entry keeps the previous size); `teams` when it is an
    /// array, else none. Clears the selection and redraws.
    void setup(const engine::Dictionary& data);

    /// A layout made from `MatchState` spawn entries (`id`, `name`, `point_id`, `pos`, optional `team`):
    /// teams by the point ids, positions fitted with a margin, or a grid when no entry has a position.
    [[nodiscard]] static engine::Dictionary build_data(const engine::Array& points,
                                                       const engine::Dictionary& team_colors = {});

    [[nodiscard]] engine::Vector2 map_size() const { return _map_size; }
    [[nodiscard]] const engine::Array& teams() const { return _teams; }
    [[nodiscard]] const std::string& selected_point_id() const { return _selected; }
    /// The place of a map position in the view's own pixels.
    [[nodiscard]] engine::Vector2 _to_screen(engine::Vector2 map_pos) const;

protected:
    void _draw(engine::Canvas& canvas) override;
    void _gui_input(const engine::InputEvent& event) override;

private:
    /// The first MAX_TEAMS teams of a layout with MAX_POINTS spawn points in all (one warning per interval
    /// when the server sent more).
    [[nodiscard]] static engine::Array _bounded_teams(const engine::Array& teams);

    struct Point
    {
        std::string id;
        engine::Vector2 pos;
        engine::Color color;
    };
    /// The drawable points in drawing order.
    [[nodiscard]] std::vector<Point> _points() const;

    engine::Vector2 _map_size{100.0, 100.0};
    engine::Array _teams;
    std::string _selected;
};

}  // namespace game
