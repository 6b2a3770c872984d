// OpenXRInterface: the headset through the system's OpenXR loader and runtime.
#pragma once

#include "engine/xr/xr_interface.h"

#include <cstdint>
#include <memory>

namespace engine {

/// The XR runtime, reached through the OpenXR loader, named "OpenXR". `initialize()` creates an instance
/// and looks for a head-mounted display; without a runtime, or without a headset, it stays uninitialised,
/// logs why ("OpenXRInterface: ...") and releases everything it made. A session also needs the renderer's
/// graphics binding, which the render module hands over; until then initialisation stops after the
/// system check and reports the missing binding.
class OpenXRInterface : public XRInterface
{
public:
    static constexpr std::string_view NAME = "OpenXR";

    OpenXRInterface();
    ~OpenXRInterface() override;

    bool initialize() override;
    void uninitialize() override;
    [[nodiscard]] std::vector<double> get_available_display_refresh_rates() const override;
    bool set_display_refresh_rate(double hz) override;
    [[nodiscard]] bool supports_foveation() const override { return false; }
    [[nodiscard]] bool can_report_foveation() const override { return _initialized; }
    void process(XRServer& server) override;
    void trigger_haptic_pulse(std::string_view action, std::string_view tracker, double frequency_hz,
                              double amplitude, double duration_s, double delay_s) override;

    /// Name of the runtime found by the last `initialize()`, or "".
    [[nodiscard]] const std::string& runtime_name() const { return _runtime_name; }

private:
    struct Handles;
    void _release();

    std::unique_ptr<Handles> _handles;
    std::string _runtime_name;
};

}  // namespace engine
