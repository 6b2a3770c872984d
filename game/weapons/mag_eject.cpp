// MagEject: the eject button, the slide-out of the ejected magazine and its hand-over to the falling list.
#include "game/weapons/mag_eject.h"

#include "engine/core/scene_tree.h"
#include "engine/scene/node_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "game/player/controls_map.h"
#include "game/player/settings.h"
#include "game/weapons/manual_action.h"
#include "game/weapons/weapon_node.h"

#include <algorithm>

namespace game {

using engine::Node3D;
using engine::Transform3D;
using engine::Vector3;

// Null unless the direct parent is a ManualAction; callers must check, and without one no eject
// happens.
ManualAction* MagEject::_action() const
{
    return dynamic_cast<ManualAction*>(parent());
}

Node3D* MagEject::sliding() const
{
    return _slide ? _slide->node.get() : nullptr;
}

bool MagEject::button_down() const
{
    const ManualAction* action = _action();
    const WeaponNode* w = action != nullptr ? action->_weapon() : nullptr;
    if (w == nullptr || w->grip_mode == WeaponNode::Grip::NONE)
    {
        return false;
    }
    const engine::SceneTree* tree = get_tree();
    const engine::Node* settings =
        tree != nullptr && tree->root() != nullptr ? tree->root()->find_child(Settings::NODE_NAME) : nullptr;
    const std::string_view id = ControlsMap::binding(settings, ControlsMap::SLOT_EJECT);
    const std::string_view tracker = ControlsMap::tracker_of(id);
    const std::string_view button = ControlsMap::action_of(id);
    if (tracker.empty() || button.empty())
    {
        return false;
    }
    // Only the hands on this weapon are asked, so the bound button on a controller that does not
    // hold it ejects nothing.
    for (const Node3D* hand :
         {static_cast<const Node3D*>(w->_trigger_hand.get()), static_cast<const Node3D*>(w->_other_hand())})
    {
        const auto* controller = dynamic_cast<const engine::XRController3D*>(hand);
        if (controller != nullptr && controller->tracker() == tracker && w->_pressed(controller, button))
        {
            return true;
        }
    }
    return false;
}

void MagEject::_process(double delta)
{
    ManualAction* action = _action();
    if (action == nullptr || action->_weapon() == nullptr)
    {
        return;
    }
    // Stepped before the button is read, so a slide that ends in this frame no longer blocks a
    // press in the same frame.
    if (_slide)
    {
        _step_slide(delta);
    }
    const bool down = button_down();
    // Only the change from up to down counts, so holding the button ejects once. _prev is stored
    // before try_eject because this node may be gone afterwards.
    const bool pressed = down && !_prev;
    _prev = down;
    if (pressed)
    {
        (void)try_eject();  // last: its actions' handlers may free the weapon
    }
}

bool MagEject::try_eject()
{
    ManualAction* action = _action();
    WeaponNode* w = action != nullptr ? action->_weapon() : nullptr;
    // All conditions are tested before anything changes, so a refusal leaves the action as it was.
    // The null check on w comes first because the later tests use action.
    if (w == nullptr || _slide || action->_hold != ManualAction::Hold::NONE || !action->_has_mag_slot() ||
        action->ammo.mag() < 0 || action->ammo.held() >= 0 || action->mag_part() == nullptr)
    {
        return false;
    }
    // Copied while the magazine is still in place, before mag_remove runs. The unique_ptr frees
    // the copy on each early return below.
    std::unique_ptr<Node3D> copy = action->_clone_mag();
    // Both actions emit `state_changed`: its handlers may free the weapon (and so this node) or the hand.
    const engine::ObjectRef<MagEject> self(this);
    const engine::ObjectRef<Node3D> trigger(w->_trigger_hand.get());
    // Set just for the mag_remove step and cleared right after it, whether or not the step
    // succeeded.
    action->_hold_hand = trigger;
    const bool removed = action->_act("mag_remove");
    if (!self)
    {
        return removed;
    }
    action->_hold_hand.reset();
    if (!removed)
    {
        return false;
    }
    (void)action->_act("mag_drop");
    if (!self)
    {
        return true;
    }
    const Node3D* part = action->mag_part();
    const double length = action->_mag_length();
    copy->set_top_level(true);
    auto* node = static_cast<Node3D*>(action->add_child(std::move(copy)));
    const Transform3D& wxf = w->global_transform();
    const Vector3 at = part->global_transform().xform(ManualAction::_aabb_of(part).get_center());
    // The copy takes the weapon's rotation and the centre of the magazine part's bounds as its
    // position.
    node->set_global_transform({wxf.basis, at});
    // The start pose is stored relative to the weapon, so the slide follows the weapon when it
    // moves. The distance is the magazine's length, held between SLIDE_MIN_M and SLIDE_MAX_M.
    _slide = Slide{engine::ObjectRef<Node3D>(node),
                   0.0,
                   std::clamp(length, SLIDE_MIN_M, SLIDE_MAX_M),
                   wxf.affine_inverse() * node->global_transform(),
                   at,
                   Vector3{}};
    action->_play("mag_remove");
    action->_haptic(trigger.get(), 0.6, 0.06);
    return true;
}

// Needs a running slide, an action and a weapon; _process has checked all three.
void MagEject::_step_slide(double delta)
{
    ManualAction* action = _action();
    WeaponNode* w = action->_weapon();
    Node3D* node = _slide->node.get();
    // The copy can vanish in mid-slide. Dropping the slide then lets try_eject work again.
    if (node == nullptr || node->is_queued_for_deletion())
    {
        _slide.reset();
        return;
    }
    _slide->elapsed += delta;
    const double k = std::clamp(_slide->elapsed / SLIDE_S, 0.0, 1.0);
    Transform3D local = _slide->start;
    // Squaring k makes the magazine start slowly and speed up: a quarter of the distance at half
    // the time, all of it at the end.
    local.origin += action->_mag_dir() * (_slide->distance * k * k);
    const Transform3D world = w->global_transform() * local;
    node->set_global_transform(world);
    // Measured from world positions, so it includes the weapon's own motion. A zero delta keeps
    // the last value instead of dividing by zero.
    if (delta > 0.0)
    {
        _slide->velocity = (world.origin - _slide->last) / delta;
    }
    _slide->last = world.origin;
    if (k >= 1.0)
    {
        // The magazine leaves with its measured velocity plus a push along the slide direction,
        // turned into world space. The cap below shortens the vector but keeps its direction.
        Vector3 velocity =
            _slide->velocity + w->global_basis().xform(action->_mag_dir()).normalized() * PUSH_MPS;
        if (velocity.length() > MAX_FALL_SPEED)
        {
            velocity = velocity.normalized() * MAX_FALL_SPEED;
        }
        // From here the falling list moves the node; resetting the slide allows the next eject.
        action->_add_falling(node, velocity);
        _slide.reset();
    }
}

}  // namespace game
