// printf-style formatting of Variant values.
#include "engine/core/text_format.h"

#include "engine/core/log.h"
#include "engine/core/string_utils.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace engine {

namespace {

// Renders a printf-like format string over an Array of Variants in a single left-to-right pass.
// Formatter copies plain characters, parses each conversion into a Spec, and lets convert pick the
// handler that takes the next argument and builds its text. Numbers pass through NumberText so
// that padding can be placed around the sign, and other text goes straight to pad. The argument
// index is shared by star counts and conversions, so "%*.*f" consumes width, precision and value
// in that order. The first failure records a reason and ends the run, and format_text then drops
// the partial output. MAX_WIDTH bounds widths and precisions, and with them the size of padding
// and digit buffers.
constexpr int MAX_WIDTH = 4096;

// In width and precision, -1 means "not given", which differs from 0: "%f" falls back to six
// decimals, while "%.0f" prints none.
struct Spec
{
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    int width = -1;
    int precision = -1;
    char conv = 0;
};

/// A formatted number split so zero padding can go between sign and digits.
struct NumberText
{
    std::string sign;
    std::string digits;
    // False for inf and nan, which must not be zero-padded: "%06f" of infinity gives three spaces
    // and "inf", not "000inf".
    bool finite = true;
};

// A minus wins over '+', and '+' wins over ' ', so "%+ d" of 5 prints "+5".
std::string sign_for(bool negative, const Spec& spec)
{
    if (negative)
    {
        return "-";
    }
    if (spec.plus)
    {
        return "+";
    }
    if (spec.space)
    {
        return " ";
    }
    return {};
}

// Returns no sign, callers add it through sign_for. They test v < 0, which is false for NaN, so a
// NaN never shows a minus.
std::string non_finite_text(double v)
{
    if (std::isnan(v))
    {
        return "nan";
    }
    return "inf";
}

// Precision is a minimum digit count and leaves the sign out: -5 with precision 3 gives sign "-"
// and digits "005". Hexadecimal also works on the magnitude, so -255 becomes "-ff" rather than
// two's complement.
NumberText format_integer(int64_t value, const Spec& spec, int base, bool upper)
{
    NumberText n;
    const bool negative = value < 0;
    // Negate in unsigned arithmetic so INT64_MIN has a magnitude.
    const uint64_t magnitude = negative ? (~static_cast<uint64_t>(value) + 1) : static_cast<uint64_t>(value);
    // A uint64_t needs at most 20 digits in base 10 and 16 in base 16, so to_chars cannot run out
    // of room here and its error code is not looked at.
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof(buf), magnitude, base);
    // to_chars writes no terminator; res.ptr marks the end of the digits.
    n.digits.assign(buf, res.ptr);
    if (upper)
    {
        n.digits = to_upper_ascii(n.digits);
    }
    if (spec.precision >= 0 && n.digits.size() < static_cast<size_t>(spec.precision))
    {
        n.digits.insert(0, static_cast<size_t>(spec.precision) - n.digits.size(), '0');
    }
    if (spec.precision == 0 && value == 0)
    {
        n.digits.clear();  // as printf: "%.0d" of 0 is empty
    }
    // Set even when the digits were cleared above, so "%+.0d" of 0 still prints "+".
    n.sign = sign_for(negative, spec);
    return n;
}

NumberText format_fixed(double value, const Spec& spec)
{
    NumberText n;
    if (!std::isfinite(value))
    {
        n.finite = false;
        n.digits = non_finite_text(value);
        n.sign = sign_for(value < 0, spec);
        return n;
    }
    const int precision = spec.precision >= 0 ? spec.precision : 6;
    // The largest finite double has 309 digits before the point. With the point and the decimals
    // that makes 310 + precision characters, which fits.
    std::string buf(static_cast<size_t>(330 + precision), '\0');
    // The absolute value keeps the minus out of the digits, so pad_number can put zeros after the
    // sign. to_chars ignores the locale, so the separator is always '.'.
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value),
                                   std::chars_format::fixed, precision);
    n.digits.assign(buf.data(), res.ptr);
    // A value that rounds to zero shows no minus sign ("-0.0" reads badly in a player text).
    const bool all_zero = n.digits.find_first_not_of("0.") == std::string::npos;
    // With precision 2, -0.004 gives "0.00" and loses its minus, while -0.006 gives "-0.01". The
    // test needs the rounded digits, so it has to come after to_chars.
    n.sign = sign_for(std::signbit(value) && !all_zero, spec);
    return n;
}

// Pads with spaces only and never shortens: a body at or over the width comes back unchanged.
// "Tür" with width 6 gets three spaces, although it takes four bytes.
std::string pad(std::string body, const Spec& spec)
{
    const size_t len = utf8_length(body);
    if (spec.width < 0 || len >= static_cast<size_t>(spec.width))
    {
        return body;
    }
    // Cannot wrap around, since the early return leaves only len < width.
    const size_t fill = static_cast<size_t>(spec.width) - len;
    if (spec.left)
    {
        body.append(fill, ' ');
    }
    else
    {
        body.insert(0, fill, ' ');
    }
    return body;
}

// Puts zeros between sign and digits: "%06d" of -42 has length 3, so three zeros go in and give
// "-00042". When zero padding does not apply, pad fills with spaces around the joined text. Byte
// counts serve as widths here because signs and digits are ASCII.
std::string pad_number(const NumberText& n, const Spec& spec)
{
    // printf ignores '0' with '-' and, for integers, when a precision is given.
    const bool int_conv = spec.conv == 'd' || spec.conv == 'i' || spec.conv == 'x' || spec.conv == 'X';
    const bool zero = spec.zero && !spec.left && n.finite && !(int_conv && spec.precision >= 0);
    const size_t len = n.sign.size() + n.digits.size();
    if (zero && spec.width > 0 && len < static_cast<size_t>(spec.width))
    {
        return n.sign + std::string(static_cast<size_t>(spec.width) - len, '0') + n.digits;
    }
    return pad(n.sign + n.digits, spec);
}

// Only the precision is passed on, so '+' and '0' have no effect inside a vector. The width is
// left to convert_vector, which pads the finished text once.
std::string component_text(double v, const Spec& spec)
{
    if (spec.precision < 0)
    {
        return real_to_text(v);
    }
    Spec plain;
    plain.precision = spec.precision;
    const NumberText n = format_fixed(v, plain);
    return n.sign + n.digits;
}

std::string int_text(int64_t v)
{
    return std::to_string(v);
}

// Serves a single run, since _next and _error are not reset. It keeps a view of the format and a
// reference to the arguments, so both must outlive it.
class Formatter
{
public:
    Formatter(std::string_view fmt, const Array& args)
        : _fmt(fmt)
        , _args(args)
    {
    }

    // Appends to out piece by piece, so after a false return out may hold the text before the
    // fault and must not be used.
    bool run(std::string& out)
    {
        size_t i = 0;
        while (i < _fmt.size())
        {
            const char c = _fmt[i++];
            if (c != '%')
            {
                out += c;
                continue;
            }
            if (i >= _fmt.size())
            {
                return fail("unvollständige Umwandlung am Ende");
            }
            // Handled before parse_spec, so "%%" takes no argument. With anything in between, as
            // in "%5%", the second '%' reaches convert as an unknown conversion.
            if (_fmt[i] == '%')
            {
                out += '%';
                ++i;
                continue;
            }
            Spec spec;
            if (!parse_spec(i, spec))
            {
                return false;
            }
            std::string piece;
            if (!convert(spec, piece))
            {
                return false;
            }
            out += piece;
        }
        if (_next < _args.size())
        {
            return fail("zu viele Argumente: " + std::to_string(_args.size()) + " übergeben, " +
                        std::to_string(_next) + " verwendet");
        }
        return true;
    }

    [[nodiscard]] const std::string& error() const { return _error; }

private:
    bool fail(std::string reason)
    {
        _error = std::move(reason);
        return false;
    }

    // Afterwards _next equals the one-based number of the argument just taken, which is what the
    // error messages print. The pointer refers into _args and nothing is copied.
    bool take(const Variant*& out)
    {
        if (_next >= _args.size())
        {
            return fail("zu wenige Argumente");
        }
        out = &_args[_next++];
        return true;
    }

    // Reads a star or a run of decimal digits at i. With neither, value becomes 0 and the call
    // succeeds, so "%.f" means "%.0f". A star yields the magnitude and reports the sign
    // separately, because width and precision treat a negative count differently.
    bool read_count(size_t& i, int& value, bool& negative_star)
    {
        negative_star = false;
        if (i < _fmt.size() && _fmt[i] == '*')
        {
            ++i;
            const Variant* arg = nullptr;
            if (!take(arg))
            {
                return false;
            }
            // Only an INT is accepted; a FLOAT fails even when it holds a whole number.
            const int64_t* n = arg->get_if<int64_t>();
            if (n == nullptr)
            {
                return fail("Argument " + std::to_string(_next) + " (" +
                            std::string(Variant::type_name(arg->type())) + ") ist keine Ganzzahl für '*'");
            }
            // Bound before negating: -INT64_MIN does not exist.
            if (*n > MAX_WIDTH || *n < -MAX_WIDTH)
            {
                return fail("Breite oder Genauigkeit über " + std::to_string(MAX_WIDTH));
            }
            negative_star = *n < 0;
            value = static_cast<int>(negative_star ? -*n : *n);
            return true;
        }
        int64_t v = 0;
        while (i < _fmt.size() && _fmt[i] >= '0' && _fmt[i] <= '9')
        {
            v = v * 10 + (_fmt[i] - '0');
            // Checked after each digit, so v never gets past 40969 and a long run of digits cannot
            // overflow it.
            if (v > MAX_WIDTH)
            {
                return fail("Breite oder Genauigkeit über " + std::to_string(MAX_WIDTH));
            }
            ++i;
        }
        value = static_cast<int>(v);
        return true;
    }

    // Expects i just behind the '%' and leaves it just behind the conversion character. That
    // character is stored unchecked; convert rejects unknown ones.
    bool parse_spec(size_t& i, Spec& spec)
    {
        // Flags may come in any order and repeat. Leading zeros are used up here, so a literal
        // width starts with 1 to 9: "%08d" means the zero flag and width 8.
        while (i < _fmt.size())
        {
            const char f = _fmt[i];
            if (f == '-')
            {
                spec.left = true;
            }
            else if (f == '0')
            {
                spec.zero = true;
            }
            else if (f == '+')
            {
                spec.plus = true;
            }
            else if (f == ' ')
            {
                spec.space = true;
            }
            else
            {
                break;
            }
            ++i;
        }
        bool negative = false;
        if (i < _fmt.size() && (_fmt[i] == '*' || (_fmt[i] >= '1' && _fmt[i] <= '9')))
        {
            if (!read_count(i, spec.width, negative))
            {
                return false;
            }
            // Combined with the flag, so a positive star value does not undo an explicit '-'.
            // "%*d" with -5 means width 5, left-justified.
            spec.left = spec.left || negative;
        }
        if (i < _fmt.size() && _fmt[i] == '.')
        {
            ++i;
            if (!read_count(i, spec.precision, negative))
            {
                return false;
            }
            if (negative)
            {
                spec.precision = -1;  // as printf: a negative precision counts as none
            }
        }
        if (i >= _fmt.size())
        {
            return fail("unvollständige Umwandlung am Ende");
        }
        spec.conv = _fmt[i++];
        return true;
    }

    // Must run after take, since it reports _next as the argument's number.
    bool wrong_type(const Variant& arg, char conv)
    {
        return fail("Argument " + std::to_string(_next) + " (" + std::string(Variant::type_name(arg.type())) +
                    ") passt nicht zu %" + conv);
    }

    bool convert(const Spec& spec, std::string& out)
    {
        switch (spec.conv)
        {
        case 'd':
        case 'i':
        case 'x':
        case 'X':
            return convert_integer(spec, out);
        case 'f':
        case 'F':
            return convert_fixed(spec, out);
        case 's':
            return convert_string(spec, out);
        case 'c':
            return convert_char(spec, out);
        case 'v':
            return convert_vector(spec, out);
        default:
        {
            // The unsigned cast keeps bytes from 0x80 up from turning negative where char is
            // signed. Only printable ASCII is quoted, so a single byte of a multi-byte character
            // does not end up in the message.
            const auto c = static_cast<unsigned char>(spec.conv);
            return fail(c >= 0x20 && c < 0x7F ? std::string("unbekannte Umwandlung '%") + spec.conv + "'"
                                              : std::string("unbekannte Umwandlung"));
        }
        }
    }

    bool convert_integer(const Spec& spec, std::string& out)
    {
        const Variant* arg = nullptr;
        if (!take(arg))
        {
            return false;
        }
        int64_t value = 0;
        if (const int64_t* i = arg->get_if<int64_t>())
        {
            value = *i;
        }
        else if (const double* d = arg->get_if<double>())
        {
            // Inf and NaN have no integer value, so they are printed as words before as_int is
            // reached. Both decimal and hexadecimal conversions take this path.
            if (!std::isfinite(*d))
            {
                NumberText n;
                n.finite = false;
                n.digits = non_finite_text(*d);
                n.sign = sign_for(*d < 0, spec);
                out = pad_number(n, spec);
                return true;
            }
            value = arg->as_int();  // truncates toward zero, clamped to int64
        }
        else
        {
            return wrong_type(*arg, spec.conv);
        }
        const bool hex = spec.conv == 'x' || spec.conv == 'X';
        out = pad_number(format_integer(value, spec, hex ? 16 : 10, spec.conv == 'X'), spec);
        return true;
    }

    bool convert_fixed(const Spec& spec, std::string& out)
    {
        const Variant* arg = nullptr;
        if (!take(arg))
        {
            return false;
        }
        if (!arg->is_number())
        {
            return wrong_type(*arg, spec.conv);
        }
        // An INT goes through double as well, so magnitudes above 2^53 can lose their low digits.
        out = pad_number(format_fixed(arg->as_float(), spec), spec);
        return true;
    }

    bool convert_string(const Spec& spec, std::string& out)
    {
        const Variant* arg = nullptr;
        if (!take(arg))
        {
            return false;
        }
        std::string text = arg->stringify();
        // Cut first, then pad, so the width applies to the shortened text: "%5.2s" of "abc" gives
        // three spaces and "ab".
        if (spec.precision >= 0)
        {
            text = std::string(utf8_truncate(text, static_cast<size_t>(spec.precision)));
        }
        out = pad(std::move(text), spec);
        return true;
    }

    bool convert_char(const Spec& spec, std::string& out)
    {
        const Variant* arg = nullptr;
        if (!take(arg))
        {
            return false;
        }
        std::string text;
        if (const int64_t* cp = arg->get_if<int64_t>())
        {
            // Surrogates and values above 0x10FFFF have no valid UTF-8 form. The test uses the
            // full 64 bits, because narrowing first could wrap a large number into the valid
            // range.
            if (*cp < 0 || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF))
            {
                return fail("Argument " + std::to_string(_next) + " ist kein gültiges Zeichen für %c");
            }
            utf8_append(text, static_cast<char32_t>(*cp));
        }
        else if (const std::string* s = arg->get_if<std::string>())
        {
            text = std::string(utf8_truncate(*s, 1));
        }
        else
        {
            return wrong_type(*arg, spec.conv);
        }
        out = pad(std::move(text), spec);
        return true;
    }

    // Precision affects only Vector2 and Vector3; the integer vectors print their components in
    // full. The '0' flag does nothing here, as pad fills with spaces.
    bool convert_vector(const Spec& spec, std::string& out)
    {
        const Variant* arg = nullptr;
        if (!take(arg))
        {
            return false;
        }
        std::string text;
        if (const Vector2* v = arg->get_if<Vector2>())
        {
            text = "(" + component_text(v->x, spec) + ", " + component_text(v->y, spec) + ")";
        }
        else if (const Vector3* v3 = arg->get_if<Vector3>())
        {
            text = "(" + component_text(v3->x, spec) + ", " + component_text(v3->y, spec) + ", " +
                   component_text(v3->z, spec) + ")";
        }
        else if (const Vector2i* v2i = arg->get_if<Vector2i>())
        {
            text = "(" + int_text(v2i->x) + ", " + int_text(v2i->y) + ")";
        }
        else if (const Vector3i* v3i = arg->get_if<Vector3i>())
        {
            text = "(" + int_text(v3i->x) + ", " + int_text(v3i->y) + ", " + int_text(v3i->z) + ")";
        }
        else
        {
            return wrong_type(*arg, spec.conv);
        }
        out = pad(std::move(text), spec);
        return true;
    }

    std::string_view _fmt;
    const Array& _args;
    size_t _next = 0;
    std::string _error;
};

}  // namespace

std::string format_text(std::string_view fmt, const Array& args)
{
    Formatter formatter(fmt, args);
    std::string out;
    if (formatter.run(out))
    {
        return out;
    }
    log_warning("TextFormat: " + formatter.error() + " in \"" + std::string(fmt) + "\"");
    std::string marked(fmt);
    marked += TEXT_FORMAT_ERROR_MARKER;
    return marked;
}

}  // namespace engine
