/*
 * Builds a belt node with two holsters, each holding a display, and tracks which of them has been
 * taken. A slot key is resolved to its holster node by child name on each call, so distances use
 * the holster's current global position. Both ways of taking end in the same private step, which
 * sets the slot's flag and hides the display; they differ in what they check first.
 */
#include "game/player/hip_belt.h"

#include <limits>

namespace game {

HipBelt::HipBelt()
    : engine::Node3D(NODE_NAME)
{
    auto* right = create_child<engine::Node3D>(NODE_RIGHT_HOLSTER);
    right->set_position({0.2, 0.95, 0.0});
    right->create_child<engine::Node3D>(NODE_DISPLAY);
    auto* left = create_child<engine::Node3D>(NODE_LEFT_HOLSTER);
    left->set_position({-0.2, 0.95, 0.0});
    left->create_child<engine::Node3D>(NODE_DISPLAY);
}

void HipBelt::_enter_tree()
{
    add_to_group(GROUP);
}

engine::Node3D* HipBelt::_holster(std::string_view slot) const
{
    if (slot == SLOT_RIFLE)
    {
        return find_child<engine::Node3D>(NODE_RIGHT_HOLSTER);
    }
    if (slot == SLOT_PISTOL)
    {
        return find_child<engine::Node3D>(NODE_LEFT_HOLSTER);
    }
    return nullptr;
}

double HipBelt::holster_distance(const engine::Vector3& hand_pos, std::string_view slot) const
{
    const engine::Node3D* holster = _holster(slot);
    return holster != nullptr ? (holster->global_position() - hand_pos).length()
                              : std::numeric_limits<double>::infinity();
}

bool HipBelt::is_taken(std::string_view slot) const
{
    return slot == SLOT_RIFLE ? _rifle_taken : slot == SLOT_PISTOL && _pistol_taken;
}

bool HipBelt::try_take(const engine::Vector3& hand_pos, std::string_view slot)
{
    // The negated comparison also refuses a NaN distance; a distance equal to TAKE_RADIUS still
    // counts as in reach.
    if (_holster(slot) == nullptr || is_taken(slot) || !(holster_distance(hand_pos, slot) <= TAKE_RADIUS))
    {
        return false;
    }
    _take(slot);
    return true;
}

void HipBelt::force_take(std::string_view slot)
{
    const engine::Node3D* holster = _holster(slot);
    if (holster == nullptr || holster->find_child(NODE_DISPLAY) == nullptr)
    {
        return;
    }
    _take(slot);
}

// Any key other than "rifle" sets the pistol flag, so callers must first make sure that the key
// has a holster.
void HipBelt::_take(std::string_view slot)
{
    (slot == SLOT_RIFLE ? _rifle_taken : _pistol_taken) = true;
    if (engine::Node3D* holster = _holster(slot))
    {
        if (auto* display = holster->find_child<engine::Node3D>(NODE_DISPLAY))
        {
            display->set_visible(false);
        }
    }
}

}  // namespace game
