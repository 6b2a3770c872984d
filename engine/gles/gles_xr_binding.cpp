// The GLES renderer's XR binding: EGL handles of its context and the copy into swapchain images.
#include "engine/gles/gles_xr_binding.h"

#include "engine/gles/gles_context.h"
#include "engine/gles/gles_device_impl.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>

namespace engine {

namespace {

// Lends the device's EGL context to an XR session and copies the main view's picture into
// swapchain textures. Each operation first makes the device's context current, and reports failure
// through empty handles or false. copy_main_view takes its source from main_picture, which offers
// a picture only if the main view was rendered in the current frame. The shared pointer keeps
// device and context alive as long as the binding.
class GlesXrBinding final : public XRGraphicsBinding
{
public:
    explicit GlesXrBinding(std::shared_ptr<GlesRenderDevice> device)
        : _device(std::move(device))
    {
    }

    // The body runs before `_device` is released, so the context still exists here. If it can't be
    // made current the name is not deleted, as the call would hit the wrong context or none.
    ~GlesXrBinding() override
    {
        if (_fbo != 0 && make_current())
        {
            glDeleteFramebuffers(1, &_fbo);
        }
    }

    bool make_current() override { return _device != nullptr && _device->context().make_current(); }

    EglHandles egl_handles() override
    {
        EglHandles handles;
        if (!make_current())
        {
            return handles;
        }
        EGLDisplay display = eglGetCurrentDisplay();
        EGLContext context = eglGetCurrentContext();
        // A context made through another API can be current while EGL reports none; the caller
        // then gets empty handles.
        if (display == EGL_NO_DISPLAY || context == EGL_NO_CONTEXT)
        {
            return handles;
        }
        EGLint config_id = 0;
        EGLConfig config = nullptr;
        EGLint found = 0;
        // EGL tells a context's config only by its id, so the handle is looked up by that id,
        // which matches at most one config. If this fails, config stays null while display and
        // context are still returned.
        if (eglQueryContext(display, context, EGL_CONFIG_ID, &config_id) == EGL_TRUE)
        {
            const EGLint attribs[] = {EGL_CONFIG_ID, config_id, EGL_NONE};
            if (eglChooseConfig(display, attribs, &config, 1, &found) != EGL_TRUE || found != 1)
            {
                config = nullptr;
            }
        }
        handles.display = display;
        handles.config = config;
        handles.context = context;
        handles.get_proc_address = reinterpret_cast<GetProcAddress>(&eglGetProcAddress);
        return handles;
    }

    bool copy_main_view(uint32_t texture, Vector2i size) override
    {
        const GlesRenderDevice::GlPicture picture =
            _device != nullptr ? _device->main_picture() : GlesRenderDevice::GlPicture{};
        // The blit is one to one, so sizes must be equal. make_current stands last so that a call
        // refused for other reasons leaves the current context alone.
        if (picture.framebuffer == 0 || picture.size != size || texture == 0 || !make_current())
        {
            return false;
        }
        if (_fbo == 0)
        {
            glGenFramebuffers(1, &_fbo);
        }
        // Attached afresh each frame: the swapchain's textures change when it is made anew.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, _fbo);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        const bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (complete)
        {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, picture.framebuffer);
            glBlitFramebuffer(0, 0, size.x, size.y, 0, 0, size.x, size.y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        // Detached on failure too, so the framebuffer doesn't hold on to a swapchain texture
        // between calls.
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return complete;
    }

private:
    std::shared_ptr<GlesRenderDevice> _device;
    GLuint _fbo = 0;
};

}  // namespace

GlesRenderDevice::GlPicture GlesRenderDevice::main_picture() const
{
    // find() rather than operator[], which would add an entry for a view that was never drawn.
    const auto it = _impl->targets.find(_impl->main_id);
    if (it == _impl->targets.end() || !it->second.rendered || it->second.frame != _impl->frame_number)
    {
        return {};
    }
    return {it->second.fbo, it->second.size};
}

std::shared_ptr<XRGraphicsBinding> make_xr_graphics_binding(std::shared_ptr<GlesRenderDevice> device)
{
    return std::make_shared<GlesXrBinding>(std::move(device));
}

}  // namespace engine
