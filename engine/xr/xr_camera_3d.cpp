// XRCamera3D: registration with the XR server and the head pose.
#include "engine/xr/xr_camera_3d.h"

namespace engine {

// Registers the camera with the tree's XR server while it is in the tree, so that _xr_sync() can
// copy the head pose into the local transform; a missing or untracked pose leaves the transform
// untouched.
void XRCamera3D::_enter_tree()
{
    Camera3D::_enter_tree();
    XRServer::of(*get_tree()).register_node(this, this);
}

void XRCamera3D::_exit_tree()
{
    XRServer::of(*get_tree()).unregister_node(this);
    Camera3D::_exit_tree();
}

void XRCamera3D::_xr_sync(XRServer& server)
{
    auto head = server.get_controller_tracker(XRServer::HEAD_TRACKER_NAME);
    const XRPose* pose = head ? head->get_pose(XRServer::HEAD_POSE) : nullptr;
    if (pose != nullptr && pose->has_tracking_data)
    {
        set_transform(pose->transform);
    }
}

}  // namespace engine
