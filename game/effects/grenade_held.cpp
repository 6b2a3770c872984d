// GrenadeHeld and MineHeld: pin, lever, throw and placing.
#include "game/effects/grenade_held.h"

#include "engine/core/scene_tree.h"
#include "engine/math/basis.h"
#include "engine/math/transform3d.h"
#include "engine/physics/physics_space.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/geometry_instance_3d.h"
#include "game/effects/effect_lookup.h"
#include "game/effects/grenade_models.h"
#include "game/effects/grenade_rig.h"
#include "game/effects/grenade_world.h"
#include "game/match/player_lock.h"
#include "game/net/combat_net.h"

#include <cmath>

namespace game {

using engine::Node3D;
using engine::Transform3D;
using engine::Vector3;

namespace {

/// The pin ring as a small ring-sized cylinder, for a grenade whose pin model file is missing.
std::unique_ptr<Node3D> fallback_pin()
{
    auto mesh = std::make_unique<engine::MeshInstance3D>("Pin");
    mesh->set_mesh(std::make_shared<engine::CylinderMesh>(0.012, 0.012, 0.004, 12, 1));
    return mesh;
}

}  // namespace

// --- GrenadeHeld ---

std::unique_ptr<GrenadeHeld> GrenadeHeld::create(GrenadeRig* rig, std::string_view grenade_id, Node3D* hand,
                                                 Node3D* other_hand)
{
    // Only stores the references; the body, the pin and the first position sample are made in
    // _enter_tree, once the node has a place in the scene.
    auto grenade = std::make_unique<GrenadeHeld>();
    grenade->set_name("GrenadeHeld_" + std::string(grenade_id));
    grenade->grenade_id = grenade_id;
    grenade->hand = hand;
    grenade->other_hand = other_hand;
    grenade->_rig = rig;
    grenade->set_physics_process(true);
    return grenade;
}

void GrenadeHeld::_enter_tree()
{
    if (_entered)
    {
        return;
    }
    // Set before _enter_hand, because the reparent there can enter the tree again; the second
    // entry must not build another body and pin.
    _entered = true;
    _enter_hand();
}

void GrenadeHeld::_enter_hand()
{
    Node3D* h = hand.get();
    if (h != nullptr && parent() != h)
    {
        reparent(h);
    }
    set_transform(Transform3D{engine::Basis::IDENTITY, HAND_OFFSET});
    _body = static_cast<Node3D*>(add_child(GrenadeModels::body(grenade_id)));
    if (Node3D* other = other_hand.get(); h != nullptr && other != nullptr)
    {
        // Finds the other hand in this hand's own frame and drops the height, so the grenade only
        // yaws. Hands less than 5 cm apart on that plane give no usable direction, and the
        // identity rotation set above stays.
        Vector3 local = h->global_transform().affine_inverse().xform(other->global_position());
        local.y = 0.0;
        if (local.length() >= 0.05)
        {
            // The yaw turns the grenade's +X axis toward the other hand. For example, a hand at
            // local (0, 0, -0.3) gives atan2(0.3, 0), or 90 degrees, which carries +X onto -Z.
            set_transform(Transform3D{
                engine::Basis::from_axis_angle({0.0, 1.0, 0.0}, std::atan2(-local.z, local.x)), HAND_OFFSET});
        }
    }
    if (GrenadeModels::has_pin(grenade_id))
    {
        std::unique_ptr<Node3D> pin = GrenadeModels::pin(grenade_id);
        if (!pin)
        {
            pin = fallback_pin();
        }
        pin->set_position(GrenadeModels::pin_offset(grenade_id));
        _pin = static_cast<Node3D*>(add_child(std::move(pin)));
    }
    _sample();
}

void GrenadeHeld::_sample()
{
    // Ring buffer with _sample_head at the oldest entry. While it fills, the head stays put and
    // the count grows; once full, the oldest slot is overwritten and the head moves on. With a
    // capacity of 4, the fifth sample lands in slot 0 and slot 1 becomes the oldest.
    const Sample s{global_position(), _clock};
    if (_sample_count < MAX_SAMPLES)
    {
        _samples[(_sample_head + _sample_count) % MAX_SAMPLES] = s;
        ++_sample_count;
    }
    else
    {
        _samples[_sample_head] = s;
        _sample_head = (_sample_head + 1) % MAX_SAMPLES;
    }
}

void GrenadeHeld::_physics_process(double delta)
{
    if (state == State::DONE)
    {
        return;
    }
    // The clock sums physics deltas, so sample times follow simulated steps and not wall time.
    _clock += delta;
    _grace = std::max(0.0, _grace - delta);
    _sample();
    Node3D* ph = pin_hand.get();
    // The distance runs from the hand to the pin's seat, not to the pin, which travels with the
    // hand. An active PlayerLock only holds the pull back: if the hand is still far enough away
    // when it ends, the next step pulls the pin.
    if (state == State::HELD && ph != nullptr && _pin &&
        (ph->global_position() - _seat_world()).length() >= PIN_PULL_DISTANCE && !PlayerLock::active(this))
    {
        _pull_pin();
    }
}

Vector3 GrenadeHeld::_seat_world() const
{
    return global_transform().xform(GrenadeModels::pin_offset(grenade_id));
}

bool GrenadeHeld::has_pin_on_body() const
{
    return _pin && _pin->parent() == this;
}

Vector3 GrenadeHeld::pin_world_position() const
{
    return has_pin_on_body() ? _pin->global_position() : _seat_world();
}

bool GrenadeHeld::try_grab_pin(Node3D* h)
{
    // The holding hand can't take its own pin, and a pin already in a hand can't be taken again
    // until that hand lets go.
    if (state != State::HELD || h == nullptr || h == hand.get() || pin_hand || !has_pin_on_body() ||
        (h->global_position() - pin_world_position()).length() > PIN_GRAB_RADIUS)
    {
        return false;
    }
    pin_hand = h;
    // The world pose is saved and restored around the reparent, so the pin doesn't jump when its
    // parent changes.
    const Transform3D pose = _pin->global_transform();
    _pin->reparent(h);
    _pin->set_global_transform(pose);
    GrenadeRig::pulse(h, 0.3, 0.05);
    return true;
}

void GrenadeHeld::_pull_pin()
{
    // Armed before any outside call, so handlers run by consume_local already see the new state.
    // The stock is used up here, at the pull, and not at the throw.
    state = State::ARMED;
    // The new stock's handlers may free this grenade, its hand or the hub; nothing is sent for it then.
    const engine::ObjectRef<GrenadeHeld> self(this);
    if (GrenadeWorld* world = GrenadeWorld::find(get_tree()))
    {
        world->consume_local(grenade_id);
        if (!self)
        {
            return;
        }
    }
    if (CombatNet* net = root_combat_net(this))
    {
        (void)net->send_grenade_pin(grenade_id);
    }
    if (GrenadeRig* rig = _rig.get())
    {
        rig->play_sfx("pin", global_position());
    }
    GrenadeRig::pulse(hand.get(), 0.7, 0.08);
    GrenadeRig::pulse(pin_hand.get(), 0.7, 0.08);
}

void GrenadeHeld::hand_trigger_pressed(const Node3D* h)
{
    // Works once per grenade, and only after the pin is out. The throw in _release doesn't depend
    // on it: an armed grenade is thrown with or without this step.
    if (h == nullptr || h != hand.get() || state != State::ARMED || lever_released)
    {
        return;
    }
    lever_released = true;
    if (CombatNet* net = root_combat_net(this))
    {
        (void)net->send_grenade_lever(grenade_id);
    }
    if (GrenadeRig* rig = _rig.get())
    {
        rig->play_sfx("lever", global_position());
    }
    GrenadeRig::pulse(hand.get(), 0.5, 0.06);
}

void GrenadeHeld::hand_grip_released(const Node3D* h)
{
    if (h == nullptr || state == State::DONE)
    {
        return;
    }
    // A release by the holding hand during the grace time is dropped, not postponed; the grenade
    // stays held until another release arrives. The pin hand is not affected.
    if (h == hand.get() && _grace > 0.0)
    {
        return;
    }
    if (h == pin_hand.get())
    {
        pin_hand.reset();
        // Letting go before the pull puts the pin back in its seat, where it can be grabbed again.
        // After the pull the loose pin is freed. Neither case releases the grenade itself.
        if (state == State::HELD && _pin)
        {
            _pin->reparent(this);
            _pin->set_transform(Transform3D{engine::Basis::IDENTITY, GrenadeModels::pin_offset(grenade_id)});
        }
        else if (_pin)
        {
            _pin->queue_free();
            _pin.reset();
        }
        return;
    }
    if (h == hand.get())
    {
        _release();
    }
}

void GrenadeHeld::_release()
{
    if (state == State::DONE)
    {
        return;
    }
    const bool armed = state == State::ARMED;
    const Vector3 origin = global_position();
    const Vector3 velocity = hand_velocity();
    // Origin and velocity are read first, then the state is closed, so a nested release from the
    // calls below returns at once. The network message and the local ghost get the same two
    // values.
    state = State::DONE;
    const engine::ObjectRef<GrenadeHeld> self(this);
    if (armed)
    {
        if (CombatNet* net = root_combat_net(this))
        {
            (void)net->send_grenade_throw(grenade_id, origin, velocity);
        }
        if (GrenadeWorld* world = GrenadeWorld::find(get_tree()))
        {
            world->spawn_ghost(grenade_id, origin, velocity);
        }
        GrenadeRig::pulse(hand.get(), 0.4, 0.05);
    }
    else if (GrenadeRig* rig = _rig.get())
    {
        rig->on_unarmed_release(this, origin, velocity);
    }
    if (!self)
    {
        return;
    }
    // A pin held by the other hand is not a child of this node, so freeing the grenade would leave
    // it behind.
    if (_pin && !has_pin_on_body())
    {
        _pin->queue_free();
        _pin.reset();
    }
    released.emit(this, armed);
    if (self)
    {
        queue_free();
    }
}

void GrenadeHeld::_exit_tree()
{
    // A pin in the other hand goes with the grenade; a move of the grenade keeps it.
    if (!is_moving() && _pin && !has_pin_on_body())
    {
        _pin->queue_free();
        _pin.reset();
        pin_hand.reset();
    }
}

void GrenadeHeld::discard()
{
    // Ends the grenade without a throw, a network message or the released signal. DONE also stops
    // sampling and grip handling until the node is freed.
    state = State::DONE;
    if (_pin && !has_pin_on_body())
    {
        _pin->queue_free();
        _pin.reset();
    }
    queue_free();
}

Vector3 GrenadeHeld::hand_velocity() const
{
    if (_sample_count < MIN_SAMPLES)
    {
        return {};
    }
    const auto at = [this](int i) -> const Sample& {
        return _samples[(_sample_head + i) % MAX_SAMPLES];
    };
    const Sample& newest = at(_sample_count - 1);
    int i0 = _sample_count - 1;
    // Walks back to the oldest sample still inside the window; the small tolerance keeps a sample
    // on its edge from being lost to rounding in the summed clock. The result is the average over
    // that span: 0.2 m in 0.05 s gives 4 m/s, before the cap.
    while (i0 > 0 && newest.t - at(i0 - 1).t <= VELOCITY_WINDOW_S + 1e-9)
    {
        --i0;
    }
    const double dt = newest.t - at(i0).t;
    // If no earlier sample fits the window, i0 stays on the newest and dt is 0. Too short a span
    // counts as no motion instead of being divided by.
    if (dt < MIN_VELOCITY_DT_S)
    {
        return {};
    }
    Vector3 v = (newest.pos - at(i0).pos) / dt;
    if (v.length() > MAX_THROW_SPEED)
    {
        v = v.normalized() * MAX_THROW_SPEED;
    }
    return v;
}

// --- MineHeld ---

std::unique_ptr<MineHeld> MineHeld::create(GrenadeRig* rig, Node3D* hand)
{
    auto mine = std::make_unique<MineHeld>();
    mine->set_name("MineHeld");
    mine->hand = hand;
    mine->_rig = rig;
    return mine;
}

void MineHeld::_enter_tree()
{
    if (_entered)
    {
        return;
    }
    _entered = true;
    // Unlike GrenadeHeld, the mine doesn't move itself under the hand, so this offset is relative
    // to whatever parent it was added to.
    set_position(HAND_OFFSET);
    std::unique_ptr<Node3D> model = GrenadeRig::mine_model(get_tree());
    model->set_scale(model->scale() * HAND_SCALE);
    add_child(std::move(model));
}

std::optional<MineHeld::Ground> MineHeld::find_ground() const
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return std::nullopt;
    }
    engine::RayQuery query;
    // The ray starts above the mine, so one dipped slightly into the ground can still find the
    // surface, and ends PLACE_MAX_HEIGHT_M below the mine. With 0.2 up and 1.0 down, a mine at
    // height 1.5 is checked from 1.7 to 0.5.
    query.from = global_position() + Vector3{0.0, PLACE_RAY_UP_M, 0.0};
    query.to = query.from - Vector3{0.0, PLACE_RAY_UP_M + PLACE_MAX_HEIGHT_M, 0.0};
    query.collide_with_bodies = true;
    query.collide_with_areas = false;
    const engine::RayHit hit = engine::PhysicsSpace::of(*tree).intersect_ray(query);
    // A non-static body hit first means no ground; the ray doesn't look for a floor behind it.
    if (!hit.hit || hit.collider_kind != engine::BodyKind::STATIC)
    {
        return std::nullopt;
    }
    return Ground{hit.position, hit.normal};
}

void MineHeld::hand_grip_released(const Node3D* h)
{
    if (h == nullptr || h != hand.get() || done)
    {
        return;
    }
    // Each mine gets one attempt: with no ground, no network or a failed send, it is still
    // released and freed, with placed as false.
    done = true;
    bool placed = false;
    // The new stock's handlers may free this mine, its hand or the hub; it is not announced then.
    const engine::ObjectRef<MineHeld> self(this);
    if (const std::optional<Ground> ground = find_ground())
    {
        if (CombatNet* net = root_combat_net(this))
        {
            placed = net->send_mine_place(ground->position, ground->normal);
        }
    }
    // Stock is used up only after the placement was sent, so a failed attempt costs nothing.
    if (placed)
    {
        if (GrenadeWorld* world = GrenadeWorld::find(get_tree()))
        {
            world->consume_local(MINE_ID);
            if (!self)
            {
                return;
            }
        }
    }
    GrenadeRig::pulse(hand.get(), placed ? 0.5 : 0.2, placed ? 0.1 : 0.05);
    released.emit(this, placed);
    if (self)
    {
        queue_free();
    }
}

void MineHeld::discard()
{
    done = true;
    queue_free();
}

}  // namespace game
