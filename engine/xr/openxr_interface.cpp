// OpenXRInterface: instance and system discovery over the OpenXR loader.
#include "engine/xr/openxr_interface.h"

#include "engine/core/log.h"
#include "engine/xr/xr_server.h"

#include <openxr/openxr.h>

#include <cstring>
#include <string>

namespace engine {

struct OpenXRInterface::Handles
{
    XrInstance instance = XR_NULL_HANDLE;
    XrSystemId system = XR_NULL_SYSTEM_ID;
};

namespace {

std::string result_text(XrInstance instance, XrResult result)
{
    char text[XR_MAX_RESULT_STRING_SIZE] = {};
    if (instance != XR_NULL_HANDLE && XR_SUCCEEDED(xrResultToString(instance, result, text)))
    {
        return text;
    }
    return "XrResult " + std::to_string(static_cast<int>(result));
}

}  // namespace

OpenXRInterface::OpenXRInterface()
    : XRInterface(std::string(NAME))
    , _handles(std::make_unique<Handles>())
{
}

OpenXRInterface::~OpenXRInterface()
{
    _release();
}

bool OpenXRInterface::initialize()
{
    if (_initialized)
    {
        return true;
    }
    _release();
    XrInstanceCreateInfo info{};
    info.type = XR_TYPE_INSTANCE_CREATE_INFO;
    std::strncpy(info.applicationInfo.applicationName, "Veltrane", XR_MAX_APPLICATION_NAME_SIZE - 1);
    std::strncpy(info.applicationInfo.engineName, "Veltrane", XR_MAX_ENGINE_NAME_SIZE - 1);
    info.applicationInfo.applicationVersion = 1;
    info.applicationInfo.engineVersion = 1;
    info.applicationInfo.apiVersion = XR_CURRENT_API_VERSION;
    const XrResult created = xrCreateInstance(&info, &_handles->instance);
    if (XR_FAILED(created))
    {
        _handles->instance = XR_NULL_HANDLE;
        log_warning("OpenXRInterface: Keine OpenXR-Laufzeit verfügbar (" +
                    result_text(XR_NULL_HANDLE, created) + ")");
        return false;
    }
    XrInstanceProperties properties{};
    properties.type = XR_TYPE_INSTANCE_PROPERTIES;
    if (XR_SUCCEEDED(xrGetInstanceProperties(_handles->instance, &properties)))
    {
        _runtime_name = properties.runtimeName;
    }
    XrSystemGetInfo system_info{};
    system_info.type = XR_TYPE_SYSTEM_GET_INFO;
    system_info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
    const XrResult system = xrGetSystem(_handles->instance, &system_info, &_handles->system);
    if (XR_FAILED(system))
    {
        log_warning("OpenXRInterface: Kein Headset gefunden (" + result_text(_handles->instance, system) +
                    ")");
        _release();
        return false;
    }
    // The session is bound to the renderer's graphics context; without one the headset cannot be driven.
    log_warning("OpenXRInterface: Keine Grafikanbindung für die XR-Sitzung vorhanden");
    _release();
    return false;
}

void OpenXRInterface::uninitialize()
{
    _release();
}

void OpenXRInterface::_release()
{
    if (_handles->instance != XR_NULL_HANDLE)
    {
        xrDestroyInstance(_handles->instance);
    }
    _handles->instance = XR_NULL_HANDLE;
    _handles->system = XR_NULL_SYSTEM_ID;
    _initialized = false;
}

std::vector<double> OpenXRInterface::get_available_display_refresh_rates() const
{
    return {};
}

bool OpenXRInterface::set_display_refresh_rate(double hz)
{
    (void)hz;
    return false;
}

void OpenXRInterface::process(XRServer& server)
{
    (void)server;
}

void OpenXRInterface::trigger_haptic_pulse(std::string_view action, std::string_view tracker,
                                           double frequency_hz, double amplitude, double duration_s,
                                           double delay_s)
{
    (void)action;
    (void)tracker;
    (void)frequency_hz;
    (void)amplitude;
    (void)duration_s;
    (void)delay_s;
}

}  // namespace engine
