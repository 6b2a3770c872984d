// Lookups in the weather preset table.
#include "game/world/weather_presets.h"

namespace game {

bool WeatherPresets::has_preset(std::string_view preset_name)
{
    return get_preset(preset_name) != nullptr;
}

// Compares names exactly, including case. The pointer leads into the constant table, so it stays
// valid for the whole run and must not be freed.
const WeatherPreset* WeatherPresets::get_preset(std::string_view preset_name)
{
    for (const NamedWeatherPreset& entry : PRESETS)
    {
        if (entry.name == preset_name)
        {
            return &entry.preset;
        }
    }
    return nullptr;
}

// Builds new strings on each call, so callers own the result.
std::vector<std::string> WeatherPresets::names()
{
    std::vector<std::string> result;
    result.reserve(PRESETS.size());
    for (const NamedWeatherPreset& entry : PRESETS)
    {
        result.emplace_back(entry.name);
    }
    return result;
}

}  // namespace game
