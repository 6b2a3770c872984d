// InputScript: a recorded desktop session (window events at given frames, picture marks) for replaying.
#include "app/input_script.h"

#include "engine/core/scene_tree.h"
#include "engine/core/string_utils.h"
#include "engine/io/file_access.h"
#include "engine/io/image.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <set>
#include <string>
#include <utility>

namespace app {
namespace {

using engine::InputEvent;
using engine::Key;

// Turns a text script into a list of steps and replays that list against the tree's frame counter.
// The parser splits each line into words, checks the frame, and lets the action parser fill in
// either an input event or a picture name; a bad line adds an error and the rest still counts.
// Accepted frames never decrease, and the player relies on this: it walks the list once with a
// single cursor from a hook in the INPUT stage.
struct NamedKey
{
    std::string_view name;
    Key key;
};

// The last two entries are aliases for keys listed above. The array size must match the entries,
// because a missing one would leave an element with an empty name.
constexpr std::array<NamedKey, 17> NAMED_KEYS = {{
    {"ENTER", Key::ENTER},
    {"ESC", Key::ESCAPE},
    {"TAB", Key::TAB},
    {"SPACE", Key::SPACE},
    {"BACKSPACE", Key::BACKSPACE},
    {"DELETE", Key::DELETE},
    {"SHIFT", Key::SHIFT},
    {"CTRL", Key::CTRL},
    {"ALT", Key::ALT},
    {"LEFT", Key::LEFT},
    {"RIGHT", Key::RIGHT},
    {"UP", Key::UP},
    {"DOWN", Key::DOWN},
    {"HOME", Key::HOME},
    {"END", Key::END},
    {"ESCAPE", Key::ESCAPE},
    {"RETURN", Key::ENTER},
}};

// A digit is an offset from DIGIT_0, so "7" gives DIGIT_0 + 7. Longer names match
// case-sensitively: "enter" yields NONE, which the caller treats as an error.
Key key_named(std::string_view name)
{
    if (name.size() == 1)
    {
        if (name[0] >= '0' && name[0] <= '9')
        {
            return static_cast<Key>(static_cast<int>(Key::DIGIT_0) + (name[0] - '0'));
        }
        return engine::key_for_letter(name[0]);
    }
    for (const NamedKey& k : NAMED_KEYS)
    {
        if (k.name == name)
        {
            return k.key;
        }
    }
    return Key::NONE;
}

// Succeeds only when the whole text is consumed: "12x" stops at the x and yields nothing, as do
// empty text and out-of-range values.
template <typename T>
std::optional<T> number(std::string_view text)
{
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end)
    {
        return std::nullopt;
    }
    return value;
}

// Nothing means an unknown word, which differs from false for "up"; callers test for presence
// before reading the value.
std::optional<bool> down_or_up(std::string_view word)
{
    if (word == "down")
    {
        return true;
    }
    if (word == "up")
    {
        return false;
    }
    return std::nullopt;
}

// The step of one line after its frame (words[1..]); an error text when it does not parse.
std::string parse_action(const std::vector<std::string>& words, std::string_view rest,
                         InputScript::Step& step)
{
    // Relies on the caller having checked that there are at least two words.
    const std::string_view verb = words[1];
    const size_t n = words.size();
    if (verb == "key" && n == 4)
    {
        const Key key = key_named(words[2]);
        const std::optional<bool> pressed = down_or_up(words[3]);
        if (key == Key::NONE || !pressed)
        {
            return "unbekannte Taste oder Richtung";
        }
        step.event = InputEvent::key_event(key, *pressed);
        return {};
    }
    if (verb == "mouse" && n == 5 && words[2] == "move")
    {
        const std::optional<double> dx = number<double>(words[3]);
        const std::optional<double> dy = number<double>(words[4]);
        // "nan" and "inf" read as numbers, but would stay in the head pose for the rest of the run.
        if (!dx || !dy || !std::isfinite(*dx) || !std::isfinite(*dy))
        {
            return "Bewegung ohne Zahlen";
        }
        step.event = InputEvent::mouse_motion({}, {*dx, *dy});
        return {};
    }
    // A "mouse move" with only one number also has four words and lands here; "move" is neither
    // down nor up, so it is refused below.
    if (verb == "mouse" && n == 4)
    {
        const std::optional<bool> pressed = down_or_up(words[2]);
        engine::MouseButton button = engine::MouseButton::NONE;
        if (words[3] == "left")
        {
            button = engine::MouseButton::LEFT;
        }
        else if (words[3] == "right")
        {
            button = engine::MouseButton::RIGHT;
        }
        else if (words[3] == "middle")
        {
            button = engine::MouseButton::MIDDLE;
        }
        if (!pressed || button == engine::MouseButton::NONE)
        {
            return "unbekannte Maustaste oder Richtung";
        }
        step.event = InputEvent::mouse_button({}, button, *pressed);
        return {};
    }
    if (verb == "wheel" && n == 3 && (words[2] == "up" || words[2] == "down"))
    {
        step.event = InputEvent::wheel({}, words[2] == "up");
        return {};
    }
    if (verb == "focus" && n == 3 && (words[2] == "in" || words[2] == "out"))
    {
        step.event = InputEvent::focus_event(words[2] == "in");
        return {};
    }
    if (verb == "text" && !rest.empty())
    {
        step.event = InputEvent::text_event(std::string(rest));
        return {};
    }
    // The name becomes part of a file path, so a slash is refused to keep the picture in its
    // folder. The step's event stays empty, which marks it as a picture.
    if (verb == "shot" && n == 3 && words[2].find('/') == std::string::npos && words[2] != "." &&
        words[2] != "..")
    {
        step.shot = words[2];
        return {};
    }
    return "unbekannter Schritt";
}

}  // namespace

InputScript InputScript::parse(std::string_view text)
{
    InputScript script;
    uint64_t previous = 0;
    int line_no = 0;
    for (const std::string& raw : engine::split(text, "\n"))
    {
        ++line_no;
        const std::string_view line = engine::strip_edges(raw);
        if (line.empty() || line.front() == '#')
        {
            continue;
        }
        std::vector<std::string> words;
        // Repeated spaces produce empty pieces, which are dropped so that the word counts stay
        // right.
        for (const std::string& w : engine::split(line, " "))
        {
            if (!w.empty())
            {
                words.push_back(w);
            }
        }
        auto fail = [&](const std::string& why) {
            script.errors.push_back("Zeile " + std::to_string(line_no) + ": " + why + " — " +
                                    std::string(line));
        };
        if (words.size() < 2)
        {
            fail("zu kurz");
            continue;
        }
        // The plus sign is cut off before conversion because from_chars does not accept one.
        const bool relative = words[0].front() == '+';
        const std::optional<uint64_t> at =
            number<uint64_t>(relative ? std::string_view(words[0]).substr(1) : std::string_view(words[0]));
        // An absolute frame may equal the previous one, so several steps can share a frame.
        if (!at || (!relative && *at < previous))
        {
            fail("Bildnummer fehlt oder geht zurück");
            continue;
        }
        // The previous frame never exceeds MAX_FRAME, so the subtraction cannot wrap. With
        // previous at MAX_FRAME - 2, "+2" is accepted and "+3" is refused.
        if (*at > MAX_FRAME || (relative && *at > MAX_FRAME - previous))
        {
            fail("Bildnummer zu groß");
            continue;
        }
        Step step;
        step.frame = relative ? previous + *at : *at;
        step.line = line_no;
        // The text after "text " as written, spaces included.
        std::string_view rest;
        if (words[1] == "text")
        {
            // The first match is the verb, since the word before it has already parsed as a
            // number.
            const size_t at_verb = line.find("text");
            rest = engine::strip_edges(line.substr(at_verb + 4));
        }
        const std::string error = parse_action(words, rest, step);
        if (!error.empty())
        {
            fail(error);
            continue;
        }
        // Moves only for accepted steps: after frame 10, a rejected "+5" line followed by a good
        // "+3" gives frame 13.
        previous = step.frame;
        script.steps.push_back(std::move(step));
    }
    return script;
}

// Fails only when reading fails; lines that do not parse are left in the result's own error list.
std::optional<InputScript> InputScript::load(const std::string& path, std::string& error)
{
    const engine::ReadResult read = engine::read_file(path, MAX_FILE_BYTES);
    if (!read.ok)
    {
        error = read.message;
        return std::nullopt;
    }
    return parse(read.data);
}

int sampled_colours(const engine::Image& image)
{
    if (image.width() <= 0 || image.height() <= 0)
    {
        return 0;
    }
    constexpr int COLUMNS = 32;
    constexpr int ROWS = 18;
    std::set<uint32_t> seen;
    // Clamping first keeps each channel within its 8 bits, so packing cannot spill into a
    // neighbour. 0.5 becomes 128.
    auto byte = [](double v) {
        return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
    };
    for (int j = 0; j < ROWS; ++j)
    {
        for (int i = 0; i < COLUMNS; ++i)
        {
            // Multiplying before dividing spreads the samples: at width 640, column 31 reads x =
            // 620. An image narrower than 32 pixels repeats some columns.
            const engine::Color c = image.get_pixel(i * image.width() / COLUMNS, j * image.height() / ROWS);
            seen.insert(byte(c.r) << 24 | byte(c.g) << 16 | byte(c.b) << 8 | byte(c.a));
        }
    }
    return static_cast<int>(seen.size());
}

// The hook captures this object's address, so the player must stay in place while it is
// registered.
InputScriptPlayer::InputScriptPlayer(engine::SceneTree& tree, InputScript script, Deliver deliver, Shot shot)
    : _tree(tree)
    , _script(std::move(script))
    , _deliver(std::move(deliver))
    , _shot(std::move(shot))
{
    _hook = _tree.add_frame_hook(engine::FrameStage::INPUT, [this](double) { _play(_tree.frame_count()); });
}

// Without this the tree would keep calling into a destroyed player. The tree must therefore
// outlive it.
InputScriptPlayer::~InputScriptPlayer()
{
    _tree.remove_frame_hook(_hook);
}

void InputScriptPlayer::_play(uint64_t frame)
{
    // Comparing with <= also plays steps whose frame has already passed. With steps at 5, 5 and 8,
    // frame 5 plays two and leaves the third waiting.
    while (_next < _script.steps.size() && _script.steps[_next].frame <= frame)
    {
        // The cursor advances before the callback, so played() already counts this step while it
        // runs.
        const InputScript::Step& step = _script.steps[_next++];
        if (step.event)
        {
            _deliver(*step.event);
        }
        else if (_shot)
        {
            _shot(step.shot);
        }
    }
}

}  // namespace app
