// MeleeBehavior: swing detection from the blade tip, the swing message and the hit feedback.
#include "game/weapons/melee_behavior.h"

#include "engine/audio/audio_loader.h"
#include "engine/audio/audio_stream_player_3d.h"
#include "engine/core/scene_tree.h"
#include "engine/core/string_utils.h"
#include "engine/xr/xr_controller_3d.h"
#include "game/catalog/game_package.h"
#include "game/match/player_lock.h"
#include "game/net/combat_net.h"
#include "game/weapons/weapon_node.h"

#include <algorithm>
#include <cctype>

namespace game {

using engine::Node3D;
using engine::Vector3;

MeleeBehavior::MeleeBehavior()
    : MeleeBehavior(WeaponNode::NODE_UTILITY)
{
}

MeleeBehavior::MeleeBehavior(std::string_view name)
    : Node3D(name)
{
}

WeaponNode* MeleeBehavior::_weapon() const
{
    // Null when the parent is not a weapon; the callers handle that case as having no weapon.
    return dynamic_cast<WeaponNode*>(parent());
}

double MeleeBehavior::_now() const
{
    const engine::SceneTree* tree = get_tree();
    return tree != nullptr ? static_cast<double>(tree->clock().ticks_usec()) / 1e6 : 0.0;
}

void MeleeBehavior::_enter_tree()
{
    set_physics_process(true);
    // Entering the tree again must not connect a second time, or one hit confirmation would run
    // the handler twice.
    if (_connected)
    {
        return;
    }
    _connected = true;
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr || tree->root() == nullptr)
    {
        return;
    }
    if (auto* net = tree->root()->find_child<CombatNet>(CombatNet::NODE_NAME))
    {
        net->hit_confirm_received.connect(this, &MeleeBehavior::_on_hit_confirm);
    }
}

// An empty result means that the weapon is not held: its slot state must be IN_HAND and its parent
// must be a controller.
std::string MeleeBehavior::hand_name() const
{
    const WeaponNode* w = _weapon();
    if (w == nullptr || w->slot_state != WeaponNode::SlotState::IN_HAND)
    {
        return "";
    }
    const auto* controller = dynamic_cast<const engine::XRController3D*>(w->parent());
    if (controller == nullptr)
    {
        return "";
    }
    std::string name = controller->name();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The lower-case name is searched, so "LeftHand" gives "left"; a controller without "left" in
    // its name counts as the right one.
    return name.find("left") != std::string::npos ? "left" : "right";
}

Vector3 MeleeBehavior::tip_world() const
{
    const WeaponNode* w = _weapon();
    if (w == nullptr)
    {
        return global_position();
    }
    // The muzzle marker serves as the blade tip. Without it the weapon's origin is used, and
    // without a weapon this node's own position.
    if (const auto* muzzle = w->find_child<Node3D>(WeaponNode::MARKER_MUZZLE))
    {
        return muzzle->global_position();
    }
    return w->global_position();
}

void MeleeBehavior::_physics_process(double delta)
{
    if (_weapon() == nullptr)
    {
        return;
    }
    // The cooldown also runs down while the weapon is out of the hand.
    _cooldown = std::max(0.0, _cooldown - delta);
    const std::string hand = hand_name();
    const bool in_hand = !hand.empty();
    if (in_hand && !_was_in_hand)
    {
        _play(DRAW_SOUND);
        // The tip jumps when the weapon comes into the hand. Forgetting the old position keeps
        // that jump from being measured as a swing.
        _has_prev = false;
    }
    _was_in_hand = in_hand;
    if (!in_hand)
    {
        _has_prev = false;
        return;
    }
    const Vector3 tip = tip_world();
    if (_has_prev && delta > 0.0)
    {
        // The mean velocity over one step, in world space: 0.05 m in 0.0125 s is 4 m/s. Movement
        // of the whole player therefore counts as well.
        const Vector3 velocity = (tip - _prev_tip) / delta;
        if (velocity.length() >= SWING_SPEED_MPS && _cooldown <= 0.0)
        {
            _swing(hand, tip, velocity.normalized());
        }
    }
    // Stored on every held step, also during the cooldown, so the next velocity spans one step
    // only.
    _prev_tip = tip;
    _has_prev = true;
}

void MeleeBehavior::_swing(const std::string& hand, const Vector3& tip, const Vector3& dir)
{
    WeaponNode* w = _weapon();
    // A locked player's swing is dropped before the cooldown starts, so it costs nothing once the
    // lock ends.
    if (PlayerLock::active(w))
    {
        return;
    }
    _cooldown = COOLDOWN_S;
    // `_on_hit_confirm` compares against this time. It is set whether or not a network node is
    // found.
    _last_swing_t = _now();
    _last_swing_tip = tip;
    ++_swings;
    engine::SceneTree* tree = get_tree();
    if (tree != nullptr && tree->root() != nullptr)
    {
        if (auto* net = tree->root()->find_child<CombatNet>(CombatNet::NODE_NAME))
        {
            (void)net->send_melee_swing(w->profile_name(), hand, tip, dir);
        }
    }
}

void MeleeBehavior::_on_hit_confirm(const std::string& zone, double distance_m, bool killed)
{
    (void)zone;
    (void)distance_m;
    (void)killed;
    // The confirmation does not name a weapon. It is taken as this one's only while it is held and
    // its last swing lies within the feedback window.
    if (hand_name().empty() || _now() - _last_swing_t > HIT_FEEDBACK_WINDOW_S)
    {
        return;
    }
    _play(HIT_SOUND);
    // `hand_name()` was not empty, so `_weapon()` is not null here.
    if (auto* controller = dynamic_cast<engine::XRController3D*>(_weapon()->parent()))
    {
        controller->trigger_haptic_pulse("haptic", 0.0, HIT_PULSE, HIT_PULSE_S, 0.0);
    }
}

void MeleeBehavior::_play(std::string_view path)
{
    // Recorded before the checks, so it holds the last requested sound even when nothing could be
    // played.
    _last_sound = std::string(path);
    WeaponNode* w = _weapon();
    if (w == nullptr || !game_package_has(path))
    {
        return;
    }
    const std::optional<std::string> file = game_package_file(path);
    if (!file)
    {
        return;
    }
    // The player is created with the first playable sound and then reused, so a new sound replaces
    // the stream of the one before.
    if (!_player)
    {
        auto* player = w->create_child<engine::AudioStreamPlayer3D>(NODE_SOUND);
        player->set_max_distance(SOUND_MAX_DISTANCE);
        player->set_unit_size(SOUND_UNIT_SIZE);
        _player = player;
    }
    _player->set_stream(engine::load_audio_file(*file).stream);
    _player->play();
}

}  // namespace game
