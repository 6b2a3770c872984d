// Map documents: file loading, JSON parsing, frame validation, height decode and sampling, spawn lookups.
#include "game/world/vtmap_reader.h"

#include "engine/core/string_utils.h"
#include "engine/io/base64.h"
#include "engine/io/json.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace game {

using engine::Array;
using engine::Dictionary;
using engine::Variant;

namespace {

constexpr std::string_view KEY_FORMAT_VERSION = "format_version";
constexpr std::string_view KEY_TERRAIN = "terrain";
constexpr std::string_view KEY_SPAWN_ZONES = "spawn_zones";
constexpr std::string_view KEY_RESOLUTION = "resolution";
constexpr std::string_view KEY_HEIGHTMAP = "heightmap_r16_b64";
constexpr std::string_view KEY_MIN_HEIGHT = "min_height_m";
constexpr std::string_view KEY_MAX_HEIGHT = "max_height_m";
constexpr std::string_view KEY_SIZE_X = "size_x_m";
constexpr std::string_view KEY_SIZE_Z = "size_z_m";
constexpr std::string_view KEY_POINTS = "points";
constexpr std::string_view KEY_POS = "pos";
constexpr std::string_view KEY_ID = "id";
constexpr std::string_view ZONE_FIRST_TEAM = "0";

constexpr std::string_view MSG_NOT_JSON_OBJECT = "Kein gültiges JSON-Objekt (keine .vtmap-Datei?).";
constexpr std::string_view VERSION_ABSENT_TEXT = "nicht gesetzt";
/// The found value in the version message is cut to this many code points, so a huge value stays one line.
constexpr size_t VERSION_VALUE_MAX_CODEPOINTS = 40;
constexpr double SAMPLE_MAX = 65535.0;

const Variant* find_key(const Dictionary& dict, std::string_view key)
{
    return dict.find(Variant(key));
}

/// A JSON number as a real; nothing for every other kind (a flag is no number).
std::optional<double> number_of(const Variant* value)
{
    if (value == nullptr)
    {
        return std::nullopt;
    }
    if (const int64_t* i = value->get_if<int64_t>())
    {
        return static_cast<double>(*i);
    }
    if (const double* d = value->get_if<double>())
    {
        return *d;
    }
    return std::nullopt;
}

double number_or(const Dictionary& dict, std::string_view key, double fallback)
{
    return number_of(find_key(dict, key)).value_or(fallback);
}

/// The integer part of `terrain.resolution`: 0 when absent or not a number, nothing when its magnitude is
/// beyond VtmapReader::MAX_RESOLUTION or it is not finite (no height field can have that many samples).
std::optional<int64_t> resolution_of(const Dictionary& terrain)
{
    const Variant* value = find_key(terrain, KEY_RESOLUTION);
    if (value == nullptr)
    {
        return 0;
    }
    if (const int64_t* i = value->get_if<int64_t>())
    {
        if (*i > VtmapReader::MAX_RESOLUTION || *i < -VtmapReader::MAX_RESOLUTION)
        {
            return std::nullopt;
        }
        return *i;
    }
    if (const double* d = value->get_if<double>())
    {
        const double whole = std::trunc(*d);
        if (!std::isfinite(whole) || std::fabs(whole) > static_cast<double>(VtmapReader::MAX_RESOLUTION))
        {
            return std::nullopt;
        }
        return static_cast<int64_t>(whole);
    }
    return 0;
}

/// Whether a coordinate or extent in metres is finite and within VtmapReader::MAX_EXTENT_M.
bool within_extent(double v)
{
    return std::isfinite(v) && std::fabs(v) <= VtmapReader::MAX_EXTENT_M;
}

/// N × N for a range-checked N; at most (2^31 − 1)², so N × N × 2 fits as well.
uint64_t square(int64_t n)
{
    const auto magnitude = static_cast<uint64_t>(n < 0 ? -n : n);
    return magnitude * magnitude;
}

/// The expected byte count N × N × 2 for a resolution beyond MAX_RESOLUTION, only for the message: exact
/// digits while |N| fits 64 bits (the count then fits 128), else the text of a real ("inf" for no number).
std::string out_of_range_expected_text(const Variant* resolution)
{
    unsigned __int128 magnitude = 0;
    if (const int64_t* i = resolution != nullptr ? resolution->get_if<int64_t>() : nullptr)
    {
        magnitude = *i < 0 ? 0 - static_cast<uint64_t>(*i) : static_cast<uint64_t>(*i);
    }
    else
    {
        const double whole = std::trunc(number_of(resolution).value_or(0.0));
        if (!std::isfinite(whole) || std::fabs(whole) >= 0x1p63)
        {
            return engine::real_to_text(whole * whole * 2.0);
        }
        magnitude = static_cast<uint64_t>(std::fabs(whole));
    }
    unsigned __int128 count = magnitude * magnitude * 2;
    std::string digits;
    do
    {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(count % 10)));
        count /= 10;
    } while (count != 0);
    return digits;
}

/// The decoded bytes of the height text; empty when absent, not a text, or not canonical base64.
std::vector<uint8_t> height_bytes(const Dictionary& terrain)
{
    const Variant* value = find_key(terrain, KEY_HEIGHTMAP);
    const std::string* text = value != nullptr ? value->get_if<std::string>() : nullptr;
    if (text == nullptr || text->empty())
    {
        return {};
    }
    std::optional<std::vector<uint8_t>> bytes = engine::base64_decode_bytes(*text);
    return bytes ? std::move(*bytes) : std::vector<uint8_t>{};
}

/// A number read from `value` as a real, 0 for anything else.
double coordinate(const Variant& value)
{
    return number_of(&value).value_or(0.0);
}

/// A point's id or a zone's key as text: a text as it is, another value in its display form, "" for none.
std::string text_of(const Variant* value)
{
    if (value == nullptr || value->is_nil())
    {
        return {};
    }
    if (const std::string* s = value->get_if<std::string>())
    {
        return *s;
    }
    return value->stringify();
}

/// The `pos` list of a usable spawn point (an object whose `pos` holds exactly three entries), else null.
const Array* usable_point_pos(const Variant& point)
{
    const Dictionary* dict = point.get_if<Dictionary>();
    if (dict == nullptr)
    {
        return nullptr;
    }
    const Variant* pos = find_key(*dict, KEY_POS);
    const Array* list = pos != nullptr ? pos->get_if<Array>() : nullptr;
    return list != nullptr && list->size() == 3 ? list : nullptr;
}

const Array* zone_points(const Dictionary& zone)
{
    const Variant* points = find_key(zone, KEY_POINTS);
    return points != nullptr ? points->get_if<Array>() : nullptr;
}

/// The version value as the message shows it: its compact JSON text, cut to a short line.
std::string version_value_text(const Variant* value)
{
    if (value == nullptr)
    {
        return std::string(VERSION_ABSENT_TEXT);
    }
    const std::string json = engine::to_json(*value);
    const std::string_view cut = engine::utf8_truncate(json, VERSION_VALUE_MAX_CODEPOINTS);
    return cut.size() == json.size() ? json : std::string(cut) + "…";
}

bool is_supported_version(const Variant* value)
{
    std::optional<double> whole;
    if (value != nullptr)
    {
        if (const int64_t* i = value->get_if<int64_t>())
        {
            return std::find(VtmapReader::SUPPORTED_FORMAT_VERSIONS.begin(),
                             VtmapReader::SUPPORTED_FORMAT_VERSIONS.end(),
                             *i) != VtmapReader::SUPPORTED_FORMAT_VERSIONS.end();
        }
        if (const double* d = value->get_if<double>())
        {
            whole = std::trunc(*d);
        }
    }
    if (!whole || !std::isfinite(*whole))
    {
        return false;
    }
    for (const int64_t version : VtmapReader::SUPPORTED_FORMAT_VERSIONS)
    {
        if (*whole == static_cast<double>(version))
        {
            return true;
        }
    }
    return false;
}

std::string supported_versions_text()
{
    std::string text;
    for (const int64_t version : VtmapReader::SUPPORTED_FORMAT_VERSIONS)
    {
        if (!text.empty())
        {
            text += ", ";
        }
        text += std::to_string(version);
    }
    return text;
}

VtmapLoadResult failure(std::string message)
{
    VtmapLoadResult result;
    result.errors.push_back(std::move(message));
    return result;
}

VtmapLoadResult unreadable(const std::string& path, int err)
{
    return failure("Map-Datei nicht lesbar: " + path + " (Fehler " + std::to_string(err) + ")");
}

const Dictionary& empty_dictionary()
{
    static const Dictionary empty;
    return empty;
}

}  // namespace

VtmapLoadResult VtmapReader::load_from_file(const std::string& path)
{
    if (path.find('\0') != std::string::npos)
    {
        return failure("Map-Datei nicht gefunden: " + path);
    }
    // O_NONBLOCK: a pipe or device at the path must not stall the main thread in open or read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR)
        {
            return failure("Map-Datei nicht gefunden: " + path);
        }
        return unreadable(path, err);
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
    {
        const int err = errno;
        ::close(fd);
        return unreadable(path, err);
    }
    if (!S_ISREG(st.st_mode))
    {
        ::close(fd);
        return unreadable(path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    std::string text;
    text.reserve(static_cast<size_t>(std::max<off_t>(st.st_size, 0)));
    char buffer[65536];
    while (true)
    {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            const int err = errno;
            ::close(fd);
            return unreadable(path, err);
        }
        if (n == 0)
        {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return parse(text);
}

VtmapLoadResult VtmapReader::parse(std::string_view text)
{
    engine::JsonParseResult json = engine::parse_json(text);
    Dictionary* document = json.ok ? json.value.get_if<Dictionary>() : nullptr;
    if (document == nullptr)
    {
        return failure(std::string(MSG_NOT_JSON_OBJECT));
    }
    VtmapLoadResult result;
    result.errors = validate(*document);
    if (result.errors.empty())
    {
        result.ok = true;
        result.data = std::move(*document);
    }
    return result;
}

std::vector<std::string> VtmapReader::validate(const Dictionary& data)
{
    std::vector<std::string> messages;
    const Variant* version = find_key(data, KEY_FORMAT_VERSION);
    if (!is_supported_version(version))
    {
        messages.push_back("format_version muss " + supported_versions_text() + " sein (ist " +
                           version_value_text(version) + ").");
        return messages;
    }
    for (const std::string_view key : REQUIRED_KEYS)
    {
        if (find_key(data, key) == nullptr)
        {
            messages.push_back("Pflichtblock '" + std::string(key) + "' fehlt.");
        }
    }
    const Variant* terrain_value = find_key(data, KEY_TERRAIN);
    const Dictionary* terrain = terrain_value != nullptr ? terrain_value->get_if<Dictionary>() : nullptr;
    if (terrain != nullptr)
    {
        const uint64_t bytes = height_bytes(*terrain).size();
        const std::optional<int64_t> n = resolution_of(*terrain);
        if (!n || bytes != square(*n) * 2)
        {
            const std::string expected = n ? std::to_string(square(*n) * 2)
                                           : out_of_range_expected_text(find_key(*terrain, KEY_RESOLUTION));
            messages.push_back("Höhenfeld hat " + std::to_string(bytes) + " Bytes, erwartet " + expected +
                               " (resolution² × 2).");
        }
        else if (*n < 0)
        {
            // Its square matches the data, but no grid has a negative side.
            messages.push_back("Höhenfeld hat die negative resolution " + std::to_string(*n) + ".");
        }
        else if (!extents_usable(*terrain))
        {
            messages.push_back("Höhenfeld hat nicht endliche oder zu große Maße (Größe und Höhen höchstens " +
                               std::to_string(static_cast<int64_t>(MAX_EXTENT_M)) + " m).");
        }
    }
    return messages;
}

bool VtmapReader::extents_usable(const Dictionary& terrain)
{
    // Each bound within the extent keeps the height span, every decoded height and every product of them
    // finite. Absent keys and keys of another kind are left to the builders, which treat them as absent.
    for (std::string_view key : {KEY_SIZE_X, KEY_SIZE_Z, KEY_MIN_HEIGHT, KEY_MAX_HEIGHT})
    {
        const std::optional<double> v = number_of(find_key(terrain, key));
        if (v && !within_extent(*v))
        {
            return false;
        }
    }
    return true;
}

std::vector<float> VtmapReader::decode_heights(const Dictionary& terrain)
{
    const std::vector<uint8_t> bytes = height_bytes(terrain);
    const std::optional<int64_t> n = resolution_of(terrain);
    // Short data ends the decode: only the samples present come back, never reads past the bytes.
    const uint64_t present = bytes.size() / 2;
    const uint64_t count = n ? std::min<uint64_t>(square(*n), present) : present;
    const double lo = number_or(terrain, KEY_MIN_HEIGHT, 0.0);
    const double hi = number_or(terrain, KEY_MAX_HEIGHT, 1.0);
    const double span = hi - lo;
    std::vector<float> heights;
    heights.reserve(count);
    for (uint64_t i = 0; i < count; ++i)
    {
        const double v = bytes[2 * i] + 256.0 * bytes[2 * i + 1];
        const double h = lo + (v / SAMPLE_MAX) * span;
        // A height beyond the float range becomes the largest float of its sign rather than an overflow.
        heights.push_back(
            static_cast<float>(std::isfinite(h) ? std::clamp(h, -double(FLT_MAX), double(FLT_MAX)) : h));
    }
    return heights;
}

double VtmapReader::sample_height(const Dictionary& terrain, std::span<const float> heights, double x,
                                  double z)
{
    const double lo = number_or(terrain, KEY_MIN_HEIGHT, 0.0);
    const std::optional<int64_t> n = resolution_of(terrain);
    const double sx = number_or(terrain, KEY_SIZE_X, 0.0);
    const double sz = number_or(terrain, KEY_SIZE_Z, 0.0);
    // "!(s > 0)" also refuses a size that is not a number.
    if (!n || *n < 2 || heights.size() < square(*n) || !(sx > 0.0) || !(sz > 0.0))
    {
        return lo;
    }
    const int64_t side = *n;
    const double last = static_cast<double>(side - 1);
    // A position outside the square (or not finite) is clamped onto it and takes the nearest edge's height.
    const auto grid = [last](double p, double size) {
        const double f = (p / size + 0.5) * last;
        if (!(f > 0.0))
        {
            return 0.0;
        }
        return std::min(f, last);
    };
    const double fx = grid(x, sx);
    const double fz = grid(z, sz);
    const auto x0 = static_cast<int64_t>(std::floor(fx));
    const auto z0 = static_cast<int64_t>(std::floor(fz));
    const double tx = fx - static_cast<double>(x0);
    const double tz = fz - static_cast<double>(z0);
    const int64_t x1 = std::min(x0 + 1, side - 1);
    const int64_t z1 = std::min(z0 + 1, side - 1);
    const auto at = [&heights, side](int64_t gx, int64_t gz) {
        return static_cast<double>(heights[static_cast<size_t>(gz * side + gx)]);
    };
    const double h00 = at(x0, z0);
    const double h10 = at(x1, z0);
    const double h01 = at(x0, z1);
    const double h11 = at(x1, z1);
    const double a = h00 + (h10 - h00) * tx;
    const double b = h01 + (h11 - h01) * tx;
    return a + (b - a) * tz;
}

VtmapSpawn VtmapReader::first_spawn(const Dictionary& data)
{
    VtmapSpawn spawn;
    const Variant* zones_value = find_key(data, KEY_SPAWN_ZONES);
    const Dictionary* zones = zones_value != nullptr ? zones_value->get_if<Dictionary>() : nullptr;
    if (zones == nullptr)
    {
        return spawn;
    }
    const Variant* first_team = find_key(*zones, ZONE_FIRST_TEAM);
    const Dictionary* zone = first_team != nullptr ? first_team->get_if<Dictionary>() : nullptr;
    for (auto it = zones->begin(); zone == nullptr && it != zones->end(); ++it)
    {
        zone = it->second.get_if<Dictionary>();
    }
    const Array* points = zone != nullptr ? zone_points(*zone) : nullptr;
    if (points == nullptr)
    {
        return spawn;
    }
    for (const Variant& point : *points)
    {
        const Array* pos = usable_point_pos(point);
        if (pos == nullptr)
        {
            continue;
        }
        const Variant* terrain_value = find_key(data, KEY_TERRAIN);
        const Dictionary* terrain = terrain_value != nullptr ? terrain_value->get_if<Dictionary>() : nullptr;
        const Dictionary& block = terrain != nullptr ? *terrain : empty_dictionary();
        const double x = coordinate((*pos)[0]);
        const double z = coordinate((*pos)[2]);
        const std::vector<float> heights = decode_heights(block);
        const engine::Vector3 at{x, sample_height(block, heights, x, z) + SPAWN_LIFT_M, z};
        // A point far outside any world, or whose sampled height is no number, is no place to stand.
        if (!within_extent(at.x) || !within_extent(at.y) || !within_extent(at.z))
        {
            continue;
        }
        spawn.ok = true;
        spawn.id = text_of(find_key(*point.get_if<Dictionary>(), KEY_ID));
        spawn.pos = at;
        return spawn;
    }
    return spawn;
}

std::vector<VtmapSpawnEntry> VtmapReader::all_spawns(const Dictionary& data)
{
    std::vector<VtmapSpawnEntry> entries;
    const Variant* zones_value = find_key(data, KEY_SPAWN_ZONES);
    const Dictionary* zones = zones_value != nullptr ? zones_value->get_if<Dictionary>() : nullptr;
    if (zones == nullptr)
    {
        return entries;
    }
    for (const auto& [key, zone_value] : *zones)
    {
        const Dictionary* zone = zone_value.get_if<Dictionary>();
        const Array* points = zone != nullptr ? zone_points(*zone) : nullptr;
        if (points == nullptr)
        {
            continue;
        }
        const std::string team = text_of(&key);
        for (const Variant& point : *points)
        {
            const Array* pos = usable_point_pos(point);
            if (pos == nullptr)
            {
                continue;
            }
            const engine::Vector3 at{coordinate((*pos)[0]), coordinate((*pos)[1]), coordinate((*pos)[2])};
            if (!within_extent(at.x) || !within_extent(at.y) || !within_extent(at.z))
            {
                continue;
            }
            entries.push_back(
                VtmapSpawnEntry{text_of(find_key(*point.get_if<Dictionary>(), KEY_ID)), team, at});
        }
    }
    return entries;
}

}  // namespace game
