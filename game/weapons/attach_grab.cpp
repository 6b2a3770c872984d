/*
 * Runs a hold as a small state machine: `_process` moves the dropped parts, picks the free hand
 * and passes it to `_hover`, `_pull` or `_carry`. `nearest` and `_best_free_slot` choose the slot
 * by distance in the weapon node's space, from mounts and cached boxes. `_take_off` and `_release`
 * change the weapon in the same order: build a full selection, apply it live, and only on success
 * store it and clear the box cache. A hold ends through `_to_none`, which resets hand, slot and
 * part, so callers must use those fields first.
 */
#include "game/weapons/attach_grab.h"

#include "engine/audio/audio_loader.h"
#include "engine/audio/audio_stream_player_3d.h"
#include "engine/core/scene_tree.h"
#include "engine/core/variant.h"
#include "engine/math/basis.h"
#include "engine/physics/physics_space.h"
#include "engine/render/material.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "game/catalog/game_package.h"
#include "game/catalog/weapon_builder.h"
#include "game/weapons/grab_glow.h"
#include "game/weapons/loadout_store.h"
#include "game/weapons/weapon_node.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <unordered_map>

namespace game {

namespace {

using engine::AABB;
using engine::Node;
using engine::Node3D;
using engine::Transform3D;
using engine::Vector3;

// Marks "no candidate yet": any finite distance compares smaller, so the first usable slot wins
// without a special case.
constexpr double INF = std::numeric_limits<double>::infinity();

// Every mesh of the preview draws with the grab glow in place of its own material.
void to_glow_material(Node* node, const std::shared_ptr<engine::ShaderMaterial>& glow)
{
    if (auto* geometry = dynamic_cast<engine::GeometryInstance3D*>(node))
    {
        geometry->set_material_override(glow);
    }
    for (const std::unique_ptr<Node>& child : node->children())
    {
        to_glow_material(child.get(), glow);
    }
}

// Parts built here are new nodes outside the weapon's model, so the layer is set on each mesh down
// the whole subtree.
void to_weapon_layer(Node* node)
{
    if (auto* geometry = dynamic_cast<engine::GeometryInstance3D*>(node))
    {
        geometry->set_layers(WeaponNode::WEAPON_RENDER_LAYER_BIT);
    }
    for (const std::unique_ptr<Node>& child : node->children())
    {
        to_weapon_layer(child.get());
    }
}

/// The sound streams of all nodes, loaded once per path (null for a path that does not load).
const std::shared_ptr<engine::AudioStream>& stream_for(std::string_view path)
{
    // Lives until the program ends. References to values of an unordered_map survive later
    // insertions, so the returned reference stays valid while other paths are added. Null results
    // are kept as well, so a path that failed is not tried again.
    static std::unordered_map<std::string, std::shared_ptr<engine::AudioStream>> streams;
    auto it = streams.find(std::string(path));
    if (it == streams.end())
    {
        std::shared_ptr<engine::AudioStream> stream;
        if (const std::optional<std::string> file = game_package_file(path); file && game_package_has(path))
        {
            stream = engine::load_audio_file(*file).stream;
        }
        it = streams.emplace(std::string(path), std::move(stream)).first;
    }
    return it->second;
}

}  // namespace

AttachGrab::AttachGrab()
    : Node3D(NODE_NAME)
{
    auto* sound = create_child<engine::AudioStreamPlayer3D>(NODE_SOUND);
    sound->set_unit_size(SOUND_UNIT_SIZE);
    sound->set_max_distance(SOUND_MAX_DISTANCE);
    _sound = sound;
}

AttachGrab::~AttachGrab() = default;

void AttachGrab::_enter_tree()
{
    set_process(true);
}

// No hand is claimed ahead of a grab; a running one shows through `is_busy()`.
bool AttachGrab::claims(const Node3D* /*hand*/, const Vector3& /*anchor_world*/) const
{
    return false;
}

std::string AttachGrab::held_part() const
{
    // `_part` is already set in PENDING, but the part still sits on the weapon then, so it does
    // not count as held.
    return _state == Hold::CARRY ? _part : std::string();
}

WeaponNode* AttachGrab::_weapon() const
{
    // Null for a missing parent or one of another type; the callers that can run without a weapon
    // test for it.
    return dynamic_cast<WeaponNode*>(parent());
}

std::string AttachGrab::_weapon_id() const
{
    const WeaponNode* weapon = _weapon();
    return weapon != nullptr && weapon->weapon_def() != nullptr ? weapon->weapon_def()->id : std::string();
}

AttachmentSelection AttachGrab::_full() const
{
    const WeaponNode* weapon = _weapon();
    return weapon != nullptr ? AttachmentCatalog::normalize(_weapon_id(), weapon->attachments)
                             : AttachmentSelection{};
}

// An empty result means either that the slot is not listed or that it is listed without a part;
// callers treat both as a free slot.
std::string AttachGrab::_part_in(const AttachmentSelection& sel, std::string_view slot)
{
    for (const auto& [s, p] : sel)
    {
        if (s == slot)
        {
            return p;
        }
    }
    return {};
}

// Works on its own copy, so the caller's selection stays as it was. A listed slot is changed in
// place and keeps its position, an unlisted one is appended. An empty `part` empties the slot,
// which is how `_take_off` removes a part.
AttachmentSelection AttachGrab::_with(AttachmentSelection sel, std::string_view slot, std::string_view part)
{
    for (auto& [s, p] : sel)
    {
        if (s == slot)
        {
            p = std::string(part);
            return sel;
        }
    }
    sel.emplace_back(std::string(slot), std::string(part));
    return sel;
}

Transform3D AttachGrab::_parts_space() const
{
    const WeaponNode* weapon = _weapon();
    if (weapon == nullptr || AttachmentCatalog::is_overlay(_weapon_id()))
    {
        return Transform3D::IDENTITY;
    }
    const auto* model = weapon->find_child<Node3D>(WeaponNode::NODE_MODEL);
    return model != nullptr ? model->transform() : Transform3D::IDENTITY;
}

// Applies the slot's own transform first and the parts' space second. A slot without `xf` mounts
// at the origin of the parts' space.
Transform3D AttachGrab::_mount(std::string_view slot) const
{
    const engine::Dictionary data = AttachmentCatalog::slot_data(_weapon_id(), slot);
    const engine::Variant* xf = data.find(engine::Variant("xf"));
    return _parts_space() * (xf != nullptr ? AttachmentCatalog::xf(*xf) : Transform3D::IDENTITY);
}

// Builds the part only to measure it and discards it again, hence the cache. The returned
// reference survives further insertions into the map but not `_boxes.clear()`. The cached weapon
// box depends on the mount, so the cache must be cleared whenever the weapon's parts change.
const AttachGrab::Box& AttachGrab::_box(std::string_view slot, std::string_view part) const
{
    const auto key = std::make_pair(std::string(slot), std::string(part));
    auto it = _boxes.find(key);
    if (it == _boxes.end())
    {
        Box box;
        const std::unique_ptr<Node3D> built = WeaponBuilder::build_part(part);
        box.local = WeaponBuilder::part_box(built.get());
        box.weapon = _mount(slot) * box.local;
        it = _boxes.emplace(key, box).first;
    }
    return it->second;
}

// Clamps the point into the box and measures to the clamped point. For a box from (0, 0, 0) to
// (0.1, 0.1, 0.1) and p = (0.13, 0.14, 0.05), q is (0.1, 0.1, 0.05) and the distance 0.05. The box
// must not have a negative size, since std::clamp needs lo <= hi.
double AttachGrab::box_distance(const AABB& box, const Vector3& p)
{
    const Vector3 lo = box.position;
    const Vector3 hi = box.end();
    const Vector3 q{std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y), std::clamp(p.z, lo.z, hi.z)};
    return (p - q).length();
}

Vector3 AttachGrab::_to_weapon(const Vector3& world) const
{
    const WeaponNode* weapon = _weapon();
    return weapon != nullptr ? weapon->global_transform().affine_inverse().xform(world) : world;
}

AttachGrab::Nearest AttachGrab::nearest(const Vector3& hand_world) const
{
    Nearest best{"", "", INF};
    const std::string id = _weapon_id();
    if (id.empty())
    {
        return best;
    }
    const Vector3 local = _to_weapon(hand_world);
    const AttachmentSelection full = _full();
    for (const std::string& slot : AttachmentCatalog::slot_ids(id))
    {
        const std::string part = _part_in(full, slot);
        if (part.empty() || !AttachmentCatalog::is_optional(id, slot))
        {
            continue;
        }
        const double d = box_distance(_box(slot, part).weapon, local);
        // Strictly smaller, so on a tie, such as a hand inside two overlapping boxes (both 0), the
        // slot listed first wins.
        if (d < best.distance)
        {
            best = {slot, part, d};
        }
    }
    return best;
}

Vector3 AttachGrab::part_centre(std::string_view slot) const
{
    const WeaponNode* weapon = _weapon();
    if (weapon == nullptr)
    {
        return {};
    }
    const std::string part = _part_in(_full(), slot);
    const Vector3 local = part.empty() ? _mount(slot).origin : _box(slot, part).weapon.get_center();
    return weapon->global_transform().xform(local);
}

// Measured from the trigger hand, so walking or moving both hands together does not read as a
// pull. Without a trigger hand the weapon's own position takes its place.
Vector3 AttachGrab::_trigger_offset(const Node3D* hand) const
{
    const WeaponNode* weapon = _weapon();
    const Node3D* trigger = weapon != nullptr ? weapon->_trigger_hand.get() : nullptr;
    const Vector3 from = trigger != nullptr  ? trigger->global_position()
                         : weapon != nullptr ? weapon->global_position()
                                             : Vector3{};
    return hand->global_position() - from;
}

// Needs a weapon; `_process` has checked for one before it calls this.
Node3D* AttachGrab::_free_hand() const
{
    WeaponNode* weapon = _weapon();
    if (weapon->grip_mode == WeaponNode::Grip::TWO_HANDS)
    {
        return weapon->_support_hand.get();
    }
    return weapon->_other_hand();
}

std::vector<std::pair<Node3D*, bool>> AttachGrab::dropped_parts() const
{
    std::vector<std::pair<Node3D*, bool>> out;
    for (const Dropped& d : _dropped)
    {
        // The references are weak, so a node freed since the last update is skipped here and its
        // entry erased by the next `_update_dropped`.
        if (Node3D* node = d.node.get())
        {
            out.emplace_back(node, d.rest);
        }
    }
    return out;
}

void AttachGrab::_process(double delta)
{
    // Comes before the early returns, so parts go on falling and expiring while the weapon is not
    // held.
    _update_dropped(delta);
    WeaponNode* weapon = _weapon();
    if (weapon == nullptr || weapon->grip_mode == WeaponNode::Grip::NONE || weapon->weapon_def() == nullptr)
    {
        _abort();
        return;
    }
    // Only blocks new grabs: a hold already under way runs to its end.
    if (LoadoutStore::has_map_loadout() && _state == Hold::NONE)
    {
        _remove_preview();
        return;
    }
    Node3D* hand = _free_hand();
    // The hand that began the hold is no longer the free one, for instance after a change of grip.
    // A carried part is dropped rather than passed to another hand.
    if (_state != Hold::NONE && hand != _hand.get())
    {
        _abort();
        return;
    }
    if (hand == nullptr)
    {
        _remove_preview();
        return;
    }
    const bool down = weapon->_pressed(hand, "grip_click");
    const auto prev = _grip_prev.find(hand);
    // True only in the frame a press begins. A hand with no entry yet counts as not pressed
    // before, so one first seen with the grip down gives a fresh press.
    const bool fresh = down && (prev == _grip_prev.end() || !prev->second);
    _grip_prev[hand] = down;
    switch (_state)
    {
    case Hold::NONE:
        _hover(hand, fresh, _to_weapon(hand->global_position()));
        break;
    case Hold::PENDING:
        _pull(hand, down);
        break;
    case Hold::CARRY:
        _carry(hand, down);
        break;
    }
}

void AttachGrab::_hover(Node3D* hand, bool fresh, const Vector3& /*local*/)
{
    WeaponNode* weapon = _weapon();
    const bool two = weapon->grip_mode == WeaponNode::Grip::TWO_HANDS;
    const Nearest n = nearest(hand->global_position());
    // With two hands on the weapon the preview can appear only in the frame of a fresh press, so a
    // support hand that merely holds on shows none.
    if (n.slot.empty() || n.distance > HOVER_REACH || (two && !fresh))
    {
        _remove_preview();
        return;
    }
    _show_preview("hover", n.slot, n.part, GHOST_GROW);
    const double reach = two ? GRAB_REACH_TWO : GRAB_REACH;
    // A press between grab and hover reach is used up without a grab: at 0.06 with one hand on the
    // weapon (reach 0.05) the preview shows, but the player must release and press again closer
    // in.
    if (fresh && n.distance <= reach && !weapon->_hand_holds_other_weapon(hand))
    {
        _state = Hold::PENDING;
        _hand = hand;
        _slot = n.slot;
        _part = n.part;
        // Both reference poses are taken at the press: the offset measures the pull, the pose
        // later places the part in the hand.
        _grab_offset = _trigger_offset(hand);
        _grab_pose = weapon->global_transform().affine_inverse() * hand->global_transform();
        _pulse(hand, 0.2, 0.03);
        state_changed.emit();
    }
}

void AttachGrab::_pull(Node3D* hand, bool down)
{
    if (!down)
    {
        _to_none();
        return;
    }
    const bool two = _weapon()->grip_mode == WeaponNode::Grip::TWO_HANDS;
    // The threshold is on the change since the press, not on the distance between the hands. If
    // the offset grows from 0.10 to 0.17 along one line, the change is 0.07: enough with one hand
    // on the weapon (0.06), not with two (0.1).
    if ((_trigger_offset(hand) - _grab_offset).length() >= (two ? PULL_DIST_TWO : PULL_DIST))
    {
        _take_off(hand);
    }
}

void AttachGrab::_take_off(Node3D* hand)
{
    WeaponNode* weapon = _weapon();
    // Mount, centre and selection are read before the live change, while the weapon still has the
    // part and its current model.
    const Transform3D mount = _mount(_slot);
    const Vector3 centre = _box(_slot, _part).local.get_center();
    const AttachmentSelection selection = _with(_full(), _slot, "");
    if (!weapon->apply_attachments_live(selection))
    {
        _to_none();
        return;
    }
    _store(selection);
    _boxes.clear();
    _remove_preview();
    // With a two-handed grip the pulling hand is the support hand, so its grip on the weapon ends
    // as it starts to carry.
    weapon->release_support();

    std::unique_ptr<Node3D> part = WeaponBuilder::build_part(_part);
    to_weapon_layer(part.get());
    GrabGlow::set_glow(part.get(), true);
    // Stays a child of this node, which owns it, but is placed in world space and so does not
    // follow the weapon.
    part->set_top_level(true);
    // The part's pose in the hand as it was at the press, so the pull already made carries over.
    // Unrotated and along one axis: hand at 0.30 and mount at 0.25 give an offset of -0.05; with
    // the hand now at 0.37, the part appears at 0.32, moved by the same 0.07.
    _carry_offset = _grab_pose.affine_inverse() * mount;
    _carry_centre = centre;
    auto* node = static_cast<Node3D*>(add_child(std::move(part)));
    node->set_global_transform(hand->global_transform() * _carry_offset);
    _carried = node;
    _state = Hold::CARRY;
    _play(SND_PULL);
    _pulse(hand, 0.5, 0.06);
    state_changed.emit();
}

std::pair<std::string, double> AttachGrab::_best_free_slot() const
{
    std::pair<std::string, double> best{"", INF};
    const Node3D* node = _carried.get();
    const WeaponNode* weapon = _weapon();
    if (node == nullptr || weapon == nullptr)
    {
        return best;
    }
    const std::string id = _weapon_id();
    const Vector3 centre = _to_weapon(node->global_transform().xform(_carry_centre));
    const AttachmentSelection full = _full();
    for (const std::string& slot : AttachmentCatalog::slot_ids(id))
    {
        if (!_part_in(full, slot).empty())
        {
            continue;
        }
        const std::vector<std::string> options = AttachmentCatalog::options(id, slot);
        if (std::find(options.begin(), options.end(), _part) == options.end())
        {
            continue;
        }
        // Compares where the part's box centre is with where it would be once mounted. Only
        // position counts; a part held at a wrong angle still matches.
        const double d = (_mount(slot).xform(_carry_centre) - centre).length();
        if (d < SNAP_PREVIEW && d < best.second)
        {
            best = {slot, d};
        }
    }
    return best;
}

void AttachGrab::_carry(Node3D* hand, bool down)
{
    Node3D* node = _carried.get();
    if (node == nullptr)
    {
        _to_none();
        return;
    }
    // Moved before the slot search, so preview and release both judge this frame's pose.
    node->set_global_transform(hand->global_transform() * _carry_offset);
    const auto [slot, d] = _best_free_slot();
    if (slot.empty())
    {
        _remove_preview();
    }
    else
    {
        // The larger preview tells the player that letting go now will mount the part. At 0.15 it
        // shows at true size and a release drops the part; from 0.1 inwards it grows to 1.03.
        _show_preview("carry", slot, _part, d <= SNAP_RADIUS ? GHOST_GROW : 1.0);
    }
    if (!down)
    {
        _release();
    }
}

void AttachGrab::_release()
{
    WeaponNode* weapon = _weapon();
    const auto [slot, d] = _best_free_slot();
    if (!slot.empty() && d <= SNAP_RADIUS)
    {
        const AttachmentSelection selection = _with(_full(), slot, _part);
        if (weapon->apply_attachments_live(selection))
        {
            _store(selection);
            _boxes.clear();
            if (Node3D* node = _carried.get())
            {
                node->queue_free();
            }
            _carried.reset();
            _play(SND_SNAP);
            // Must come before `_to_none`, which resets `_hand`.
            _pulse(_hand.get(), 0.8, 0.07);
            _to_none();
            return;
        }
    }
    // Reached when no slot is close enough and also when the weapon refuses the selection, so the
    // part is never left in the hand.
    _drop_carried();
    _to_none();
}

void AttachGrab::_drop_carried()
{
    if (Node3D* node = _carried.get())
    {
        GrabGlow::set_glow(node, false);
        // Starts at rest: the hand's own motion is not passed on. The state is left alone, so
        // callers follow up with `_to_none`.
        _dropped.push_back({engine::ObjectRef<Node3D>(node), Vector3{}, 0.0, false});
    }
    _carried.reset();
}

void AttachGrab::_abort()
{
    // Runs every frame while the weapon is not held, so an idle state returns without emitting
    // `state_changed`.
    if (_state == Hold::NONE)
    {
        _remove_preview();
        return;
    }
    _drop_carried();
    _to_none();
}

void AttachGrab::_to_none()
{
    _state = Hold::NONE;
    _hand.reset();
    _slot.clear();
    _part.clear();
    _remove_preview();
    // Emitted last, so listeners see the state, hand, part and preview already reset.
    state_changed.emit();
}

void AttachGrab::_store(const AttachmentSelection& selection) const
{
    // A failed save does not undo the change on the weapon.
    if (persist)
    {
        (void)LoadoutStore::save_attachments(_weapon_id(), selection);
    }
}

void AttachGrab::_update_dropped(double delta)
{
    engine::SceneTree* tree = get_tree();
    for (auto it = _dropped.begin(); it != _dropped.end();)
    {
        Node3D* node = it->node.get();
        if (node == nullptr)
        {
            it = _dropped.erase(it);
            continue;
        }
        // Counts for resting parts too, so the lifetime runs from the drop, not from the landing.
        it->age += delta;
        if (!it->rest && tree != nullptr)
        {
            // Velocity first, then position: with delta = 0.01 the first frame gives -0.0981 and a
            // fall of 0.000981.
            it->velocity.y -= GRAVITY * delta;
            const Vector3 from = node->global_position();
            const Vector3 to = from + it->velocity * delta;
            engine::RayQuery query;
            query.from = from;
            // The ray covers the frame's whole path plus the probe, so a fast part cannot pass
            // through a thin floor between two frames.
            query.to = to - Vector3{0.0, FALL_PROBE, 0.0};
            query.mask = STATIC_WORLD_LAYER;
            const engine::RayHit hit = engine::PhysicsSpace::of(*tree).intersect_ray(query);
            if (hit.hit)
            {
                node->set_global_position(hit.position + Vector3{0.0, REST_LIFT, 0.0});
                it->rest = true;
            }
            else
            {
                node->set_global_position(to);
            }
        }
        if (it->age > FALL_LIFETIME)
        {
            node->queue_free();
            it = _dropped.erase(it);
            continue;
        }
        ++it;
    }
}

void AttachGrab::_show_preview(std::string_view kind, std::string_view slot, std::string_view part,
                               double grow)
{
    char grow_text[16];
    std::snprintf(grow_text, sizeof(grow_text), "%.2f", grow);
    const std::string key =
        std::string(kind) + "|" + std::string(slot) + "|" + std::string(part) + "|" + grow_text;
    // Called every frame, so an unchanged preview is kept and nothing is rebuilt. The size is part
    // of the key, so crossing the snap radius (1.00 to 1.03) does rebuild it.
    if (_ghost && key == _ghost_key)
    {
        return;
    }
    _remove_preview();
    const Box& box = _box(slot, part);
    std::unique_ptr<Node3D> built = WeaponBuilder::build_part(part);
    to_weapon_layer(built.get());
    if (const auto& glow = GrabGlow::material())
    {
        to_glow_material(built.get(), glow);
    }
    const Vector3 c = box.local.get_center();
    // Read right to left: move the box centre to the origin, scale, move back. The preview thus
    // grows evenly around the part: with the centre at 0.10, a point at 0.20 goes to 0.203 and the
    // centre stays. Scaling about the part's origin would shift it off the mount.
    const Transform3D about_centre = Transform3D{engine::Basis::IDENTITY, c} *
                                     Transform3D{engine::Basis::from_scale({grow, grow, grow}), Vector3{}} *
                                     Transform3D{engine::Basis::IDENTITY, -c};
    built->set_transform(about_centre * built->transform());
    auto ghost = std::make_unique<Node3D>(NODE_GHOST);
    // The preview sits at the slot's mount in the weapon node's space (this node has no transform).
    ghost->set_transform(_mount(slot));
    ghost->add_child(std::move(built));
    _ghost = static_cast<Node3D*>(add_child(std::move(ghost)));
    _ghost_key = key;
}

void AttachGrab::_remove_preview()
{
    if (Node3D* ghost = _ghost.get())
    {
        // Removed at once so a new preview can take the name.
        std::unique_ptr<Node> gone = remove_child(ghost);
    }
    _ghost.reset();
    _ghost_key.clear();
}

void AttachGrab::_pulse(Node3D* hand, double strength, double duration_s) const
{
    // A hand that is null or not a controller gets no pulse.
    if (auto* controller = dynamic_cast<engine::XRController3D*>(hand))
    {
        controller->trigger_haptic_pulse("haptic", 0.0, strength, duration_s, 0.0);
    }
}

void AttachGrab::_play(std::string_view path)
{
    engine::AudioStreamPlayer3D* sound = _sound.get();
    if (sound == nullptr || !is_inside_tree())
    {
        return;
    }
    const std::shared_ptr<engine::AudioStream>& stream = stream_for(path);
    // A sound that did not load is skipped and the player keeps its previous stream.
    if (stream != nullptr)
    {
        sound->set_stream(stream);
        sound->play();
    }
}

}  // namespace game
