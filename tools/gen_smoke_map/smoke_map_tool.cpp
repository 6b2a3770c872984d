// The smoke-test map: document, weather name from the command line, file name, write and report lines.
#include "tools/gen_smoke_map/smoke_map_tool.h"

#include "engine/core/engine_context.h"
#include "engine/core/string_utils.h"
#include "engine/io/base64.h"
#include "engine/io/file_access.h"
#include "engine/io/json.h"

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <system_error>
#include <tuple>

namespace tools {

using engine::Array;
using engine::Dictionary;
using engine::Variant;

namespace {

// Writes a small fixed map for smoke tests and prints where it went. run takes the weather name
// from the arguments, refuses unsuitable characters before touching the disk, creates the data
// folder, and writes the document built for that name. Each failing step returns through one
// helper that sets exit code 1 and a single prefixed line, so the two result lines appear only
// after a successful write.
Dictionary zone(std::initializer_list<std::tuple<std::string_view, int, int, int>> points)
{
    Array list;
    for (const auto& [id, x, y, z] : points)
    {
        list.push_back(Dictionary{{"id", id}, {"pos", Array{x, y, z}}});
    }
    return Dictionary{{"points", std::move(list)}};
}

SmokeMapRun failed(std::string line)
{
    SmokeMapRun run;
    run.exit_code = 1;
    run.err = "gen_smoke_map: " + std::move(line) + "\n";
    return run;
}

// Falls back to the path as given when the working directory cannot be determined. The
// normalisation works on the text alone: "." and ".." are folded without resolving symbolic links.
std::string absolute_path(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(path, ec);
    return ec ? path : abs.lexically_normal().string();
}

}  // namespace

std::string SmokeMapTool::weather_from_args(const std::vector<std::string>& user_args)
{
    std::string weather(DEFAULT_WEATHER);
    // The loop does not stop at a match, so the last switch wins.
    for (const std::string& arg : user_args)
    {
        if (!arg.starts_with(SWITCH_WEATHER))
        {
            continue;
        }
        const std::string_view rest = std::string_view(arg).substr(SWITCH_WEATHER.size());
        // Without a further "=", find returns npos and substr keeps the whole rest.
        // "--weather=regen=2" gives "regen", and "--weather=" gives an empty name instead of the
        // default.
        weather = std::string(rest.substr(0, rest.find('=')));
    }
    return weather;
}

bool SmokeMapTool::is_safe_weather_name(std::string_view name)
{
    for (const char c : name)
    {
        // Explicit ASCII ranges do not depend on the locale, as isalnum would. Slash, backslash
        // and dot are refused, so the name cannot add a folder to the path.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-';
        if (!ok)
        {
            return false;
        }
    }
    return true;
}

Dictionary SmokeMapTool::build_document(std::string_view weather)
{
    // Two bytes per 16-bit sample: 17 × 17 × 2 = 578 zero bytes, which are the lowest height, 0 m.
    // The length must follow RESOLUTION, which is also stored in the document.
    const std::string zero_heights(static_cast<size_t>(RESOLUTION) * RESOLUTION * 2, '\0');
    Dictionary doc;
    doc.set("format_version", 1);
    doc.set("info", Dictionary{{"name", "Smoke-Testkarte"}, {"author", "E2E"}, {"version", 1}});
    doc.set("terrain", Dictionary{
                           {"type", "heightmap"},
                           {"resolution", RESOLUTION},
                           {"size_x_m", SIZE_M},
                           {"size_z_m", SIZE_M},
                           {"min_height_m", 0.0},
                           {"max_height_m", MAX_HEIGHT_M},
                           {"heightmap_r16_b64", engine::base64_encode(zero_heights)},
                       });
    doc.set("objects", Array{Dictionary{
                           {"id", "box_001"}, {"pos", Array{0, 0, 0}}, {"rot_y_deg", 0.0}, {"scale", 1.0}}});
    // The teams face each other across the box: team "0" stands at x from -24 to -18, team "1"
    // mirrored at 18 to 24, inside the bounds below.
    doc.set("spawn_zones",
            Dictionary{
                {"0", zone({{"A1", -20, 0, 0}, {"A2", -22, 0, 4}, {"A3", -18, 0, -4}, {"A4", -24, 0, 0}})},
                {"1", zone({{"B1", 20, 0, 0}, {"B2", 22, 0, 4}, {"B3", 18, 0, -4}, {"B4", 24, 0, 0}})},
            });
    // 32 is half of SIZE_M, so x and z cover the terrain centred on the origin. These are literals
    // and must be changed together with SIZE_M.
    doc.set("bounds", Dictionary{{"min", Array{-32, -5, -32}}, {"max", Array{32, 20, 32}}});
    doc.set("weather", weather);
    return doc;
}

std::string SmokeMapTool::file_name(std::string_view weather)
{
    return std::string(FILE_PREFIX) + std::string(weather) + std::string(FILE_SUFFIX);
}

SmokeMapRun SmokeMapTool::run(const engine::EngineContext& context)
{
    const std::string weather = weather_from_args(context.command_line.user_args());
    // Checked before the folder is made, so a refused name leaves nothing on disk.
    if (!is_safe_weather_name(weather))
    {
        // Quoted with escapes, so a name holding a line break still gives exactly one line.
        std::string quoted;
        engine::append_quoted(quoted, weather);
        return failed("Ungültiger Wettername " + quoted + ": erlaubt sind nur A-Z, a-z, 0-9, _ und -");
    }
    const engine::IoResult dirs = engine::make_dirs(context.paths.user_data_dir());
    if (!dirs.ok)
    {
        return failed("Karte nicht geschrieben: " + dirs.message);
    }
    // No value means that the path rules refused the file name; it must be tested before the write
    // dereferences it.
    const std::optional<std::string> path = context.paths.user_path(file_name(weather));
    if (!path)
    {
        return failed("Karte nicht geschrieben: ungültiger Dateiname " + file_name(weather));
    }
    const engine::IoResult written =
        engine::write_file_atomic(*path, engine::to_json(build_document(weather)));
    if (!written.ok)
    {
        return failed("Karte nicht geschrieben: " + written.message);
    }
    SmokeMapRun run;
    // The path is made absolute so that a caller with another working directory can open the file.
    run.out = "SMOKE_MAP=" + absolute_path(*path) + "\nSMOKE_WEATHER=" + weather + "\n";
    return run;
}

}  // namespace tools
