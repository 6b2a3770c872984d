// WeatherPresetService: what a built world needs of the global weather service.
#pragma once

#include <string_view>

namespace game {

/// The method a built map world calls on the global service named `Weather` when it first becomes ready:
/// apply a preset ("mittag", "abend", "regen", "nacht"; the service falls back for unknown names) with a
/// sky id ("" lets the service use the map sky it holds). True when the preset was applied (the fallback
/// included), false when nothing could be done (no current scene). The weather service node implements it.
class WeatherPresetService
{
public:
    static constexpr std::string_view SERVICE_NAME = "Weather";

    virtual ~WeatherPresetService() = default;
    virtual bool apply_preset(std::string_view preset_name, std::string_view sky_id) = 0;
    /// A built map world's own preset: the same as apply_preset unless the service keeps a preset that wins
    /// over a map's default (the match server's, in a match).
    virtual bool apply_map_preset(std::string_view preset_name, std::string_view sky_id)
    {
        return apply_preset(preset_name, sky_id);
    }
};

}  // namespace game
