// XRGraphicsBinding: what an XR runtime's session needs of the renderer.
#pragma once

#include "engine/math/vector2.h"

#include <cstdint>

namespace engine {

/// The renderer's side of an XR session, implemented by the render module (engine/gles) and handed to the
/// OpenXR interface: its EGL context for the session's graphics binding, and the copy of each stereo
/// picture into the runtime's swapchain image. All calls come from the main thread.
class XRGraphicsBinding
{
public:
    using GetProcAddress = void (*(*)(const char* name))();

    /// The renderer's EGL objects; `display` is null when its context is not an EGL one.
    struct EglHandles
    {
        void* display = nullptr;
        void* config = nullptr;
        void* context = nullptr;
        GetProcAddress get_proc_address = nullptr;
    };

    virtual ~XRGraphicsBinding() = default;
    /// Makes the renderer's context current on this thread (swapchain calls need it); false when it cannot.
    virtual bool make_current() = 0;
    /// The context's EGL handles (made current first).
    virtual EglHandles egl_handles() = 0;
    /// Copies the main view's last picture into the GL texture `texture` (an RGBA8 image of `size`); false
    /// when there is no picture of that size.
    virtual bool copy_main_view(uint32_t texture, Vector2i size) = 0;
};

}  // namespace engine
