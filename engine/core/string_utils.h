// Text helpers used across the engine: natural ordering, trimming, rounding, number parsing and UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// Compares like a person sorts file and map names: ASCII letters ignore case and runs of digits compare by
/// their value ("map2" < "map10", "a01" and "a1" sort as equal numbers). Texts equal under that rule are then
/// ordered by their bytes, so the order is total and only identical texts compare 0. Non-ASCII bytes compare
/// by byte value. Returns <0, 0 or >0.
[[nodiscard]] int natural_compare_ci(std::string_view a, std::string_view b);
/// natural_compare_ci(a, b) < 0; usable as a std::sort comparator.
[[nodiscard]] bool natural_less_ci(std::string_view a, std::string_view b);

/// True for a code point that shows nothing: ASCII and C1 controls, DEL, soft hyphen, zero-width and
/// direction marks (U+200B..U+200F, U+202A..U+202E, U+2060..U+206F) and the byte order mark U+FEFF.
[[nodiscard]] bool is_non_printing(char32_t cp);
/// True for white space: ASCII space and tab/line breaks, NEL, U+00A0, U+1680, U+2000..U+200A, U+2028,
/// U+2029, U+202F, U+205F and U+3000.
[[nodiscard]] bool is_unicode_space(char32_t cp);
/// Trims white space and non-printing characters (see the two predicates above) at both ends.
/// Bytes that are not valid UTF-8 count as printing.
[[nodiscard]] std::string_view strip_edges(std::string_view text);
/// Removes every non-printing character (controls including tab and line breaks, zero-width and format
/// characters, BOM); visible spaces, NBSP included, are kept.
[[nodiscard]] std::string strip_non_printing(std::string_view text);

/// Rounds halves away from zero (2.5 -> 3, -2.5 -> -3).
[[nodiscard]] double round_half_away(double value);
/// round_half_away clamped to the int64 range; NaN gives 0.
[[nodiscard]] int64_t round_half_away_to_int(double value);

[[nodiscard]] std::string to_lower_ascii(std::string_view text);
[[nodiscard]] std::string to_upper_ascii(std::string_view text);

/// Splits at every occurrence of sep. With allow_empty false, empty pieces are dropped.
/// An empty sep gives the whole text as the single piece.
[[nodiscard]] std::vector<std::string> split(std::string_view text, std::string_view sep,
                                             bool allow_empty = true);
[[nodiscard]] std::string join(const std::vector<std::string>& parts, std::string_view sep);

/// An optional sign and decimal digits that fit int64; no white space.
[[nodiscard]] bool is_valid_int(std::string_view text);
/// An optional sign, digits with an optional fraction (".5" and "5." allowed) and an optional exponent,
/// giving a finite double; "inf" and "nan" are not accepted; no white space.
[[nodiscard]] bool is_valid_float(std::string_view text);
[[nodiscard]] std::optional<int64_t> parse_int(std::string_view text);
[[nodiscard]] std::optional<double> parse_float(std::string_view text);

/// Shortest text that reads back to the same double, always with a decimal point or exponent
/// ("30.0", "0.1", "1e-07", "1e+300"); "inf", "-inf", "nan" for the non-finite values.
[[nodiscard]] std::string real_to_text(double value);
/// The same for a float, with the float's own shortest digits ("0.1" for 0.1f).
[[nodiscard]] std::string real32_to_text(float value);

/// Number of code points; each byte that is not part of a valid sequence counts as one.
[[nodiscard]] size_t utf8_length(std::string_view text);
/// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::string_view text);
/// The longest prefix with at most max_codepoints code points; never splits a sequence.
[[nodiscard]] std::string_view utf8_truncate(std::string_view text, size_t max_codepoints);
/// Decodes the code point at pos and advances pos past it. At an invalid sequence returns -1 and advances one
/// byte. pos must be below text.size().
[[nodiscard]] int32_t utf8_decode(std::string_view text, size_t& pos);
/// Appends cp as UTF-8; cp must be a scalar value (not a surrogate, at most U+10FFFF), else U+FFFD is
/// written.
void utf8_append(std::string& out, char32_t cp);

/// What append_quoted does with bytes that are not part of valid UTF-8.
enum class InvalidUtf8
{
    REPLACE = 0,  ///< write U+FFFD (JSON, which has no way to carry a raw byte)
    ESCAPE = 1,   ///< write \xHH, which the Variant text form reads back as that very byte
};

/// `text` for one line of output or log: ASCII and C1 control characters and DEL become visible escapes
/// (\n, \r, \t, other ones \xHH for ASCII and \u00HH for C1), so outside text (a map's name) can never
/// start a line of its own; everything else, invalid UTF-8 bytes included, passes unchanged.
[[nodiscard]] std::string escape_controls(std::string_view text);

/// Appends `s` as a double-quoted string that both JSON and the Variant text form read back: escapes
/// \" \\ \n \t \r \b \f, other control characters and DEL as \u00XX; valid UTF-8 passes through; bytes
/// that are not valid UTF-8 are handled as `invalid` says.
void append_quoted(std::string& out, std::string_view s, InvalidUtf8 invalid = InvalidUtf8::REPLACE);

}  // namespace engine
