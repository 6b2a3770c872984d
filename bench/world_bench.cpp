// Benchmarks of the map reader: reading and validating a large map beside a bare JSON parse of the same
// bytes.
#include "game/world/vtmap_reader.h"

#include "engine/core/rng.h"
#include "engine/io/base64.h"
#include "engine/io/json.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

using engine::Array;
using engine::Dictionary;
using engine::Variant;

// 513 samples along an edge enclose 512 intervals, so with the 512 m terrain size below
// neighbouring samples lie 1 m apart. The height and material grids both use this value, and each
// declared resolution must match the byte count of its buffer.
constexpr int RESOLUTION = 513;
constexpr int OBJECT_COUNT = 5000;

/// A map as the editor writes it: a 513 × 513 rough height field, two material layers, 5,000 placed objects
/// (some tinted and turned) and eight spawn points.
const std::string& large_map_text()
{
    // Built once, on the first call, and shared by reference afterwards. Both benchmarks fetch it
    // before their timing loop, so generating the map is not measured and both read identical
    // bytes.
    static const std::string text = [] {
        // The fixed seed makes the map repeatable. Heights, materials and objects draw from this
        // one generator in turn, so an added or removed draw changes everything generated after
        // it.
        engine::RandomNumberGenerator rng(9);
        std::string heights;
        heights.reserve(static_cast<size_t>(RESOLUTION) * RESOLUTION * 2);
        for (int i = 0; i < RESOLUTION * RESOLUTION; ++i)
        {
            const auto v = static_cast<uint16_t>(rng.randi_range(0, 65535));
            // Each sample is stored low byte first: 0x1234 becomes 0x34, 0x12. The grid takes 513
            // × 513 × 2 = 526,338 bytes, which base64 turns into 701,784 characters.
            heights.push_back(static_cast<char>(v & 0xFF));
            heights.push_back(static_cast<char>(v >> 8));
        }
        std::string materials(static_cast<size_t>(RESOLUTION) * RESOLUTION, '\0');
        for (char& m : materials)
        {
            m = static_cast<char>(rng.randi_range(0, 19));
        }
        Array objects;
        for (int i = 0; i < OBJECT_COUNT; ++i)
        {
            // The ids cycle through box_0 to box_39, so each occurs 125 times. Positions stay
            // inside the bounds declared in the document, ±256 m across and -10 to 80 m in height.
            Dictionary obj{{"id", "box_" + std::to_string(i % 40)},
                           {"pos", Array{rng.randf_range(-250.0, 250.0), rng.randf_range(0.0, 30.0),
                                         rng.randf_range(-250.0, 250.0)}},
                           {"rot_y_deg", rng.randf_range(0.0, 360.0)},
                           {"scale", 1.0}};
            // Every third object, 1,667 in all. The tint is constant and draws nothing, so
            // changing this share leaves the random sequence as it is.
            if (i % 3 == 0)
            {
                obj.set("tint", Array{0.5, 0.52, 0.3});
            }
            // Every seventh object, 715 in all; those with an index divisible by 21 carry both
            // extras. The angle is a random draw, so changing this share shifts the values of all
            // later objects.
            if (i % 7 == 0)
            {
                obj.set("rot", Array{0.0, rng.randf_range(0.0, 360.0), 5.0});
            }
            objects.push_back(std::move(obj));
        }
        Array points_a;
        Array points_b;
        for (int i = 0; i < 4; ++i)
        {
            points_a.push_back(
                Dictionary{{"id", "A" + std::to_string(i + 1)}, {"pos", Array{-200.0, 0.0, i * 4.0}}});
            points_b.push_back(
                Dictionary{{"id", "B" + std::to_string(i + 1)}, {"pos", Array{200.0, 0.0, i * 4.0}}});
        }
        const Dictionary doc{
            {"format_version", 2},
            {"info", Dictionary{{"name", "Grosse Karte"},
                                {"author", "Bench"},
                                {"version", 3},
                                {"description", "Messkarte"},
                                {"created_utc", "2026-12-31T03:00:00Z"},
                                {"target_game_version", "0.1.0"}}},
            {"terrain", Dictionary{{"type", "heightmap"},
                                   {"resolution", RESOLUTION},
                                   {"size_x_m", 512.0},
                                   {"size_z_m", 512.0},
                                   {"min_height_m", -5.0},
                                   {"max_height_m", 60.0},
                                   {"heightmap_r16_b64", engine::base64_encode(heights)},
                                   {"material_resolution", RESOLUTION},
                                   {"materials_r8_b64", engine::base64_encode(materials)}}},
            {"spawn_zones", Dictionary{{"0", Dictionary{{"label", "A"}, {"points", points_a}}},
                                       {"1", Dictionary{{"label", "B"}, {"points", points_b}}}}},
            {"bounds", Dictionary{{"min", Array{-256, -10, -256}}, {"max", Array{256, 80, 256}}}},
            {"objects", objects},
            {"weather", "abend"},
            {"weather_sky", "sky_107"},
            {"water_level", 1.5},
        };
        return engine::to_json(doc);
    }();
    return text;
}

void BM_JsonParseOnly(benchmark::State& state)
{
    const std::string& text = large_map_text();
    for (auto _ : state)
    {
        // The result is destroyed at the end of each pass, so the time covers freeing the parsed
        // tree as well as building it.
        engine::JsonParseResult r = engine::parse_json(text);
        benchmark::DoNotOptimize(r.ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_JsonParseOnly)->Unit(benchmark::kMillisecond);

void BM_VtmapReaderParse(benchmark::State& state)
{
    const std::string& text = large_map_text();
    for (auto _ : state)
    {
        game::VtmapLoadResult r = game::VtmapReader::parse(text);
        // SkipWithError does not leave the loop by itself, hence the break. A map that fails
        // validation would otherwise be timed as a shortened read.
        if (!r.ok)
        {
            state.SkipWithError("map did not validate");
            break;
        }
        benchmark::DoNotOptimize(r.data);
    }
    // Counted over the same text as in the bare parse, so the two throughput figures compare
    // directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["map_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_VtmapReaderParse)->Unit(benchmark::kMillisecond);

}  // namespace
