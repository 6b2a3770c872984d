// DroppedWeapon: the build of the body around a weapon let go.
#include "game/weapons/dropped_weapon.h"

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_shape.h"
#include "engine/physics/physics_space.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "game/weapons/grab_arbiter.h"
#include "game/weapons/hand_occupancy.h"
#include "game/weapons/weapon_keeper.h"
#include "game/weapons/weapon_node.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace game {

using engine::Transform3D;
using engine::Vector3;

// Wraps a weapon that was let go in a box-shaped rigid body, with the weapon node as its child,
// until a hand takes it or it is lost. The physics step limits speeds and now and then puts a
// hovering or restless body on the ground. The frame step watches for lost weapons, falls through
// the floor and fresh grip presses. A press only proposes a pick; a deferred call then settles it,
// attaches the weapon to the hand and returns it to its keeper. The weapon handle is the shared
// state: once it is cleared or the weapon has another parent, the body removes itself.
DroppedWeapon::DroppedWeapon(std::string_view name)
    : RigidBody(name)
{
}

DroppedWeapon* DroppedWeapon::build(WeaponNode* weapon, const engine::AABB& extent, engine::Node* parent)
{
    // A weapon without a parent belongs to no tree node that could hand it over.
    if (weapon == nullptr || parent == nullptr || weapon->parent() == nullptr)
    {
        return nullptr;
    }
    const WeaponDef* def = weapon->weapon_def();
    // Read before the move, while the weapon still hangs under its old parent.
    const Transform3D drop_xf = weapon->global_transform();

    auto owned = std::make_unique<DroppedWeapon>(std::string(NAME_PREFIX) + weapon->profile_name());
    DroppedWeapon* body = owned.get();
    body->set_collision_layer(DROPPED_LAYER);
    body->set_collision_mask(GROUND_LAYER | DROPPED_LAYER | WELT_LAYER);
    // Mass grows with the weapon's length between two limits, so neither a tiny nor a huge
    // definition gives an extreme body.
    const double mass =
        def != nullptr ? std::clamp(def->target_length_m * MASS_PER_M, MASS_MIN, MASS_MAX) : MASS_WITHOUT_DEF;
    body->set_mass(mass);
    body->set_continuous_collision(true);
    body->set_linear_damping(LINEAR_DAMPING);
    body->set_angular_damping(ANGULAR_DAMPING);
    body->set_friction(FRICTION);
    body->set_restitution(BOUNCE);
    body->weapon = weapon;
    // Kept for the whole life of the body: the fall limit is measured from this height, and
    // recovery returns to this pose.
    body->_spawn_xf = drop_xf;

    // The body's and the weapon's enter handlers may free either (or the parent): a body that lost its
    // weapon goes, and nothing is returned.
    const engine::ObjectRef<DroppedWeapon> body_ref(body);
    const engine::ObjectRef<WeaponNode> weapon_ref(weapon);
    // Ownership passes to the parent here, so from now on the body is reached through the raw
    // pointer and checked through the weak handle.
    parent->add_child(std::move(owned));
    if (body_ref)
    {
        body->set_global_transform(drop_xf);
        if (weapon_ref)
        {
            weapon->reparent(body);
        }
    }
    if (!body_ref || !weapon_ref)
    {
        if (DroppedWeapon* left = body_ref.get())
        {
            left->queue_free();
        }
        return nullptr;
    }
    // The body already has the drop pose, so an identity local transform leaves the weapon exactly
    // where it was let go.
    weapon->set_transform(Transform3D::IDENTITY);
    body->set_linear_velocity({});
    body->set_angular_velocity({});

    // Without a definition there is no length to judge by, so the measured extent is not capped.
    const double cap = def != nullptr ? std::max(def->target_length_m * BOX_PAD, BOX_MAX_FLOOR)
                                      : std::numeric_limits<double>::infinity();
    const auto side = [cap](double s) {
        // The minimum is applied last and therefore wins over the cap; a flat or empty extent
        // still gets a box with thickness.
        return std::max(std::min(s, cap), BOX_MIN_THICK);
    };
    body->box_size = Vector3{side(extent.size.x), side(extent.size.y), side(extent.size.z)};
    auto* shape = body->create_child<engine::CollisionShape>(NODE_SHAPE);
    shape->set_shape(engine::PhysicsShape::box(body->box_size));
    // The extent's centre can be used directly as a body position because the weapon's local
    // transform is the identity.
    shape->set_position(extent.get_center());

    // Needs both box_size and the shape node, so it has to come after they are set up.
    body->_lift_out_of_ground();
    // Until this runs out the frame step does nothing, so the weapon cannot be grabbed again
    // straight after the drop.
    body->_grace = GRAB_GRACE;
    body->add_to_group(GROUP);
    body->set_process(true);
    body->set_physics_process(true);
    return body;
}

void DroppedWeapon::_lift_out_of_ground()
{
    engine::SceneTree* tree = get_tree();
    const auto* shape = find_child<engine::CollisionShape>(NODE_SHAPE);
    if (tree == nullptr || shape == nullptr)
    {
        return;
    }
    const Transform3D xf = global_transform();
    const engine::Basis basis = xf.basis.orthonormalized();
    // Half the height of the turned box: the share of each box axis that points up, times half
    // that side. A 1.0 × 0.1 × 0.2 box lying flat gives 0.05; tilted 30° about Z it gives 0.25 +
    // 0.043 = 0.293. The basis is orthonormalized first so that scale does not enter.
    const double half = std::abs(basis.x.y) * box_size.x / 2.0 + std::abs(basis.y.y) * box_size.y / 2.0 +
                        std::abs(basis.z.y) * box_size.z / 2.0;
    const Vector3 centre = xf.xform(shape->position());
    engine::RayQuery query;
    query.from = centre + Vector3{0.0, RECOVER_RAY_UP, 0.0};
    query.to = centre - Vector3{0.0, RAY_DOWN, 0.0};
    query.mask = WORLD_RAY_MASK;
    const engine::RayHit hit = engine::PhysicsSpace::of(*tree).intersect_ray(query);
    if (!hit.hit)
    {
        return;
    }
    // Distance from the lowest point of the box to the ground, negative when sunk in. With the
    // centre 0.1 above the ground and a half height of 0.293 it is -0.193, so the body rises by
    // LIFT_CLEARANCE + 0.193. A body with enough room is not lowered.
    const double gap = centre.y - half - hit.position.y;
    if (gap < LIFT_CLEARANCE)
    {
        Transform3D lifted = xf;
        lifted.origin.y += LIFT_CLEARANCE - gap;
        set_global_transform(lifted);
    }
}

std::string DroppedWeapon::_profile() const
{
    const WeaponNode* w = weapon.get();
    return w != nullptr ? w->profile_name() : std::string("?");
}

bool DroppedWeapon::_carries_weapon() const
{
    const WeaponNode* w = weapon.get();
    // The parent test notices a weapon that other code has moved elsewhere while the handle here
    // still points at it.
    return w != nullptr && !w->is_queued_for_deletion() && w->parent() == this;
}

void DroppedWeapon::_physics_process(double delta)
{
    // A frozen body also stops ageing and skips the hover check, since both run inside the speed
    // cap.
    if (is_frozen())
    {
        return;
    }
    _cap_speeds(delta);
}

void DroppedWeapon::_cap_speeds(double delta)
{
    Vector3 v = linear_velocity();
    // Only upward speed has its own limit; falling is held back by the total limit below.
    if (v.y > MAX_RISE)
    {
        v.y = MAX_RISE;
    }
    const double slide = std::hypot(v.x, v.z);
    if (slide > MAX_SLIDE)
    {
        // Both parts shrink by the same factor, so the heading is kept: (3, 4) slides at 5, and
        // each part is multiplied by MAX_SLIDE / 5.
        const double k = MAX_SLIDE / slide;
        v.x *= k;
        v.z *= k;
    }
    const double speed = v.length();
    // Measured after the rise and slide limits, so it only acts on what they left over.
    if (speed > MAX_SPEED)
    {
        v = v * (MAX_SPEED / speed);
    }
    set_linear_velocity(v);
    const Vector3 w = angular_velocity();
    const double spin = w.length();
    if (spin > MAX_SPIN)
    {
        set_angular_velocity(w * (MAX_SPIN / spin));
    }
    _age += delta;
    _hover_t += delta;
    // The ray is cast at this interval, not on each physics step.
    if (_hover_t >= HOVER_CHECK_S)
    {
        _hover_t = 0.0;
        _hover_guard();
    }
}

void DroppedWeapon::_hover_guard()
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return;
    }
    const bool awake = !is_sleeping();
    const bool falling = awake && linear_velocity().y < FALLING_SPEED;
    const bool unsettled = awake && _age > SETTLE_MAX_S;
    // A body still on its way down is left alone until SETTLE_MAX_S. A sleeping one goes on to the
    // gap test, because it may have fallen asleep in mid-air.
    if (falling && !unsettled)
    {
        return;
    }
    const Transform3D xf = global_transform();
    engine::RayQuery query;
    query.from = xf.origin + Vector3{0.0, HOVER_RAY_UP, 0.0};
    query.to = xf.origin - Vector3{0.0, RAY_DOWN, 0.0};
    query.mask = WORLD_RAY_MASK;
    const engine::RayHit hit = engine::PhysicsSpace::of(*tree).intersect_ray(query);
    if (!hit.hit)
    {
        return;
    }
    const double gap = xf.origin.y - hit.position.y;
    // For a body awake past SETTLE_MAX_S the gap does not matter: it is put down even when close
    // to the ground, which ends endless jitter.
    if (gap <= HOVER_GAP && !unsettled)
    {
        return;
    }
    char line[160];
    std::snprintf(line, sizeof line, " schwebte %.2f m über dem Boden (schläft=%s) — auf den Boden gesetzt",
                  gap, awake ? "false" : "true");
    engine::log_warning("DROPPED: " + _profile() + line);
    Transform3D placed = xf;
    placed.origin.y = hit.position.y + SNAP_LIFT;
    set_global_transform(placed);
    set_linear_velocity({});
    set_angular_velocity({});
    // Sleep holds the placed pose and clears the awake condition, so the next check looks at the
    // gap alone.
    set_sleeping(true);
}

void DroppedWeapon::_process(double delta)
{
    if (_grace > 0.0)
    {
        _grace = std::max(0.0, _grace - delta);
        return;
    }
    // Covers a weapon freed, about to be freed or moved to another parent; the empty body has no
    // further use.
    if (!_carries_weapon())
    {
        queue_free();
        return;
    }
    if (global_position().y < _spawn_xf.origin.y - FALL_RECOVERY_DEPTH)
    {
        _recover();
        return;
    }
    for (engine::Node3D* hand : _hands())
    {
        const auto* controller = dynamic_cast<const engine::XRController3D*>(hand);
        const bool down = controller != nullptr && controller->is_button_pressed(GRIP_CLICK);
        // The state is stored whether or not the pick succeeds. A grip pressed out of reach is
        // therefore used up, and moving closer while holding it picks nothing.
        bool& prev = _grip_prev[hand->object_id()];
        const bool fresh = down && !prev;
        prev = down;
        if (fresh)
        {
            _request_pick(hand);
        }
    }
}

std::vector<engine::Node3D*> DroppedWeapon::_hands()
{
    const auto hands_of = [](const engine::Node* origin) {
        std::vector<engine::Node3D*> hands;
        for (const std::unique_ptr<engine::Node>& child : origin->children())
        {
            if (auto* controller = dynamic_cast<engine::XRController3D*>(child.get()))
            {
                hands.push_back(controller);
            }
        }
        return hands;
    };
    // An origin above this body wins over the remembered one and over the search.
    for (engine::Node* n = parent(); n != nullptr; n = n->parent())
    {
        if (dynamic_cast<engine::XROrigin3D*>(n) != nullptr)
        {
            return hands_of(n);
        }
    }
    if (const engine::Node3D* origin = _origin_cache.get())
    {
        return hands_of(origin);
    }
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return {};
    }
    engine::XROrigin3D* nearest = nullptr;
    double best = std::numeric_limits<double>::infinity();
    const Vector3 here = global_position();
    // Searched only until one is found; it is remembered (by weak handle) from then on.
    std::vector<engine::Node*> stack{tree->root()};
    while (!stack.empty())
    {
        engine::Node* n = stack.back();
        stack.pop_back();
        // The walk goes on below a found origin and through the rest of the tree, because the
        // nearest one is wanted, not the first.
        if (auto* origin = dynamic_cast<engine::XROrigin3D*>(n))
        {
            const double d = (origin->global_position() - here).length();
            if (d < best)
            {
                best = d;
                nearest = origin;
            }
        }
        for (const std::unique_ptr<engine::Node>& child : n->children())
        {
            stack.push_back(child.get());
        }
    }
    // Nothing is remembered in this case, so the next call walks the tree again.
    if (nearest == nullptr)
    {
        return {};
    }
    _origin_cache = nearest;
    return hands_of(nearest);
}

void DroppedWeapon::_request_pick(engine::Node3D* hand)
{
    WeaponNode* w = weapon.get();
    engine::SceneTree* tree = get_tree();
    if (w == nullptr || hand == nullptr || tree == nullptr || HandOccupancy::busy(hand))
    {
        return;
    }
    const auto* grip = w->find_child<engine::Node3D>(WeaponNode::MARKER_GRIP_REAR);
    // Reach is measured to the rear grip marker, or to the weapon's origin if it has none.
    const Vector3 target = grip != nullptr ? grip->global_position() : w->global_position();
    const double dist = (hand->global_position() - target).length();
    // Written as a negated comparison so that a distance that is not a number is refused as well.
    if (!(dist <= GRAB_RADIUS))
    {
        return;
    }
    GrabArbiter::propose(hand, w->profile_name(), dist);
    const engine::ObjectRef<engine::Node3D> hand_ref(hand);
    // Deferred so that other dropped weapons near the same hand can make their proposals before a
    // winner is asked for. The hand travels as a weak handle because it may be freed in between.
    tree->call_deferred(this, [this, hand_ref]() { _resolve_pick(hand_ref); });
}

void DroppedWeapon::_resolve_pick(const engine::ObjectRef<engine::Node3D>& hand_ref)
{
    engine::Node3D* hand = hand_ref.get();
    // Everything is tested again, since the weapon, the hand or this body may have changed after
    // the proposal.
    if (!_carries_weapon() || hand == nullptr || is_queued_for_deletion())
    {
        return;
    }
    WeaponNode* w = weapon.get();
    if (!GrabArbiter::winner(hand, w->profile_name()) || HandOccupancy::busy(hand))
    {
        return;
    }
    // Cleared before the attach, so that handlers running inside it find a body that no longer
    // carries a weapon, and a second pending pick stops at the check above.
    weapon.reset();
    // The slot state's handlers, the owner and those of `weapon_picked_up` may free this body, the weapon
    // or the hand (the hub with them). A weapon in a hand that is still there goes back to its owner even
    // when the body went.
    const engine::ObjectRef<DroppedWeapon> self(this);
    const engine::ObjectRef<WeaponNode> picked(w);
    w->attach(hand);
    if (!picked || !hand_ref)
    {
        return;
    }
    _restore_owner(w, hand);
    if (!picked || !hand_ref || !self)
    {
        return;
    }
    // Copied now because a handler of the signal may free the weapon, and the log line still needs
    // the name.
    const std::string profile = w->profile_name();
    weapon_picked_up.emit(w, hand);
    if (!self)
    {
        return;
    }
    const engine::Node3D* taker = hand_ref.get();
    engine::log_info("DROP: '" + profile + "' vom Boden aufgenommen (" +
                     (taker != nullptr ? taker->name() : std::string("?")) + ")");
    queue_free();
}

// Must work through w and hand alone and touch no member: the attach before it may already have
// freed this body. For the same reason the tree is taken from the weapon.
void DroppedWeapon::_restore_owner(WeaponNode* w, engine::Node3D* hand)
{
    if (WeaponKeeper* owner = WeaponKeeper::owner_of(w))
    {
        owner->take_back_from_slot(w, hand);
        return;
    }
    engine::SceneTree* tree = w->get_tree();
    if (tree == nullptr)
    {
        return;
    }
    const std::string profile = w->profile_name();
    for (engine::Node* node : tree->get_nodes_in_group(WeaponKeeper::GROUP))
    {
        auto* keeper = dynamic_cast<WeaponKeeper*>(node);
        // With no recorded owner, the first keeper that has the same weapon id and is not equipped
        // takes it. If none matches, the weapon stays in the hand without a keeper.
        if (keeper != nullptr && !keeper->is_equipped() && keeper->weapon_id() == profile)
        {
            keeper->take_back_from_slot(w, hand);
            return;
        }
    }
}

void DroppedWeapon::_recover()
{
    engine::SceneTree* tree = get_tree();
    char line[128];
    std::snprintf(line, sizeof line, " ist durch den Boden geraten (y=%.2f) — Respawn an der Spawn-Pose",
                  global_position().y);
    engine::log_warning("DROPPED: " + _profile() + line);
    // Counted before the test, so RECOVER_MAX returns are allowed and the next fall ends the body.
    // A ray that finds no ground ends it at once.
    ++_recoveries;
    if (tree != nullptr && _recoveries <= RECOVER_MAX)
    {
        engine::RayQuery query;
        query.from = _spawn_xf.origin + Vector3{0.0, RECOVER_RAY_UP, 0.0};
        query.to = _spawn_xf.origin - Vector3{0.0, RAY_DOWN, 0.0};
        query.mask = WORLD_RAY_MASK;
        const engine::RayHit hit = engine::PhysicsSpace::of(*tree).intersect_ray(query);
        if (hit.hit)
        {
            Transform3D placed = _spawn_xf;
            // Only the height is replaced; the rotation and horizontal place of the drop are kept.
            placed.origin.y = hit.position.y + RECOVER_LIFT;
            set_global_transform(placed);
            set_linear_velocity({});
            set_angular_velocity({});
            return;
        }
    }
    // The weapon is a child of this body and goes with it, so the loadout has to be rebuilt. The
    // deferred call is tied to the tree and captures nothing else, because this body will be gone.
    queue_free();
    if (tree == nullptr)
    {
        return;
    }
    // The loadout comes back into the holsters through its owners, at the end of this frame.
    tree->call_deferred(tree, [tree]() {
        for (engine::Node* node : tree->get_nodes_in_group(WeaponKeeper::GROUP))
        {
            if (auto* keeper = dynamic_cast<WeaponKeeper*>(node))
            {
                keeper->restart_loadout(*tree);
                // One keeper is enough to restart the loadout, so the loop ends at the first one
                // found.
                return;
            }
        }
    });
}

}  // namespace game
