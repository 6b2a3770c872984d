// The EGL surfaceless context.
#include "engine/gles/gles_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

namespace engine {

namespace {

// Creates a GLES 3 context that needs neither display nor window, through EGL's surfaceless
// platform. create_offscreen_context checks one requirement after another, using has_extension and
// the EGL calls, and returns a message at the first that fails. A created context is wrapped in
// EglOffscreenContext, which owns it, binds it without a surface and destroys it; on success the
// caller gets it already current.
bool has_extension(const char* list, const char* name)
{
    // eglQueryString answers null where EGL cannot list client extensions without a display.
    if (list == nullptr)
    {
        return false;
    }
    const size_t n = std::strlen(name);
    for (const char* p = std::strstr(list, name); p != nullptr; p = std::strstr(p + n, name))
    {
        // Only a whole word counts: EGL_KHR_image must not be found inside EGL_KHR_image_base. The
        // test for the list's start comes first, so p[-1] is never read in front of it.
        const bool starts = p == list || p[-1] == ' ';
        const bool ends = p[n] == '\0' || p[n] == ' ';
        if (starts && ends)
        {
            return true;
        }
    }
    return false;
}

class EglOffscreenContext : public GlesContext
{
public:
    EglOffscreenContext(EGLDisplay display, EGLContext context)
        : _display(display)
        , _context(context)
    {
    }
    ~EglOffscreenContext() override
    {
        // EGL puts off destroying a context that is still current, so it is unbound first.
        eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(_display, _context);
        // The display stays initialised: EGL displays are process-wide and shared by every context made
        // on them, and terminating one unloads the driver, whose own start-up allocations then show up
        // as leaks with no module to name them by.
    }
    // A copy would destroy the same context a second time.
    EglOffscreenContext(const EglOffscreenContext&) = delete;
    EglOffscreenContext& operator=(const EglOffscreenContext&) = delete;

    [[nodiscard]] std::string_view kind() const override { return "egl-surfaceless"; }
    bool make_current() override
    {
        return eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, _context) == EGL_TRUE;
    }

private:
    EGLDisplay _display;
    EGLContext _context;
};

}  // namespace

GlesContextResult create_offscreen_context()
{
    GlesContextResult result;
    const char* client_ext = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!has_extension(client_ext, "EGL_MESA_platform_surfaceless") ||
        !has_extension(client_ext, "EGL_EXT_platform_base"))
    {
        result.message = "EGL ohne Plattform \"surfaceless\"";
        return result;
    }
    // This is an extension function, so its address is asked for at run time instead of being
    // linked.
    auto get_platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (get_platform_display == nullptr)
    {
        result.message = "eglGetPlatformDisplayEXT fehlt";
        return result;
    }
    EGLDisplay display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0;
    EGLint minor = 0;
    if (display == EGL_NO_DISPLAY || eglInitialize(display, &major, &minor) != EGL_TRUE)
    {
        result.message = "EGL-Anzeige lässt sich nicht öffnen";
        return result;
    }
    const char* display_ext = eglQueryString(display, EGL_EXTENSIONS);
    if (!has_extension(display_ext, "EGL_KHR_surfaceless_context") ||
        eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE)
    {
        eglTerminate(display);
        result.message = "EGL ohne Kontext ohne Fläche";
        return result;
    }
    // Without EGL_SURFACE_TYPE, eglChooseConfig would look for configs that can draw to windows,
    // its default.
    const EGLint config_attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE,
                                     EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // eglChooseConfig also succeeds when nothing matches, so the count decides. With no match the
    // context is requested without a config.
    const bool have_config =
        eglChooseConfig(display, config_attribs, &config, 1, &configs) == EGL_TRUE && configs > 0;
    const EGLint context_attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    EGLContext context =
        eglCreateContext(display, have_config ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, context_attribs);
    if (context == EGL_NO_CONTEXT)
    {
        eglTerminate(display);
        result.message = "kein GLES-3-Kontext";
        return result;
    }
    // From here the wrapper owns the context: if make_current fails, returning destroys it.
    auto ctx = std::make_unique<EglOffscreenContext>(display, context);
    if (!ctx->make_current())
    {
        result.message = "GLES-3-Kontext lässt sich nicht aktivieren";
        return result;
    }
    result.ok = true;
    result.context = std::move(ctx);
    return result;
}

}  // namespace engine
