// The SDL2 window and its event pump.
#include "engine/gles/sdl_window.h"

#include <SDL.h>

#include <cstdlib>

namespace engine {

// Opens an SDL2 window with a GLES 3 context and translates SDL's event queue into InputEvents.
// `open` works in a fixed order (hints, video subsystem, GL attributes, window, context), and each
// failure undoes the steps before it, so a caller gets either a complete window or a message. The
// raw SDL pointers sit in this struct, which frees nothing itself: `open` cleans up by hand until
// an SdlWindow owns them, and from then on its destructor does. Drawing then goes through
// `make_current` and `present`, input through `poll`.
struct SdlWindow::Handles
{
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};

SdlWindow::SdlWindow(std::unique_ptr<Handles> handles)
    : _h(std::move(handles))
{
}

// Tears down in the reverse order of `open`, since the context needs its window and the window
// needs the video subsystem. SDL counts subsystem starts, so the last call only gives back the one
// start made by `open`.
SdlWindow::~SdlWindow()
{
    if (_h->context != nullptr)
    {
        SDL_GL_DeleteContext(_h->context);
    }
    if (_h->window != nullptr)
    {
        SDL_DestroyWindow(_h->window);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

SdlWindow::OpenResult SdlWindow::open(const std::string& title, Vector2i size)
{
    OpenResult r;
    // Without a display server to name there is none to find: asked anyway, SDL's Wayland driver prints its
    // own error about XDG_RUNTIME_DIR on the terminal. A video driver named in SDL_VIDEODRIVER is tried.
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as not set.
        return value != nullptr && *value != '\0';
    };
    // With both servers named, no driver hint is set and SDL picks by its own order. The hints
    // must come before SDL_InitSubSystem, because that call chooses the driver.
    if (!set("SDL_VIDEODRIVER"))
    {
        if (!set("DISPLAY") && !set("WAYLAND_DISPLAY"))
        {
            r.message = "keine Anzeige (weder DISPLAY noch WAYLAND_DISPLAY gesetzt)";
            return r;
        }
        // Only the display server that is named is asked for.
        if (!set("WAYLAND_DISPLAY"))
        {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        }
        else if (!set("DISPLAY"))
        {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
        }
    }
    // An EGL context on X11 too (SDL would take GLX), so an XR runtime can share it.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        r.message = std::string("keine Anzeige (") + SDL_GetError() + ")";
        return r;
    }
    // SDL's stand-in drivers open "windows" nobody sees: that is no display.
    const std::string driver = SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
    if (driver.empty() || driver == "offscreen" || driver == "dummy" || driver == "evdev")
    {
        r.message = "keine Anzeige (Videotreiber \"" + driver + "\")";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return r;
    }
    // SDL uses these attributes while creating the window and the context, so they have to be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    auto h = std::make_unique<Handles>();
    // A zero or negative side is raised to 1: {0, 600} asks for a window of 1 x 600.
    h->window =
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, std::max(size.x, 1),
                         std::max(size.y, 1), SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    if (h->window == nullptr)
    {
        // SDL_GetError reports the latest error, so the message is built before the clean-up calls
        // can replace it.
        r.message = std::string("kein Fenster (") + SDL_GetError() + ")";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return r;
    }
    h->context = SDL_GL_CreateContext(h->window);
    if (h->context == nullptr)
    {
        r.message = std::string("kein GLES-3-Kontext im Fenster (") + SDL_GetError() + ")";
        SDL_DestroyWindow(h->window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return r;
    }
    // Acts on the current context, which SDL_GL_CreateContext has just made this one. The result
    // is ignored: without vertical sync the window still opens.
    SDL_GL_SetSwapInterval(1);
    // SDL sends SDL_TEXTINPUT only while text input is on, and `poll` takes typed text from those
    // events.
    SDL_StartTextInput();
    r.ok = true;
    // The constructor is private, so std::make_unique could not call it.
    r.window = std::unique_ptr<SdlWindow>(new SdlWindow(std::move(h)));
    return r;
}

bool SdlWindow::make_current()
{
    return SDL_GL_MakeCurrent(_h->window, _h->context) == 0;
}

Vector2i SdlWindow::drawable_size() const
{
    int w = 0;
    int h = 0;
    SDL_GL_GetDrawableSize(_h->window, &w, &h);
    return {w, h};
}

void SdlWindow::present()
{
    SDL_GL_SwapWindow(_h->window);
}

void SdlWindow::set_title(const std::string& title)
{
    SDL_SetWindowTitle(_h->window, title.c_str());
}

void SdlWindow::set_mouse_captured(bool captured)
{
    SDL_SetRelativeMouseMode(captured ? SDL_TRUE : SDL_FALSE);
}

namespace {

// Buttons beyond these three become NONE, which `poll` drops.
MouseButton button_of(uint8_t sdl_button)
{
    switch (sdl_button)
    {
    case SDL_BUTTON_LEFT:
        return MouseButton::LEFT;
    case SDL_BUTTON_RIGHT:
        return MouseButton::RIGHT;
    case SDL_BUTTON_MIDDLE:
        return MouseButton::MIDDLE;
    default:
        return MouseButton::NONE;
    }
}

// Packs the held buttons as left 1, right 2, middle 4. SDL's own bits have middle before right, so
// they cannot be passed through: right alone is 4 in SDL and 2 here, left with middle gives 5.
int mask_of(uint32_t state)
{
    return ((state & SDL_BUTTON_LMASK) != 0 ? 1 : 0) | ((state & SDL_BUTTON_RMASK) != 0 ? 2 : 0) |
           ((state & SDL_BUTTON_MMASK) != 0 ? 4 : 0);
}

}  // namespace

Key key_from_scancode(int scancode)
{
    switch (scancode)
    {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        return Key::ENTER;
    case SDL_SCANCODE_ESCAPE:
        return Key::ESCAPE;
    case SDL_SCANCODE_BACKSPACE:
        return Key::BACKSPACE;
    case SDL_SCANCODE_DELETE:
        return Key::DELETE;
    case SDL_SCANCODE_TAB:
        return Key::TAB;
    case SDL_SCANCODE_LEFT:
        return Key::LEFT;
    case SDL_SCANCODE_RIGHT:
        return Key::RIGHT;
    case SDL_SCANCODE_UP:
        return Key::UP;
    case SDL_SCANCODE_DOWN:
        return Key::DOWN;
    case SDL_SCANCODE_HOME:
        return Key::HOME;
    case SDL_SCANCODE_END:
        return Key::END;
    case SDL_SCANCODE_SPACE:
        return Key::SPACE;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
        return Key::SHIFT;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
        return Key::CTRL;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
        return Key::ALT;
    case SDL_SCANCODE_AC_BACK:
        return Key::CANCEL;
    // SDL numbers the digit row 1 to 9 and then 0, so 0 needs its own case and cannot join the
    // range below.
    case SDL_SCANCODE_0:
        return Key::DIGIT_0;
    default:
        break;
    }
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
    {
        return key_for_letter(static_cast<char>('A' + (scancode - SDL_SCANCODE_A)));
    }
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
    {
        // Relies on the digits being consecutive in Key. For the 3 key the scancode lies 2 past
        // SDL_SCANCODE_1, which gives DIGIT_0 + 1 + 2.
        return static_cast<Key>(static_cast<int>(Key::DIGIT_0) + 1 + (scancode - SDL_SCANCODE_1));
    }
    return Key::NONE;
}

// Drains the queue completely, even after a close request, so events behind it still reach `sink`.
// The request is not remembered: only the call that met SDL_QUIT returns false, and the caller
// must act on it then.
bool SdlWindow::poll(const std::function<void(const InputEvent&)>& sink)
{
    bool open = true;
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0)
    {
        switch (e.type)
        {
        case SDL_QUIT:
            open = false;
            break;
        case SDL_MOUSEMOTION:
            sink(InputEvent::mouse_motion(
                {static_cast<double>(e.motion.x), static_cast<double>(e.motion.y)},
                {static_cast<double>(e.motion.xrel), static_cast<double>(e.motion.yrel)},
                mask_of(e.motion.state)));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (const MouseButton b = button_of(e.button.button); b != MouseButton::NONE)
            {
                sink(InputEvent::mouse_button(
                    {static_cast<double>(e.button.x), static_cast<double>(e.button.y)}, b,
                    e.type == SDL_MOUSEBUTTONDOWN));
            }
            break;
        case SDL_MOUSEWHEEL:
        {
            int x = 0;
            int y = 0;
            // The position is asked for separately and is the pointer's place now, in window
            // coordinates.
            SDL_GetMouseState(&x, &y);
            if (e.wheel.y != 0)
            {
                // One SDL event gives one wheel event however far the wheel turned; purely
                // horizontal scrolling gives none.
                sink(InputEvent::wheel({static_cast<double>(x), static_cast<double>(y)}, e.wheel.y > 0));
            }
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (const Key k = key_from_scancode(e.key.keysym.scancode); k != Key::NONE)
            {
                InputEvent ev =
                    InputEvent::key_event(k, e.type == SDL_KEYDOWN, (e.key.keysym.mod & KMOD_SHIFT) != 0);
                // Marks the repeats of a held key, so that a receiver can tell them from a fresh
                // press.
                ev.echo = e.key.repeat != 0;
                sink(ev);
            }
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
                e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            {
                sink(InputEvent::focus_event(e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED));
            }
            break;
        case SDL_TEXTINPUT:
            sink(InputEvent::text_event(e.text.text));
            break;
        default:
            break;
        }
    }
    return open;
}

}  // namespace engine
