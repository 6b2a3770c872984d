// Text helpers: natural ordering, trimming, rounding, number parsing and UTF-8.
#include "engine/core/string_utils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace engine {

namespace {

// A plain ASCII range check, so no locale is involved and, unlike std::isdigit, a negative char (a
// byte from 0x80 up where char is signed) is a valid argument and just gives false.
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

char lower_ascii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char upper_ascii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// string_view::compare only promises the sign of its result; this maps it to exactly -1, 0 or 1.
int sign_of(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

/// Compares ignoring case and digit-run leading zeros; 0 when equal under that rule.
int natural_compare_primary(std::string_view a, std::string_view b)
{
    // The two positions advance separately because equal numbers may differ in length: in "a007"
    // and "a7" the runs end at 4 and 2.
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size())
    {
        // Only digit against digit compares as numbers; a digit against any other character falls
        // through to the single-character comparison below.
        if (is_digit(a[i]) && is_digit(b[j]))
        {
            size_t ai = i;
            size_t bj = j;
            // Nothing is converted to an integer, so a digit run of any length compares without
            // overflow. A run of zeros only leaves an empty rest, so "0" equals "000" and both
            // rank below "1".
            while (ai < a.size() && a[ai] == '0')
            {
                ++ai;
            }
            while (bj < b.size() && b[bj] == '0')
            {
                ++bj;
            }
            size_t ae = ai;
            size_t be = bj;
            while (ae < a.size() && is_digit(a[ae]))
            {
                ++ae;
            }
            while (be < b.size() && is_digit(b[be]))
            {
                ++be;
            }
            // Without leading zeros, the longer run is the larger number; equal lengths compare digit-wise.
            if (ae - ai != be - bj)
            {
                // For "file10" and "file9" the lengths are 2 and 1, so the result is 1 and "file9"
                // sorts first.
                return (ae - ai) < (be - bj) ? -1 : 1;
            }
            const int c = a.substr(ai, ae - ai).compare(b.substr(bj, be - bj));
            if (c != 0)
            {
                return sign_of(c);
            }
            i = ae;
            j = be;
            continue;
        }
        // The unsigned conversion places bytes from 0x80 up after ASCII whether or not char is
        // signed. Only ASCII letters are folded, so accented capitals and small letters stay
        // different.
        const auto ca = static_cast<unsigned char>(lower_ascii(a[i]));
        const auto cb = static_cast<unsigned char>(lower_ascii(b[j]));
        if (ca != cb)
        {
            return ca < cb ? -1 : 1;
        }
        ++i;
        ++j;
    }
    // With everything equal so far, the text that ends first is the smaller one: "a" comes before
    // "a1".
    const bool a_done = i >= a.size();
    const bool b_done = j >= b.size();
    if (a_done && b_done)
    {
        return 0;
    }
    return a_done ? -1 : 1;
}

/// Scans [sign] digits [. digits] [e [sign] digits]; returns false unless the whole text matches.
bool scan_real_syntax(std::string_view t, bool& has_point_or_exp)
{
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
    {
        ++i;
    }
    size_t digits = 0;
    while (i < t.size() && is_digit(t[i]))
    {
        ++i;
        ++digits;
    }
    has_point_or_exp = false;
    if (i < t.size() && t[i] == '.')
    {
        has_point_or_exp = true;
        ++i;
        while (i < t.size() && is_digit(t[i]))
        {
            ++i;
            ++digits;
        }
    }
    // Digits on both sides of the point share one counter, so "5." and ".5" pass while "." and "-"
    // fail.
    if (digits == 0)
    {
        return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E'))
    {
        has_point_or_exp = true;
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        {
            ++i;
        }
        size_t exp_digits = 0;
        while (i < t.size() && is_digit(t[i]))
        {
            ++i;
            ++exp_digits;
        }
        // An exponent mark needs at least one digit, which rejects "1e" and "1e+".
        if (exp_digits == 0)
        {
            return false;
        }
    }
    return i == t.size();
}

// Stays a template so that std::to_chars sees the real type: the shortest text that reads back to
// the same value differs between float and double.
template <typename F>
std::string real_text_impl(F value)
{
    if (std::isnan(value))
    {
        return "nan";
    }
    if (std::isinf(value))
    {
        return value < 0 ? "-inf" : "inf";
    }
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
    // the error code needs no check.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof(buf), value);
    std::string out(buf, res.ptr);
    // Whole numbers come out of to_chars without a point, so 3 becomes "3.0". Text with an
    // exponent, such as "1e+20", is left as it is.
    if (out.find_first_of(".e") == std::string::npos)
    {
        out += ".0";
    }
    return out;
}

}  // namespace

// The byte comparison breaks ties of the natural rule, so 0 is returned only for identical
// strings. "a01" and "a1" are equal at first, then "a01" goes first because '0' < '1'.
int natural_compare_ci(std::string_view a, std::string_view b)
{
    const int primary = natural_compare_primary(a, b);
    if (primary != 0)
    {
        return primary;
    }
    return sign_of(a.compare(b));
}

// Equal strings give false, as a comparator for std::sort must.
bool natural_less_ci(std::string_view a, std::string_view b)
{
    return natural_compare_ci(a, b) < 0;
}

// Tab and line breaks count as non-printing here, so strip_non_printing removes them too. The
// ranges also take in soft hyphen, zero-width characters including the joiner U+200D, direction
// controls and the byte order mark.
bool is_non_printing(char32_t cp)
{
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
    {
        return true;
    }
    return cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF;
}

// Overlaps is_non_printing for U+0009..U+000D and U+0085. The zero-width space U+200B is not in
// this set but in the other one; strip_edges tests both.
bool is_unicode_space(char32_t cp)
{
    return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// The result is a view into `text` and must not outlive its storage.
std::string_view strip_edges(std::string_view text)
{
    // A negative value from utf8_decode marks an invalid byte; it counts as content, so stripping
    // stops there.
    const auto strippable = [](int32_t cp) {
        return cp >= 0 &&
               (is_unicode_space(static_cast<char32_t>(cp)) || is_non_printing(static_cast<char32_t>(cp)));
    };
    size_t begin = 0;
    while (begin < text.size())
    {
        // Decodes through a copy of the position, so `begin` still points at the first kept code
        // point when the loop breaks.
        size_t next = begin;
        if (!strippable(utf8_decode(text, next)))
        {
            break;
        }
        begin = next;
    }
    // Walk forward and remember the end of the last kept code point, so multi-byte sequences are never split.
    size_t end = begin;
    // For "a b  " `end` moves to 1 and then 3, and the trailing spaces leave it there. If
    // everything was stripped above, this loop does not run and the result is empty.
    size_t pos = begin;
    while (pos < text.size())
    {
        const int32_t cp = utf8_decode(text, pos);
        if (!strippable(cp))
        {
            end = pos;
        }
    }
    return text.substr(begin, end - begin);
}

std::string strip_non_printing(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size())
    {
        const size_t start = pos;
        const int32_t cp = utf8_decode(text, pos);
        if (cp >= 0 && is_non_printing(static_cast<char32_t>(cp)))
        {
            continue;
        }
        // Copies the original bytes instead of encoding again, so invalid bytes survive unchanged.
        out.append(text.substr(start, pos - start));
    }
    return out;
}

// Halves move away from zero whatever the current rounding mode is: 2.5 gives 3 and -2.5 gives -3.
double round_half_away(double value)
{
    return std::round(value);
}

// Saturates at the limits and maps NaN to 0, because casting a double that does not fit int64_t is
// undefined behaviour.
int64_t round_half_away_to_int(double value)
{
    if (std::isnan(value))
    {
        return 0;
    }
    const double r = std::round(value);
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (r >= 9223372036854775808.0)
    {
        return std::numeric_limits<int64_t>::max();
    }
    if (r <= -9223372036854775808.0)
    {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(r);
}

// Bytes outside A-Z are untouched, so UTF-8 sequences stay intact and the length does not change.
std::string to_lower_ascii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
    {
        c = lower_ascii(c);
    }
    return out;
}

std::string to_upper_ascii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
    {
        c = upper_ascii(c);
    }
    return out;
}

// With `allow_empty`, n separators give n + 1 pieces: "a,,b" yields "a", "" and "b", and an empty
// text yields one empty piece. Without it, "a,,b" yields "a" and "b", and an empty text yields no
// pieces.
std::vector<std::string> split(std::string_view text, std::string_view sep, bool allow_empty)
{
    std::vector<std::string> parts;
    // Must be handled first: find would match an empty separator at `start` each time, `start`
    // would not advance and the loop below would not end.
    if (sep.empty())
    {
        if (allow_empty || !text.empty())
        {
            parts.emplace_back(text);
        }
        return parts;
    }
    size_t start = 0;
    while (true)
    {
        const size_t at = text.find(sep, start);
        const std::string_view piece =
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        if (allow_empty || !piece.empty())
        {
            parts.emplace_back(piece);
        }
        if (at == std::string_view::npos)
        {
            break;
        }
        // After a trailing separator `start` equals text.size(). substr accepts that and gives the
        // final empty piece, so "a," splits into "a" and "".
        start = at + sep.size();
    }
    return parts;
}

// Undoes split when that was called with `allow_empty` and the same separator. An empty list gives
// an empty string.
std::string join(const std::vector<std::string>& parts, std::string_view sep)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        if (i > 0)
        {
            out += sep;
        }
        out += parts[i];
    }
    return out;
}

// Accepts an optional sign and decimal digits up to the end of the text; spaces, other characters
// and values outside int64_t give nullopt.
std::optional<int64_t> parse_int(std::string_view text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    {
        negative = text[i] == '-';
        ++i;
    }
    // Catches both the empty text and a lone sign.
    if (i == text.size())
    {
        return std::nullopt;
    }
    for (size_t k = i; k < text.size(); ++k)
    {
        if (!is_digit(text[k]))
        {
            return std::nullopt;
        }
    }
    // Accumulate negatively so INT64_MIN, whose magnitude exceeds INT64_MAX, still parses.
    int64_t value = 0;
    constexpr int64_t MIN = std::numeric_limits<int64_t>::min();
    for (; i < text.size(); ++i)
    {
        const int digit = text[i] - '0';
        // Tested before the multiplication, since signed overflow is undefined. MIN / 10 is
        // -922337203685477580 and MIN % 10 is -8, so at that value a further digit up to 8 fits
        // and 9 is refused.
        if (value < MIN / 10 || (value == MIN / 10 && digit > -(MIN % 10)))
        {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative)
    {
        // "9223372036854775808" without a minus ends up at MIN, which has no positive counterpart,
        // so negating it would overflow.
        if (value == MIN)
        {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

// Also false for well-formed numbers that do not fit int64_t.
bool is_valid_int(std::string_view text)
{
    return parse_int(text).has_value();
}

// The syntax scan runs first because from_chars alone would accept "inf" and "nan".
std::optional<double> parse_float(std::string_view text)
{
    bool has_point_or_exp = false;
    if (!scan_real_syntax(text, has_point_or_exp))
    {
        return std::nullopt;
    }
    // from_chars takes no leading '+'.
    std::string_view body = text;
    // The scan allows only one sign, so removing the plus cannot expose a second one, as in "+-5".
    if (!body.empty() && body[0] == '+')
    {
        body.remove_prefix(1);
    }
    double value = 0.0;
    const auto res = std::from_chars(body.data(), body.data() + body.size(), value);
    // A value too large for double, such as "1e999", is reported through `ec` and gives nullopt
    // instead of infinity.
    if (res.ec != std::errc() || res.ptr != body.data() + body.size() || !std::isfinite(value))
    {
        return std::nullopt;
    }
    return value;
}

bool is_valid_float(std::string_view text)
{
    return parse_float(text).has_value();
}

std::string real_to_text(double value)
{
    return real_text_impl(value);
}

// Passes the float on without widening it: 0.1f gives "0.1", while as a double it would print as
// 0.10000000149011612.
std::string real32_to_text(float value)
{
    return real_text_impl(value);
}

// Requires pos < text.size(). Each call moves `pos` forward by at least one byte, which is what
// ends the callers' loops. An invalid sequence returns -1 and skips just its first byte, so
// decoding resumes at the next one.
int32_t utf8_decode(std::string_view text, size_t& pos)
{
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80)
    {
        ++pos;
        return b0;
    }
    size_t len = 0;
    char32_t cp = 0;
    char32_t min_cp = 0;
    // The lead byte gives the length and the top bits. C3 A9 starts with cp = 0x03 and the loop
    // below makes it (0x03 << 6) | 0x29 = 0xE9. C0 and C1 are excluded because they could only
    // start overlong forms.
    if (b0 >= 0xC2 && b0 <= 0xDF)
    {
        len = 2;
        cp = b0 & 0x1F;
        min_cp = 0x80;
    }
    else if (b0 >= 0xE0 && b0 <= 0xEF)
    {
        len = 3;
        cp = b0 & 0x0F;
        min_cp = 0x800;
    }
    else if (b0 >= 0xF0 && b0 <= 0xF4)
    {
        len = 4;
        cp = b0 & 0x07;
        min_cp = 0x10000;
    }
    else
    {
        ++pos;
        return -1;
    }
    // A sequence cut off by the end of the text is invalid; this check also keeps the loop below
    // from reading past the view.
    if (pos + len > text.size())
    {
        ++pos;
        return -1;
    }
    for (size_t k = 1; k < len; ++k)
    {
        const auto b = static_cast<unsigned char>(text[pos + k]);
        if ((b & 0xC0) != 0x80)
        {
            ++pos;
            return -1;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects what the bit pattern alone lets through: overlong forms (E0 80 80 decodes to 0,
    // below 0x800), surrogates and values above U+10FFFF.
    if (cp < min_cp || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    {
        ++pos;
        return -1;
    }
    pos += len;
    return static_cast<int32_t>(cp);
}

void utf8_append(std::string& out, char32_t cp)
{
    // Values that UTF-8 cannot represent become U+FFFD, so what is appended is always well-formed.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    {
        cp = 0xFFFD;
    }
    if (cp < 0x80)
    {
        out += static_cast<char>(cp);
    }
    else if (cp < 0x800)
    {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        // U+20AC, for example, becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Counts code points, not visible characters: a letter with a separate combining accent is 2. Each
// invalid byte counts as one.
size_t utf8_length(std::string_view text)
{
    size_t count = 0;
    size_t pos = 0;
    while (pos < text.size())
    {
        (void)utf8_decode(text, pos);
        ++count;
    }
    return count;
}

bool is_valid_utf8(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size())
    {
        if (utf8_decode(text, pos) < 0)
        {
            return false;
        }
    }
    return true;
}

// Cuts only between decoded code points, so a valid sequence is not split. The result views the
// caller's text.
std::string_view utf8_truncate(std::string_view text, size_t max_codepoints)
{
    size_t pos = 0;
    size_t count = 0;
    while (pos < text.size() && count < max_codepoints)
    {
        (void)utf8_decode(text, pos);
        ++count;
    }
    return text.substr(0, pos);
}

// Backslashes pass through unchanged, so a line break and a literal backslash followed by n give
// the same output, and the result cannot be decoded back reliably.
std::string escape_controls(std::string_view text)
{
    static constexpr char HEX[] = "0123456789abcdef";
    const auto is_control = [](unsigned char c) {
        return c < 0x20 || c == 0x7F;
    };
    // The common case, nothing to escape, costs one scan and one copy.
    const bool c1_possible = text.find('\xC2') != std::string_view::npos;
    // 0xC2 also leads printable characters such as U+00A9, so finding it only means that the loop
    // below has to look closer.
    if (!c1_possible && std::none_of(text.begin(), text.end(), [&](char c) { return is_control(c); }))
    {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
        {
            // U+0080..U+009F (NEL among them) break lines on some terminals.
            const auto low = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += HEX[low >> 4];
            out += HEX[low & 0xF];
            continue;
        }
        if (!is_control(c))
        {
            out += static_cast<char>(c);
            continue;
        }
        switch (c)
        {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\x";
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
        }
    }
    return out;
}

// Appends to `out` without clearing it. Unlike escape_controls, it escapes quotes and backslashes
// but copies U+0080..U+009F unchanged.
void append_quoted(std::string& out, std::string_view s, InvalidUtf8 invalid)
{
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    size_t pos = 0;
    while (pos < s.size())
    {
        const size_t start = pos;
        const int32_t cp = utf8_decode(s, pos);
        if (cp < 0)
        {
            // ESCAPE keeps the byte's value, so FF becomes \xff; otherwise U+FFFD takes its place
            // and the value is lost.
            if (invalid == InvalidUtf8::ESCAPE)
            {
                // utf8_decode skipped exactly one byte.
                const auto byte = static_cast<unsigned char>(s[start]);
                out += "\\x";
                out += HEX[byte >> 4];
                out += HEX[byte & 0xF];
            }
            else
            {
                utf8_append(out, 0xFFFD);
            }
            continue;
        }
        switch (cp)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (cp < 0x20 || cp == 0x7F)
            {
                out += "\\u00";
                out += HEX[(cp >> 4) & 0xF];
                out += HEX[cp & 0xF];
            }
            else
            {
                out.append(s.substr(start, pos - start));
            }
        }
    }
    out += '"';
}

}  // namespace engine
