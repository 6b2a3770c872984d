// ManualAction: start, the frame loop, grab targets, bolt, pump and feed cover, firing, the actions with
// their sequence numbers and the reconciliation with the server, sounds, pulses and the glow.
#include "game/weapons/manual_action.h"

#include "engine/audio/audio_loader.h"
#include "engine/audio/audio_stream_player_3d.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/math/basis.h"
#include "engine/math/math_funcs.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "game/catalog/game_package.h"
#include "game/match/player_lock.h"
#include "game/net/combat_net.h"
#include "game/weapons/casings_pool.h"
#include "game/weapons/grab_glow.h"
#include "game/weapons/mag_eject.h"
#include "game/weapons/weapon_node.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace game {

using engine::AABB;
using engine::Basis;
using engine::Node;
using engine::Node3D;
using engine::Transform3D;
using engine::Vector3;

namespace {

constexpr std::string_view GRIP_CLICK = "grip_click";

/// The distance of a point from a box, 0 inside.
double box_distance(const AABB& box, const Vector3& p)
{
    // Clamping each axis gives the closest point of the box. With a box from 0 to 1 on every axis
    // and p at (2, 0.5, 0.5), nearest is (1, 0.5, 0.5) and the distance 1. A point inside clamps
    // to itself, which gives 0.
    const Vector3 lo = box.position;
    const Vector3 hi = box.end();
    const Vector3 nearest{std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y),
                          std::clamp(p.z, lo.z, hi.z)};
    return (p - nearest).length();
}

/// The action sounds, loaded once for the process per file; a file that does not load stays silent.
std::shared_ptr<engine::AudioStream> action_stream(std::string_view package_path)
{
    // The transparent comparator lets find() take the string_view without building a string. A
    // null stream is stored like any other, so a file that failed once is not tried again on the
    // next call.
    static std::map<std::string, std::shared_ptr<engine::AudioStream>, std::less<>> streams;
    if (auto it = streams.find(package_path); it != streams.end())
    {
        return it->second;
    }
    std::shared_ptr<engine::AudioStream> stream;
    if (const std::optional<std::string> file = game_package_file(package_path);
        file && game_package_has(package_path))
    {
        stream = engine::load_audio_file(*file).stream;
    }
    streams.emplace(std::string(package_path), stream);
    return stream;
}

}  // namespace

ManualAction::ManualAction()
    : Node3D(NODE_NAME)
{
}

ManualAction::~ManualAction() = default;

WeaponNode* ManualAction::_weapon() const
{
    return dynamic_cast<WeaponNode*>(parent());
}

// --- Start ---

void ManualAction::_enter_tree()
{
    // Entering the tree a second time must not create the players, the pouch and the eject child
    // again. When the parent is no WeaponNode, _start() leaves the flag unset, so a later entry
    // tries once more.
    if (!_started)
    {
        _start();
    }
    set_process(true);
}

void ManualAction::_start()
{
    WeaponNode* w = _weapon();
    if (w == nullptr)
    {
        return;
    }
    _started = true;
    const WeaponDef* def = w->weapon_def();
    // A weapon without a definition or without a reload spec runs on a default ReloadSpec; the
    // rest of the start therefore needs no special case.
    const std::optional<ReloadSpec> found = def != nullptr ? def->reload_spec() : std::nullopt;
    spec = found.value_or(ReloadSpec{});
    ammo = spec.new_ammo();
    for (size_t i = 0; i < _players.size(); ++i)
    {
        auto* player = create_child<engine::AudioStreamPlayer3D>("ActionSound" + std::to_string(i));
        player->set_unit_size(SOUND_UNIT_SIZE);
        player->set_max_distance(SOUND_MAX_DISTANCE);
        _players[i] = player;
    }
    for (const auto& [key, file] : SOUNDS)
    {
        // Just the sounds that loaded are listed. _play() finds no entry for a missing one and
        // stays silent.
        if (std::shared_ptr<engine::AudioStream> stream = action_stream(file))
        {
            _streams.emplace_back(key, std::move(stream));
        }
    }
    // The parts have to be bound first: posing the bolt needs the node and the rest position that
    // binding records.
    _bind_parts();
    _build_pouch();
    _pose_bolt();
    _show_mag();
    create_child<MagEject>(NODE_MAG_EJECT);
}

void ManualAction::_bind_parts()
{
    WeaponNode* w = _weapon();
    // An empty name means that the spec has no such part. A name that is not found, or that
    // belongs to a node without a 3D transform, also gives null, so users of these references test
    // for null.
    auto bind = [w](const std::string& name) -> Node3D* {
        if (name.empty())
        {
            return nullptr;
        }
        return dynamic_cast<Node3D*>(w->find_descendant(name));
    };
    _bolt = bind(spec.bolt_node);
    _mag = bind(spec.mag_node);
    _cover = bind(spec.cover_node);
    // Emptied first so that a model without the part does not keep the box of the model before it.
    _bolt_box = {};
    _mag_box = {};
    if (Node3D* bolt = _bolt.get())
    {
        // The rest position is in the space of the part's own parent, while the box is in weapon
        // space. Both are read from the part's present pose, so binding has to happen before
        // anything moves the new model's parts.
        _bolt_rest = bolt->position();
        _bolt_box = _weapon_box(bolt);
    }
    if (Node3D* mag = _mag.get())
    {
        _mag_rest = mag->position();
        _mag_box = _weapon_box(mag);
    }
    if (Node3D* cover = _cover.get())
    {
        _cover_rest = cover->position();
    }
}

void ManualAction::rebind_model()
{
    if (!_started)
    {
        return;
    }
    // The glow is switched off and forgotten before the references change to the new model's
    // parts; _update_glow() picks a part again on a later frame.
    if (Node3D* glowing = _glowing.get())
    {
        GrabGlow::set_glow(glowing, false);
    }
    _glowing.reset();
    _seat_t = 0.0;
    _bind_parts();
    _pose_bolt();
    // A step of zero seconds places the new cover at the current _cover_t without advancing the
    // movement.
    _step_cover_shown(0.0);
    _show_mag();
}

AABB ManualAction::_aabb_of(const Node* node)
{
    // Optional, so that the first mesh starts the box. Merging into a default box would stretch
    // the result to include the origin.
    std::optional<AABB> box;
    auto walk = [&box](auto&& self, const Node* at, const Transform3D& to_root) -> void {
        if (const auto* mesh = dynamic_cast<const engine::MeshInstance3D*>(at);
            mesh != nullptr && mesh->mesh())
        {
            const AABB b = to_root * mesh->get_aabb();
            box = box ? box->merge(b) : b;
        }
        for (const auto& child : at->children())
        {
            const auto* child3d = dynamic_cast<const Node3D*>(child.get());
            // A child without a 3D transform passes its parent's transform on, so meshes below it
            // still count. The walk starts with the identity, which leaves the root's own
            // transform out: the result is in the root's space.
            self(self, child.get(), child3d != nullptr ? to_root * child3d->transform() : to_root);
        }
    };
    walk(walk, node, Transform3D{});
    return box.value_or(AABB{});
}

Transform3D ManualAction::_parent_from_weapon(const Node3D* part) const
{
    // Gives the transform from weapon space into the space of the part's parent. It is the
    // identity when the parent is the weapon itself, and also when global transforms cannot be
    // used because a node is outside the tree.
    const WeaponNode* w = _weapon();
    const auto* parent3d = dynamic_cast<const Node3D*>(part->parent());
    if (w == nullptr || parent3d == nullptr || parent3d == w || !part->is_inside_tree() ||
        !w->is_inside_tree())
    {
        return {};
    }
    const Transform3D weapon_from_parent =
        w->global_transform().affine_inverse() * parent3d->global_transform();
    return weapon_from_parent.affine_inverse();
}

AABB ManualAction::_weapon_box(const Node3D* part) const
{
    const WeaponNode* w = _weapon();
    const Transform3D weapon_from_part = w->global_transform().affine_inverse() * part->global_transform();
    // Transforming the box yields one aligned to the weapon's axes again, so for a part that sits
    // rotated it can be larger than the part.
    return weapon_from_part * _aabb_of(part);
}

// --- Network ---

void ManualAction::_find_network()
{
    // Runs every frame until the network node exists; until then actions apply locally and count
    // as answered at once.
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr || tree->root() == nullptr)
    {
        return;
    }
    auto* net = tree->root()->find_child<CombatNet>(CombatNet::NODE_NAME);
    if (net == nullptr)
    {
        return;
    }
    _net_found = true;
    _cn = net;
    // Connected before "sync" is sent, so that the answer finds its receiver. The request takes a
    // number of its own, which keeps older snapshots from being accepted until the server has
    // answered it.
    net->ammo_state_received.connect(this, &ManualAction::_on_ammo_state);
    ++_seq;
    if (WeaponNode* w = _weapon())
    {
        (void)net->send_weapon_action(w->profile_name(), "sync", _seq);
    }
}

void ManualAction::_on_ammo_state(const std::string& weapon_id, const engine::PackedInt32Array& snapshot,
                                  int64_t ack_seq)
{
    WeaponNode* w = _weapon();
    if (w == nullptr || weapon_id != w->profile_name())
    {
        return;
    }
    // An acknowledgement beyond what this node sent (an answer meant for an earlier node of the same
    // weapon, or garbage) must not mark later actions as answered.
    _ack = std::max(_ack, std::min(ack_seq, _seq));
    // A snapshot that does not cover the latest action would undo what the player has just done.
    // With _seq at 7, an acknowledgement of 5 is ignored because actions 6 and 7 are still open;
    // an acknowledgement of 12 is first cut to 7.
    if (_ack < _seq)
    {
        return;
    }
    const std::vector<int64_t> values(snapshot.begin(), snapshot.end());
    const std::vector<int32_t> local = ammo.snapshot();
    // The four-iterator form also compares the lengths. When the server agrees with the local
    // state nothing is emitted, so listeners are not woken by plain confirmations.
    if (std::equal(values.begin(), values.end(), local.begin(), local.end()))
    {
        return;
    }
    if (!ammo.load_snapshot(values))
    {
        engine::log_warning("ManualAction: Munitionsstand für '" + weapon_id + "' mit " +
                            std::to_string(values.size()) + " Werten verworfen");
        return;
    }
    // The loaded state no longer knows the magazine in the hand. The hold is cleared here
    // directly, since _release() would run _let_go_carried() for a magazine that is gone.
    if (_hold == Hold::MAG && ammo.held() < 0)
    {
        _hold = Hold::NONE;
        _hold_hand.reset();
        _remove_carried();
    }
    _show_mag();
    state_changed.emit();
}

// --- Actions ---

bool ManualAction::_act(std::string_view action)
{
    WeaponNode* w = _weapon();
    if (w == nullptr)
    {
        return false;
    }
    // The lock is tested first, because apply() already changes the ammunition state when it
    // accepts. An empty result means accepted. A refusal uses up no sequence number, sends nothing
    // and gives the holding hand a short pulse.
    if (PlayerLock::active(w) || !ammo.apply(action).empty())
    {
        _haptic(_hold_hand.get(), 0.2, 0.03);
        return false;
    }
    // Counted before sending, so the message carries the number that the server's acknowledgement
    // is later compared with.
    ++_seq;
    if (_net_found)
    {
        if (CombatNet* net = _cn.get())
        {
            (void)net->send_weapon_action(w->profile_name(), std::string(action), _seq);
        }
    }
    else
    {
        // Without a network nobody answers, so each action acknowledges itself and _ack does not
        // fall behind _seq.
        _ack = _seq;
    }
    _show_mag();
    // Emitted last because a handler may free this node. Callers that go on after a true result
    // have to check their ObjectRef before they touch a member.
    state_changed.emit();
    return true;
}

// --- Firing ---

bool ManualAction::can_fire() const
{
    // The ammunition state alone is not enough: the visible bolt has to be locked too, and a hand
    // on the bolt or the cover blocks the shot even if nothing has moved yet.
    return ammo.can_fire() && _locked() && _hold != Hold::BOLT && _hold != Hold::COVER;
}

bool ManualAction::permit_fire()
{
    if (can_fire())
    {
        return true;
    }
    // The cooldown limits the click, the pulse and the signal, not the answer: a shot that is not
    // allowed returns false on every call. _process() counts the time down.
    if (_dry_cd <= 0.0)
    {
        _dry_cd = DRY_COOLDOWN_S;
        _play("dry");
        if (WeaponNode* w = _weapon())
        {
            _haptic(w->_trigger_hand.get(), 0.25, 0.04);
        }
        dry_fire.emit();
    }
    return false;
}

void ManualAction::on_fired()
{
    if (spec.slide_recoil)
    {
        _recoil = 1.0;
    }
    (void)ammo.try_fire();
    // The automatic model throws its spent casing with the shot. For hand-worked bolts and pumps
    // this happens when "bolt_open" is accepted, in _hold_bolt() and _work_pump().
    if (ammo.model() == WeaponAmmo::MODEL_AUTO)
    {
        _throw_casings(WeaponAmmo::CH_SPENT);
    }
    // Here the state has the bolt open after the shot. Setting the travel to full at once keeps
    // the slide back, instead of letting it run forward and be drawn back again by _settle_bolt().
    if (spec.slide_recoil && ammo.bolt() == 1)
    {
        _bolt_t = 1.0;
    }
    _pose_bolt();
    state_changed.emit();
}

void ManualAction::_throw_casings(int32_t chamber)
{
    WeaponNode* w = _weapon();
    if (w == nullptr || chamber == WeaponAmmo::CH_EMPTY)
    {
        return;
    }
    // For the breech model the chamber value is used as the number of casings, at most 3: a value
    // of 2 throws two, 5 throws three. Other models throw one for any chamber that is not empty.
    const int count = ammo.model() == WeaponAmmo::MODEL_BREECH ? std::min(chamber, 3) : 1;
    for (int i = 0; i < count; ++i)
    {
        CasingsPool::eject_from(get_tree(), w->global_transform(), w->_eject_port_local(),
                                w->_cartridge_kind());
    }
}

// --- Frame ---

Vector3 ManualAction::_to_weapon(const Vector3& world) const
{
    const WeaponNode* w = _weapon();
    return w != nullptr ? w->global_transform().affine_inverse().xform(world) : world;
}

bool ManualAction::_grip_pressed(const Node3D* hand) const
{
    const WeaponNode* w = _weapon();
    return w != nullptr && hand != nullptr && w->_pressed(hand, GRIP_CLICK);
}

// Remembers per hand whether the grip was down on the last frame, so that _process() can tell a
// fresh press from a held one. The hand must not be null.
bool& ManualAction::_grip_memory(const Node3D* hand)
{
    const engine::ObjectId id = hand->object_id();
    for (GripMemory& m : _grip_prev)
    {
        if (m.hand == id)
        {
            return m.pressed;
        }
    }
    for (GripMemory& m : _grip_prev)
    {
        // A slot is reused when it was never filled or when its hand no longer exists. The new
        // entry starts as not pressed, so a grip that is already down when a hand is first seen
        // counts as a fresh press.
        if (m.hand == 0 || engine::object_from_id(m.hand) == nullptr)
        {
            m = {id, false};
            return m.pressed;
        }
    }
    // With all slots taken by living hands, the first one is overwritten.
    _grip_prev[0] = {id, false};
    return _grip_prev[0].pressed;
}

void ManualAction::_process(double delta)
{
    WeaponNode* w = _weapon();
    if (w == nullptr || !_started)
    {
        return;
    }
    // Releases, grabs and actions emit `state_changed`, whose handlers may free the weapon (and so this node)
    // or the free hand.
    const engine::ObjectRef<ManualAction> self(this);
    _dry_cd = std::max(0.0, _dry_cd - delta);
    if (!_net_found)
    {
        _find_network();
    }
    _step_falling(delta);
    _step_cover_shown(delta);
    if (_recoil > 0.0)
    {
        // The recoil falls evenly from 1 to 0 within RECOIL_S: after half that time it stands at
        // 0.5. The bolt has to be posed on each step for this to show.
        _recoil = std::max(0.0, _recoil - delta / RECOIL_S);
        _pose_bolt();
    }
    _step_seat(delta);
    // With nobody holding the weapon, every grab ends and the frame stops here. The bolt is then
    // neither worked nor settled, so it stays where it was, while a falling or seating magazine
    // has already had its step above.
    if (w->grip_mode == WeaponNode::Grip::NONE)
    {
        if (_hold != Hold::NONE)
        {
            _release();
            if (!self)
            {
                return;
            }
        }
        _pump_ref_set = false;
        if (Node3D* pouch = _pouch.get())
        {
            pouch->hide();
        }
        if (Node3D* glowing = _glowing.get())
        {
            GrabGlow::set_glow(glowing, false);
        }
        _glowing.reset();
        return;
    }
    const bool pump = spec.bolt_style == "pump";
    if (pump)
    {
        if (w->grip_mode == WeaponNode::Grip::TWO_HANDS)
        {
            _work_pump(delta);
        }
        else
        {
            // Forgetting the reference makes the next two-handed grip measure its own hand
            // distance; an old one could look like a finished stroke.
            _pump_ref_set = false;
            _settle_bolt(delta);
        }
        if (!self)
        {
            return;
        }
    }
    // Parts can be grabbed only while exactly one hand holds the weapon. In a two-handed grip this
    // is null, which also ends a running hold below.
    Node3D* free_hand = w->grip_mode == WeaponNode::Grip::ONE_HAND ? w->_other_hand() : nullptr;
    const engine::ObjectRef<Node3D> free_ref(free_hand);
    _update_pouch(free_hand);
    _update_glow(free_hand);
    if (_hold != Hold::NONE)
    {
        if (free_hand == nullptr || free_hand != _hold_hand.get() || !_grip_pressed(free_hand))
        {
            _release();
            if (!self)
            {
                return;
            }
        }
    }
    else if (free_hand != nullptr)
    {
        const bool pressed = _grip_pressed(free_hand);
        // Only the change from up to down starts a grab. Closing the grip away from the weapon and
        // then moving it onto a part does nothing.
        if (pressed && !_grip_memory(free_hand))
        {
            const std::string target =
                grab_target(_to_weapon(free_hand->global_position()), free_hand->global_position());
            if (!target.empty())
            {
                _start_grab(free_hand, target);
                if (!self)
                {
                    return;
                }
            }
        }
    }
    // Read again through the reference, as a release or grab above may have freed the hand.
    free_hand = free_ref.get();
    if (free_hand != nullptr)
    {
        // Stored after the press was evaluated, or the change would never be seen. It is stored
        // during a hold as well: when the hand is torn off a part with the grip still down, it has
        // to open and close again before the next grab.
        _grip_memory(free_hand) = _grip_pressed(free_hand);
    }
    // Uses the hold as it stands now, so a grab started above already acts in this frame and a
    // release falls through to settling the bolt.
    switch (_hold)
    {
    case Hold::BOLT:
        _hold_bolt(_hold_hand.get());
        break;
    case Hold::MAG_PULL:
        _hold_mag_pull(_hold_hand.get());
        break;
    case Hold::MAG:
        _carry(_hold_hand.get());
        break;
    case Hold::COVER:
        _hold_cover(_hold_hand.get());
        break;
    case Hold::NONE:
        // A pump action was already worked or settled further up; settling it here too would
        // double its speed or fight the support hand.
        if (!pump)
        {
            _settle_bolt(delta);
        }
        break;
    }
}

// --- Grab targets ---

std::string ManualAction::grab_target(const Vector3& p, const Vector3& world, double* distance) const
{
    std::string best;
    double best_d = 0.0;
    // Each part has its own reach, and among those within reach the nearest wins. With the bolt at
    // 0.05 and the cover at 0.03 the result is "cover"; at equal distance the part offered first
    // stays.
    auto offer = [&](std::string_view name, double d, double reach) {
        if (d <= reach && (best.empty() || d < best_d))
        {
            best = name;
            best_d = d;
        }
    };
    if (spec.bolt_style != "pump")
    {
        // The box was measured at binding time, so the point is moved back by the bolt's travel
        // instead of moving the box: at half travel and a stroke of 0.08 that is 0.04. A lift
        // bolt, or one without a node, is measured from its handle point.
        const double d = (_bolt.get() == nullptr || spec.bolt_style == "lift")
                             ? (p - handle_point()).length()
                             : box_distance(_bolt_box, p - Vector3{0.0, 0.0, _bolt_t * spec.bolt_stroke});
        offer("bolt", d, spec.bolt_radius);
    }
    if (spec.cover)
    {
        offer("cover", (p - (spec.cover_offset + Vector3{0.0, COVER_LIFT * _cover_t, 0.0})).length(),
              spec.bolt_radius);
    }
    // Only a negative value means that no magazine is seated, so one with the value 0 can still be
    // pulled. While a magazine is held, neither the seated one nor the pouch is offered.
    if (_has_mag_slot() && ammo.mag() >= 0 && ammo.held() < 0)
    {
        const double d = _mag.get() != nullptr ? box_distance(_mag_box, p) : (p - spec.mag_offset).length();
        offer("mag", d, spec.mag_radius);
    }
    if (ammo.held() < 0)
    {
        // Measured in world space, unlike the other targets, because _pouch_pos is a world
        // position.
        offer("pouch", (world - _pouch_pos).length(), POUCH_GRAB);
    }
    // When no part is in reach this writes 0, so the returned name has to be checked before the
    // distance is used.
    if (distance != nullptr)
    {
        *distance = best_d;
    }
    return best;
}

bool ManualAction::claims(const Node3D* hand) const
{
    if (_weapon() == nullptr || hand == nullptr)
    {
        return false;
    }
    const Vector3 world = hand->global_position();
    return !grab_target(_to_weapon(world), world).empty();
}

bool ManualAction::claims(const Node3D* hand, const Vector3& anchor_world) const
{
    if (_weapon() == nullptr || hand == nullptr)
    {
        return false;
    }
    const Vector3 world = hand->global_position();
    double d = 0.0;
    if (grab_target(_to_weapon(world), world, &d).empty())
    {
        return false;
    }
    // Settles the choice between a part and another grip point for the same hand: a part 0.04 away
    // beats an anchor at 0.06. At equal distance the anchor wins.
    return d < (world - anchor_world).length();
}

void ManualAction::_start_grab(Node3D* hand, const std::string& target)
{
    const Vector3 p = _to_weapon(hand->global_position());
    if (target == "bolt")
    {
        _hold = Hold::BOLT;
        _hold_hand = hand;
        // The hand position, lift and travel at the moment of the grab are kept so that
        // _hold_bolt() can work with the movement since then; the bolt does not jump to the hand.
        _grab_pos = p;
        _grab_lift = _bolt_rot;
        _grab_t = _bolt_t;
        // Taking hold of the bolt cancels a forward run that an earlier release had started.
        _spring = false;
        _haptic(hand, 0.3, 0.04);
        state_changed.emit();
    }
    else if (target == "cover")
    {
        _hold = Hold::COVER;
        _hold_hand = hand;
        _grab_pos = p;
        _haptic(hand, 0.25, 0.04);
    }
    else if (target == "mag")
    {
        _grab_mag(hand);
    }
    else if (target == "pouch")
    {
        _take_from_pouch(hand);
    }
}

void ManualAction::_release()
{
    Node3D* hand = _hold_hand.get();
    const engine::ObjectRef<ManualAction> self(this);
    switch (_hold)
    {
    case Hold::MAG:
        _let_go_carried(hand);
        if (!self)
        {
            return;
        }
        break;
    case Hold::BOLT:
        // Lets an open slide run forward in _settle_bolt(). Without it the slide would be held at
        // the back.
        _spring = true;
        _haptic(hand, 0.2, 0.03);
        break;
    case Hold::MAG_PULL:
        // A magazine that was only partly pulled returns to its seat; the ammunition state is not
        // touched.
        _place_mag_part(0.0);
        break;
    case Hold::COVER:
    case Hold::NONE:
        break;
    }
    // Cleared after the work of the hold is done, since that work needs the hand. The signal comes
    // last, as its handlers may free this node; callers have to check before they go on.
    _hold = Hold::NONE;
    _hold_hand.reset();
    state_changed.emit();
}

// --- Bolt ---

Vector3 ManualAction::handle_point() const
{
    const Vector3 back{0.0, 0.0, _bolt_t * spec.bolt_stroke};
    if (spec.bolt_style == "lift")
    {
        const Vector3 arm = spec.bolt_offset - spec.bolt_pivot;
        // The arm from the pivot to the handle turns about the weapon's z axis in proportion to
        // _bolt_rot, so 0.5 gives half of BOLT_LIFT_DEG. The travel is added afterwards and is not
        // turned with it.
        return spec.bolt_pivot +
               arm.rotated(Vector3{0.0, 0.0, 1.0}, engine::deg_to_rad(BOLT_LIFT_DEG) * _bolt_rot) + back;
    }
    return spec.bolt_offset + back;
}

void ManualAction::_pose_bolt()
{
    Node3D* bolt = _bolt.get();
    if (bolt == nullptr)
    {
        return;
    }
    const Transform3D to_parent = _parent_from_weapon(bolt);
    if (spec.bolt_style == "lift")
    {
        // Position and basis are set outright from the pivot, without _bolt_rest. The node's
        // origin therefore has to be the point about which the bolt turns.
        bolt->set_position(to_parent.xform(spec.bolt_pivot + Vector3{0.0, 0.0, _bolt_t * spec.bolt_stroke}));
        bolt->set_basis(
            Basis{}.rotated(Vector3{0.0, 0.0, 1.0}, engine::deg_to_rad(BOLT_LIFT_DEG) * _bolt_rot));
        return;
    }
    const Vector3 move{0.0, 0.0, slide_travel() * spec.bolt_stroke};
    // Subtracting the transformed origin removes the shift between the two spaces and leaves the
    // movement with its direction and scale, which is then added to the rest position.
    bolt->set_position(_bolt_rest + (to_parent.xform(move) - to_parent.xform(Vector3{})));
}

void ManualAction::_hold_bolt(Node3D* hand)
{
    if (hand == nullptr)
    {
        return;
    }
    const Vector3 p = _to_weapon(hand->global_position());
    // A hand that gets too far from the handle loses it. The handle point still has the pose of
    // the last step here, so a very quick pull can also tear off.
    if ((p - handle_point()).length() > BOLT_TEAR)
    {
        _release();
        return;
    }
    // An accepted action emits `state_changed`: its handlers may free the weapon or the hand.
    const engine::ObjectRef<ManualAction> self(this);
    const engine::ObjectRef<Node3D> hand_ref(hand);
    const bool was_locked = _locked();
    const Vector3 d = p - _grab_pos;
    // Hand movement along z becomes a share of the stroke: starting from 0, a pull of 0.03 with a
    // stroke of 0.06 gives 0.5.
    const double goal_t = std::clamp(_grab_t + d.z / spec.bolt_stroke, 0.0, 1.0);
    if (spec.bolt_style == "lift")
    {
        const double goal_lift = std::clamp(_grab_lift + d.y / LIFT_REACH, 0.0, 1.0);
        // The handle can turn only while the bolt is fully forward. Once it has moved back, the
        // lift stays at 1 whatever the height of the hand.
        _bolt_rot = _bolt_t <= LOCKED_T ? goal_lift : 1.0;
        if (_bolt_rot >= LIFT_FULL)
        {
            _bolt_t = goal_t;
        }
        else
        {
            // Pulling before the handle is lifted far enough does not move the bolt; the light
            // pulse lets the player feel the resistance.
            _bolt_t = 0.0;
            if (goal_t > 0.0)
            {
                _haptic(hand, 0.15, 0.02);
            }
        }
    }
    else
    {
        _bolt_t = goal_t;
        _bolt_rot = 0.0;
    }
    _pose_bolt();
    // The state opens at OPEN_T and closes at LOCKED_T. Between the two nothing is sent, so a hand
    // resting in the middle does not make the actions alternate.
    if (ammo.bolt() == 0 && _bolt_t >= OPEN_T)
    {
        // Read before the action, which may change the chamber; the casings thrown afterwards
        // depend on what lay in it until then.
        const int32_t chamber = ammo.chamber();
        if (_act("bolt_open"))
        {
            if (!self)
            {
                return;
            }
            _throw_casings(chamber);
            _play("bolt_open");
            _haptic(hand_ref.get(), 0.7, 0.08);
        }
    }
    else if (ammo.bolt() == 1 && _bolt_t <= LOCKED_T)
    {
        if (_act("bolt_close"))
        {
            if (!self)
            {
                return;
            }
            _play("bolt_close");
            _haptic(hand_ref.get(), 0.5, 0.06);
        }
    }
    // Compared with the value from before the movement, so the lock sound and pulse come once on
    // the change and not on every frame with the bolt closed.
    if (!was_locked && _locked())
    {
        _play("bolt_lock");
        _haptic(hand_ref.get(), 0.6, 0.05);
    }
}

void ManualAction::_settle_bolt(double delta)
{
    // An accepted action emits `state_changed`: its handlers may free the weapon.
    const engine::ObjectRef<ManualAction> self(this);
    const bool was_locked = _locked();
    const bool open = ammo.bolt() == 1;
    if (spec.bolt_style == "lift")
    {
        if (open)
        {
            _bolt_t = engine::move_toward(_bolt_t, 1.0, SETTLE_RATE * delta);
            _bolt_rot = engine::move_toward(_bolt_rot, 1.0, LIFT_RATE * delta);
        }
        else
        {
            _bolt_t = engine::move_toward(_bolt_t, 0.0, SETTLE_RATE * delta);
            // The lift bolt closes in order: first fully forward, then the handle turns down.
            if (_bolt_t <= LOCKED_T)
            {
                _bolt_rot = engine::move_toward(_bolt_rot, 0.0, LIFT_RATE * delta);
            }
        }
    }
    else if (spec.bolt_style == "slide")
    {
        // An open slide stays back until a hand has let go of it. With ammo.mag() at 0 it stays
        // back even then, and the pending forward run is dropped.
        if (open && (!_spring || ammo.mag() == 0))
        {
            _spring = false;
            _bolt_t = engine::move_toward(_bolt_t, 1.0, SLIDE_BACK_RATE * delta);
        }
        else
        {
            _bolt_t = engine::move_toward(_bolt_t, 0.0, SLIDE_SNAP_RATE * delta);
            if (_bolt_t <= LOCKED_T)
            {
                if (!open)
                {
                    _spring = false;
                }
                else if (_act("bolt_close"))
                {
                    if (!self)
                    {
                        return;
                    }
                    _spring = false;
                    _play("bolt_close");
                    if (WeaponNode* w = _weapon())
                    {
                        _haptic(w->_other_hand(), 0.5, 0.06);
                    }
                }
            }
        }
    }
    else
    {
        // Other styles, the pump in a one-handed grip among them, simply follow the state to the
        // open or the closed end.
        _bolt_t = engine::move_toward(_bolt_t, open ? 1.0 : 0.0, SETTLE_RATE * delta);
    }
    _pose_bolt();
    if (!was_locked && _locked())
    {
        _play("bolt_lock");
    }
}

void ManualAction::_work_pump(double delta)
{
    WeaponNode* w = _weapon();
    Node3D* trigger = w->_trigger_hand.get();
    Node3D* support = w->_support_hand.get();
    if (trigger == nullptr || support == nullptr)
    {
        _pump_ref_set = false;
        return;
    }
    // An accepted action emits `state_changed`: its handlers may free the weapon or the support hand.
    const engine::ObjectRef<ManualAction> self(this);
    const engine::ObjectRef<Node3D> support_ref(support);
    const double dist = (trigger->global_position() - support->global_position()).length();
    if (!_pump_ref_set)
    {
        // The reference is the hand distance that counts as fully forward. If the bolt is already
        // open it is placed one stroke further, so the stroke begins at the rear: hands 0.30 apart
        // with a stroke of 0.08 give a reference of 0.38.
        _pump_ref = dist + (ammo.bolt() == 1 ? spec.bolt_stroke : 0.0);
        _pump_ref_set = true;
    }
    double back = _pump_ref - dist;
    if (ammo.bolt() == 0)
    {
        // The pull is how much closer the hands are than the reference. With 0.40 and a stroke of
        // 0.08, a distance of 0.31 gives 0.09 and opens the bolt.
        if (back >= spec.bolt_stroke)
        {
            const int32_t chamber = ammo.chamber();
            if (_act("bolt_open"))
            {
                if (!self)
                {
                    return;
                }
                _throw_casings(chamber);
                _play("bolt_open");
                _haptic(support_ref.get(), 0.7, 0.08);
            }
        }
        else
        {
            // Until the stroke is complete the reference creeps towards the present distance. Slow
            // shifting of the hands is thereby absorbed, and only a pull quicker than PUMP_FOLLOW
            // builds up. While the bolt is open the reference stays fixed.
            _pump_ref = engine::move_toward(_pump_ref, dist, PUMP_FOLLOW * delta);
            back = _pump_ref - dist;
        }
    }
    else if (back <= PUMP_CLOSE_SLACK)
    {
        if (_act("bolt_close"))
        {
            if (!self)
            {
                return;
            }
            _play("bolt_close");
            _haptic(support_ref.get(), 0.5, 0.06);
        }
    }
    _bolt_t = std::clamp(back / spec.bolt_stroke, 0.0, 1.0);
    _pose_bolt();
}

// --- Feed cover ---

void ManualAction::_hold_cover(Node3D* hand)
{
    if (hand == nullptr)
    {
        return;
    }
    const Vector3 p = _to_weapon(hand->global_position());
    const Vector3 point = spec.cover_offset + Vector3{0.0, COVER_LIFT * _cover_t, 0.0};
    if ((p - point).length() > BOLT_TEAR)
    {
        _release();
        return;
    }
    const double dy = p.y - _grab_pos.y;
    // An accepted action emits `state_changed`: its handlers may free the weapon or the hand.
    const engine::ObjectRef<ManualAction> self(this);
    const engine::ObjectRef<Node3D> hand_ref(hand);
    bool switched = false;
    // The switch depends on the height moved since the grab, not on the cover's shown position;
    // _step_cover_shown() then moves the part to match the state.
    if (ammo.cover() == 0 && dy >= COVER_SWITCH)
    {
        switched = _act("cover_open");
    }
    else if (ammo.cover() == 1 && dy <= -COVER_SWITCH)
    {
        switched = _act("cover_close");
    }
    if (switched)
    {
        if (!self)
        {
            return;
        }
        _play("cover");
        _haptic(hand_ref.get(), 0.5, 0.05);
        // Measuring starts anew from here, so switching back needs the full COVER_SWITCH in the
        // other direction. After a refused action the old height stays.
        _grab_pos = p;
    }
}

void ManualAction::_step_cover_shown(double delta)
{
    if (!spec.cover)
    {
        return;
    }
    // The shown cover follows the state at a fixed rate, so a change that came with a server
    // snapshot is animated too.
    _cover_t = engine::move_toward(_cover_t, ammo.cover() == 1 ? 1.0 : 0.0, COVER_RATE * delta);
    if (Node3D* cover = _cover.get())
    {
        const Transform3D to_parent = _parent_from_weapon(cover);
        const Vector3 lift{0.0, COVER_LIFT * _cover_t, 0.0};
        cover->set_position(_cover_rest + (to_parent.xform(lift) - to_parent.xform(Vector3{})));
    }
}

// --- Sounds, pulses, glow ---

void ManualAction::_play(std::string_view key)
{
    WeaponNode* w = _weapon();
    if (w == nullptr || !is_inside_tree())
    {
        return;
    }
    for (const auto& [name, stream] : _streams)
    {
        if (name != key)
        {
            continue;
        }
        // The players take turns, so a new sound does not cut off the one just before it. The
        // index moves on even if this player is gone.
        engine::AudioStreamPlayer3D* player = _players[static_cast<size_t>(_next_player)].get();
        _next_player = (_next_player + 1) % static_cast<int>(_players.size());
        if (player != nullptr)
        {
            player->set_global_position(w->global_position());
            player->set_stream(stream);
            player->play();
        }
        return;
    }
}

void ManualAction::_haptic(Node3D* hand, double strength, double duration_s) const
{
    // The cast also gives null for a null hand, so callers may pass a hand that has been freed or
    // was never set.
    if (auto* controller = dynamic_cast<engine::XRController3D*>(hand))
    {
        controller->trigger_haptic_pulse("haptic", 0.0, strength, duration_s, 0.0);
    }
}

void ManualAction::_update_glow(Node3D* free_hand)
{
    Node3D* want = nullptr;
    switch (_hold)
    {
    case Hold::BOLT:
        want = _bolt.get();
        break;
    case Hold::COVER:
        want = _cover.get();
        break;
    case Hold::MAG_PULL:
        want = _mag.get();
        break;
    case Hold::MAG:
        // The carried magazine glows only inside the insert zone, which shows the player that it
        // is close enough to the well.
        if (Node3D* hand = _hold_hand.get();
            hand != nullptr && _in_insert_zone(_to_weapon(hand->global_position())))
        {
            want = _held_mag.get();
        }
        break;
    case Hold::NONE:
        if (free_hand != nullptr)
        {
            const Vector3 world = free_hand->global_position();
            // Uses the same choice as the grab in _process(), so the part that glows is the one a
            // press would take.
            const std::string target = grab_target(_to_weapon(world), world);
            if (target == "bolt")
            {
                want = _bolt.get();
            }
            else if (target == "cover")
            {
                want = _cover.get();
            }
            else if (target == "mag")
            {
                want = _mag.get();
            }
            else if (target == "pouch")
            {
                want = _pouch.get();
            }
        }
        break;
    }
    if (want == _glowing.get())
    {
        return;
    }
    // The old part is switched off before the new one is lit, so that no more than one part glows
    // through this reference.
    if (Node3D* old = _glowing.get())
    {
        GrabGlow::set_glow(old, false);
    }
    _glowing.reset();
    if (want != nullptr)
    {
        GrabGlow::set_glow(want, true);
        _glowing = want;
    }
}

}  // namespace game
