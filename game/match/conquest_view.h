// ConquestView: the control points of a conquest state as translucent zones in the match world.
#pragma once

#include "engine/core/object.h"
#include "engine/core/variant.h"
#include "engine/math/color.h"
#include "engine/scene/node_3d.h"
#include "game/match/mode_info.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace engine {
class Label3D;
class MeshInstance3D;
class StandardMaterial3D;
}  // namespace engine

namespace game {

/// One zone per control point: a root "CP_<id>" at the point with shell, fill, ring and label (children in
/// this order). Position and radius are fixed when a zone is built; later records of the same id change
/// colours, the fill and the label only. Shown only while active and `MatchState` is absent or outside IDLE;
/// contested shells pulse on the tree's clock. `MatchBridge` creates it (its child "ConquestView").
class ConquestView : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = "ConquestView";
    static constexpr double HEIGHT_M = 8.0;
    static constexpr engine::Color COLOR_NEUTRAL{0.75, 0.78, 0.82};
    static constexpr engine::Color COLOR_CONTESTED{1.0, 0.85, 0.2};
    static constexpr double ALPHA_ZONE = 0.16;
    static constexpr double ALPHA_FILL = 0.32;
    static constexpr std::string_view SPAWN_PREFIX = "CQ:";
    /// Zone and spawn labels fade out as the camera comes near (Label3D::set_near_fade): hidden within
    /// LABEL_HIDDEN_WITHIN_M of the camera, fully shown beyond LABEL_SHOWN_BEYOND_M. A player standing on the
    /// point a label names would otherwise look through a wall of its letters (the hill view and the flat
    /// arena's spawn labels use the same distances).
    static constexpr double LABEL_HIDDEN_WITHIN_M = 2.5;
    static constexpr double LABEL_SHOWN_BEYOND_M = 6.0;

    ConquestView();
    ~ConquestView() override;

    /// Labels kept for spawn names beyond those of the current state.
    static constexpr size_t MAX_LABELS = 4 * ModeInfo::MAX_ZONES;

    /// The control point labels seen since start, by id; not emptied by clear(). Bounded: once it holds more
    /// than MAX_LABELS, an applied state drops the labels of ids it does not name.
    static std::map<std::string, std::string> labels;

    /// "⚑ " and the zone label (or the rest of the id) for ids that begin with "CQ:"; any other id unchanged.
    [[nodiscard]] static std::string spawn_display_name(std::string_view point_id);
    /// TEAM_BLUE for 0, TEAM_RED for 1, COLOR_NEUTRAL otherwise.
    [[nodiscard]] static engine::Color team_color(int team);

    /// Shows the control points of a conquest state; zones of ids not in `cps` are released.
    void apply(const engine::Array& cps);
    /// Releases every zone, becomes inactive and hidden; `labels` stay.
    void clear();

    [[nodiscard]] bool active() const { return _active; }
    [[nodiscard]] size_t zone_count() const { return _zones.size(); }
    /// The root of a zone, or null.
    [[nodiscard]] engine::Node3D* zone_root(std::string_view id) const;

protected:
    void _process(double delta) override;

private:
    struct Zone
    {
        engine::ObjectRef<engine::Node3D> root;
        engine::ObjectRef<engine::MeshInstance3D> fill;
        engine::ObjectRef<engine::Label3D> label;
        std::shared_ptr<engine::StandardMaterial3D> shell_mat;
        std::shared_ptr<engine::StandardMaterial3D> fill_mat;
        std::shared_ptr<engine::StandardMaterial3D> ring_mat;
        ControlPointRecord record;
    };

    Zone _build_zone(const ControlPointRecord& cp);
    static void _refresh(Zone& zone);
    void _update_visibility();

    std::map<std::string, Zone> _zones;
    bool _active = false;
};

/// A translucent unshaded material of one colour, both faces drawn (shared by both views).
[[nodiscard]] std::shared_ptr<engine::StandardMaterial3D> objective_material(const engine::Color& color,
                                                                             double alpha);
/// 0.5 + 0.5 sin(0.008 ms): the contested pulse of both views.
[[nodiscard]] double objective_pulse(uint64_t msec);
/// Visible exactly when active and the node's `MatchState` is absent or outside IDLE.
[[nodiscard]] bool objective_view_shown(const engine::Node* node, bool active);

}  // namespace game
