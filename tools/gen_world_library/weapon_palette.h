// The weapon palette: the one texture shared by nearly every weapon surface. Each swatch is a flat colour;
// a model surface of that colour points all its texture coordinates at the swatch's centre, and carries
// the same colour as its base colour so that it looks right with or without the palette.
#pragma once

#include "engine/math/color.h"
#include "engine/math/vector2.h"

#include <array>
#include <string_view>

namespace tools {

inline constexpr std::string_view PALETTE_TEXTURE_PATH =
    "assets/weapons/ithappy/ar/ar1/ar1_Demonstration_Textures_4.jpg";

enum class Swatch
{
    GUNMETAL = 0,
    BLACK = 1,
    DARK_GREY = 2,
    GREY = 3,
    STEEL = 4,
    TAN = 5,
    OLIVE = 6,
    WOOD = 7,
    DARK_WOOD = 8,
    BRASS = 9,
    COPPER = 10,
    RED = 11,
    ORANGE = 12,
    GREEN = 13,
    SAND = 14,
    RUBBER = 15,
    GLASS = 16,
    LAMP = 17,
    SKIN = 18,
    CLOTH = 19,
    CLOTH_DARK = 20,
    BOT_BODY = 21,
    BOT_JOINT = 22,
    YELLOW = 23,
};

inline constexpr std::array<engine::Color, 24> PALETTE_COLOURS = {{
    {0.2, 0.21, 0.22, 1.0},    {0.07, 0.07, 0.08, 1.0},  {0.14, 0.14, 0.15, 1.0}, {0.4, 0.4, 0.41, 1.0},
    {0.55, 0.56, 0.58, 1.0},   {0.6, 0.5, 0.34, 1.0},    {0.3, 0.33, 0.2, 1.0},   {0.45, 0.28, 0.15, 1.0},
    {0.28, 0.17, 0.09, 1.0},   {0.76, 0.6, 0.25, 1.0},   {0.7, 0.4, 0.22, 1.0},   {0.7, 0.12, 0.1, 1.0},
    {0.85, 0.45, 0.1, 1.0},    {0.2, 0.45, 0.2, 1.0},    {0.72, 0.64, 0.48, 1.0}, {0.1, 0.1, 0.1, 1.0},
    {0.55, 0.7, 0.78, 1.0},    {0.95, 0.92, 0.8, 1.0},   {0.78, 0.6, 0.48, 1.0},  {0.36, 0.38, 0.26, 1.0},
    {0.2, 0.22, 0.16, 1.0},    {0.58, 0.6, 0.64, 1.0},   {0.25, 0.26, 0.3, 1.0},  {0.85, 0.72, 0.15, 1.0},
}};

/// The colour of swatch `index`; swatches past the named ones form a grey ramp.
[[nodiscard]] inline engine::Color palette_colour(int index)
{
    if (index >= 0 && index < static_cast<int>(PALETTE_COLOURS.size()))
    {
        return PALETTE_COLOURS[static_cast<size_t>(index)];
    }
    const double g = 0.1 + 0.8 * (index % 40) / 39.0;
    return {g, g, g, 1.0};
}

/// The texture coordinate of the centre of a swatch (8 × 8 grid, rows from the top).
[[nodiscard]] inline engine::Vector2 palette_uv(Swatch swatch)
{
    const int i = static_cast<int>(swatch);
    return {(i % 8 + 0.5) / 8.0, (i / 8 + 0.5) / 8.0};
}

}  // namespace tools
