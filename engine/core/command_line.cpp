// CommandLine: splitting at "--", switch lookups in both value forms, engine options; the environments.
#include "engine/core/command_line.h"

#include "engine/core/log.h"
#include "engine/core/string_utils.h"

#include <array>
#include <cstdlib>
#include <string>

namespace engine {
namespace {

// Splits the arguments at the first bare "--" into an engine half and a user half, then decodes
// the engine half once, at construction, into typed options. The flag and value getters scan their
// half anew on each call through the same lookup that the decoding uses, so both read a switch
// alike. A missing or invalid value is logged, adds a line to the options' errors and leaves that
// field unset while decoding goes on. The two environment classes answer variable lookups from the
// process or from a map of their own.
constexpr std::string_view SEPARATOR = "--";

// A switch missing here is reported by unknown_engine_switches() even if _parse_options() decodes
// it, so a new one belongs in both places.
constexpr std::array<std::string_view, 11> KNOWN_ENGINE_SWITCHES = {
    SWITCH_HEADLESS,      SWITCH_FRAMES,      SWITCH_QUIT_AFTER, SWITCH_FIXED_FPS,
    SWITCH_USER_DATA_DIR, SWITCH_PACKAGE_DIR, SWITCH_VERBOSE,    SWITCH_EXIT_CODE,
    SWITCH_HELP,          SWITCH_SCREENSHOT,  SWITCH_SCENE,
};

bool is_switch(std::string_view arg)
{
    // The length test keeps a bare "--" from counting as a switch.
    return arg.size() > 2 && arg.starts_with(SEPARATOR);
}

/// The switch name of an argument: "--x=v" -> "--x".
std::string_view switch_name(std::string_view arg)
{
    const size_t eq = arg.find('=');
    return eq == std::string_view::npos ? arg : arg.substr(0, eq);
}

// Tells three cases apart: absent, present without a value, and present with one, which is an
// empty string for "--x=".
struct SwitchLookup
{
    bool present = false;
    std::optional<std::string> value;
};

// Walks the whole list without stopping at a match, so "--frames=5 --frames=9" yields "9".
SwitchLookup find_switch(const std::vector<std::string>& args, std::string_view name)
{
    SwitchLookup found;
    if (name.empty())
    {
        return found;
    }
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string_view arg = args[i];
        if (arg == name)
        {
            found.present = true;
            // A repeat without a value also drops the earlier one: after "--frames=5 --frames" the
            // switch is present but has no value.
            found.value.reset();
            // A single dash passes, so "--frames -5" yields "-5" and is left to the range check of
            // the caller.
            if (i + 1 < args.size() && !std::string_view(args[i + 1]).starts_with(SEPARATOR))
            {
                found.value = args[i + 1];
            }
        }
        else if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=')
        {
            // Requiring '=' right after the name keeps "--framesize=3" from matching "--frames".
            found.present = true;
            found.value = std::string(arg.substr(name.size() + 1));
        }
    }
    return found;
}

void report_bad_value(std::vector<std::string>& errors, std::string_view name, std::string_view value)
{
    errors.push_back("Ungültiger Wert für " + std::string(name) + ": " + std::string(value));
    log_warning("CommandLine: " + errors.back());
}

/// The value of a known value switch, or nothing (with a warning when it is present but has no value).
std::optional<std::string> required_value(const std::vector<std::string>& args, std::string_view name,
                                          std::vector<std::string>& errors)
{
    SwitchLookup found = find_switch(args, name);
    if (!found.present)
    {
        return std::nullopt;
    }
    // Catches both "--scene" with no usable argument after it and "--scene=" with nothing behind
    // the sign.
    if (!found.value || found.value->empty())
    {
        errors.push_back("Wert fehlt für " + std::string(name));
        log_warning("CommandLine: " + errors.back());
        return std::nullopt;
    }
    return found.value;
}

}  // namespace

CommandLine::CommandLine(std::vector<std::string> args)
    : _args(std::move(args))
{
    bool in_user_half = false;
    for (const std::string& arg : _args)
    {
        // Only the first "--" splits; a later one is passed on as an ordinary user argument.
        if (!in_user_half && arg == SEPARATOR)
        {
            in_user_half = true;
            continue;
        }
        (in_user_half ? _user_args : _engine_args).push_back(arg);
    }
    // Has to follow the split, because it reads _engine_args.
    _parse_options();
}

CommandLine CommandLine::from_argv(int argc, const char* const* argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
    {
        // Building a std::string from a null pointer is undefined, so a null entry becomes an
        // empty argument and keeps its place.
        args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
    return CommandLine(std::move(args));
}

bool CommandLine::has_engine_flag(std::string_view name) const
{
    return find_switch(_engine_args, name).present;
}

std::optional<std::string> CommandLine::engine_value(std::string_view name) const
{
    return find_switch(_engine_args, name).value;
}

bool CommandLine::has_user_flag(std::string_view name) const
{
    return find_switch(_user_args, name).present;
}

std::optional<std::string> CommandLine::user_value(std::string_view name) const
{
    return find_switch(_user_args, name).value;
}

std::vector<std::string> CommandLine::unknown_engine_switches() const
{
    std::vector<std::string> unknown;
    for (const std::string& arg : _engine_args)
    {
        if (!is_switch(arg))
        {
            continue;
        }
        bool known = false;
        for (std::string_view name : KNOWN_ENGINE_SWITCHES)
        {
            // Compares the name without its value, so "--frames=abc" counts as known here; its bad
            // value is reported by _parse_options().
            known = known || switch_name(arg) == name;
        }
        if (!known)
        {
            unknown.push_back(arg);
        }
    }
    return unknown;
}

// Errors gather in the order of the checks below, not in the order of the command line.
void CommandLine::_parse_options()
{
    _options.headless = has_engine_flag(SWITCH_HEADLESS);
    _options.verbose = has_engine_flag(SWITCH_VERBOSE);

    if (const std::optional<std::string> text = required_value(_engine_args, SWITCH_FRAMES, _options.errors))
    {
        const std::optional<int64_t> frames = parse_int(*text);
        if (frames && *frames >= 0)
        {
            _options.frames = frames;
        }
        else
        {
            report_bad_value(_options.errors, SWITCH_FRAMES, *text);
        }
    }
    if (const std::optional<std::string> text =
            required_value(_engine_args, SWITCH_QUIT_AFTER, _options.errors))
    {
        const std::optional<double> seconds = parse_float(*text);
        // A NaN would fail this comparison too and be reported as a bad value.
        if (seconds && *seconds >= 0.0)
        {
            _options.quit_after_s = seconds;
        }
        else
        {
            report_bad_value(_options.errors, SWITCH_QUIT_AFTER, *text);
        }
    }
    if (const std::optional<std::string> text =
            required_value(_engine_args, SWITCH_FIXED_FPS, _options.errors))
    {
        const std::optional<int64_t> fps = parse_int(*text);
        // Zero is refused here, unlike for --frames, because a frame's step is 1/N seconds.
        if (fps && *fps > 0)
        {
            _options.fixed_fps = fps;
        }
        else
        {
            report_bad_value(_options.errors, SWITCH_FIXED_FPS, *text);
        }
    }
    _options.user_data_dir = required_value(_engine_args, SWITCH_USER_DATA_DIR, _options.errors);
    _options.package_dir = required_value(_engine_args, SWITCH_PACKAGE_DIR, _options.errors);
    _options.screenshot = required_value(_engine_args, SWITCH_SCREENSHOT, _options.errors);
    _options.scene = required_value(_engine_args, SWITCH_SCENE, _options.errors);
    _options.help = has_engine_flag(SWITCH_HELP);
    if (const std::optional<std::string> text =
            required_value(_engine_args, SWITCH_EXIT_CODE, _options.errors))
    {
        // Exit codes above 255 would wrap in the shell that reads them.
        const std::optional<int64_t> code = parse_int(*text);
        // The range is checked on the 64-bit number, so the cast to int below cannot change it.
        if (code && *code >= 0 && *code <= 255)
        {
            _options.exit_code = static_cast<int>(*code);
        }
        else
        {
            report_bad_value(_options.errors, SWITCH_EXIT_CODE, *text);
        }
    }
}

std::optional<std::string> RealEnvironment::get_env(std::string_view name) const
{
    // A string_view need not end in a null character, which getenv relies on, hence the temporary
    // string.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr)
    {
        return std::nullopt;
    }
    return std::string(value);
}

std::shared_ptr<const ProcessEnvironment> RealEnvironment::clone() const
{
    // There is no state to copy: the clone reads the live process environment, so it is not a
    // snapshot.
    return std::make_shared<RealEnvironment>();
}

std::shared_ptr<const ProcessEnvironment> MapEnvironment::clone() const
{
    // Copies the map, so later set() or unset() calls on this object do not reach the clone.
    return std::make_shared<MapEnvironment>(*this);
}

MapEnvironment::MapEnvironment(std::initializer_list<std::pair<const std::string, std::string>> vars)
    : _vars(vars)
{
}

void MapEnvironment::set(std::string name, std::string value)
{
    _vars.insert_or_assign(std::move(name), std::move(value));
}

void MapEnvironment::unset(std::string_view name)
{
    const auto it = _vars.find(name);
    if (it != _vars.end())
    {
        _vars.erase(it);
    }
}

std::optional<std::string> MapEnvironment::get_env(std::string_view name) const
{
    const auto it = _vars.find(name);
    if (it == _vars.end())
    {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace engine
