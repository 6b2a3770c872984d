// VtmapReader: loads, parses and validates map documents, decodes and samples their height field, finds
// spawns.
#pragma once

#include "engine/core/variant.h"
#include "engine/math/vector3.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace game {

/// Result of VtmapReader::load_from_file and VtmapReader::parse.
struct VtmapLoadResult
{
    bool ok = false;
    std::vector<std::string>
        errors;               ///< German messages in their order; empty when ok, at least one when not
    engine::Dictionary data;  ///< the parsed document, unchanged, when ok; empty otherwise
};

/// The spawn point of a test run (VtmapReader::first_spawn).
struct VtmapSpawn
{
    bool ok = false;
    std::string id;       ///< the point's id as text; "" when none
    engine::Vector3 pos;  ///< x and z as stored, y on the terrain plus 0.1 m; zero when none
};

/// One usable spawn point of a zone (VtmapReader::all_spawns).
struct VtmapSpawnEntry
{
    std::string id;       ///< the point's id as text, "" when absent
    std::string team;     ///< the zone's key as text ("0", "1")
    engine::Vector3 pos;  ///< as stored, y included
};

/// Reader of map documents (".vtmap"): one JSON object that arrives from match servers or from the map
/// editor, so it is untrusted input.
///
/// The reader checks only the document's frame (version, presence of the required blocks, the size of the
/// height field) and hands the parsed document on unchanged, unknown keys included; each block is read
/// defensively by the code that uses it. Nothing here throws, logs or keeps state.
///
/// The height field is `terrain.heightmap_r16_b64`: base64 of N × N unsigned 16-bit little-endian samples,
/// sample z × N + x for grid point (x, z), N the integer part of `terrain.resolution`. Grid point (0, 0) lies
/// at (−size_x_m/2, −size_z_m/2); the last row and column lie on the +x and +z edges.
class VtmapReader
{
public:
    static constexpr std::array<int64_t, 2> SUPPORTED_FORMAT_VERSIONS = {1, 2};
    /// The blocks a document must have, in the order their messages are given.
    static constexpr std::array<std::string_view, 5> REQUIRED_KEYS = {"info", "terrain", "spawn_zones",
                                                                      "bounds", "objects"};
    /// Largest |N| whose byte count N × N × 2 still fits a signed 64-bit number; a larger resolution can
    /// describe no real height field.
    static constexpr int64_t MAX_RESOLUTION = 2147483647;
    /// Largest magnitude of a terrain size, height bound or spawn coordinate in metres: beyond it (or not
    /// finite) the geometry built from it overflows, so such a terrain or spawn point is unusable.
    static constexpr double MAX_EXTENT_M = 1.0e6;
    /// Added to the sampled terrain height at the test run's spawn point, so the walker starts on the ground.
    static constexpr double SPAWN_LIFT_M = 0.1;

    VtmapReader() = delete;

    /// Reads the regular file at `path` (a local file-system path) and parses it. Fails with
    /// "Map-Datei nicht gefunden: <path>" when nothing is there, and with
    /// "Map-Datei nicht lesbar: <path> (Fehler <errno>)" when it does not open or read, or is not a regular
    /// file (a folder gives EISDIR, a device or pipe EINVAL; a pipe is never waited on).
    [[nodiscard]] static VtmapLoadResult load_from_file(const std::string& path);
    /// Parses a document held as UTF-8 text and validates it. A text that is not JSON or whose top level is
    /// not an object fails with "Kein gültiges JSON-Objekt (keine .vtmap-Datei?)."; a document with
    /// validation messages fails with exactly those.
    [[nodiscard]] static VtmapLoadResult parse(std::string_view text);
    /// The validation messages of a parsed document, empty when valid:
    /// 1. `format_version` must be a number whose integer part is supported, else the one message
    ///    "format_version muss 1, 2 sein (ist <value>)." and nothing more;
    /// 2. "Pflichtblock '<key>' fehlt." for each absent key of REQUIRED_KEYS (the kind of a present value is
    ///    not examined);
    /// 3. when `terrain` is an object, "Höhenfeld hat <bytes> Bytes, erwartet <N×N×2> (resolution² × 2)."
    ///    when the decoded height text does not hold exactly N × N × 2 bytes. The count is computed in 64
    ///    bits from a range-checked N, so no resolution overflows or allocates; a resolution beyond
    ///    MAX_RESOLUTION (or not finite) never matches. N = 0 without height text passes. When the count
    ///    matches, a negative N ("Höhenfeld hat die negative resolution <N>.") and sizes or height bounds
    ///    that are not finite or beyond MAX_EXTENT_M ("Höhenfeld hat nicht endliche oder zu große Maße …")
    ///    are the height-field message instead.
    [[nodiscard]] static std::vector<std::string> validate(const engine::Dictionary& data);

    /// Whether the terrain's sizes and height bounds that are numbers are finite and within MAX_EXTENT_M, so
    /// the geometry built from them stays finite.
    [[nodiscard]] static bool extents_usable(const engine::Dictionary& terrain);

    /// The heights in metres, index z × N + x: min_height_m + v / 65535 × (max_height_m − min_height_m),
    /// without correction of an inverted range. Missing or non-numeric heights count as 0.0 and 1.0. Holds
    /// N × N values for a valid block; on short, invalid or absent data it stops at the end of the data and
    /// returns only the samples present (possibly none).
    [[nodiscard]] static std::vector<float> decode_heights(const engine::Dictionary& terrain);
    /// The terrain height at world position (x, z), bilinear between the four surrounding samples of
    /// `heights` (as decode_heights gave them for the same block), clamped to the terrain square so a point
    /// outside takes the nearest edge's height. Gives min_height_m (0 when absent) for a terrain it cannot
    /// sample: N < 2, fewer than N × N heights, or a size that is not above zero. Constant time, no
    /// allocation.
    [[nodiscard]] static double sample_height(const engine::Dictionary& terrain,
                                              std::span<const float> heights, double x, double z);

    /// The test run's spawn point: the first usable point (an object whose `pos` is a list of three entries,
    /// whose position after sampling is finite and within MAX_EXTENT_M) of zone "0" when that is an object,
    /// else of the first zone in document order that is an object. No other zone is searched once one is
    /// chosen. x and z as stored, y the terrain height there plus SPAWN_LIFT_M. Not ok without
    /// `spawn_zones` object, zone or usable point.
    [[nodiscard]] static VtmapSpawn first_spawn(const engine::Dictionary& data);
    /// Every usable point of every zone that is an object (its stored position finite and within
    /// MAX_EXTENT_M), zones and points in document order, positions as stored. Empty when `spawn_zones` is
    /// absent or not an object.
    [[nodiscard]] static std::vector<VtmapSpawnEntry> all_spawns(const engine::Dictionary& data);
};

}  // namespace game
