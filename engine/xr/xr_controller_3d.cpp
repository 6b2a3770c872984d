// XRController3D: tracker connection, pose following and haptics.
#include "engine/xr/xr_controller_3d.h"

namespace engine {

// Binds a scene node to a tracker by name and passes on its input signals, pose and haptics. The
// tracker is held weakly and may appear after the node or vanish before it, so each query locks it
// first and falls back to false or zero. Entering the tree, a matching tracker_added signal and a
// name change all lead to _connect(), while _xr_sync() moves the node.
XRController3D::XRController3D(std::string tracker, std::string pose)
    : _tracker_name(std::move(tracker))
    , _pose_name(std::move(pose))
{
}

void XRController3D::set_tracker(std::string tracker)
{
    _tracker_name = std::move(tracker);
    // Outside the tree only the name is stored; _enter_tree() does the lookup later.
    if (is_inside_tree())
    {
        _connect(XRServer::of(*get_tree()).get_controller_tracker(_tracker_name));
    }
}

void XRController3D::_enter_tree()
{
    XRServer& server = XRServer::of(*get_tree());
    server.register_node(this, this);
    server.tracker_added.connect(this, &XRController3D::_on_tracker_added);
    // The tracker may already exist, in which case no added signal would announce it. If it does
    // not, _on_tracker_added() connects it later.
    _connect(server.get_controller_tracker(_tracker_name));
}

void XRController3D::_exit_tree()
{
    XRServer& server = XRServer::of(*get_tree());
    server.tracker_added.disconnect(this);
    server.unregister_node(this);
    _disconnect();
}

void XRController3D::_on_tracker_added(const std::string& name)
{
    if (name == _tracker_name)
    {
        _connect(XRServer::of(*get_tree()).get_controller_tracker(name));
    }
}

void XRController3D::_connect(const std::shared_ptr<XRControllerTracker>& tracker)
{
    // Dropping the old connections first keeps a repeated connect to the same tracker from
    // delivering each signal twice. It also leaves the node unbound when the new tracker is null.
    _disconnect();
    if (!tracker)
    {
        return;
    }
    _tracker = tracker;
    tracker->button_pressed.connect(this, &XRController3D::_on_button_pressed);
    tracker->button_released.connect(this, &XRController3D::_on_button_released);
    tracker->input_float_changed.connect(this, &XRController3D::_on_float_changed);
    tracker->input_vector2_changed.connect(this, &XRController3D::_on_vector2_changed);
}

void XRController3D::_disconnect()
{
    if (auto tracker = _tracker.lock())
    {
        tracker->button_pressed.disconnect(this);
        tracker->button_released.disconnect(this);
        tracker->input_float_changed.disconnect(this);
        tracker->input_vector2_changed.disconnect(this);
    }
    _tracker.reset();
}

bool XRController3D::is_button_pressed(std::string_view action) const
{
    auto tracker = _tracker.lock();
    return tracker && tracker->is_button_pressed(action);
}

double XRController3D::get_float(std::string_view action) const
{
    auto tracker = _tracker.lock();
    return tracker ? tracker->get_float(action) : 0.0;
}

Vector2 XRController3D::get_vector2(std::string_view action) const
{
    auto tracker = _tracker.lock();
    return tracker ? tracker->get_vector2(action) : Vector2{};
}

bool XRController3D::get_is_active() const
{
    auto tracker = _tracker.lock();
    // Active means the pose exists, even if lost; get_has_tracking_data() also requires it to be
    // tracked.
    return tracker && tracker->get_pose(_pose_name) != nullptr;
}

bool XRController3D::get_has_tracking_data() const
{
    auto tracker = _tracker.lock();
    const XRPose* pose = tracker ? tracker->get_pose(_pose_name) : nullptr;
    return pose != nullptr && pose->has_tracking_data;
}

void XRController3D::trigger_haptic_pulse(std::string_view action, double frequency_hz, double amplitude,
                                          double duration_s, double delay_s)
{
    if (is_inside_tree())
    {
        XRServer::of(*get_tree())
            .trigger_haptic_pulse(action, _tracker_name, frequency_hz, amplitude, duration_s, delay_s);
    }
}

void XRController3D::_xr_sync(XRServer& server)
{
    (void)server;
    auto tracker = _tracker.lock();
    const XRPose* pose = tracker ? tracker->get_pose(_pose_name) : nullptr;
    const bool tracked = pose != nullptr && pose->has_tracking_data;
    // While the pose is lost or missing, the node stays at its last transform.
    if (tracked)
    {
        set_transform(pose->transform);
    }
    // Emits on a change only: three tracked frames followed by a lost one give a single signal for
    // the loss. The new state is stored before emitting because the node may be gone afterwards.
    if (tracked != _tracked)
    {
        _tracked = tracked;
        // Last use of `this`: a handler may free the node.
        tracking_changed.emit(tracked);
    }
}

}  // namespace engine
