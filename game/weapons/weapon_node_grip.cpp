// WeaponNode: grip, hand-over, release guard, pose and slot states.
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/math/basis.h"
#include "engine/xr/xr_controller_3d.h"
#include "game/weapons/dropped_weapon.h"
#include "game/weapons/weapon_children.h"
#include "game/weapons/weapon_node.h"

namespace game {

using engine::Basis;
using engine::Node;
using engine::Node3D;
using engine::Transform3D;
using engine::Vector3;

namespace {

// The one action that counts as holding on. The support grab, the tear-off and the release check
// all ask for it through _pressed.
constexpr std::string_view GRIP_CLICK = "grip_click";

/// The children that share the hands, asked in this order.
const HandShare* hand_share(const Node* weapon, std::string_view name)
{
    // Yields null both when no child has that name and when the child is not a HandShare, so
    // callers need a single test.
    return dynamic_cast<const HandShare*>(weapon->find_child(name));
}

}  // namespace

// --- Pose formulas ---

Transform3D WeaponNode::one_hand_local(const Transform3D& marker_local)
{
    // The weapon hangs below the hand, so the inverse of the marker's pose puts the marker exactly
    // on the hand: hand * inverse(marker) * marker = hand.
    return marker_local.affine_inverse();
}

// r and f are the two grip markers in weapon space, rear and front the hand poses in world space.
// The result is relative to the rear hand, so the caller has to multiply it onto that hand's pose
// again.
Transform3D WeaponNode::two_hand_local(const Vector3& r, const Vector3& f, const Transform3D& rear,
                                       const Transform3D& front)
{
    // The line between the hands aims the weapon, with its -z pointing from the rear hand to the
    // front one. Hands that nearly touch give no usable direction, so the rear hand's own -z steps
    // in.
    Vector3 d = front.origin - rear.origin;
    if (d.length_squared() < MIN_HAND_GAP_SQ)
    {
        d = -rear.basis.z;
    }
    const Vector3 z = (-d).normalized();
    // Takes the part of the rear hand's up axis that is square to the aim, so rolling the rear
    // wrist rolls the weapon.
    Vector3 y = rear.basis.y - z * rear.basis.y.dot(z);
    // A squared length below 0.0001 means less than 0.01 of the up axis is left, because the
    // hand's up runs along the aim. Normalizing that would give a jittering roll, so world up
    // replaces it.
    if (y.length_squared() < 0.0001)
    {
        y = Vector3::UP - z * Vector3::UP.dot(z);
    }
    y = y.normalized();
    const Vector3 x = y.cross(z);
    const Basis basis{x, y, z};
    // Each origin would put one marker exactly on its hand, and the mean shares the error when the
    // hands are not as far apart as the markers. With no rotation, hands at z 0 and -0.4 and
    // markers at 0 and -0.3, the origins are 0 and -0.1. The weapon goes to -0.05 and each marker
    // misses its hand by 0.05.
    const Vector3 o_r = rear.origin - basis.xform(r);
    const Vector3 o_f = front.origin - basis.xform(f);
    const Transform3D world{basis, (o_r + o_f) * 0.5};
    return rear.affine_inverse() * world;
}

// --- Hands ---

bool WeaponNode::_pressed(const Node* hand, std::string_view action) const
{
    // A null hand counts as not pressed, so callers may pass the result of _other_hand unchecked.
    // A set hand_input answers for every other node; without it only an XR controller can be
    // pressed.
    if (hand == nullptr)
    {
        return false;
    }
    if (hand_input)
    {
        return hand_input(const_cast<Node*>(hand), action);
    }
    const auto* controller = dynamic_cast<const engine::XRController3D*>(hand);
    return controller != nullptr && controller->is_button_pressed(action);
}

// Finds the other controller among the siblings of the trigger hand, so both must share a parent.
// The first match in child order wins.
engine::XRController3D* WeaponNode::_other_hand() const
{
    const Node3D* trigger = _trigger_hand.get();
    if (trigger == nullptr || trigger->parent() == nullptr)
    {
        return nullptr;
    }
    for (const std::unique_ptr<Node>& child : trigger->parent()->children())
    {
        if (child.get() == trigger)
        {
            continue;
        }
        if (auto* controller = dynamic_cast<engine::XRController3D*>(child.get()))
        {
            return controller;
        }
    }
    return nullptr;
}

// Keeps one hand from supporting this weapon while it holds another. It asks the weapons in the
// group of the scene tree, so outside a tree the answer is false.
bool WeaponNode::_hand_holds_other_weapon(const Node* hand) const
{
    engine::SceneTree* tree = get_tree();
    if (hand == nullptr || tree == nullptr)
    {
        return false;
    }
    for (Node* node : tree->get_nodes_in_group(GROUP))
    {
        const auto* other = dynamic_cast<const WeaponNode*>(node);
        if (other != nullptr && other != this && other->is_held_by(hand))
        {
            return true;
        }
    }
    return false;
}

// Is felt in the trigger hand only, and does nothing when that hand is not an XR controller.
void WeaponNode::_pulse(double strength, double duration_s) const
{
    if (auto* controller = dynamic_cast<engine::XRController3D*>(_trigger_hand.get()))
    {
        controller->trigger_haptic_pulse("haptic", 0.0, strength, duration_s, 0.0);
    }
}

// A missing marker gives the identity, which makes the weapon's own origin the grip point.
Transform3D WeaponNode::_marker_local(std::string_view name) const
{
    const auto* marker = find_child<Node3D>(name);
    return marker != nullptr ? marker->transform() : Transform3D::IDENTITY;
}

// --- Taking, slots, ground ---

void WeaponNode::attach(Node3D* controller)
{
    if (controller == nullptr)
    {
        return;
    }
    // The build and the move into the hand call out (enter handlers): each may free this weapon or the hand.
    const engine::ObjectRef<WeaponNode> self(this);
    build_from_def();
    if (!self)
    {
        return;
    }
    // Starts from a clean one-hand grip. The names are set again because an earlier _hand_over may
    // have left them swapped, and clearing _guard_frame calls off the guard of an earlier release.
    _trigger_hand = controller;
    _support_hand.reset();
    _trigger_anchor_name = std::string(MARKER_GRIP_REAR);
    _support_anchor_name = std::string(MARKER_GRIP_FRONT);
    grip_mode = Grip::ONE_HAND;
    _guard_frame = 0;
    if (parent() != controller)
    {
        if (parent() != nullptr)
        {
            reparent(controller);
            if (!self)
            {
                return;
            }
        }
        else
        {
            // A weapon without parent is owned by its caller, who hands it over through add_child.
            engine::log_warning("WeaponNode: '" + profile_name() + "' ohne Elternknoten an die Hand gegeben");
        }
    }
    _trigger_anchor_xf = _marker_local(_trigger_anchor_name);
    _support_anchor_xf = _marker_local(_support_anchor_name);
    // While this time runs, _release_check reports the weapon as held even if the grip button is
    // not down yet.
    _grace = RELEASE_GRACE_S;
    set_transform(one_hand_local(_trigger_anchor_xf));
    // Comes last because state handlers may free the weapon. After a false result no member may be
    // touched.
    if (!_set_slot_state(SlotState::IN_HAND))
    {
        return;
    }
    current_slot_id.clear();
    _attempt_report();
}

// Returns false only if a handler freed the weapon, so a caller that goes on using members must
// check it. Setting the present state again is a success without a signal.
bool WeaponNode::_set_slot_state(SlotState state)
{
    if (state == slot_state)
    {
        return true;
    }
    // Written before the signal, so handlers read the new state and a nested call with the same
    // state ends at once.
    slot_state = state;
    // A handler may free this weapon (its holster, its hand, the hub).
    const engine::ObjectRef<WeaponNode> self(this);
    state_changed.emit(static_cast<int>(state));
    if (!self)
    {
        return false;
    }
    _attempt_report();
    return true;
}

bool WeaponNode::enter_slot(const WeaponSlot* slot)
{
    if (slot == nullptr)
    {
        return false;
    }
    // The id is set before the state so that handlers of state_changed already see the new slot.
    // Moving between two slots of the same kind changes only the id and sends no signal.
    current_slot_id = slot->id;
    _set_slot_state(slot->kind == WeaponSlot::KIND_WALL ? SlotState::ON_WALL : SlotState::IN_SLOT);
    return true;
}

// Acts only on a weapon in a holster or on a wall. One already taken into a hand keeps its state,
// and unlike mark_on_ground this builds no dropped body.
void WeaponNode::leave_slot()
{
    if (slot_state != SlotState::IN_SLOT && slot_state != SlotState::ON_WALL)
    {
        return;
    }
    current_slot_id.clear();
    _set_slot_state(SlotState::ON_GROUND);
}

void WeaponNode::mark_on_ground()
{
    if (slot_state != SlotState::IN_HAND)
    {
        return;
    }
    current_slot_id.clear();
    // The body is built only if the weapon outlived the handlers of the state change.
    if (_set_slot_state(SlotState::ON_GROUND))
    {
        _become_dropped();
    }
}

void WeaponNode::_become_dropped()
{
    // One body at a time, and it needs a parent to be built under.
    if (dropped_body || parent() == nullptr)
    {
        return;
    }
    const engine::AABB extent = mesh_extent(this, Transform3D::IDENTITY);
    // The body's and this weapon's enter handlers may free either.
    const engine::ObjectRef<WeaponNode> self(this);
    DroppedWeapon* body = DroppedWeapon::build(this, extent, parent());
    if (!self)
    {
        return;
    }
    dropped_body = body;
    if (body != nullptr)
    {
        // Forgetting the body on pick-up lets the next drop build a new one; otherwise the check
        // at the top would turn it away.
        body->weapon_picked_up.connect(this, [this](WeaponNode* weapon, Node3D*) {
            if (weapon == this)
            {
                dropped_body.reset();
            }
        });
    }
}

// --- The frame step's grip part ---

void WeaponNode::_update_support_grip()
{
    Node3D* trigger = _trigger_hand.get();
    if (trigger == nullptr || !two_hands_enabled)
    {
        return;
    }
    // Looks up the support anchor by its current name, since after a hand-over the free grip is
    // the other marker.
    const auto* anchor = find_child<Node3D>(_support_anchor_name);
    if (anchor == nullptr)
    {
        return;
    }
    const Vector3 anchor_at = anchor->global_position();
    if (grip_mode == Grip::ONE_HAND)
    {
        engine::XRController3D* candidate = _other_hand();
        if (candidate == nullptr)
        {
            return;
        }
        // The manual action and the attachment grab go first: if either is busy or claims this
        // hand near the anchor, no support grip starts in this step.
        for (std::string_view name : {NODE_MANUAL_ACTION, NODE_ATTACH_GRAB})
        {
            if (const HandShare* share = hand_share(this, name))
            {
                if (share->is_busy() || share->claims(candidate, anchor_at))
                {
                    return;
                }
            }
        }
        if (_pressed(candidate, GRIP_CLICK) &&
            (candidate->global_position() - anchor_at).length() <= GRAB_RADIUS &&
            !_hand_holds_other_weapon(candidate))
        {
            _support_hand = candidate;
            grip_mode = Grip::TWO_HANDS;
            _pulse(0.3, 0.05);
        }
        return;
    }
    if (grip_mode == Grip::TWO_HANDS)
    {
        Node3D* support = _support_hand.get();
        // The support hand is gone, so the weapon falls back to one hand without a pulse.
        if (support == nullptr)
        {
            grip_mode = Grip::ONE_HAND;
            return;
        }
        // Opening the support hand or pulling it too far from the anchor ends only the support;
        // the trigger hand keeps the weapon.
        if (!_pressed(support, GRIP_CLICK) || (support->global_position() - anchor_at).length() > TEAR_RADIUS)
        {
            _support_hand.reset();
            grip_mode = Grip::ONE_HAND;
            _pulse(0.2, 0.04);
        }
    }
}

// Returns true while the weapon is still held, and false once it was dropped or did not survive a
// hand-over.
bool WeaponNode::_release_check(double delta)
{
    _grace = std::max(0.0, _grace - delta);
    Node3D* trigger = _trigger_hand.get();
    if (_grace > 0.0 || grip_mode == Grip::NONE || trigger == nullptr || _pressed(trigger, GRIP_CLICK))
    {
        return true;
    }
    // The trigger hand let go but the support hand still grips, so the weapon changes hands
    // instead of falling.
    if (grip_mode == Grip::TWO_HANDS && _support_hand && _pressed(_support_hand.get(), GRIP_CLICK))
    {
        return _hand_over();
    }
    grip_mode = Grip::NONE;
    detach();
    if (get_tree() != nullptr)
    {
        // Set before the dropped signal: a handler that calls attach clears it again, which a
        // later write would undo.
        _guard_frame = get_tree()->frame_count() + RELEASE_GUARD_FRAMES;
    }
    dropped.emit();
    return false;
}

// Turns the support hand into the trigger hand. The anchors swap along with it, so a hand that
// held the front grip goes on holding it: afterwards the trigger anchor is the front marker and
// the rear one is free for support.
bool WeaponNode::_hand_over()
{
    // Read before the reset, which clears the only reference to this hand.
    Node3D* new_trigger = _support_hand.get();
    _support_hand.reset();
    _trigger_hand = new_trigger;
    std::swap(_trigger_anchor_xf, _support_anchor_xf);
    std::swap(_trigger_anchor_name, _support_anchor_name);
    grip_mode = Grip::ONE_HAND;
    if (parent() != new_trigger)
    {
        // The move's enter handlers may free this weapon or the new hand.
        const engine::ObjectRef<WeaponNode> self(this);
        const engine::NodeRef hand(new_trigger);
        reparent(new_trigger);
        if (!self || !hand)
        {
            // Tells only whether the weapon lives. If just the hand is gone, the pulse and the log
            // line, which need it, are skipped.
            return static_cast<bool>(self);
        }
    }
    _pulse(0.3, 0.05);
    engine::log_info("M40: Rollen-Übergabe — Auslöser-Hand jetzt " + new_trigger->name());
    return true;
}

void WeaponNode::_update_pose()
{
    Node3D* trigger = _trigger_hand.get();
    if (trigger == nullptr)
    {
        return;
    }
    Transform3D local;
    if (grip_mode == Grip::TWO_HANDS && _support_hand)
    {
        Node3D* support = _support_hand.get();
        // Rear and front follow the marker names, not the roles: after a hand-over the trigger
        // hand may be the front one, and the aim must not flip.
        const bool trigger_rear = _trigger_anchor_name == MARKER_GRIP_REAR;
        Node3D* rear = trigger_rear ? trigger : support;
        Node3D* front = trigger_rear ? support : trigger;
        const Transform3D rear_xf = rear->global_transform();
        const Transform3D world = rear_xf * two_hand_local(_marker_local(MARKER_GRIP_REAR).origin,
                                                           _marker_local(MARKER_GRIP_FRONT).origin, rear_xf,
                                                           front->global_transform());
        // The weapon is a child of the trigger hand, so the world pose is brought back into that
        // hand's space.
        local = trigger->global_transform().affine_inverse() * world;
    }
    else
    {
        // Two hands were set but the support hand no longer exists, so the mode is corrected here
        // as well.
        if (grip_mode == Grip::TWO_HANDS)
        {
            grip_mode = Grip::ONE_HAND;
        }
        local = one_hand_local(_trigger_anchor_xf);
    }
    // Multiplied on the right, the recoil shift runs along the weapon's own z axis, however the
    // hand is turned. A _kick of 0.02 moves it 0.02 back from the aim.
    set_transform(local * Transform3D{Basis::IDENTITY, Vector3{0.0, 0.0, _kick}});
}

void WeaponNode::_guard_release()
{
    _guard_frame = 0;
    engine::SceneTree* tree = get_tree();
    // Steps in only if nobody took care of the released weapon: still marked as in hand, gripped
    // by no one and hanging on a controller. After a new attach the grip mode is no longer NONE,
    // so nothing happens.
    if (tree == nullptr || is_queued_for_deletion() || slot_state != SlotState::IN_HAND ||
        grip_mode != Grip::NONE || dynamic_cast<const engine::XRController3D*>(parent()) == nullptr)
    {
        return;
    }
    engine::log_warning("WeaponNode: '" + profile_name() +
                        "' nach dem Loslassen ohne Besitzer an der Hand — fällt zu Boden");
    Node* target = tree->current_scene() != nullptr ? tree->current_scene() : tree->root();
    if (target != parent())
    {
        // The move's enter handlers may free this weapon.
        const engine::ObjectRef<WeaponNode> self(this);
        // Must come before mark_on_ground, which builds the dropped body under the weapon's
        // parent; otherwise the body would hang on the hand.
        reparent(target);
        if (!self)
        {
            return;
        }
    }
    mark_on_ground();
}

}  // namespace game
