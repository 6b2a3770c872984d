// printf-style formatting of Variant values for player texts and log lines.
#pragma once

#include "engine/core/variant.h"

#include <string>
#include <string_view>
#include <utility>

namespace engine {

/// Text appended to the format string when formatting fails.
inline constexpr std::string_view TEXT_FORMAT_ERROR_MARKER = " [Formatfehler]";

/// Formats args into fmt the way printf does, over Variant values.
///
/// A conversion is `%[flags][width][.precision]type`:
/// - flags: `-` left-justify, `0` pad numbers with zeros after the sign (ignored with `-`), `+` sign on
///   non-negative numbers, ` ` space in place of a `+`.
/// - width and precision are decimal (at most 4096) or `*`, which takes the next argument (an INT; a negative
///   width means left-justify).
/// - `d` `i`: an INT, or a FLOAT truncated toward zero (non-finite reals print as "inf", "-inf", "nan");
///   precision is the minimum number of digits.
/// - `x` `X`: like `d` in hexadecimal; negative values print a '-' and the magnitude.
/// - `f`: an INT or FLOAT with precision digits after the point (6 when not given), rounded to nearest.
/// - `s`: any value through Variant::stringify() ("30" for INT, "30.0" for FLOAT, strings unquoted);
///   precision cuts it to that many code points.
/// - `c`: an INT code point or the first code point of a STRING.
/// - `v`: a Vector2/Vector2i/Vector3/Vector3i as "(x, y)" / "(x, y, z)"; real components with the precision
///   when given, else in their text form ("1.0"); width pads the whole.
/// - `%%` is a percent sign.
/// Widths count code points, so "ü" pads like "u".
///
/// On any fault (too few or too many arguments, an unknown conversion, an argument of the wrong type, a `%`
/// at the end) nothing is substituted: the result is fmt unchanged followed by TEXT_FORMAT_ERROR_MARKER, and
/// a warning "TextFormat: <reason> in \"<fmt>\"" is logged.
[[nodiscard]] std::string format_text(std::string_view fmt, const Array& args);

/// format_text with the arguments wrapped into Variants: vformat("%d/%d", ammo, capacity).
template <class... A>
[[nodiscard]] std::string vformat(std::string_view fmt, A&&... args)
{
    Array array;
    array.reserve(sizeof...(A));
    (array.push_back(Variant(std::forward<A>(args))), ...);
    return format_text(fmt, array);
}

}  // namespace engine
