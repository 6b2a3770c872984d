// XRInterface: one XR backend (a runtime or the simulation) with its display settings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

class XRServer;

/// An XR backend registered with the XRServer under its name. Display settings (refresh rate, render-target
/// size multiplier, foveation) are held here and passed to the backend where it has one. An interface that
/// is not initialised reports no refresh rates, keeps settings for later and sends no haptics.
class XRInterface
{
public:
    explicit XRInterface(std::string name)
        : _name(std::move(name))
    {
    }
    virtual ~XRInterface() = default;
    XRInterface(const XRInterface&) = delete;
    XRInterface& operator=(const XRInterface&) = delete;

    [[nodiscard]] const std::string& name() const { return _name; }
    [[nodiscard]] bool is_initialized() const { return _initialized; }
    /// Starts the backend; false (and not initialised) when it cannot, with a warning naming the reason.
    virtual bool initialize() = 0;
    virtual void uninitialize() = 0;

    /// Refresh rates in Hz the display offers, in the runtime's order; empty when not initialised.
    [[nodiscard]] virtual std::vector<double> get_available_display_refresh_rates() const = 0;
    [[nodiscard]] double get_display_refresh_rate() const { return _refresh_rate_hz; }
    /// Asks for a refresh rate; false when the display does not offer it.
    virtual bool set_display_refresh_rate(double hz) = 0;

    [[nodiscard]] double get_render_target_size_multiplier() const { return _render_target_scale; }
    /// Scale of the eye render targets against the runtime's recommended size (clamped to 0.1..4).
    void set_render_target_size_multiplier(double multiplier);

    /// True when the backend can say whether it supports foveated rendering.
    [[nodiscard]] virtual bool can_report_foveation() const { return true; }
    [[nodiscard]] virtual bool supports_foveation() const = 0;
    [[nodiscard]] int get_foveation_level() const { return _foveation_level; }
    /// 0 (off) to 3 (strongest); clamped.
    void set_foveation_level(int level) { _foveation_level = level < 0 ? 0 : (level > 3 ? 3 : level); }

    /// False for a backend that only reports input (trackers, buttons) and shows nothing: it is never the
    /// primary interface, so the main view stays in the window.
    [[nodiscard]] virtual bool has_display() const { return true; }

    /// Per frame, in the POLL stage while initialised: refreshes the server's trackers.
    virtual void process(XRServer& server) = 0;
    /// Per frame, after the RENDER stage drew the frame, while initialised: hands the picture to the
    /// headset. Nothing for a backend without a display.
    virtual void end_frame(XRServer& server) { (void)server; }
    /// True while the application has the headset's input focus (a runtime takes it away for its own
    /// menus; buttons are released then). A backend without a runtime has it while initialised.
    [[nodiscard]] virtual bool has_focus() const { return _initialized; }
    /// A haptic pulse on `tracker`'s output `action`: frequency in Hz (0 = the runtime's default),
    /// amplitude 0..1, duration and delay in seconds.
    virtual void trigger_haptic_pulse(std::string_view action, std::string_view tracker, double frequency_hz,
                                      double amplitude, double duration_s, double delay_s) = 0;

protected:
    bool _initialized = false;
    double _refresh_rate_hz = 0.0;

private:
    std::string _name;
    double _render_target_scale = 1.0;
    int _foveation_level = 0;
};

}  // namespace engine
