// The script and the record of the test OpenXR runtime, shared by the runtime library and the tests.
//
// The runtime (xr_test_runtime.cpp, the shared library the OpenXR loader loads through the manifest the build
// writes) keeps one XrTestRuntimeState for the process; tests reach the same object through
// `vt_xr_test_runtime_state()` (XrTestRuntime in xr_test_runtime.h opens the library for them). Both sides
// are built by this project with the same compiler, so the state is plain C++.
#pragma once

#include <openxr/openxr.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace engine::test {

/// One hand controller as the runtime reports it. Input components are named by their path below the
/// hand's user path ("input/trigger/value", "input/a/click", "input/thumbstick"); a click or touch
/// component reads as pressed above 0.5.
struct XrTestHand
{
    bool active = true;  ///< false: the controller is off (its actions are inactive, poses invalid)
    XrPosef grip{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
    XrPosef aim{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
    std::map<std::string, float> values;
    std::map<std::string, XrVector2f> vectors;
};

/// A haptic call as the runtime received it.
struct XrTestHaptic
{
    std::string action;     ///< the action's name
    std::string subaction;  ///< the user path it went to ("/user/hand/left") or ""
    float amplitude = 0.0f;
    int64_t duration_ns = 0;
    float frequency_hz = 0.0f;
    bool stop = false;  ///< xrStopHapticFeedback
};

/// One view of a submitted projection layer.
struct XrTestLayerView
{
    XrPosef pose{};
    XrFovf fov{};
    XrRect2Di rect{};
};

/// One xrEndFrame.
struct XrTestFrame
{
    XrTime display_time = 0;
    uint32_t layer_count = 0;
    std::vector<XrTestLayerView> views;  ///< the projection layer's, empty without one
    int32_t image_width = 0;
    int32_t image_height = 0;
    /// The swapchain image the layer showed, read back as RGBA8 rows bottom first (GL order); empty when
    /// capturing is off or there was no layer.
    std::vector<uint8_t> rgba;
};

/// Script (set before or between frames) and record of the runtime.
struct XrTestRuntimeState
{
    enum class Command
    {
        LOSE_FOCUS,    ///< FOCUSED → VISIBLE
        REGAIN_FOCUS,  ///< VISIBLE → FOCUSED
        LOSS_PENDING,  ///< the session is about to be lost
        REQUEST_EXIT,  ///< the user quits: the running session goes to STOPPING
    };

    // --- Script ---
    std::vector<std::string> extensions{"XR_KHR_opengl_es_enable", "XR_MNDX_egl_enable",
                                        "XR_FB_display_refresh_rate"};
    std::string runtime_name = "Veltrane Testlaufzeit";
    bool has_system = true;
    uint32_t view_width = 256;
    uint32_t view_height = 256;
    std::vector<float> refresh_rates{72.0f, 90.0f, 120.0f};
    float refresh_rate = 72.0f;
    /// The profile whose suggested bindings the runtime takes.
    std::string interaction_profile = "/interaction_profiles/oculus/touch_controller";
    XrPosef head{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.6f, 0.0f}};  ///< in LOCAL space
    bool head_valid = true;
    float ipd = 0.064f;
    XrFovf fov{-0.8f, 0.8f, 0.8f, -0.8f};
    /// STAGE space's origin in LOCAL space (the same place unless a test moves it).
    XrPosef stage{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
    XrTestHand hands[2];  ///< left, right
    bool capture_images = true;
    bool fail_session_create = false;
    bool fail_swapchain_create = false;
    bool fail_begin_session = false;
    std::vector<Command> commands;  ///< applied in order at the next xrPollEvent

    // --- Record ---
    int instances_alive = 0;
    int sessions_alive = 0;
    int swapchains_alive = 0;
    int spaces_alive = 0;
    int sessions_created = 0;
    XrSessionState session_state = XR_SESSION_STATE_UNKNOWN;
    std::vector<std::string> enabled_extensions;
    /// Suggested bindings per interaction profile: "action name → binding path".
    std::map<std::string, std::vector<std::string>> suggested;
    std::vector<std::string> action_names;
    std::vector<XrTestFrame> frames;  ///< every xrEndFrame (images of the last MAX_IMAGES frames only)
    static constexpr size_t MAX_IMAGES = 4;
    uint64_t frames_waited = 0;
    std::vector<XrTestHaptic> haptics;
    std::vector<float> requested_rates;
    int64_t swapchain_width = 0;
    int64_t swapchain_height = 0;
    int64_t swapchain_format = 0;
    std::string egl_binding;  ///< "egl" once a session got the EGL binding
    /// XR_FB_foveation: the flags the last swapchain was created with (0 without the foveation chain), the
    /// level of every xrUpdateSwapchainFB in order, and the foveation profiles not yet destroyed.
    uint64_t swapchain_foveation_flags = 0;
    std::vector<int> foveation_levels;
    int foveation_profiles_alive = 0;

    /// Back to a fresh runtime (script and record); live handles are not touched.
    void reset() { *this = XrTestRuntimeState(); }
};

}  // namespace engine::test

extern "C" engine::test::XrTestRuntimeState* vt_xr_test_runtime_state();
