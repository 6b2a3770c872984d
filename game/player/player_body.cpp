// PlayerBody: the pose read from the XR origin and the remote body's given state.
#include "game/player/player_body.h"

#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "game/player/rig_nodes.h"

namespace game {
namespace {

engine::Transform3D world_of(const engine::Node* origin, std::string_view name, bool controller)
{
    const auto* node = dynamic_cast<const engine::Node3D*>(origin->find_child(name));
    if (node == nullptr)
    {
        return {};
    }
    if (controller)
    {
        const auto* hand = dynamic_cast<const engine::XRController3D*>(node);
        if (hand == nullptr || !hand->get_is_active())
        {
            return {};
        }
    }
    return node->global_transform();
}

}  // namespace

engine::Dictionary PlayerBody::get_pose() const
{
    engine::Dictionary pose;
    const engine::Node* origin = dynamic_cast<const engine::XROrigin3D*>(parent());
    pose["head"] = origin != nullptr ? world_of(origin, NODE_HEAD_CAMERA, false) : engine::Transform3D();
    pose["left"] = origin != nullptr ? world_of(origin, NODE_LEFT_HAND, true) : engine::Transform3D();
    pose["right"] = origin != nullptr ? world_of(origin, NODE_RIGHT_HAND, true) : engine::Transform3D();
    return pose;
}

void PlayerBody::update_state(const engine::Transform3D& head, const engine::Transform3D& left,
                              const engine::Transform3D& right, double ground)
{
    _head = head;
    _left = left;
    _right = right;
    _ground = ground;
    _posing = true;
}

}  // namespace game
