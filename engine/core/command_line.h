// CommandLine (engine and game switches split at "--") and the replaceable ProcessEnvironment.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

inline constexpr std::string_view SWITCH_HEADLESS = "--headless";
inline constexpr std::string_view SWITCH_FRAMES = "--frames";
inline constexpr std::string_view SWITCH_QUIT_AFTER = "--quit-after";
inline constexpr std::string_view SWITCH_FIXED_FPS = "--fixed-fps";
inline constexpr std::string_view SWITCH_USER_DATA_DIR = "--user-data-dir";
inline constexpr std::string_view SWITCH_PACKAGE_DIR = "--package-dir";
inline constexpr std::string_view SWITCH_VERBOSE = "--verbose";
inline constexpr std::string_view SWITCH_EXIT_CODE = "--exit-code";
inline constexpr std::string_view SWITCH_HELP = "--help";
inline constexpr std::string_view SWITCH_SCREENSHOT = "--screenshot";
inline constexpr std::string_view SWITCH_SCENE = "--scene";

/// The engine switches understood today, decoded from the engine half of the command line.
/// A malformed value (for example "--frames=abc") is logged and leaves the field empty.
struct EngineOptions
{
    bool headless = false;               ///< --headless: no window, null render and silent audio
    bool verbose = false;                ///< --verbose
    std::optional<int64_t> frames;       ///< --frames=N: quit after N frames (N >= 0)
    std::optional<double> quit_after_s;  ///< --quit-after=SECONDS: quit after this much tree time (>= 0)
    std::optional<int64_t> fixed_fps;    ///< --fixed-fps=N: step every frame by 1/N seconds (N > 0)
    std::optional<std::string> user_data_dir;  ///< --user-data-dir=PATH
    std::optional<std::string> package_dir;    ///< --package-dir=PATH
    std::optional<int> exit_code;  ///< --exit-code=N: code when a frame or time limit ends the run (0..255)
    bool help = false;             ///< --help
    std::optional<std::string> screenshot;  ///< --screenshot=PATH: the last frame's picture as PNG
    std::optional<std::string> scene;  ///< --scene=PATH: a registered scene to start in place of the first
    /// One German line per known switch whose value is missing or invalid; such a switch stays unset.
    std::vector<std::string> errors;
};

/// The command line, without the program name. Arguments before the first "--" belong to the engine,
/// those after it to the game and are opaque here.
///
/// A switch's value may be written "--x=v" or "--x v"; in the second form the next argument counts as the
/// value only when it does not itself start with "--". When a switch is given twice the last one wins.
/// Unknown engine switches are kept (see unknown_engine_switches()), never fatal.
class CommandLine
{
public:
    CommandLine() = default;
    explicit CommandLine(std::vector<std::string> args);

    /// Builds from main()'s arguments, skipping argv[0].
    [[nodiscard]] static CommandLine from_argv(int argc, const char* const* argv);

    [[nodiscard]] const std::vector<std::string>& args() const { return _args; }
    [[nodiscard]] const std::vector<std::string>& engine_args() const { return _engine_args; }
    [[nodiscard]] const std::vector<std::string>& user_args() const { return _user_args; }

    /// True when the engine half holds the switch, bare or with a value ("--x" or "--x=v").
    [[nodiscard]] bool has_engine_flag(std::string_view name) const;
    /// The switch's value in the engine half; empty when absent or given without a value.
    [[nodiscard]] std::optional<std::string> engine_value(std::string_view name) const;
    [[nodiscard]] bool has_user_flag(std::string_view name) const;
    [[nodiscard]] std::optional<std::string> user_value(std::string_view name) const;

    /// The engine switches decoded at construction.
    [[nodiscard]] const EngineOptions& options() const { return _options; }
    /// Engine switches that are not among the known ones, as written (e.g. "--foo=1"), in order.
    [[nodiscard]] std::vector<std::string> unknown_engine_switches() const;

private:
    void _parse_options();

    std::vector<std::string> _args;
    std::vector<std::string> _engine_args;
    std::vector<std::string> _user_args;
    EngineOptions _options;
};

/// Read access to environment variables, replaceable so tests never depend on the real process environment.
class ProcessEnvironment
{
public:
    virtual ~ProcessEnvironment() = default;
    /// The variable's value (possibly empty), or nothing when it is not set.
    [[nodiscard]] virtual std::optional<std::string> get_env(std::string_view name) const = 0;
    /// A copy that answers the same, for keeping beyond the caller's lifetime (EngineContext).
    [[nodiscard]] virtual std::shared_ptr<const ProcessEnvironment> clone() const = 0;
};

/// The process environment (getenv).
class RealEnvironment final : public ProcessEnvironment
{
public:
    [[nodiscard]] std::optional<std::string> get_env(std::string_view name) const override;
    [[nodiscard]] std::shared_ptr<const ProcessEnvironment> clone() const override;
};

/// A fixed set of variables for tests.
class MapEnvironment final : public ProcessEnvironment
{
public:
    MapEnvironment() = default;
    MapEnvironment(std::initializer_list<std::pair<const std::string, std::string>> vars);

    void set(std::string name, std::string value);
    void unset(std::string_view name);
    [[nodiscard]] std::optional<std::string> get_env(std::string_view name) const override;
    [[nodiscard]] std::shared_ptr<const ProcessEnvironment> clone() const override;

private:
    std::map<std::string, std::string, std::less<>> _vars;
};

}  // namespace engine
