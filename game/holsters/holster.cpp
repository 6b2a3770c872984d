/*
 * Moves the hip and back holsters with the player's body and lets each take one released weapon
 * and hand it out again. Each frame the holster first follows the head camera, then updates its
 * glow, then turns fresh grip presses into draw attempts, so the distance checks use the position
 * just set. Stowing is called from outside: try_stow fills the holster, and try_grab, reached from
 * the frame step or directly, empties it. The shared base does all of this and asks the hip and
 * back classes for offsets, heights, hands and latching. Weapons, hands and owners are held
 * weakly, because handlers called midway may free them.
 */
#include "game/holsters/holster.h"

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/text_format.h"
#include "engine/math/math_funcs.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/viewport.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "game/holsters/slot_glow.h"
#include "game/player/rig_nodes.h"
#include "game/weapons/weapon_keeper.h"
#include "game/weapons/weapon_node.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace game {

using engine::Basis;
using engine::Node;
using engine::Node3D;
using engine::Transform3D;
using engine::Vector3;

namespace {

// Turns a rate per second into the share of the remaining gap to close this frame, independent of
// frame rate. At rate 10 and 1/90 s it gives about 0.105; two such steps leave 0.895 * 0.895 =
// 0.80 of the gap, the same as one step of 2/90 s. The clamp turns a negative delta into no
// movement.
double smoothing(double rate, double delta)
{
    return std::clamp(1.0 - std::exp(-rate * delta), 0.0, 1.0);
}

std::string fixed2(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

}  // namespace

// --- Holster ---

Holster::Holster(std::string_view name)
    : engine::Node3D(name)
{
}

void Holster::_ready()
{
    // The slot doubles as the started mark: a second call must not replace the slot that a stowed
    // weapon has entered, nor add another glow.
    if (_slot != nullptr)
    {
        return;
    }
    add_to_group(_group());
    _slot = std::make_unique<WeaponSlot>(slot_id(), std::string(_kind()), Transform3D::IDENTITY, "",
                                         _hand_field());
    _stow_basis = _initial_stow_basis();
    // The raw pointer has to be taken before the move: the tree owns the glow afterwards, and
    // _glow only refers to it.
    auto glow = std::make_unique<SlotGlow>();
    _glow = glow.get();
    add_child(std::move(glow));
    _glow->setup(_slot->radius());
    set_process(true);
}

SlotGlow* Holster::glow() const
{
    return _glow.get();
}

WeaponNode* Holster::held_weapon() const
{
    WeaponNode* w = _held.get();
    // A weapon already queued for freeing counts as gone, so the holster is free again at once and
    // not only at the end of the frame.
    return w != nullptr && !w->is_queued_for_deletion() ? w : nullptr;
}

Node3D* Holster::_origin_node() const
{
    // Only a direct parent counts. Under any other node the holster neither follows nor finds
    // hands.
    return dynamic_cast<engine::XROrigin3D*>(parent());
}

Node3D* Holster::_camera_node()
{
    if (Node3D* cam = _camera.get())
    {
        // The weak handle turns null when the camera is freed, and the search then runs again.
        return cam;
    }
    if (Node3D* origin = _origin_node())
    {
        _camera = origin->find_child<Node3D>(NODE_HEAD_CAMERA);
    }
    return _camera.get();
}

bool Holster::_grip_down(const Node3D* hand)
{
    const auto* controller = dynamic_cast<const engine::XRController3D*>(hand);
    return controller != nullptr && controller->is_button_pressed(GRIP_CLICK);
}

void Holster::_process(double delta)
{
    _follow(delta);
    if (SlotGlow* g = glow())
    {
        const double dist = SlotGlow::carried_distance(get_tree(), global_position(),
                                                       [this](const WeaponNode& w) { return _glow_fits(w); });
        g->update_state(!is_occupied(), dist, delta);
    }
    _draw_steps(delta);
}

void Holster::_follow(double delta)
{
    Node3D* origin = _origin_node();
    Node3D* camera = origin != nullptr ? _camera_node() : nullptr;
    // Returning here keeps the smoothed height, yaw and placement, so following later resumes from
    // them rather than starting anew.
    if (!follow_enabled || camera == nullptr)
    {
        return;
    }
    const Transform3D origin_xf = origin->global_transform();
    const Transform3D head_xf = camera->global_transform();
    const double h = head_xf.origin.y - origin_xf.origin.y;
    // Only the first follow seeds the height, and the smoothing below already runs in that same
    // frame. With a head at 0.1 m the seed is 1.7, and one 1/90 s step brings it to about 1.53.
    if (!_head_h)
    {
        _head_h = h > MIN_HEAD_HEIGHT ? h : DEFAULT_HEAD_HEIGHT;
    }
    _head_h = *_head_h + (h - *_head_h) * smoothing(HEAD_HEIGHT_TAU, delta);

    Vector3 facing = -head_xf.basis.z;
    facing.y = 0.0;
    // Looking within about 3 degrees of straight up or down leaves almost no horizontal direction,
    // and normalizing it would give a random or undefined heading. The world's -Z stands in for
    // it.
    if (facing.length() < 0.05)
    {
        facing = Vector3{0.0, 0.0, -1.0};
    }
    facing = facing.normalized();
    // Yaw 0 faces -Z and positive yaw turns left: facing (-1, 0, 0) gives atan2(1, 0), or +90
    // degrees, which is the rotation about UP that carries -Z onto -X.
    const double target_yaw = std::atan2(-facing.x, -facing.z);
    if (!_yaw)
    {
        _yaw = target_yaw;
    }
    else
    {
        _yaw = engine::lerp_angle(*_yaw, target_yaw, smoothing(YAW_TAU, delta));
    }

    const Basis r = Basis::from_axis_angle(Vector3::UP, *_yaw);
    // The offset turns with the smoothed body yaw, not with the head's full orientation, so
    // nodding does not swing the holster. The height is set separately below from the smoothed
    // head height.
    Vector3 target =
        origin_xf.origin +
        Vector3{head_xf.origin.x - origin_xf.origin.x, 0.0, head_xf.origin.z - origin_xf.origin.z} +
        r.xform(_offset());
    target.y = origin_xf.origin.y + _anchor_height(*_head_h);

    const Transform3D current = global_transform();
    // Clearing the flag sends a long jump through the first-placement branch, which sets the pose
    // directly instead of letting the holster glide across the room.
    if (_placed && (current.origin - target).length() > TELEPORT_SNAP)
    {
        _placed = false;
    }
    if (!_placed)
    {
        set_global_transform(Transform3D{r, target});
        _placed = true;
        return;
    }
    const Vector3 pos = current.origin + (target - current.origin) * smoothing(POS_TAU, delta);
    // The turn is smoothed twice: r comes from the already smoothed yaw, and the basis then eases
    // towards r. Orthonormalizing first keeps scale and rounding drift out of the interpolation.
    const Basis turned = current.basis.orthonormalized().slerp(r, smoothing(YAW_TAU, delta));
    set_global_transform(Transform3D{turned, pos});
}

void Holster::_draw_steps(double delta)
{
    _grab_grace = std::max(0.0, _grab_grace - delta);
    std::vector<Node3D*> rising;
    // Edges are tracked every frame, also while the holster is empty or in its grace, so a grip
    // held since before the stow is not mistaken for a new press. A hand seen for the first time
    // starts as not pressed.
    for (Node3D* hand : _hands())
    {
        const bool down = _grip_down(hand);
        bool& prev = _grip_prev[hand->object_id()];
        if (down && !prev)
        {
            rising.push_back(hand);
        }
        prev = down;
    }
    _latch(rising);
    // Presses made at an empty holster are forgotten; otherwise an old press could draw a weapon
    // stowed later.
    if (!is_occupied())
    {
        _drop_latched();
        return;
    }
    // Leaving before the latches are taken is what keeps a press made during the grace for the
    // first frame after it.
    if (_grab_grace > 0.0)
    {
        return;
    }
    // A draw's handlers may free this holster, the hub or a hand: the hands are held weakly.
    std::vector<engine::ObjectRef<Node3D>> latched;
    // Taking the latches clears them before any attempt, so a press that fails a draw condition is
    // spent and needs a new squeeze.
    for (Node3D* hand : _take_latched())
    {
        latched.emplace_back(hand);
    }
    const engine::ObjectRef<Holster> self(this);
    for (const engine::ObjectRef<Node3D>& ref : latched)
    {
        Node3D* hand = ref.get();
        if (hand == nullptr)
        {
            continue;
        }
        // The handle is tested after the attempt because the draw may have freed this holster;
        // from then on no member may be touched. The first hand to succeed ends the round.
        if (try_grab(hand) != nullptr || !self)
        {
            return;
        }
    }
}

bool Holster::try_stow(Node* object, const Vector3& grip_world, Node* owner_slot)
{
    auto* weapon = dynamic_cast<WeaponNode*>(object);
    if (weapon == nullptr || is_occupied() || _slot == nullptr)
    {
        return false;
    }
    if (!_accepts(*weapon))
    {
        return false;
    }
    const double d = (global_position() - grip_world).length();
    // Written as a negated comparison so that a NaN distance is refused too.
    if (!(d <= _slot->radius()))
    {
        return false;
    }
    // Nothing is changed before this point, so a refused weapon stays exactly as the caller had
    // it.
    weapon->detach();
    // Entering the holster and the slot state's announcement call out: either may free the holster, the
    // weapon or the owner to tell (which is then forgotten).
    const engine::ObjectRef<Holster> self(this);
    const engine::ObjectRef<WeaponNode> stowed(weapon);
    const engine::ObjectRef<Node> owner(owner_slot);
    if (weapon->parent() == nullptr)
    {
        // Owned by the caller until now, which let go of it: the holster owns it from here.
        (void)add_child(std::unique_ptr<Node>(weapon));
    }
    else if (weapon->parent() != this)
    {
        weapon->reparent(this);
    }
    if (!self || !stowed)
    {
        return false;
    }
    // Solves weapon * grip = stow pose for the weapon, which gives stow pose * inverse(grip). With
    // the marker 0.2 m along +Z and no rotations, the weapon's origin lands at z = -0.2 and the
    // marker on the anchor. Without a marker, the weapon's own origin sits there.
    const auto* grip = weapon->find_child<Node3D>(WeaponNode::MARKER_GRIP_REAR);
    const Transform3D grip_local = grip != nullptr ? grip->transform() : Transform3D::IDENTITY;
    weapon->set_transform(Transform3D{stow_basis_for(weapon), Vector3::ZERO} * grip_local.affine_inverse());
    weapon->enter_slot(_slot.get());
    if (!self || !stowed)
    {
        return false;
    }
    // Recorded only after the last callback, so a handler running during the stow still sees the
    // holster as free.
    _held = weapon;
    _owner_slot = owner;
    _grab_grace = TAKE_GRACE;
    _log_stowed(*weapon, d);
    return true;
}

WeaponNode* Holster::try_grab(Node3D* hand)
{
    WeaponNode* weapon = held_weapon();
    if (weapon == nullptr || hand == nullptr || _slot == nullptr || !_may_draw(*hand))
    {
        return nullptr;
    }
    // This asks only whether the grip is down now; that the press is a fresh one is ensured by the
    // latching in the frame step, not for direct callers.
    if (!((hand->global_position() - global_position()).length() <= _slot->take_radius()) ||
        !_grip_down(hand) || HipSlot::is_hand_busy(hand))
    {
        return nullptr;
    }
    // Emptied before any callback, so handlers already find the holster free. The owner is copied
    // first because its member is cleared here as well.
    _held.reset();
    _grab_grace = 0.0;
    const engine::ObjectRef<Node> owner = _owner_slot;
    _owner_slot.reset();
    // The new slot state's and the draw's handlers and the owner may free this holster, the weapon or the
    // hand (the hub with them); a weapon that is still there has been drawn.
    const engine::ObjectRef<Holster> self(this);
    const engine::ObjectRef<WeaponNode> drawn(weapon);
    const engine::ObjectRef<Node3D> hand_ref(hand);
    weapon->attach(hand);
    // The handle gives null if the weapon was freed, so the caller never receives a dangling
    // pointer. If only the hand is gone, the signal and the owner's notice are skipped.
    if (!self || !drawn || !hand_ref)
    {
        return drawn.get();
    }
    weapon_taken.emit(weapon, hand);
    if (!self || !drawn)
    {
        return drawn.get();
    }
    // An owner that was freed, never given or is no WeaponKeeper gives null and is passed over.
    // The hand is read through its handle again because a weapon_taken handler may have freed it.
    if (auto* keeper = dynamic_cast<WeaponKeeper*>(owner.get()))
    {
        keeper->take_back_from_slot(weapon, hand_ref.get());
    }
    if (!self || !drawn)
    {
        return drawn.get();
    }
    _log_drawn(*weapon);
    return weapon;
}

void Holster::clear_held()
{
    // No signal is emitted and the owner is not told, unlike in a draw.
    if (WeaponNode* weapon = _held.get())
    {
        weapon->queue_free();
    }
    _held.reset();
    _owner_slot.reset();
}

// --- HipSlot ---

HipSlot::HipSlot(std::string_view name, std::string_view side_)
    : Holster(name)
    , side(side_)
{
}

std::string HipSlot::slot_id() const
{
    return std::string(is_left() ? SLOT_ID_LEFT : SLOT_ID_RIGHT);
}

std::string_view HipSlot::_kind() const
{
    return is_left() ? WeaponSlot::KIND_HIP_L : WeaponSlot::KIND_HIP_R;
}

// The pitch applies first, then the yaw about the vertical. For 55 degrees on the left, -Z becomes
// (0, -0.82, -0.57) after the pitch and (-0.26, -0.82, -0.51) after the 27.5 degree yaw: down,
// forward and out to the left.
Basis HipSlot::hip_basis(double pitch_deg, bool left)
{
    const double p = engine::deg_to_rad(pitch_deg);
    const double yaw = left ? p / 2.0 : -p / 2.0;
    return Basis::from_axis_angle(Vector3::UP, yaw) * Basis::from_axis_angle(Vector3{1.0, 0.0, 0.0}, -p);
}

Basis HipSlot::_initial_stow_basis() const
{
    return hip_basis(stow_pitch_deg, is_left());
}

Basis HipSlot::stow_basis_for(const WeaponNode* weapon) const
{
    // Sidearms and weapons without a definition share the pose computed at start, so a later
    // change of stow_pitch_deg does not reach them. Other weapons hang steeper, at 84 degrees.
    if (weapon == nullptr || weapon->weapon_def() == nullptr ||
        WeaponSlot::is_sidearm(static_cast<const WeaponIdentity*>(weapon)))
    {
        return _stow_basis;
    }
    return hip_basis(LONG_PITCH_DEG, is_left());
}

Vector3 HipSlot::_offset() const
{
    return Vector3{is_left() ? -SIDE_OFFSET : SIDE_OFFSET, 0.0, -FRONT_OFFSET};
}

double HipSlot::_anchor_height(double head_h) const
{
    // A head at 1.70 m puts the hip at 1.054 m. At 2.00 m the product 1.24 is capped to 1.15, and
    // at 0.50 m the product 0.31 is raised to 0.38.
    return std::clamp(head_h * HIP_RATIO, HIP_MIN, HIP_MAX);
}

std::vector<Node3D*> HipSlot::_hands()
{
    std::vector<Node3D*> hands;
    for (const auto& ref : _hands_cache)
    {
        if (Node3D* hand = ref.get())
        {
            hands.push_back(hand);
        }
    }
    // The origin is searched only when no cached hand is left alive. The right hand comes first,
    // so it is tried first when both press in the same frame.
    if (!hands.empty())
    {
        return hands;
    }
    _hands_cache.clear();
    if (Node3D* origin = _origin_node())
    {
        for (std::string_view name : {NODE_RIGHT_HAND, NODE_LEFT_HAND})
        {
            if (auto* hand = dynamic_cast<engine::XRController3D*>(origin->find_child(name)))
            {
                _hands_cache.emplace_back(hand);
                hands.push_back(hand);
            }
        }
    }
    return hands;
}

void HipSlot::_latch(const std::vector<Node3D*>& rising)
{
    for (Node3D* hand : rising)
    {
        // A hand that presses twice during the grace is latched once and gets one attempt.
        const bool latched =
            std::any_of(_edged.begin(), _edged.end(), [hand](const auto& ref) { return ref.get() == hand; });
        if (!latched)
        {
            _edged.emplace_back(hand);
        }
    }
}

std::vector<Node3D*> HipSlot::_take_latched()
{
    std::vector<Node3D*> hands;
    for (const auto& ref : _edged)
    {
        if (Node3D* hand = ref.get())
        {
            hands.push_back(hand);
        }
    }
    _edged.clear();
    return hands;
}

void HipSlot::_log_stowed(const WeaponNode& weapon, double d) const
{
    engine::log_info("HIPSLOT: '" + weapon.profile_name() + "' am " + std::string(_side_word()) +
                     " Gürtel eingesteckt (Grip " + fixed2(d) + " m vom Anker)");
}

void HipSlot::_log_drawn(const WeaponNode& weapon) const
{
    engine::log_info("HIPSLOT: '" + weapon.profile_name() + "' vom " + std::string(_side_word()) +
                     " Gürtel genommen");
}

bool HipSlot::is_hand_busy(const Node* hand)
{
    // One rule for every draw and pick-up: a weapon, or a grenade or the mine from the grenade rig.
    if (HandOccupancy::weapon_held_by(hand))
    {
        return true;
    }
    engine::SceneTree* tree = hand != nullptr ? hand->get_tree() : nullptr;
    if (tree == nullptr)
    {
        return false;
    }
    for (Node* node : tree->get_nodes_in_group(HandOccupancy::GRENADE_RIG_GROUP))
    {
        if (const auto* rig = dynamic_cast<const HandOccupancy*>(node);
            rig != nullptr && rig->hand_is_busy(hand))
        {
            return true;
        }
    }
    return false;
}

// Only chooses; try_stow still applies its own checks. With a hip 0.30 m and the back 0.28 m away,
// a long weapon goes to the back and a sidearm to the hip.
Holster* HipSlot::nearest_stow_slot(const WeaponNode* weapon, const Vector3& grip_world,
                                    const std::vector<Node*>& hip, Node* back)
{
    Holster* best = nullptr;
    double best_d = std::numeric_limits<double>::infinity();
    const auto consider = [&](Node* node, bool is_back) {
        auto* holster = dynamic_cast<Holster*>(node);
        if (holster == nullptr || holster->is_queued_for_deletion() || holster->is_occupied())
        {
            return;
        }
        const double d = (holster->global_position() - grip_world).length();
        if (!(d <= (is_back ? BACK_SNAP_RADIUS : HIP_SNAP_RADIUS)))
        {
            return;
        }
        if (is_back && WeaponSlot::is_sidearm(static_cast<const WeaponIdentity*>(weapon)))
        {
            return;
        }
        // The strict comparison keeps the earlier holster on a tie, and the hips are considered
        // before the back.
        if (d < best_d)
        {
            best_d = d;
            best = holster;
        }
    };
    for (Node* node : hip)
    {
        consider(node, false);
    }
    consider(back, true);
    return best;
}

void HipSlot::log_release(const Vector3& grip_world, const std::vector<Node*>& hip, Node* back,
                          const Node* chosen)
{
    std::vector<Node3D*> entries;
    for (Node* node : hip)
    {
        if (auto* n3 = dynamic_cast<Node3D*>(node); n3 != nullptr && !n3->is_queued_for_deletion())
        {
            entries.push_back(n3);
        }
    }
    if (auto* n3 = dynamic_cast<Node3D*>(back); n3 != nullptr && !n3->is_queued_for_deletion())
    {
        entries.push_back(n3);
    }
    // The camera comes from the first entry's viewport. Without one, the relative positions are
    // logged as zeros; otherwise they are differences along world axes, not turned into the head's
    // view.
    const Node3D* camera = nullptr;
    if (!entries.empty() && entries.front()->get_tree() != nullptr)
    {
        if (const engine::Viewport* view = engine::viewport_of(entries.front()))
        {
            camera = view->get_camera_3d();
        }
    }
    std::string line = "HOLSTER-RELEASE: ";
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const Node3D* e = entries[i];
        const bool is_back = e->is_in_group(BackSlot::GROUP);
        const Vector3 rel =
            camera != nullptr ? e->global_position() - camera->global_position() : Vector3::ZERO;
        line += (i > 0 ? " | " : "") + e->name() + ": Abstand " +
                fixed2((e->global_position() - grip_world).length()) + " m / Radius " +
                fixed2(is_back ? BACK_SNAP_RADIUS : HIP_SNAP_RADIUS) + " m, Slot rel. Kamera (" +
                fixed2(rel.x) + ", " + fixed2(rel.y) + ", " + fixed2(rel.z) + ")";
    }
    line += " → " + (chosen != nullptr ? chosen->name() : std::string("FALLEN"));
    engine::log_info(line);
}

// --- BackSlot ---

BackSlot::BackSlot(std::string_view name)
    : Holster(name)
{
}

// At 45 degrees z' is (0.71, 0.71, 0) and y' is (0.71, -0.71, 0), so -Z points down and to the
// left with the rear end up by the right shoulder. At 0 degrees -Z points straight down.
Basis BackSlot::back_basis(double roll_deg)
{
    const double r = engine::deg_to_rad(roll_deg);
    const Vector3 x{0.0, 0.0, 1.0};
    const Vector3 z{std::sin(r), std::cos(r), 0.0};
    return Basis{x, z.cross(x), z};
}

Vector3 BackSlot::_offset() const
{
    return Vector3{SIDE_OFFSET, 0.0, BACK_OFFSET};
}

double BackSlot::_anchor_height(double head_h) const
{
    // A head at 1.70 m gives 1.496 m; the upper limit takes over from a head height of about 1.95
    // m.
    return std::clamp(head_h * SHOULDER_RATIO, SHOULDER_MIN, SHOULDER_MAX);
}

bool BackSlot::_accepts(const WeaponNode& weapon) const
{
    if (WeaponSlot::is_sidearm(static_cast<const WeaponIdentity*>(&weapon)))
    {
        engine::log_info("BACKSLOT: '" + weapon.profile_name() +
                         "' ist ein Seitenarm — gehört an den Gürtel, nicht auf den Rücken");
        return false;
    }
    return true;
}

// _hands already offers only the right controller; this check also covers callers that pass a hand
// to try_grab directly.
bool BackSlot::_may_draw(const Node3D& hand) const
{
    if (hand.name() == NODE_RIGHT_HAND)
    {
        return true;
    }
    const auto* controller = dynamic_cast<const engine::XRController3D*>(&hand);
    return controller != nullptr && controller->tracker().find("right") != std::string::npos;
}

bool BackSlot::_glow_fits(const WeaponNode& weapon) const
{
    return !WeaponSlot::is_sidearm(static_cast<const WeaponIdentity*>(&weapon));
}

std::vector<Node3D*> BackSlot::_hands()
{
    if (Node3D* right = _right.get())
    {
        return {right};
    }
    Node3D* origin = _origin_node();
    if (origin == nullptr)
    {
        return {};
    }
    if (auto* named = dynamic_cast<engine::XRController3D*>(origin->find_child(NODE_RIGHT_HAND)))
    {
        _right = named;
    }
    else
    {
        // Used when no controller carries the expected name: the first direct child whose tracker
        // contains "right" is taken and cached.
        for (const std::unique_ptr<Node>& child : origin->children())
        {
            auto* controller = dynamic_cast<engine::XRController3D*>(child.get());
            if (controller != nullptr && controller->tracker().find("right") != std::string::npos)
            {
                _right = controller;
                break;
            }
        }
    }
    if (Node3D* right = _right.get())
    {
        return {right};
    }
    return {};
}

void BackSlot::_latch(const std::vector<Node3D*>& rising)
{
    // One flag is enough for a single drawing hand, which is looked up again when the latch is
    // taken.
    if (!rising.empty())
    {
        _edge_pending = true;
    }
}

std::vector<Node3D*> BackSlot::_take_latched()
{
    if (!_edge_pending)
    {
        return {};
    }
    _edge_pending = false;
    return _hands();
}

void BackSlot::_log_stowed(const WeaponNode& weapon, double d) const
{
    engine::log_info("BACKSLOT: '" + weapon.profile_name() + "' am Rücken eingesteckt (Grip " + fixed2(d) +
                     " m vom Anker)");
}

void BackSlot::_log_drawn(const WeaponNode& weapon) const
{
    engine::log_info("BACKSLOT: '" + weapon.profile_name() + "' über die rechte Schulter genommen");
}

}  // namespace game
