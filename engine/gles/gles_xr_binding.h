// The GLES renderer as an XR session's graphics binding.
#pragma once

#include "engine/gles/gles_render_device.h"
#include "engine/xr/xr_graphics_binding.h"

#include <memory>

namespace engine {

/// The binding of `device` for OpenXRInterface::set_graphics_binding: its context's EGL handles (none for
/// a context that is not EGL's, such as a window on GLX) and the blit of its main view's picture into a
/// swapchain image. It keeps the device alive, so the session can release its swapchain on the device's
/// context however the program tears down.
[[nodiscard]] std::shared_ptr<XRGraphicsBinding>
make_xr_graphics_binding(std::shared_ptr<GlesRenderDevice> device);

}  // namespace engine
