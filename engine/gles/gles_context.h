// GlesContext: a current OpenGL ES 3.0 context, off-screen (EGL, surfaceless) or in a desktop window.
#pragma once

#include "engine/math/vector2.h"

#include <memory>
#include <string>
#include <string_view>

namespace engine {

/// A GLES 3.0 context the render device draws with. The device makes it current before every frame; a
/// window context also shows the finished picture.
class GlesContext
{
public:
    virtual ~GlesContext() = default;
    [[nodiscard]] virtual std::string_view kind() const = 0;
    virtual bool make_current() = 0;
    /// True when the main view's picture goes to a window (its size is `drawable_size`).
    [[nodiscard]] virtual bool has_window() const { return false; }
    [[nodiscard]] virtual Vector2i drawable_size() const { return {0, 0}; }
    /// Shows the window's back buffer (nothing off-screen).
    virtual void present() {}
};

struct GlesContextResult
{
    bool ok = false;
    std::string message;  ///< why there is none (German), when not ok
    std::unique_ptr<GlesContext> context;
};

/// An off-screen context on EGL's surfaceless platform (Mesa; llvmpipe where there is no GPU). Every
/// picture goes to framebuffer objects, so no display is needed. Fails with a message where EGL, the
/// platform or a GLES 3 context is missing.
[[nodiscard]] GlesContextResult create_offscreen_context();

}  // namespace engine
