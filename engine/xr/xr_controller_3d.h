// XRController3D: a node that follows a hand controller's pose and reports its inputs.
#pragma once

#include "engine/scene/node_3d.h"
#include "engine/xr/xr_server.h"

#include <memory>
#include <string>
#include <string_view>

namespace engine {

/// Follows one pose ("aim" by default, "grip" for a second node on the same hand) of the controller
/// tracker named `tracker` ("left_hand", "right_hand"), as a child of the XR origin. Each frame in the POLL
/// stage its local transform becomes the pose's (kept at the last value while untracked). Button edges of
/// the tracker are re-emitted as `button_pressed(action)` / `button_released(action)` during that stage;
/// a handler may free this node, its siblings or the whole rig.
///
/// Queries: `is_button_pressed`, `get_float`, `get_vector2` read the tracker's current inputs (false or zero
/// without tracker). `get_is_active()`: the tracker exists and has reported this node's pose;
/// `get_has_tracking_data()`: that pose is tracked now.
class XRController3D : public Node3D, public XRNodeSync
{
public:
    static constexpr std::string_view DEFAULT_POSE = "aim";

    explicit XRController3D(std::string tracker = "left_hand", std::string pose = std::string(DEFAULT_POSE));

    Signal<const std::string&> button_pressed;
    Signal<const std::string&> button_released;
    Signal<const std::string&, double> input_float_changed;
    Signal<const std::string&, Vector2> input_vector2_changed;
    /// The pose's tracked state changed.
    Signal<bool> tracking_changed;

    void set_tracker(std::string tracker);
    [[nodiscard]] const std::string& tracker() const { return _tracker_name; }
    void set_pose_name(std::string pose) { _pose_name = std::move(pose); }
    [[nodiscard]] const std::string& pose_name() const { return _pose_name; }

    [[nodiscard]] bool is_button_pressed(std::string_view action) const;
    [[nodiscard]] double get_float(std::string_view action) const;
    [[nodiscard]] Vector2 get_vector2(std::string_view action) const;
    [[nodiscard]] bool get_is_active() const;
    [[nodiscard]] bool get_has_tracking_data() const;
    /// Sends a pulse to this controller's output `action` ("haptic"): frequency in Hz (0 = the runtime's
    /// default), amplitude 0..1, duration and delay in seconds. Nothing outside a tree or without XR.
    void trigger_haptic_pulse(std::string_view action, double frequency_hz, double amplitude,
                              double duration_s, double delay_s);

    void _xr_sync(XRServer& server) override;

protected:
    void _enter_tree() override;
    void _exit_tree() override;

private:
    void _connect(const std::shared_ptr<XRControllerTracker>& tracker);
    void _disconnect();
    void _on_tracker_added(const std::string& name);
    void _on_button_pressed(const std::string& action) { button_pressed.emit(action); }
    void _on_button_released(const std::string& action) { button_released.emit(action); }
    void _on_float_changed(const std::string& action, double value)
    {
        input_float_changed.emit(action, value);
    }
    void _on_vector2_changed(const std::string& action, Vector2 value)
    {
        input_vector2_changed.emit(action, value);
    }

    std::string _tracker_name;
    std::string _pose_name;
    std::weak_ptr<XRControllerTracker> _tracker;
    bool _tracked = false;
};

}  // namespace engine
