/*
 * Turns the control point records of a conquest state into translucent cylinders with a ring and a
 * label. `apply` builds a zone when an id first appears, refreshes it from its record on each call
 * and releases zones the state no longer names. Between states, `_process` rechecks visibility and
 * pulses contested shells. Colours change by writing into materials that the zone shares with its
 * meshes, so the meshes are not touched. The static `labels` outlives the zones, which lets
 * `spawn_display_name` work without a view.
 */
#include "game/match/conquest_view.h"

#include "engine/core/scene_tree.h"
#include "engine/core/text_format.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/label_3d.h"
#include "game/match/match_state.h"
#include "game/match/match_team.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace game {

using engine::Color;

std::map<std::string, std::string> ConquestView::labels;

// Every call returns a new material, so shell, fill and ring of each zone can be coloured
// separately. With culling off, a player standing inside the cylinder still sees its wall.
std::shared_ptr<engine::StandardMaterial3D> objective_material(const Color& color, double alpha)
{
    auto mat = std::make_shared<engine::StandardMaterial3D>();
    mat->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
    mat->transparency = engine::StandardMaterial3D::Transparency::ALPHA;
    mat->cull_mode = engine::StandardMaterial3D::CullMode::DISABLED;
    mat->albedo_color = Color{color.r, color.g, color.b, alpha};
    return mat;
}

// Runs between 0 and 1 with a period of 2π / 0.008, about 785 ms; 0 ms gives 0.5.
double objective_pulse(uint64_t msec)
{
    return 0.5 + 0.5 * std::sin(0.008 * static_cast<double>(msec));
}

bool objective_view_shown(const engine::Node* node, bool active)
{
    if (!active)
    {
        return false;
    }
    const MatchState* state = MatchState::find(node);
    return state == nullptr || state->phase != Phase::IDLE;
}

namespace {

void set_color(engine::StandardMaterial3D& mat, const Color& c, double alpha)
{
    mat.albedo_color = Color{c.r, c.g, c.b, alpha};
}

}  // namespace

ConquestView::ConquestView()
{
    set_name(NODE_NAME);
    set_visible(false);
    // Processing has to run while the view is hidden, since `_process` is what shows it again when
    // the match phase changes.
    set_process(true);
}

ConquestView::~ConquestView() = default;

// With the label "Alpha" stored for "A", "CQ:A" becomes "⚑ Alpha"; with none stored it becomes "⚑
// A".
std::string ConquestView::spawn_display_name(std::string_view point_id)
{
    if (!point_id.starts_with(SPAWN_PREFIX))
    {
        return std::string(point_id);
    }
    const std::string rest(point_id.substr(SPAWN_PREFIX.size()));
    const auto it = labels.find(rest);
    return "⚑ " + (it != labels.end() ? it->second : rest);
}

Color ConquestView::team_color(int team)
{
    if (team == 0)
    {
        return MatchTeam::TEAM_BLUE;
    }
    if (team == 1)
    {
        return MatchTeam::TEAM_RED;
    }
    return COLOR_NEUTRAL;
}

engine::Node3D* ConquestView::zone_root(std::string_view id) const
{
    const auto it = _zones.find(std::string(id));
    return it != _zones.end() ? it->second.root.get() : nullptr;
}

void ConquestView::apply(const engine::Array& cps)
{
    std::set<std::string> seen;
    for (const engine::Variant& entry : cps)
    {
        bool ok = false;
        const ControlPointRecord cp = ControlPointRecord::from_variant(entry, &ok);
        // A skipped entry is not added to `seen`, so it does not keep an existing zone alive.
        if (!ok || cp.id.empty())
        {
            continue;
        }
        seen.insert(cp.id);
        labels[cp.id] = cp.label.empty() ? cp.id : cp.label;
        auto it = _zones.find(cp.id);
        // A zone whose root is gone is built anew and replaces the stale entry.
        if (it == _zones.end() || !it->second.root)
        {
            it = _zones.insert_or_assign(cp.id, _build_zone(cp)).first;
        }
        // The record must be stored first, because `_refresh` reads everything from it.
        it->second.record = cp;
        _refresh(it->second);
    }
    // Labels named by this state survive even if they alone exceed the limit.
    if (labels.size() > MAX_LABELS)
    {
        std::erase_if(labels, [&seen](const auto& entry) { return seen.count(entry.first) == 0; });
    }
    // `erase` returns the next iterator, so the loop advances by itself only when a zone is kept.
    for (auto it = _zones.begin(); it != _zones.end();)
    {
        if (seen.count(it->first) == 0)
        {
            if (engine::Node3D* root = it->second.root.get())
            {
                root->queue_free();
            }
            it = _zones.erase(it);
        }
        else
        {
            ++it;
        }
    }
    // An empty state makes the view inactive and therefore hidden.
    _active = !_zones.empty();
    _update_visibility();
}

void ConquestView::clear()
{
    // The roots are released before the map is emptied, as the map holds the references used to
    // reach them.
    for (auto& [id, zone] : _zones)
    {
        if (engine::Node3D* root = zone.root.get())
        {
            root->queue_free();
        }
    }
    _zones.clear();
    _active = false;
    set_visible(false);
}

// Builds the nodes in neutral colours and without label text; `apply` calls `_refresh` right
// afterwards to fill in both. Position and radius are read only here, so moving a zone would need
// a rebuild.
ConquestView::Zone ConquestView::_build_zone(const ControlPointRecord& cp)
{
    Zone zone;
    const double r = cp.r;
    auto* root = create_child<engine::Node3D>("CP_" + cp.id);
    root->set_position(cp.pos);
    zone.root = engine::ObjectRef<engine::Node3D>(root);

    zone.shell_mat = objective_material(COLOR_NEUTRAL, ALPHA_ZONE);
    zone.fill_mat = objective_material(COLOR_NEUTRAL, ALPHA_FILL);
    zone.ring_mat = objective_material(COLOR_NEUTRAL, 0.9);

    auto add_mesh = [&](std::string_view name, std::shared_ptr<engine::Mesh> mesh,
                        const std::shared_ptr<engine::StandardMaterial3D>& mat, double y) {
        auto* node = root->create_child<engine::MeshInstance3D>(name);
        node->set_mesh(std::move(mesh));
        node->set_material_override(mat);
        node->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
        node->set_position({0.0, y, 0.0});
        return node;
    };
    // Raised by half its height, so the cylinder stands on the control point instead of being
    // centred on it.
    add_mesh("Shell", std::make_shared<engine::CylinderMesh>(r, r, HEIGHT_M, 40, 1, false, false),
             zone.shell_mat, HEIGHT_M / 2.0);
    // Slightly narrower than the shell, so the two walls do not coincide and flicker: a radius of
    // 10 m gives 9.85 m.
    zone.fill = engine::ObjectRef<engine::MeshInstance3D>(add_mesh(
        "Fill", std::make_shared<engine::CylinderMesh>(0.985 * r, 0.985 * r, HEIGHT_M, 40, 1, false, false),
        zone.fill_mat, HEIGHT_M / 2.0));
    // Inner and outer radius lie 0.15 m either side of `r`, which centres the tube on the zone's
    // edge.
    add_mesh("Ring", std::make_shared<engine::TorusMesh>(r - 0.15, r + 0.15, 40, 6), zone.ring_mat, 0.12);
    auto* label = root->create_child<engine::Label3D>("Label");
    label->set_font_size(160);
    label->set_pixel_size(0.006);
    label->set_outline_size(24);
    label->set_no_depth_test(true);
    label->set_near_fade(ConquestView::LABEL_HIDDEN_WITHIN_M, ConquestView::LABEL_SHOWN_BEYOND_M);
    label->set_billboard(engine::StandardMaterial3D::BillboardMode::ENABLED);
    label->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
    label->set_position({0.0, 9.5, 0.0});
    zone.label = engine::ObjectRef<engine::Label3D>(label);
    return zone;
}

void ConquestView::_refresh(Zone& zone)
{
    const ControlPointRecord& cp = zone.record;
    const Color oc = team_color(cp.owner);
    set_color(*zone.shell_mat, oc, ALPHA_ZONE);
    if (cp.contested)
    {
        set_color(*zone.ring_mat, COLOR_CONTESTED, 0.95);
    }
    else
    {
        set_color(*zone.ring_mat, oc, 0.9);
    }
    // Progress counts as a capture only above 1 % and with a known capturer.
    const bool filling = cp.progress > 0.01 && cp.capturer >= 0;
    if (engine::MeshInstance3D* fill = zone.fill.get())
    {
        fill->set_visible(filling);
        if (filling)
        {
            set_color(*zone.fill_mat, team_color(cp.capturer), ALPHA_FILL);
            // Scales the fill about its centre and moves it so the bottom stays at the root:
            // progress 0.5 gives 4 m of height centred at 2 m. Progress 0.02 is raised to 0.05,
            // giving 0.4 m centred at 0.2 m, so a capture that has just begun remains visible.
            const double h = std::max(0.05, cp.progress);
            engine::Transform3D xf;
            xf.basis = engine::Basis::from_scale({1.0, h, 1.0});
            xf.origin = {0.0, HEIGHT_M / 2.0 * h, 0.0};
            fill->set_transform(xf);
        }
    }
    // Contested outranks a running capture, and that outranks the owner. An uncontested capture at
    // 0.256 reads "26 %".
    std::string status;
    if (cp.contested)
    {
        status = "UMKÄMPFT";
    }
    else if (filling)
    {
        status = std::to_string(static_cast<int>(std::lround(cp.progress * 100.0))) + " %";
    }
    else if (cp.owner >= 0)
    {
        status = std::string("Team ") + (cp.owner == 0 ? "A" : "B");
    }
    else
    {
        status = "neutral";
    }
    if (engine::Label3D* label = zone.label.get())
    {
        label->set_text((cp.label.empty() ? cp.id : cp.label) + "\n" + status);
        label->set_modulate(cp.contested ? COLOR_CONTESTED : oc);
    }
}

void ConquestView::_update_visibility()
{
    set_visible(objective_view_shown(this, _active));
}

void ConquestView::_process(double delta)
{
    (void)delta;
    // Checked every frame because the match phase can change without a new call of `apply`.
    _update_visibility();
    if (!is_visible())
    {
        return;
    }
    const engine::SceneTree* tree = get_tree();
    // Without a tree the pulse rests at its middle value, 0.5.
    const double pulse = objective_pulse(tree != nullptr ? tree->clock().ticks_msec() : 0);
    for (auto& [id, zone] : _zones)
    {
        if (zone.record.contested)
        {
            // The alpha swings between 0.16 and 0.34. Nothing is restored here when the contest
            // ends; the next `_refresh` writes the owner's colour back.
            set_color(*zone.shell_mat, COLOR_CONTESTED, ALPHA_ZONE + 0.18 * pulse);
        }
    }
}

}  // namespace game
