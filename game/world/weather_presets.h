// WeatherPresets: the four named looks (light, sky and fog) that the weather service applies.
#pragma once

#include "engine/math/color.h"
#include "engine/math/vector2.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace game {

/// How ambient light is lit.
enum class AmbientSource
{
    SKY = 0,    ///< "sky": ambient light comes from the sky
    COLOR = 1,  ///< "color": the constant ambient_color
};

/// One weather preset. Colours are opaque RGB in 0..1. A preset brings no particles and switches no glow on.
struct WeatherPreset
{
    engine::Color sky_top;         ///< procedural sky: colour at the zenith
    engine::Color sky_horizon;     ///< procedural sky: colour at the horizon
    engine::Color ground_bottom;   ///< procedural sky: colour straight down
    engine::Color ground_horizon;  ///< procedural sky: ground colour at the horizon
    double sky_energy = 1.0;       ///< energy multiplier of the procedural sky
    engine::Vector2 sun_deg;       ///< sun pitch (negative = light pointing down) and yaw, in degrees
    double sun_energy = 1.0;
    engine::Color sun_color;
    AmbientSource ambient_source = AmbientSource::SKY;
    engine::Color ambient_color;  ///< read only with AmbientSource::COLOR
    double ambient_energy = 1.0;
    bool fog_enabled = false;
    engine::Color fog_color;  ///< fog light colour under the procedural sky
    double fog_density = 0.0;
    double fog_sky_affect = 0.0;       ///< 0..1: how far the fog covers the sky
    bool sky_panorama = false;         ///< the preset shows the pack panorama by itself
    engine::Color panorama_fog_color;  ///< fog light colour under the pack panorama
    /// Energy multiplier of any panorama sky; also scales a catalog sky's fog colour (capped at 1).
    double panorama_energy = 1.0;
    std::string_view note;  ///< one-line German description; never read by the program
};

/// A preset under its name.
struct NamedWeatherPreset
{
    std::string_view name;
    WeatherPreset preset;
};

/// The constant table of weather presets. The names "mittag", "abend", "regen" and "nacht" are the weather
/// vocabulary of the whole program: maps, the match server's weather message, the water colours, the smoke
/// map and the --weather= switch all use them. Static only; no state.
class WeatherPresets
{
public:
    /// The hub's preset, the default, and the fallback for a name not in the table.
    static constexpr std::string_view HUB_PRESET = "mittag";
    /// The desert pack's equirectangular panorama (4096 × 2048), a game package path.
    static constexpr std::string_view PANORAMA_SKY_PATH = "assets/textures/military_desert/Skybox_3.png";

    /// The presets in their order, which names() returns and the weather cycle follows.
    static constexpr std::array<NamedWeatherPreset, 4> PRESETS = {{
        {"mittag",
         {
             .sky_top = {0.3, 0.54, 0.86},
             .sky_horizon = {0.72, 0.83, 0.92},
             .ground_bottom = {0.2, 0.23, 0.27},
             .ground_horizon = {0.66, 0.75, 0.83},
             .sky_energy = 1.0,
             .sun_deg = {-52.0, 30.0},
             .sun_energy = 1.2,
             .sun_color = {1.0, 0.98, 0.92},
             .ambient_source = AmbientSource::SKY,
             .ambient_color = {0.6, 0.7, 0.85},
             .ambient_energy = 1.0,
             .fog_enabled = false,
             .fog_color = {0.8, 0.85, 0.9},
             .fog_density = 0.0,
             .fog_sky_affect = 0.0,
             .sky_panorama = false,
             .panorama_fog_color = {0.93, 0.8, 0.66},
             .panorama_energy = 1.0,
             .note = "Klarer Mittag: hohe Sonne, Umgebungslicht vom Himmel, kein Nebel (Hub)",
         }},
        {"abend",
         {
             .sky_top = {0.25, 0.3, 0.55},
             .sky_horizon = {0.95, 0.55, 0.28},
             .ground_bottom = {0.16, 0.13, 0.14},
             .ground_horizon = {0.8, 0.45, 0.25},
             .sky_energy = 1.0,
             .sun_deg = {-8.0, 250.0},
             .sun_energy = 0.9,
             .sun_color = {1.0, 0.62, 0.35},
             .ambient_source = AmbientSource::COLOR,
             .ambient_color = {0.55, 0.4, 0.32},
             .ambient_energy = 0.8,
             .fog_enabled = true,
             .fog_color = {0.85, 0.55, 0.35},
             .fog_density = 0.004,
             .fog_sky_affect = 0.2,
             .sky_panorama = false,
             .panorama_fog_color = {0.95, 0.72, 0.48},
             .panorama_energy = 0.8,
             .note = "Goldene Stunde: tiefe warme Sonne, leichter warmer Dunst",
         }},
        {"regen",
         {
             .sky_top = {0.38, 0.41, 0.45},
             .sky_horizon = {0.55, 0.58, 0.62},
             .ground_bottom = {0.22, 0.23, 0.25},
             .ground_horizon = {0.5, 0.53, 0.57},
             .sky_energy = 0.9,
             .sun_deg = {-40.0, 120.0},
             .sun_energy = 0.25,
             .sun_color = {0.75, 0.78, 0.82},
             .ambient_source = AmbientSource::COLOR,
             .ambient_color = {0.55, 0.58, 0.62},
             .ambient_energy = 1.0,
             .fog_enabled = true,
             .fog_color = {0.55, 0.58, 0.62},
             .fog_density = 0.015,
             .fog_sky_affect = 0.6,
             .sky_panorama = false,
             .panorama_fog_color = {0.76, 0.72, 0.68},
             .panorama_energy = 0.55,
             .note = "Bedeckt: grauer Himmel, schwache Sonne, dichter Dunst",
         }},
        {"nacht",
         {
             .sky_top = {0.015, 0.03, 0.08},
             .sky_horizon = {0.05, 0.08, 0.15},
             .ground_bottom = {0.01, 0.015, 0.025},
             .ground_horizon = {0.04, 0.06, 0.11},
             .sky_energy = 1.0,
             .sun_deg = {-65.0, 200.0},
             .sun_energy = 0.35,
             .sun_color = {0.62, 0.72, 1.0},
             .ambient_source = AmbientSource::COLOR,
             .ambient_color = {0.1, 0.14, 0.25},
             .ambient_energy = 0.5,
             .fog_enabled = true,
             .fog_color = {0.04, 0.06, 0.11},
             .fog_density = 0.006,
             .fog_sky_affect = 0.4,
             .sky_panorama = false,
             .panorama_fog_color = {0.1, 0.12, 0.18},
             .panorama_energy = 0.1,
             .note = "Mondnacht: kalte blauweiße Sonne, dunkler Himmel, dünner dunkler Nebel",
         }},
    }};

    WeatherPresets() = delete;

    [[nodiscard]] static bool has_preset(std::string_view preset_name);
    /// The preset of that name, or null when the table has none (the caller falls back to HUB_PRESET).
    [[nodiscard]] static const WeatherPreset* get_preset(std::string_view preset_name);
    /// The preset names in table order.
    [[nodiscard]] static std::vector<std::string> names();
};

}  // namespace game
