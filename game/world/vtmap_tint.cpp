// Tint data of map objects: the validity rule, reading, writing with four decimals, palette lookups.
#include "game/world/vtmap_tint.h"

#include "engine/core/string_utils.h"

#include <cmath>
#include <cstdint>

namespace game {

using engine::Array;
using engine::Color;
using engine::Dictionary;
using engine::Variant;

namespace {

/// A channel of a tint list: a number from 0 to 1 (NaN is not in range).
bool channel_ok(const Variant& v, double& out)
{
    if (const int64_t* i = v.get_if<int64_t>())
    {
        out = static_cast<double>(*i);
    }
    else if (const double* d = v.get_if<double>())
    {
        out = *d;
    }
    else
    {
        return false;
    }
    return out >= 0.0 && out <= 1.0;
}

/// The three channels of a valid tint value.
bool read_tint(const Variant& value, Color& out)
{
    const Array* list = value.get_if<Array>();
    if (list == nullptr || list->size() != 3)
    {
        return false;
    }
    double rgb[3] = {};
    for (size_t i = 0; i < 3; ++i)
    {
        if (!channel_ok((*list)[i], rgb[i]))
        {
            return false;
        }
    }
    out = Color{rgb[0], rgb[1], rgb[2], 1.0};
    return true;
}

/// Scaling up and dividing back (rather than multiplying by 0.0001) gives the double nearest to k / 10000,
/// whose shortest text has at most four decimals.
double to_write_step(double channel)
{
    return engine::round_half_away(channel * VtmapTint::WRITE_SCALE) / VtmapTint::WRITE_SCALE;
}

}  // namespace

bool VtmapTint::gueltig(const Variant& value)
{
    Color ignored;
    return read_tint(value, ignored);
}

bool VtmapTint::hat(const Dictionary& obj)
{
    const Variant* value = obj.find(Variant(FIELD));
    return value != nullptr && gueltig(*value);
}

Color VtmapTint::von(const Dictionary& obj)
{
    Color color = Color::WHITE;
    const Variant* value = obj.find(Variant(FIELD));
    if (value == nullptr || !read_tint(*value, color))
    {
        return Color::WHITE;
    }
    return color;
}

void VtmapTint::setze(Dictionary& obj, const Color& c)
{
    obj.set(Variant(FIELD), Array{to_write_step(c.r), to_write_step(c.g), to_write_step(c.b)});
}

void VtmapTint::entferne(Dictionary& obj)
{
    obj.erase(Variant(FIELD));
}

bool VtmapTint::gleich(const Color& a, const Color& b)
{
    return std::fabs(a.r - b.r) <= EPS && std::fabs(a.g - b.g) <= EPS && std::fabs(a.b - b.b) <= EPS;
}

std::string VtmapTint::palette_name(const Color& c)
{
    for (const VtmapTintColor& entry : PALETTE)
    {
        if (gleich(entry.color, c))
        {
            return std::string(entry.name);
        }
    }
    return {};
}

}  // namespace game
