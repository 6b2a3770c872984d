// Colour conversions: 8-bit channels, hex text, HSV and the sRGB transfer curve.
#include "engine/math/color.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Returns -1 for a character that is not a hex digit, which from_html uses to reject the text.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    return -1;
}

uint32_t to_byte(double channel)
{
    // Clamping first keeps the result in 0..255, so to_rgba32 can shift it without spilling into
    // the next channel. Halves round up: 0.5 gives 127.5, then 128.
    return static_cast<uint32_t>(std::lround(clamp(channel, 0.0, 1.0) * 255.0));
}

double srgb_decode(double c)
{
    // Negative input takes the linear piece, so pow never sees a negative base. srgb_encode is the
    // inverse, with its threshold at about 0.04045 / 12.92.
    return c < 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double srgb_encode(double c)
{
    return c < 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

}  // namespace

Color Color::from_rgba8(int r8, int g8, int b8, int a8)
{
    // Nothing is clamped here: a channel of 510 becomes 2.0.
    return {r8 / 255.0, g8 / 255.0, b8 / 255.0, a8 / 255.0};
}

Color Color::from_rgba32(uint32_t rgba)
{
    return from_rgba8(static_cast<int>((rgba >> 24) & 0xFFu), static_cast<int>((rgba >> 16) & 0xFFu),
                      static_cast<int>((rgba >> 8) & 0xFFu), static_cast<int>(rgba & 0xFFu));
}

Color Color::from_hsv(double h, double s, double v, double alpha)
{
    // The hue circle splits into six sectors, with f the position inside one. For h = 1/12 and s =
    // v = 1, sector is 0.5 and case 0 gives (1, 0.5, 0), an orange.
    const double sector = fposmod(h, 1.0) * 6.0;
    const int i = static_cast<int>(sector) % 6;
    const double f = sector - std::floor(sector);
    // p is the lowest channel, q falls across a sector and t rises; they meet at sector borders,
    // so the colour has no jumps.
    const double p = v * (1.0 - s);
    const double q = v * (1.0 - s * f);
    const double t = v * (1.0 - s * (1.0 - f));
    switch (i)
    {
    case 0:
        return {v, t, p, alpha};
    case 1:
        return {q, v, p, alpha};
    case 2:
        return {p, v, t, alpha};
    case 3:
        return {p, q, v, alpha};
    case 4:
        return {t, p, v, alpha};
    default:
        return {v, p, q, alpha};
    }
}

ColorHtmlResult Color::from_html(std::string_view html)
{
    if (!html.empty() && html.front() == '#')
    {
        html.remove_prefix(1);
    }
    const size_t n = html.size();
    if (n != 3 && n != 4 && n != 6 && n != 8)
    {
        return {};
    }
    // Short forms repeat each digit ("f80" is "ff8800").
    const size_t digits_per_channel = n <= 4 ? 1 : 2;
    const size_t channel_count = n / digits_per_channel;
    // Alpha starts at 255 so the forms with three or six digits come out opaque.
    int channels[4] = {0, 0, 0, 255};
    for (size_t ch = 0; ch < channel_count; ++ch)
    {
        int value = 0;
        for (size_t k = 0; k < digits_per_channel; ++k)
        {
            const int digit = hex_digit(html[ch * digits_per_channel + k]);
            if (digit < 0)
            {
                return {};
            }
            value = value * 16 + digit;
        }
        // Multiplying by 17 repeats a hex digit: 8 * 17 = 136 = 0x88, and 15 * 17 = 255.
        channels[ch] = digits_per_channel == 1 ? value * 17 : value;
    }
    return {true, from_rgba8(channels[0], channels[1], channels[2], channels[3])};
}

std::string Color::to_html(bool with_alpha) const
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    const uint32_t rgba = to_rgba32();
    const int shown = with_alpha ? 8 : 6;
    std::string out;
    out.reserve(8);
    for (int nibble = 0; nibble < shown; ++nibble)
    {
        // Digits come from the top nibble down, starting at shift 28. Stopping after six leaves
        // out the alpha byte.
        out.push_back(DIGITS[(rgba >> (28 - 4 * nibble)) & 0xFu]);
    }
    return out;
}

uint32_t Color::to_rgba32() const
{
    return (to_byte(r) << 24) | (to_byte(g) << 16) | (to_byte(b) << 8) | to_byte(a);
}

double Color::get_h() const
{
    const double max_c = std::max({r, g, b});
    const double min_c = std::min({r, g, b});
    const double delta = max_c - min_c;
    // Greys have no hue, and the divisions below would be 0 / 0.
    if (delta == 0.0)
    {
        return 0.0;
    }
    double h = 0.0;
    // Each branch measures from its primary's place in sixths of a turn: pure blue gives 4 / 6 =
    // 2/3. The red branch can go negative, as (1, 0, 0.5) gives -0.5, which fposmod wraps to about
    // 0.917.
    if (max_c == r)
    {
        h = (g - b) / delta;
    }
    else if (max_c == g)
    {
        h = 2.0 + (b - r) / delta;
    }
    else
    {
        h = 4.0 + (r - g) / delta;
    }
    return fposmod(h / 6.0, 1.0);
}

double Color::get_s() const
{
    const double max_c = std::max({r, g, b});
    const double min_c = std::min({r, g, b});
    // Black would divide by zero, so its saturation is defined as 0.
    return max_c == 0.0 ? 0.0 : (max_c - min_c) / max_c;
}

double Color::get_v() const
{
    return std::max({r, g, b});
}

Color Color::srgb_to_linear() const
{
    return {srgb_decode(r), srgb_decode(g), srgb_decode(b), a};
}

Color Color::linear_to_srgb() const
{
    return {srgb_encode(r), srgb_encode(g), srgb_encode(b), a};
}

}  // namespace engine
