/*
 * Lights a small sphere at a free holster that brightens and grows as a held weapon comes near,
 * and hides it otherwise. The distance measured by carried_distance is the kind of value
 * update_state expects, with infinity standing for no weapon and leading to a hidden glow. Glows
 * share one sphere mesh, while each has its own material, because opacity is rewritten per glow.
 */
#include "game/holsters/slot_glow.h"

#include "engine/core/scene_tree.h"
#include "engine/math/math_funcs.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/geometry_instance_3d.h"
#include "game/weapons/weapon_node.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace game {

namespace {

/// One sphere for every glow of the program.
const std::shared_ptr<engine::SphereMesh>& shared_sphere()
{
    static const auto mesh =
        std::make_shared<engine::SphereMesh>(SlotGlow::CORE_RADIUS, SlotGlow::CORE_RADIUS * 2.0, 12, 6);
    return mesh;
}

}  // namespace

SlotGlow::SlotGlow()
    : engine::Node3D(NODE_NAME)
{
    set_visible(false);
}

void SlotGlow::setup(double radius)
{
    _radius = radius;
    _build_core();
}

// Does nothing once the Core child exists, so both setup and update_state may call it, and a glow
// that was never set up still works with the default radius.
void SlotGlow::_build_core()
{
    if (core() != nullptr)
    {
        return;
    }
    _core_mat = std::make_shared<engine::StandardMaterial3D>();
    _core_mat->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
    _core_mat->transparency = engine::StandardMaterial3D::Transparency::ALPHA;
    _core_mat->blend_mode = engine::StandardMaterial3D::BlendMode::ADD;
    _core_mat->cull_mode = engine::StandardMaterial3D::CullMode::DISABLED;
    _core_mat->receive_shadows = false;
    _core_mat->albedo_color = engine::Color{COLOR.r, COLOR.g, COLOR.b, 0.0};
    auto* mesh = create_child<engine::MeshInstance3D>(NODE_CORE);
    mesh->set_mesh(shared_sphere());
    mesh->set_material_override(_core_mat);
    mesh->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
}

engine::MeshInstance3D* SlotGlow::core() const
{
    return find_child<engine::MeshInstance3D>(NODE_CORE);
}

double SlotGlow::core_alpha() const
{
    return _core_mat != nullptr ? _core_mat->albedo_color.a : 0.0;
}

void SlotGlow::update_state(bool free, double dist, double delta)
{
    const double reach = _radius * APPROACH_FACTOR;
    // The negated comparison also hides the glow when the distance is not a number; infinity fails
    // it as well.
    if (!free || !(dist <= reach))
    {
        set_visible(false);
        return;
    }
    _build_core();
    _t += delta;
    // Swings between 0.7 and 1.0; the clock advances while the glow is shown and stands still
    // while it is hidden.
    const double pulse = 0.85 + 0.15 * std::sin(2.0 * std::numbers::pi * PULSE_HZ * _t);
    set_visible(true);
    // With radius 0.25 the reach is 0.125: k is 0 at 0.125, 0.5 at 0.09375 and 1 from 0.0625
    // inwards, where the clamp holds it.
    const double k = std::clamp(1.0 - (dist / reach - 0.5) / 0.5, 0.0, 1.0);
    _core_mat->albedo_color.a = engine::lerp(CORE_ALPHA_FAR * 0.5, CORE_ALPHA_IN, k) * pulse;
    const double s = engine::lerp(1.0, 1.35, k);
    core()->set_scale({s, s, s});
}

double SlotGlow::carried_distance(engine::SceneTree* tree, const engine::Vector3& anchor,
                                  const std::function<bool(const WeaponNode&)>& fits)
{
    double best = std::numeric_limits<double>::infinity();
    if (tree == nullptr)
    {
        return best;
    }
    for (engine::Node* node : tree->get_nodes_in_group(WeaponNode::GROUP))
    {
        const auto* weapon = dynamic_cast<const WeaponNode*>(node);
        // An empty filter lets through each weapon that is gripped in a hand; calling it unchecked
        // would throw.
        if (weapon == nullptr || weapon->slot_state != WeaponNode::SlotState::IN_HAND ||
            weapon->grip_mode == WeaponNode::Grip::NONE || (fits && !fits(*weapon)))
        {
            continue;
        }
        const auto* grip = weapon->find_child<engine::Node3D>(WeaponNode::MARKER_GRIP_REAR);
        const engine::Vector3 at = grip != nullptr ? grip->global_position() : weapon->global_position();
        best = std::min(best, (at - anchor).length());
    }
    return best;
}

}  // namespace game
