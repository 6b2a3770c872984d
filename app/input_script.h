// InputScript: a recorded desktop session (window events at given frames, picture marks) for replaying.
#pragma once

#include "engine/ui/input_event.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Image;
class SceneTree;
}  // namespace engine

namespace app {

/// A window-event script, one step a line:
///
///     # a comment; blank lines are skipped
///     <frame> key <KEY> down|up      KEY: A..Z, 0..9, ENTER, ESC, TAB, SPACE, BACKSPACE, DELETE, SHIFT,
///                                    CTRL, ALT, LEFT, RIGHT, UP, DOWN, HOME, END
///     <frame> mouse move <dx> <dy>   relative motion in pixels (the captured mouse)
///     <frame> mouse down|up left|right|middle
///     <frame> wheel up|down
///     <frame> text <characters>      typed text: the rest of the line
///     <frame> focus in|out           the window gains or loses the keyboard focus
///     <frame> shot <NAME>            saves the last picture as NAME.png
///
/// `<frame>` is the tree's frame number, or `+N` for N frames after the previous line; frames never go back
/// and stay within MAX_FRAME. Motions are finite numbers. A line that does not parse (a frame beyond
/// MAX_FRAME, also as a sum, or a motion of NaN or infinity among them) is reported with its number and
/// skipped.
struct InputScript
{
    /// The largest frame a step may name: the run's frame limit is a signed 64-bit number.
    static constexpr uint64_t MAX_FRAME = static_cast<uint64_t>(INT64_MAX);
    /// The largest script file read (a recorded session takes a few kilobytes).
    static constexpr uint64_t MAX_FILE_BYTES = uint64_t{4} << 20;

    struct Step
    {
        uint64_t frame = 0;
        std::optional<engine::InputEvent> event;  ///< empty for a picture mark
        std::string shot;                         ///< the picture's name for a mark
        int line = 0;
    };

    std::vector<Step> steps;
    std::vector<std::string> errors;  ///< "Zeile N: …", one per skipped line

    [[nodiscard]] static InputScript parse(std::string_view text);
    /// Reads and parses a script file: a regular file of at most MAX_FILE_BYTES (a folder, device or FIFO is
    /// refused without blocking). Nothing when it cannot be read; `error` then names the reason.
    [[nodiscard]] static std::optional<InputScript> load(const std::string& path, std::string& error);
    /// The frame of the last step (0 for an empty script).
    [[nodiscard]] uint64_t last_frame() const { return steps.empty() ? 0 : steps.back().frame; }
};

/// The distinct colours (8 bits a channel) among 32 × 18 pixels sampled evenly over `image`: 1 for a blank
/// picture, 0 for an empty one.
[[nodiscard]] int sampled_colours(const engine::Image& image);

/// Plays a script into a tree: in the INPUT stage of each frame its events go through `deliver` (the
/// window's path, `deliver_window_input`) and its marks to `shot`.
class InputScriptPlayer
{
public:
    using Deliver = std::function<void(const engine::InputEvent&)>;
    using Shot = std::function<void(const std::string& name)>;

    InputScriptPlayer(engine::SceneTree& tree, InputScript script, Deliver deliver, Shot shot);
    ~InputScriptPlayer();
    InputScriptPlayer(const InputScriptPlayer&) = delete;
    InputScriptPlayer& operator=(const InputScriptPlayer&) = delete;

    /// Steps played so far.
    [[nodiscard]] size_t played() const { return _next; }

private:
    void _play(uint64_t frame);

    engine::SceneTree& _tree;
    InputScript _script;
    Deliver _deliver;
    Shot _shot;
    size_t _next = 0;
    uint64_t _hook = 0;
};

}  // namespace app
