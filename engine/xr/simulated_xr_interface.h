// SimulatedXRInterface: an XR backend driven by a script (tests) or by mouse and keyboard (desktop).
#pragma once

#include "engine/xr/xr_interface.h"
#include "engine/xr/xr_tracker.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// One haptic pulse as the simulation received it.
struct XRHapticPulse
{
    std::string tracker;  ///< "left_hand" / "right_hand"
    std::string action;   ///< "haptic"
    double frequency_hz = 0.0;
    double amplitude = 0.0;
    double duration_s = 0.0;
    double delay_s = 0.0;
};

/// A headset without hardware. Scripted changes (poses, buttons, analog values, sticks, connection, body
/// joints) are queued and applied in order at the next frame's POLL stage, so a test writes the state of
/// frame N+1 and then steps the tree; button edges fire then. Every haptic pulse is recorded.
/// Starts uninitialised; `initialize()` always succeeds. Named "Simulated" unless given another name (a
/// test may register it as "OpenXR" to stand in for the runtime).
class SimulatedXRInterface : public XRInterface
{
public:
    static constexpr std::string_view DEFAULT_NAME = "Simulated";

    explicit SimulatedXRInterface(std::string name = std::string(DEFAULT_NAME));

    bool initialize() override;
    void uninitialize() override;
    [[nodiscard]] std::vector<double> get_available_display_refresh_rates() const override;
    bool set_display_refresh_rate(double hz) override;
    [[nodiscard]] bool can_report_foveation() const override { return _can_report_foveation; }
    [[nodiscard]] bool supports_foveation() const override { return _foveation_supported; }
    void process(XRServer& server) override;
    void trigger_haptic_pulse(std::string_view action, std::string_view tracker, double frequency_hz,
                              double amplitude, double duration_s, double delay_s) override;

    [[nodiscard]] bool has_display() const override { return !_input_only; }

    // --- Display set-up (immediate) ---

    /// Input only (the desktop's mouse and keyboard): trackers and buttons as before, but no display, no
    /// refresh rates and no haptics, and never the primary interface.
    void set_input_only(bool input_only) { _input_only = input_only; }
    [[nodiscard]] bool is_input_only() const { return _input_only; }

    void set_available_display_refresh_rates(std::vector<double> rates);
    void set_foveation_support(bool can_report, bool supported);

    // --- Script (applied at the next POLL stage) ---

    /// Connects or disconnects a controller; disconnecting releases its buttons and marks its poses lost.
    void set_controller_connected(const std::string& tracker, bool connected);
    /// Sets a pose of a tracker (in the XR origin's space); `tracked` false reports a lost pose.
    void set_pose(const std::string& tracker, const std::string& pose, const Transform3D& transform,
                  bool tracked = true, Vector3 linear_velocity = {});
    /// The head pose ("head" / "default"), which the head camera follows.
    void set_head_transform(const Transform3D& transform, bool tracked = true);
    void set_button(const std::string& tracker, const std::string& action, bool pressed);
    void set_float(const std::string& tracker, const std::string& action, double value);
    void set_vector2(const std::string& tracker, const std::string& action, Vector2 value);
    /// Creates the body tracker ("/user/body_tracker") when `present`, removes it otherwise.
    void set_body_tracker_present(bool present);
    void set_body_tracking_data(bool has_data);
    void set_body_joint(XRBodyTracker::Joint joint, const Transform3D& transform, uint32_t flags);

    // --- Read back ---

    [[nodiscard]] const std::vector<XRHapticPulse>& pulses() const { return _pulses; }
    void clear_pulses() { _pulses.clear(); }

private:
    void _queue(std::function<void(XRServer&)> step) { _script.push_back(std::move(step)); }

    std::vector<double> _rates{72.0, 80.0, 90.0, 120.0};
    bool _input_only = false;
    bool _can_report_foveation = true;
    bool _foveation_supported = true;
    std::vector<std::function<void(XRServer&)>> _script;
    std::vector<XRHapticPulse> _pulses;
};

}  // namespace engine
