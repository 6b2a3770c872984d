// OpenXRInterface: instance, EGL session, actions, swapchain and the frame loop over the OpenXR loader.
#include "engine/xr/openxr_interface.h"

#include "engine/core/log.h"
#include "engine/math/basis.h"
#include "engine/math/quaternion.h"
#include "engine/scene/viewport.h"
#include "engine/xr/xr_server.h"

#include <EGL/egl.h>

#define XR_USE_PLATFORM_EGL
#define XR_USE_GRAPHICS_API_OPENGL_ES
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace engine {

namespace {

// LEFT and RIGHT index the two-element per-hand arrays in this code (HAND_PATHS, TRACKER_NAMES,
// hands, pose_spaces, hand_active), so their order has to match in all of them.
constexpr int LEFT = 0;
constexpr int RIGHT = 1;
constexpr std::array<const char*, 2> HAND_PATHS = {"/user/hand/left", "/user/hand/right"};
// The tracker names known to XRServer. trigger_haptic_pulse compares its `tracker` argument with
// these strings, so a renamed tracker would also stop vibrating.
constexpr std::array<const char*, 2> TRACKER_NAMES = {"left_hand", "right_hand"};
// The format has to be in the runtime's own list. _create_swapchain looks for exactly this value
// and accepts no substitute.
constexpr int64_t SWAPCHAIN_FORMAT = 0x8058;  // GL_RGBA8: the renderer's pictures are already display-ready

// The kind decides two things: which action type _create_actions registers, and which state query
// _update_trackers uses. POSE and HAPTIC have no branch in the value loop there, because poses are
// read through spaces and vibration is an output.
enum class Kind
{
    POSE,
    BOOL,
    FLOAT,
    VECTOR2,
    HAPTIC,
};

/// The controller actions the game reads, under the names XRController3D reports.
struct ActionDef
{
    // The identifier given to the runtime. OpenXR allows only lowercase letters, digits, '-', '_'
    // and '.' in it and wants it unique within the action set.
    const char* name;
    // The label for the user, which a runtime may show in its own binding screens.
    const char* localized;
    Kind kind;
};

// The order matters. _create_actions and _update_trackers take entries 0 and 1 as the "aim" and
// "grip" poses, and _apply_due_pulses takes the last entry as the haptic output. New actions
// belong between them, and the array size has to grow with them, since Handles::actions is sized
// from it.
constexpr std::array<ActionDef, 12> ACTIONS = {{
    {"aim", "Zielen", Kind::POSE},
    {"grip", "Greifen", Kind::POSE},  // pose "grip"; the squeeze value has its own action below
    {"trigger", "Abzug", Kind::FLOAT},
    {"trigger_click", "Abzug gedrückt", Kind::BOOL},
    {"grip_value", "Griff", Kind::FLOAT},
    {"grip_click", "Griff gedrückt", Kind::BOOL},
    {"primary", "Stick", Kind::VECTOR2},
    {"primary_click", "Stick gedrückt", Kind::BOOL},
    {"ax_button", "Taste A/X", Kind::BOOL},
    {"by_button", "Taste B/Y", Kind::BOOL},
    {"menu_button", "Menütaste", Kind::BOOL},
    {"haptic", "Vibration", Kind::HAPTIC},
}};

/// The tracker input an action writes (the float "grip" shares its name with the pose "grip").
const char* tracker_input(const ActionDef& def)
{
    // Action names must be unique within a set, so the squeeze value is registered as "grip_value"
    // and gets its tracker name "grip" back here. All other actions keep their name: "trigger"
    // stays "trigger".
    return std::strcmp(def.name, "grip_value") == 0 ? "grip" : def.name;
}

// Looks a binding's action name up in ACTIONS with a linear scan and gives its position, which is
// also the index into Handles::actions. "trigger" gives 2; an unknown name gives -1, and
// _create_actions then skips that binding.
int action_index(std::string_view name)
{
    for (size_t i = 0; i < ACTIONS.size(); ++i)
    {
        if (name == ACTIONS[i].name)
        {
            return static_cast<int>(i);
        }
    }
    return -1;
}

/// One suggested binding: action, and the component below each hand's path (null: none on that hand).
struct BindingDef
{
    // Must equal an ActionDef::name, not the tracker's input name: the squeeze value is
    // "grip_value" here.
    const char* action;
    const char* left;
    const char* right;
};

// The suggested bindings for one controller type. They are handed to the runtime as one block, so
// a single path that cannot be converted keeps the whole profile from being suggested.
struct ProfileDef
{
    const char* path;
    std::vector<BindingDef> bindings;
};

// Gives the table of controller types, built once on the first call and then shared.
const std::vector<ProfileDef>& profiles()
{
    // A BOOL action bound to an analogue component, such as "trigger_click" on
    // "input/trigger/value", leaves the press threshold to the runtime. An action missing from a
    // profile has no source on that controller and reads as inactive: with the Vive profile
    // "grip_value" is not bound, so the tracker's "grip" value stays 0 while "grip_click" still
    // works.
    static const std::vector<ProfileDef> list = {
        {"/interaction_profiles/oculus/touch_controller",
         {{"aim", "input/aim/pose", "input/aim/pose"},
          {"grip", "input/grip/pose", "input/grip/pose"},
          {"trigger", "input/trigger/value", "input/trigger/value"},
          {"trigger_click", "input/trigger/value", "input/trigger/value"},
          {"grip_value", "input/squeeze/value", "input/squeeze/value"},
          {"grip_click", "input/squeeze/value", "input/squeeze/value"},
          {"primary", "input/thumbstick", "input/thumbstick"},
          {"primary_click", "input/thumbstick/click", "input/thumbstick/click"},
          {"ax_button", "input/x/click", "input/a/click"},
          {"by_button", "input/y/click", "input/b/click"},
          {"menu_button", "input/menu/click", nullptr},
          {"haptic", "output/haptic", "output/haptic"}}},
        {"/interaction_profiles/valve/index_controller",
         {{"aim", "input/aim/pose", "input/aim/pose"},
          {"grip", "input/grip/pose", "input/grip/pose"},
          {"trigger", "input/trigger/value", "input/trigger/value"},
          {"trigger_click", "input/trigger/click", "input/trigger/click"},
          {"grip_value", "input/squeeze/value", "input/squeeze/value"},
          {"grip_click", "input/squeeze/value", "input/squeeze/value"},
          {"primary", "input/thumbstick", "input/thumbstick"},
          {"primary_click", "input/thumbstick/click", "input/thumbstick/click"},
          {"ax_button", "input/a/click", "input/a/click"},
          {"by_button", "input/b/click", "input/b/click"},
          {"haptic", "output/haptic", "output/haptic"}}},
        {"/interaction_profiles/htc/vive_controller",
         {{"aim", "input/aim/pose", "input/aim/pose"},
          {"grip", "input/grip/pose", "input/grip/pose"},
          {"trigger", "input/trigger/value", "input/trigger/value"},
          {"trigger_click", "input/trigger/click", "input/trigger/click"},
          {"grip_click", "input/squeeze/click", "input/squeeze/click"},
          {"primary", "input/trackpad", "input/trackpad"},
          {"primary_click", "input/trackpad/click", "input/trackpad/click"},
          {"menu_button", "input/menu/click", "input/menu/click"},
          {"haptic", "output/haptic", "output/haptic"}}},
        {"/interaction_profiles/microsoft/motion_controller",
         {{"aim", "input/aim/pose", "input/aim/pose"},
          {"grip", "input/grip/pose", "input/grip/pose"},
          {"trigger", "input/trigger/value", "input/trigger/value"},
          {"trigger_click", "input/trigger/value", "input/trigger/value"},
          {"grip_click", "input/squeeze/click", "input/squeeze/click"},
          {"primary", "input/thumbstick", "input/thumbstick"},
          {"primary_click", "input/thumbstick/click", "input/thumbstick/click"},
          {"menu_button", "input/menu/click", "input/menu/click"},
          {"haptic", "output/haptic", "output/haptic"}}},
        {"/interaction_profiles/khr/simple_controller",
         {{"aim", "input/aim/pose", "input/aim/pose"},
          {"grip", "input/grip/pose", "input/grip/pose"},
          {"trigger_click", "input/select/click", "input/select/click"},
          {"menu_button", "input/menu/click", "input/menu/click"},
          {"haptic", "output/haptic", "output/haptic"}}},
    };
    return list;
}

/// An OpenXR input or output structure: zeroed, with its type (and chain) set.
template <class T>
T xr_struct(XrStructureType type, void* next = nullptr)
{
    // Value initialisation zeroes every field, so optional members and chain pointers start empty.
    // The runtime identifies a structure by its `type`, and output structures need it set before
    // the call too.
    T value{};
    value.type = type;
    // The pointer is stored as it is, so the chained structure has to outlive the OpenXR call that
    // reads it.
    value.next = next;
    return value;
}

// Turns a result into text for the log. The runtime can name a result only through a live
// instance; without one, or when the lookup fails, the number is given, for example "XrResult -2".
// Callers must therefore build their message before _release() destroys the instance.
std::string result_text(XrInstance instance, XrResult result)
{
    char text[XR_MAX_RESULT_STRING_SIZE] = {};
    if (instance != XR_NULL_HANDLE && XR_SUCCEEDED(xrResultToString(instance, result, text)))
    {
        return text;
    }
    return "XrResult " + std::to_string(static_cast<int>(result));
}

// Tells whether a pose can be used: all seven numbers finite and the orientation not close to zero
// length. It is the precondition of to_transform, which divides by that length.
bool finite(const XrPosef& p)
{
    const float v[] = {p.orientation.x, p.orientation.y, p.orientation.z, p.orientation.w,
                       p.position.x,    p.position.y,    p.position.z};
    const bool all = std::all_of(std::begin(v), std::end(v), [](float f) { return std::isfinite(f); });
    // The squared length is 1 for the identity (0, 0, 0, 1) and 0 for an all-zero quaternion. The
    // limit of 1e-6 refuses lengths of about 0.001 and below.
    const double len2 = static_cast<double>(p.orientation.x) * p.orientation.x +
                        static_cast<double>(p.orientation.y) * p.orientation.y +
                        static_cast<double>(p.orientation.z) * p.orientation.z +
                        static_cast<double>(p.orientation.w) * p.orientation.w;
    return all && len2 > 1e-6;
}

bool finite(const XrVector3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Converts an OpenXR pose into the engine's transform. The pose must have passed finite() first.
Transform3D to_transform(const XrPosef& p)
{
    Quaternion q{p.orientation.x, p.orientation.y, p.orientation.z, p.orientation.w};
    // The quaternion is normalised so that the basis is a pure rotation without scale: (0, 0, 0,
    // 2) has length 2 and becomes (0, 0, 0, 1).
    const double len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    q = {q.x / len, q.y / len, q.z / len, q.w / len};
    return Transform3D{q.to_basis(), {p.position.x, p.position.y, p.position.z}};
}

bool has_extension(const std::vector<std::string>& list, const char* name)
{
    // The comparison is by content: std::string is compared with the C string, not pointer with
    // pointer.
    return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

// Holds all OpenXR state of one session attempt. _release() resets it by assigning a fresh Handles
// to the same object, so a reference `h` taken before the release stays valid but then shows null
// handles and default values.
struct OpenXRInterface::Handles
{
    XrInstance instance = XR_NULL_HANDLE;
    XrSystemId system = XR_NULL_SYSTEM_ID;
    XrSession session = XR_NULL_HANDLE;
    XrSpace play_space = XR_NULL_HANDLE;
    XrSpace view_space = XR_NULL_HANDLE;
    XrActionSet action_set = XR_NULL_HANDLE;
    // Runs parallel to ACTIONS: actions[i] is the handle of ACTIONS[i].
    std::array<XrAction, ACTIONS.size()> actions{};
    std::array<XrPath, 2> hands{XR_NULL_PATH, XR_NULL_PATH};
    std::array<std::array<XrSpace, 2>, 2> pose_spaces{};  // [hand][aim, grip]
    XrSwapchain swapchain = XR_NULL_HANDLE;
    // The OpenGL ES texture names of the swapchain, indexed by what xrAcquireSwapchainImage
    // returns.
    std::vector<uint32_t> images;
    // The runtime's size for one eye before scaling, taken from the first view and used for both.
    Vector2i recommended{0, 0};
    // The size of one eye after scaling. The swapchain image is twice as wide.
    Vector2i eye{0, 0};
    // The size multiplier the current swapchain was built with. process() compares it with the
    // current setting to notice a change.
    double swapchain_scale = 0.0;
    // What the caller asked for. It survives _release(), so the choice also holds for the next
    // initialize().
    PlaySpace wanted_space = PlaySpace::STAGE;
    // What the session really uses: LOCAL when STAGE was wanted but the runtime has none.
    PlaySpace space = PlaySpace::STAGE;
    bool has_stage = false;

    // The last state the runtime reported. Input is read only in FOCUSED, while frames depend on
    // `running`.
    XrSessionState state = XR_SESSION_STATE_UNKNOWN;
    // True between a successful xrBeginSession and xrEndSession. Frames are waited for and pulses
    // sent only in that time.
    bool running = false;
    // True from xrBeginFrame until end_frame() closes the frame. It keeps begin and end paired.
    bool frame_open = false;
    // The timing of the current frame. Its predictedDisplayTime is the clock for locating poses,
    // for submitting the frame and for delayed pulses, and it is 0 before the first frame.
    XrFrameState frame = xr_struct<XrFrameState>(XR_TYPE_FRAME_STATE);
    // The last views that were located and checked. Their `type` is zero until the first success,
    // which is how _locate_views tells "none so far" from "reuse the old ones".
    std::array<XrView, 2> views{};
    bool views_valid = false;
    // Whether the hand was active at the last update, so that the inputs are released once on the
    // change to inactive and not again in each frame.
    std::array<bool, 2> hand_active{false, false};
    // Shared by the wait, begin and end calls of a frame: after the first failure is logged the
    // others stay quiet, or a lasting error would fill the log at frame rate. _release() clears
    // it.
    bool warned_frame = false;

    // First true when the extension is offered, then cleared by _create_session if one of its
    // functions cannot be loaded. Once the session exists, true means that the three pointers
    // below can be called.
    bool fb_refresh = false;
    PFN_xrEnumerateDisplayRefreshRatesFB enumerate_rates = nullptr;
    PFN_xrGetDisplayRefreshRateFB get_rate = nullptr;
    PFN_xrRequestDisplayRefreshRateFB request_rate = nullptr;
    // The rates a caller may choose from. Without the extension it holds the single rate measured
    // from the frame timing.
    std::vector<double> rates;

    // Needs all three foveation extensions and their functions. When one is missing the session
    // still runs, without foveation.
    bool fb_foveation = false;
    PFN_xrCreateFoveationProfileFB create_foveation_profile = nullptr;
    PFN_xrDestroyFoveationProfileFB destroy_foveation_profile = nullptr;
    PFN_xrUpdateSwapchainFB update_swapchain = nullptr;
    int foveation_applied = -1;  // the level the swapchain has; -1: none yet
    bool warned_foveation = false;

    // A vibration waiting for its time. The values are already limited by trigger_haptic_pulse.
    struct Pulse
    {
        int hand = 0;
        // The start time on the runtime's clock in nanoseconds, compared with the predicted
        // display time of the frame.
        XrTime due = 0;
        // In hertz; 0 leaves the choice of frequency to the runtime.
        double frequency = 0.0;
        double amplitude = 0.0;
        // In seconds; 0 asks for the shortest pulse the device can make.
        double duration_s = 0.0;
    };
    std::vector<Pulse> pulses;
};

OpenXRInterface::OpenXRInterface()
    : XRInterface(std::string(NAME))
    , _handles(std::make_unique<Handles>())
{
}

OpenXRInterface::~OpenXRInterface()
{
    // The OpenXR handles are plain values that nothing else frees. This runs in the destructor's
    // body, while _handles and _binding still exist, and _release() needs both.
    _release();
}

void OpenXRInterface::set_graphics_binding(std::shared_ptr<XRGraphicsBinding> binding)
{
    // Shares ownership of the binding. It has to be set before initialize(), which refuses to
    // create a session without one and hands the binding's EGL handles to the runtime.
    _binding = std::move(binding);
}

// The common exit for a failed setup step: logs the reason, undoes everything created so far and
// returns false, so that callers can write `return _fail(...)`.
bool OpenXRInterface::_fail(const std::string& what, int result)
{
    // Logged before the release, because naming the result needs the instance that _release()
    // destroys.
    log_warning("OpenXRInterface: " + what + " (" +
                result_text(_handles->instance, static_cast<XrResult>(result)) + ")");
    _release();
    return false;
}

// Builds the session in order: extensions, instance, headset, session, spaces, actions, swapchain,
// refresh rates. Failures after the instance exists destroy what was made, so a later call can
// start over. Success does not mean that frames run yet: that waits for the READY event handled in
// _poll_events.
bool OpenXRInterface::initialize()
{
    if (_initialized)
    {
        return true;
    }
    // Clears what an earlier failed attempt may have left, such as the extension flags of a call
    // that found no runtime.
    _release();
    Handles& h = *_handles;

    // The extensions this session needs, and the optional ones, as the runtime offers them.
    uint32_t count = 0;
    std::vector<std::string> offered;
    // The usual two calls of OpenXR: the first asks for the count, the second fills the array. If
    // either fails, `offered` stays empty and all extensions count as missing.
    if (XR_SUCCEEDED(xrEnumerateInstanceExtensionProperties(nullptr, 0, &count, nullptr)) && count > 0)
    {
        // Each element needs its type set before the runtime writes to it, so the vector is filled
        // from a prepared structure.
        std::vector<XrExtensionProperties> props(
            count, xr_struct<XrExtensionProperties>(XR_TYPE_EXTENSION_PROPERTIES));
        if (XR_SUCCEEDED(xrEnumerateInstanceExtensionProperties(nullptr, count, &count, props.data())))
        {
            // The second call may write a smaller count, so the loop follows `count` and not the
            // size of the vector.
            for (uint32_t i = 0; i < count; ++i)
            {
                offered.emplace_back(props[i].extensionName);
            }
        }
    }
    const bool egl = has_extension(offered, XR_MNDX_EGL_ENABLE_EXTENSION_NAME);
    const bool gles = has_extension(offered, XR_KHR_OPENGL_ES_ENABLE_EXTENSION_NAME);
    std::vector<const char*> enable;
    // The two graphics extensions are enabled only as a pair. Without them the instance is still
    // created, so that a missing runtime or headset is reported before the missing graphics
    // extension.
    if (egl && gles)
    {
        enable = {XR_MNDX_EGL_ENABLE_EXTENSION_NAME, XR_KHR_OPENGL_ES_ENABLE_EXTENSION_NAME};
    }
    h.fb_refresh = has_extension(offered, XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME);
    if (h.fb_refresh)
    {
        enable.push_back(XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME);
    }
    // Fixed foveation needs the level profiles and the swapchain update as well.
    h.fb_foveation = has_extension(offered, XR_FB_FOVEATION_EXTENSION_NAME) &&
                     has_extension(offered, XR_FB_FOVEATION_CONFIGURATION_EXTENSION_NAME) &&
                     has_extension(offered, XR_FB_SWAPCHAIN_UPDATE_STATE_EXTENSION_NAME);
    if (h.fb_foveation)
    {
        enable.insert(enable.end(),
                      {XR_FB_FOVEATION_EXTENSION_NAME, XR_FB_FOVEATION_CONFIGURATION_EXTENSION_NAME,
                       XR_FB_SWAPCHAIN_UPDATE_STATE_EXTENSION_NAME});
    }

    auto info = xr_struct<XrInstanceCreateInfo>(XR_TYPE_INSTANCE_CREATE_INFO);
    // Copying at most size - 1 characters into the zeroed structure leaves the last byte 0, so the
    // text is terminated even if it is too long.
    std::strncpy(info.applicationInfo.applicationName, "Veltrane", XR_MAX_APPLICATION_NAME_SIZE - 1);
    std::strncpy(info.applicationInfo.engineName, "Veltrane", XR_MAX_ENGINE_NAME_SIZE - 1);
    info.applicationInfo.applicationVersion = 1;
    info.applicationInfo.engineVersion = 1;
    info.applicationInfo.apiVersion = XR_CURRENT_API_VERSION;
    info.enabledExtensionCount = static_cast<uint32_t>(enable.size());
    info.enabledExtensionNames = enable.data();
    const XrResult created = xrCreateInstance(&info, &h.instance);
    // There is no instance to destroy yet, so this path only logs and returns. The extension flags
    // set above are cleared by the _release() at the start of the next attempt.
    if (XR_FAILED(created))
    {
        h.instance = XR_NULL_HANDLE;
        log_warning("OpenXRInterface: Keine OpenXR-Laufzeit verfügbar (" +
                    result_text(XR_NULL_HANDLE, created) + ")");
        return false;
    }
    auto properties = xr_struct<XrInstanceProperties>(XR_TYPE_INSTANCE_PROPERTIES);
    if (XR_SUCCEEDED(xrGetInstanceProperties(h.instance, &properties)))
    {
        _runtime_name = properties.runtimeName;
    }
    auto system_info = xr_struct<XrSystemGetInfo>(XR_TYPE_SYSTEM_GET_INFO);
    system_info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
    if (const XrResult r = xrGetSystem(h.instance, &system_info, &h.system); XR_FAILED(r))
    {
        return _fail("Kein Headset gefunden", r);
    }
    if (!egl || !gles)
    {
        log_warning(std::string("OpenXRInterface: Die Laufzeit bietet ") +
                    (!egl ? XR_MNDX_EGL_ENABLE_EXTENSION_NAME : XR_KHR_OPENGL_ES_ENABLE_EXTENSION_NAME) +
                    " nicht an — keine Grafikanbindung für die XR-Sitzung");
        _release();
        return false;
    }
    if (_binding == nullptr)
    {
        log_warning("OpenXRInterface: Keine Grafikanbindung für die XR-Sitzung vorhanden");
        _release();
        return false;
    }
    // The order is fixed: the other three steps use h.session. Whichever step fails has already
    // logged its reason and released everything, so only false is returned here.
    if (!_create_session() || !_create_play_space() || !_create_actions() || !_create_swapchain())
    {
        return false;
    }
    // Tested again because _create_session clears the flag when a function of the extension could
    // not be loaded.
    if (h.fb_refresh)
    {
        uint32_t n = 0;
        if (XR_SUCCEEDED(h.enumerate_rates(h.session, 0, &n, nullptr)) && n > 0)
        {
            std::vector<float> rates(n);
            if (XR_SUCCEEDED(h.enumerate_rates(h.session, n, &n, rates.data())))
            {
                for (uint32_t i = 0; i < n; ++i)
                {
                    // Values that are not finite or not positive are dropped, so the list holds
                    // only usable rates. The widening to double is exact, which the equality test
                    // in set_display_refresh_rate relies on.
                    if (std::isfinite(rates[i]) && rates[i] > 0.0f)
                    {
                        h.rates.push_back(static_cast<double>(rates[i]));
                    }
                }
            }
        }
        float rate = 0.0f;
        if (XR_SUCCEEDED(h.get_rate(h.session, &rate)) && std::isfinite(rate) && rate > 0.0f)
        {
            _refresh_rate_hz = rate;
        }
    }
    // Set last: the other methods take this flag to mean that the session, the spaces, the actions
    // and the swapchain all exist.
    _initialized = true;
    log_info("OpenXRInterface: Sitzung mit " + _runtime_name + " erstellt");
    return true;
}

bool OpenXRInterface::_create_session()
{
    Handles& h = *_handles;
    // Loads one extension function by name into a typed pointer. The pointer is written even on
    // failure, as null, and the result tells whether it can be called.
    auto proc = [&](const char* name, auto& fn) {
        PFN_xrVoidFunction f = nullptr;
        const XrResult r = xrGetInstanceProcAddr(h.instance, name, &f);
        // `fn` is a reference, so decltype gives a reference type. The reference is removed to get
        // the pointer type for the cast.
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(f);
        return XR_SUCCEEDED(r) && f != nullptr;
    };
    PFN_xrGetOpenGLESGraphicsRequirementsKHR requirements_fn = nullptr;
    if (!proc("xrGetOpenGLESGraphicsRequirementsKHR", requirements_fn))
    {
        return _fail("xrGetOpenGLESGraphicsRequirementsKHR fehlt", XR_ERROR_FUNCTION_UNSUPPORTED);
    }
    // The extension is optional, so a missing function switches the feature off instead of failing
    // the session. The || stops at the first missing function and leaves the later pointers null.
    if (h.fb_refresh && (!proc("xrEnumerateDisplayRefreshRatesFB", h.enumerate_rates) ||
                         !proc("xrGetDisplayRefreshRateFB", h.get_rate) ||
                         !proc("xrRequestDisplayRefreshRateFB", h.request_rate)))
    {
        h.fb_refresh = false;
    }
    if (h.fb_foveation && (!proc("xrCreateFoveationProfileFB", h.create_foveation_profile) ||
                           !proc("xrDestroyFoveationProfileFB", h.destroy_foveation_profile) ||
                           !proc("xrUpdateSwapchainFB", h.update_swapchain)))
    {
        h.fb_foveation = false;
    }
    auto requirements =
        xr_struct<XrGraphicsRequirementsOpenGLESKHR>(XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_ES_KHR);
    // OpenXR requires this query before xrCreateSession; without it the runtime refuses the
    // session.
    if (const XrResult r = requirements_fn(h.instance, h.system, &requirements); XR_FAILED(r))
    {
        return _fail("Grafikanforderungen nicht lesbar", r);
    }
    // Only the major number is compared: a minimum of 3.2 passes here, a minimum of 4.0 does not.
    if (XR_VERSION_MAJOR(requirements.minApiVersionSupported) > 3)
    {
        return _fail("Die Laufzeit verlangt ein neueres OpenGL ES als 3", XR_ERROR_GRAPHICS_DEVICE_INVALID);
    }
    const XRGraphicsBinding::EglHandles egl = _binding->egl_handles();
    // The config is not checked here, while display, context and the loader function are required.
    if (egl.display == nullptr || egl.context == nullptr || egl.get_proc_address == nullptr)
    {
        log_warning("OpenXRInterface: Keine Grafikanbindung für die XR-Sitzung vorhanden (kein EGL-Kontext)");
        _release();
        return false;
    }
    // `info` below only points to this structure through its `next` field, so it has to live until
    // xrCreateSession returns.
    auto binding = xr_struct<XrGraphicsBindingEGLMNDX>(XR_TYPE_GRAPHICS_BINDING_EGL_MNDX);
    binding.getProcAddress = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(egl.get_proc_address);
    binding.display = static_cast<EGLDisplay>(egl.display);
    binding.config = static_cast<EGLConfig>(egl.config);
    binding.context = static_cast<EGLContext>(egl.context);
    auto info = xr_struct<XrSessionCreateInfo>(XR_TYPE_SESSION_CREATE_INFO);
    info.next = &binding;
    info.systemId = h.system;
    if (const XrResult r = xrCreateSession(h.instance, &info, &h.session); XR_FAILED(r))
    {
        h.session = XR_NULL_HANDLE;
        return _fail("XR-Sitzung konnte nicht erstellt werden", r);
    }
    // The session exists but does not run. The later states arrive as events.
    h.state = XR_SESSION_STATE_IDLE;

    uint32_t n = 0;
    std::array<XrViewConfigurationView, 2> views{};
    views.fill(xr_struct<XrViewConfigurationView>(XR_TYPE_VIEW_CONFIGURATION_VIEW));
    // Asks for exactly two views in one call. The result code comes first in the condition, so `n`
    // counts only after a success, and any number other than 2 ends the setup.
    if (const XrResult r = xrEnumerateViewConfigurationViews(
            h.instance, h.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 2, &n, views.data());
        XR_FAILED(r) || n != 2)
    {
        return _fail("Keine Stereoansicht", XR_FAILED(r) ? r : XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED);
    }
    h.recommended = {static_cast<int>(views[0].recommendedImageRectWidth),
                     static_cast<int>(views[0].recommendedImageRectHeight)};
    // The eye size is derived from these values, so a zero or a number that turned negative in the
    // cast to int stops the setup here.
    if (h.recommended.x <= 0 || h.recommended.y <= 0)
    {
        return _fail("Die Laufzeit empfiehlt keine Bildgröße", XR_ERROR_VALIDATION_FAILURE);
    }
    return true;
}

// Creates the space that all poses are measured in, and on the first call the head space too. It
// runs during setup and again from set_play_space, so it has to cope with spaces that already
// exist.
bool OpenXRInterface::_create_play_space()
{
    Handles& h = *_handles;
    uint32_t n = 0;
    h.has_stage = false;
    if (XR_SUCCEEDED(xrEnumerateReferenceSpaces(h.session, 0, &n, nullptr)) && n > 0)
    {
        std::vector<XrReferenceSpaceType> types(n);
        if (XR_SUCCEEDED(xrEnumerateReferenceSpaces(h.session, n, &n, types.data())))
        {
            h.has_stage = std::find(types.begin(), types.end(), XR_REFERENCE_SPACE_TYPE_STAGE) != types.end();
        }
    }
    // STAGE is used only when it is both wanted and offered; every other case gives LOCAL. h.space
    // records the outcome and h.wanted_space keeps the wish.
    h.space = h.wanted_space == PlaySpace::STAGE && h.has_stage ? PlaySpace::STAGE : PlaySpace::LOCAL;
    auto info = xr_struct<XrReferenceSpaceCreateInfo>(XR_TYPE_REFERENCE_SPACE_CREATE_INFO);
    // The zeroed structure holds the quaternion (0, 0, 0, 0), which is not a valid rotation. With
    // w = 1 it becomes the identity: no offset from the reference space.
    info.poseInReferenceSpace.orientation.w = 1.0f;
    info.referenceSpaceType =
        h.space == PlaySpace::STAGE ? XR_REFERENCE_SPACE_TYPE_STAGE : XR_REFERENCE_SPACE_TYPE_LOCAL;
    XrSpace space = XR_NULL_HANDLE;
    if (const XrResult r = xrCreateReferenceSpace(h.session, &info, &space); XR_FAILED(r))
    {
        return _fail("Spielbereich konnte nicht angelegt werden", r);
    }
    // The old space is destroyed only after the new one exists, so h.play_space does not point to
    // a destroyed space in between.
    if (h.play_space != XR_NULL_HANDLE)
    {
        xrDestroySpace(h.play_space);
    }
    h.play_space = space;
    // The head space does not depend on the chosen play space, so it is created once and kept when
    // the play space changes.
    if (h.view_space == XR_NULL_HANDLE)
    {
        info.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_VIEW;
        if (const XrResult r = xrCreateReferenceSpace(h.session, &info, &h.view_space); XR_FAILED(r))
        {
            h.view_space = XR_NULL_HANDLE;
            return _fail("Kopfraum konnte nicht angelegt werden", r);
        }
    }
    return true;
}

// Registers the actions, suggests bindings, attaches the set and creates the pose spaces, in that
// order. Attaching freezes the set and its bindings for the session, so a new action or profile
// has to be added before that call.
bool OpenXRInterface::_create_actions()
{
    Handles& h = *_handles;
    // The hand paths come first because every action below is created with them as its subaction
    // paths.
    for (int hand : {LEFT, RIGHT})
    {
        if (const XrResult r = xrStringToPath(h.instance, HAND_PATHS[hand], &h.hands[hand]); XR_FAILED(r))
        {
            return _fail("Pfad nicht lesbar", r);
        }
    }
    auto set_info = xr_struct<XrActionSetCreateInfo>(XR_TYPE_ACTION_SET_CREATE_INFO);
    std::strncpy(set_info.actionSetName, "veltrane", XR_MAX_ACTION_SET_NAME_SIZE - 1);
    std::strncpy(set_info.localizedActionSetName, "Veltrane", XR_MAX_LOCALIZED_ACTION_SET_NAME_SIZE - 1);
    if (const XrResult r = xrCreateActionSet(h.instance, &set_info, &h.action_set); XR_FAILED(r))
    {
        h.action_set = XR_NULL_HANDLE;
        return _fail("Aktionssatz konnte nicht angelegt werden", r);
    }
    for (size_t i = 0; i < ACTIONS.size(); ++i)
    {
        auto info = xr_struct<XrActionCreateInfo>(XR_TYPE_ACTION_CREATE_INFO);
        std::strncpy(info.actionName, ACTIONS[i].name, XR_MAX_ACTION_NAME_SIZE - 1);
        std::strncpy(info.localizedActionName, ACTIONS[i].localized, XR_MAX_LOCALIZED_ACTION_NAME_SIZE - 1);
        switch (ACTIONS[i].kind)
        {
        case Kind::POSE:
            info.actionType = XR_ACTION_TYPE_POSE_INPUT;
            break;
        case Kind::BOOL:
            info.actionType = XR_ACTION_TYPE_BOOLEAN_INPUT;
            break;
        case Kind::FLOAT:
            info.actionType = XR_ACTION_TYPE_FLOAT_INPUT;
            break;
        case Kind::VECTOR2:
            info.actionType = XR_ACTION_TYPE_VECTOR2F_INPUT;
            break;
        case Kind::HAPTIC:
            info.actionType = XR_ACTION_TYPE_VIBRATION_OUTPUT;
            break;
        }
        // One action serves both hands. The two subaction paths let _update_trackers ask for each
        // hand's state on its own, and let a pulse go to one hand.
        info.countSubactionPaths = 2;
        info.subactionPaths = h.hands.data();
        if (const XrResult r = xrCreateAction(h.action_set, &info, &h.actions[i]); XR_FAILED(r))
        {
            h.actions[i] = XR_NULL_HANDLE;
            return _fail(std::string("Aktion ") + ACTIONS[i].name + " konnte nicht angelegt werden", r);
        }
    }
    // A profile the runtime does not know is refused by it; the others still count.
    int accepted = 0;
    for (const ProfileDef& profile : profiles())
    {
        XrPath profile_path = XR_NULL_PATH;
        // A profile whose path cannot be converted is left out without a message. Only if no
        // profile at all is accepted is a warning logged.
        if (XR_FAILED(xrStringToPath(h.instance, profile.path, &profile_path)))
        {
            continue;
        }
        std::vector<XrActionSuggestedBinding> bindings;
        bool paths_ok = true;
        for (const BindingDef& b : profile.bindings)
        {
            const int index = action_index(b.action);
            for (int hand : {LEFT, RIGHT})
            {
                const char* component = hand == LEFT ? b.left : b.right;
                // A null component means that this hand lacks the control, as with the menu button
                // on the right Touch controller. A name that is not in ACTIONS is left out in the
                // same way.
                if (component == nullptr || index < 0)
                {
                    continue;
                }
                XrPath path = XR_NULL_PATH;
                const std::string full = std::string(HAND_PATHS[hand]) + "/" + component;
                // After the first failure the && skips further conversions and null paths are
                // added to the list. That list is then not sent, because the suggestion below
                // requires paths_ok.
                paths_ok = paths_ok && XR_SUCCEEDED(xrStringToPath(h.instance, full.c_str(), &path));
                bindings.push_back({h.actions[static_cast<size_t>(index)], path});
            }
        }
        auto suggested =
            xr_struct<XrInteractionProfileSuggestedBinding>(XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING);
        suggested.interactionProfile = profile_path;
        suggested.countSuggestedBindings = static_cast<uint32_t>(bindings.size());
        suggested.suggestedBindings = bindings.data();
        if (paths_ok && XR_SUCCEEDED(xrSuggestInteractionProfileBindings(h.instance, &suggested)))
        {
            ++accepted;
        }
    }
    // Not an error: the headset picture works without controllers, so the session goes on.
    if (accepted == 0)
    {
        log_warning("OpenXRInterface: Die Laufzeit nimmt keine Controller-Belegung an");
    }
    auto attach = xr_struct<XrSessionActionSetsAttachInfo>(XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO);
    attach.countActionSets = 1;
    attach.actionSets = &h.action_set;
    // OpenXR accepts this once per session, and xrSyncActions works only with an attached set.
    if (const XrResult r = xrAttachSessionActionSets(h.session, &attach); XR_FAILED(r))
    {
        return _fail("Aktionssatz konnte nicht angebunden werden", r);
    }
    for (int hand : {LEFT, RIGHT})
    {
        // A pose is read by locating a space, so each hand gets one for "aim" (0) and one for
        // "grip" (1). The same index picks the action here and the space in _update_trackers.
        for (int pose = 0; pose < 2; ++pose)
        {
            auto info = xr_struct<XrActionSpaceCreateInfo>(XR_TYPE_ACTION_SPACE_CREATE_INFO);
            info.action = h.actions[static_cast<size_t>(pose)];  // "aim", "grip"
            info.subactionPath = h.hands[hand];
            info.poseInActionSpace.orientation.w = 1.0f;
            // Written straight into the handles, so that if a later space fails, _release() finds
            // and destroys the ones already made.
            XrSpace& space = h.pose_spaces[hand][pose];
            if (const XrResult r = xrCreateActionSpace(h.session, &info, &space); XR_FAILED(r))
            {
                space = XR_NULL_HANDLE;
                return _fail("Controller-Raum konnte nicht angelegt werden", r);
            }
        }
    }
    return true;
}

// Creates the image chain for the current size multiplier. It runs during setup and again from
// process() after the multiplier changed; the caller has destroyed the old swapchain by then. A
// failure ends the whole session through _fail.
bool OpenXRInterface::_create_swapchain()
{
    Handles& h = *_handles;
    // The runtime works with the session's OpenGL ES context when it creates and lists swapchain
    // images, so that context has to be current on this thread.
    if (!_binding->make_current())
    {
        return _fail("Grafikkontext nicht verfügbar", XR_ERROR_GRAPHICS_DEVICE_INVALID);
    }
    uint32_t n = 0;
    std::vector<int64_t> formats;
    if (XR_SUCCEEDED(xrEnumerateSwapchainFormats(h.session, 0, &n, nullptr)) && n > 0)
    {
        formats.resize(n);
        if (XR_FAILED(xrEnumerateSwapchainFormats(h.session, n, &n, formats.data())))
        {
            formats.clear();
        }
    }
    // Failed or empty enumeration leaves `formats` empty and ends here as well.
    if (std::find(formats.begin(), formats.end(), SWAPCHAIN_FORMAT) == formats.end())
    {
        return _fail("Die Laufzeit bietet kein RGBA8-Bildformat", XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED);
    }
    const double scale = get_render_target_size_multiplier();
    // For example, a recommended 1440 x 1584 with a multiplier of 0.75 gives 1080 x 1188 per eye,
    // and an image of 2160 x 1188 for both. The lower limit of 1 prevents an empty image with a
    // very small multiplier.
    h.eye = {std::max(1, static_cast<int>(std::lround(h.recommended.x * scale))),
             std::max(1, static_cast<int>(std::lround(h.recommended.y * scale)))};
    // Both eyes side by side in one image, each in its own rectangle.
    auto info = xr_struct<XrSwapchainCreateInfo>(XR_TYPE_SWAPCHAIN_CREATE_INFO);
    // The transfer flag lets the image be the target of a copy, beside being drawn to.
    info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_TRANSFER_DST_BIT;
    info.format = SWAPCHAIN_FORMAT;
    info.sampleCount = 1;
    info.width = static_cast<uint32_t>(h.eye.x * 2);
    info.height = static_cast<uint32_t>(h.eye.y);
    info.faceCount = 1;
    info.arraySize = 1;
    info.mipCount = 1;
    // Declared outside the `if` because info.next points to it until xrCreateSwapchain has
    // returned.
    auto foveated = xr_struct<XrSwapchainCreateInfoFoveationFB>(XR_TYPE_SWAPCHAIN_CREATE_INFO_FOVEATION_FB);
    foveated.flags = XR_SWAPCHAIN_CREATE_FOVEATION_SCALED_BIN_BIT_FB;  // the GLES form
    if (h.fb_foveation)
    {
        info.next = &foveated;
    }
    if (const XrResult r = xrCreateSwapchain(h.session, &info, &h.swapchain); XR_FAILED(r))
    {
        h.swapchain = XR_NULL_HANDLE;
        return _fail("Swapchain konnte nicht erstellt werden", r);
    }
    std::vector<XrSwapchainImageOpenGLESKHR> images;
    if (XR_SUCCEEDED(xrEnumerateSwapchainImages(h.swapchain, 0, &n, nullptr)) && n > 0)
    {
        images.assign(n, xr_struct<XrSwapchainImageOpenGLESKHR>(XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_ES_KHR));
        if (const XrResult r = xrEnumerateSwapchainImages(
                h.swapchain, n, &n, reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data()));
            XR_FAILED(r))
        {
            return _fail("Swapchain-Bilder nicht lesbar", r);
        }
    }
    // Reached with an empty list when the count query failed or gave 0. The swapchain already
    // exists then, and _fail destroys it.
    if (images.empty())
    {
        return _fail("Swapchain ohne Bilder", XR_ERROR_VALIDATION_FAILURE);
    }
    h.images.clear();
    for (const auto& image : images)
    {
        h.images.push_back(image.image);
    }
    h.swapchain_scale = scale;
    // The level belongs to the swapchain, so a new one starts without it. The -1 makes the next
    // _apply_foveation set the level again even if the setting did not change.
    h.foveation_applied = -1;
    return true;
}

// Brings the swapchain to the foveation level of the settings. process() calls it in each frame,
// and it returns at once when the level is already applied, so the profile is built only after a
// change or for a new swapchain.
void OpenXRInterface::_apply_foveation()
{
    Handles& h = *_handles;
    const int level = get_foveation_level();
    if (!h.fb_foveation || h.swapchain == XR_NULL_HANDLE || level == h.foveation_applied)
    {
        return;
    }
    // Tried once per change: a runtime that refuses a level keeps the one it has, with one warning.
    h.foveation_applied = level;
    auto by_level =
        xr_struct<XrFoveationLevelProfileCreateInfoFB>(XR_TYPE_FOVEATION_LEVEL_PROFILE_CREATE_INFO_FB);
    by_level.level = static_cast<XrFoveationLevelFB>(level);
    by_level.verticalOffset = 0.0f;
    by_level.dynamic = XR_FOVEATION_DYNAMIC_DISABLED_FB;
    // The chain runs from the profile to the level structure above, which has to stay alive until
    // the profile is created.
    auto info =
        xr_struct<XrFoveationProfileCreateInfoFB>(XR_TYPE_FOVEATION_PROFILE_CREATE_INFO_FB, &by_level);
    XrFoveationProfileFB profile = XR_NULL_HANDLE;
    // Without a current context the runtime is not called at all. The substituted error code leads
    // to the same warning as a refusal.
    XrResult r = _binding != nullptr && _binding->make_current()
                     ? h.create_foveation_profile(h.session, &info, &profile)
                     : XR_ERROR_GRAPHICS_DEVICE_INVALID;
    // `r` is overwritten by the update's result, so the check below covers a failure of either
    // step.
    if (XR_SUCCEEDED(r))
    {
        auto swapchain_state = xr_struct<XrSwapchainStateFoveationFB>(XR_TYPE_SWAPCHAIN_STATE_FOVEATION_FB);
        swapchain_state.profile = profile;
        r = h.update_swapchain(h.swapchain,
                               reinterpret_cast<const XrSwapchainStateBaseHeaderFB*>(&swapchain_state));
        // The swapchain keeps its own copy of the profile's state.
        h.destroy_foveation_profile(profile);
    }
    if (XR_FAILED(r) && !h.warned_foveation)
    {
        log_warning("OpenXRInterface: Foveation-Stufe " + std::to_string(level) + " nicht übernommen (" +
                    result_text(h.instance, r) + ")");
        // Further refusals stay silent, for other levels too, until _release() resets the handles.
        h.warned_foveation = true;
    }
}

bool OpenXRInterface::supports_foveation() const
{
    return _initialized && _handles->fb_foveation;
}

// Destroys the swapchain and forgets its texture names, which are invalid afterwards. It does
// nothing harmful when there is none, so _release() can call it in any state.
void OpenXRInterface::_destroy_swapchain()
{
    Handles& h = *_handles;
    if (h.swapchain != XR_NULL_HANDLE)
    {
        if (_binding != nullptr)
        {
            (void)_binding->make_current();
        }
        xrDestroySwapchain(h.swapchain);
    }
    h.swapchain = XR_NULL_HANDLE;
    h.images.clear();
}

void OpenXRInterface::uninitialize()
{
    _release();
}

// Destroys whatever exists and returns to the state before initialize(). Each handle is tested
// first, so it works after a partial setup and when called twice. The order goes from the
// dependent objects to their owners: swapchain and spaces, then the session, the action set and at
// last the instance.
void OpenXRInterface::_release()
{
    Handles& h = *_handles;
    _destroy_swapchain();
    for (auto& hand : h.pose_spaces)
    {
        for (XrSpace& space : hand)
        {
            if (space != XR_NULL_HANDLE)
            {
                xrDestroySpace(space);
            }
            space = XR_NULL_HANDLE;
        }
    }
    for (XrSpace* space : {&h.play_space, &h.view_space})
    {
        if (*space != XR_NULL_HANDLE)
        {
            xrDestroySpace(*space);
        }
        *space = XR_NULL_HANDLE;
    }
    if (h.session != XR_NULL_HANDLE)
    {
        xrDestroySession(h.session);
    }
    h.session = XR_NULL_HANDLE;
    // Actions go with their set, and the set with the instance.
    if (h.action_set != XR_NULL_HANDLE)
    {
        xrDestroyActionSet(h.action_set);
    }
    h.action_set = XR_NULL_HANDLE;
    // The actions were destroyed together with their set, so their handles are only cleared here.
    h.actions.fill(XR_NULL_HANDLE);
    if (h.instance != XR_NULL_HANDLE)
    {
        xrDestroyInstance(h.instance);
    }
    // Saved across the reset below, because the wanted play space is a setting of the caller and
    // not state of the session.
    const PlaySpace wanted = h.wanted_space;
    *_handles = Handles();
    h.wanted_space = wanted;
    _initialized = false;
}

// Ends XR after the session or the runtime went away while running. Callers have to return
// straight afterwards, since all handles are null from here on; code further up sees it by
// _initialized being false.
void OpenXRInterface::_lost(const std::string& why)
{
    log_warning("OpenXRInterface: " + why + " — XR beendet");
    _release();
}

bool OpenXRInterface::has_focus() const
{
    return _initialized && _handles->state == XR_SESSION_STATE_FOCUSED;
}

std::vector<double> OpenXRInterface::get_available_display_refresh_rates() const
{
    return _initialized ? _handles->rates : std::vector<double>{};
}

// Takes only a rate from get_available_display_refresh_rates, compared exactly: if the list holds
// 72 and 90, then 72.5 is refused without asking the runtime.
bool OpenXRInterface::set_display_refresh_rate(double hz)
{
    Handles& h = *_handles;
    if (!_initialized || !std::isfinite(hz) || std::find(h.rates.begin(), h.rates.end(), hz) == h.rates.end())
    {
        return false;
    }
    if (!h.fb_refresh)
    {
        // The one rate the runtime runs at.
        return hz == _refresh_rate_hz;
    }
    if (const XrResult r = h.request_rate(h.session, static_cast<float>(hz)); XR_FAILED(r))
    {
        log_warning("OpenXRInterface: Bildrate " + std::to_string(hz) + " abgelehnt (" +
                    result_text(h.instance, r) + ")");
        return false;
    }
    // Noted as soon as the request is accepted. The event for a changed rate later overwrites it
    // with the rate the display really switched to.
    _refresh_rate_hz = hz;
    return true;
}

Vector2i OpenXRInterface::eye_size() const
{
    // Zero in both directions until a swapchain was created, and again after a release.
    return _handles->eye;
}

void OpenXRInterface::set_play_space(PlaySpace space)
{
    _handles->wanted_space = space;
    // Before initialize() the wish is only stored. In a running session the space is replaced at
    // once, and poses located afterwards are relative to the new origin.
    if (_initialized && _handles->space != space)
    {
        (void)_create_play_space();
    }
}

OpenXRInterface::PlaySpace OpenXRInterface::play_space() const
{
    // Gives the space really in use during a session, which can be LOCAL although STAGE was asked
    // for.
    return _initialized ? _handles->space : _handles->wanted_space;
}

// Takes the runtime's events and moves the session through its states: READY begins it, STOPPING
// ends it, and loss or exit releases everything. After STOPPING the session object remains, so a
// later READY can begin it again.
void OpenXRInterface::_poll_events(XRServer& server)
{
    (void)server;
    Handles& h = *_handles;
    // Bounded: a runtime that never runs dry cannot hold the frame.
    for (int i = 0; i < 64 && _initialized; ++i)
    {
        // A fresh buffer for each event, because the runtime overwrites the type, and the next
        // poll needs the buffer type again.
        auto event = xr_struct<XrEventDataBuffer>(XR_TYPE_EVENT_DATA_BUFFER);
        const XrResult r = xrPollEvent(h.instance, &event);
        // An empty queue is reported as XR_EVENT_UNAVAILABLE, a success code different from
        // XR_SUCCESS. Both it and real errors stop the loop, but only errors end the session.
        if (r != XR_SUCCESS)
        {
            if (XR_FAILED(r))
            {
                _lost("Ereignisse nicht lesbar (" + result_text(h.instance, r) + ")");
            }
            return;
        }
        switch (event.type)
        {
        case XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED:
        {
            // The event buffer is a common block that holds the concrete event. Its type was
            // checked by the switch, so it can be read as that event.
            const auto& changed = reinterpret_cast<const XrEventDataSessionStateChanged&>(event);
            h.state = changed.state;
            if (changed.state == XR_SESSION_STATE_READY && !h.running)
            {
                auto begin = xr_struct<XrSessionBeginInfo>(XR_TYPE_SESSION_BEGIN_INFO);
                begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
                if (const XrResult b = xrBeginSession(h.session, &begin); XR_FAILED(b))
                {
                    _lost("XR-Sitzung ließ sich nicht starten (" + result_text(h.instance, b) + ")");
                    return;
                }
                h.running = true;
            }
            else if (changed.state == XR_SESSION_STATE_STOPPING && h.running)
            {
                // Cleared before the session ends, so that no later step of this frame waits for,
                // begins or ends a frame of a stopped session.
                h.running = false;
                h.frame_open = false;
                xrEndSession(h.session);
            }
            else if (changed.state == XR_SESSION_STATE_LOSS_PENDING)
            {
                _lost("Die XR-Sitzung geht verloren");
                return;
            }
            else if (changed.state == XR_SESSION_STATE_EXITING)
            {
                _lost("Die XR-Laufzeit hat die Sitzung beendet");
                return;
            }
            break;
        }
        case XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING:
            _lost("Die XR-Laufzeit geht verloren");
            return;
        case XR_TYPE_EVENT_DATA_DISPLAY_REFRESH_RATE_CHANGED_FB:
        {
            const auto& changed = reinterpret_cast<const XrEventDataDisplayRefreshRateChangedFB&>(event);
            if (std::isfinite(changed.toDisplayRefreshRate) && changed.toDisplayRefreshRate > 0.0f)
            {
                _refresh_rate_hz = changed.toDisplayRefreshRate;
            }
            break;
        }
        default:
            break;
        }
    }
}

// Runs the start of a frame: events, leftovers of the last frame, changed settings, then wait,
// begin, poses, eyes and pulses. The frame stays open until end_frame() submits it after drawing.
void OpenXRInterface::process(XRServer& server)
{
    Handles& h = *_handles;
    _poll_events(server);
    // An event may just have released everything, so the handles must not be used any further.
    if (!_initialized)
    {
        return;
    }
    if (h.frame_open)
    {
        // The last frame was never drawn (no RENDER stage ran): close it empty before the next one.
        end_frame(server);
    }
    // Swapchain images have a fixed size, so a changed multiplier needs a new swapchain. It is
    // replaced here, before the new frame begins, while no frame is open.
    if (h.swapchain_scale != get_render_target_size_multiplier())
    {
        _destroy_swapchain();
        if (!_create_swapchain())
        {
            return;
        }
    }
    _apply_foveation();
    // Waiting for a frame is an error outside a running session. The main view goes back to a
    // picture without eyes, and the tracker update releases the inputs of hands that were active.
    if (!h.running)
    {
        server.tree().extension<MainViewport>().clear_xr_eyes();
        _update_trackers(server);
        return;
    }
    auto frame = xr_struct<XrFrameState>(XR_TYPE_FRAME_STATE);
    auto wait = xr_struct<XrFrameWaitInfo>(XR_TYPE_FRAME_WAIT_INFO);
    // Blocks until the runtime wants the next frame, so this call sets the pace of the main loop
    // in XR.
    const XrResult waited = xrWaitFrame(h.session, &wait, &frame);
    if (waited == XR_ERROR_SESSION_LOST || waited == XR_ERROR_INSTANCE_LOST)
    {
        _lost("XR-Sitzung verloren (" + result_text(h.instance, waited) + ")");
        return;
    }
    if (XR_FAILED(waited))
    {
        if (!h.warned_frame)
        {
            log_warning("OpenXRInterface: xrWaitFrame fehlgeschlagen (" + result_text(h.instance, waited) +
                        ")");
            h.warned_frame = true;
        }
        return;
    }
    h.frame = frame;
    // Without the refresh rate extension the rate is worked out from the frame period in
    // nanoseconds, rounded to 0.1 Hz: 13888889 gives 1e10 / 13888889 = 720.0, and divided by 10
    // that is 72.0. The rounding keeps the rate steady when the period varies by a few
    // nanoseconds.
    if (!h.fb_refresh && frame.predictedDisplayPeriod > 0)
    {
        _refresh_rate_hz = std::round(1e10 / static_cast<double>(frame.predictedDisplayPeriod)) / 10.0;
        h.rates = {_refresh_rate_hz};
    }
    auto begin = xr_struct<XrFrameBeginInfo>(XR_TYPE_FRAME_BEGIN_INFO);
    const XrResult begun = xrBeginFrame(h.session, &begin);
    if (XR_FAILED(begun))
    {
        if (!h.warned_frame)
        {
            log_warning("OpenXRInterface: xrBeginFrame fehlgeschlagen (" + result_text(h.instance, begun) +
                        ")");
            h.warned_frame = true;
        }
        return;
    }
    h.frame_open = true;
    // The trackers come before the views, because _locate_views places the eyes relative to the
    // head pose stored here.
    _update_trackers(server);
    _locate_views(server);
    _apply_due_pulses();
}

void OpenXRInterface::_update_trackers(XRServer& server)
{
    Handles& h = *_handles;
    bool synced = false;
    if (h.running && h.state == XR_SESSION_STATE_FOCUSED)
    {
        XrActiveActionSet active{h.action_set, XR_NULL_PATH};
        auto sync = xr_struct<XrActionsSyncInfo>(XR_TYPE_ACTIONS_SYNC_INFO);
        sync.countActiveActionSets = 1;
        sync.activeActionSets = &active;
        // Compared with XR_SUCCESS on purpose: XR_SESSION_NOT_FOCUSED also passes XR_SUCCEEDED,
        // but then no input was delivered.
        synced = xrSyncActions(h.session, &sync) == XR_SUCCESS;
    }
    const XrTime time = h.frame.predictedDisplayTime;

    // The head, from the view space.
    if (h.running && time > 0)
    {
        auto velocity = xr_struct<XrSpaceVelocity>(XR_TYPE_SPACE_VELOCITY);
        // The velocity is chained to the location, so one xrLocateSpace call fills both.
        auto location = xr_struct<XrSpaceLocation>(XR_TYPE_SPACE_LOCATION, &velocity);
        const bool located = XR_SUCCEEDED(xrLocateSpace(h.view_space, h.play_space, time, &location));
        const XrSpaceLocationFlags needed =
            XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT;
        auto head = server.ensure_controller_tracker(std::string(XRServer::HEAD_TRACKER_NAME));
        const std::string pose_name(XRServer::HEAD_POSE);
        // Success of the call alone is not enough: the flags tell whether orientation and position
        // hold real values.
        if (located && (location.locationFlags & needed) == needed && finite(location.pose))
        {
            XRPose pose{to_transform(location.pose), true, {}, {}};
            if (velocity.velocityFlags & XR_SPACE_VELOCITY_LINEAR_VALID_BIT &&
                finite(velocity.linearVelocity))
            {
                pose.linear_velocity = {velocity.linearVelocity.x, velocity.linearVelocity.y,
                                        velocity.linearVelocity.z};
            }
            head->set_pose(pose_name, pose);
        }
        else if (head->get_pose(pose_name) != nullptr)
        {
            head->set_pose_lost(pose_name);
        }
    }

    for (int hand : {LEFT, RIGHT})
    {
        auto get = xr_struct<XrActionStateGetInfo>(XR_TYPE_ACTION_STATE_GET_INFO);
        get.subactionPath = h.hands[hand];
        get.action = h.actions[0];  // "aim"
        auto aim_state = xr_struct<XrActionStatePose>(XR_TYPE_ACTION_STATE_POSE);
        // The state of the aim pose stands for the whole hand: while it is inactive, no other
        // input of that hand is read.
        const bool active = synced && XR_SUCCEEDED(xrGetActionStatePose(h.session, &get, &aim_state)) &&
                            aim_state.isActive == XR_TRUE;
        const std::string name = TRACKER_NAMES[hand];
        // Only looks the tracker up. It is created further down, once the hand is active for the
        // first time, so a controller that never appears gets no tracker here.
        std::shared_ptr<XRControllerTracker> tracker = server.get_controller_tracker(name);
        if (!active)
        {
            // Off, out of focus or not yet seen: inputs released (with signals), poses kept but untracked.
            if (tracker != nullptr && h.hand_active[hand])
            {
                tracker->reset_inputs();
                for (const char* pose : {"aim", "grip"})
                {
                    if (tracker->get_pose(pose) != nullptr)
                    {
                        tracker->set_pose_lost(pose);
                    }
                }
            }
            h.hand_active[hand] = false;
            continue;
        }
        h.hand_active[hand] = true;
        if (tracker == nullptr)
        {
            tracker = server.ensure_controller_tracker(name);
        }
        // The index picks both the name in ACTIONS and the space in pose_spaces, so the two have
        // to keep the same order.
        for (int p = 0; p < 2; ++p)
        {
            const std::string pose_name = ACTIONS[static_cast<size_t>(p)].name;
            auto velocity = xr_struct<XrSpaceVelocity>(XR_TYPE_SPACE_VELOCITY);
            auto location = xr_struct<XrSpaceLocation>(XR_TYPE_SPACE_LOCATION, &velocity);
            const XrSpaceLocationFlags valid =
                XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT;
            const bool located =
                time > 0 &&
                XR_SUCCEEDED(xrLocateSpace(h.pose_spaces[hand][p], h.play_space, time, &location)) &&
                (location.locationFlags & valid) == valid && finite(location.pose);
            if (located)
            {
                XRPose pose{to_transform(location.pose), true, {}, {}};
                if (velocity.velocityFlags & XR_SPACE_VELOCITY_LINEAR_VALID_BIT &&
                    finite(velocity.linearVelocity))
                {
                    pose.linear_velocity = {velocity.linearVelocity.x, velocity.linearVelocity.y,
                                            velocity.linearVelocity.z};
                }
                if (velocity.velocityFlags & XR_SPACE_VELOCITY_ANGULAR_VALID_BIT &&
                    finite(velocity.angularVelocity))
                {
                    pose.angular_velocity = {velocity.angularVelocity.x, velocity.angularVelocity.y,
                                             velocity.angularVelocity.z};
                }
                tracker->set_pose(pose_name, pose);
            }
            else if (tracker->get_pose(pose_name) != nullptr)
            {
                // A single pose can be lost while the hand stays active. The buttons and sticks
                // below are still read then.
                tracker->set_pose_lost(pose_name);
            }
        }
        for (size_t i = 0; i < ACTIONS.size(); ++i)
        {
            const ActionDef& def = ACTIONS[i];
            get.action = h.actions[i];
            const std::string input = tracker_input(def);
            if (def.kind == Kind::BOOL)
            {
                auto state = xr_struct<XrActionStateBoolean>(XR_TYPE_ACTION_STATE_BOOLEAN);
                // A failed query leaves the tracker's old value, while an inactive source writes
                // the released value. The same holds for the float and vector inputs below.
                if (XR_SUCCEEDED(xrGetActionStateBoolean(h.session, &get, &state)))
                {
                    tracker->set_button(input, state.isActive == XR_TRUE && state.currentState == XR_TRUE);
                }
            }
            else if (def.kind == Kind::FLOAT)
            {
                auto state = xr_struct<XrActionStateFloat>(XR_TYPE_ACTION_STATE_FLOAT);
                if (XR_SUCCEEDED(xrGetActionStateFloat(h.session, &get, &state)) &&
                    std::isfinite(state.currentState))
                {
                    // The value is limited to 0 to 1, so 1.02 from the runtime arrives as 1.0.
                    tracker->set_float(input,
                                       state.isActive == XR_TRUE
                                           ? std::clamp(static_cast<double>(state.currentState), 0.0, 1.0)
                                           : 0.0);
                }
            }
            else if (def.kind == Kind::VECTOR2)
            {
                auto state = xr_struct<XrActionStateVector2f>(XR_TYPE_ACTION_STATE_VECTOR2F);
                if (XR_SUCCEEDED(xrGetActionStateVector2f(h.session, &get, &state)) &&
                    std::isfinite(state.currentState.x) && std::isfinite(state.currentState.y))
                {
                    const Vector2 v =
                        state.isActive == XR_TRUE
                            ? Vector2{std::clamp(static_cast<double>(state.currentState.x), -1.0, 1.0),
                                      std::clamp(static_cast<double>(state.currentState.y), -1.0, 1.0)}
                            : Vector2{};
                    tracker->set_vector2(input, v);
                }
            }
        }
    }
}

// Locates both eyes for the predicted display time and gives the main viewport its stereo setup.
// On return h.views holds what end_frame() submits, if h.views_valid is true.
void OpenXRInterface::_locate_views(XRServer& server)
{
    Handles& h = *_handles;
    MainViewport& main = server.tree().extension<MainViewport>();
    h.views_valid = false;
    // The runtime does not want a picture, for example while the headset is not worn. The frame is
    // still ended later, without a layer.
    if (h.frame.shouldRender != XR_TRUE)
    {
        main.clear_xr_eyes();
        return;
    }
    auto info = xr_struct<XrViewLocateInfo>(XR_TYPE_VIEW_LOCATE_INFO);
    info.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    info.displayTime = h.frame.predictedDisplayTime;
    info.space = h.play_space;
    auto state = xr_struct<XrViewState>(XR_TYPE_VIEW_STATE);
    std::array<XrView, 2> views{};
    views.fill(xr_struct<XrView>(XR_TYPE_VIEW));
    uint32_t n = 0;
    const XrViewStateFlags needed = XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT;
    const bool located = XR_SUCCEEDED(xrLocateViews(h.session, &info, &state, 2, &n, views.data())) &&
                         n == 2 && (state.viewStateFlags & needed) == needed;
    auto fov_ok = [](const XrFovf& f) {
        return std::isfinite(f.angleLeft) && std::isfinite(f.angleRight) && std::isfinite(f.angleUp) &&
               std::isfinite(f.angleDown) && f.angleLeft < f.angleRight && f.angleDown < f.angleUp &&
               f.angleLeft > -1.56f && f.angleRight < 1.56f && f.angleDown > -1.56f && f.angleUp < 1.56f;
    };
    // Both eyes have to pass before either is stored, so h.views never mixes an old eye with a new
    // one.
    if (located && finite(views[0].pose) && finite(views[1].pose) && fov_ok(views[0].fov) &&
        fov_ok(views[1].fov))
    {
        h.views = views;
        h.views_valid = true;
    }
    if (!h.views_valid && h.views[0].type != XR_TYPE_VIEW)
    {
        // Nothing located yet: no stereo picture this frame.
        main.clear_xr_eyes();
        return;
    }
    // The eyes relative to the head: the head camera stands at the head pose, the eyes beside it. A frame
    // whose views could not be located reuses the last ones.
    auto head = server.get_controller_tracker(XRServer::HEAD_TRACKER_NAME);
    const XRPose* head_pose = head != nullptr ? head->get_pose(XRServer::HEAD_POSE) : nullptr;
    // Without a head pose the identity is used, and the offsets are then the eye poses in the play
    // space itself.
    const Transform3D head_inverse = head_pose != nullptr ? head_pose->transform.inverse() : Transform3D{};
    std::vector<XREyeView> eyes;
    for (const XrView& view : h.views)
    {
        XREyeView eye;
        // Moves the eye from the play space into the head's own space. With an unturned head at x
        // = 1.0 and an eye at x = 1.032, the offset is 0.032.
        eye.offset = head_inverse * to_transform(view.pose);
        eye.angle_left = view.fov.angleLeft;
        eye.angle_right = view.fov.angleRight;
        eye.angle_up = view.fov.angleUp;
        eye.angle_down = view.fov.angleDown;
        eyes.push_back(eye);
    }
    // Also set when the views of an earlier frame are reused, so that end_frame() submits a
    // picture for this frame too.
    h.views_valid = true;
    main.set_xr_eyes({h.eye.x * 2, h.eye.y}, std::move(eyes));
}

// Closes the frame that process() opened: copies the main view into a swapchain image and submits
// it as one projection layer. A begun frame has to be ended even when there is nothing to show, so
// all failures on the way lead to an end with no layers.
void OpenXRInterface::end_frame(XRServer& server)
{
    Handles& h = *_handles;
    if (!_initialized || !h.frame_open)
    {
        return;
    }
    // Cleared first, so the frame counts as closed whatever xrEndFrame returns, and process() does
    // not try to end it again.
    h.frame_open = false;
    const MainViewport& main = server.tree().extension<MainViewport>();
    auto layer = xr_struct<XrCompositionLayerProjection>(XR_TYPE_COMPOSITION_LAYER_PROJECTION);
    std::array<XrCompositionLayerProjectionView, 2> views{};
    const XrCompositionLayerBaseHeader* layers[1] = {reinterpret_cast<XrCompositionLayerBaseHeader*>(&layer)};
    uint32_t layer_count = 0;
    const bool ready = _binding != nullptr && _binding->make_current();
    if (ready && h.frame.shouldRender == XR_TRUE && h.views_valid && main.use_xr() && !main.xr_eyes().empty())
    {
        uint32_t index = 0;
        auto acquire = xr_struct<XrSwapchainImageAcquireInfo>(XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO);
        auto wait = xr_struct<XrSwapchainImageWaitInfo>(XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO);
        wait.timeout = XR_INFINITE_DURATION;
        auto release = xr_struct<XrSwapchainImageReleaseInfo>(XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO);
        if (XR_SUCCEEDED(xrAcquireSwapchainImage(h.swapchain, &acquire, &index)))
        {
            bool copied = false;
            if (XR_SUCCEEDED(xrWaitSwapchainImage(h.swapchain, &wait)))
            {
                // The index is checked against the list before use. An index outside it counts as
                // not copied, but the image is still released.
                copied = index < h.images.size() &&
                         _binding->copy_main_view(h.images[index], {h.eye.x * 2, h.eye.y});
                // Released whether or not the copy worked, since an image that is kept would be
                // missing from later frames. It also has to happen before xrEndFrame, which shows
                // the image released last.
                xrReleaseSwapchainImage(h.swapchain, &release);
            }
            if (copied)
            {
                for (int e = 0; e < 2; ++e)
                {
                    XrCompositionLayerProjectionView& v = views[static_cast<size_t>(e)];
                    v = xr_struct<XrCompositionLayerProjectionView>(
                        XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW);
                    // The same pose and field of view that the eyes were set up with. The runtime
                    // uses them to correct the picture for head movement, so they have to match
                    // what was drawn.
                    v.pose = h.views[static_cast<size_t>(e)].pose;
                    v.fov = h.views[static_cast<size_t>(e)].fov;
                    v.subImage.swapchain = h.swapchain;
                    // The left eye starts at x = 0 and the right one at the eye width: with 1080 x
                    // 1188 per eye the right rectangle starts at 1080.
                    v.subImage.imageRect = {{e * h.eye.x, 0}, {h.eye.x, h.eye.y}};
                    v.subImage.imageArrayIndex = 0;
                }
                layer.space = h.play_space;
                layer.viewCount = 2;
                layer.views = views.data();
                layer_count = 1;
            }
        }
    }
    auto info = xr_struct<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
    info.displayTime = h.frame.predictedDisplayTime;
    info.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    info.layerCount = layer_count;
    info.layers = layer_count > 0 ? layers : nullptr;
    const XrResult r = xrEndFrame(h.session, &info);
    if (r == XR_ERROR_SESSION_LOST || r == XR_ERROR_INSTANCE_LOST)
    {
        _lost("XR-Sitzung verloren (" + result_text(h.instance, r) + ")");
    }
    else if (XR_FAILED(r) && !h.warned_frame)
    {
        log_warning("OpenXRInterface: xrEndFrame fehlgeschlagen (" + result_text(h.instance, r) + ")");
        h.warned_frame = true;
    }
}

// Queues a vibration for one hand and sends it at once if it is already due. Calls with another
// action name, an unknown tracker or a number that is not finite are ignored without a message.
void OpenXRInterface::trigger_haptic_pulse(std::string_view action, std::string_view tracker,
                                           double frequency_hz, double amplitude, double duration_s,
                                           double delay_s)
{
    Handles& h = *_handles;
    if (!_initialized || action != "haptic")
    {
        return;
    }
    const int hand = tracker == TRACKER_NAMES[LEFT] ? LEFT : (tracker == TRACKER_NAMES[RIGHT] ? RIGHT : -1);
    if (hand < 0 || !std::isfinite(frequency_hz) || !std::isfinite(amplitude) || !std::isfinite(duration_s) ||
        !std::isfinite(delay_s))
    {
        return;
    }
    const XrTime now = h.frame.predictedDisplayTime;
    // The delay is converted to nanoseconds and added to the display time of the current frame:
    // 0.25 s adds 250000000. Delay and duration are limited to 60 s, which also keeps the
    // conversion to an integer within range.
    h.pulses.push_back({hand, now + static_cast<XrTime>(std::clamp(delay_s, 0.0, 60.0) * 1e9),
                        std::max(frequency_hz, 0.0), std::clamp(amplitude, 0.0, 1.0),
                        std::clamp(duration_s, 0.0, 60.0)});
    _apply_due_pulses();
}

// Sends the pulses whose time has come and keeps the rest. It runs once per frame from process()
// and after each new pulse, so a delayed pulse starts with the first frame whose display time
// reaches it.
void OpenXRInterface::_apply_due_pulses()
{
    Handles& h = *_handles;
    // While the session does not run, the pulses stay in the queue.
    if (!h.running || h.pulses.empty())
    {
        return;
    }
    const XrTime now = h.frame.predictedDisplayTime;
    std::vector<Handles::Pulse> later;
    for (const Handles::Pulse& p : h.pulses)
    {
        // A pulse without delay is due exactly at `now` and passes this test, so it is sent in the
        // same call.
        if (p.due > now)
        {
            later.push_back(p);
            continue;
        }
        auto info = xr_struct<XrHapticActionInfo>(XR_TYPE_HAPTIC_ACTION_INFO);
        // Relies on the haptic action being the last entry of ACTIONS.
        info.action = h.actions[ACTIONS.size() - 1];  // "haptic"
        info.subactionPath = h.hands[p.hand];
        auto vibration = xr_struct<XrHapticVibration>(XR_TYPE_HAPTIC_VIBRATION);
        vibration.amplitude = static_cast<float>(p.amplitude);
        vibration.duration =
            p.duration_s > 0.0 ? static_cast<XrDuration>(p.duration_s * 1e9) : XR_MIN_HAPTIC_DURATION;
        vibration.frequency = p.frequency > 0.0 ? static_cast<float>(p.frequency) : XR_FREQUENCY_UNSPECIFIED;
        // Not focused: the runtime drops it, which is what a pulse during a system menu should do.
        (void)xrApplyHapticFeedback(h.session, &info,
                                    reinterpret_cast<const XrHapticBaseHeader*>(&vibration));
    }
    // Only the pulses not yet due remain. The others are gone even if the runtime refused them, so
    // a pulse is sent at most once.
    h.pulses = std::move(later);
}

}  // namespace engine
