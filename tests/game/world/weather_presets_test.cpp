// Tests for the weather preset table: contents, order and lookups.
#include "game/world/weather_presets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace game {
namespace {

using engine::Color;

// Alpha is held against the literal 1.0, not expected.a, so a preset colour that isn't opaque
// fails whatever the row says. Failures are reported at lines in this helper, so the caller's
// SCOPED_TRACE is what names the preset.
void expect_color(const Color& actual, const Color& expected)
{
    EXPECT_DOUBLE_EQ(actual.r, expected.r);
    EXPECT_DOUBLE_EQ(actual.g, expected.g);
    EXPECT_DOUBLE_EQ(actual.b, expected.b);
    EXPECT_DOUBLE_EQ(actual.a, 1.0);
}

TEST(WeatherPresetsTest, NamesInTableOrder)
{
    // The vector comparison checks order as well as contents. The weather service's cycle steps
    // through the presets in this same order, so reordering the table also breaks the cycle test.
    EXPECT_EQ(WeatherPresets::names(), (std::vector<std::string>{"mittag", "abend", "regen", "nacht"}));
    EXPECT_EQ(WeatherPresets::HUB_PRESET, "mittag");
    EXPECT_TRUE(WeatherPresets::has_preset(WeatherPresets::HUB_PRESET));
    EXPECT_EQ(WeatherPresets::PANORAMA_SKY_PATH, "assets/textures/military_desert/Skybox_3.png");
}

TEST(WeatherPresetsTest, UnknownNamesHaveNoPreset)
{
    // Together these names pin an exact lookup: the empty string, an unknown word, a different
    // case and a trailing space all miss. "prozedural" is a sky id, not a preset name.
    for (const char* name : {"", "sturm", "Mittag", "mittag ", "prozedural"})
    {
        SCOPED_TRACE(name);
        EXPECT_FALSE(WeatherPresets::has_preset(name));
        // The table answers a miss with a null pointer. Falling back to "mittag" is the job of the
        // weather service, not of this lookup.
        EXPECT_EQ(WeatherPresets::get_preset(name), nullptr);
    }
}

/// The whole table, as the weather service and the water rely on it.
struct PresetRow
{
    const char* name;
    Color sky_top, sky_horizon, ground_bottom, ground_horizon;
    double sky_energy;
    // Degrees, compared with sun_deg.x (pitch) and sun_deg.y (yaw).
    double sun_pitch, sun_yaw;
    double sun_energy;
    Color sun_color;
    AmbientSource ambient_source;
    Color ambient_color;
    double ambient_energy;
    bool fog_enabled;
    Color fog_color;
    double fog_density, fog_sky_affect;
    Color panorama_fog_color;
    double panorama_energy;
};

// The rows are initialised by position, so their values must follow the field order of PresetRow.
// Swapping two neighbouring doubles still compiles and shows up only as a failed value. Row order
// is free here because each preset is fetched by name.
const PresetRow PRESET_ROWS[] = {
    {"mittag",
     {0.3, 0.54, 0.86},
     {0.72, 0.83, 0.92},
     {0.2, 0.23, 0.27},
     {0.66, 0.75, 0.83},
     1.0,
     -52,
     30,
     1.2,
     {1.0, 0.98, 0.92},
     AmbientSource::SKY,
     {0.6, 0.7, 0.85},
     1.0,
     false,
     {0.8, 0.85, 0.9},
     0.0,
     0.0,
     {0.93, 0.8, 0.66},
     1.0},
    {"abend",
     {0.25, 0.3, 0.55},
     {0.95, 0.55, 0.28},
     {0.16, 0.13, 0.14},
     {0.8, 0.45, 0.25},
     1.0,
     -8,
     250,
     0.9,
     {1.0, 0.62, 0.35},
     AmbientSource::COLOR,
     {0.55, 0.4, 0.32},
     0.8,
     true,
     {0.85, 0.55, 0.35},
     0.004,
     0.2,
     {0.95, 0.72, 0.48},
     0.8},
    {"regen",
     {0.38, 0.41, 0.45},
     {0.55, 0.58, 0.62},
     {0.22, 0.23, 0.25},
     {0.5, 0.53, 0.57},
     0.9,
     -40,
     120,
     0.25,
     {0.75, 0.78, 0.82},
     AmbientSource::COLOR,
     {0.55, 0.58, 0.62},
     1.0,
     true,
     {0.55, 0.58, 0.62},
     0.015,
     0.6,
     {0.76, 0.72, 0.68},
     0.55},
    {"nacht",
     {0.015, 0.03, 0.08},
     {0.05, 0.08, 0.15},
     {0.01, 0.015, 0.025},
     {0.04, 0.06, 0.11},
     1.0,
     -65,
     200,
     0.35,
     {0.62, 0.72, 1.0},
     AmbientSource::COLOR,
     {0.1, 0.14, 0.25},
     0.5,
     true,
     {0.04, 0.06, 0.11},
     0.006,
     0.4,
     {0.1, 0.12, 0.18},
     0.1},
};

TEST(WeatherPresetsTest, PresetValues)
{
    for (const PresetRow& row : PRESET_ROWS)
    {
        SCOPED_TRACE(row.name);
        const WeatherPreset* p = WeatherPresets::get_preset(row.name);
        // ASSERT because the following lines dereference p. A missing preset therefore ends the
        // test, and the rows after it go unchecked.
        ASSERT_NE(p, nullptr);
        expect_color(p->sky_top, row.sky_top);
        expect_color(p->sky_horizon, row.sky_horizon);
        expect_color(p->ground_bottom, row.ground_bottom);
        expect_color(p->ground_horizon, row.ground_horizon);
        EXPECT_DOUBLE_EQ(p->sky_energy, row.sky_energy);
        EXPECT_DOUBLE_EQ(p->sun_deg.x, row.sun_pitch);
        EXPECT_DOUBLE_EQ(p->sun_deg.y, row.sun_yaw);
        EXPECT_DOUBLE_EQ(p->sun_energy, row.sun_energy);
        expect_color(p->sun_color, row.sun_color);
        EXPECT_EQ(p->ambient_source, row.ambient_source);
        expect_color(p->ambient_color, row.ambient_color);
        EXPECT_DOUBLE_EQ(p->ambient_energy, row.ambient_energy);
        EXPECT_EQ(p->fog_enabled, row.fog_enabled);
        expect_color(p->fog_color, row.fog_color);
        EXPECT_DOUBLE_EQ(p->fog_density, row.fog_density);
        EXPECT_DOUBLE_EQ(p->fog_sky_affect, row.fog_sky_affect);
        // No preset switches to the panorama by itself, so a map without weather_sky keeps the procedural
        // sky.
        EXPECT_FALSE(p->sky_panorama);
        expect_color(p->panorama_fog_color, row.panorama_fog_color);
        EXPECT_DOUBLE_EQ(p->panorama_energy, row.panorama_energy);
        // The note just has to exist; its wording may change without touching this test.
        EXPECT_FALSE(p->note.empty());
    }
}

}  // namespace
}  // namespace game
