// GrenadeRig: binding, the pouch and its slots, taking, putting back, dropping and emptying the hands.
#include "game/effects/grenade_rig.h"

#include "engine/core/scene_tree.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_shape.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/label_3d.h"
#include "engine/scene/model_scene.h"
#include "engine/scene/resource_cache.h"
#include "engine/xr/xr_controller_3d.h"
#include "game/effects/effect_lookup.h"
#include "game/effects/grenade_fx.h"
#include "game/effects/grenade_held.h"
#include "game/effects/grenade_models.h"
#include "game/effects/mine_world.h"
#include "game/net/combat_net.h"
#include "game/player/rig_nodes.h"
#include "game/weapons/dropped_weapon.h"
#include "game/weapons/grab_arbiter.h"

#include <array>
#include <limits>

namespace game {

using engine::Node3D;
using engine::Vector3;
using engine::XRController3D;

namespace {

// Lets the two hands take grenades and the mine from a pouch that shows the current stock, and
// passes button events on to whatever the hands hold. _process() retries _try_bind() until both
// controllers and the world exist; after that the work is driven by signals. A grip near a slot
// only proposes a grab, and _resolve() decides in a deferred call whether it won. _held and
// _held_mines map a hand's object id to its item by reference, while the hand node owns the item.
// Handlers may free objects in the middle of a call, so references are tested again after such
// calls.
constexpr std::string_view GRIP_CLICK = "grip_click";
constexpr std::string_view TRIGGER_CLICK = "trigger_click";

// Puts a multiplication sign before the number: 3 becomes "×3".
std::string count_text(int count)
{
    return "\u00d7" + std::to_string(count);
}

}  // namespace

GrenadeRig::GrenadeRig()
    : Node3D(NODE_NAME)
{
}

GrenadeRig::~GrenadeRig() = default;

void GrenadeRig::_enter_tree()
{
    add_to_group(GROUP);
    // Polling is needed only until the binding is made, so a bound rig that enters the tree again
    // stays idle.
    set_process(!_bound);
}

void GrenadeRig::_process(double delta)
{
    (void)delta;
    _try_bind();
}

// Changes nothing until both hands and the world are found, so a failed try leaves no half-made
// binding and can be repeated in the next frame.
void GrenadeRig::_try_bind()
{
    if (_bound)
    {
        set_process(false);
        return;
    }
    engine::Node* hub = parent();
    engine::Node* origin = hub != nullptr ? hub->find_child(NODE_XR_ORIGIN) : nullptr;
    auto* left = origin != nullptr ? origin->find_child<XRController3D>(NODE_LEFT_HAND) : nullptr;
    auto* right = origin != nullptr ? origin->find_child<XRController3D>(NODE_RIGHT_HAND) : nullptr;
    GrenadeWorld* world = GrenadeWorld::find(get_tree());
    if (left == nullptr || right == nullptr || world == nullptr)
    {
        return;
    }
    left_hand = left;
    right_hand = right;
    _world = world;
    for (XRController3D* hand : {left, right})
    {
        // The captured raw pointer is the controller whose own signal is being connected, so it is
        // alive when the handler starts.
        hand->button_pressed.connect(this, [this, hand](const std::string& action) {
            if (action == GRIP_CLICK)
            {
                _on_grip_pressed(hand);
            }
            else if (action == TRIGGER_CLICK)
            {
                _on_trigger_pressed(hand);
            }
        });
        hand->button_released.connect(this, [this, hand](const std::string& action) {
            if (action == GRIP_CLICK)
            {
                _on_grip_released(hand);
            }
        });
    }
    world->stock_changed.connect(this, &GrenadeRig::_refresh);
    Node3D* belt = dynamic_cast<Node3D*>(get_tree()->first_node_in_group("hip_belt"));
    // Without a belt the pouch hangs on the rig itself, at its origin instead of SLOT_LOCAL.
    Node3D* holder = belt != nullptr ? belt : this;
    auto* pouch = holder->create_child<Node3D>(std::string(POUCH_NAME));
    pouch->set_position(belt != nullptr ? SLOT_LOCAL : Vector3{});
    _pouch = pouch;
    _bound = true;
    set_process(false);
    if (CombatNet* net = root_combat_net(this))
    {
        net->death_received.connect(this, [this](int64_t, double) { drop_all(); });
        net->respawned_received.connect(this, [this](const Vector3&, int64_t) { drop_all(); });
    }
    // The signal reports only later changes, so the stock that exists at binding is shown here
    // once.
    _refresh(world->stock());
}

// Needs a live _pouch, which _refresh() tests first. Both model sources fall back to a simple mesh
// and do not return null, so the model is used without a test.
Node3D* GrenadeRig::_make_slot(const std::string& id)
{
    auto* slot = _pouch->create_child<Node3D>("Slot_" + id);
    std::unique_ptr<Node3D> model =
        id == MineHeld::MINE_ID ? mine_model(get_tree()) : GrenadeModels::body(id);
    const double scale = id == MineHeld::MINE_ID ? MINE_SLOT_SCALE : SLOT_SCALE;
    // Multiplies the scale the model came with instead of replacing it, so a root scale from the
    // file is kept.
    model->set_scale(model->scale() * scale);
    slot->add_child(std::move(model));
    auto* label = slot->create_child<engine::Label3D>("Count");
    label->set_billboard(engine::StandardMaterial3D::BillboardMode::ENABLED);
    label->set_pixel_size(0.0012);
    label->set_font_size(32);
    label->set_position({0.0, 0.1, 0.0});
    label->set_visible(false);
    _slots.emplace_back(id, slot);
    return slot;
}

// Brings the slots in line with the stock: removes those that ran out, reuses those that stay and
// builds the new ones. Ids outside POUCH_ORDER, apart from the mine, get no slot.
void GrenadeRig::_refresh(const GrenadeStock& stock)
{
    if (!_pouch)
    {
        return;
    }
    const auto count = [&stock](std::string_view id) {
        const auto it = stock.find(id);
        return it != stock.end() ? it->second : 0;
    };
    std::vector<std::string> ids;
    for (std::string_view id : GrenadeModels::POUCH_ORDER)
    {
        if (count(id) > 0)
        {
            ids.emplace_back(id);
        }
    }
    const bool mine = count(MineHeld::MINE_ID) > 0;
    // queue_free() removes the node later, so the entry must go now, or place() would find the
    // dying slot again. An entry whose node is already gone is erased too, and place() then builds
    // a fresh one.
    std::erase_if(_slots, [&](auto& slot) {
        const bool keep =
            slot.first == MineHeld::MINE_ID ? mine : std::ranges::find(ids, slot.first) != ids.end();
        if (!keep && slot.second)
        {
            slot.second->queue_free();
        }
        return !keep || !slot.second;
    });
    const auto place = [&](const std::string& id, const Vector3& at) {
        Node3D* slot = slot_node(id);
        if (slot == nullptr)
        {
            slot = _make_slot(id);
        }
        slot->set_position(at);
        if (auto* label = slot->find_child<engine::Label3D>("Count"))
        {
            label->set_text(count_text(count(id)));
            // The number appears from two pieces on; a single one is shown by its model alone.
            label->set_visible(count(id) > 1);
        }
    };
    const double n = static_cast<double>(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
    {
        // Centres the row on the pouch: three ids get the factors -1, 0 and 1 times SLOT_SPACING,
        // two get -0.5 and 0.5. The mine is not part of n and has its own fixed offset.
        place(ids[i], {(static_cast<double>(i) - (n - 1.0) / 2.0) * SLOT_SPACING, 0.0, 0.0});
    }
    if (mine)
    {
        place(std::string(MineHeld::MINE_ID), MINE_SLOT_OFFSET);
    }
    _pouch->set_visible(!ids.empty() || mine);
}

// The order is that in which the slots were made, not POUCH_ORDER, because a new slot is appended
// at the end.
std::vector<std::string> GrenadeRig::slot_ids() const
{
    std::vector<std::string> out;
    for (const auto& [id, node] : _slots)
    {
        if (node)
        {
            out.push_back(id);
        }
    }
    return out;
}

Node3D* GrenadeRig::slot_node(std::string_view grenade_id) const
{
    for (const auto& [id, node] : _slots)
    {
        if (id == grenade_id)
        {
            return node.get();
        }
    }
    return nullptr;
}

// A lookup that also cleans up: an entry whose grenade was freed or is DONE is erased, and the
// hand counts as empty. An iterator to that entry is invalid afterwards, so do not call this while
// looping over _held.
GrenadeHeld* GrenadeRig::held_in(const engine::Node* hand)
{
    if (hand == nullptr)
    {
        return nullptr;
    }
    const auto it = _held.find(hand->object_id());
    if (it == _held.end())
    {
        return nullptr;
    }
    if (!it->second || it->second->state == GrenadeHeld::State::DONE)
    {
        _held.erase(it);
        return nullptr;
    }
    return it->second.get();
}

MineHeld* GrenadeRig::mine_in(const engine::Node* hand)
{
    if (hand == nullptr)
    {
        return nullptr;
    }
    const auto it = _held_mines.find(hand->object_id());
    if (it == _held_mines.end())
    {
        return nullptr;
    }
    if (!it->second || it->second->done)
    {
        _held_mines.erase(it);
        return nullptr;
    }
    return it->second.get();
}

// Applies the same tests as held_in() and mine_in() but leaves stale entries in place, which lets
// it be const.
bool GrenadeRig::hand_is_busy(const engine::Node* hand) const
{
    if (hand == nullptr)
    {
        return false;
    }
    const auto g = _held.find(hand->object_id());
    if (g != _held.end() && g->second && g->second->state != GrenadeHeld::State::DONE)
    {
        return true;
    }
    const auto m = _held_mines.find(hand->object_id());
    return m != _held_mines.end() && m->second && !m->second->done;
}

Node3D* GrenadeRig::_other(const engine::Node* hand) const
{
    if (hand == left_hand.get())
    {
        return right_hand.get();
    }
    if (hand == right_hand.get())
    {
        return left_hand.get();
    }
    return nullptr;
}

void GrenadeRig::_on_grip_pressed(XRController3D* hand)
{
    Node3D* other = _other(hand);
    // The pin goes first: if this hand takes it from the grenade in the other hand, the press is
    // used up and no slot is considered.
    if (GrenadeHeld* other_grenade = held_in(other); other_grenade != nullptr && held_in(hand) == nullptr &&
                                                     mine_in(hand) == nullptr &&
                                                     other_grenade->try_grab_pin(hand))
    {
        return;
    }
    if (held_in(hand) != nullptr || mine_in(hand) != nullptr || HandOccupancy::weapon_held_by(hand) ||
        !_world)
    {
        return;
    }
    const Vector3 at = hand->global_position();
    const std::pair<std::string, engine::ObjectRef<Node3D>>* best = nullptr;
    double best_d = std::numeric_limits<double>::infinity();
    for (const auto& slot : _slots)
    {
        // A slot waiting for deletion still has a position, so it must be passed over here.
        if (!slot.second || slot.second->is_queued_for_deletion())
        {
            continue;
        }
        const double d = (slot.second->global_position() - at).length();
        // With equal distances the earlier slot wins.
        if (d < best_d)
        {
            best_d = d;
            best = &slot;
        }
    }
    if (best == nullptr || !(best_d <= TAKE_RADIUS))
    {
        return;
    }
    GrabArbiter::propose(hand, KIND, best_d);
    const engine::ObjectRef<XRController3D> hand_ref(hand);
    // Proposal and decision are split so that other proposals for the same press can come in
    // before the winner is asked for. The id is copied because `best` points into _slots, which
    // may change before the call runs, and the hand travels as a reference because it may be freed
    // by then.
    get_tree()->call_deferred(this, [this, hand_ref, id = best->first] { _resolve(hand_ref, id); });
}

void GrenadeRig::_resolve(const engine::ObjectRef<XRController3D>& hand_ref, const std::string& id)
{
    XRController3D* hand = hand_ref.get();
    // Repeats the tests of the press, since the hand may have been freed or filled and the stock
    // used up in between. The null test must stay first, as the later ones use the hand.
    if (hand == nullptr || held_in(hand) != nullptr || mine_in(hand) != nullptr ||
        HandOccupancy::weapon_held_by(hand) || !GrabArbiter::winner(hand, KIND) || !_world ||
        _world->count_of(id) < 1)
    {
        return;
    }
    if (id == MineHeld::MINE_ID)
    {
        (void)take_mine(hand);
    }
    else
    {
        (void)take(hand, id);
    }
}

void GrenadeRig::_on_grip_released(XRController3D* hand)
{
    // A release's handlers may free this rig, a hand or the hub.
    const engine::ObjectRef<GrenadeRig> self(this);
    const engine::ObjectRef<XRController3D> released(hand);
    const std::array<engine::ObjectRef<Node3D>, 2> hands{engine::ObjectRef<Node3D>(left_hand.get()),
                                                         engine::ObjectRef<Node3D>(right_hand.get())};
    // Both hands are asked, because the opened hand may hold the grenade itself or only the pin of
    // the one in the other hand. Each grenade is told which hand opened and sorts that out.
    for (const engine::ObjectRef<Node3D>& h : hands)
    {
        // Tested in every round, because the release handled in the round before may have freed
        // the rig or the hand.
        if (!self || !released)
        {
            return;
        }
        if (GrenadeHeld* grenade = held_in(h.get()))
        {
            grenade->hand_grip_released(hand);
        }
    }
    if (!self || !released)
    {
        return;
    }
    if (MineHeld* mine = mine_in(hand))
    {
        mine->hand_grip_released(hand);
    }
}

void GrenadeRig::_on_trigger_pressed(XRController3D* hand)
{
    if (GrenadeHeld* grenade = held_in(hand))
    {
        grenade->hand_trigger_pressed(hand);
    }
}

// Tests neither stock nor occupancy; _resolve() does so before calling. The hand must be empty,
// because its entry in _held is overwritten.
GrenadeHeld* GrenadeRig::take(Node3D* hand, std::string_view grenade_id)
{
    if (hand == nullptr)
    {
        return nullptr;
    }
    auto* grenade =
        static_cast<GrenadeHeld*>(hand->add_child(GrenadeHeld::create(this, grenade_id, hand, _other(hand))));
    _held[hand->object_id()] = grenade;
    const engine::ObjectId hand_id = hand->object_id();
    grenade->released.connect(this, [this, hand_id](GrenadeHeld* g, bool) {
        const auto it = _held.find(hand_id);
        // Erases the entry only while it still refers to this grenade, so one taken into the same
        // hand since then stays registered.
        if (it != _held.end() && it->second.get() == g)
        {
            _held.erase(it);
        }
    });
    // Sound and pulse come before the emit, since afterwards the hand or the rig may be gone.
    play_sfx("take", hand->global_position());
    pulse(hand, 0.3, 0.05);
    // Its handlers may free the grenade, the hand, this rig or the hub.
    const engine::ObjectRef<GrenadeHeld> taken(grenade);
    grenade_taken.emit(std::string(grenade_id), hand);
    // Null here means that a handler of grenade_taken freed the grenade, not that taking it
    // failed.
    return taken.get();
}

MineHeld* GrenadeRig::take_mine(Node3D* hand)
{
    if (hand == nullptr)
    {
        return nullptr;
    }
    auto* mine = static_cast<MineHeld*>(hand->add_child(MineHeld::create(this, hand)));
    _held_mines[hand->object_id()] = mine;
    const engine::ObjectId hand_id = hand->object_id();
    const engine::ObjectRef<Node3D> hand_ref(hand);
    // Runs for a placed mine and a returned one alike, as the flag is ignored. The hand is held by
    // reference and its id is kept apart, so the entry can be erased even after the hand is gone,
    // and only the sound is left out.
    mine->released.connect(this, [this, hand_id, hand_ref](MineHeld* m, bool) {
        const auto it = _held_mines.find(hand_id);
        if (it != _held_mines.end() && it->second.get() == m)
        {
            _held_mines.erase(it);
        }
        _send_mine_state("holster", "hip_l");
        if (Node3D* h = hand_ref.get())
        {
            play_sfx("take", h->global_position());
        }
    });
    _send_mine_state("hand", "");
    play_sfx("take", hand->global_position());
    pulse(hand, 0.3, 0.05);
    return mine;
}

// Without a combat net nothing is sent, and the result of sending is ignored.
void GrenadeRig::_send_mine_state(const std::string& state, const std::string& slot)
{
    if (CombatNet* net = root_combat_net(this))
    {
        (void)net->send_weapon_state(std::string(MineHeld::MINE_ID), state, slot);
    }
}

void GrenadeRig::drop_all()
{
    // The map is moved out first, so code that runs during discard() and looks up or changes _held
    // cannot disturb this loop. The clear() after it is needed because a moved-from container is
    // only guaranteed to be valid, not empty.
    auto held = std::move(_held);
    _held.clear();
    for (auto& [id, grenade] : held)
    {
        if (grenade)
        {
            grenade->discard();
        }
    }
    auto mines = std::move(_held_mines);
    _held_mines.clear();
    for (auto& [id, mine] : mines)
    {
        if (mine)
        {
            mine->discard();
        }
    }
}

// Ends in one of three ways: nothing without a grenade or tree, only a sound near the pouch, or
// else a falling body that is removed after DROP_LIFETIME_S.
void GrenadeRig::on_unarmed_release(GrenadeHeld* grenade, const Vector3& origin, const Vector3& vel)
{
    engine::SceneTree* tree = get_tree();
    if (grenade == nullptr || tree == nullptr)
    {
        return;
    }
    // The radius itself still counts as put back. If the pouch is gone, the grenade is dropped
    // wherever the hand is.
    if (_pouch && (origin - _pouch->global_position()).length() <= RETURN_RADIUS)
    {
        play_sfx("take", origin);
        return;
    }
    auto body = std::make_unique<engine::RigidBody>(DROPPED_NAME);
    body->set_collision_layer(DroppedWeapon::DROPPED_LAYER);
    body->set_collision_mask(DroppedWeapon::GROUND_LAYER | DroppedWeapon::WELT_LAYER);
    body->set_mass(DROP_MASS_KG);
    body->create_child<engine::CollisionShape>("Shape")->set_shape(
        engine::PhysicsShape::sphere(DROP_RADIUS_M));
    body->add_child(GrenadeModels::body(grenade->grenade_id));
    // Added to the root and not to the hand or rig, so the body neither moves with them nor goes
    // away with them. Position and velocity follow once it is in the tree, because they are meant
    // in world space.
    auto* added = static_cast<engine::RigidBody*>(tree->root()->add_child(std::move(body)));
    added->set_global_position(origin);
    added->set_linear_velocity(vel * DROP_VELOCITY_FACTOR);
    const engine::ObjectRef<engine::RigidBody> ref(added);
    // The timer keeps a reference, since the body may be gone before the time is up.
    tree->create_timer(DROP_LIFETIME_S, nullptr, [ref] {
        if (engine::RigidBody* b = ref.get())
        {
            b->queue_free();
        }
    });
}

void GrenadeRig::play_sfx(std::string_view what, const Vector3& at)
{
    // Looked up on first use and again whenever the reference has become empty.
    if (!_fx)
    {
        _fx = GrenadeFX::pool_for(get_tree());
    }
    GrenadeFX* fx = _fx.get();
    if (fx == nullptr)
    {
        return;
    }
    if (what == "pin")
    {
        fx->pin_sound(at);
    }
    else if (what == "lever")
    {
        // "lever" and "take" share one sound and differ only in the last two arguments; an unknown
        // name plays nothing.
        fx->_play(SFX_SOUND, at, 0.0, 1.35, -4.0);
    }
    else if (what == "take")
    {
        fx->_play(SFX_SOUND, at, 0.0, 0.7, -14.0);
    }
}

void GrenadeRig::pulse(engine::Node* hand, double amplitude, double duration_s)
{
    // The cast gives null for a null hand and for a plain node, so both are skipped without a
    // pulse.
    if (auto* controller = dynamic_cast<XRController3D*>(hand))
    {
        controller->trigger_haptic_pulse("haptic", 0.0, amplitude, duration_s, 0.0);
    }
}

// Any step that fails, from a missing tree to a failed instance, falls through to the cylinder, so
// the result is not null. Both ways name the node "Model".
std::unique_ptr<Node3D> GrenadeRig::mine_model(engine::SceneTree* tree)
{
    if (tree != nullptr)
    {
        auto& cache = tree->extension<engine::ResourceCache>();
        if (cache.exists(MineWorld::MODEL_PATH))
        {
            if (auto model = cache.load_model(MineWorld::MODEL_PATH))
            {
                if (std::unique_ptr<Node3D> instance = model->instantiate())
                {
                    instance->set_name("Model");
                    return instance;
                }
            }
        }
    }
    auto mesh = std::make_unique<engine::MeshInstance3D>("Model");
    mesh->set_mesh(std::make_shared<engine::CylinderMesh>(0.08, 0.08, 0.05, 16, 1));
    return mesh;
}

}  // namespace game
