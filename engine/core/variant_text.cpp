// The Variant text form: writer (to_text) and the bounded parser (from_text).
#include "engine/core/string_utils.h"
#include "engine/core/variant.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace engine {

namespace {

/// 0..15 for a hexadecimal digit, else -1.
int hex_digit_value(char h)
{
    // The three ranges return early, so a character outside all of them falls through to -1, which
    // callers test before using the digit. For example 'b' gives 'b' - 'a' + 10 = 11, and 'B'
    // gives the same.
    if (h >= '0' && h <= '9')
    {
        return h - '0';
    }
    if (h >= 'a' && h <= 'f')
    {
        return h - 'a' + 10;
    }
    if (h >= 'A' && h <= 'F')
    {
        return h - 'A' + 10;
    }
    return -1;
}

// --- Writer ---

void write_real(std::string& out, double v)
{
    // real_to_text has to supply the decimal point or exponent itself. parse_number turns a token
    // without either into an INT, so writing 30.0 as "30" would read back as a different type.
    out += real_to_text(v);
}

void write_int(std::string& out, int64_t v)
{
    // The longest int64 is -9223372036854775808, which is 20 characters, so 24 bytes always
    // suffice and the error code of to_chars needs no check. No terminator is written, so the end
    // comes from res.ptr.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof(buf), v);
    out.append(buf, res.ptr);
}

/// Writes "Name(a, b, c)" from a list of reals.
void write_ctor(std::string& out, std::string_view name, std::initializer_list<double> parts)
{
    out += name;
    out += '(';
    bool first = true;
    for (const double p : parts)
    {
        if (!first)
        {
            out += ", ";
        }
        first = false;
        write_real(out, p);
    }
    out += ')';
}

// Integer twin of write_ctor. Going through write_real would produce "Vector2i(1.0, 2.0)", which
// int_arg refuses because its items must be integer tokens.
void write_ctor_ints(std::string& out, std::string_view name, std::initializer_list<int64_t> parts)
{
    out += name;
    out += '(';
    bool first = true;
    for (const int64_t p : parts)
    {
        if (!first)
        {
            out += ", ";
        }
        first = false;
        write_int(out, p);
    }
    out += ')';
}

void write_value(std::string& out, const Variant& v);

// write_item appends the text of one element to the same output itself. An element with several
// components must also put ", " between them, because this loop only separates whole elements. An
// empty vector gives "Name()", which the parser accepts.
template <typename T, typename WriteItem>
void write_packed(std::string& out, std::string_view name, const std::vector<T>& items, WriteItem write_item)
{
    out += name;
    out += '(';
    for (size_t i = 0; i < items.size(); ++i)
    {
        if (i > 0)
        {
            out += ", ";
        }
        write_item(items[i]);
    }
    out += ')';
}

// Appends the text of v to out and calls itself for the items of arrays and dictionaries. Each
// case dereferences get_if without a null test, which holds only while the type asked for is the
// one type() just reported. A new Type needs a case here and matching support in the parser, or
// its values will not survive a round trip.
void write_value(std::string& out, const Variant& v)
{
    using T = Variant::Type;
    switch (v.type())
    {
    case T::NIL:
        out += "null";
        return;
    case T::BOOL:
        out += *v.get_if<bool>() ? "true" : "false";
        return;
    case T::INT:
        write_int(out, *v.get_if<int64_t>());
        return;
    case T::FLOAT:
        write_real(out, *v.get_if<double>());
        return;
    case T::STRING:
        // ESCAPE selects the \xHH form for bytes that are not valid UTF-8. parse_escape turns that
        // form back into the single byte.
        append_quoted(out, *v.get_if<std::string>(), InvalidUtf8::ESCAPE);
        return;
    case T::VECTOR2:
    {
        const Vector2& a = *v.get_if<Vector2>();
        write_ctor(out, "Vector2", {a.x, a.y});
        return;
    }
    case T::VECTOR2I:
    {
        const Vector2i& a = *v.get_if<Vector2i>();
        // The components go out as integers to match build, which reads Vector2i and Vector3i
        // through int_arg.
        write_ctor_ints(out, "Vector2i", {a.x, a.y});
        return;
    }
    case T::VECTOR3:
    {
        const Vector3& a = *v.get_if<Vector3>();
        write_ctor(out, "Vector3", {a.x, a.y, a.z});
        return;
    }
    case T::VECTOR3I:
    {
        const Vector3i& a = *v.get_if<Vector3i>();
        write_ctor_ints(out, "Vector3i", {a.x, a.y, a.z});
        return;
    }
    case T::QUATERNION:
    {
        const Quaternion& q = *v.get_if<Quaternion>();
        write_ctor(out, "Quaternion", {q.x, q.y, q.z, q.w});
        return;
    }
    case T::BASIS:
    {
        const Basis& b = *v.get_if<Basis>();
        // The order is x axis, y axis, z axis, three numbers each. build fills r[0] to r[8] in the
        // same order, so both sides must change together.
        write_ctor(out, "Basis", {b.x.x, b.x.y, b.x.z, b.y.x, b.y.y, b.y.z, b.z.x, b.z.y, b.z.z});
        return;
    }
    case T::TRANSFORM3D:
    {
        const Transform3D& t = *v.get_if<Transform3D>();
        const Basis& b = t.basis;
        // Nine basis numbers followed by three of the origin make twelve, the largest argument
        // list here. MAX_CTOR_ARGS and the r array in build are sized for it.
        write_ctor(out, "Transform3D",
                   {b.x.x, b.x.y, b.x.z, b.y.x, b.y.y, b.y.z, b.z.x, b.z.y, b.z.z, t.origin.x, t.origin.y,
                    t.origin.z});
        return;
    }
    case T::AABB:
    {
        const AABB& a = *v.get_if<AABB>();
        write_ctor(out, "AABB", {a.position.x, a.position.y, a.position.z, a.size.x, a.size.y, a.size.z});
        return;
    }
    case T::RECT2:
    {
        const Rect2& r = *v.get_if<Rect2>();
        write_ctor(out, "Rect2", {r.position.x, r.position.y, r.size.x, r.size.y});
        return;
    }
    case T::COLOR:
    {
        const Color& c = *v.get_if<Color>();
        write_ctor(out, "Color", {c.r, c.g, c.b, c.a});
        return;
    }
    case T::PLANE:
    {
        const Plane& p = *v.get_if<Plane>();
        write_ctor(out, "Plane", {p.normal.x, p.normal.y, p.normal.z, p.d});
        return;
    }
    case T::ARRAY:
    {
        const Array& a = *v.get_if<Array>();
        out += '[';
        for (size_t i = 0; i < a.size(); ++i)
        {
            if (i > 0)
            {
                out += ", ";
            }
            // Nested containers append to the same string, so no temporary text is built per
            // level.
            write_value(out, a[i]);
        }
        out += ']';
        return;
    }
    case T::DICTIONARY:
    {
        const Dictionary& d = *v.get_if<Dictionary>();
        out += '{';
        bool first = true;
        // Entries come in insertion order. Because the parser sets keys in reading order, a
        // dictionary keeps its order through a round trip.
        for (const Dictionary::Entry& e : d)
        {
            if (!first)
            {
                out += ", ";
            }
            first = false;
            // A key is written like any other value, so an INT key appears as {1: "a"} and a
            // STRING key as {"1": "a"}. The two stay distinct when read back.
            write_value(out, e.first);
            out += ": ";
            write_value(out, e.second);
        }
        out += '}';
        return;
    }
    case T::PACKED_BYTE_ARRAY:
        write_packed(out, "PackedByteArray", *v.get_if<PackedByteArray>(),
                     [&](uint8_t x) { write_int(out, x); });
        return;
    case T::PACKED_INT32_ARRAY:
        write_packed(out, "PackedInt32Array", *v.get_if<PackedInt32Array>(),
                     [&](int32_t x) { write_int(out, x); });
        return;
    case T::PACKED_INT64_ARRAY:
        write_packed(out, "PackedInt64Array", *v.get_if<PackedInt64Array>(),
                     [&](int64_t x) { write_int(out, x); });
        return;
    case T::PACKED_FLOAT32_ARRAY:
        // Items use the float's own digits instead of going through write_real. The float nearest
        // to 0.1 prints as "0.1", while widening it first would give the longer digits of the
        // double 0.10000000149011612.
        write_packed(out, "PackedFloat32Array", *v.get_if<PackedFloat32Array>(),
                     [&](float x) { out += real32_to_text(x); });
        return;
    case T::PACKED_FLOAT64_ARRAY:
        write_packed(out, "PackedFloat64Array", *v.get_if<PackedFloat64Array>(),
                     [&](double x) { write_real(out, x); });
        return;
    case T::PACKED_STRING_ARRAY:
        write_packed(out, "PackedStringArray", *v.get_if<PackedStringArray>(),
                     [&](const std::string& x) { append_quoted(out, x, InvalidUtf8::ESCAPE); });
        return;
    case T::PACKED_VECTOR2_ARRAY:
        // Each vector contributes two flat numbers, and write_packed adds the separator between
        // vectors. (1, 2) and (3, 4) become "PackedVector2Array(1.0, 2.0, 3.0, 4.0)", and
        // parse_packed groups them again by count.
        write_packed(out, "PackedVector2Array", *v.get_if<PackedVector2Array>(), [&](const Vector2& x) {
            write_real(out, x.x);
            out += ", ";
            write_real(out, x.y);
        });
        return;
    case T::PACKED_VECTOR3_ARRAY:
        write_packed(out, "PackedVector3Array", *v.get_if<PackedVector3Array>(), [&](const Vector3& x) {
            write_real(out, x.x);
            out += ", ";
            write_real(out, x.y);
            out += ", ";
            write_real(out, x.z);
        });
        return;
    case T::PACKED_COLOR_ARRAY:
        // Four numbers per color in the order r, g, b, a. The parser regroups by position alone,
        // so this order has to match the one it uses.
        write_packed(out, "PackedColorArray", *v.get_if<PackedColorArray>(), [&](const Color& x) {
            write_real(out, x.r);
            out += ", ";
            write_real(out, x.g);
            out += ", ";
            write_real(out, x.b);
            out += ", ";
            write_real(out, x.a);
        });
        return;
    }
}

// --- Parser ---

/// One argument of a constructor form: a number (keeping its text for float32 items) or a string.
struct Arg
{
    // Also used for faults found after the token has been read, such as a wrong type or a value
    // out of range, when _pos has already moved on.
    size_t offset = 0;  ///< where the token starts, for messages
    bool is_string = false;
    // Set only for a number without point or exponent. It stays false for inf and nan, so integer
    // items refuse those.
    bool is_int = false;
    // Holds the value only when is_int is true, otherwise it stays 0.
    int64_t i = 0;
    // Filled for integers too, so real_arg can take "1" and "1.0" alike without looking at is_int.
    double d = 0.0;
    // A view into the parsed text, not a copy. It stays valid only as long as the caller's buffer
    // does. It is left empty for strings.
    std::string_view text;  ///< the number's characters
    std::string s;
};

// Recursive descent parser over one text, with _pos as the shared cursor. A parse function that
// starts on a token expects _pos at its first character and leaves it just behind the last one on
// success. A false return means a fault has been recorded, and callers pass it up without touching
// it. After a failure the object is not meant to continue, since the recorded fault stays and
// blocks later ones.
class TextParser
{
public:
    explicit TextParser(std::string_view text)
        : _text(text)
    {
    }

    // Chooses the branch from the first character alone, and out is assigned only on success.
    // depth is the number of containers already open around this value, so callers start with 0. A
    // leading '+' matches no branch and is refused.
    bool parse_value(Variant& out, int depth)
    {
        skip_ws();
        if (at_end())
        {
            return fail("unerwartetes Ende des Textes");
        }
        const char c = _text[_pos];
        if (c == '"')
        {
            std::string s;
            if (!parse_string(s))
            {
                return false;
            }
            out = Variant(std::move(s));
            return true;
        }
        if (c == '[')
        {
            // The new container counts as one level more than its surroundings. Inside parse_array
            // and parse_dictionary the same number is passed on unchanged for their items, so the
            // level rises once per bracket, not twice.
            return parse_array(out, depth + 1);
        }
        if (c == '{')
        {
            return parse_dictionary(out, depth + 1);
        }
        // '-' also covers "-inf", which parse_number handles itself. Unsigned inf and nan start
        // with a letter and go through parse_identifier instead.
        if (c == '-' || is_digit(c) || c == '.')
        {
            Arg a;
            if (!parse_number(a))
            {
                return false;
            }
            out = a.is_int ? Variant(a.i) : Variant(a.d);
            return true;
        }
        if (is_ident_start(c))
        {
            return parse_identifier(out);
        }
        return fail_unexpected();
    }

    void skip_ws()
    {
        while (_pos < _text.size() &&
               (_text[_pos] == ' ' || _text[_pos] == '\t' || _text[_pos] == '\n' || _text[_pos] == '\r'))
        {
            ++_pos;
        }
    }

    [[nodiscard]] bool at_end() const { return _pos >= _text.size(); }
    [[nodiscard]] size_t pos() const { return _pos; }
    [[nodiscard]] const std::string& error() const { return _error; }
    [[nodiscard]] size_t error_offset() const { return _error_offset; }

    // Returns false like fail_at, so a caller can record a fault and leave in one return
    // statement.
    bool fail(std::string message) { return fail_at(_pos, std::move(message)); }

    bool fail_at(size_t offset, std::string message)
    {
        // The first fault wins, since an inner function knows the cause better than the callers it
        // unwinds through. An empty _error is the mark for "no fault yet", so every message passed
        // in must be non-empty.
        if (_error.empty())
        {
            _error = std::move(message);
            _error_offset = offset;
        }
        return false;
    }

    bool fail_unexpected()
    {
        if (at_end())
        {
            return fail("unerwartetes Ende des Textes");
        }
        // The cast to unsigned keeps bytes from 0x80 up from turning negative where char is
        // signed. Only printable ASCII is quoted in the message, because a single byte of a
        // multi-byte character would make the message itself invalid UTF-8.
        const auto c = static_cast<unsigned char>(_text[_pos]);
        if (c >= 0x20 && c < 0x7F)
        {
            return fail(std::string("unerwartetes Zeichen '") + static_cast<char>(c) + "'");
        }
        return fail("unerwartetes Zeichen");
    }

private:
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }
    static bool is_ident_start(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    }
    static bool is_ident_char(char c) { return is_ident_start(c) || is_digit(c); }
    // Decides whether a name takes the streaming path of parse_packed or the fixed-size path of
    // build. A new packed type must be listed here and also get a branch in parse_packed,
    // otherwise it ends as an unknown type.
    static bool is_packed_name(std::string_view name)
    {
        return name == "PackedByteArray" || name == "PackedInt32Array" || name == "PackedInt64Array" ||
               name == "PackedFloat32Array" || name == "PackedFloat64Array" || name == "PackedStringArray" ||
               name == "PackedVector2Array" || name == "PackedVector3Array" || name == "PackedColorArray";
    }

    bool parse_array(Variant& out, int depth)
    {
        // This test comes before any item is read, which bounds the recursion and so the stack
        // used by nested input. The outermost array has depth 1, so 128 nested brackets pass and
        // the 129th fails. _pos is still on that bracket, so the message points at it.
        if (depth > VARIANT_TEXT_MAX_DEPTH)
        {
            return fail("Verschachtelung tiefer als " + std::to_string(VARIANT_TEXT_MAX_DEPTH));
        }
        ++_pos;  // '['
        Array items;
        while (true)
        {
            skip_ws();
            // Reached both for "[]" and after a comma, which is how a trailing comma as in "[1,
            // 2,]" is accepted. A doubled comma is not, because parse_value then meets ',' where a
            // value should start.
            if (!at_end() && _text[_pos] == ']')
            {
                ++_pos;
                break;
            }
            Variant item;
            if (!parse_value(item, depth))
            {
                return false;
            }
            items.push_back(std::move(item));
            skip_ws();
            if (!at_end() && _text[_pos] == ',')
            {
                ++_pos;
                continue;
            }
            if (!at_end() && _text[_pos] == ']')
            {
                ++_pos;
                break;
            }
            // Neither a comma nor the closing bracket follows the item. This covers a missing
            // separator as in "[1 2]" as well as text that stops early, which fail_unexpected
            // tells apart.
            return fail_unexpected();
        }
        out = Variant(std::move(items));
        return true;
    }

    bool parse_dictionary(Variant& out, int depth)
    {
        // Arrays and dictionaries share one depth count, so mixing them does not get around the
        // limit.
        if (depth > VARIANT_TEXT_MAX_DEPTH)
        {
            return fail("Verschachtelung tiefer als " + std::to_string(VARIANT_TEXT_MAX_DEPTH));
        }
        ++_pos;  // '{'
        Dictionary dict;
        while (true)
        {
            skip_ws();
            if (!at_end() && _text[_pos] == '}')
            {
                ++_pos;
                break;
            }
            Variant key;
            // Any value may be a key, including numbers and containers, just as the writer can
            // produce them.
            if (!parse_value(key, depth))
            {
                return false;
            }
            skip_ws();
            if (at_end() || _text[_pos] != ':')
            {
                return fail_unexpected();
            }
            ++_pos;
            Variant value;
            if (!parse_value(value, depth))
            {
                return false;
            }
            // A repeated key replaces the earlier value but keeps the earlier place. {"a": 1, "b":
            // 2, "a": 3} yields a = 3 followed by b = 2, without a fault.
            dict.set(key, std::move(value));
            skip_ws();
            if (!at_end() && _text[_pos] == ',')
            {
                ++_pos;
                continue;
            }
            if (!at_end() && _text[_pos] == '}')
            {
                ++_pos;
                break;
            }
            return fail_unexpected();
        }
        out = Variant(std::move(dict));
        return true;
    }

    // Reads exactly four hex digits at _pos and moves behind them only on success. Faults are
    // reported at escape_start, the backslash, so the second half of a surrogate pair points at
    // the start of the whole pair.
    bool parse_hex4(uint32_t& value, size_t escape_start)
    {
        // Must come before the loop, which indexes _text without testing the end each time.
        if (_pos + 4 > _text.size())
        {
            return fail_at(escape_start, "unvollständige \\u-Escape-Sequenz");
        }
        value = 0;
        for (int k = 0; k < 4; ++k)
        {
            const int digit = hex_digit_value(_text[_pos + static_cast<size_t>(k)]);
            if (digit < 0)
            {
                return fail_at(escape_start, "ungültige \\u-Escape-Sequenz");
            }
            value = value * 16 + static_cast<uint32_t>(digit);
        }
        _pos += 4;
        return true;
    }

    // Expects _pos on the opening quote and appends the decoded characters to out. On failure out
    // may hold a partial string, so callers drop it.
    bool parse_string(std::string& out)
    {
        const size_t start = _pos;
        ++_pos;  // opening quote
        while (true)
        {
            if (at_end())
            {
                // Reported at the opening quote instead of the end of the text, because that is
                // where the unclosed string can be found.
                return fail_at(start, "Zeichenkette ohne schließendes Anführungszeichen");
            }
            const auto c = static_cast<unsigned char>(_text[_pos]);
            if (c == '"')
            {
                ++_pos;
                return true;
            }
            // A backslash is handled apart from ordinary characters, so an escaped quote is
            // consumed by parse_escape and never reaches the test that ends the string.
            if (c == '\\')
            {
                if (!parse_escape(out))
                {
                    return false;
                }
                continue;
            }
            // A raw tab is accepted as content, while other characters below 0x20, line breaks
            // included, must be written as escapes. A missing quote therefore usually fails at the
            // end of its line instead of swallowing the following ones.
            if (c < 0x20 && c != '\t')
            {
                return fail("Steuerzeichen in Zeichenkette");
            }
            if (c < 0x80)
            {
                out += static_cast<char>(c);
                ++_pos;
                continue;
            }
            const size_t seq_start = _pos;
            // utf8_decode takes _pos by reference and moves it behind the sequence, and a negative
            // result means invalid bytes. The start is saved beforehand both for the message and
            // for copying the original bytes below.
            if (utf8_decode(_text, _pos) < 0)
            {
                return fail_at(seq_start, "ungültiges UTF-8 in Zeichenkette");
            }
            out.append(_text.substr(seq_start, _pos - seq_start));
        }
    }

    bool parse_escape(std::string& out)
    {
        const size_t start = _pos;
        ++_pos;  // backslash
        if (at_end())
        {
            return fail_at(start, "Zeichenkette ohne schließendes Anführungszeichen");
        }
        // Steps over the escape letter right away, so the hex branches find _pos on their first
        // digit.
        const char e = _text[_pos++];
        switch (e)
        {
        case '"':
            out += '"';
            return true;
        case '\\':
            out += '\\';
            return true;
        case '/':
            out += '/';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'x':
        {
            // One raw byte, as the writer puts bytes that are not valid UTF-8, so such strings read back
            // unchanged.
            int value = 0;
            for (int i = 0; i < 2; ++i)
            {
                // The end test is part of the digit lookup, so a text that stops after "\x4" takes
                // the same error path as a wrong character. Two digits are always needed: "\x4A"
                // gives 4 * 16 + 10 = 74.
                const int digit = _pos < _text.size() ? hex_digit_value(_text[_pos]) : -1;
                if (digit < 0)
                {
                    return fail_at(start, "ungültige \\x-Escape-Sequenz");
                }
                value = value * 16 + digit;
                ++_pos;
            }
            out += static_cast<char>(value);
            return true;
        }
        case 'u':
        {
            uint32_t cp = 0;
            if (!parse_hex4(cp, start))
            {
                return false;
            }
            // A low surrogate is valid only as the second half of a pair, which the branch below
            // consumes. Meeting one here means its high half is missing.
            if (cp >= 0xDC00 && cp <= 0xDFFF)
            {
                return fail_at(start, "einzelnes Surrogat in \\u-Escape-Sequenz");
            }
            if (cp >= 0xD800 && cp <= 0xDBFF)
            {
                if (_pos + 1 >= _text.size() || _text[_pos] != '\\' || _text[_pos + 1] != 'u')
                {
                    return fail_at(start, "einzelnes Surrogat in \\u-Escape-Sequenz");
                }
                _pos += 2;
                uint32_t low = 0;
                if (!parse_hex4(low, start))
                {
                    return false;
                }
                if (low < 0xDC00 || low > 0xDFFF)
                {
                    return fail_at(start, "einzelnes Surrogat in \\u-Escape-Sequenz");
                }
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            utf8_append(out, cp);
            return true;
        }
        default:
            return fail_at(start, "ungültige Escape-Sequenz");
        }
    }

    /// Numbers: [-] digits [. digits] [e [+-] digits], or inf / -inf / nan. Without point or exponent an INT.
    bool parse_number(Arg& a)
    {
        // Scans with the local index i and moves _pos only once the token has its full shape. The
        // scan checks the form first, and from_chars then works on exactly the characters found.
        const size_t start = _pos;
        a.offset = start;
        size_t i = _pos;
        if (i < _text.size() && _text[i] == '-')
        {
            ++i;
            // A letter after the minus sign can only be "inf". "-nan" is refused, which loses
            // nothing because the writer prints every NaN as "nan".
            if (i < _text.size() && is_ident_start(_text[i]))
            {
                _pos = i;
                const std::string_view word = read_word();
                if (word != "inf")
                {
                    return fail_at(start, "ungültige Zahl");
                }
                a.is_int = false;
                a.d = -std::numeric_limits<double>::infinity();
                a.text = _text.substr(start, _pos - start);
                return true;
            }
        }
        // Counts digits on both sides of the point together. ".5" and "5." are therefore accepted,
        // while "-", "." and "-." have no digit and fail.
        size_t digits = 0;
        bool is_real = false;
        while (i < _text.size() && is_digit(_text[i]))
        {
            ++i;
            ++digits;
        }
        if (i < _text.size() && _text[i] == '.')
        {
            is_real = true;
            ++i;
            while (i < _text.size() && is_digit(_text[i]))
            {
                ++i;
                ++digits;
            }
        }
        if (digits == 0)
        {
            return fail_at(start, "ungültige Zahl");
        }
        if (i < _text.size() && (_text[i] == 'e' || _text[i] == 'E'))
        {
            // An exponent alone makes the number a real, so "1e5" becomes FLOAT 100000.0 and not
            // an INT.
            is_real = true;
            ++i;
            if (i < _text.size() && (_text[i] == '+' || _text[i] == '-'))
            {
                ++i;
            }
            size_t exp_digits = 0;
            while (i < _text.size() && is_digit(_text[i]))
            {
                ++i;
                ++exp_digits;
            }
            // Without this test "1e" or "1e+" would pass as a finished token, although the
            // exponent is missing.
            if (exp_digits == 0)
            {
                return fail_at(start, "ungültige Zahl");
            }
        }
        a.text = _text.substr(start, i - start);
        _pos = i;
        const char* first = a.text.data();
        const char* last = first + a.text.size();
        if (!is_real)
        {
            a.is_int = true;
            const auto res = std::from_chars(first, last, a.i);
            // An integer that does not fit is an error and is not turned into a real, since that
            // would change the type and lose digits. 9223372036854775807 passes,
            // 9223372036854775808 does not.
            if (res.ec == std::errc::result_out_of_range)
            {
                return fail_at(start, "Ganzzahl außerhalb des Bereichs");
            }
            // Requiring res.ptr to reach last makes sure the scan above and from_chars agree on
            // where the number ends.
            if (res.ec != std::errc() || res.ptr != last)
            {
                return fail_at(start, "ungültige Zahl");
            }
            // Lets integer tokens serve as real components. Beyond 2^53 this conversion may round,
            // but the exact value remains in a.i.
            a.d = static_cast<double>(a.i);
            return true;
        }
        a.is_int = false;
        const auto res = std::from_chars(first, last, a.d);
        if (res.ec == std::errc::result_out_of_range)
        {
            return fail_at(start, "Zahl außerhalb des Bereichs");
        }
        if (res.ec != std::errc() || res.ptr != last)
        {
            return fail_at(start, "ungültige Zahl");
        }
        return true;
    }

    std::string_view read_word()
    {
        const size_t start = _pos;
        while (_pos < _text.size() && is_ident_char(_text[_pos]))
        {
            ++_pos;
        }
        return _text.substr(start, _pos - start);
    }

    // Handles the literal words first and treats any other name as a constructor, which needs a
    // '('. White space between name and bracket is allowed. Names are case-sensitive, so "True"
    // ends as an unknown identifier.
    bool parse_identifier(Variant& out)
    {
        const size_t start = _pos;
        const std::string_view word = read_word();
        if (word == "true" || word == "false")
        {
            out = Variant(word == "true");
            return true;
        }
        if (word == "null")
        {
            out = Variant();
            return true;
        }
        if (word == "inf")
        {
            out = Variant(std::numeric_limits<double>::infinity());
            return true;
        }
        if (word == "nan")
        {
            out = Variant(std::numeric_limits<double>::quiet_NaN());
            return true;
        }
        skip_ws();
        if (at_end() || _text[_pos] != '(')
        {
            // Points at the word, not at the place where the bracket was expected. The name is cut
            // to 40 characters so that a very long word cannot inflate the message.
            return fail_at(start, "unbekannter Bezeichner '" + std::string(word.substr(0, 40)) + "'");
        }
        if (is_packed_name(word))
        {
            return parse_packed(word, start, out);
        }
        // Only as many arguments as the largest constructor takes are kept; the rest are read and counted, so
        // a hostile argument list costs no memory before its count is refused.
        std::vector<Arg> args;
        // Counts every argument, including those not kept, so count can exceed args.size(). build
        // must check count before it indexes args.
        size_t count = 0;
        if (!parse_args([&](Arg&& a) {
                if (++count <= MAX_CTOR_ARGS)
                {
                    args.push_back(std::move(a));
                }
            }))
        {
            return false;
        }
        // Reached only when the list is free of syntax faults, so an unknown type name is reported
        // after any such fault inside its brackets.
        return build(word, start, args, count, out);
    }

    /// Reads "(a, b, ...)" and hands each argument to on_arg; false on a syntax fault.
    template <typename OnArg>
    bool parse_args(OnArg on_arg)
    {
        ++_pos;  // '('
        while (true)
        {
            skip_ws();
            // Accepts "()" and a trailing comma, in the same way as the array loop.
            if (!at_end() && _text[_pos] == ')')
            {
                ++_pos;
                return true;
            }
            if (at_end())
            {
                return fail("unerwartetes Ende des Textes");
            }
            Arg a;
            a.offset = _pos;
            const char c = _text[_pos];
            if (c == '"')
            {
                a.is_string = true;
                if (!parse_string(a.s))
                {
                    return false;
                }
            }
            else if (c == '-' || is_digit(c) || c == '.')
            {
                if (!parse_number(a))
                {
                    return false;
                }
            }
            else if (is_ident_start(c))
            {
                const std::string_view word = read_word();
                if (word == "inf")
                {
                    a.d = std::numeric_limits<double>::infinity();
                }
                else if (word == "nan")
                {
                    a.d = std::numeric_limits<double>::quiet_NaN();
                }
                else
                {
                    return fail_at(a.offset, "Zahl erwartet");
                }
                // Keeps the word as text because float_arg parses that text again, and from_chars
                // understands "inf" and "nan".
                a.text = word;
            }
            else
            {
                return fail_unexpected();
            }
            // The argument is handed over as an rvalue and dropped afterwards, so the callback
            // decides what stays in memory. It has no way to stop the loop, which goes on to the
            // closing bracket.
            on_arg(std::move(a));
            skip_ws();
            if (!at_end() && _text[_pos] == ',')
            {
                ++_pos;
                continue;
            }
            if (!at_end() && _text[_pos] == ')')
            {
                ++_pos;
                return true;
            }
            return fail_unexpected();
        }
    }

    bool real_arg(const Arg& a, double& out)
    {
        if (a.is_string)
        {
            return fail_at(a.offset, "Zahl erwartet");
        }
        out = a.d;
        return true;
    }

    bool float_arg(const Arg& a, float& out)
    {
        if (a.is_string)
        {
            return fail_at(a.offset, "Zahl erwartet");
        }
        // Integers convert straight from int64 to float, so they too are rounded only once.
        if (a.is_int)
        {
            out = static_cast<float>(a.i);
            return true;
        }
        // Read the digits again as float: rounding via double could land one float off.
        const auto res = std::from_chars(a.text.data(), a.text.data() + a.text.size(), out);
        // A value can fit a double and still fail here: 1e39 passed parse_number but lies beyond
        // the largest float, about 3.4e38.
        if (res.ec != std::errc() || res.ptr != a.text.data() + a.text.size())
        {
            return fail_at(a.offset, "Zahl außerhalb des Bereichs");
        }
        return true;
    }

    bool int_arg(const Arg& a, int64_t lo, int64_t hi, int64_t& out)
    {
        // Reals are refused even when whole, so "3.0" is a fault in a PackedInt32Array. Accepting
        // it would blur the line between integers and reals.
        if (a.is_string || !a.is_int)
        {
            return fail_at(a.offset, "Ganzzahl erwartet");
        }
        if (a.i < lo || a.i > hi)
        {
            return fail_at(a.offset, "Ganzzahl außerhalb des Bereichs");
        }
        out = a.i;
        return true;
    }

    // Reads args[0] to args[n - 1] without a bounds test. Callers run count_is with the same n
    // first, joined by || so that a wrong count never gets this far.
    bool reals(const std::vector<Arg>& args, double* out, size_t n)
    {
        for (size_t k = 0; k < n; ++k)
        {
            if (!real_arg(args[k], out[k]))
            {
                return false;
            }
        }
        return true;
    }

    bool count_is(std::string_view name, size_t start, size_t found, size_t expected)
    {
        if (found != expected)
        {
            return fail_at(start, std::string(name) + " erwartet " + std::to_string(expected) +
                                      " Werte, gefunden " + std::to_string(found));
        }
        return true;
    }

    bool count_multiple(std::string_view name, size_t start, size_t found, size_t group)
    {
        // Zero items pass, since 0 is a multiple of every group size, and give an empty array.
        if (found % group != 0)
        {
            return fail_at(start, std::string(name) + " erwartet ein Vielfaches von " +
                                      std::to_string(group) + " Werten, gefunden " + std::to_string(found));
        }
        return true;
    }

    /// Reads the items of a packed array straight into `items`: the text of a large array is never held
    /// as a list of parsed tokens. A syntax fault anywhere in the list wins over a bad item, as does the
    /// caller's count check, so the first bad item's fault is only kept aside (in _pending_*) meanwhile.
    template <typename T, typename Convert>
    bool parse_packed_items(std::vector<T>& items, size_t& count, Convert convert)
    {
        bool converting = true;
        // One slot is enough, because arguments are only numbers and strings, so packed arrays
        // cannot nest. It is cleared here so that a fault from an earlier list is not taken for
        // one of this list.
        _pending_error.clear();
        const bool ok = parse_args([&](Arg&& a) {
            // Counted before the early return, so the total includes the bad item and everything
            // behind it. The group check needs that: PackedVector2Array(1, "a", 3) counts 3 and is
            // reported as a wrong count, not as a wrong item.
            ++count;
            if (!converting)
            {
                return;
            }
            T value{};
            if (convert(a, value))
            {
                items.push_back(std::move(value));
                return;
            }
            converting = false;
            // The converter recorded its fault in _error, where it would block any later one.
            // Moving it aside and clearing _error, whose content after a move is unspecified, lets
            // a syntax fault further on be recorded.
            _pending_error = std::move(_error);
            _pending_offset = _error_offset;
            _error.clear();
        });
        return ok;
    }

    /// The fault of the first bad item, when parse_packed_items kept one aside.
    bool pending_item_fault()
    {
        if (_pending_error.empty())
        {
            return true;
        }
        // Puts the saved fault back with its own offset. This must run after the syntax and count
        // checks, because whichever fault is recorded first stays.
        return fail_at(_pending_offset, std::move(_pending_error));
    }

    bool parse_packed(std::string_view name, size_t start, Variant& out)
    {
        constexpr int64_t I32_MIN = std::numeric_limits<int32_t>::min();
        constexpr int64_t I32_MAX = std::numeric_limits<int32_t>::max();
        constexpr int64_t I64_MIN = std::numeric_limits<int64_t>::min();
        constexpr int64_t I64_MAX = std::numeric_limits<int64_t>::max();
        size_t count = 0;
        // Shared by the three integer arrays. The empty vector passed in only fixes the element
        // type T, and lo and hi are its limits. They make the later cast to T lossless, so 256 in
        // a PackedByteArray is a fault and does not wrap to 0.
        const auto ints = [&]<typename T>(std::vector<T> items, int64_t lo, int64_t hi) {
            const bool ok = parse_packed_items(items, count, [&](Arg& a, T& v) {
                int64_t i = 0;
                if (!int_arg(a, lo, hi, i))
                {
                    return false;
                }
                v = static_cast<T>(i);
                return true;
            });
            if (!ok || !pending_item_fault())
            {
                return false;
            }
            out = Variant(std::move(items));
            return true;
        };
        if (name == "PackedByteArray")
        {
            return ints(PackedByteArray{}, 0, 255);
        }
        if (name == "PackedInt32Array")
        {
            return ints(PackedInt32Array{}, I32_MIN, I32_MAX);
        }
        if (name == "PackedInt64Array")
        {
            return ints(PackedInt64Array{}, I64_MIN, I64_MAX);
        }
        if (name == "PackedFloat32Array")
        {
            PackedFloat32Array values;
            // The order of the two calls matters: the list is read to its end first, and only then
            // may the saved item fault surface.
            if (!parse_packed_items(values, count, [&](Arg& a, float& v) { return float_arg(a, v); }) ||
                !pending_item_fault())
            {
                return false;
            }
            out = Variant(std::move(values));
            return true;
        }
        if (name == "PackedFloat64Array")
        {
            PackedFloat64Array values;
            if (!parse_packed_items(values, count, [&](Arg& a, double& v) { return real_arg(a, v); }) ||
                !pending_item_fault())
            {
                return false;
            }
            out = Variant(std::move(values));
            return true;
        }
        if (name == "PackedStringArray")
        {
            PackedStringArray values;
            const bool ok = parse_packed_items(values, count, [&](Arg& a, std::string& v) {
                if (!a.is_string)
                {
                    return fail_at(a.offset, "Zeichenkette erwartet");
                }
                // Takes over the decoded string without copying it, which is possible because the
                // argument is discarded after the callback.
                v = std::move(a.s);
                return true;
            });
            if (!ok || !pending_item_fault())
            {
                return false;
            }
            out = Variant(std::move(values));
            return true;
        }
        if (name == "PackedVector2Array" || name == "PackedVector3Array" || name == "PackedColorArray")
        {
            // Numbers per element: 2, 3 or 4. The items are first collected flat and grouped
            // afterwards, since only the complete count shows whether the last element is whole.
            const size_t group = name == "PackedVector2Array" ? 2 : (name == "PackedVector3Array" ? 3 : 4);
            std::vector<double> flat;
            if (!parse_packed_items(flat, count, [&](Arg& a, double& v) { return real_arg(a, v); }) ||
                !count_multiple(name, start, count, group) || !pending_item_fault())
            {
                return false;
            }
            if (group == 2)
            {
                PackedVector2Array values;
                values.reserve(flat.size() / 2);
                // Reading flat[k + 1] is in bounds because the checks above passed: no item was
                // skipped, so flat.size() equals count and is a multiple of the group.
                for (size_t k = 0; k < flat.size(); k += 2)
                {
                    values.push_back({flat[k], flat[k + 1]});
                }
                out = Variant(std::move(values));
            }
            else if (group == 3)
            {
                PackedVector3Array values;
                values.reserve(flat.size() / 3);
                for (size_t k = 0; k < flat.size(); k += 3)
                {
                    values.push_back({flat[k], flat[k + 1], flat[k + 2]});
                }
                out = Variant(std::move(values));
            }
            else
            {
                PackedColorArray values;
                values.reserve(flat.size() / 4);
                for (size_t k = 0; k < flat.size(); k += 4)
                {
                    values.push_back({flat[k], flat[k + 1], flat[k + 2], flat[k + 3]});
                }
                out = Variant(std::move(values));
            }
            return true;
        }
        return fail_at(start, "unbekannter Typ '" + std::string(name.substr(0, 40)) + "'");
    }

    // Turns the collected arguments of a fixed-size constructor into a value. Each branch checks
    // the count, converts the numbers into r and assigns out last, so out is unchanged on failure.
    // The component order must mirror the matching case of write_value.
    bool build(std::string_view name, size_t start, const std::vector<Arg>& args, size_t count, Variant& out)
    {
        constexpr int64_t I32_MIN = std::numeric_limits<int32_t>::min();
        constexpr int64_t I32_MAX = std::numeric_limits<int32_t>::max();
        // Twelve slots for Transform3D. A larger constructor would need both this array and
        // MAX_CTOR_ARGS raised, or the arguments beyond the limit would be missing from args.
        double r[12] = {};
        if (name == "Vector2")
        {
            if (!count_is(name, start, count, 2) || !reals(args, r, 2))
            {
                return false;
            }
            out = Variant(Vector2{r[0], r[1]});
            return true;
        }
        if (name == "Vector2i" || name == "Vector3i")
        {
            const size_t n = name == "Vector2i" ? 2 : 3;
            int64_t c[3] = {};
            if (!count_is(name, start, count, n))
            {
                return false;
            }
            for (size_t k = 0; k < n; ++k)
            {
                // The int32 limits are checked here, which is why the casts below cannot lose
                // anything.
                if (!int_arg(args[k], I32_MIN, I32_MAX, c[k]))
                {
                    return false;
                }
            }
            if (n == 2)
            {
                out = Variant(Vector2i{static_cast<int32_t>(c[0]), static_cast<int32_t>(c[1])});
            }
            else
            {
                out = Variant(Vector3i{static_cast<int32_t>(c[0]), static_cast<int32_t>(c[1]),
                                       static_cast<int32_t>(c[2])});
            }
            return true;
        }
        if (name == "Vector3")
        {
            if (!count_is(name, start, count, 3) || !reals(args, r, 3))
            {
                return false;
            }
            out = Variant(Vector3{r[0], r[1], r[2]});
            return true;
        }
        if (name == "Quaternion")
        {
            if (!count_is(name, start, count, 4) || !reals(args, r, 4))
            {
                return false;
            }
            out = Variant(Quaternion{r[0], r[1], r[2], r[3]});
            return true;
        }
        if (name == "Basis")
        {
            if (!count_is(name, start, count, 9) || !reals(args, r, 9))
            {
                return false;
            }
            // Three numbers per axis in the order x, y, z, as written by the BASIS case.
            out = Variant(Basis{{r[0], r[1], r[2]}, {r[3], r[4], r[5]}, {r[6], r[7], r[8]}});
            return true;
        }
        if (name == "Transform3D")
        {
            if (!count_is(name, start, count, 12) || !reals(args, r, 12))
            {
                return false;
            }
            // r[0] to r[8] are the basis and r[9] to r[11] the origin.
            out = Variant(Transform3D{Basis{{r[0], r[1], r[2]}, {r[3], r[4], r[5]}, {r[6], r[7], r[8]}},
                                      {r[9], r[10], r[11]}});
            return true;
        }
        if (name == "AABB")
        {
            if (!count_is(name, start, count, 6) || !reals(args, r, 6))
            {
                return false;
            }
            out = Variant(AABB{{r[0], r[1], r[2]}, {r[3], r[4], r[5]}});
            return true;
        }
        if (name == "Rect2")
        {
            if (!count_is(name, start, count, 4) || !reals(args, r, 4))
            {
                return false;
            }
            out = Variant(Rect2{{r[0], r[1]}, {r[2], r[3]}});
            return true;
        }
        if (name == "Color")
        {
            if (!count_is(name, start, count, 4) || !reals(args, r, 4))
            {
                return false;
            }
            out = Variant(Color{r[0], r[1], r[2], r[3]});
            return true;
        }
        if (name == "Plane")
        {
            if (!count_is(name, start, count, 4) || !reals(args, r, 4))
            {
                return false;
            }
            out = Variant(Plane{{r[0], r[1], r[2]}, r[3]});
            return true;
        }
        return fail_at(start, "unbekannter Typ '" + std::string(name.substr(0, 40)) + "'");
    }

    /// Arguments of the largest fixed constructor (Transform3D).
    static constexpr size_t MAX_CTOR_ARGS = 12;

    // Not owned. The caller's text must outlive the parser and any Arg that still views into it.
    std::string_view _text;
    size_t _pos = 0;
    std::string _error;
    size_t _error_offset = 0;
    // Holds the first bad item of the packed array being read. Empty means that all items
    // converted so far.
    std::string _pending_error;
    size_t _pending_offset = 0;
};

// Copies the recorded fault into the result. Offsets count bytes from 0 while the message counts
// from 1, so a fault at offset 11 reads "(Position 12)". A multi-byte character before the fault
// advances the position by more than one.
void set_failure(VariantParseResult& result, const TextParser& parser)
{
    result.ok = false;
    result.error_offset = parser.error_offset();
    result.reason = parser.error();
    result.message = parser.error() + " (Position " + std::to_string(parser.error_offset() + 1) + ")";
}

}  // namespace

std::string Variant::to_text() const
{
    std::string out;
    write_value(out, *this);
    return out;
}

// Text behind the value is left unread and is no fault. For "  42 rest" consumed is 4, covering
// the two spaces and the digits. On failure it is 0, so a caller that advances by it must test
// result.ok or it will stay in place.
Variant Variant::from_text_prefix(std::string_view text, size_t& consumed, VariantParseResult& result)
{
    TextParser parser(text);
    Variant value;
    consumed = 0;
    if (!parser.parse_value(value, 0))
    {
        set_failure(result, parser);
        return {};
    }
    consumed = parser.pos();
    // Replaces the whole result, so messages from an earlier call with the same object do not
    // linger.
    result = VariantParseResult{true, {}, {}, 0};
    return value;
}

Variant Variant::from_text(std::string_view text, VariantParseResult& result)
{
    TextParser parser(text);
    Variant value;
    if (!parser.parse_value(value, 0))
    {
        set_failure(result, parser);
        return {};
    }
    // White space after the value is allowed, but anything else makes the whole text invalid.
    // "12abc" fails here at offset 2, although parse_value itself succeeded with 12.
    parser.skip_ws();
    if (!parser.at_end())
    {
        parser.fail("unerwartete Zeichen nach dem Wert");
        set_failure(result, parser);
        // The value already parsed is dropped, so a failed call returns nil and not a partial
        // result. Since the text "null" also gives nil, only result.ok tells the two apart.
        return {};
    }
    result = VariantParseResult{true, {}, {}, 0};
    return value;
}

}  // namespace engine
