// SmokeMapTool: builds the smoke-test map document and writes it to the user data folder.
#pragma once

#include "engine/core/variant.h"

#include <string>
#include <string_view>
#include <vector>

namespace engine {
struct EngineContext;
}  // namespace engine

namespace tools {

/// What one run of the tool printed and how it ended.
struct SmokeMapRun
{
    int exit_code = 0;  ///< 0 after a written map, 1 after a refused name or a failed write
    std::string out;    ///< standard output: the "SMOKE_MAP=" and "SMOKE_WEATHER=" lines
    std::string err;    ///< standard error: one German line when the run failed
};

/// The smoke-test map: a flat 64 m × 64 m terrain of 17 × 17 samples at 0 m, one box at the centre, four
/// spawn points per team, format 1, with the weather name of the command line. It is written as compact JSON
/// to "<user data>/smoke_testmap_<weather>.vtmap", replacing a file of that name, for unattended test runs.
///
/// The weather name comes from the user arguments (after the engine's "--"): the last one that begins
/// "--weather=", the text after the first "=" up to a further "=" if there is one; "mittag" without one. It
/// is not compared with the presets, but it becomes part of a file name, so a name with any character
/// outside [A-Za-z0-9_-] is refused (one line on standard error, exit 1); any other name, "" included, is
/// used exactly as given.
class SmokeMapTool
{
public:
    static constexpr std::string_view DEFAULT_WEATHER = "mittag";
    static constexpr std::string_view SWITCH_WEATHER = "--weather=";
    static constexpr std::string_view FILE_PREFIX = "smoke_testmap_";
    static constexpr std::string_view FILE_SUFFIX = ".vtmap";
    static constexpr int RESOLUTION = 17;
    static constexpr double SIZE_M = 64.0;
    static constexpr double MAX_HEIGHT_M = 2.0;

    SmokeMapTool() = delete;

    /// The weather name the user arguments ask for.
    [[nodiscard]] static std::string weather_from_args(const std::vector<std::string>& user_args);
    /// True when every character of `name` is an ASCII letter, a digit, '_' or '-' ("" passes).
    [[nodiscard]] static bool is_safe_weather_name(std::string_view name);
    /// The map document for that weather name.
    [[nodiscard]] static engine::Dictionary build_document(std::string_view weather);
    /// "smoke_testmap_<weather>.vtmap".
    [[nodiscard]] static std::string file_name(std::string_view weather);
    /// One run of the tool against the context's user data folder and user arguments. On success the output
    /// holds "SMOKE_MAP=<absolute path>" and "SMOKE_WEATHER=<name>"; a failed write never prints them.
    [[nodiscard]] static SmokeMapRun run(const engine::EngineContext& context);
};

}  // namespace tools
