// ManualAction: the magazine in the free hand (pull, carry, magnet, seat, stow, drop), the chest pouch and
// the objects that fall to the ground.
#include "engine/core/scene_tree.h"
#include "engine/math/basis.h"
#include "engine/math/math_funcs.h"
#include "engine/physics/physics_space.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/resource_cache.h"
#include "engine/scene/viewport.h"
#include "game/weapons/grab_glow.h"
#include "game/weapons/manual_action.h"
#include "game/weapons/weapon_node.h"

#include <algorithm>
#include <cmath>

namespace game {

using engine::AABB;
using engine::Basis;
using engine::Node;
using engine::Node3D;
using engine::Transform3D;
using engine::Vector3;

namespace {

/// A copy of the Node3D and mesh nodes at and below `node` (meshes and materials shared), all visible.
std::unique_ptr<Node3D> copy_subtree(const Node3D& node)
{
    std::unique_ptr<Node3D> copy;
    if (const auto* mesh = dynamic_cast<const engine::MeshInstance3D*>(&node))
    {
        auto m = std::make_unique<engine::MeshInstance3D>(node.name());
        m->set_mesh(mesh->mesh());
        // Overrides are copied by index and only where one is set, so a surface without an
        // override keeps the material of the shared mesh.
        for (int i = 0; i < mesh->get_surface_override_material_count(); ++i)
        {
            if (std::shared_ptr<engine::Material> material = mesh->get_surface_override_material(i))
            {
                m->set_surface_override_material(i, std::move(material));
            }
        }
        m->set_material_override(mesh->material_override());
        m->set_layers(mesh->layers());
        m->set_cast_shadow(mesh->cast_shadow());
        copy = std::move(m);
    }
    else
    {
        copy = std::make_unique<Node3D>(node.name());
    }
    copy->set_transform(node.transform());
    // A child that is not a Node3D is left out together with everything below it, because the
    // recursion goes down only through Node3D children.
    for (const auto& child : node.children())
    {
        if (const auto* child3d = dynamic_cast<const Node3D*>(child.get()))
        {
            copy->add_child(copy_subtree(*child3d));
        }
    }
    return copy;
}

std::shared_ptr<engine::StandardMaterial3D> flat_material(const engine::Color& color, double roughness = 1.0)
{
    auto material = std::make_shared<engine::StandardMaterial3D>();
    material->albedo_color = color;
    material->roughness = roughness;
    return material;
}

engine::MeshInstance3D* add_box(Node3D* parent, std::string_view name, const Vector3& size,
                                const std::shared_ptr<engine::StandardMaterial3D>& material)
{
    auto mesh = std::make_shared<engine::BoxMesh>(size);
    mesh->set_material(material);
    auto* node = parent->create_child<engine::MeshInstance3D>(name);
    node->set_mesh(std::move(mesh));
    node->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
    return node;
}

// Projects `p` onto the segment and clamps the parameter to 0..1, so a point past an end is
// measured to that end. With a = (0, 0, 0), b = (0, -0.2, 0) and p = (0.03, -0.24, 0), t is 1.2,
// clamped to 1, and the distance is 0.05. A segment of zero length is treated as the point `a`,
// which avoids the division by zero.
double segment_distance(const Vector3& p, const Vector3& a, const Vector3& b)
{
    const Vector3 ab = b - a;
    const double len_sq = ab.length_squared();
    const double t = len_sq > 0.0 ? std::clamp((p - a).dot(ab) / len_sq, 0.0, 1.0) : 0.0;
    return (p - (a + ab * t)).length();
}

}  // namespace

// --- Geometry ---

Vector3 ManualAction::_mag_dir() const
{
    // The result has unit length, so callers can multiply it by a distance in metres. A direction
    // of almost zero length cannot be normalized and becomes straight down.
    const Vector3 dir = spec.mag_dir;
    return dir.length_squared() > 1e-12 ? dir.normalized() : Vector3{0.0, -1.0, 0.0};
}

Vector3 ManualAction::mag_seat() const
{
    return _mag.get() != nullptr ? _mag_box.get_center() : spec.mag_offset;
}

// The extent of the rest box along the magazine direction. Taking the absolute components makes
// the sign of the direction irrelevant: a box of (0.03, 0.2, 0.06) with direction (0, -1, 0) gives
// 0.2. Without a magazine part the length is 0.
double ManualAction::_mag_length() const
{
    if (_mag.get() == nullptr)
    {
        return 0.0;
    }
    return _mag_box.size.dot(_mag_dir().abs());
}

bool ManualAction::_in_insert_zone(const Vector3& p) const
{
    // MAG_INSERT_RADIUS is the lower limit: a smaller `mag_radius` in the spec does not shrink the
    // zone, a larger one widens it.
    const double reach = std::max(spec.mag_radius, MAG_INSERT_RADIUS);
    if (_mag.get() == nullptr)
    {
        return (p - spec.mag_offset).length() <= reach;
    }
    // With a part the zone is a capsule that runs from the seat one magazine length outwards. The
    // magnet point of `_carry` lies on its axis.
    const Vector3 seat = mag_seat();
    return segment_distance(p, seat, seat + _mag_dir() * _mag_length()) <= reach;
}

// Places the part `out` metres from its rest position along the magazine direction. The offset is
// always added to the rest position and not to the current one, so repeated calls do not add up
// and 0 puts the part back exactly.
void ManualAction::_place_mag_part(double out)
{
    Node3D* mag = _mag.get();
    if (mag == nullptr)
    {
        return;
    }
    const Transform3D to_parent = _parent_from_weapon(mag);
    // The offset is a direction in weapon space, while the position belongs to the parent's space.
    // Subtracting the transformed origin cancels the translation and leaves only rotation and
    // scale.
    mag->set_position(_mag_rest + (to_parent.xform(_mag_dir() * out) - to_parent.xform(Vector3{})));
}

void ManualAction::_show_mag()
{
    if (Node3D* mag = _mag.get(); mag != nullptr && _has_mag_slot())
    {
        // An empty magazine counts 0 and stays visible; only a negative count hides the part.
        mag->set_visible(ammo.mag() >= 0);
    }
}

// --- Pulling ---

void ManualAction::_grab_mag(Node3D* hand)
{
    _hold = Hold::MAG_PULL;
    _hold_hand = hand;
    _grab_pos = _to_weapon(hand->global_position());
    // Ends a seating slide that is still running; otherwise `_step_seat` would go on placing the
    // part against the pulling hand.
    _seat_t = 0.0;
    _haptic(hand, 0.25, 0.04);
}

void ManualAction::_hold_mag_pull(Node3D* hand)
{
    if (hand == nullptr)
    {
        return;
    }
    const Vector3 p = _to_weapon(hand->global_position());
    // A hand that strays more than 0.28 m from the magazine offset loses its hold before the pull
    // is evaluated, so a sudden jump of the hand does not remove the magazine.
    if ((p - spec.mag_offset).length() > BOLT_TEAR)
    {
        _release();
        return;
    }
    // Only movement along the magazine direction counts. With the direction straight down, a hand
    // that moved 0.02 m sideways and 0.03 m down gives 0.03, and the part follows by 3 cm; the
    // removal is tried from 0.05 m on.
    const double pulled = (p - _grab_pos).dot(_mag_dir());
    _place_mag_part(std::clamp(pulled, 0.0, MAG_PULL_DIST));
    if (pulled < MAG_PULL_DIST)
    {
        return;
    }
    // Back to rest before the action is tried: a refusal leaves the magazine seated, and after a
    // removal the part is hidden and must be in place when it is shown again.
    _place_mag_part(0.0);
    // An accepted action emits `state_changed`: its handlers may free the weapon or the hand.
    const engine::ObjectRef<ManualAction> self(this);
    const engine::ObjectRef<Node3D> hand_ref(hand);
    if (_act("mag_remove"))
    {
        if (!self)
        {
            return;
        }
        // The same hand goes on from pulling to carrying. `_make_carried` reads it from
        // `_hold_hand`, which is therefore left as it is.
        _hold = Hold::MAG;
        _make_carried();
        _play("mag_remove");
        _haptic(hand_ref.get(), 0.5, 0.06);
    }
    else
    {
        _release();
    }
}

// --- The carried object ---

std::unique_ptr<Node3D> ManualAction::_clone_mag() const
{
    const WeaponNode* w = _weapon();
    if (!_has_mag_slot())
    {
        auto round = std::make_unique<Node3D>(NODE_HELD_ROUND);
        engine::SceneTree* tree = get_tree();
        std::unique_ptr<Node3D> model;
        // Without a scene path, a tree or a cached resource `model` stays null, and the plain
        // cylinder below is used instead.
        if (!spec.round_scene.empty() && tree != nullptr)
        {
            auto& cache = tree->extension<engine::ResourceCache>();
            if (cache.exists(spec.round_scene))
            {
                model = cache.instantiate_model(spec.round_scene);
            }
        }
        if (model)
        {
            const AABB box = _aabb_of(model.get());
            // One factor for all axes brings the longest side to `round_length`: a longest side of
            // 0.14 with a length of 0.07 gives 0.5. An empty box keeps the scale 1 instead of
            // dividing by zero.
            const double longest = std::max({box.size.x, box.size.y, box.size.z});
            const double scale = longest > 0.0 ? spec.round_length / longest : 1.0;
            Basis basis = Basis{}.scaled(Vector3{scale, scale, scale});
            // A model that is longest along Y is turned onto Z, the barrel axis. The rotation
            // stands on the left of the product, so it applies after the scaling.
            if (box.size.y >= box.size.x && box.size.y >= box.size.z)
            {
                basis = Basis{}.rotated(Vector3{1.0, 0.0, 0.0}, -engine::PI / 2.0) * basis;
            }
            // Moves the centre of the scaled and turned box to the holder's origin, so the hand
            // carries the cartridge by its middle wherever the model has its own origin.
            model->set_transform({basis, -basis.xform(box.get_center())});
            round->add_child(std::move(model));
        }
        else
        {
            auto mesh = std::make_shared<engine::CylinderMesh>(0.008, 0.008, spec.round_length, 12, 1);
            mesh->set_material(flat_material(engine::Color{0.72, 0.55, 0.2, 1.0}, 0.4));
            auto* node = round->create_child<engine::MeshInstance3D>("Round");
            node->set_mesh(std::move(mesh));
            node->set_basis(Basis{}.rotated(Vector3{1.0, 0.0, 0.0}, engine::PI / 2.0));
        }
        return round;
    }
    if (const Node3D* part = _mag.get(); part != nullptr && w != nullptr)
    {
        auto holder = std::make_unique<Node3D>(NODE_HELD_MAG);
        std::unique_ptr<Node3D> copy = copy_subtree(*part);
        GrabGlow::set_glow(copy.get(), false);
        // The copy keeps the part's rotation and scale relative to the weapon. When `_carry` gives
        // the holder the weapon's basis at the magnet point, the copy is therefore turned just
        // like the seated part.
        const Basis orientation = (w->global_transform().affine_inverse() * part->global_transform()).basis;
        const Vector3 centre = _aabb_of(part).get_center();
        copy->set_transform({orientation, -orientation.xform(centre)});
        copy->set_visible(true);
        holder->add_child(std::move(copy));
        return holder;
    }
    auto holder = std::make_unique<Node3D>(NODE_HELD_MAG);
    add_box(holder.get(), "Box", {0.024, 0.064, 0.045}, flat_material(engine::Color{0.12, 0.12, 0.12, 1.0}));
    return holder;
}

void ManualAction::_make_carried()
{
    _remove_carried();
    std::unique_ptr<Node3D> made = _clone_mag();
    // The object hangs below the weapon but must not follow its movement; `_carry` writes its
    // global transform. The first call comes right here, so that the object does not appear at an
    // unplaced position.
    made->set_top_level(true);
    _held_mag = static_cast<Node3D*>(add_child(std::move(made)));
    _carry(_hold_hand.get());
    _show_mag();
}

void ManualAction::_remove_carried()
{
    if (Node3D* held = _held_mag.get())
    {
        // The glow must not keep pointing at a node that is about to be deleted.
        if (held == _glowing.get())
        {
            _glowing.reset();
        }
        held->queue_free();
    }
    // `queue_free` deletes later, so the reference is cleared now and `held_object()` is null at
    // once.
    _held_mag.reset();
    _show_mag();
}

void ManualAction::_carry(Node3D* hand)
{
    Node3D* held = _held_mag.get();
    const WeaponNode* w = _weapon();
    if (held == nullptr || hand == nullptr || w == nullptr)
    {
        return;
    }
    const Transform3D hand_xf = hand->global_transform();
    if (_mag.get() != nullptr && _in_insert_zone(_to_weapon(hand_xf.origin)))
    {
        // Near the seat the object leaves the hand and snaps to 75 % of the magazine length below
        // the seat along the magazine direction, 0.15 m for a length of 0.2, with the weapon's
        // orientation. Without a magazine part there is no magnet and the object stays in the
        // hand.
        const Vector3 at = mag_seat() + _mag_dir() * (_mag_length() * MAG_MAGNET_DEPTH);
        const Transform3D& wxf = w->global_transform();
        held->set_global_transform({wxf.basis, wxf.xform(at)});
        return;
    }
    held->set_global_transform({hand_xf.basis, hand_xf.xform(HAND_HOLD_OFFSET)});
}

void ManualAction::_let_go_carried(Node3D* hand)
{
    // An accepted action emits `state_changed`: its handlers may free the weapon or the hand.
    const engine::ObjectRef<ManualAction> self(this);
    const engine::ObjectRef<Node3D> hand_ref(hand);
    if (ammo.held() >= 0 && hand != nullptr)
    {
        const Vector3 world = hand->global_position();
        // Insertion is tried first, then stowing, then dropping. The zone test stands before
        // `_act`, so no action is requested from outside the zone, and a refused insertion falls
        // through to the next choice.
        if (_in_insert_zone(_to_weapon(world)) && _act("mag_insert"))
        {
            if (!self)
            {
                return;
            }
            _play(_has_mag_slot() ? "mag_insert" : "shell");
            _haptic(hand_ref.get(), 0.8, 0.07);
            _remove_carried();
            if (_mag.get() != nullptr)
            {
                // The visible part takes over where the magnet held the copy and slides home from
                // there in `_step_seat`. Placing it at once avoids a frame in which it already
                // sits at rest.
                _seat_t = 1.0;
                _place_mag_part(MAG_MAGNET_DEPTH * _mag_length());
            }
            return;
        }
        if ((world - _pouch_pos).length() <= POUCH_STOW && _act("pouch_stow"))
        {
            if (!self)
            {
                return;
            }
            _play("pouch");
            _haptic(hand_ref.get(), 0.4, 0.05);
            _remove_carried();
            return;
        }
    }
    if (ammo.held() >= 0)
    {
        (void)_act("mag_drop");
        // The result of the drop is not used, but its handlers may still have run, so this test
        // has to come before any member is touched.
        if (!self)
        {
            return;
        }
        if (Node3D* held = _held_mag.get())
        {
            // The falling list takes the object over. Were the reference kept, the next
            // `_remove_carried` would delete the object in mid-air.
            _held_mag.reset();
            _add_falling(held, Vector3{});
        }
        _show_mag();
        return;
    }
    // The ammunition no longer counts anything as held, so the object is removed without an action
    // and does not fall.
    _remove_carried();
}

void ManualAction::_step_seat(double delta)
{
    if (_seat_t <= 0.0)
    {
        return;
    }
    // `_seat_t` runs from 1 to 0 in 0.07 s. For a magazine of 0.2 m the part starts 0.15 m out; a
    // step of 0.014 s lowers the value to 0.8 and the offset to 0.12 m. The clamp makes the last
    // step end exactly at rest.
    _seat_t = std::max(0.0, _seat_t - delta / MAG_SEAT_S);
    _place_mag_part(_seat_t * MAG_MAGNET_DEPTH * _mag_length());
}

// --- Falling objects ---

void ManualAction::_add_falling(Node3D* node, const Vector3& velocity)
{
    if (node == nullptr)
    {
        return;
    }
    node->set_top_level(true);
    _falling.push_back({engine::ObjectRef<Node3D>(node), velocity, 0.0, false});
}

std::vector<Node3D*> ManualAction::falling_objects() const
{
    std::vector<Node3D*> out;
    for (const Falling& f : _falling)
    {
        if (Node3D* node = f.node.get(); node != nullptr && !node->is_queued_for_deletion())
        {
            out.push_back(node);
        }
    }
    return out;
}

void ManualAction::_step_falling(double delta)
{
    engine::SceneTree* tree = get_tree();
    // Entries whose node is gone are removed first, so the loop can use each node without a null
    // test.
    std::erase_if(_falling, [](const Falling& f) { return !f.node || f.node->is_queued_for_deletion(); });
    for (Falling& f : _falling)
    {
        Node3D* node = f.node.get();
        f.age += delta;
        if (!f.rest && tree != nullptr)
        {
            // The velocity changes before the position. From rest, a step of 0.02 s gives 0.196
            // m/s downwards and a move of about 4 mm; the ray reaches 4 cm further, so the ground
            // is found before the object sinks into it.
            f.velocity.y -= FALL_GRAVITY * delta;
            const Vector3 from = node->global_position();
            const Vector3 next = from + f.velocity * delta;
            engine::RayQuery query;
            query.from = from;
            query.to = next - Vector3{0.0, FALL_RAY_DROP, 0.0};
            query.mask = FALL_MASK;
            const engine::RayHit hit = engine::PhysicsSpace::of(*tree).intersect_ray(query);
            if (hit.hit)
            {
                node->set_global_position(hit.position + Vector3{0.0, FALL_REST_LIFT, 0.0});
                // A resting object is not moved again, but its age keeps counting, so it
                // disappears 8 s after it began to fall, not after it landed.
                f.rest = true;
            }
            else
            {
                node->set_global_position(next);
            }
        }
        if (f.age >= FALL_LIFETIME_S)
        {
            node->queue_free();
        }
    }
    std::erase_if(_falling, [](const Falling& f) { return !f.node || f.node->is_queued_for_deletion(); });
}

// --- The chest pouch ---

void ManualAction::_build_pouch()
{
    auto* pouch = create_child<Node3D>(NODE_POUCH);
    pouch->set_top_level(true);
    // Hidden until `_update_pouch` has a head position to place it by.
    pouch->hide();
    add_box(pouch, "Body", {0.1, 0.11, 0.05}, flat_material(engine::Color{0.17, 0.2, 0.13, 1.0}));
    // Between 1 and 8 stubs: a reserve maximum of 5 gives 5, one of 30 gives 8.
    const int n = std::min(POUCH_STUBS, std::max(1, ammo.reserve_max()));
    const bool single = ammo.is_single();
    const Vector3 size = single ? Vector3{0.011, 0.02, 0.011} : Vector3{0.018, 0.02, 0.04};
    const double spacing = n <= 4 ? 0.024 : 0.0125;
    const auto stub_material = flat_material(engine::Color{0.08, 0.08, 0.08, 1.0});
    for (int i = 0; i < n; ++i)
    {
        auto* stub = add_box(pouch, "Stub" + std::to_string(i), size, stub_material);
        // Centres the row on the pouch: four stubs at a spacing of 0.024 stand at -0.036, -0.012,
        // 0.012 and 0.036.
        stub->set_position({(i - (n - 1) / 2.0) * spacing, 0.065, 0.0});
        _pouch_markers.emplace_back(stub);
    }
    _pouch = pouch;
    _update_pouch_markers();
}

void ManualAction::_update_pouch_markers()
{
    const int n = static_cast<int>(_pouch_markers.size());
    int shown = 0;
    if (ammo.is_single())
    {
        const int64_t left = ammo.reserve().empty() ? 0 : ammo.reserve().front();
        // For single cartridges the stubs show a share of the maximum, rounded up so that the last
        // cartridge still shows one. With 5 of 32 left and 8 stubs, 1.25 becomes 2.
        shown = left <= 0 ? 0
                          : static_cast<int>(
                                std::ceil(static_cast<double>(left) / std::max(1, ammo.reserve_max()) * n));
    }
    else
    {
        shown = static_cast<int>(ammo.reserve().size());
    }
    for (int i = 0; i < n; ++i)
    {
        if (Node3D* stub = _pouch_markers[static_cast<size_t>(i)].get())
        {
            stub->set_visible(i < shown);
        }
    }
}

void ManualAction::_update_pouch(Node3D* free_hand)
{
    Node3D* pouch = _pouch.get();
    if (pouch == nullptr)
    {
        return;
    }
    Vector3 head;
    Vector3 forward{0.0, 0.0, -1.0};
    // An override supplies only a position, so the view direction stays at -Z.
    if (head_override)
    {
        head = *head_override;
    }
    else
    {
        const engine::Viewport* view = engine::viewport_of(this);
        const engine::Camera3D* camera = view != nullptr ? view->get_camera_3d() : nullptr;
        if (camera == nullptr)
        {
            pouch->hide();
            return;
        }
        head = camera->global_position();
        forward = -camera->global_basis().z;
    }
    // Only the heading counts, so nodding does not swing the pouch. Looking straight up or down
    // leaves no usable heading, and -Z takes its place.
    forward.y = 0.0;
    forward = forward.length_squared() < 1e-6 ? Vector3{0.0, 0.0, -1.0} : forward.normalized();
    const Vector3 right = forward.cross(Vector3::UP).normalized();
    if (free_hand != nullptr)
    {
        const double side = (free_hand->global_position() - head).dot(right);
        // The pouch changes sides only when the hand is more than 6 cm from the middle. A hand 0.1
        // m to the right puts it on the right, and it stays there while the hand is 0.03 m to the
        // left, so it does not flicker between sides.
        if (std::abs(side) > POUCH_SIDE_HYSTERESIS)
        {
            _pouch_side = side > 0.0 ? 1.0 : -1.0;
        }
    }
    // With the head at (0, 1.6, 0), looking along -Z and the side at 1, the pouch is at (0.2,
    // 1.22, -0.1). `_let_go_carried` measures its stow distance from this point.
    _pouch_pos =
        head + right * (POUCH_SIDE * _pouch_side) + forward * POUCH_FORWARD - Vector3{0.0, POUCH_DROP, 0.0};
    pouch->set_global_transform({Basis::looking_at(-forward, Vector3::UP), _pouch_pos});
    pouch->show();
    _update_pouch_markers();
}

void ManualAction::_take_from_pouch(Node3D* hand)
{
    // An accepted action emits `state_changed`: its handlers may free the weapon or the hand.
    const engine::ObjectRef<ManualAction> self(this);
    const engine::ObjectRef<Node3D> hand_ref(hand);
    // The hand holds for the moment of the action, so a refusal pulses it (as a refused magazine pull does).
    _hold_hand = hand_ref;
    if (!_act("pouch_take"))
    {
        // `_hold` has not been changed yet, so clearing the hand is all a refusal has to undo.
        _hold_hand.reset();
        return;
    }
    if (!self)
    {
        return;
    }
    _hold = Hold::MAG;
    _make_carried();
    _play("pouch");
    _haptic(hand_ref.get(), 0.35, 0.05);
}

}  // namespace game
