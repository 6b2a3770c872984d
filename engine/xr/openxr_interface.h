// OpenXRInterface: the headset through the system's OpenXR loader and runtime.
#pragma once

#include "engine/xr/xr_graphics_binding.h"
#include "engine/xr/xr_interface.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

/// The XR runtime, reached through the OpenXR loader, named "OpenXR".
///
/// `initialize()` creates an instance with XR_MNDX_egl_enable (and XR_KHR_opengl_es_enable for the
/// swapchain images), finds the head-mounted display, creates a session on the renderer's EGL context
/// (the graphics binding handed over with `set_graphics_binding`), the play space, one action set with
/// the controller actions and their suggested bindings, and the stereo swapchain. Any failure releases
/// what was made and leaves the interface uninitialised with one warning ("OpenXRInterface: ...").
///
/// Every frame: `process` (POLL stage) follows the session's events (ready → begin, stopping → end,
/// loss pending or exiting → release and uninitialise with a warning, focus), waits for and begins the
/// runtime's frame, syncs the actions into the controller trackers, locates the head and the eyes and
/// hands the eyes to the main viewport; `end_frame` (after the picture was drawn) copies the stereo
/// picture into a swapchain image and submits it as a projection layer. Poses or values that are not
/// finite never reach the trackers: a pose keeps its last value and is flagged untracked.
class OpenXRInterface : public XRInterface
{
public:
    static constexpr std::string_view NAME = "OpenXR";

    /// The play space the rig stands in: LOCAL (origin at the head's start) or STAGE (on the floor).
    enum class PlaySpace
    {
        LOCAL = 0,
        STAGE = 1,
    };

    OpenXRInterface();
    ~OpenXRInterface() override;

    /// The renderer's side of the session; without one `initialize()` stops after the system check.
    void set_graphics_binding(std::shared_ptr<XRGraphicsBinding> binding);

    bool initialize() override;
    void uninitialize() override;
    [[nodiscard]] std::vector<double> get_available_display_refresh_rates() const override;
    bool set_display_refresh_rate(double hz) override;
    /// True while initialised on a runtime that offers fixed foveation of the swapchain (XR_FB_foveation
    /// with its level profiles and swapchain updates); the level is applied to the swapchain each time it
    /// changes.
    [[nodiscard]] bool supports_foveation() const override;
    [[nodiscard]] bool can_report_foveation() const override { return _initialized; }
    [[nodiscard]] bool has_focus() const override;
    void process(XRServer& server) override;
    void end_frame(XRServer& server) override;
    /// `action` "haptic" on "left_hand" / "right_hand"; other outputs do nothing.
    void trigger_haptic_pulse(std::string_view action, std::string_view tracker, double frequency_hz,
                              double amplitude, double duration_s, double delay_s) override;

    /// Chooses the play space (STAGE by default; LOCAL where the runtime has no stage). Takes effect at
    /// once while initialised.
    void set_play_space(PlaySpace space);
    [[nodiscard]] PlaySpace play_space() const;

    /// Name of the runtime found by the last `initialize()`, or "".
    [[nodiscard]] const std::string& runtime_name() const { return _runtime_name; }
    /// The size of one eye's picture now (the recommended size × the render-target multiplier).
    [[nodiscard]] Vector2i eye_size() const;

private:
    struct Handles;
    bool _fail(const std::string& what, int result);
    bool _create_session();
    bool _create_actions();
    bool _create_play_space();
    bool _create_swapchain();
    void _destroy_swapchain();
    void _apply_foveation();
    void _poll_events(XRServer& server);
    void _update_trackers(XRServer& server);
    void _locate_views(XRServer& server);
    void _apply_due_pulses();
    void _release();
    void _lost(const std::string& why);

    std::unique_ptr<Handles> _handles;
    std::shared_ptr<XRGraphicsBinding> _binding;
    std::string _runtime_name;
};

}  // namespace engine
