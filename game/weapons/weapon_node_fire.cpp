// WeaponNode: the frame and physics steps, firing, recoil, the local preview, rest and stability, launcher
// ammunition and the server reports.
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/text_format.h"
#include "engine/math/basis.h"
#include "engine/math/math_funcs.h"
#include "engine/physics/physics_space.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/label_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "game/catalog/attachment_catalog.h"
#include "game/match/player_lock.h"
#include "game/net/combat_net.h"
#include "game/player/player_rig.h"
#include "game/weapons/casings_pool.h"
#include "game/weapons/shot_fx.h"
#include "game/weapons/weapon_children.h"
#include "game/weapons/weapon_node.h"
#include "game/weapons/weapon_scope.h"

#include <algorithm>
#include <cmath>

namespace game {

using engine::Basis;
using engine::Node;
using engine::Node3D;
using engine::Transform3D;
using engine::Vector3;

namespace {

// One material shared by the preview lines of every weapon, built on the first call. A change to
// it would show on all of them at once.
const std::shared_ptr<engine::StandardMaterial3D>& preview_material()
{
    static const std::shared_ptr<engine::StandardMaterial3D> material = [] {
        auto m = std::make_shared<engine::StandardMaterial3D>();
        m->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
        m->albedo_color = engine::Color{1.0, 0.9, 0.3, 1.0};
        m->receive_shadows = false;
        return m;
    }();
    return material;
}

}  // namespace

// The returned view is a literal for the three known kinds. For another kind it is the argument
// itself, so it lives only as long as the caller's text.
std::string_view WeaponNode::launcher_ammo_name(std::string_view kind)
{
    if (kind == "he")
    {
        return "Splitter";
    }
    if (kind == "smoke")
    {
        return "Rauch";
    }
    if (kind == "blend")
    {
        return "Blend";
    }
    return kind;
}

// --- Steps ---

void WeaponNode::_process(double delta)
{
    // Zero means no guard waits. The test is "at or after" the frame, so a weapon that was not
    // stepped on the exact frame still gets its check. The number is cleared before the deferral,
    // which keeps it to one call.
    if (_guard_frame != 0 && get_tree() != nullptr && get_tree()->frame_count() >= _guard_frame)
    {
        // At the end of this frame, so the guard never moves the weapon inside its own step.
        _guard_frame = 0;
        get_tree()->call_deferred(this, [this] { _guard_release(); });
    }
    // Polling is cheap: `_attempt_report` returns early while neither the state nor the connection
    // token has changed. The timer is set anew instead of added to, so one long frame makes one
    // attempt, not several.
    _retry_left -= delta;
    if (_retry_left <= 0.0)
    {
        _retry_left = REPORT_RETRY_S;
        _attempt_report();
    }
    // The decay is linear and independent of the frame rate: a kick of 0.015 at 0.35 per second is
    // gone after about 0.043 s.
    _kick = std::max(0.0, _kick - KICK_DECAY * delta);
    _update_support_grip();
    if (!_release_check(delta))
    {
        return;
    }
    _update_pose();
    if (_scope)
    {
        _scope->update(delta);
    }
    _update_launcher(delta);
}

void WeaponNode::_physics_process(double delta)
{
    // Runs before the check for a hand, so the cooldown also goes on in a weapon nobody holds.
    if (_cooldown > 0.0)
    {
        _cooldown -= delta;
    }
    Node3D* trigger = _trigger_hand.get();
    if (trigger == nullptr)
    {
        return;
    }
    // Probed before the trigger is read, so a `fire_requested` handler that asks `stability()`
    // gets this step's rest state.
    evaluate_rest();
    const bool pressed = _pressed(trigger, "trigger_click");
    const bool automatic = _def && _def->is_auto();
    const bool ready = _cooldown <= COOLDOWN_EPSILON;
    // An automatic weapon fires for as long as the button is held; another one needs a fresh
    // press, seen as pressed now but not in the step before.
    if (pressed && ready && (automatic || !_trigger_prev))
    {
        // Started before the gates are asked, so a blocked pull costs the interval too, and an
        // automatic weapon held against a shut gate asks once per interval, not in each step.
        // Overshoot is not carried over: 0.45 s at 72 steps per second means a shot every 33
        // steps, about 0.458 s.
        _cooldown = fire_interval;
        // The owner's gate, the manual action's dry click and the shot's handlers may free this weapon.
        const engine::ObjectRef<WeaponNode> self(this);
        const bool allowed = _gates_allow();
        if (!self)
        {
            return;
        }
        if (allowed)
        {
            _fire();
            if (!self)
            {
                return;
            }
        }
    }
    // Stored for presses that came during the cooldown or were blocked as well. A non-automatic
    // weapon therefore never fires late from a button that is still held; it must be released
    // first.
    _trigger_prev = pressed;
}

// The order matters: the tests without callbacks come first, then the owner's gate, and the manual
// action last, because `permit_fire` can answer with a dry click that a shot blocked earlier must
// not cause.
bool WeaponNode::_gates_allow()
{
    if (is_utility() || PlayerLock::active(this))
    {
        return false;
    }
    if (fire_gate)
    {
        const engine::ObjectRef<WeaponNode> self(this);
        const bool shut = fire_gate();
        // The handle is tested first: once the gate has freed the weapon, no member may be
        // touched, and the caller finds out through its own handle.
        if (!self || shut)
        {
            return false;
        }
    }
    if (auto* cycle = dynamic_cast<ShotCycle*>(find_child(NODE_MANUAL_ACTION)))
    {
        return cycle->permit_fire();
    }
    return true;
}

void WeaponNode::_fire()
{
    const auto* muzzle = find_child<Node3D>(MARKER_MUZZLE);
    if (muzzle == nullptr)
    {
        engine::log_warning("WeaponNode: 'Muzzle' fehlt — Schuss verworfen (Def '" + profile_name() + "')");
        return;
    }
    // Copied before the signal goes out, so the flash and the preview start where the shot left
    // even when a handler moves the weapon.
    const Transform3D muzzle_xf = muzzle->global_transform();
    const Vector3 origin = muzzle_xf.origin;
    const Vector3 dir = (-muzzle_xf.basis.z).normalized();
    // The owner may free or move the weapon from its handler, and so may the manual action's.
    const engine::ObjectRef<WeaponNode> self(this);
    fire_requested.emit(origin, dir);
    if (!self)
    {
        return;
    }
    const double kick_mult = attach_mult("kick");
    // Assigned, not added, so quick shots restart the push-back and never pile it up.
    _kick = kick_offset() * kick_mult;
    // Attachments can soften the pulse but not raise it above `haptic_strength`. With 0.6, a
    // multiplier of 0.7 gives 0.42, while 1.3 still gives 0.6 although the kick itself grows.
    _pulse(haptic_strength * std::min(kick_mult, 1.0), SHOT_PULSE_S);
    engine::SceneTree* tree = get_tree();
    ShotFX::muzzle_flash(tree, muzzle_xf, attach_mult("flash"));
    // With a manual action the shot is handed to `on_fired` and no casing is thrown from here;
    // without one the casing leaves at once through the eject port.
    if (auto* cycle = dynamic_cast<ShotCycle*>(find_child(NODE_MANUAL_ACTION)))
    {
        cycle->on_fired();
        if (!self)
        {
            return;
        }
    }
    else
    {
        CasingsPool::eject_from(tree, global_transform(), _eject_port_local(), _cartridge_kind());
    }
    if (local_preview)
    {
        _local_preview(origin, dir);
    }
}

void WeaponNode::_local_preview(const Vector3& origin, const Vector3& dir)
{
    const BallisticsProfile& profile = ballistics();
    if (!_def || _def->pellets <= 1 || _def->spread_deg <= 0.0)
    {
        show_tracer(profile.simulate_trajectory(origin, dir));
        return;
    }
    // The seed depends only on the number of pellet previews drawn so far, so the same count gives
    // the same pattern: 377073 for the first, 377074 for the second.
    engine::RandomNumberGenerator rng(PELLET_SEED_BASE + _shot_counter);
    ++_shot_counter;
    // `spread_deg` is the full cone angle, and `m` the cone's radius at distance 1. For 4° that is
    // tan 2°, about 0.035.
    const double m = std::tan(engine::deg_to_rad(_def->spread_deg) / 2.0);
    const Vector3 a = dir.normalized();
    // Within about 8° of vertical the cross product with UP would shrink towards zero and give no
    // usable side axis, so X takes its place.
    const Vector3 reference = std::abs(a.dot(Vector3::UP)) >= 0.99 ? Vector3{1.0, 0.0, 0.0} : Vector3::UP;
    const Vector3 right = a.cross(reference).normalized();
    const Vector3 up = right.cross(a);
    for (int64_t i = 0; i < _def->pellets; ++i)
    {
        const double u1 = rng.randf();
        const double u2 = rng.randf();
        // The square root spreads the pellets evenly over the disc instead of crowding them at the
        // centre: `u1` = 0.25 gives half the radius, which encloses a quarter of the area.
        const double r = m * std::sqrt(u1);
        const double angle = u2 * 2.0 * engine::PI;
        const Vector3 pellet = (a + right * (r * std::cos(angle)) + up * (r * std::sin(angle))).normalized();
        show_tracer(profile.simulate_trajectory(origin, pellet));
    }
}

// --- Preview lines ---

void WeaponNode::show_tracer(const std::vector<Vector3>& points, double lifetime)
{
    if (points.size() < 2)
    {
        return;
    }
    // Drops the handles of lines already freed, so the list does not grow with every shot.
    std::erase_if(_preview_lines, [](const auto& ref) { return !ref; });
    auto* line = create_child<Node3D>(NODE_PREVIEW_LINE);
    // Keeps the world points readable on the node, and its presence makes `mesh_extent` leave the
    // line out of the weapon's measured size.
    line->set_meta(META_POINTS, engine::Variant(engine::PackedVector3Array(points)));
    // The points are in world space but the line hangs below the weapon, so each vertex is brought
    // into the line's own frame.
    const Transform3D to_local = line->global_transform().affine_inverse();
    auto mesh = std::make_shared<engine::ImmediateMesh>();
    mesh->surface_begin(engine::PrimitiveType::LINE_STRIP, preview_material());
    for (const Vector3& p : points)
    {
        mesh->surface_add_vertex(to_local.xform(p));
    }
    mesh->surface_end();
    auto* strip = line->create_child<engine::MeshInstance3D>("Line");
    strip->set_mesh(std::move(mesh));
    strip->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
    // The line is built even when hidden, so its points exist either way. The flag is read here
    // only; changing it later affects new lines.
    strip->set_visible(show_trajectory_line);
    _preview_lines.emplace_back(line);
    if (engine::SceneTree* tree = get_tree())
    {
        // The timer's owner is the line: a line freed meanwhile leaves it doing nothing.
        tree->create_timer(lifetime, line, [ref = engine::ObjectRef<Node3D>(line)] {
            if (ref)
            {
                ref->queue_free();
            }
        });
    }
}

std::vector<Node3D*> WeaponNode::preview_lines() const
{
    std::vector<Node3D*> lines;
    for (const auto& ref : _preview_lines)
    {
        // A queued line still exists until it is deleted, so a live handle alone is not enough.
        if (ref && !ref->is_queued_for_deletion())
        {
            lines.push_back(ref.get());
        }
    }
    return lines;
}

void WeaponNode::warm_up_shot()
{
    // Takes the same path as a real preview, so the shared material exists before the first shot,
    // yet emits no `fire_requested` and touches neither kick nor cooldown.
    show_tracer(ballistics().simulate_trajectory(Vector3{0.0, -100.0, 0.0}, Vector3{0.0, -1.0, 0.0}),
                WARM_UP_LIFETIME_S);
    CasingsPool::warm(get_tree());
}

// --- Rest and stability ---

void WeaponNode::evaluate_rest()
{
    // Cleared first, so each early return below means "not rested".
    rested = false;
    const auto* rest = find_child<Node3D>(MARKER_REST_POINT);
    engine::SceneTree* tree = get_tree();
    if (rest == nullptr || tree == nullptr)
    {
        return;
    }
    engine::RayQuery query;
    query.from = rest->global_position();
    // Straight down in the world, however the weapon is turned.
    query.to = query.from - Vector3{0.0, REST_MAX_DIST, 0.0};
    query.collide_with_bodies = true;
    query.collide_with_areas = false;
    const engine::RayHit hit = engine::PhysicsSpace::of(*tree).intersect_ray(query);
    // Only the nearest body counts: a moving one between the weapon and a static surface prevents
    // the rest.
    if (!hit.hit || hit.collider_kind != engine::BodyKind::STATIC)
    {
        return;
    }
    // The Y part of the unit Z axis is the sine of the barrel's tilt, up or down; roll does not
    // matter. 25° gives 0.42 and rests, 30° gives 0.5 and does not.
    rested = std::abs(global_basis().z.normalized().y) <= REST_MAX_TILT_SIN;
}

double WeaponNode::stability() const
{
    // The factors multiply: two hands on a rest give 0.6 × 0.25 = 0.15, and a "steady" multiplier
    // of 1.5 brings that to 0.1. Without a rig beside the hand its factor is left out.
    double factor = 1.0;
    if (grip_mode == Grip::TWO_HANDS)
    {
        factor *= STABILITY_TWO_HANDS;
    }
    if (rested)
    {
        factor *= STABILITY_RESTED;
    }
    if (const Node3D* trigger = _trigger_hand.get(); trigger != nullptr && trigger->parent() != nullptr)
    {
        if (const auto* rig = trigger->parent()->find_child<PlayerRig>(NODE_LOCOMOTION))
        {
            factor *= rig->stability_factor();
        }
    }
    return factor / attach_mult("steady");
}

engine::Dictionary WeaponNode::ballistics_constants() const
{
    const BallisticsProfile& profile = ballistics();
    engine::Dictionary d;
    d["muzzle_velocity"] = profile.muzzle_velocity;
    d["drag_k"] = profile.drag_k;
    d["zero_angle"] = profile.zero_elevation_angle();
    return d;
}

// --- Launcher ammunition ---

std::string WeaponNode::fire_profile_name() const
{
    const std::string id = profile_name();
    if (weapon_category() == "gl" && (launcher_ammo == "smoke" || launcher_ammo == "blend"))
    {
        return id + ":" + launcher_ammo;
    }
    return id;
}

void WeaponNode::cycle_launcher_ammo()
{
    // An unknown kind starts over at "he". From "blend", index 2, the step is (2 + 1) % 3 = 0,
    // also "he".
    const auto* it = std::find(LAUNCHER_AMMO_KINDS.begin(), LAUNCHER_AMMO_KINDS.end(), launcher_ammo);
    const size_t next =
        it == LAUNCHER_AMMO_KINDS.end()
            ? 0
            : (static_cast<size_t>(it - LAUNCHER_AMMO_KINDS.begin()) + 1) % LAUNCHER_AMMO_KINDS.size();
    launcher_ammo = std::string(LAUNCHER_AMMO_KINDS[next]);
    if (!_ammo_label)
    {
        auto* label = create_child<engine::Label3D>(NODE_AMMO_LABEL);
        label->set_position({0.0, 0.16, 0.0});
        label->set_font_size(48);
        label->set_pixel_size(0.0008);
        label->set_billboard(engine::StandardMaterial3D::BillboardMode::ENABLED);
        label->set_no_depth_test(true);
        _ammo_label = label;
    }
    _ammo_label->set_text("Munition: " + std::string(launcher_ammo_name(launcher_ammo)));
    _ammo_label->show();
    _label_left = LAUNCHER_LABEL_S;
    _pulse(0.35, 0.06);
}

void WeaponNode::_update_launcher(double delta)
{
    // Counted before the checks for category and hand, so the label also runs out when no hand
    // holds the trigger.
    if (_label_left > 0.0)
    {
        _label_left -= delta;
        if (_label_left <= 0.0)
        {
            _label_left = 0.0;
            if (_ammo_label)
            {
                _ammo_label->hide();
            }
        }
    }
    Node3D* trigger = _trigger_hand.get();
    if (weapon_category() != "gl" || trigger == nullptr)
    {
        _launcher_prev = false;
        return;
    }
    // Both hands form one state, so pressing the second button while the first is held does not
    // switch again.
    const bool pressed = _pressed(trigger, "by_button") || _pressed(_other_hand(), "by_button");
    if (pressed && !_launcher_prev)
    {
        cycle_launcher_ammo();
    }
    _launcher_prev = pressed;
}

// --- Reports ---

CombatNet* WeaponNode::_combat_net() const
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr || tree->root() == nullptr)
    {
        return nullptr;
    }
    return tree->root()->find_child<CombatNet>(CombatNet::NODE_NAME);
}

void WeaponNode::_attempt_report()
{
    CombatNet* net = _combat_net();
    if (net == nullptr)
    {
        return;
    }
    // "ground" also stands for ON_WALL; a slot id is sent only for IN_SLOT.
    std::string state = "ground";
    std::string slot;
    if (slot_state == SlotState::IN_HAND)
    {
        state = "hand";
    }
    else if (slot_state == SlotState::IN_SLOT)
    {
        state = "holster";
        slot = current_slot_id;
    }
    std::string key = state;
    key += '|';
    key += slot;
    const int token = net->connection_token();
    // The token is compared too, so a new connection gets the state again even if the weapon has
    // not changed.
    if (key == _last_key && token == _last_token)
    {
        return;
    }
    const std::string profile = profile_name();
    // An empty selection is sent only when dirty, which is how a return to the factory parts is
    // reported; a weapon with untouched factory parts sends none.
    if (_def && (!attachments.empty() || _attachments_dirty) &&
        (_attach_token != token || _attachments_dirty))
    {
        if (net->send_weapon_attachments(profile, AttachmentCatalog::encode(_def->id, attachments)))
        {
            _attach_token = token;
            _attachments_dirty = false;
        }
    }
    // Remembered only after a successful send, so a failed one is tried again at the next attempt.
    // Attachments already sent under this token are then not repeated.
    if (net->send_weapon_state(profile, state, slot))
    {
        _last_key = std::move(key);
        _last_token = token;
    }
}

}  // namespace game
