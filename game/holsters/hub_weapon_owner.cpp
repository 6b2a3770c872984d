/*
 * Runs the life of a loadout weapon on a hand controller: building it for its slot, hanging it
 * into a holster or drawing it from the belt, firing it and letting it go. Whichever way the
 * weapon comes in, it gets its sound and its signal hooks here, and from then on its fire and drop
 * signals drive the owner. Call setup first, since the busy flag, the wrist menu check and the hub
 * range all go through the hub handle it stores. What owners share, the context and the busy
 * flags, lives as metadata on the hub node. The rifle and pistol classes at the end supply the
 * building, the hub shot and the log lines.
 */
#include "game/holsters/hub_weapon_owner.h"

#include "engine/audio/audio_loader.h"
#include "engine/audio/audio_server.h"
#include "engine/audio/audio_stream_player_3d.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/scene/resource_cache.h"
#include "engine/xr/xr_controller_3d.h"
#include "game/catalog/game_package.h"
#include "game/catalog/weapon_registry.h"
#include "game/holsters/holster.h"
#include "game/holsters/hub_services.h"
#include "game/holsters/loadout_stow.h"
#include "game/net/combat_net.h"
#include "game/player/hip_belt.h"
#include "game/player/rig_nodes.h"
#include "game/player/settings.h"
#include "game/player/wrist_menu_control.h"
#include "game/weapons/ballistics.h"
#include "game/weapons/grab_arbiter.h"
#include "game/weapons/loadout_store.h"
#include "game/weapons/m40_weapon.h"
#include "game/weapons/pistol_weapon.h"
#include "game/weapons/weapon_node.h"

#include <cmath>

namespace game {

using engine::Node;
using engine::Node3D;
using engine::Transform3D;
using engine::Vector3;

namespace {

constexpr std::string_view COMBAT_NET = "CombatNet";

// Metadata key on the hub for one slot kind: "rifle" gives "slot_busy_rifle". Owners of the same
// kind under one hub therefore read and write the same flag.
std::string busy_key(std::string_view kind)
{
    return "slot_busy_" + std::string(kind);
}

}  // namespace

// --- HubWeaponOwner ---

HubWeaponOwner::HubWeaponOwner(std::string_view name)
    : engine::Node3D(name)
{
}

void HubWeaponOwner::_enter_tree()
{
    add_to_group(GROUP);
}

void HubWeaponOwner::_ready()
{
    // The shot sound player belongs to the owner; a scene that brings none gets a plain one.
    if (sound_player() == nullptr)
    {
        create_child<engine::AudioStreamPlayer3D>(_sound_node());
    }
    _set_placeholder_visible(show_placeholder);
}

// Looked up by name at each call, so no pointer to the player is kept that could go stale.
engine::AudioStreamPlayer3D* HubWeaponOwner::sound_player() const
{
    return find_child<engine::AudioStreamPlayer3D>(_sound_node());
}

// Null when the parent is not an XR controller; the grip connection and the haptic pulse are then
// skipped.
Node3D* HubWeaponOwner::hand() const
{
    return dynamic_cast<engine::XRController3D*>(parent());
}

// The handle is weak, so a weapon freed elsewhere reads as null here without any call to
// clear_weapon. It is also set while the weapon hangs in a holster: a non-null result does not
// mean it is in the hand, `equipped` tells that.
WeaponNode* HubWeaponOwner::current_weapon() const
{
    return _weapon.get();
}

void HubWeaponOwner::_set_placeholder_visible(bool visible)
{
    if (auto* model = find_child<Node3D>(_placeholder_node()))
    {
        model->set_visible(visible);
    }
}

void HubWeaponOwner::setup(Node3D* hub)
{
    _hub = hub;
    // Dropped before the lookup so that a null hub does not leave the previous hub's range in
    // place.
    _range.reset();
    if (hub != nullptr)
    {
        _range = hub->get_node(NODE_RANGE_BALLISTICS);
    }
    if (auto* controller = dynamic_cast<engine::XRController3D*>(parent()))
    {
        // Setup may run again for another hub. A second connection would run the belt draw twice
        // for one grip press.
        if (!controller->button_pressed.is_connected(this))
        {
            controller->button_pressed.connect(this, &HubWeaponOwner::_on_hand_button);
        }
    }
}

// Writes the context to three places: the own field as a fallback, the hub's metadata that
// world_context prefers, and the preview flag of a weapon already built. Weapons built later take
// the flag from world_context.
void HubWeaponOwner::set_context(std::string_view c)
{
    context = c;
    Node* hub = _hub.get();
    if (hub == nullptr)
    {
        // Before setup: the hub is the XR origin's parent.
        for (Node* n = parent(); n != nullptr; n = n->parent())
        {
            if (n->name() == NODE_XR_ORIGIN)
            {
                hub = n->parent();
                break;
            }
        }
    }
    if (hub != nullptr)
    {
        // Shared by all owners under this hub: setting "match" through one of them makes the
        // others report "match" too, even while their own field still says "hub".
        hub->set_meta(HUB_META_CONTEXT, std::string(c));
    }
    if (WeaponNode* weapon = current_weapon())
    {
        weapon->local_preview = c != CONTEXT_MATCH;
    }
}

// The hub's value wins over the own field, which counts only while there is no hub or the hub
// carries no such metadata.
std::string HubWeaponOwner::world_context() const
{
    if (const Node* hub = _hub.get(); hub != nullptr && hub->has_meta(HUB_META_CONTEXT))
    {
        return hub->get_meta(HUB_META_CONTEXT, "").as_string(context);
    }
    return context;
}

std::string HubWeaponOwner::weapon_id() const
{
    return LoadoutStore::slot_id(slot_kind());
}

// Has no effect on the owner's state: an empty slot or an unknown id is logged and left. The
// replacement for an unknown id is chosen later, in _build_weapon.
void HubWeaponOwner::apply_loadout()
{
    const std::string slot(slot_kind());
    const std::string id = weapon_id();
    if (id.empty())
    {
        engine::log_info("HUB: Loadout-Slot '" + slot + "' → bewusst keine Waffe");
        return;
    }
    const WeaponRegistry::DefPtr def = WeaponRegistry::has_def(id) ? WeaponRegistry::get_def(id) : nullptr;
    if (def == nullptr)
    {
        engine::log_warning("HUB: WeaponDef '" + id + "' fehlt — Slot '" + slot + "' nutzt den Fallback");
        return;
    }
    if (engine::SceneTree* tree = get_tree(); tree != nullptr && !def->model_path.empty())
    {
        // The loaded model is not used here. Loading it now moves the cost away from the moment
        // the weapon is built, and a path the cache does not know is skipped.
        auto& cache = tree->extension<engine::ResourceCache>();
        if (cache.exists(def->model_path))
        {
            (void)cache.load_model(def->model_path);
        }
    }
    engine::log_info("HUB: Loadout-Slot '" + slot + "' → " + id + " (" + def->display_name + ")");
}

// The name sent with a match shot. A held weapon answers with its own fire profile; without one
// the slot's id stands in.
std::string HubWeaponOwner::weapon_profile_name() const
{
    if (const WeaponNode* weapon = current_weapon())
    {
        return weapon->fire_profile_name();
    }
    return weapon_id();
}

Transform3D HubWeaponOwner::muzzle_transform() const
{
    if (const WeaponNode* weapon = current_weapon())
    {
        return weapon->muzzle_transform();
    }
    return transform();
}

// Asks the hub through the WristMenuHost interface. With no hub, a hub without that interface or
// no menu, the answer is false.
bool HubWeaponOwner::_fire_blocked() const
{
    const auto* host = dynamic_cast<const WristMenuHost*>(_hub.get());
    const WristMenuControl* menu = host != nullptr ? host->wrist_menu() : nullptr;
    return menu != nullptr && menu->is_open();
}

std::unique_ptr<WeaponNode> HubWeaponOwner::_instance_scene(std::string_view path) const
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr || !tree->scene_registry().has_scene(path))
    {
        return nullptr;
    }
    std::unique_ptr<Node> node = tree->scene_registry().instantiate(path);
    // The type is checked while `node` still owns the instance, so a scene whose root is not a
    // weapon is destroyed on return. After the check, the static cast on the released pointer is
    // valid.
    if (dynamic_cast<WeaponNode*>(node.get()) == nullptr)
    {
        return nullptr;
    }
    return std::unique_ptr<WeaponNode>(static_cast<WeaponNode*>(node.release()));
}

// Needs an owner without a weapon, in the hand or in a holster, and a non-empty slot id. The
// weapon becomes a child of the owner first, then the holsters are tried in the order given. True
// means that the weapon hangs in one of them and this owner keeps it; `equipped` stays false until
// a hand draws it.
bool HubWeaponOwner::stow_loadout_weapon(const std::vector<Node*>& slots)
{
    if (equipped || current_weapon() != nullptr)
    {
        return false;
    }
    const std::string id = weapon_id();
    if (id.empty())
    {
        return false;
    }
    std::unique_ptr<WeaponNode> built = _build_weapon(id);
    if (built == nullptr)
    {
        return false;
    }
    // Set before add_child, so that code running as the weapon enters the tree already sees the
    // right mode.
    built->local_preview = world_context() != CONTEXT_MATCH;
    auto* weapon = static_cast<WeaponNode*>(add_child(std::move(built)));
    if (weapon == nullptr)
    {
        return false;
    }
    _apply_sound(weapon);
    // Sound and signals come before the stow, because the owner may be gone when try_stow returns.
    _hook(weapon);
    // A stow's slot-state handlers may free this owner, the weapon or any holster (the hub with them).
    const engine::ObjectRef<HubWeaponOwner> self(this);
    const engine::ObjectRef<WeaponNode> built_ref(weapon);
    std::vector<engine::ObjectRef<Holster>> holsters;
    for (Node* entry : slots)
    {
        // Weak references, taken before the first stow: a handler may free holsters further down
        // the list. An entry that is not a holster becomes a null reference and is passed over
        // below.
        holsters.emplace_back(dynamic_cast<Holster*>(entry));
    }
    for (const engine::ObjectRef<Holster>& ref : holsters)
    {
        Holster* holster = ref.get();
        if (holster == nullptr || holster->is_queued_for_deletion() || holster->is_occupied())
        {
            continue;
        }
        // No hand is involved here, so the holster's own position is passed where a release passes
        // the grip position.
        const bool stowed = holster->try_stow(weapon, holster->global_position(), this);
        // The weapon is tested before the owner: once it is gone there is nothing left to hang up,
        // whatever try_stow returned.
        if (!built_ref)
        {
            return false;
        }
        if (!self)
        {
            return stowed;
        }
        if (stowed)
        {
            _weapon = weapon;
            engine::log_info("HUB: Startausrüstung '" + id + "' → " + holster->name());
            return true;
        }
    }
    // No holster took it. `_weapon` was not set yet, so the owner stays empty and a later call can
    // try again.
    weapon->queue_free();
    return false;
}

// The weapon itself goes with the deferred deletion, but the handle is reset at once.
// current_weapon() is thus null right after this call, and a new weapon can be stowed without
// waiting.
void HubWeaponOwner::clear_weapon()
{
    if (WeaponNode* weapon = current_weapon())
    {
        weapon->queue_free();
    }
    _weapon.reset();
    equipped = false;
    _set_busy(false);
}

// Called when a hand takes the weapon over again. Handle, `equipped` and the busy flag are set
// together, so a grip press from now on is turned away in _on_hand_button; the subclass hook runs
// after that and sees the new state.
void HubWeaponOwner::take_back_from_slot(WeaponNode* weapon, Node3D* hand_node)
{
    _weapon = weapon;
    equipped = true;
    _set_busy(true);
    _after_take_back();
    engine::log_info(_take_back_line(weapon != nullptr ? weapon->profile_name() : std::string("Waffe"),
                                     hand_node != nullptr ? hand_node->name() : std::string("?")));
}

void HubWeaponOwner::restart_loadout(engine::SceneTree& tree)
{
    LoadoutStow::restart(tree);
}

// False without a hub or before the flag was first written.
bool HubWeaponOwner::kind_busy() const
{
    const Node* hub = _hub.get();
    return hub != nullptr && hub->get_meta(busy_key(slot_kind()), false).as_bool(false);
}

void HubWeaponOwner::_set_busy(bool busy)
{
    if (Node* hub = _hub.get())
    {
        hub->set_meta(busy_key(slot_kind()), busy);
    }
}

// Ties the weapon to this owner. The gate holds a weak reference, so a weapon that outlives its
// owner gets false from it. The owner's object id is stored on the weapon as a plain number, which
// may outlive the owner as well.
void HubWeaponOwner::_hook(WeaponNode* weapon)
{
    const engine::ObjectRef<HubWeaponOwner> self(this);
    weapon->fire_gate = [self]() {
        const HubWeaponOwner* owner = self.get();
        return owner != nullptr && owner->_fire_blocked();
    };
    weapon->fire_requested.connect(this, &HubWeaponOwner::_on_fire);
    weapon->set_meta(META_SLOT_OWNER, static_cast<int64_t>(object_id()));
    // The drop handler gets the weapon it was bound to as a weak reference, since the owner's
    // current weapon may be another one by the time it runs.
    const engine::ObjectRef<WeaponNode> bound(weapon);
    weapon->dropped.connect(this, [this, bound]() { _on_released(bound); });
}

void HubWeaponOwner::_apply_sound(WeaponNode* weapon)
{
    engine::AudioStreamPlayer3D* player = sound_player();
    if (weapon == nullptr || weapon->weapon_def() == nullptr || player == nullptr)
    {
        return;
    }
    // The player's original volume is saved once. Without it, a second weapon's noise factor would
    // be added on top of the first one's.
    if (!player->has_meta(META_BASE_DB))
    {
        player->set_meta(META_BASE_DB, player->volume_db());
    }
    const double base = player->get_meta(META_BASE_DB, 0.0).as_float(0.0);
    const double noise = weapon->attach_mult("noise");
    // Turns the noise factor into decibels: 0.5 gives about -6 dB, so a base of -3 dB becomes
    // about -9 dB, and 1.0 leaves the base as it is. The logarithm has no finite value at zero and
    // none below it, so such a factor counts as 1.0.
    player->set_volume_db(base + 20.0 * std::log10(noise > 0.0 ? noise : 1.0));
    const std::string& sound = weapon->weapon_def()->sound_path;
    if (!sound.empty() && game_package_has(sound))
    {
        if (const std::optional<std::string> file = game_package_file(sound))
        {
            engine::AudioLoadResult loaded = engine::load_audio_file(*file);
            // A sound that is absent from the package or fails to load leaves the player's present
            // stream in place.
            if (loaded.stream != nullptr)
            {
                player->set_stream(loaded.stream);
            }
        }
    }
}

// The sound plays in both contexts and before the shot is passed on. Origin and direction serve
// the match request; a hub shot starts from the weapon's muzzle transform instead.
void HubWeaponOwner::_on_fire(const Vector3& origin, const Vector3& direction)
{
    _before_shot_sound();
    if (engine::AudioStreamPlayer3D* player = sound_player())
    {
        player->play();
    }
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return;
    }
    if (world_context() == CONTEXT_MATCH)
    {
        // One request per shot; the server resolves pellets and launcher rounds from the profile.
        if (auto* net = dynamic_cast<CombatNet*>(tree->root()->find_child(COMBAT_NET)))
        {
            net->send_fire_request(origin, direction, weapon_profile_name());
        }
        // Leaves even when no CombatNet was found, so a shot in a match never also reaches the hub
        // range.
        return;
    }
    WeaponNode* weapon = current_weapon();
    Node* range = _range.get();
    if (weapon != nullptr && range != nullptr)
    {
        _fire_in_hub(weapon, range);
    }
}

// First half of a release, run inside the weapon's drop signal: it clears the owner's state and
// leaves moving the weapon to _complete_release.
void HubWeaponOwner::_on_released(const engine::ObjectRef<WeaponNode>& bound)
{
    WeaponNode* w = bound.get();
    // If the owner already keeps another weapon, the dropped one must not clear that weapon's
    // state. It is still put away below.
    if (current_weapon() == nullptr || w == current_weapon())
    {
        equipped = false;
        _set_busy(false);
        _weapon.reset();
    }
    // The weapon no longer exists, so there is nothing to stow or lay down. In the hub the
    // placeholder model returns, if it is enabled.
    if (w == nullptr && current_weapon() == nullptr)
    {
        if (world_context() == CONTEXT_HUB)
        {
            _set_placeholder_visible(show_placeholder);
        }
        return;
    }
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return;
    }
    // Deferred so that the weapon is not detached and reparented while its drop signal is still
    // being delivered.
    tree->call_deferred(this, [this, bound]() { _complete_release(bound); });
}

// The parent for a weapon on the ground: the hub, or the current scene once the hub is gone. Null
// if neither exists.
Node* HubWeaponOwner::_hub_or_scene() const
{
    if (Node* hub = _hub.get())
    {
        return hub;
    }
    engine::SceneTree* tree = get_tree();
    return tree != nullptr ? tree->current_scene() : nullptr;
}

// Second half of a release. The grip point picks the nearest holster that can take the weapon; if
// there is none, or it refuses, the weapon goes to the ground. The checks at the top are repeated
// because the weapon may have been freed, or queued for it, since the signal.
void HubWeaponOwner::_complete_release(const engine::ObjectRef<WeaponNode>& bound)
{
    WeaponNode* w = bound.get();
    engine::SceneTree* tree = get_tree();
    if (w == nullptr || w->is_queued_for_deletion() || tree == nullptr)
    {
        return;
    }
    w->detach();
    // Reach is measured from the weapon's rear grip marker where it has one, else from the hand,
    // else from the weapon's own origin.
    Vector3 grip;
    if (const auto* marker = w->find_child<Node3D>(WeaponNode::MARKER_GRIP_REAR))
    {
        grip = marker->global_position();
    }
    else if (const Node3D* h = hand())
    {
        grip = h->global_position();
    }
    else
    {
        grip = w->global_position();
    }
    const std::vector<Node*> hips = tree->get_nodes_in_group(HipSlot::GROUP);
    Node* back = tree->first_node_in_group(BackSlot::GROUP);
    Holster* chosen = HipSlot::nearest_stow_slot(w, grip, hips, back);
    HipSlot::log_release(grip, hips, back, chosen);
    // The stow's and the ground's slot-state handlers and the move may free the weapon, this owner or the
    // hub. A weapon left at the hand without its owner falls through the weapon's own release guard.
    const engine::ObjectRef<HubWeaponOwner> self(this);
    if (chosen != nullptr && chosen->try_stow(w, grip, this))
    {
        if (self)
        {
            _pulse(0.35, 0.05);
        }
        return;
    }
    if (!self || !bound)
    {
        return;
    }
    // Composed now, while owner and weapon both exist. The move below may free either, and logging
    // the finished line then needs no owner.
    const std::string line = _ground_line(*w);
    // The ground weapon must not stay under the hand, or it would go on following it. A weapon
    // already under the target is not moved.
    if (Node* target = _hub_or_scene(); target != nullptr && w->parent() != target)
    {
        w->reparent(target);
        if (!bound)
        {
            return;
        }
    }
    w->mark_on_ground();
    if (bound)
    {
        engine::log_info(line);
    }
}

// The haptics setting scales the strength but not the duration: 0.35 at a setting of 0.5 gives
// 0.175. Without a settings service the full strength is used, and a setting of 0.001 or less
// sends no pulse.
void HubWeaponOwner::_pulse(double strength, double duration_s) const
{
    auto* controller = dynamic_cast<engine::XRController3D*>(hand());
    if (controller == nullptr)
    {
        return;
    }
    double scale = 1.0;
    if (engine::SceneTree* tree = get_tree())
    {
        if (const auto* settings = tree->get_service<Settings>(Settings::NODE_NAME))
        {
            scale = settings->get_number(Settings::K_HAPTICS);
        }
    }
    if (scale <= 0.001)
    {
        return;
    }
    controller->trigger_haptic_pulse("haptic", 0.0, strength * scale, duration_s, 0.0);
}

// --- Belt draw ---

void HubWeaponOwner::_on_hand_button(const std::string& action)
{
    // Turned away if this owner holds something, if an owner of the same kind does, or if the hand
    // is busy with anything else.
    if (action != GRIP_CLICK || equipped || kind_busy() || HipSlot::is_hand_busy(hand()))
    {
        return;
    }
    engine::SceneTree* tree = get_tree();
    auto* belt =
        tree != nullptr ? dynamic_cast<HipBelt*>(tree->first_node_in_group(HipBelt::GROUP)) : nullptr;
    if (belt == nullptr || belt->is_taken(slot_kind()))
    {
        return;
    }
    const double d = belt->holster_distance(global_position(), slot_kind());
    // Written as a negated comparison so that a NaN distance is refused as well; `d > TAKE_RADIUS`
    // would let it through.
    if (!(d <= HipBelt::TAKE_RADIUS))
    {
        return;
    }
    Node3D* h = hand();
    // The press only enters a bid with its distance. Deciding in a deferred call gives other
    // handlers of the same press time to enter theirs for this hand.
    GrabArbiter::propose(h, slot_kind(), d);
    tree->call_deferred(this, [this]() { _decide_belt_draw(); });
}

void HubWeaponOwner::_decide_belt_draw()
{
    engine::SceneTree* tree = get_tree();
    // A holster may have put a weapon into this hand since the press: one press takes one thing.
    if (tree == nullptr || equipped || kind_busy() || !GrabArbiter::winner(hand(), slot_kind()) ||
        HipSlot::is_hand_busy(hand()))
    {
        return;
    }
    auto* belt = dynamic_cast<HipBelt*>(tree->first_node_in_group(HipBelt::GROUP));
    // Takes the belt's place for this kind; a refusal ends the draw before any state of the owner
    // has changed.
    if (belt == nullptr || !belt->try_take(global_position(), slot_kind()))
    {
        return;
    }
    // Set before _equip, so that handlers called while the weapon moves into the hand find the
    // owner already occupied.
    equipped = true;
    // The new weapon's move into the hand calls out and may free this owner.
    const engine::ObjectRef<HubWeaponOwner> self(this);
    _equip();
    if (self)
    {
        _pulse(0.5, 0.1);
    }
}

// Builds the slot's weapon and puts it into the hand. Handle and busy flag are set before attach,
// so handlers that run during the move see the finished state; sound and signal hooks follow once
// owner and weapon are known to have survived it.
void HubWeaponOwner::_equip()
{
    const std::string id = weapon_id();
    if (id.empty())
    {
        engine::log_info("HUB: Slot '" + std::string(slot_kind()) +
                         "' ohne Waffe (nur eine Waffe im Loadout)");
        return;
    }
    std::unique_ptr<WeaponNode> built = _build_weapon(id);
    if (built == nullptr)
    {
        engine::log_warning("HUB: keine Waffe für Slot '" + std::string(slot_kind()) + "' (id '" + id +
                            "') — Platzhalter bleibt aktiv");
        set_visible(true);
        return;
    }
    built->local_preview = world_context() != CONTEXT_MATCH;
    auto* weapon = static_cast<WeaponNode*>(add_child(std::move(built)));
    if (weapon == nullptr)
    {
        return;
    }
    _weapon = weapon;
    _set_busy(true);
    _set_placeholder_visible(false);
    if (engine::SceneTree* tree = get_tree())
    {
        if (auto* belt = dynamic_cast<HipBelt*>(tree->first_node_in_group(HipBelt::GROUP)))
        {
            belt->force_take(slot_kind());
        }
    }
    if (Node3D* h = hand())
    {
        // The move into the hand and the slot state's handlers may free the weapon, this owner or the hub:
        // the rest is skipped then (a weapon kept by the hand without its owner stays there unhooked).
        const engine::ObjectRef<HubWeaponOwner> self(this);
        const engine::ObjectRef<WeaponNode> built_ref(weapon);
        weapon->attach(h);
        if (!self || !built_ref)
        {
            return;
        }
    }
    _apply_sound(weapon);
    _hook(weapon);
    engine::log_info(_equip_line(id));
}

// --- HubRifle ---

HubRifle::HubRifle(std::string_view name)
    : HubWeaponOwner(name)
{
}

// Picks the weapon in this order: the M40 scene for "m40", a generic weapon for another id with a
// definition, the M40 scene as the last resort. An id without a definition starts over as "m40";
// that happens at most once, because the restart is skipped for "m40" itself. Without the scene,
// "m40" yields null.
std::unique_ptr<WeaponNode> HubRifle::_build_weapon(const std::string& id) const
{
    engine::SceneTree* tree = get_tree();
    const bool scene = tree != nullptr && tree->scene_registry().has_scene(M40Weapon::SCENE_PATH);
    if (id == WEAPON_ID && scene)
    {
        if (!WeaponRegistry::has_def(id))
        {
            engine::log_warning("HUB: WeaponDef '" + id + "' fehlt/kaputt — Fallback-Werte der Alt-Szene");
        }
        std::unique_ptr<WeaponNode> weapon = _instance_scene(M40Weapon::SCENE_PATH);
        if (weapon != nullptr)
        {
            weapon->set_attachments(LoadoutStore::attachments_for(id));
        }
        return weapon;
    }
    if (!WeaponRegistry::has_def(id))
    {
        engine::log_warning("HUB: WeaponDef '" + id + "' fehlt/kaputt — Fallback auf '" +
                            std::string(WEAPON_ID) + "'");
        if (id != WEAPON_ID)
        {
            return _build_weapon(std::string(WEAPON_ID));
        }
    }
    else if (id != WEAPON_ID)
    {
        if (std::unique_ptr<WeaponNode> weapon = WeaponNode::create(id))
        {
            weapon->set_attachments(LoadoutStore::attachments_for(id));
            return weapon;
        }
    }
    if (scene)
    {
        if (id != WEAPON_ID)
        {
            engine::log_warning("HUB: generische Waffe '" + id + "' nicht baubar — Alt-Szene als Notnagel");
        }
        return _instance_scene(M40Weapon::SCENE_PATH);
    }
    return nullptr;
}

// A range node that does not implement RangeShots is skipped; the shot then leaves only its sound.
void HubRifle::_fire_in_hub(WeaponNode* weapon, Node* range)
{
    if (auto* shots = dynamic_cast<RangeShots*>(range))
    {
        shots->fire(weapon->muzzle_transform());
    }
}

void HubRifle::_before_shot_sound()
{
    engine::AudioStreamPlayer3D* player = sound_player();
    engine::SceneTree* tree = get_tree();
    // Moves the player to the gunshot bus only from the master bus, so a routing chosen in a scene
    // is kept. The index test avoids naming a bus that the audio server does not have. Once moved,
    // later shots fail the first test and change nothing.
    if (player != nullptr && tree != nullptr && player->bus() == BUS_MASTER &&
        engine::AudioServer::of(*tree).get_bus_index(BUS_GUNSHOT) >= 0)
    {
        player->set_bus(BUS_GUNSHOT);
    }
}

void HubRifle::_after_take_back()
{
    _set_placeholder_visible(false);
}

std::string HubRifle::_take_back_line(const std::string& profile, const std::string& hand_name) const
{
    return "HUB: '" + profile + "' vom Rücken genommen (" + hand_name + ")";
}

std::string HubRifle::_equip_line(const std::string& id) const
{
    return "HUB: '" + id + "' equipiert (Slot '" + std::string(slot_kind()) + "' = Primärwaffe, Loadout " +
           LoadoutStore::description() + ")";
}

std::string HubRifle::_ground_line(const WeaponNode& weapon) const
{
    return "HUB: " + weapon.display_name() +
           " fallen gelassen — kein Slot in Reichweite, kein Rückweg (liegt bis W4 physikalisch)";
}

// --- HubPistol ---

HubPistol::HubPistol(std::string_view name)
    : HubWeaponOwner(name)
{
}

// Works like the rifle's version, except that attachments steer the choice: "pistol1" without any
// uses the pistol scene, while "pistol1" with some is built as a generic weapon that receives
// them. If that build fails, the scene is used after all.
std::unique_ptr<WeaponNode> HubPistol::_build_weapon(const std::string& id) const
{
    engine::SceneTree* tree = get_tree();
    const bool scene = tree != nullptr && tree->scene_registry().has_scene(PistolWeapon::SCENE_PATH);
    const bool customised = !LoadoutStore::attachments_for(id).empty();
    if (id == WEAPON_ID && scene && !customised)
    {
        if (!WeaponRegistry::has_def(id))
        {
            engine::log_warning("HUB: WeaponDef '" + id + "' fehlt/kaputt — Fallback-Werte der Alt-Szene");
        }
        return _instance_scene(PistolWeapon::SCENE_PATH);
    }
    if (!WeaponRegistry::has_def(id))
    {
        engine::log_warning("HUB: WeaponDef '" + id + "' fehlt/kaputt — Fallback auf '" +
                            std::string(WEAPON_ID) + "'");
        if (id != WEAPON_ID)
        {
            // Runs at most once, since the id is then "pistol1" and this branch is closed to it.
            return _build_weapon(std::string(WEAPON_ID));
        }
    }
    else if (id != WEAPON_ID || customised)
    {
        if (std::unique_ptr<WeaponNode> weapon = WeaponNode::create(id))
        {
            weapon->set_attachments(LoadoutStore::attachments_for(id));
            return weapon;
        }
    }
    if (scene)
    {
        if (id != WEAPON_ID)
        {
            engine::log_warning("HUB: generische Waffe '" + id + "' nicht baubar — Alt-Szene als Notnagel");
        }
        return _instance_scene(PistolWeapon::SCENE_PATH);
    }
    return nullptr;
}

// The fallback values use the same three keys as the weapon's own, so the caller reads both alike.
engine::Dictionary HubPistol::ballistics_constants() const
{
    if (const WeaponNode* weapon = current_weapon())
    {
        return weapon->ballistics_constants();
    }
    engine::Dictionary d;
    d["muzzle_velocity"] = PistolBallistics::MUZZLE_VELOCITY;
    d["drag_k"] = PistolBallistics::DRAG_K;
    d["zero_angle"] = PistolBallistics::zero_elevation_angle();
    return d;
}

void HubPistol::_fire_in_hub(WeaponNode* weapon, Node* range)
{
    if (auto* shots = dynamic_cast<RangeShots*>(range))
    {
        const engine::Dictionary c = ballistics_constants();
        // No kind is passed, so the default of -1 lets the range choose the projectile's look from
        // the velocity. A key missing from the dictionary reads as 0.0.
        shots->fire_profile(weapon->muzzle_transform(), c.get("muzzle_velocity", 0.0).as_float(0.0),
                            c.get("drag_k", 0.0).as_float(0.0), c.get("zero_angle", 0.0).as_float(0.0));
    }
}

std::string HubPistol::_take_back_line(const std::string& profile, const std::string& hand_name) const
{
    return "HUB: '" + profile + "' vom rechten Gürtel genommen (" + hand_name + ")";
}

std::string HubPistol::_equip_line(const std::string& id) const
{
    return "HUB: '" + id + "' equipiert (Slot '" + std::string(slot_kind()) + "' = Sekundärwaffe, Loadout " +
           LoadoutStore::description() + ")";
}

std::string HubPistol::_ground_line(const WeaponNode&) const
{
    return "HUB: Pistole fallen gelassen — kein Slot in Reichweite (liegt bis W4 physikalisch)";
}

}  // namespace game
