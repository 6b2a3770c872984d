/*
 * Shows the current hill and the announced next one as in-world markers with floating labels.
 * apply() stores a state snapshot, lets _sync() build or free the node tree of either marker, and
 * has _refresh() paint colours and texts onto them. Between snapshots _process() re-evaluates
 * visibility, pulses a contested hill and rewrites the labels, because distances change as the
 * camera moves. These paths read the same _state, so it must be stored before the markers are
 * refreshed.
 */
#include "game/match/koth_view.h"

#include "engine/core/scene_tree.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/label_3d.h"
#include "engine/scene/viewport.h"
#include "game/match/conquest_view.h"

#include <cmath>

namespace game {

using engine::Color;

namespace {

// The colour's own alpha is dropped, so one team colour can serve shell, ring and beam at
// different opacities.
void set_color(engine::StandardMaterial3D& mat, const Color& c, double alpha)
{
    mat.albedo_color = Color{c.r, c.g, c.b, alpha};
}

}  // namespace

KothView::KothView()
{
    set_name(NODE_NAME);
    set_visible(false);
    // Processing has to run while hidden too: _process() is what shows the view again once the
    // match phase allows it.
    set_process(true);
}

KothView::~KothView() = default;

Color KothView::team_color(int team)
{
    return team >= 0 ? ConquestView::team_color(team) : COLOR_NEUTRAL;
}

void KothView::apply(const engine::Variant& state)
{
    _state = KothState::from_variant(state);
    _active = true;
    // A marker whose hill id is unchanged survives _sync(), so a new owner or contest reaches it
    // through _refresh() below.
    _sync(_hill, _state.has_hill, _state.hill, false);
    _sync(_next, _state.has_next, _state.next, true);
    _refresh();
    set_visible(objective_view_shown(this, _active));
}

void KothView::clear()
{
    _sync(_hill, false, {}, false);
    _sync(_next, false, {}, true);
    _state = KothState{};
    _active = false;
    set_visible(false);
}

// The id is the whole key: position, radius and name are taken at build time only. Going from hill
// a to hill b queues a's root for freeing, empties the slot and builds b; with present false the
// slot stays empty.
void KothView::_sync(std::optional<Marker>& marker, bool present, const HillRecord& hill, bool ghost)
{
    // A root freed elsewhere fails this test, so the marker is built anew even for the same id.
    if (marker && marker->root && present && marker->id == hill.id)
    {
        return;
    }
    if (marker)
    {
        if (engine::Node3D* root = marker->root.get())
        {
            root->queue_free();
        }
        marker.reset();
    }
    if (present)
    {
        marker = _build(hill, ghost);
    }
}

KothView::Marker KothView::_build(const HillRecord& hill, bool ghost)
{
    Marker m;
    m.id = hill.id;
    m.name = hill.label.empty() ? hill.id : hill.label;
    m.ghost = ghost;
    const double r = hill.r;
    const Color base = ghost ? COLOR_NEXT : COLOR_NEUTRAL;
    auto* root = create_child<engine::Node3D>("Hill_" + hill.id);
    root->set_position(hill.pos);
    m.root = engine::ObjectRef<engine::Node3D>(root);
    // A ghost gets these stronger opacities too; _refresh() lowers them to its own values in the
    // same apply() call.
    m.shell_mat = objective_material(base, ALPHA_ZONE);
    m.ring_mat = objective_material(base, 0.95);
    m.beam_mat = objective_material(base, 0.35);
    auto add_mesh = [&](std::string_view name, std::shared_ptr<engine::Mesh> mesh,
                        const std::shared_ptr<engine::StandardMaterial3D>& mat, double y) {
        auto* node = root->create_child<engine::MeshInstance3D>(name);
        node->set_mesh(std::move(mesh));
        node->set_material_override(mat);
        node->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
        node->set_position({0.0, y, 0.0});
    };
    // The mesh is centred on its origin, so half the height lifts its foot to the root: 10 m tall
    // at y 5 spans 0 to 10.
    add_mesh("Shell", std::make_shared<engine::CylinderMesh>(r, r, HEIGHT_M, 48, 1, false, false),
             m.shell_mat, HEIGHT_M / 2.0);
    // The ring straddles the shell's edge: a radius of 5 gives 4.8 inside and 5.2 outside.
    add_mesh("Ring", std::make_shared<engine::TorusMesh>(r - 0.2, r + 0.2, 48, 6), m.ring_mat, 0.12);
    add_mesh("Beam", std::make_shared<engine::CylinderMesh>(0.6, 0.6, BEAM_M, 8, 1, false, false), m.beam_mat,
             BEAM_M / 2.0);
    auto* label = root->create_child<engine::Label3D>("Label");
    label->set_font_size(160);
    label->set_pixel_size(0.008);
    label->set_outline_size(24);
    label->set_no_depth_test(true);
    label->set_near_fade(ConquestView::LABEL_HIDDEN_WITHIN_M, ConquestView::LABEL_SHOWN_BEYOND_M);
    label->set_billboard(engine::StandardMaterial3D::BillboardMode::ENABLED);
    label->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
    label->set_position({0.0, 13.0, 0.0});
    m.label = engine::ObjectRef<engine::Label3D>(label);
    return m;
}

void KothView::_refresh()
{
    if (_hill)
    {
        const Color c = _state.contested ? COLOR_CONTESTED : team_color(_state.owner);
        // Also returns the shell to 0.16 when a contest ends, since the pulse in _process() leaves
        // its last opacity behind.
        set_color(*_hill->shell_mat, c, 0.16);
        set_color(*_hill->ring_mat, c, 0.95);
        set_color(*_hill->beam_mat, c, 0.35);
        if (engine::Label3D* label = _hill->label.get())
        {
            label->set_modulate(c);
        }
    }
    if (_next)
    {
        set_color(*_next->shell_mat, COLOR_NEXT, 0.07);
        set_color(*_next->ring_mat, COLOR_NEXT, 0.6);
        set_color(*_next->beam_mat, COLOR_NEXT, 0.15);
        if (engine::Label3D* label = _next->label.get())
        {
            label->set_modulate(COLOR_NEXT);
        }
    }
    _write_labels();
}

std::string KothView::_distance_text(const Marker& marker) const
{
    const engine::Viewport* view = engine::viewport_of(this);
    const engine::Camera3D* camera = view != nullptr ? view->get_camera_3d() : nullptr;
    const engine::Node3D* root = marker.root.get();
    if (camera == nullptr || root == nullptr)
    {
        return "";
    }
    const double d = (camera->global_transform().origin - root->global_transform().origin).length();
    return " · " + std::to_string(static_cast<long long>(std::llround(d))) + " m";
}

void KothView::_write_labels()
{
    if (_hill)
    {
        std::string status;
        if (_state.contested)
        {
            status = "UMKÄMPFT";
        }
        else if (_state.owner >= 0)
        {
            // Owner 1 without occupants reads "Team B (leer)"; a contest is tested first and hides
            // the owner.
            status =
                std::string("Team ") + (_state.owner == 0 ? "A" : "B") + (_state.occupied ? "" : " (leer)");
        }
        else
        {
            status = "frei";
        }
        if (engine::Label3D* label = _hill->label.get())
        {
            label->set_text(_hill->name + "\n" + status + _distance_text(*_hill));
        }
    }
    if (_next)
    {
        if (engine::Label3D* label = _next->label.get())
        {
            label->set_text(_next->name + "\nnächster Hill" + _distance_text(*_next));
        }
    }
}

void KothView::_process(double delta)
{
    (void)delta;
    set_visible(objective_view_shown(this, _active));
    if (!is_visible())
    {
        return;
    }
    if (_hill && _state.contested)
    {
        const engine::SceneTree* tree = get_tree();
        const double pulse = objective_pulse(tree != nullptr ? tree->clock().ticks_msec() : 0);
        // The pulse adds to the resting opacity: 0.5 gives 0.16 + 0.09 = 0.25.
        set_color(*_hill->shell_mat, COLOR_CONTESTED, 0.16 + 0.18 * pulse);
    }
    _write_labels();
}

}  // namespace game
