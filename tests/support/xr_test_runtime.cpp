// The test OpenXR runtime: a shared library the OpenXR loader loads through a runtime manifest. It serves
// exactly what OpenXRInterface calls, from the script in XrTestRuntimeState, and records what it is given.
//
// Only two symbols are exported (the loader's negotiation entry point and the state accessor); every API
// function is reached through the runtime's xrGetInstanceProcAddr, so nothing here interposes on the
// loader's own exports.
#include "tests/support/xr_test_runtime_state.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#define XR_USE_PLATFORM_EGL
#define XR_USE_GRAPHICS_API_OPENGL_ES
#include <openxr/openxr_platform.h>
#include <openxr/openxr_reflection.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// --- The loader's runtime negotiation interface (not in Debian's 1.0.20 headers) ---

extern "C" {

// Acts as a scripted OpenXR runtime with no headset behind it. The loader negotiates, receives
// rt_GetInstanceProcAddr and fetches the other functions from its table. Two process-wide objects
// carry the data: state() holds the script a test edits and the record it reads back, rt() holds
// live handles, queued events and the last synced input. The expected order is instance, graphics
// requirements, session, begin, then frames; many calls out of turn get an error code. Script
// commands take effect when events are polled.
typedef enum XrLoaderInterfaceStructs
{
    XR_LOADER_INTERFACE_STRUCT_UNINTIALIZED = 0,
    XR_LOADER_INTERFACE_STRUCT_LOADER_INFO = 1,
    XR_LOADER_INTERFACE_STRUCT_API_LAYER_REQUEST = 2,
    XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST = 3,
    XR_LOADER_INTERFACE_STRUCT_API_LAYER_CREATE_INFO = 4,
    XR_LOADER_INTERFACE_STRUCT_API_LAYER_NEXT_INFO = 5,
    // Not a kind of struct: the large value keeps the enum 32 bits wide, so that the structType
    // fields below have the size the loader expects.
    XR_LOADER_INTERFACE_STRUCTS_MAX_ENUM = 0x7FFFFFFF
} XrLoaderInterfaceStructs;

// The negotiation compares both struct versions for equality, and looks for the interface version
// inside the range the loader offers.
#define XR_LOADER_INFO_STRUCT_VERSION 1
#define XR_RUNTIME_INFO_STRUCT_VERSION 1
#define XR_CURRENT_LOADER_RUNTIME_VERSION 1

// Filled by the loader and read here as plain memory, so the order and types of the fields are a
// binary contract. The negotiation compares structSize with sizeof, so a field added on one side
// alone makes the handshake fail.
typedef struct XrNegotiateLoaderInfo
{
    XrLoaderInterfaceStructs structType;
    uint32_t structVersion;
    size_t structSize;
    uint32_t minInterfaceVersion;
    uint32_t maxInterfaceVersion;
    XrVersion minApiVersion;
    XrVersion maxApiVersion;
} XrNegotiateLoaderInfo;

// The loader fills the first three fields to say what it passes; the runtime fills the last three,
// and does so only when the negotiation succeeds.
typedef struct XrNegotiateRuntimeRequest
{
    XrLoaderInterfaceStructs structType;
    uint32_t structVersion;
    size_t structSize;
    uint32_t runtimeInterfaceVersion;
    XrVersion runtimeApiVersion;
    PFN_xrGetInstanceProcAddr getInstanceProcAddr;
} XrNegotiateRuntimeRequest;

// Default visibility keeps the symbol findable by the loader even when the library is built with
// hidden symbols. The C linkage of the enclosing block keeps its name unmangled.
__attribute__((visibility("default"))) XrResult
xrNegotiateLoaderRuntimeInterface(const XrNegotiateLoaderInfo* loaderInfo,
                                  XrNegotiateRuntimeRequest* runtimeRequest);
// Gives a test in the same process the very object that the API functions read and write. The
// pointer refers to a static object, so the caller must not delete it, and it is good only while
// the library stays loaded.
__attribute__((visibility("default"))) engine::test::XrTestRuntimeState* vt_xr_test_runtime_state();
}

namespace {

using engine::test::XrTestFrame;
using engine::test::XrTestHand;
using engine::test::XrTestHaptic;
using engine::test::XrTestLayerView;
using engine::test::XrTestRuntimeState;

// Built on first use and kept until the library goes, so script values can be set before an
// instance exists and records can be read after it is destroyed. Nothing here locks: a test must
// not edit the state while another thread is inside an API call.
XrTestRuntimeState& state()
{
    static XrTestRuntimeState s;
    return s;
}

constexpr XrSystemId SYSTEM_ID = 1;
// Reported to the application in this order, and the only formats rt_CreateSwapchain accepts. The
// values go straight to glTexStorage2D, so an added entry must be a sized internal format.
constexpr int64_t SWAPCHAIN_FORMATS[] = {GL_RGBA8, GL_SRGB8_ALPHA8};
// Sets the texture array in SwapchainRecord, the reported image count, the wrap of the acquire
// ring and the limit on images held at once.
constexpr uint32_t SWAPCHAIN_IMAGES = 3;

// --- Pose math (unit quaternions, x y z w) ---

XrQuaternionf qmul(const XrQuaternionf& a, const XrQuaternionf& b)
{
    // The product a * b turns by b first and then by a. The order matters, since quaternion
    // products do not commute.
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

XrQuaternionf qconj(const XrQuaternionf& q)
{
    // The conjugate undoes a rotation only for a quaternion of length one. Poses from the script
    // are not normalised here, so a test has to supply unit quaternions.
    return {-q.x, -q.y, -q.z, q.w};
}

XrVector3f qrot(const XrQuaternionf& q, const XrVector3f& v)
{
    // The vector is treated as a quaternion with w = 0 and sandwiched as q * p * conj(q). A
    // quarter turn about +y, roughly (0, 0.707, 0, 0.707), takes (0, 0, -1) to (-1, 0, 0).
    const XrQuaternionf p{v.x, v.y, v.z, 0.0f};
    const XrQuaternionf r = qmul(qmul(q, p), qconj(q));
    return {r.x, r.y, r.z};
}

XrPosef compose(const XrPosef& a, const XrPosef& b)
{
    // Reads b as a pose given in the frame of a and returns it in the frame that a is given in.
    // With a at (0, 1, 0) turned a quarter about +y and b at (0, 0, -1), the offset turns to (-1,
    // 0, 0) and the result lies at (-1, 1, 0).
    const XrVector3f t = qrot(a.orientation, b.position);
    return {qmul(a.orientation, b.orientation), {a.position.x + t.x, a.position.y + t.y, a.position.z + t.z}};
}

XrPosef inverse(const XrPosef& p)
{
    // The position must be turned back as well as negated, so that compose(inverse(p), p) gives
    // the identity. Negating alone would be right only for a pose without rotation.
    const XrQuaternionf q = qconj(p.orientation);
    const XrVector3f t = qrot(q, p.position);
    return {q, {-t.x, -t.y, -t.z}};
}

constexpr XrPosef IDENTITY{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};

// --- Objects ---

struct ActionRecord
{
    // Bindings are recorded as text that starts with this name, and bound_components finds them by
    // it, not by the handle.
    std::string name;
    XrActionType type = XR_ACTION_TYPE_BOOLEAN_INPUT;
    std::vector<XrPath> subactions;
    XrActionSet set = XR_NULL_HANDLE;
};

// A space is stored as a recipe and worked out anew at each locate call, so it follows later
// changes of the script or of the synced hands. For a REFERENCE the field reference counts, for an
// ACTION the fields action and subaction; offset applies to both. The action is kept as a handle:
// once it is destroyed no binding is found for it, and the space is simply not located.
struct SpaceRecord
{
    enum class Kind
    {
        REFERENCE,
        ACTION,
    };
    Kind kind = Kind::REFERENCE;
    XrReferenceSpaceType reference = XR_REFERENCE_SPACE_TYPE_LOCAL;
    XrAction action = XR_NULL_HANDLE;
    XrPath subaction = XR_NULL_PATH;
    XrPosef offset = IDENTITY;
};

// Images go round in a ring: next is the index handed out next, and acquired holds the indices
// given out and not yet released, oldest first. The flag waited belongs to the oldest of them, so
// one image at a time can be waited for and then released.
struct SwapchainRecord
{
    int32_t width = 0;
    int32_t height = 0;
    int64_t format = 0;
    GLuint textures[SWAPCHAIN_IMAGES] = {};
    uint32_t next = 0;
    std::deque<uint32_t> acquired;
    // Stays -1 until the first release, and rt_EndFrame refuses a layer that uses such a
    // swapchain, as it has no finished picture. Afterwards it names the image that the submitted
    // frame shows.
    int64_t last_released = -1;
    bool waited = false;
};

// GL functions fetched through the application's own eglGetProcAddress, so this library calls the
// GL that the application's context belongs to. The pointers are null until rt_CreateSession has
// loaded them; swapchain calls rely on that, since they need a session or a swapchain made in one.
struct Gl
{
    PFNEGLGETPROCADDRESSPROC get = nullptr;
    void (*GenTextures)(GLsizei, GLuint*) = nullptr;
    void (*DeleteTextures)(GLsizei, const GLuint*) = nullptr;
    void (*BindTexture)(GLenum, GLuint) = nullptr;
    void (*TexStorage2D)(GLenum, GLsizei, GLenum, GLsizei, GLsizei) = nullptr;
    void (*GenFramebuffers)(GLsizei, GLuint*) = nullptr;
    void (*DeleteFramebuffers)(GLsizei, const GLuint*) = nullptr;
    void (*BindFramebuffer)(GLenum, GLuint) = nullptr;
    void (*FramebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint) = nullptr;
    void (*ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) = nullptr;
    void (*PixelStorei)(GLenum, GLint) = nullptr;
    void (*GetIntegerv)(GLenum, GLint*) = nullptr;
    void (*Finish)() = nullptr;

    // The pointer type is deduced from the member passed in, so the cast follows its declaration.
    // The result is false when the lookup yields null.
    template <class F>
    bool load(F& fn, const char* name)
    {
        fn = reinterpret_cast<F>(get(name));
        return fn != nullptr;
    }
    bool load_all(PFNEGLGETPROCADDRESSPROC proc)
    {
        get = proc;
        // The chain stops at the first function that is missing. Session creation then fails, so
        // no later call meets a null pointer from a partly filled table.
        return load(GenTextures, "glGenTextures") && load(DeleteTextures, "glDeleteTextures") &&
               load(BindTexture, "glBindTexture") && load(TexStorage2D, "glTexStorage2D") &&
               load(GenFramebuffers, "glGenFramebuffers") &&
               load(DeleteFramebuffers, "glDeleteFramebuffers") &&
               load(BindFramebuffer, "glBindFramebuffer") &&
               load(FramebufferTexture2D, "glFramebufferTexture2D") && load(ReadPixels, "glReadPixels") &&
               load(PixelStorei, "glPixelStorei") && load(GetIntegerv, "glGetIntegerv") &&
               load(Finish, "glFinish");
    }
};

// The runtime's private side, as opposed to the part a test sees. Handles are keys into these
// maps, so a handle is valid exactly as long as its entry exists.
struct Runtime
{
    // Starts at 1 because 0 is the null handle. One counter serves all kinds of handles and no
    // number is given out twice, so a destroyed handle, or one of another kind, is not found in
    // the map it is looked up in.
    uint64_t next_handle = 1;
    std::unordered_map<uint64_t, int> instances;  // handle → 1
    bool requirements_called = false;
    std::vector<std::string> enabled;
    // The empty text fills index 0. Since rt_StringToPath accepts only texts that begin with a
    // slash, it cannot return that index, and the first real path gets 1.
    std::vector<std::string> paths{""};  // XrPath = index; 0 is XR_NULL_PATH
    std::unordered_map<uint64_t, std::string> action_sets;
    std::unordered_map<uint64_t, ActionRecord> actions;
    std::unordered_map<uint64_t, SpaceRecord> spaces;
    std::unordered_map<uint64_t, SwapchainRecord> swapchains;
    std::unordered_map<uint64_t, int> foveation_profiles;  // handle → level
    // Holds the key of the one session that can exist at a time, or 0 when there is none.
    uint64_t session = 0;
    XrSessionState session_state = XR_SESSION_STATE_UNKNOWN;
    bool session_running = false;
    bool attached = false;
    std::deque<XrEventDataBuffer> events;
    Gl gl;
    bool frame_begun = false;
    uint64_t frames_waited = 0;
    // Action states as of the last xrSyncActions.
    bool synced_focused = false;
    // A copy of the scripted hands, taken by rt_SyncActions. Action queries and action spaces read
    // this copy, so a change of the script stays invisible to them until the next sync.
    XrTestHand synced[2];
};

Runtime& rt()
{
    static Runtime r;
    return r;
}

template <class H>
H make_handle()
{
    // The number is only dressed up as a pointer type and must not be dereferenced; key() turns it
    // back into the map key.
    return reinterpret_cast<H>(static_cast<uintptr_t>(rt().next_handle++));
}

template <class H>
uint64_t key(H handle)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
}

// Asks what the current instance requested, not what the script offers. It gates extension
// functions and the structs chained to create calls, so an extension that is offered but not
// enabled has no effect.
bool enabled(const char* extension)
{
    const auto& e = rt().enabled;
    return std::find(e.begin(), e.end(), extension) != e.end();
}

// Reads the script, so a test can take an extension away before the instance is created and see
// how the application copes.
bool offered(const std::string& extension)
{
    const auto& e = state().extensions;
    return std::find(e.begin(), e.end(), extension) != e.end();
}

bool valid_instance(XrInstance instance)
{
    return rt().instances.count(key(instance)) != 0;
}

bool valid_session(XrSession session)
{
    // The check for zero comes first: without it a null handle would match while no session
    // exists.
    return rt().session != 0 && key(session) == rt().session;
}

// An index out of range gives the empty text, which the callers' prefix and hand checks then
// reject. The reference points into the path table and can dangle once a new path is added, so
// copy the text if it has to survive rt_StringToPath.
const std::string& path_text(XrPath path)
{
    static const std::string none;
    return path < rt().paths.size() ? rt().paths[path] : none;
}

// Changes the state at once but tells the application only when it polls. Several changes can
// therefore be queued while session_state already holds the last one, and checks such as the one
// in rt_BeginSession use that newest state, not the one the application has seen. The copy in
// state() lets a test watch the change.
void push_state(XrSessionState next)
{
    Runtime& r = rt();
    r.session_state = next;
    state().session_state = next;
    XrEventDataBuffer buffer{};
    // The generic buffer is the size the API reserves for any event, so the specific event is
    // written over its start and the whole buffer is queued by value.
    auto* e = reinterpret_cast<XrEventDataSessionStateChanged*>(&buffer);
    e->type = XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED;
    e->session = reinterpret_cast<XrSession>(static_cast<uintptr_t>(r.session));
    e->state = next;
    e->time = 0;
    r.events.push_back(buffer);
}

/// The hand (0 left, 1 right) of a user path, or -1.
int hand_of(const std::string& user_path)
{
    if (user_path == "/user/hand/left")
    {
        return 0;
    }
    if (user_path == "/user/hand/right")
    {
        return 1;
    }
    return -1;
}

/// The components (below the hand's user path) that `action` is bound to for `hand` in the runtime's
/// interaction profile.
std::vector<std::string> bound_components(XrAction action, int hand)
{
    std::vector<std::string> out;
    const auto& actions = rt().actions;
    const auto it = actions.find(key(action));
    // Before the action sets are attached, an action has no bindings, whatever has been suggested.
    if (it == actions.end() || !rt().attached)
    {
        return out;
    }
    const auto profile = state().suggested.find(state().interaction_profile);
    if (profile == state().suggested.end())
    {
        return out;
    }
    // Must have the same form as the text built in rt_SuggestInteractionProfileBindings. For an
    // action "grab" and the left hand, the entry "grab → /user/hand/left/input/squeeze/value"
    // yields "input/squeeze/value". The arrow after the name keeps "grab" from matching an action
    // called "grab_all".
    const std::string prefix =
        it->second.name + " → " + (hand == 0 ? "/user/hand/left/" : "/user/hand/right/");
    for (const std::string& binding : profile->second)
    {
        if (binding.rfind(prefix, 0) == 0)
        {
            out.push_back(binding.substr(prefix.size()));
        }
    }
    return out;
}

/// The hands an action query covers: the subaction path's, or both.
std::vector<int> hands_for(XrPath subaction)
{
    // Left comes before right, which decides which hand wins where a caller stops at the first
    // match. A path that names neither hand gives an empty list, so the query finds nothing
    // instead of failing.
    if (subaction == XR_NULL_PATH)
    {
        return {0, 1};
    }
    const int hand = hand_of(path_text(subaction));
    return hand < 0 ? std::vector<int>{} : std::vector<int>{hand};
}

// --- Instance ---

XrResult rt_EnumerateInstanceExtensionProperties(const char* layer, uint32_t capacity, uint32_t* count,
                                                 XrExtensionProperties* properties)
{
    // The runtime has no API layers of its own, so a query for a layer's extensions is refused.
    if (layer != nullptr)
    {
        return XR_ERROR_API_LAYER_NOT_PRESENT;
    }
    const auto& e = state().extensions;
    *count = static_cast<uint32_t>(e.size());
    // The usual two-call pattern, which the other list functions share: the count is written
    // first, capacity 0 asks for nothing more, and a capacity that is too small is an error. With
    // 5 extensions and room for 3, the caller gets the error and still learns that 5 are needed.
    if (capacity == 0)
    {
        return XR_SUCCESS;
    }
    if (capacity < e.size())
    {
        return XR_ERROR_SIZE_INSUFFICIENT;
    }
    for (size_t i = 0; i < e.size(); ++i)
    {
        std::strncpy(properties[i].extensionName, e[i].c_str(), XR_MAX_EXTENSION_NAME_SIZE - 1);
        properties[i].extensionVersion = 1;
    }
    return XR_SUCCESS;
}

XrResult rt_CreateInstance(const XrInstanceCreateInfo* info, XrInstance* instance)
{
    if (info == nullptr || info->type != XR_TYPE_INSTANCE_CREATE_INFO)
    {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    // Collected aside, so that a request for an extension that is not offered returns before a
    // handle is made or any state is changed.
    std::vector<std::string> wanted;
    for (uint32_t i = 0; i < info->enabledExtensionCount; ++i)
    {
        if (!offered(info->enabledExtensionNames[i]))
        {
            return XR_ERROR_EXTENSION_NOT_PRESENT;
        }
        wanted.emplace_back(info->enabledExtensionNames[i]);
    }
    *instance = make_handle<XrInstance>();
    // The key is what counts; the value is not read.
    rt().instances[key(*instance)] = 1;
    rt().enabled = wanted;
    // The graphics requirements have to be asked for again after a new instance is made, even if
    // an earlier one had done so.
    rt().requirements_called = false;
    state().enabled_extensions = wanted;
    ++state().instances_alive;
    return XR_SUCCESS;
}

XrResult rt_DestroySession(XrSession session);

XrResult rt_DestroyInstance(XrInstance instance)
{
    if (!valid_instance(instance))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    // The session must go first: its teardown still needs the swapchain and space tables and keeps
    // the counters of living objects right. It also means that a valid session implies a living
    // instance, which rt_GetCurrentInteractionProfile builds on.
    if (rt().session != 0)
    {
        rt_DestroySession(reinterpret_cast<XrSession>(static_cast<uintptr_t>(rt().session)));
    }
    rt().instances.erase(key(instance));
    rt().actions.clear();
    rt().action_sets.clear();
    --state().instances_alive;
    return XR_SUCCESS;
}

XrResult rt_GetInstanceProperties(XrInstance instance, XrInstanceProperties* properties)
{
    if (!valid_instance(instance))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    properties->runtimeVersion = XR_MAKE_VERSION(0, 1, 0);
    std::strncpy(properties->runtimeName, state().runtime_name.c_str(), XR_MAX_RUNTIME_NAME_SIZE - 1);
    return XR_SUCCESS;
}

XrResult rt_ResultToString(XrInstance, XrResult value, char buffer[XR_MAX_RESULT_STRING_SIZE])
{
    const char* text = nullptr;
// Passed to the header's list macro, which applies it to each result code. It makes a case label
// and the matching text from the name; the number is not needed, but the macro supplies it.
#define VT_RESULT_CASE(name, number)                                                                         \
    case name:                                                                                               \
        text = #name;                                                                                        \
        break;
    switch (value)
    {
        XR_LIST_ENUM_XrResult(VT_RESULT_CASE) default : break;
    }
#undef VT_RESULT_CASE
    // A code the headers do not list still gets a readable text with its number, for example
    // XR_UNKNOWN_RESULT_-9999.
    if (text != nullptr)
    {
        std::strncpy(buffer, text, XR_MAX_RESULT_STRING_SIZE - 1);
    }
    else
    {
        std::snprintf(buffer, XR_MAX_RESULT_STRING_SIZE, "XR_UNKNOWN_RESULT_%d", static_cast<int>(value));
    }
    // strncpy adds no terminator when the text fills the space it is given, so the last byte is
    // set for both branches.
    buffer[XR_MAX_RESULT_STRING_SIZE - 1] = '\0';
    return XR_SUCCESS;
}

XrResult rt_StringToPath(XrInstance instance, const char* text, XrPath* path)
{
    // A bad instance, a null text and a text without a leading slash all give the same path error.
    if (!valid_instance(instance) || text == nullptr || text[0] != '/')
    {
        return XR_ERROR_PATH_FORMAT_INVALID;
    }
    // Equal texts must give equal paths, since callers compare the numbers. The first new text
    // becomes 1, the next one 2, and asking for the first again returns 1. Entries are not
    // removed, so a path stays valid while the library is loaded.
    auto& paths = rt().paths;
    const auto it = std::find(paths.begin(), paths.end(), text);
    if (it != paths.end())
    {
        *path = static_cast<XrPath>(it - paths.begin());
        return XR_SUCCESS;
    }
    paths.emplace_back(text);
    *path = static_cast<XrPath>(paths.size() - 1);
    return XR_SUCCESS;
}

XrResult rt_PathToString(XrInstance instance, XrPath path, uint32_t capacity, uint32_t* count, char* buffer)
{
    // Index 0 is a real entry in the table but stands for the null path, so it is refused like an
    // index past the end.
    if (!valid_instance(instance) || path == XR_NULL_PATH || path >= rt().paths.size())
    {
        return XR_ERROR_PATH_INVALID;
    }
    const std::string& text = rt().paths[path];
    *count = static_cast<uint32_t>(text.size() + 1);
    if (capacity == 0)
    {
        return XR_SUCCESS;
    }
    // The count includes the terminator: "/user/hand/left" has 15 characters and needs a capacity
    // of 16.
    if (capacity < *count)
    {
        return XR_ERROR_SIZE_INSUFFICIENT;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return XR_SUCCESS;
}

XrResult rt_PollEvent(XrInstance instance, XrEventDataBuffer* event);

// --- System ---

XrResult rt_GetSystem(XrInstance instance, const XrSystemGetInfo* info, XrSystemId* system)
{
    if (!valid_instance(instance))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    // Two different refusals: a form factor other than a head-mounted display is not supported at
    // all, while has_system = false plays a headset that is supported but not there at the moment.
    if (info->formFactor != XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY)
    {
        return XR_ERROR_FORM_FACTOR_UNSUPPORTED;
    }
    if (!state().has_system)
    {
        return XR_ERROR_FORM_FACTOR_UNAVAILABLE;
    }
    *system = SYSTEM_ID;
    return XR_SUCCESS;
}

XrResult rt_GetSystemProperties(XrInstance instance, XrSystemId system, XrSystemProperties* properties)
{
    if (!valid_instance(instance) || system != SYSTEM_ID)
    {
        return XR_ERROR_SYSTEM_INVALID;
    }
    // Only the fields set here are written. Structs the caller has chained to next stay untouched.
    properties->systemId = SYSTEM_ID;
    properties->vendorId = 0;
    std::strncpy(properties->systemName, "Testheadset", XR_MAX_SYSTEM_NAME_SIZE - 1);
    properties->graphicsProperties.maxLayerCount = 16;
    properties->graphicsProperties.maxSwapchainImageWidth = 4096;
    properties->graphicsProperties.maxSwapchainImageHeight = 4096;
    properties->trackingProperties.orientationTracking = XR_TRUE;
    properties->trackingProperties.positionTracking = XR_TRUE;
    return XR_SUCCESS;
}

XrResult rt_EnumerateViewConfigurations(XrInstance instance, XrSystemId system, uint32_t capacity,
                                        uint32_t* count, XrViewConfigurationType* types)
{
    if (!valid_instance(instance) || system != SYSTEM_ID)
    {
        return XR_ERROR_SYSTEM_INVALID;
    }
    *count = 1;
    if (capacity == 0)
    {
        return XR_SUCCESS;
    }
    types[0] = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    return XR_SUCCESS;
}

XrResult rt_EnumerateViewConfigurationViews(XrInstance instance, XrSystemId system,
                                            XrViewConfigurationType type, uint32_t capacity, uint32_t* count,
                                            XrViewConfigurationView* views)
{
    if (!valid_instance(instance) || system != SYSTEM_ID)
    {
        return XR_ERROR_SYSTEM_INVALID;
    }
    if (type != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
    {
        return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
    }
    *count = 2;
    if (capacity == 0)
    {
        return XR_SUCCESS;
    }
    if (capacity < 2)
    {
        return XR_ERROR_SIZE_INSUFFICIENT;
    }
    for (uint32_t i = 0; i < 2; ++i)
    {
        // Read from the script on each call, so a test picks the eye size by setting it before the
        // application asks. The sample count of 1 matches the plain textures that
        // rt_CreateSwapchain makes.
        views[i].recommendedImageRectWidth = state().view_width;
        views[i].recommendedImageRectHeight = state().view_height;
        views[i].maxImageRectWidth = 4096;
        views[i].maxImageRectHeight = 4096;
        views[i].recommendedSwapchainSampleCount = 1;
        views[i].maxSwapchainSampleCount = 1;
    }
    return XR_SUCCESS;
}

XrResult rt_EnumerateEnvironmentBlendModes(XrInstance instance, XrSystemId system, XrViewConfigurationType,
                                           uint32_t capacity, uint32_t* count, XrEnvironmentBlendMode* modes)
{
    if (!valid_instance(instance) || system != SYSTEM_ID)
    {
        return XR_ERROR_SYSTEM_INVALID;
    }
    *count = 1;
    if (capacity > 0)
    {
        modes[0] = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    }
    return XR_SUCCESS;
}

XrResult rt_GetOpenGLESGraphicsRequirementsKHR(XrInstance instance, XrSystemId system,
                                               XrGraphicsRequirementsOpenGLESKHR* requirements)
{
    if (!valid_instance(instance) || system != SYSTEM_ID)
    {
        return XR_ERROR_SYSTEM_INVALID;
    }
    requirements->minApiVersionSupported = XR_MAKE_VERSION(3, 0, 0);
    requirements->maxApiVersionSupported = XR_MAKE_VERSION(3, 2, 0);
    // rt_CreateSession refuses to run until this has been set, which catches an application that
    // skips the query.
    rt().requirements_called = true;
    return XR_SUCCESS;
}

// --- Session ---

XrResult rt_CreateSession(XrInstance instance, const XrSessionCreateInfo* info, XrSession* session)
{
    // Checks everything before it changes the session: system, requirements call, graphics
    // binding, GL functions, an existing session and last the scripted failure. A refused call
    // thus leaves no session behind and counts nothing.
    Runtime& r = rt();
    if (!valid_instance(instance) || info->systemId != SYSTEM_ID)
    {
        return XR_ERROR_SYSTEM_INVALID;
    }
    if (!r.requirements_called)
    {
        return XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING;
    }
    const XrGraphicsBindingEGLMNDX* binding = nullptr;
    // The graphics binding arrives as one of the structs chained to next, so the whole chain is
    // walked and other types are skipped.
    for (auto* next = static_cast<const XrBaseInStructure*>(info->next); next != nullptr; next = next->next)
    {
        if (next->type == XR_TYPE_GRAPHICS_BINDING_EGL_MNDX)
        {
            binding = reinterpret_cast<const XrGraphicsBindingEGLMNDX*>(next);
        }
    }
    // The binding counts only if the instance enabled its extension, even when the struct itself
    // is present.
    if (binding == nullptr || !enabled(XR_MNDX_EGL_ENABLE_EXTENSION_NAME))
    {
        return XR_ERROR_GRAPHICS_DEVICE_INVALID;
    }
    // load_all stands last because it calls getProcAddress; the null check before it has to come
    // first.
    if (binding->getProcAddress == nullptr || binding->display == EGL_NO_DISPLAY ||
        binding->context == EGL_NO_CONTEXT || !r.gl.load_all(binding->getProcAddress))
    {
        return XR_ERROR_GRAPHICS_DEVICE_INVALID;
    }
    if (r.session != 0)
    {
        return XR_ERROR_LIMIT_REACHED;
    }
    // Placed after the argument checks, so a wrong call still reports its own error, and before
    // the handle is made, so nothing has to be undone.
    if (state().fail_session_create)
    {
        return XR_ERROR_RUNTIME_FAILURE;
    }
    *session = make_handle<XrSession>();
    r.session = key(*session);
    // Reset here so that a second session on the same instance starts fresh: not running, no
    // action sets attached, frame times from the beginning and no events left over from the last
    // one.
    r.session_running = false;
    r.attached = false;
    r.frame_begun = false;
    r.frames_waited = 0;
    r.events.clear();
    state().egl_binding = "egl";
    ++state().sessions_alive;
    ++state().sessions_created;
    // Both changes are queued at once. The application polls IDLE and then READY, while the
    // runtime already counts as READY and would accept rt_BeginSession.
    push_state(XR_SESSION_STATE_IDLE);
    push_state(XR_SESSION_STATE_READY);
    return XR_SUCCESS;
}

XrResult rt_DestroySwapchain(XrSwapchain swapchain);
XrResult rt_DestroySpace(XrSpace space);

XrResult rt_DestroySession(XrSession session)
{
    Runtime& r = rt();
    if (!valid_session(session))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    // Child handles go with their session.
    std::vector<uint64_t> chains;
    // The keys are copied first because rt_DestroySwapchain erases from the same map, which would
    // invalidate the iterator of a loop over it. The spaces below need the same care.
    for (const auto& [k, v] : r.swapchains)
    {
        chains.push_back(k);
    }
    for (uint64_t k : chains)
    {
        // Going through the normal function deletes the GL textures too, so the application's
        // context must still be current when it destroys the session.
        rt_DestroySwapchain(reinterpret_cast<XrSwapchain>(static_cast<uintptr_t>(k)));
    }
    std::vector<uint64_t> spaces;
    for (const auto& [k, v] : r.spaces)
    {
        spaces.push_back(k);
    }
    for (uint64_t k : spaces)
    {
        rt_DestroySpace(reinterpret_cast<XrSpace>(static_cast<uintptr_t>(k)));
    }
    // Profiles have no GL objects, so they are dropped together; the public counter has to be
    // lowered by their number before the map is emptied.
    state().foveation_profiles_alive -= static_cast<int>(r.foveation_profiles.size());
    r.foveation_profiles.clear();
    r.session = 0;
    r.session_running = false;
    // No event announces this, and events still waiting are thrown away, as there is no session
    // left for them to concern.
    r.session_state = XR_SESSION_STATE_UNKNOWN;
    state().session_state = XR_SESSION_STATE_UNKNOWN;
    r.events.clear();
    --state().sessions_alive;
    return XR_SUCCESS;
}

XrResult rt_BeginSession(XrSession session, const XrSessionBeginInfo* info)
{
    Runtime& r = rt();
    if (!valid_session(session))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (info->primaryViewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
    {
        return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
    }
    // Checked before the state, because a running session is no longer READY and would otherwise
    // get the less exact error.
    if (r.session_running)
    {
        return XR_ERROR_SESSION_RUNNING;
    }
    if (r.session_state != XR_SESSION_STATE_READY)
    {
        return XR_ERROR_SESSION_NOT_READY;
    }
    if (state().fail_begin_session)
    {
        return XR_ERROR_RUNTIME_FAILURE;
    }
    r.session_running = true;
    // The session moves straight to FOCUSED without waiting for a first frame. The three events
    // are polled one by one, but rt_WaitFrame asks for rendering and rt_SyncActions delivers input
    // from now on.
    push_state(XR_SESSION_STATE_SYNCHRONIZED);
    push_state(XR_SESSION_STATE_VISIBLE);
    push_state(XR_SESSION_STATE_FOCUSED);
    return XR_SUCCESS;
}

XrResult rt_EndSession(XrSession session)
{
    Runtime& r = rt();
    if (!valid_session(session))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (!r.session_running)
    {
        return XR_ERROR_SESSION_NOT_RUNNING;
    }
    // STOPPING is reached only through to_stopping, so the application has to ask for an exit, or
    // the script has to, before the session can be ended.
    if (r.session_state != XR_SESSION_STATE_STOPPING)
    {
        return XR_ERROR_SESSION_NOT_STOPPING;
    }
    r.session_running = false;
    // A frame left open does not carry over, so a later rt_BeginFrame does not report it as
    // discarded.
    r.frame_begun = false;
    push_state(XR_SESSION_STATE_IDLE);
    push_state(XR_SESSION_STATE_EXITING);
    return XR_SUCCESS;
}

// Walks down through the states in between, as an application expects to see them. These are
// separate ifs and not an else chain because push_state changes session_state: from FOCUSED the
// queue gets VISIBLE, SYNCHRONIZED and STOPPING, from VISIBLE the last two.
void to_stopping()
{
    Runtime& r = rt();
    if (r.session_state == XR_SESSION_STATE_FOCUSED)
    {
        push_state(XR_SESSION_STATE_VISIBLE);
    }
    if (r.session_state == XR_SESSION_STATE_VISIBLE)
    {
        push_state(XR_SESSION_STATE_SYNCHRONIZED);
    }
    push_state(XR_SESSION_STATE_STOPPING);
}

XrResult rt_RequestExitSession(XrSession session)
{
    Runtime& r = rt();
    if (!valid_session(session))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (!r.session_running)
    {
        return XR_ERROR_SESSION_NOT_RUNNING;
    }
    to_stopping();
    return XR_SUCCESS;
}

// Turns what the script asks for into state changes. It runs from rt_PollEvent, so a command waits
// until the application next polls, and its first event can be returned by that same poll.
void apply_commands()
{
    Runtime& r = rt();
    std::vector<XrTestRuntimeState::Command> commands;
    // The swap empties the script's list in one step, so each command is applied once. Commands
    // found while there is no session are dropped, not kept for the next one.
    commands.swap(state().commands);
    for (const auto command : commands)
    {
        if (r.session == 0)
        {
            continue;
        }
        switch (command)
        {
        case XrTestRuntimeState::Command::LOSE_FOCUS:
            // A change of focus applies only from the matching state. Losing focus twice gives one
            // event, and regaining it while already focused gives none.
            if (r.session_state == XR_SESSION_STATE_FOCUSED)
            {
                push_state(XR_SESSION_STATE_VISIBLE);
            }
            break;
        case XrTestRuntimeState::Command::REGAIN_FOCUS:
            if (r.session_state == XR_SESSION_STATE_VISIBLE)
            {
                push_state(XR_SESSION_STATE_FOCUSED);
            }
            break;
        case XrTestRuntimeState::Command::LOSS_PENDING:
            push_state(XR_SESSION_STATE_LOSS_PENDING);
            break;
        case XrTestRuntimeState::Command::REQUEST_EXIT:
            if (r.session_running)
            {
                to_stopping();
            }
            break;
        }
    }
}

XrResult rt_PollEvent(XrInstance instance, XrEventDataBuffer* event)
{
    if (!valid_instance(instance))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    // Must come before the test for an empty queue, or a command would need one more poll to show.
    apply_commands();
    if (rt().events.empty())
    {
        // A success code, not an error: it tells the application that its polling loop is done.
        return XR_EVENT_UNAVAILABLE;
    }
    *event = rt().events.front();
    rt().events.pop_front();
    return XR_SUCCESS;
}

// --- Spaces ---

XrResult rt_EnumerateReferenceSpaces(XrSession session, uint32_t capacity, uint32_t* count,
                                     XrReferenceSpaceType* spaces)
{
    if (!valid_session(session))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    *count = 3;
    if (capacity == 0)
    {
        return XR_SUCCESS;
    }
    if (capacity < 3)
    {
        return XR_ERROR_SIZE_INSUFFICIENT;
    }
    spaces[0] = XR_REFERENCE_SPACE_TYPE_VIEW;
    spaces[1] = XR_REFERENCE_SPACE_TYPE_LOCAL;
    spaces[2] = XR_REFERENCE_SPACE_TYPE_STAGE;
    return XR_SUCCESS;
}

XrResult rt_CreateReferenceSpace(XrSession session, const XrReferenceSpaceCreateInfo* info, XrSpace* space)
{
    if (!valid_session(session))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (info->referenceSpaceType != XR_REFERENCE_SPACE_TYPE_VIEW &&
        info->referenceSpaceType != XR_REFERENCE_SPACE_TYPE_LOCAL &&
        info->referenceSpaceType != XR_REFERENCE_SPACE_TYPE_STAGE)
    {
        return XR_ERROR_REFERENCE_SPACE_UNSUPPORTED;
    }
    SpaceRecord record;
    record.kind = SpaceRecord::Kind::REFERENCE;
    record.reference = info->referenceSpaceType;
    // The offset is kept apart from the origin and applied at each locate call, so the space moves
    // with the head or stage pose in the script.
    record.offset = info->poseInReferenceSpace;
    *space = make_handle<XrSpace>();
    rt().spaces[key(*space)] = record;
    ++state().spaces_alive;
    return XR_SUCCESS;
}

XrResult rt_CreateActionSpace(XrSession session, const XrActionSpaceCreateInfo* info, XrSpace* space)
{
    if (!valid_session(session))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    const auto it = rt().actions.find(key(info->action));
    if (it == rt().actions.end())
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    // Only a pose action has something to locate, so a space for a button or a stick is refused
    // here and not at each later query.
    if (it->second.type != XR_ACTION_TYPE_POSE_INPUT)
    {
        return XR_ERROR_ACTION_TYPE_MISMATCH;
    }
    SpaceRecord record;
    record.kind = SpaceRecord::Kind::ACTION;
    record.action = info->action;
    // A null path is kept as it is; hands_for then tries both hands when the space is located.
    record.subaction = info->subactionPath;
    record.offset = info->poseInActionSpace;
    *space = make_handle<XrSpace>();
    rt().spaces[key(*space)] = record;
    ++state().spaces_alive;
    return XR_SUCCESS;
}

XrResult rt_DestroySpace(XrSpace space)
{
    if (rt().spaces.erase(key(space)) == 0)
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    --state().spaces_alive;
    return XR_SUCCESS;
}

/// The space's pose in LOCAL space; false when it is not located now.
bool pose_in_local(const SpaceRecord& s, XrPosef& out)
{
    const XrTestRuntimeState& st = state();
    if (s.kind == SpaceRecord::Kind::REFERENCE)
    {
        switch (s.reference)
        {
        case XR_REFERENCE_SPACE_TYPE_LOCAL:
            out = compose(IDENTITY, s.offset);
            return true;
        case XR_REFERENCE_SPACE_TYPE_STAGE:
            out = compose(st.stage, s.offset);
            return true;
        case XR_REFERENCE_SPACE_TYPE_VIEW:
            // The pose is written even when the head is not tracked, so callers must go by the
            // return value and not by out.
            out = compose(st.head, s.offset);
            return st.head_valid;
        default:
            return false;
        }
    }
    // Without a sync made in focus, controllers are not located. The flag comes from the last
    // rt_SyncActions, so a loss of focus shows here only after the next one.
    if (!rt().synced_focused)
    {
        return false;
    }
    // The first active hand with a bound grip or aim pose decides. Without a subaction path the
    // left hand therefore wins over the right.
    for (int hand : hands_for(s.subaction))
    {
        const XrTestHand& h = rt().synced[hand];
        if (!h.active)
        {
            continue;
        }
        for (const std::string& component : bound_components(s.action, hand))
        {
            // Other components are passed over: a pose action bound to something else yields no
            // pose.
            if (component == "input/grip/pose" || component == "input/aim/pose")
            {
                out = compose(component == "input/grip/pose" ? h.grip : h.aim, s.offset);
                return true;
            }
        }
    }
    return false;
}

XrResult rt_LocateSpace(XrSpace space, XrSpace base, XrTime, XrSpaceLocation* location)
{
    const auto& spaces = rt().spaces;
    const auto a = spaces.find(key(space));
    const auto b = spaces.find(key(base));
    if (a == spaces.end() || b == spaces.end())
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    XrPosef pa{};
    XrPosef pb{};
    // Cleared first, because a space that cannot be located is still a success; the application
    // tells the difference by the flags, and the pose is then left as it was. The time argument is
    // ignored, so the answer is the pose of this moment.
    location->locationFlags = 0;
    if (pose_in_local(a->second, pa) && pose_in_local(b->second, pb))
    {
        // Both poses are in LOCAL, so going back through the base gives the space as seen from it.
        // With a base at (0, 0, -1) and a space at (0, 1.5, -1), both unrotated, the result is (0,
        // 1.5, 0).
        location->pose = compose(inverse(pb), pa);
        location->locationFlags =
            XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT |
            XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;
    }
    return XR_SUCCESS;
}

// --- Views and frames ---

XrResult rt_LocateViews(XrSession session, const XrViewLocateInfo* info, XrViewState* view_state,
                        uint32_t capacity, uint32_t* count, XrView* views)
{
    if (!valid_session(session))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (info->viewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
    {
        return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
    }
    *count = 2;
    if (capacity == 0)
    {
        return XR_SUCCESS;
    }
    if (capacity < 2)
    {
        return XR_ERROR_SIZE_INSUFFICIENT;
    }
    const auto base = rt().spaces.find(key(info->space));
    if (base == rt().spaces.end())
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    XrPosef pb{};
    const XrTestRuntimeState& st = state();
    view_state->viewStateFlags = 0;
    // An untracked head or base is reported by flags of zero with a success code. The views are
    // not written then, so the application must test the flags before it uses them.
    if (!st.head_valid || !pose_in_local(base->second, pb))
    {
        return XR_SUCCESS;
    }
    view_state->viewStateFlags = XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT |
                                 XR_VIEW_STATE_ORIENTATION_TRACKED_BIT | XR_VIEW_STATE_POSITION_TRACKED_BIT;
    for (int i = 0; i < 2; ++i)
    {
        // Each eye sits half the distance from the middle, left first, along the head's own x
        // axis. An ipd of 0.064 gives -0.032 and +0.032, and composing with the head pose makes
        // the eyes turn with it.
        const XrPosef eye{{0.0f, 0.0f, 0.0f, 1.0f}, {(i == 0 ? -0.5f : 0.5f) * st.ipd, 0.0f, 0.0f}};
        views[i].pose = compose(inverse(pb), compose(st.head, eye));
        views[i].fov = st.fov;
    }
    return XR_SUCCESS;
}

XrResult rt_WaitFrame(XrSession session, const XrFrameWaitInfo*, XrFrameState* frame_state)
{
    Runtime& r = rt();
    if (!valid_session(session))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (!r.session_running)
    {
        return XR_ERROR_SESSION_NOT_RUNNING;
    }
    // A rate of zero or less falls back to 60, which keeps the division below valid.
    const double rate = state().refresh_rate > 0.0f ? state().refresh_rate : 60.0f;
    frame_state->predictedDisplayPeriod = static_cast<XrDuration>(1e9 / rate);
    // Time is counted, not measured, and the call does not block, so tests run as fast as they can
    // and get the same times on each run. At 72 Hz the period is cut to 13888888 ns: the first
    // frame shows at 1000000000, the second at 1013888888.
    frame_state->predictedDisplayTime =
        static_cast<XrTime>(1'000'000'000) +
        static_cast<XrTime>(r.frames_waited) * frame_state->predictedDisplayPeriod;
    // In SYNCHRONIZED or STOPPING the frame loop goes on, but the application is told that it need
    // not draw.
    frame_state->shouldRender =
        (r.session_state == XR_SESSION_STATE_VISIBLE || r.session_state == XR_SESSION_STATE_FOCUSED)
            ? XR_TRUE
            : XR_FALSE;
    ++r.frames_waited;
    state().frames_waited = r.frames_waited;
    return XR_SUCCESS;
}

XrResult rt_BeginFrame(XrSession session, const XrFrameBeginInfo*)
{
    Runtime& r = rt();
    if (!valid_session(session))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (!r.session_running)
    {
        return XR_ERROR_SESSION_NOT_RUNNING;
    }
    const bool discarded = r.frame_begun;
    r.frame_begun = true;
    // Starting again without an end is allowed and drops the open frame. The code for that is a
    // success code, so callers that test only for failure do not notice it.
    return discarded ? XR_FRAME_DISCARDED : XR_SUCCESS;
}

// Copies one swapchain image into frame.rgba with a temporary framebuffer. The application's
// context must be current. The framebuffer binding is put back afterwards, because the application
// goes on drawing with its own.
void read_back(const SwapchainRecord& chain, uint32_t index, XrTestFrame& frame)
{
    Gl& gl = rt().gl;
    GLint previous = 0;
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint fbo = 0;
    gl.GenFramebuffers(1, &fbo);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, chain.textures[index], 0);
    // Four bytes per pixel with no gaps: an image of 4 by 2 takes 32 bytes. Rows come in GL's
    // order, the one at y = 0 first.
    frame.rgba.resize(static_cast<size_t>(chain.width) * static_cast<size_t>(chain.height) * 4);
    // Without this, a coarser alignment set by the application could pad the rows: at 8, a row of
    // 3 pixels grows from 12 to 16 bytes, and the read would run past the buffer.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, chain.width, chain.height, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
    gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    gl.DeleteFramebuffers(1, &fbo);
}

XrResult rt_EndFrame(XrSession session, const XrFrameEndInfo* info)
{
    Runtime& r = rt();
    if (!valid_session(session))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (!r.session_running)
    {
        return XR_ERROR_SESSION_NOT_RUNNING;
    }
    // rt_BeginFrame has to come first, and one begin is good for one accepted end.
    if (!r.frame_begun)
    {
        return XR_ERROR_CALL_ORDER_INVALID;
    }
    if (info->environmentBlendMode != XR_ENVIRONMENT_BLEND_MODE_OPAQUE)
    {
        return XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED;
    }
    // Filled aside and stored only at the end. A submission refused halfway leaves no record, and
    // frame_begun stays set, so the application may end the same frame again.
    XrTestFrame frame;
    frame.display_time = info->displayTime;
    frame.layer_count = info->layerCount;
    for (uint32_t i = 0; i < info->layerCount; ++i)
    {
        const XrCompositionLayerBaseHeader* layer = info->layers[i];
        if (layer == nullptr)
        {
            return XR_ERROR_LAYER_INVALID;
        }
        // Other layer kinds are counted in layer_count, but nothing more is recorded of them.
        if (layer->type != XR_TYPE_COMPOSITION_LAYER_PROJECTION)
        {
            continue;
        }
        const auto* projection = reinterpret_cast<const XrCompositionLayerProjection*>(layer);
        // The check for two views also ensures that the loop below runs and chain is set before it
        // is used.
        if (projection->viewCount != 2 || rt().spaces.count(key(projection->space)) == 0)
        {
            return XR_ERROR_VALIDATION_FAILURE;
        }
        const SwapchainRecord* chain = nullptr;
        for (uint32_t v = 0; v < projection->viewCount; ++v)
        {
            const XrCompositionLayerProjectionView& view = projection->views[v];
            const auto it = r.swapchains.find(key(view.subImage.swapchain));
            // A swapchain counts as usable once one image has been released; until then there
            // would be nothing to show.
            if (it == r.swapchains.end() || it->second.last_released < 0)
            {
                return XR_ERROR_LAYER_INVALID;
            }
            const XrRect2Di& rect = view.subImage.imageRect;
            // The rectangle may touch the edge but not cross it. In an image 2000 wide, a right
            // eye at offset 1000 with width 1000 fits exactly, and offset 1001 is refused.
            if (rect.offset.x < 0 || rect.offset.y < 0 || rect.extent.width <= 0 || rect.extent.height <= 0 ||
                rect.offset.x + rect.extent.width > it->second.width ||
                rect.offset.y + rect.extent.height > it->second.height)
            {
                return XR_ERROR_SWAPCHAIN_RECT_INVALID;
            }
            frame.views.push_back({view.pose, view.fov, rect});
            chain = &it->second;
        }
        // After the loop chain is the swapchain of the second view. With both eyes side by side in
        // one image that covers the whole picture.
        frame.image_width = chain->width;
        frame.image_height = chain->height;
        // Reading back is slow, so it happens only when the script asks; the views and sizes are
        // recorded either way.
        if (state().capture_images)
        {
            read_back(*chain, static_cast<uint32_t>(chain->last_released), frame);
        }
    }
    r.frame_begun = false;
    auto& frames = state().frames;
    frames.push_back(std::move(frame));
    // Keeps the pixels of the newest MAX_IMAGES frames and the other data of all of them. With a
    // limit of 3, the fourth frame empties entry 0 and the fifth empties entry 1. One per call is
    // enough, since one frame is added per call. clear() alone would keep the memory, hence
    // shrink_to_fit().
    if (frames.size() > XrTestRuntimeState::MAX_IMAGES)
    {
        frames[frames.size() - 1 - XrTestRuntimeState::MAX_IMAGES].rgba.clear();
        frames[frames.size() - 1 - XrTestRuntimeState::MAX_IMAGES].rgba.shrink_to_fit();
    }
    return XR_SUCCESS;
}

// --- Swapchains ---

XrResult rt_EnumerateSwapchainFormats(XrSession session, uint32_t capacity, uint32_t* count, int64_t* formats)
{
    if (!valid_session(session))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    constexpr uint32_t n = sizeof(SWAPCHAIN_FORMATS) / sizeof(SWAPCHAIN_FORMATS[0]);
    *count = n;
    if (capacity == 0)
    {
        return XR_SUCCESS;
    }
    if (capacity < n)
    {
        return XR_ERROR_SIZE_INSUFFICIENT;
    }
    std::copy(std::begin(SWAPCHAIN_FORMATS), std::end(SWAPCHAIN_FORMATS), formats);
    return XR_SUCCESS;
}

XrResult rt_CreateSwapchain(XrSession session, const XrSwapchainCreateInfo* info, XrSwapchain* swapchain)
{
    Runtime& r = rt();
    if (!valid_session(session))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (std::find(std::begin(SWAPCHAIN_FORMATS), std::end(SWAPCHAIN_FORMATS), info->format) ==
        std::end(SWAPCHAIN_FORMATS))
    {
        return XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED;
    }
    // The width limit is twice the height limit, which leaves room for two eyes of 4096 side by
    // side. Arrays, cube faces and mip levels are refused because the textures below are plain 2D
    // with a single level.
    if (info->width == 0 || info->height == 0 || info->width > 8192 || info->height > 4096 ||
        info->arraySize != 1 || info->faceCount != 1 || info->mipCount != 1)
    {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    if (state().fail_swapchain_create)
    {
        return XR_ERROR_RUNTIME_FAILURE;
    }
    // The flags are only recorded for the test; they change nothing about the textures. They stay
    // 0 when the struct is absent or the extension is not enabled.
    uint64_t foveation_flags = 0;
    for (auto* next = static_cast<const XrBaseInStructure*>(info->next); next != nullptr; next = next->next)
    {
        if (next->type == XR_TYPE_SWAPCHAIN_CREATE_INFO_FOVEATION_FB &&
            enabled(XR_FB_FOVEATION_EXTENSION_NAME))
        {
            foveation_flags = reinterpret_cast<const XrSwapchainCreateInfoFoveationFB*>(next)->flags;
        }
    }
    SwapchainRecord chain;
    chain.width = static_cast<int32_t>(info->width);
    chain.height = static_cast<int32_t>(info->height);
    chain.format = info->format;
    // The application's context is current here, as it must be for swapchain calls on this binding.
    r.gl.GenTextures(SWAPCHAIN_IMAGES, chain.textures);
    for (GLuint texture : chain.textures)
    {
        r.gl.BindTexture(GL_TEXTURE_2D, texture);
        // The storage is immutable, so the size and format of these images are fixed until the
        // swapchain is destroyed.
        r.gl.TexStorage2D(GL_TEXTURE_2D, 1, static_cast<GLenum>(info->format), chain.width, chain.height);
    }
    // Leaves no texture bound to the active unit, so an application that had one bound there must
    // bind it again.
    r.gl.BindTexture(GL_TEXTURE_2D, 0);
    *swapchain = make_handle<XrSwapchain>();
    r.swapchains[key(*swapchain)] = chain;
    ++state().swapchains_alive;
    // These four fields describe the swapchain created last and stay as they are when it is
    // destroyed.
    state().swapchain_width = chain.width;
    state().swapchain_height = chain.height;
    state().swapchain_format = chain.format;
    state().swapchain_foveation_flags = foveation_flags;
    return XR_SUCCESS;
}

XrResult rt_DestroySwapchain(XrSwapchain swapchain)
{
    Runtime& r = rt();
    const auto it = r.swapchains.find(key(swapchain));
    if (it == r.swapchains.end())
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    // Needs the application's context, like the creation. The textures must be deleted before the
    // record that holds their names is erased.
    r.gl.DeleteTextures(SWAPCHAIN_IMAGES, it->second.textures);
    r.swapchains.erase(it);
    --state().swapchains_alive;
    return XR_SUCCESS;
}

XrResult rt_EnumerateSwapchainImages(XrSwapchain swapchain, uint32_t capacity, uint32_t* count,
                                     XrSwapchainImageBaseHeader* images)
{
    const auto it = rt().swapchains.find(key(swapchain));
    if (it == rt().swapchains.end())
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    *count = SWAPCHAIN_IMAGES;
    if (capacity == 0)
    {
        return XR_SUCCESS;
    }
    if (capacity < SWAPCHAIN_IMAGES)
    {
        return XR_ERROR_SIZE_INSUFFICIENT;
    }
    auto* gles = reinterpret_cast<XrSwapchainImageOpenGLESKHR*>(images);
    for (uint32_t i = 0; i < SWAPCHAIN_IMAGES; ++i)
    {
        // The caller has to set the type of each element before the call, since it tells which
        // struct the array really holds. The stride of the loop depends on that being right.
        if (gles[i].type != XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_ES_KHR)
        {
            return XR_ERROR_VALIDATION_FAILURE;
        }
        gles[i].image = it->second.textures[i];
    }
    return XR_SUCCESS;
}

XrResult rt_AcquireSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageAcquireInfo*, uint32_t* index)
{
    const auto it = rt().swapchains.find(key(swapchain));
    if (it == rt().swapchains.end())
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    SwapchainRecord& chain = it->second;
    // All three images may be held at once, and a fourth acquire is refused until one is released.
    if (chain.acquired.size() >= SWAPCHAIN_IMAGES)
    {
        return XR_ERROR_CALL_ORDER_INVALID;
    }
    *index = chain.next;
    chain.acquired.push_back(chain.next);
    // Runs 0, 1, 2, 0 and so on, whether or not the application uses the pictures.
    chain.next = (chain.next + 1) % SWAPCHAIN_IMAGES;
    return XR_SUCCESS;
}

XrResult rt_WaitSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageWaitInfo*)
{
    const auto it = rt().swapchains.find(key(swapchain));
    if (it == rt().swapchains.end())
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    // The wait returns at once, as no compositor uses the images. It still has a place in the
    // order: it needs an acquired image, and a second wait before the release is an error.
    if (it->second.acquired.empty() || it->second.waited)
    {
        return XR_ERROR_CALL_ORDER_INVALID;
    }
    it->second.waited = true;
    return XR_SUCCESS;
}

XrResult rt_ReleaseSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageReleaseInfo*)
{
    const auto it = rt().swapchains.find(key(swapchain));
    if (it == rt().swapchains.end())
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    SwapchainRecord& chain = it->second;
    if (chain.acquired.empty() || !chain.waited)
    {
        return XR_ERROR_CALL_ORDER_INVALID;
    }
    // The oldest acquired image is the one released. Clearing waited means that the next image,
    // even one acquired already, needs a wait of its own.
    chain.last_released = chain.acquired.front();
    chain.acquired.pop_front();
    chain.waited = false;
    return XR_SUCCESS;
}

// --- Actions ---

XrResult rt_CreateActionSet(XrInstance instance, const XrActionSetCreateInfo* info, XrActionSet* set)
{
    if (!valid_instance(instance))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    *set = make_handle<XrActionSet>();
    rt().action_sets[key(*set)] = info->actionSetName;
    return XR_SUCCESS;
}

XrResult rt_DestroyActionSet(XrActionSet set)
{
    if (rt().action_sets.erase(key(set)) == 0)
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    // Actions belong to their set and go with it, so their handles turn invalid here. Spaces made
    // from them remain but are no longer located.
    std::erase_if(rt().actions, [set](const auto& entry) { return entry.second.set == set; });
    return XR_SUCCESS;
}

XrResult rt_CreateAction(XrActionSet set, const XrActionCreateInfo* info, XrAction* action)
{
    if (rt().action_sets.count(key(set)) == 0)
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    // Once the sets are attached, no more actions can be added in that session; the flag is
    // cleared when the next session is created.
    if (rt().attached)
    {
        return XR_ERROR_ACTIONSETS_ALREADY_ATTACHED;
    }
    ActionRecord record;
    record.name = info->actionName;
    record.type = info->actionType;
    record.set = set;
    record.subactions.assign(info->subactionPaths, info->subactionPaths + info->countSubactionPaths);
    *action = make_handle<XrAction>();
    rt().actions[key(*action)] = record;
    // A running list of what was created, in order; destroying an action does not take its name
    // out.
    state().action_names.push_back(record.name);
    return XR_SUCCESS;
}

XrResult rt_DestroyAction(XrAction action)
{
    return rt().actions.erase(key(action)) == 0 ? XR_ERROR_HANDLE_INVALID : XR_SUCCESS;
}

XrResult rt_SuggestInteractionProfileBindings(XrInstance instance,
                                              const XrInteractionProfileSuggestedBinding* suggested)
{
    if (!valid_instance(instance))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    const std::string& profile = path_text(suggested->interactionProfile);
    // An unknown path reads as the empty text and fails this test as well, so it needs no check of
    // its own.
    if (profile.rfind("/interaction_profiles/", 0) != 0)
    {
        return XR_ERROR_PATH_UNSUPPORTED;
    }
    // Stored only after every binding has passed, so a bad entry leaves the earlier suggestion for
    // this profile in place. A good call replaces that suggestion and does not add to it.
    std::vector<std::string> bindings;
    for (uint32_t i = 0; i < suggested->countSuggestedBindings; ++i)
    {
        const auto it = rt().actions.find(key(suggested->suggestedBindings[i].action));
        if (it == rt().actions.end())
        {
            return XR_ERROR_HANDLE_INVALID;
        }
        const std::string& binding = path_text(suggested->suggestedBindings[i].binding);
        if (binding.rfind("/user/", 0) != 0)
        {
            return XR_ERROR_PATH_UNSUPPORTED;
        }
        bindings.push_back(it->second.name + " → " + binding);
    }
    state().suggested[profile] = bindings;
    return XR_SUCCESS;
}

XrResult rt_AttachSessionActionSets(XrSession session, const XrSessionActionSetsAttachInfo*)
{
    if (!valid_session(session))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    // Sets are attached once per session. The list passed in is not looked at: from here on every
    // created action counts as attached.
    if (rt().attached)
    {
        return XR_ERROR_ACTIONSETS_ALREADY_ATTACHED;
    }
    rt().attached = true;
    return XR_SUCCESS;
}

XrResult rt_GetCurrentInteractionProfile(XrSession session, XrPath user_path, XrInteractionProfileState* out)
{
    if (!valid_session(session))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    out->interactionProfile = XR_NULL_PATH;
    const int hand = hand_of(path_text(user_path));
    // Reads the live script and not the synced copy, so a controller that is switched on shows its
    // profile before the next sync. An inactive hand, or a profile the application suggested
    // nothing for, gives the null path with a success code.
    if (hand >= 0 && rt().attached && state().hands[hand].active &&
        state().suggested.count(state().interaction_profile) != 0)
    {
        // The path lookup wants an instance and the caller passes none, so a living one is taken.
        // There is one, because destroying an instance ends the session that was checked above.
        return rt_StringToPath(
            reinterpret_cast<XrInstance>(static_cast<uintptr_t>(rt().instances.begin()->first)),
            state().interaction_profile.c_str(), &out->interactionProfile);
    }
    return XR_SUCCESS;
}

XrResult rt_SyncActions(XrSession session, const XrActionsSyncInfo*)
{
    Runtime& r = rt();
    if (!valid_session(session))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (!r.attached)
    {
        return XR_ERROR_ACTIONSET_NOT_ATTACHED;
    }
    // Input goes to the focused application only.
    r.synced_focused = r.session_state == XR_SESSION_STATE_FOCUSED;
    // The old copy stays in place but is not used: with the flag down, the queries report inactive
    // and action spaces are not located. The code returned is a success code.
    if (!r.synced_focused)
    {
        return XR_SESSION_NOT_FOCUSED;
    }
    r.synced[0] = state().hands[0];
    r.synced[1] = state().hands[1];
    return XR_SUCCESS;
}

/// The first bound component of `action` on the queried hands that the hand has, as (hand, component).
template <class Fn>
bool for_bound(const XrActionStateGetInfo* info, Fn&& fn)
{
    if (!rt().synced_focused)
    {
        return false;
    }
    bool any = false;
    for (int hand : hands_for(info->subactionPath))
    {
        if (!rt().synced[hand].active)
        {
            continue;
        }
        for (const std::string& component : bound_components(info->action, hand))
        {
            // fn stands before the || so that it runs for each bound component, even after one has
            // already returned true. With the operands swapped, a second button bound to the same
            // action would be ignored.
            any = fn(rt().synced[hand], component) || any;
        }
    }
    return any;
}

// The common checks of the state queries. Asking for an action with the function of another type
// is an error here, not a value of zero.
XrResult check_action(XrSession session, const XrActionStateGetInfo* info, XrActionType type)
{
    if (!valid_session(session))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    const auto it = rt().actions.find(key(info->action));
    if (it == rt().actions.end())
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (it->second.type != type)
    {
        return XR_ERROR_ACTION_TYPE_MISMATCH;
    }
    if (!rt().attached)
    {
        return XR_ERROR_ACTIONSET_NOT_ATTACHED;
    }
    return XR_SUCCESS;
}

XrResult rt_GetActionStateBoolean(XrSession session, const XrActionStateGetInfo* info,
                                  XrActionStateBoolean* out)
{
    if (const XrResult r = check_action(session, info, XR_ACTION_TYPE_BOOLEAN_INPUT); r != XR_SUCCESS)
    {
        return r;
    }
    bool value = false;
    out->isActive = for_bound(info,
                              [&](const XrTestHand& h, const std::string& c) {
                                  const auto v = h.values.find(c);
                                  // The components are joined by "or", and a value must exceed one
                                  // half: 0.5 is not pressed, 0.51 is. A component the script
                                  // gives no value for counts as released, but the action is still
                                  // active.
                                  value = value || (v != h.values.end() && v->second > 0.5f);
                                  return true;
                              })
                        ? XR_TRUE
                        : XR_FALSE;
    out->currentState = value ? XR_TRUE : XR_FALSE;
    // Changes are not tracked, so this stays false even when the value differs from the last sync.
    out->changedSinceLastSync = XR_FALSE;
    out->lastChangeTime = 0;
    return XR_SUCCESS;
}

XrResult rt_GetActionStateFloat(XrSession session, const XrActionStateGetInfo* info, XrActionStateFloat* out)
{
    if (const XrResult r = check_action(session, info, XR_ACTION_TYPE_FLOAT_INPUT); r != XR_SUCCESS)
    {
        return r;
    }
    float value = 0.0f;
    out->isActive = for_bound(info,
                              [&](const XrTestHand& h, const std::string& c) {
                                  const auto v = h.values.find(c);
                                  // The value furthest from zero wins and keeps its sign: 0.3 and
                                  // then -0.8 gives -0.8. Written as a negated <= so that a
                                  // scripted NaN is passed on to the application, where a plain >
                                  // would drop it.
                                  if (v != h.values.end() && !(std::fabs(v->second) <= std::fabs(value)))
                                  {
                                      value = v->second;
                                  }
                                  return true;
                              })
                        ? XR_TRUE
                        : XR_FALSE;
    out->currentState = value;
    out->changedSinceLastSync = XR_FALSE;
    out->lastChangeTime = 0;
    return XR_SUCCESS;
}

XrResult rt_GetActionStateVector2f(XrSession session, const XrActionStateGetInfo* info,
                                   XrActionStateVector2f* out)
{
    if (const XrResult r = check_action(session, info, XR_ACTION_TYPE_VECTOR2F_INPUT); r != XR_SUCCESS)
    {
        return r;
    }
    XrVector2f value{0.0f, 0.0f};
    out->isActive = for_bound(info,
                              [&](const XrTestHand& h, const std::string& c) {
                                  const auto v = h.vectors.find(c);
                                  if (v != h.vectors.end())
                                  {
                                      // The last component with a value wins, even if it is zero.
                                      // When both hands are asked, the right one therefore
                                      // overrides the left.
                                      value = v->second;
                                  }
                                  return true;
                              })
                        ? XR_TRUE
                        : XR_FALSE;
    out->currentState = value;
    out->changedSinceLastSync = XR_FALSE;
    out->lastChangeTime = 0;
    return XR_SUCCESS;
}

XrResult rt_GetActionStatePose(XrSession session, const XrActionStateGetInfo* info, XrActionStatePose* out)
{
    if (const XrResult r = check_action(session, info, XR_ACTION_TYPE_POSE_INPUT); r != XR_SUCCESS)
    {
        return r;
    }
    // Tells only that an active hand has a binding for the action; the pose itself comes from
    // rt_LocateSpace on the action's space.
    out->isActive =
        for_bound(info, [](const XrTestHand&, const std::string&) { return true; }) ? XR_TRUE : XR_FALSE;
    return XR_SUCCESS;
}

XrResult rt_ApplyHapticFeedback(XrSession session, const XrHapticActionInfo* info,
                                const XrHapticBaseHeader* feedback)
{
    if (!valid_session(session))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    const auto it = rt().actions.find(key(info->action));
    if (it == rt().actions.end())
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (it->second.type != XR_ACTION_TYPE_VIBRATION_OUTPUT)
    {
        return XR_ERROR_ACTION_TYPE_MISMATCH;
    }
    if (feedback == nullptr || feedback->type != XR_TYPE_HAPTIC_VIBRATION)
    {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    const auto* vibration = reinterpret_cast<const XrHapticVibration*>(feedback);
    // Recorded before the focus is looked at, so a test also sees pulses sent without focus. The
    // return code then says that they would not be felt, and it is a success code.
    XrTestHaptic record;
    record.action = it->second.name;
    record.subaction = path_text(info->subactionPath);
    record.amplitude = vibration->amplitude;
    record.duration_ns = vibration->duration;
    record.frequency_hz = vibration->frequency;
    state().haptics.push_back(record);
    return rt().session_state == XR_SESSION_STATE_FOCUSED ? XR_SUCCESS : XR_SESSION_NOT_FOCUSED;
}

XrResult rt_StopHapticFeedback(XrSession session, const XrHapticActionInfo* info)
{
    if (!valid_session(session))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    const auto it = rt().actions.find(key(info->action));
    if (it == rt().actions.end())
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    XrTestHaptic record;
    record.action = it->second.name;
    record.subaction = path_text(info->subactionPath);
    // Goes into the same list as the pulses, so a test can check the order of start and stop.
    record.stop = true;
    state().haptics.push_back(record);
    return XR_SUCCESS;
}

// --- Display refresh rate (XR_FB_display_refresh_rate) ---

XrResult rt_EnumerateDisplayRefreshRatesFB(XrSession session, uint32_t capacity, uint32_t* count,
                                           float* rates)
{
    if (!valid_session(session))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    const auto& list = state().refresh_rates;
    *count = static_cast<uint32_t>(list.size());
    if (capacity == 0)
    {
        return XR_SUCCESS;
    }
    if (capacity < list.size())
    {
        return XR_ERROR_SIZE_INSUFFICIENT;
    }
    std::copy(list.begin(), list.end(), rates);
    return XR_SUCCESS;
}

XrResult rt_GetDisplayRefreshRateFB(XrSession session, float* rate)
{
    if (!valid_session(session))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    *rate = state().refresh_rate;
    return XR_SUCCESS;
}

XrResult rt_RequestDisplayRefreshRateFB(XrSession session, float rate)
{
    if (!valid_session(session))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    // Noted before the check, so a test also sees the rates that were refused.
    state().requested_rates.push_back(rate);
    const auto& list = state().refresh_rates;
    // Zero means that the runtime may choose, and the first listed rate is taken. Any other value
    // must equal a listed one exactly.
    if (rate != 0.0f && std::find(list.begin(), list.end(), rate) == list.end())
    {
        return XR_ERROR_DISPLAY_REFRESH_RATE_UNSUPPORTED_FB;
    }
    // Saved before the rate is overwritten, because the event reports both the old and the new
    // one.
    const float from = state().refresh_rate;
    state().refresh_rate = rate == 0.0f ? list.front() : rate;
    XrEventDataBuffer buffer{};
    auto* e = reinterpret_cast<XrEventDataDisplayRefreshRateChangedFB*>(&buffer);
    e->type = XR_TYPE_EVENT_DATA_DISPLAY_REFRESH_RATE_CHANGED_FB;
    e->fromDisplayRefreshRate = from;
    e->toDisplayRefreshRate = state().refresh_rate;
    // Sent even when the rate stays the same. From here on rt_WaitFrame computes with the new
    // rate.
    rt().events.push_back(buffer);
    return XR_SUCCESS;
}

// --- Fixed foveation (XR_FB_foveation, XR_FB_foveation_configuration, XR_FB_swapchain_update_state) ---

XrResult rt_CreateFoveationProfileFB(XrSession session, const XrFoveationProfileCreateInfoFB* info,
                                     XrFoveationProfileFB* profile)
{
    if (!valid_session(session))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (info == nullptr || info->type != XR_TYPE_FOVEATION_PROFILE_CREATE_INFO_FB || profile == nullptr)
    {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    // Stays 0 when no level struct is chained or the configuration extension is not enabled; the
    // profile is created all the same.
    int level = 0;
    for (auto* next = static_cast<const XrBaseInStructure*>(info->next); next != nullptr; next = next->next)
    {
        if (next->type == XR_TYPE_FOVEATION_LEVEL_PROFILE_CREATE_INFO_FB &&
            enabled(XR_FB_FOVEATION_CONFIGURATION_EXTENSION_NAME))
        {
            const auto* by_level = reinterpret_cast<const XrFoveationLevelProfileCreateInfoFB*>(next);
            // The level is checked before the handle is made, so a refused call leaves no profile
            // behind.
            if (by_level->level < XR_FOVEATION_LEVEL_NONE_FB || by_level->level > XR_FOVEATION_LEVEL_HIGH_FB)
            {
                return XR_ERROR_VALIDATION_FAILURE;
            }
            level = static_cast<int>(by_level->level);
        }
    }
    *profile = make_handle<XrFoveationProfileFB>();
    rt().foveation_profiles[key(*profile)] = level;
    ++state().foveation_profiles_alive;
    return XR_SUCCESS;
}

XrResult rt_DestroyFoveationProfileFB(XrFoveationProfileFB profile)
{
    if (rt().foveation_profiles.erase(key(profile)) == 0)
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    --state().foveation_profiles_alive;
    return XR_SUCCESS;
}

// Applying a profile only notes its level for the test; the swapchain is not changed. Since the
// level is copied, the profile may be destroyed afterwards without touching the record.
XrResult rt_UpdateSwapchainFB(XrSwapchain swapchain, const XrSwapchainStateBaseHeaderFB* update)
{
    Runtime& r = rt();
    if (r.swapchains.find(key(swapchain)) == r.swapchains.end())
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (update == nullptr || update->type != XR_TYPE_SWAPCHAIN_STATE_FOVEATION_FB ||
        !enabled(XR_FB_FOVEATION_EXTENSION_NAME))
    {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    const auto* foveation = reinterpret_cast<const XrSwapchainStateFoveationFB*>(update);
    const auto it = r.foveation_profiles.find(key(foveation->profile));
    if (it == r.foveation_profiles.end())
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    state().foveation_levels.push_back(it->second);
    return XR_SUCCESS;
}

// --- Dispatch ---

XrResult rt_GetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function);

// One row of the dispatch table. A function with an extension is handed out only while the current
// instance has that extension enabled.
struct Entry
{
    const char* name;
    PFN_xrVoidFunction fn;
    const char* extension;  ///< needed extension, or null for core
};

// Builds the public name and the function from one word: GetSystem becomes "xrGetSystem" and
// &rt_GetSystem. A new API function therefore has to be named with the rt_ prefix and needs a row
// below, or the application cannot reach it.
#define VT_ENTRY(name, ext)                                                                                  \
    {                                                                                                        \
        "xr" #name, reinterpret_cast<PFN_xrVoidFunction>(&rt_##name), ext                                    \
    }

// Contains rt_GetInstanceProcAddr itself, which is why that function is declared ahead of the
// table and defined after it.
const Entry ENTRIES[] = {
    VT_ENTRY(GetInstanceProcAddr, nullptr),
    VT_ENTRY(EnumerateInstanceExtensionProperties, nullptr),
    VT_ENTRY(CreateInstance, nullptr),
    VT_ENTRY(DestroyInstance, nullptr),
    VT_ENTRY(GetInstanceProperties, nullptr),
    VT_ENTRY(ResultToString, nullptr),
    VT_ENTRY(StringToPath, nullptr),
    VT_ENTRY(PathToString, nullptr),
    VT_ENTRY(PollEvent, nullptr),
    VT_ENTRY(GetSystem, nullptr),
    VT_ENTRY(GetSystemProperties, nullptr),
    VT_ENTRY(EnumerateViewConfigurations, nullptr),
    VT_ENTRY(EnumerateViewConfigurationViews, nullptr),
    VT_ENTRY(EnumerateEnvironmentBlendModes, nullptr),
    VT_ENTRY(CreateSession, nullptr),
    VT_ENTRY(DestroySession, nullptr),
    VT_ENTRY(BeginSession, nullptr),
    VT_ENTRY(EndSession, nullptr),
    VT_ENTRY(RequestExitSession, nullptr),
    VT_ENTRY(EnumerateReferenceSpaces, nullptr),
    VT_ENTRY(CreateReferenceSpace, nullptr),
    VT_ENTRY(CreateActionSpace, nullptr),
    VT_ENTRY(DestroySpace, nullptr),
    VT_ENTRY(LocateSpace, nullptr),
    VT_ENTRY(LocateViews, nullptr),
    VT_ENTRY(WaitFrame, nullptr),
    VT_ENTRY(BeginFrame, nullptr),
    VT_ENTRY(EndFrame, nullptr),
    VT_ENTRY(EnumerateSwapchainFormats, nullptr),
    VT_ENTRY(CreateSwapchain, nullptr),
    VT_ENTRY(DestroySwapchain, nullptr),
    VT_ENTRY(EnumerateSwapchainImages, nullptr),
    VT_ENTRY(AcquireSwapchainImage, nullptr),
    VT_ENTRY(WaitSwapchainImage, nullptr),
    VT_ENTRY(ReleaseSwapchainImage, nullptr),
    VT_ENTRY(CreateActionSet, nullptr),
    VT_ENTRY(DestroyActionSet, nullptr),
    VT_ENTRY(CreateAction, nullptr),
    VT_ENTRY(DestroyAction, nullptr),
    VT_ENTRY(SuggestInteractionProfileBindings, nullptr),
    VT_ENTRY(AttachSessionActionSets, nullptr),
    VT_ENTRY(GetCurrentInteractionProfile, nullptr),
    VT_ENTRY(SyncActions, nullptr),
    VT_ENTRY(GetActionStateBoolean, nullptr),
    VT_ENTRY(GetActionStateFloat, nullptr),
    VT_ENTRY(GetActionStateVector2f, nullptr),
    VT_ENTRY(GetActionStatePose, nullptr),
    VT_ENTRY(ApplyHapticFeedback, nullptr),
    VT_ENTRY(StopHapticFeedback, nullptr),
    VT_ENTRY(GetOpenGLESGraphicsRequirementsKHR, XR_KHR_OPENGL_ES_ENABLE_EXTENSION_NAME),
    VT_ENTRY(EnumerateDisplayRefreshRatesFB, XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME),
    VT_ENTRY(GetDisplayRefreshRateFB, XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME),
    VT_ENTRY(RequestDisplayRefreshRateFB, XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME),
    VT_ENTRY(CreateFoveationProfileFB, XR_FB_FOVEATION_EXTENSION_NAME),
    VT_ENTRY(DestroyFoveationProfileFB, XR_FB_FOVEATION_EXTENSION_NAME),
    VT_ENTRY(UpdateSwapchainFB, XR_FB_SWAPCHAIN_UPDATE_STATE_EXTENSION_NAME),
};

#undef VT_ENTRY

XrResult rt_GetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function)
{
    *function = nullptr;
    // These names may be asked for before an instance exists. The API layer query is let through
    // here but has no row in the table, so it ends as unsupported.
    const bool global = std::strcmp(name, "xrEnumerateInstanceExtensionProperties") == 0 ||
                        std::strcmp(name, "xrCreateInstance") == 0 ||
                        std::strcmp(name, "xrEnumerateApiLayerProperties") == 0;
    if (instance == XR_NULL_HANDLE && !global)
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (instance != XR_NULL_HANDLE && !valid_instance(instance))
    {
        return XR_ERROR_HANDLE_INVALID;
    }
    for (const Entry& e : ENTRIES)
    {
        if (std::strcmp(e.name, name) == 0)
        {
            // A known function whose extension is off is answered like an unknown one, and the
            // output stays null.
            if (e.extension != nullptr && !enabled(e.extension))
            {
                return XR_ERROR_FUNCTION_UNSUPPORTED;
            }
            *function = e.fn;
            return XR_SUCCESS;
        }
    }
    return XR_ERROR_FUNCTION_UNSUPPORTED;
}

}  // namespace

extern "C" XrResult xrNegotiateLoaderRuntimeInterface(const XrNegotiateLoaderInfo* loaderInfo,
                                                      XrNegotiateRuntimeRequest* runtimeRequest)
{
    // Tests the pointers first, as the rest reads through them. Type, version and size must all
    // match before any other field is trusted to lie where this code expects it.
    if (loaderInfo == nullptr || runtimeRequest == nullptr ||
        loaderInfo->structType != XR_LOADER_INTERFACE_STRUCT_LOADER_INFO ||
        loaderInfo->structVersion != XR_LOADER_INFO_STRUCT_VERSION ||
        loaderInfo->structSize != sizeof(XrNegotiateLoaderInfo) ||
        runtimeRequest->structType != XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST ||
        runtimeRequest->structVersion != XR_RUNTIME_INFO_STRUCT_VERSION ||
        runtimeRequest->structSize != sizeof(XrNegotiateRuntimeRequest))
    {
        return XR_ERROR_INITIALIZATION_FAILED;
    }
    // The loader's range must contain interface version 1, and its API range must reach major
    // version 1. A loader that offers 2 to 3 is refused, one that offers 1 to 2 is accepted.
    if (loaderInfo->minInterfaceVersion > XR_CURRENT_LOADER_RUNTIME_VERSION ||
        loaderInfo->maxInterfaceVersion < XR_CURRENT_LOADER_RUNTIME_VERSION ||
        XR_VERSION_MAJOR(loaderInfo->minApiVersion) > 1 || XR_VERSION_MAJOR(loaderInfo->maxApiVersion) < 1)
    {
        return XR_ERROR_INITIALIZATION_FAILED;
    }
    runtimeRequest->runtimeInterfaceVersion = XR_CURRENT_LOADER_RUNTIME_VERSION;
    runtimeRequest->runtimeApiVersion = XR_CURRENT_API_VERSION;
    // The one function the loader gets directly; all others are looked up through it.
    runtimeRequest->getInstanceProcAddr = &rt_GetInstanceProcAddr;
    return XR_SUCCESS;
}

extern "C" engine::test::XrTestRuntimeState* vt_xr_test_runtime_state()
{
    // The same object that state() gives to the code above, so what a test writes here is seen by
    // the next API call.
    return &state();
}
