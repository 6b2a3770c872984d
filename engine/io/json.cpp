// JSON <-> Variant: a bounded SAX reader on nlohmann-json and our own writer (for exact number forms).
#include "engine/io/json.h"

#include "engine/core/string_utils.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

namespace engine {

namespace {

// --- Reader ---

/// Builds Variants from SAX events; stops the parser (returns false) once the nesting gets too deep.
class VariantSax : public nlohmann::json_sax<nlohmann::json>
{
public:
    // Scalar events turn their value into a Variant and pass it to add(), whose result tells the
    // parser whether to go on.
    bool null() override { return add(Variant()); }
    bool boolean(bool val) override { return add(Variant(val)); }
    bool number_integer(number_integer_t val) override { return add(Variant(static_cast<int64_t>(val))); }
    bool number_unsigned(number_unsigned_t val) override
    {
        // Non-negative integers arrive here. 9223372036854775807 still fits and stays INT, while
        // 9223372036854775808 would overflow int64 and becomes FLOAT.
        if (val <= static_cast<number_unsigned_t>(std::numeric_limits<int64_t>::max()))
        {
            return add(Variant(static_cast<int64_t>(val)));
        }
        return add(Variant(static_cast<double>(val)));
    }
    // Besides numbers with a fraction or exponent, integers too large for 64 bits also arrive
    // here.
    bool number_float(number_float_t val, const string_t& /*text*/) override
    {
        return add(Variant(static_cast<double>(val)));
    }
    bool string(string_t& val) override { return add(Variant(std::move(val))); }
    // JSON text has no binary values, but the base class declares this event pure virtual.
    bool binary(binary_t& /*val*/) override { return add(Variant()); }

    bool start_object(std::size_t /*elements*/) override { return open(Variant(Dictionary()), true); }
    // The key comes before its value, so it waits in the object's frame until add() uses it. For a
    // nested container that is only when the container closes, which is why each frame has its own
    // key.
    bool key(string_t& val) override
    {
        _stack.back().key = std::move(val);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t /*elements*/) override { return open(Variant(Array()), false); }
    bool end_array() override { return close(); }

    // Called for faults in the text, not when one of the handlers above stops the parser by
    // returning false. A nesting stop therefore leaves the error text empty and is known only by
    // _too_deep.
    bool parse_error(std::size_t position, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& ex) override
    {
        _error_position = position;
        _error = ex.what();
        return false;
    }

    [[nodiscard]] bool too_deep() const { return _too_deep; }
    [[nodiscard]] size_t error_position() const { return _error_position; }
    [[nodiscard]] const std::string& error() const { return _error; }
    // Moves the result out, so it is meant to be called once, after a successful parse.
    Variant take_root() { return std::move(_root); }

private:
    // One container that is still open. For an object, key holds the name of the member being
    // read.
    struct Frame
    {
        Variant container;
        bool is_object = false;
        std::string key;
    };

    // Places a finished value: into the innermost open container, or as the root when none is
    // open. is_object must match the type held in container, because it decides which pointer
    // get_if is asked for.
    bool add(Variant v)
    {
        if (_stack.empty())
        {
            _root = std::move(v);
            return true;
        }
        Frame& top = _stack.back();
        if (top.is_object)
        {
            top.container.get_if<Dictionary>()->set(Variant(top.key), std::move(v));
        }
        else
        {
            top.container.get_if<Array>()->push_back(std::move(v));
        }
        return true;
    }

    bool open(Variant container, bool is_object)
    {
        // Tested before the push, so the stack never holds more than JSON_MAX_DEPTH frames: with
        // 255 open the 256th is accepted, and with 256 open the next one is refused.
        if (_stack.size() >= static_cast<size_t>(JSON_MAX_DEPTH))
        {
            _too_deep = true;
            return false;
        }
        _stack.push_back(Frame{std::move(container), is_object, {}});
        return true;
    }

    // Takes the container out and pops its frame before calling add(), so that it lands in its
    // parent and not in itself. Containers are attached to their parents only once complete;
    // closing the outermost one sets the root.
    bool close()
    {
        Variant done = std::move(_stack.back().container);
        _stack.pop_back();
        return add(std::move(done));
    }

    // Open containers from the outermost to the innermost; empty before the first and after the
    // last bracket.
    std::vector<Frame> _stack;
    Variant _root;
    bool _too_deep = false;
    size_t _error_position = 0;
    std::string _error;
};

/// "Zeile L, Spalte C (Position N)" for the byte at offset; N counts from 1 like the Variant text parser.
std::string position_text(std::string_view text, size_t offset)
{
    size_t line = 1;
    size_t column = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i)
    {
        if (text[i] == '\n')
        {
            ++line;
            column = 1;
        }
        else
        {
            ++column;
        }
    }
    return "Zeile " + std::to_string(line) + ", Spalte " + std::to_string(column) + " (Position " +
           std::to_string(offset + 1) + ")";
}

/// The library's text without its id and position prefix, cut short: it may quote the hostile input.
std::string library_reason(const std::string& what)
{
    constexpr size_t MAX_REASON_CODE_POINTS = 160;
    std::string_view reason = what;
    if (reason.rfind("[json.exception.", 0) == 0)
    {
        const size_t close = reason.find("] ");
        reason.remove_prefix(close == std::string_view::npos ? 0 : close + 2);
    }
    if (reason.rfind("parse error", 0) == 0)
    {
        const size_t colon = reason.find(": ");
        reason.remove_prefix(colon == std::string_view::npos ? 0 : colon + 2);
    }
    const std::string_view cut = utf8_truncate(reason, MAX_REASON_CODE_POINTS);
    // The quoted input may hold invalid UTF-8; log lines must not.
    std::string out;
    size_t pos = 0;
    while (pos < cut.size())
    {
        // utf8_decode has to move pos forward, as nothing else in the loop does. A negative result
        // marks bytes that do not decode.
        const int32_t cp = utf8_decode(cut, pos);
        utf8_append(out, cp < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(cp));
    }
    // Compares the views and not out, whose length may differ once replacement characters are in
    // it.
    return out + (cut.size() < reason.size() ? "..." : "");
}

/// Byte offset of the bracket that opens level JSON_MAX_DEPTH + 1 (the text has already been found too deep).
size_t too_deep_offset(std::string_view text)
{
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (in_string)
        {
            // Skips the escaped character too, so that \" does not end the string and expose its
            // brackets to the count.
            if (c == '\\')
            {
                ++i;
            }
            else if (c == '"')
            {
                in_string = false;
            }
            continue;
        }
        if (c == '"')
        {
            in_string = true;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > JSON_MAX_DEPTH)
            {
                return i;
            }
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }
    // Means "not found"; a bracket that was found has an offset below the size, which
    // json_too_deep relies on.
    return text.size();
}

// --- Writer ---

void write_real(std::string& out, double v)
{
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(v))
    {
        out += "null";
        return;
    }
    out += real_to_text(v);
}

void write_int(std::string& out, int64_t v)
{
    // The longest int64, -9223372036854775808, has 20 characters, so to_chars cannot run out of
    // room.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof(buf), v);
    out.append(buf, res.ptr);
}

// Writes a Variant by recursion into one growing string. depth is the nesting level of the value
// being written; its items go one level deeper and its closing bracket returns to depth.
class JsonWriter
{
public:
    explicit JsonWriter(int indent)
        : _indent(indent)
    {
    }

    void value(const Variant& v, int depth)
    {
        using T = Variant::Type;
        // Each case returns, so only a type without a case of its own reaches the null after the
        // switch.
        switch (v.type())
        {
        case T::NIL:
            _out += "null";
            return;
        case T::BOOL:
            _out += *v.get_if<bool>() ? "true" : "false";
            return;
        case T::INT:
            write_int(_out, *v.get_if<int64_t>());
            return;
        case T::FLOAT:
            write_real(_out, *v.get_if<double>());
            return;
        case T::STRING:
            append_quoted(_out, *v.get_if<std::string>());
            return;
        case T::VECTOR2:
        {
            const Vector2& a = *v.get_if<Vector2>();
            reals({a.x, a.y}, depth);
            return;
        }
        case T::VECTOR2I:
        {
            const Vector2i& a = *v.get_if<Vector2i>();
            ints({a.x, a.y}, depth);
            return;
        }
        case T::VECTOR3:
        {
            const Vector3& a = *v.get_if<Vector3>();
            reals({a.x, a.y, a.z}, depth);
            return;
        }
        case T::VECTOR3I:
        {
            const Vector3i& a = *v.get_if<Vector3i>();
            ints({a.x, a.y, a.z}, depth);
            return;
        }
        case T::QUATERNION:
        {
            const Quaternion& q = *v.get_if<Quaternion>();
            reals({q.x, q.y, q.z, q.w}, depth);
            return;
        }
        case T::BASIS:
        {
            const Basis& b = *v.get_if<Basis>();
            // Nine numbers in the order b.x, b.y, b.z, each as x, y, z; TRANSFORM3D starts with
            // the same nine.
            reals({b.x.x, b.x.y, b.x.z, b.y.x, b.y.y, b.y.z, b.z.x, b.z.y, b.z.z}, depth);
            return;
        }
        case T::TRANSFORM3D:
        {
            const Transform3D& t = *v.get_if<Transform3D>();
            const Basis& b = t.basis;
            reals({b.x.x, b.x.y, b.x.z, b.y.x, b.y.y, b.y.z, b.z.x, b.z.y, b.z.z, t.origin.x, t.origin.y,
                   t.origin.z},
                  depth);
            return;
        }
        case T::AABB:
        {
            const AABB& a = *v.get_if<AABB>();
            reals({a.position.x, a.position.y, a.position.z, a.size.x, a.size.y, a.size.z}, depth);
            return;
        }
        case T::RECT2:
        {
            const Rect2& r = *v.get_if<Rect2>();
            reals({r.position.x, r.position.y, r.size.x, r.size.y}, depth);
            return;
        }
        case T::COLOR:
        {
            const Color& c = *v.get_if<Color>();
            reals({c.r, c.g, c.b, c.a}, depth);
            return;
        }
        case T::PLANE:
        {
            const Plane& p = *v.get_if<Plane>();
            reals({p.normal.x, p.normal.y, p.normal.z, p.d}, depth);
            return;
        }
        case T::ARRAY:
        {
            const Array& a = *v.get_if<Array>();
            list(a.size(), depth, [&](size_t i) { value(a[i], depth + 1); });
            return;
        }
        case T::DICTIONARY:
            object(*v.get_if<Dictionary>(), depth);
            return;
        case T::PACKED_BYTE_ARRAY:
            // write_int takes an int64_t, so a byte of 65 is written as the number 65 and not as a
            // character.
            packed(*v.get_if<PackedByteArray>(), depth, [&](uint8_t x) { write_int(_out, x); });
            return;
        case T::PACKED_INT32_ARRAY:
            packed(*v.get_if<PackedInt32Array>(), depth, [&](int32_t x) { write_int(_out, x); });
            return;
        case T::PACKED_INT64_ARRAY:
            packed(*v.get_if<PackedInt64Array>(), depth, [&](int64_t x) { write_int(_out, x); });
            return;
        case T::PACKED_FLOAT32_ARRAY:
            // Floats have their own text function: 0.1f widened to double is about 0.1000000015,
            // and the extra digits would be noise from the conversion.
            packed(*v.get_if<PackedFloat32Array>(), depth, [&](float x) {
                if (std::isfinite(x))
                {
                    _out += real32_to_text(x);
                }
                else
                {
                    _out += "null";
                }
            });
            return;
        case T::PACKED_FLOAT64_ARRAY:
            packed(*v.get_if<PackedFloat64Array>(), depth, [&](double x) { write_real(_out, x); });
            return;
        case T::PACKED_STRING_ARRAY:
            packed(*v.get_if<PackedStringArray>(), depth,
                   [&](const std::string& x) { append_quoted(_out, x); });
            return;
        case T::PACKED_VECTOR2_ARRAY:
            packed(*v.get_if<PackedVector2Array>(), depth, [&](const Vector2& x) {
                // The vector is an item of the packed list, so its own brackets and components are
                // laid out one level deeper.
                reals({x.x, x.y}, depth + 1);
            });
            return;
        case T::PACKED_VECTOR3_ARRAY:
            packed(*v.get_if<PackedVector3Array>(), depth, [&](const Vector3& x) {
                reals({x.x, x.y, x.z}, depth + 1);
            });
            return;
        case T::PACKED_COLOR_ARRAY:
            packed(*v.get_if<PackedColorArray>(), depth, [&](const Color& x) {
                reals({x.r, x.g, x.b, x.a}, depth + 1);
            });
            return;
        }
        _out += "null";
    }

    std::string take() { return std::move(_out); }

private:
    // A negative indent means compact output and returns before the cast to size_t. An indent of 0
    // still breaks lines, but adds no spaces.
    void newline(int depth)
    {
        if (_indent < 0)
        {
            return;
        }
        _out += '\n';
        _out.append(static_cast<size_t>(_indent) * static_cast<size_t>(depth), ' ');
    }

    // Shared layout for everything written in square brackets; item(i) writes only the element
    // itself. With indent 2 at depth 0, each element follows a line break and two spaces, and the
    // closing bracket stands at the margin. An empty list stays "[]" in every mode.
    template <typename Item>
    void list(size_t n, int depth, Item item)
    {
        _out += '[';
        for (size_t i = 0; i < n; ++i)
        {
            if (i > 0)
            {
                _out += ',';
            }
            newline(depth + 1);
            item(i);
        }
        if (n > 0)
        {
            newline(depth);
        }
        _out += ']';
    }

    template <typename T, typename Item>
    void packed(const std::vector<T>& items, int depth, Item item)
    {
        list(items.size(), depth, [&](size_t i) { item(items[i]); });
    }

    // The pointer refers to the caller's temporary list, which lives until this call ends; list()
    // uses it only within that time.
    void reals(std::initializer_list<double> parts, int depth)
    {
        const double* p = parts.begin();
        list(parts.size(), depth, [&](size_t i) { write_real(_out, p[i]); });
    }

    void ints(std::initializer_list<int64_t> parts, int depth)
    {
        const int64_t* p = parts.begin();
        list(parts.size(), depth, [&](size_t i) { write_int(_out, p[i]); });
    }

    void object(const Dictionary& d, int depth)
    {
        _out += '{';
        bool first = true;
        for (const Dictionary::Entry& e : d)
        {
            if (!first)
            {
                _out += ',';
            }
            first = false;
            newline(depth + 1);
            // JSON names must be strings. A string key is written directly, and a key of another
            // type goes through stringify().
            if (const std::string* s = e.first.get_if<std::string>())
            {
                append_quoted(_out, *s);
            }
            else
            {
                append_quoted(_out, e.first.stringify());
            }
            _out += _indent < 0 ? ":" : ": ";
            value(e.second, depth + 1);
        }
        if (!d.empty())
        {
            newline(depth);
        }
        _out += '}';
    }

    int _indent;
    std::string _out;
};

}  // namespace

bool json_too_deep(std::string_view text)
{
    return too_deep_offset(text) < text.size();
}

JsonParseResult parse_json(std::string_view text)
{
    JsonParseResult result;
    VariantSax sax;
    bool ok = false;
    // The declared contract is not to throw, so a standard exception leaving the parser is turned
    // into a message.
    try
    {
        ok = nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &sax);
    }
    catch (const std::exception& ex)
    {
        result.message = std::string("JSON-Fehler: ") + ex.what();
        return result;
    }
    if (!ok)
    {
        // Checked first because a nesting stop leaves no error text or position. The reader does
        // not record where it stopped, so the text is scanned again to find the bracket.
        if (sax.too_deep())
        {
            result.message = "JSON-Fehler in " + position_text(text, too_deep_offset(text)) +
                             ": Verschachtelung tiefer als " + std::to_string(JSON_MAX_DEPTH);
        }
        else
        {
            // The library counts the bytes read, so the faulty byte is the last one of them.
            const size_t offset = sax.error_position() > 0 ? sax.error_position() - 1 : 0;
            result.message =
                "JSON-Fehler in " + position_text(text, offset) + ": " + library_reason(sax.error());
        }
        return result;
    }
    result.ok = true;
    result.value = sax.take_root();
    return result;
}

std::string to_json(const Variant& value, int indent)
{
    JsonWriter writer(indent);
    writer.value(value, 0);
    return writer.take();
}

}  // namespace engine
