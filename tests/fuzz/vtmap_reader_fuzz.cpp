// Fuzz target of the map reader: any bytes go through parse and, when they pass, through every reader call.
#include "game/world/vtmap_reader.h"

#include "engine/core/log.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

/// A broken invariant must stop the run so libFuzzer keeps the input.
void check(bool condition)
{
    if (!condition)
    {
        __builtin_trap();
    }
}

const engine::Dictionary& terrain_of(const engine::Dictionary& data)
{
    static const engine::Dictionary empty;
    const engine::Variant* terrain = data.find(engine::Variant("terrain"));
    const engine::Dictionary* dict = terrain != nullptr ? terrain->get_if<engine::Dictionary>() : nullptr;
    return dict != nullptr ? *dict : empty;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        engine::set_log_console(false, false);
        return true;
    }();
    (void)quiet;

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const game::VtmapLoadResult result = game::VtmapReader::parse(text);
    check(result.ok == result.errors.empty());
    if (!result.ok)
    {
        check(result.data.empty());
        return 0;
    }
    check(game::VtmapReader::validate(result.data).empty());

    // A document that passed holds exactly N × N samples, whatever the sign of N.
    const engine::Dictionary& terrain = terrain_of(result.data);
    const std::vector<float> heights = game::VtmapReader::decode_heights(terrain);
    if (terrain.has("resolution"))
    {
        const engine::Variant r = terrain.get("resolution");
        if (r.is_number())
        {
            const auto n = static_cast<uint64_t>(std::fabs(std::trunc(r.as_float())));
            check(heights.size() == n * n);
        }
    }
    for (const double x : {-1e9, -3.0, 0.0, 0.5, 17.25, 1e9, std::nan(""), HUGE_VAL})
    {
        (void)game::VtmapReader::sample_height(terrain, heights, x, -x);
    }
    const game::VtmapSpawn spawn = game::VtmapReader::first_spawn(result.data);
    const std::vector<game::VtmapSpawnEntry> spawns = game::VtmapReader::all_spawns(result.data);
    check(!spawn.ok || !spawns.empty());
    return 0;
}
