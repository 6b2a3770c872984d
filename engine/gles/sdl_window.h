// SdlWindow: the desktop window with a GLES 3 context, and its input as the UI toolkit's events.
#pragma once

#include "engine/gles/gles_context.h"
#include "engine/ui/input_event.h"

#include <functional>
#include <memory>
#include <string>

namespace engine {

/// A resizable SDL2 window holding a GLES 3.0 context. The render device shows the main view in it; the
/// event pump turns SDL's events into InputEvents: mouse motion (with relative motion, which is all there
/// is while the mouse is captured), buttons and wheel, keys by physical position (scancodes, so W A S D sit
/// where they sit on any layout), typed text and the window gaining or losing the focus.
class SdlWindow : public GlesContext
{
public:
    struct OpenResult
    {
        bool ok = false;
        std::string message;  ///< German reason, when not ok
        std::unique_ptr<SdlWindow> window;
    };

    /// Opens a window; fails (with a message) without a video display or a GLES 3 context.
    static OpenResult open(const std::string& title, Vector2i size);
    ~SdlWindow() override;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    [[nodiscard]] std::string_view kind() const override { return "sdl2-window"; }
    bool make_current() override;
    [[nodiscard]] bool has_window() const override { return true; }
    [[nodiscard]] Vector2i drawable_size() const override;
    void present() override;

    void set_title(const std::string& title);
    /// Hides the pointer and reports relative motion only (mouse look).
    void set_mouse_captured(bool captured);

    /// Hands every pending event to `sink` in order. False once the window was asked to close.
    bool poll(const std::function<void(const InputEvent&)>& sink);

private:
    struct Handles;
    explicit SdlWindow(std::unique_ptr<Handles> handles);
    std::unique_ptr<Handles> _h;
};

/// The toolkit's key at a physical key position (an SDL scancode); Key::NONE for keys it has no name for.
[[nodiscard]] Key key_from_scancode(int scancode);

}  // namespace engine
