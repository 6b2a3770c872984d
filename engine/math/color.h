// Linear RGBA colours.
#pragma once

#include "engine/math/math_funcs.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

struct ColorHtmlResult;

/// An RGBA colour with components in 0..1 (may exceed 1 for HDR). Build one as {r, g, b} (opaque) or
/// {r, g, b, a}. Arithmetic operators act on all four components, alpha included.
struct Color
{
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 1.0;

    bool operator==(const Color&) const = default;

    static const Color WHITE;
    static const Color BLACK;
    static const Color TRANSPARENT;  ///< black with alpha 0
    static const Color RED;
    static const Color GREEN;
    static const Color BLUE;

    /// From 0..255 channels.
    static Color from_rgba8(int r8, int g8, int b8, int a8 = 255);
    /// From 0xRRGGBBAA.
    static Color from_rgba32(uint32_t rgba);
    /// Hue in turns (0..1, wraps; 0 red, 1/3 green, 2/3 blue), saturation and value in 0..1.
    static Color from_hsv(double h, double s, double v, double alpha = 1.0);
    /// Parses "rgb", "rgba", "rrggbb" or "rrggbbaa" hex digits, with or without a leading '#'.
    static ColorHtmlResult from_html(std::string_view html);

    /// Lower-case "rrggbbaa" (or "rrggbb" without alpha), no '#'; channels are clamped to 0..1.
    std::string to_html(bool with_alpha = true) const;
    /// 0xRRGGBBAA with channels clamped to 0..1 and rounded.
    uint32_t to_rgba32() const;

    /// Hue in turns, in [0, 1); 0 for greys.
    double get_h() const;
    double get_s() const;
    double get_v() const;

    constexpr Color lerp(const Color& to, double weight) const
    {
        return {r + (to.r - r) * weight, g + (to.g - g) * weight, b + (to.b - b) * weight,
                a + (to.a - a) * weight};
    }
    /// Moved towards white by amount (0..1); alpha kept.
    constexpr Color lightened(double amount) const
    {
        return {r + (1.0 - r) * amount, g + (1.0 - g) * amount, b + (1.0 - b) * amount, a};
    }
    /// Moved towards black by amount (0..1); alpha kept.
    constexpr Color darkened(double amount) const
    {
        return {r * (1.0 - amount), g * (1.0 - amount), b * (1.0 - amount), a};
    }
    /// 1 - rgb; alpha kept.
    constexpr Color inverted() const { return {1.0 - r, 1.0 - g, 1.0 - b, a}; }
    constexpr Color with_alpha(double alpha) const { return {r, g, b, alpha}; }
    /// Decodes sRGB-encoded rgb to linear; alpha kept.
    Color srgb_to_linear() const;
    /// Encodes linear rgb as sRGB; alpha kept.
    Color linear_to_srgb() const;

    bool is_equal_approx(const Color& o) const
    {
        return engine::is_equal_approx(r, o.r) && engine::is_equal_approx(g, o.g) &&
               engine::is_equal_approx(b, o.b) && engine::is_equal_approx(a, o.a);
    }
};

/// The outcome of Color::from_html: ok is false (and color black) for malformed text.
struct ColorHtmlResult
{
    bool ok = false;  ///< false for malformed text
    Color color;      ///< the parsed colour, black when not ok
};

inline constexpr Color Color::WHITE{1.0, 1.0, 1.0, 1.0};
inline constexpr Color Color::BLACK{0.0, 0.0, 0.0, 1.0};
inline constexpr Color Color::TRANSPARENT{0.0, 0.0, 0.0, 0.0};
inline constexpr Color Color::RED{1.0, 0.0, 0.0, 1.0};
inline constexpr Color Color::GREEN{0.0, 1.0, 0.0, 1.0};
inline constexpr Color Color::BLUE{0.0, 0.0, 1.0, 1.0};

constexpr Color operator+(const Color& x, const Color& y)
{
    return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a};
}
constexpr Color operator-(const Color& x, const Color& y)
{
    return {x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a};
}
constexpr Color operator*(const Color& x, const Color& y)
{
    return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a};
}
constexpr Color operator/(const Color& x, const Color& y)
{
    return {x.r / y.r, x.g / y.g, x.b / y.b, x.a / y.a};
}
constexpr Color operator*(const Color& c, double s)
{
    return {c.r * s, c.g * s, c.b * s, c.a * s};
}
constexpr Color operator*(double s, const Color& c)
{
    return {c.r * s, c.g * s, c.b * s, c.a * s};
}
constexpr Color operator/(const Color& c, double s)
{
    return {c.r / s, c.g / s, c.b / s, c.a / s};
}

}  // namespace engine
