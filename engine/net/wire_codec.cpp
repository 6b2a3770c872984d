// The tagged binary form of Variants and remote-call packets.
#include "engine/net/wire_codec.h"

#include "engine/core/string_utils.h"

#include <bit>
#include <cstring>

namespace engine {
namespace {

// --- Writing ---

// Numbers go out little-endian; on a little-endian machine that is their memory form, copied whole.
constexpr bool NATIVE_LITTLE = std::endian::native == std::endian::little;

// Appends one byte. The tag, kind, mode and one-byte lengths go through here; wider integers take
// put_le() for a fixed byte order.
void put_u8(std::vector<uint8_t>& out, uint8_t v)
{
    out.push_back(v);
}

// Appends an unsigned integer low byte first, the same on any host: the uint32_t 0x01020304 goes
// out as 04 03 02 01. `U` must be unsigned so that the shifts below are well defined; signed
// callers cast first, and Reader::le() is the inverse.
template <class U>
void put_le(std::vector<uint8_t>& out, U v)
{
    uint8_t bytes[sizeof(U)];
    // Both branches must yield identical bytes; the memcpy is just the case where memory order
    // already equals wire order.
    if constexpr (NATIVE_LITTLE)
    {
        std::memcpy(bytes, &v, sizeof(U));
    }
    else
    {
        for (size_t i = 0; i < sizeof(U); ++i)
        {
            bytes[i] = static_cast<uint8_t>(v >> (8 * i));
        }
    }
    out.insert(out.end(), bytes, bytes + sizeof(U));
}

// The fixed-width wrappers convert the argument to the wire width before put_le() deduces `U`, so
// the type a caller happens to hold cannot change how many bytes are written.
void put_u16(std::vector<uint8_t>& out, uint16_t v)
{
    put_le(out, v);
}

void put_u32(std::vector<uint8_t>& out, uint32_t v)
{
    put_le(out, v);
}

void put_u64(std::vector<uint8_t>& out, uint64_t v)
{
    put_le(out, v);
}

// Sends the eight bytes of the double's bit pattern, so nothing is rounded, and the integer path
// takes care of byte order.
void put_f64(std::vector<uint8_t>& out, double v)
{
    put_u64(out, std::bit_cast<uint64_t>(v));
}

void put_f32(std::vector<uint8_t>& out, float v)
{
    put_u32(out, std::bit_cast<uint32_t>(v));
}

/// `n` reals in a row (the components of a vector, basis or transform), as one block.
void put_f64s(std::vector<uint8_t>& out, const double* values, size_t n)
{
    // The block copy gives the same bytes as calling put_f64() for each value, so the reader need
    // not know which branch wrote them.
    if constexpr (NATIVE_LITTLE)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(values);
        out.insert(out.end(), bytes, bytes + n * sizeof(double));
    }
    else
    {
        for (size_t i = 0; i < n; ++i)
        {
            put_f64(out, values[i]);
        }
    }
}

// Writes a u32 byte length, then the raw bytes without a terminator: "ab" becomes 02 00 00 00 61
// 62. The length counts bytes, not characters. The text is not checked here, but Reader::text()
// refuses anything that is not valid UTF-8.
void put_string(std::vector<uint8_t>& out, std::string_view s)
{
    put_u32(out, static_cast<uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// Takes 16 bytes, the item size that decode_body() passes to read_packed() for packed Vector2
// arrays. The two must change together.
void put_vec2(std::vector<uint8_t>& out, const Vector2& v)
{
    put_f64(out, v.x);
    put_f64(out, v.y);
}

void put_vec3(std::vector<uint8_t>& out, const Vector3& v)
{
    // Gathers the components into one array so that put_f64s() can append them as a single 24-byte
    // block.
    const double xyz[3] = {v.x, v.y, v.z};
    put_f64s(out, xyz, 3);
}

// Four doubles, 32 bytes, in the order r, g, b, a that Reader::color() reads back.
void put_color(std::vector<uint8_t>& out, const Color& c)
{
    put_f64(out, c.r);
    put_f64(out, c.g);
    put_f64(out, c.b);
    put_f64(out, c.a);
}

void put_basis(std::vector<uint8_t>& out, const Basis& b)
{
    // Order on the wire is all of b.x, then b.y, then b.z, 72 bytes in total. Reader::basis() and
    // the transform case of encode() depend on the same order.
    const double columns[9] = {b.x.x, b.x.y, b.x.z, b.y.x, b.y.y, b.y.z, b.z.x, b.z.y, b.z.z};
    put_f64s(out, columns, 9);
}

// Item count in front of every container and packed array, always four bytes wide, because
// Reader::count() reads a u32.
void put_count(std::vector<uint8_t>& out, size_t n)
{
    put_u32(out, static_cast<uint32_t>(n));
}

// Writes the type tag, then a body whose layout depends on the tag; containers recurse, so each
// nested value carries its own tag. INT 5 takes nine bytes: the tag, then 05 and seven zeros. A
// new Variant type needs a case both here and in decode_body(), with fields in the same order.
void encode(const Variant& v, std::vector<uint8_t>& out)
{
    using T = Variant::Type;
    const T type = v.type();
    // The tag is the enumerator's numeric value, so renumbering Variant::Type changes the wire
    // format.
    put_u8(out, static_cast<uint8_t>(type));
    switch (type)
    {
    case T::NIL:
        break;
    case T::BOOL:
        put_u8(out, *v.get_if<bool>() ? 1 : 0);
        break;
    case T::INT:
        // The cast to unsigned keeps the two's complement bits, so -1 travels as eight FF bytes
        // and the decoder's cast back restores it.
        put_u64(out, static_cast<uint64_t>(*v.get_if<int64_t>()));
        break;
    case T::FLOAT:
        put_f64(out, *v.get_if<double>());
        break;
    case T::STRING:
        put_string(out, *v.get_if<std::string>());
        break;
    case T::VECTOR2:
        put_vec2(out, *v.get_if<Vector2>());
        break;
    case T::VECTOR2I:
    {
        const Vector2i& p = *v.get_if<Vector2i>();
        put_u32(out, static_cast<uint32_t>(p.x));
        put_u32(out, static_cast<uint32_t>(p.y));
        break;
    }
    case T::VECTOR3:
        put_vec3(out, *v.get_if<Vector3>());
        break;
    case T::VECTOR3I:
    {
        const Vector3i& p = *v.get_if<Vector3i>();
        put_u32(out, static_cast<uint32_t>(p.x));
        put_u32(out, static_cast<uint32_t>(p.y));
        put_u32(out, static_cast<uint32_t>(p.z));
        break;
    }
    case T::QUATERNION:
    {
        const Quaternion& q = *v.get_if<Quaternion>();
        put_f64(out, q.x);
        put_f64(out, q.y);
        put_f64(out, q.z);
        put_f64(out, q.w);
        break;
    }
    case T::BASIS:
        put_basis(out, *v.get_if<Basis>());
        break;
    case T::TRANSFORM3D:
    {
        const Transform3D& t = *v.get_if<Transform3D>();
        const Basis& b = t.basis;
        // Nine basis values followed by the origin, 96 bytes in one block. It matches a
        // put_basis() followed by a put_vec3(), which is how the decoder reads it: basis() first,
        // then vec3().
        const double parts[12] = {b.x.x, b.x.y, b.x.z, b.y.x,      b.y.y,      b.y.z,
                                  b.z.x, b.z.y, b.z.z, t.origin.x, t.origin.y, t.origin.z};
        put_f64s(out, parts, 12);
        break;
    }
    case T::AABB:
    {
        const AABB& b = *v.get_if<AABB>();
        put_vec3(out, b.position);
        put_vec3(out, b.size);
        break;
    }
    case T::RECT2:
    {
        const Rect2& r = *v.get_if<Rect2>();
        put_vec2(out, r.position);
        put_vec2(out, r.size);
        break;
    }
    case T::COLOR:
        put_color(out, *v.get_if<Color>());
        break;
    case T::PLANE:
    {
        const Plane& p = *v.get_if<Plane>();
        put_vec3(out, p.normal);
        put_f64(out, p.d);
        break;
    }
    case T::ARRAY:
    {
        const Array& a = *v.get_if<Array>();
        // The count is the number of items, not bytes. Items vary in size, so the end of the array
        // is found only by decoding each of them.
        put_count(out, a.size());
        for (const Variant& item : a)
        {
            encode(item, out);
        }
        break;
    }
    case T::DICTIONARY:
    {
        const Dictionary& d = *v.get_if<Dictionary>();
        // Counts key/value pairs, so twice as many encoded values follow. Each key goes directly
        // before its value.
        put_count(out, d.size());
        for (const auto& [key, value] : d)
        {
            encode(key, out);
            encode(value, out);
        }
        break;
    }
    case T::PACKED_BYTE_ARRAY:
    {
        const PackedByteArray& a = *v.get_if<PackedByteArray>();
        // Packed arrays carry one tag for the whole array and none per item, which is why the
        // decoder needs a fixed item layout for each packed type.
        put_count(out, a.size());
        out.insert(out.end(), a.begin(), a.end());
        break;
    }
    case T::PACKED_INT32_ARRAY:
    {
        const PackedInt32Array& a = *v.get_if<PackedInt32Array>();
        put_count(out, a.size());
        for (int32_t x : a)
        {
            put_u32(out, static_cast<uint32_t>(x));
        }
        break;
    }
    case T::PACKED_INT64_ARRAY:
    {
        const PackedInt64Array& a = *v.get_if<PackedInt64Array>();
        put_count(out, a.size());
        for (int64_t x : a)
        {
            put_u64(out, static_cast<uint64_t>(x));
        }
        break;
    }
    case T::PACKED_FLOAT32_ARRAY:
    {
        const PackedFloat32Array& a = *v.get_if<PackedFloat32Array>();
        put_count(out, a.size());
        for (float x : a)
        {
            put_f32(out, x);
        }
        break;
    }
    case T::PACKED_FLOAT64_ARRAY:
    {
        const PackedFloat64Array& a = *v.get_if<PackedFloat64Array>();
        put_count(out, a.size());
        for (double x : a)
        {
            put_f64(out, x);
        }
        break;
    }
    case T::PACKED_STRING_ARRAY:
    {
        const PackedStringArray& a = *v.get_if<PackedStringArray>();
        put_count(out, a.size());
        for (const std::string& s : a)
        {
            put_string(out, s);
        }
        break;
    }
    case T::PACKED_VECTOR2_ARRAY:
    {
        const PackedVector2Array& a = *v.get_if<PackedVector2Array>();
        put_count(out, a.size());
        for (const Vector2& x : a)
        {
            put_vec2(out, x);
        }
        break;
    }
    case T::PACKED_VECTOR3_ARRAY:
    {
        const PackedVector3Array& a = *v.get_if<PackedVector3Array>();
        put_count(out, a.size());
        for (const Vector3& x : a)
        {
            put_vec3(out, x);
        }
        break;
    }
    case T::PACKED_COLOR_ARRAY:
    {
        const PackedColorArray& a = *v.get_if<PackedColorArray>();
        put_count(out, a.size());
        for (const Color& x : a)
        {
            put_color(out, x);
        }
        break;
    }
    }
}

// --- Reading ---

/// Cursor over untrusted bytes. Every read checks the bytes left; the first failure sticks, so callers
/// check `failed()` once after a group of reads.
class Reader
{
public:
    // Keeps a view, not a copy: the bytes must outlive the reader. Decoded strings are copied out,
    // so the results do not depend on the buffer.
    explicit Reader(std::span<const uint8_t> bytes)
        : _bytes(bytes)
    {
    }

    [[nodiscard]] bool failed() const { return _failed; }
    // Cannot wrap below zero, because `_pos` moves forward only after need() has confirmed that
    // the bytes exist.
    [[nodiscard]] size_t left() const { return _bytes.size() - _pos; }
    [[nodiscard]] const std::string& message() const { return _message; }

    void fail(std::string_view message)
    {
        // Only the first message is kept. Later failures are mere consequences of it and would
        // hide the real cause.
        if (!_failed)
        {
            _failed = true;
            _message = message;
        }
    }

    // Gate in front of every read. After a failure it refuses even requests that would fit, so no
    // later read consumes bytes or returns packet data.
    bool need(size_t n)
    {
        if (_failed)
        {
            return false;
        }
        // Compares against the remainder instead of adding `n` to the position, so a huge `n`
        // cannot overflow the test.
        if (n > left())
        {
            fail("Paket zu kurz");
            return false;
        }
        return true;
    }

    // Returns 0 on failure, which is also a legal byte. Callers must ask failed() before they give
    // a zero any meaning.
    uint8_t u8()
    {
        if (!need(1))
        {
            return 0;
        }
        return _bytes[_pos++];
    }

    template <class U>
    U le()
    {
        if (!need(sizeof(U)))
        {
            return 0;
        }
        U v = 0;
        if constexpr (NATIVE_LITTLE)
        {
            // The position can fall on any byte offset, so the value is copied out rather than
            // read through a cast pointer, which would need alignment.
            std::memcpy(&v, _bytes.data() + _pos, sizeof(U));
        }
        else
        {
            for (size_t i = 0; i < sizeof(U); ++i)
            {
                // The byte is widened to `U` before the shift; as a plain int, shifting by 32 or
                // more for a 64-bit value would be undefined. The outer cast undoes the promotion
                // to int for 16-bit values.
                v |= static_cast<U>(static_cast<U>(_bytes[_pos + i]) << (8 * i));
            }
        }
        _pos += sizeof(U);
        return v;
    }

    uint16_t u16() { return le<uint16_t>(); }
    uint32_t u32() { return le<uint32_t>(); }
    uint64_t u64() { return le<uint64_t>(); }

    /// `n` reals in a row; all zero when the bytes run out (the failure sticks).
    void f64s(double* out, size_t n)
    {
        if (!need(n * sizeof(double)))
        {
            // Callers such as vec3() and basis() build their result from the array without asking
            // failed(), so it must hold defined values here too.
            std::fill(out, out + n, 0.0);
            return;
        }
        if constexpr (NATIVE_LITTLE)
        {
            std::memcpy(out, _bytes.data() + _pos, n * sizeof(double));
            _pos += n * sizeof(double);
        }
        else
        {
            for (size_t i = 0; i < n; ++i)
            {
                out[i] = f64();
            }
        }
    }

    double f64() { return std::bit_cast<double>(u64()); }
    float f32() { return std::bit_cast<float>(u32()); }

    /// A count of items of at least `min_item_bytes` each: refused when the items cannot fit in the bytes
    /// left, so no count makes the decoder reserve more than the packet could hold.
    size_t count(size_t min_item_bytes)
    {
        // A failed read yields 0 items, so a caller's loop does nothing and its reserve asks for
        // nothing.
        const uint32_t n = u32();
        if (_failed)
        {
            return 0;
        }
        // Dividing the bytes left avoids the overflow that multiplying the count could cause. With
        // 100 bytes left and 24-byte items, 4 items pass and 5 are refused. The test for 0 guards
        // the division.
        if (min_item_bytes > 0 && n > left() / min_item_bytes)
        {
            fail("Längenangabe größer als das Paket");
            return 0;
        }
        return n;
    }

    /// UTF-8 text of `n` bytes.
    bool text(size_t n, std::string& out)
    {
        if (!need(n))
        {
            return false;
        }
        // The view points into the packet and is validated before anything is copied. On failure
        // `out` keeps its old content and the position stays put, so callers must look at the
        // return value or failed().
        const std::string_view view(reinterpret_cast<const char*>(_bytes.data() + _pos), n);
        if (!is_valid_utf8(view))
        {
            fail("Text ist kein gültiges UTF-8");
            return false;
        }
        out.assign(view);
        _pos += n;
        return true;
    }

    // The length goes through count(1), so one larger than the rest of the packet is refused
    // there; text() then sees the failure and returns false.
    bool string(std::string& out) { return text(count(1), out); }

    // Adds to a total for the whole packet, not for one container: an array of 60000 values
    // followed by one of 50000 reaches 110000 and fails against the cap of 100000. It must run
    // before the memory for the items is reserved.
    bool elements(size_t n)
    {
        _elements += n;
        if (_elements > WireLimits::MAX_ELEMENTS)
        {
            fail("Zu viele Elemente im Paket");
            return false;
        }
        return true;
    }

    Vector2 vec2()
    {
        // Separate statements fix the reading order as x, then y. After a failure the remaining
        // components become 0.0, and the caller discards the result through failed().
        Vector2 v;
        v.x = f64();
        v.y = f64();
        return v;
    }

    Vector3 vec3()
    {
        double xyz[3];
        f64s(xyz, 3);
        return Vector3{xyz[0], xyz[1], xyz[2]};
    }

    Color color()
    {
        Color c;
        c.r = f64();
        c.g = f64();
        c.b = f64();
        c.a = f64();
        return c;
    }

    Basis basis()
    {
        double c[9];
        f64s(c, 9);
        Basis b;
        b.x = Vector3{c[0], c[1], c[2]};
        b.y = Vector3{c[3], c[4], c[5]};
        b.z = Vector3{c[6], c[7], c[8]};
        return b;
    }

    /// Counts dictionary entries of the packet against their own cap.
    bool entries(size_t n)
    {
        // Kept apart from `_elements`, where each pair already counts twice. A dictionary of 20000
        // pairs passes that cap with 40000 values but fails here at 16384.
        _entries += n;
        if (_entries > WireLimits::MAX_DICTIONARY_ENTRIES)
        {
            fail("Zu viele Wörterbucheinträge im Paket");
            return false;
        }
        return true;
    }

private:
    std::span<const uint8_t> _bytes;
    // Offset of the next unread byte, never beyond the end of `_bytes`.
    size_t _pos = 0;
    size_t _elements = 0;
    size_t _entries = 0;
    bool _failed = false;
    std::string _message;
};

// Reads a count and then that many items with `read_item`. `item_bytes` must be the exact wire
// size of one item: count() uses it to prove that all items fit before memory is reserved. These
// items do not count against MAX_ELEMENTS; the bytes left are their bound.
template <class T, class ReadItem>
Variant read_packed(Reader& r, size_t item_bytes, ReadItem read_item)
{
    const size_t n = r.count(item_bytes);
    std::vector<T> items;
    if (r.failed())
    {
        return {};
    }
    items.reserve(n);
    for (size_t i = 0; i < n && !r.failed(); ++i)
    {
        items.push_back(read_item());
    }
    // A failure yields nil rather than the items read so far, as in the other decode cases: a
    // value is complete or absent.
    return r.failed() ? Variant() : Variant(std::move(items));
}

Variant decode(Reader& r, int depth);

/// The value of a tag already read.
Variant decode_body(Reader& r, uint8_t tag, int depth)
{
    using T = Variant::Type;
    // Checked before the cast, so the switch never sees a number outside the Variant types.
    if (tag >= Variant::TYPE_COUNT)
    {
        r.fail("Unbekannter Typ im Paket");
        return {};
    }
    switch (static_cast<T>(tag))
    {
    case T::NIL:
        return {};
    case T::BOOL:
    {
        const uint8_t b = r.u8();
        // Only 0 and 1 are accepted, the two bytes encode() writes, so a boolean has a single wire
        // form.
        if (b > 1)
        {
            r.fail("Ungültiger Wahrheitswert");
        }
        return r.failed() ? Variant() : Variant(b == 1);
    }
    case T::INT:
    {
        const int64_t v = static_cast<int64_t>(r.u64());
        return r.failed() ? Variant() : Variant(v);
    }
    case T::FLOAT:
    {
        const double v = r.f64();
        return r.failed() ? Variant() : Variant(v);
    }
    case T::STRING:
    {
        std::string s;
        return r.string(s) ? Variant(std::move(s)) : Variant();
    }
    case T::VECTOR2:
    {
        const Vector2 v = r.vec2();
        return r.failed() ? Variant() : Variant(v);
    }
    case T::VECTOR2I:
    {
        Vector2i v;
        v.x = static_cast<int32_t>(r.u32());
        v.y = static_cast<int32_t>(r.u32());
        return r.failed() ? Variant() : Variant(v);
    }
    case T::VECTOR3:
    {
        const Vector3 v = r.vec3();
        return r.failed() ? Variant() : Variant(v);
    }
    case T::VECTOR3I:
    {
        Vector3i v;
        v.x = static_cast<int32_t>(r.u32());
        v.y = static_cast<int32_t>(r.u32());
        v.z = static_cast<int32_t>(r.u32());
        return r.failed() ? Variant() : Variant(v);
    }
    case T::QUATERNION:
    {
        Quaternion q;
        q.x = r.f64();
        q.y = r.f64();
        q.z = r.f64();
        q.w = r.f64();
        return r.failed() ? Variant() : Variant(q);
    }
    case T::BASIS:
    {
        const Basis b = r.basis();
        return r.failed() ? Variant() : Variant(b);
    }
    case T::TRANSFORM3D:
    {
        Transform3D t;
        t.basis = r.basis();
        t.origin = r.vec3();
        return r.failed() ? Variant() : Variant(t);
    }
    case T::AABB:
    {
        AABB b;
        b.position = r.vec3();
        b.size = r.vec3();
        return r.failed() ? Variant() : Variant(b);
    }
    case T::RECT2:
    {
        Rect2 rect;
        rect.position = r.vec2();
        rect.size = r.vec2();
        return r.failed() ? Variant() : Variant(rect);
    }
    case T::COLOR:
    {
        const Color c = r.color();
        return r.failed() ? Variant() : Variant(c);
    }
    case T::PLANE:
    {
        Plane p;
        p.normal = r.vec3();
        p.d = r.f64();
        return r.failed() ? Variant() : Variant(p);
    }
    case T::ARRAY:
    case T::DICTIONARY:
    {
        // Limits the recursion between decode() and decode_body(), and so the stack a packet can
        // use. The outermost container arrives with depth 0, so 64 nested containers pass and the
        // 65th is refused. Scalars inside the 64th are still read, as only containers are tested.
        if (depth >= WireLimits::MAX_DEPTH)
        {
            r.fail("Zu tief verschachtelt");
            return {};
        }
        const bool dict = tag == static_cast<uint8_t>(T::DICTIONARY);
        // Every value takes at least its tag byte; an entry of a dictionary at least two.
        const size_t n = r.count(dict ? 2 : 1);
        // Both totals are charged before any item is read or reserved. If count() failed, `n` is
        // 0, these tests add nothing, the loops are skipped, and the failed() test at the end
        // returns nil.
        if (!r.elements(dict ? 2 * n : n) || (dict && !r.entries(n)))
        {
            return {};
        }
        if (dict)
        {
            Dictionary d;
            for (size_t i = 0; i < n && !r.failed(); ++i)
            {
                // Key and value are read in two statements because the order matters on the wire;
                // as arguments of one call, their evaluation order would be unspecified.
                Variant key = decode(r, depth + 1);
                Variant value = decode(r, depth + 1);
                // Stores the pair only when both halves decoded; otherwise a nil standing for a
                // failed read would enter the dictionary.
                if (!r.failed())
                {
                    d.set(key, std::move(value));
                }
            }
            return r.failed() ? Variant() : Variant(std::move(d));
        }
        Array a;
        a.reserve(n);
        for (size_t i = 0; i < n && !r.failed(); ++i)
        {
            a.push_back(decode(r, depth + 1));
        }
        return r.failed() ? Variant() : Variant(std::move(a));
    }
    case T::PACKED_BYTE_ARRAY:
        return read_packed<uint8_t>(r, 1, [&] { return r.u8(); });
    case T::PACKED_INT32_ARRAY:
        return read_packed<int32_t>(r, 4, [&] { return static_cast<int32_t>(r.u32()); });
    case T::PACKED_INT64_ARRAY:
        return read_packed<int64_t>(r, 8, [&] { return static_cast<int64_t>(r.u64()); });
    case T::PACKED_FLOAT32_ARRAY:
        return read_packed<float>(r, 4, [&] { return r.f32(); });
    case T::PACKED_FLOAT64_ARRAY:
        return read_packed<double>(r, 8, [&] { return r.f64(); });
    case T::PACKED_STRING_ARRAY:
    {
        // Each string takes at least its four-byte length. Strings are also charged to the element
        // total, because even an empty one costs a whole string object in memory, more than its
        // few bytes in the packet.
        const size_t n = r.count(4);
        if (!r.elements(n))
        {
            return {};
        }
        PackedStringArray items;
        items.reserve(n);
        for (size_t i = 0; i < n && !r.failed(); ++i)
        {
            std::string s;
            if (r.string(s))
            {
                items.push_back(std::move(s));
            }
        }
        return r.failed() ? Variant() : Variant(std::move(items));
    }
    case T::PACKED_VECTOR2_ARRAY:
        return read_packed<Vector2>(r, 16, [&] { return r.vec2(); });
    case T::PACKED_VECTOR3_ARRAY:
        return read_packed<Vector3>(r, 24, [&] { return r.vec3(); });
    case T::PACKED_COLOR_ARRAY:
        return read_packed<Color>(r, 32, [&] { return r.color(); });
    }
    // Reached by a tag below TYPE_COUNT that has no case above, so a type added to Variant but not
    // to this switch is refused instead of being read as nil.
    r.fail("Unbekannter Typ im Paket");
    return {};
}

Variant decode(Reader& r, int depth)
{
    // The tag is usable only after the failed() test below, since a read past the end also returns
    // 0.
    const uint8_t tag = r.u8();
    if (r.failed())
    {
        return {};
    }
    return decode_body(r, tag, depth);
}

/// Decodes one value into `slot`. A slot that already holds a value of the same boxed kind (a transform or
/// basis of the previous call) is overwritten in place, so a stream of pose calls allocates nothing.
void decode_into(Reader& r, Variant& slot, int depth)
{
    using T = Variant::Type;
    const uint8_t tag = r.u8();
    if (r.failed())
    {
        slot = Variant();
        return;
    }
    if (tag == static_cast<uint8_t>(T::TRANSFORM3D))
    {
        // Decodes into a local first, so the slot never holds a half-read transform: it ends up
        // with the complete value or nil. Only top-level arguments come this way; a transform
        // inside an Array or Dictionary goes through decode() and is built anew.
        Transform3D t;
        t.basis = r.basis();
        t.origin = r.vec3();
        if (r.failed())
        {
            slot = Variant();
        }
        else if (Transform3D* held = slot.get_if<Transform3D>())
        {
            *held = t;
        }
        else
        {
            slot = Variant(t);
        }
        return;
    }
    if (tag == static_cast<uint8_t>(T::BASIS))
    {
        const Basis b = r.basis();
        if (r.failed())
        {
            slot = Variant();
        }
        else if (Basis* held = slot.get_if<Basis>())
        {
            *held = b;
        }
        else
        {
            slot = Variant(b);
        }
        return;
    }
    // All other types replace the slot's value. The tag is already consumed, hence decode_body()
    // and not decode().
    slot = decode_body(r, tag, depth);
}

// Runs before a Reader exists, so an oversized packet is refused without touching its content.
// Exactly MAX_PACKET_BYTES still passes. On success `result` is left alone, and its `ok` stays
// false until the whole decode has finished.
bool check_size(size_t size, WireDecodeResult& result)
{
    if (size > WireLimits::MAX_PACKET_BYTES)
    {
        result.ok = false;
        result.message = "Paket zu groß";
        return false;
    }
    return true;
}

}  // namespace

// Does not clear `out`, unlike wire_encode_call(), so several values can be appended to one
// buffer.
void wire_encode_variant(const Variant& value, std::vector<uint8_t>& out)
{
    encode(value, out);
}

Variant wire_decode_variant(std::span<const uint8_t> bytes, WireDecodeResult& result)
{
    // Clears the outcome of an earlier decode, so a reused result cannot carry over an old `ok` or
    // message.
    result = {};
    if (!check_size(bytes.size(), result))
    {
        return {};
    }
    Reader r(bytes);
    Variant v = decode(r, 0);
    // A value that ends early is an error too: the bytes must be used up exactly. The check needs
    // a successful decode, because after a failure the leftover bytes mean nothing.
    if (!r.failed() && r.left() != 0)
    {
        r.fail("Überzählige Bytes am Paketende");
    }
    if (r.failed())
    {
        result.message = r.message();
        return {};
    }
    result.ok = true;
    return v;
}

// Layout: kind, mode, sequence (one mode only), path length and path, method length and method,
// argument count, tagged arguments. A RELIABLE call to path "A/B", method "f", without arguments
// takes 1+1+2+3+1+1+1 = 10 bytes. wire_decode_call() reads the same order, so change both
// together.
void wire_encode_call(TransferMode mode, uint32_t sequence, std::string_view path, std::string_view method,
                      std::span<const Variant> args, std::vector<uint8_t>& out)
{
    out.clear();
    put_u8(out, static_cast<uint8_t>(PacketKind::CALL));
    put_u8(out, static_cast<uint8_t>(mode));
    // The four sequence bytes exist only in this mode; the decoder decides by the mode byte
    // whether to expect them. For the other modes `sequence` is ignored.
    if (mode == TransferMode::ORDERED_UNRELIABLE)
    {
        put_u32(out, sequence);
    }
    // The path length has 16 bits, the method length and argument count 8 bits each. Callers must
    // stay within MAX_PATH_BYTES, MAX_METHOD_BYTES and MAX_ARGS; the receiver refuses a path above
    // 1024 bytes.
    put_u16(out, static_cast<uint16_t>(path.size()));
    out.insert(out.end(), path.begin(), path.end());
    put_u8(out, static_cast<uint8_t>(method.size()));
    out.insert(out.end(), method.begin(), method.end());
    put_u8(out, static_cast<uint8_t>(args.size()));
    for (const Variant& arg : args)
    {
        encode(arg, out);
    }
}

// Fills `call` field by field while reading, so its content counts only when the result is ok.
// After a failure the path and method may still be those of the previous call, and the mode may be
// a refused number.
WireDecodeResult wire_decode_call(std::span<const uint8_t> packet, WireCall& call)
{
    WireDecodeResult result;
    if (!check_size(packet.size(), result))
    {
        return result;
    }
    Reader r(packet);
    if (r.u8() != static_cast<uint8_t>(PacketKind::CALL) && !r.failed())
    {
        r.fail("Kein Aufrufpaket");
    }
    const uint8_t mode = r.u8();
    if (!r.failed() && mode > static_cast<uint8_t>(TransferMode::ORDERED_UNRELIABLE))
    {
        r.fail("Unbekannte Übertragungsart");
    }
    call.mode = static_cast<TransferMode>(mode);
    // Must mirror the condition in wire_encode_call(), or every later field would be read four
    // bytes off. Other modes set 0, so a reused record keeps no old sequence.
    call.sequence = call.mode == TransferMode::ORDERED_UNRELIABLE ? r.u32() : 0;
    const size_t path_len = r.u16();
    if (!r.failed() && path_len > WireLimits::MAX_PATH_BYTES)
    {
        r.fail("Knotenpfad zu lang");
    }
    r.text(path_len, call.path);
    // The one-byte length cannot exceed 255, which equals MAX_METHOD_BYTES, so no separate test is
    // needed as for the path. The same holds for the argument count and MAX_ARGS.
    r.text(r.u8(), call.method);
    const size_t argc = r.failed() ? 0 : r.u8();
    // The slots of the previous call are reused, so a caller that decodes into the same record keeps its
    // boxed values' memory.
    call.args.resize(argc);
    // Stops at the first bad argument. Each argument starts at depth 0, while the element and
    // entry totals run on across all arguments, because they share one Reader.
    for (size_t i = 0; i < argc && !r.failed(); ++i)
    {
        decode_into(r, call.args[i], 0);
    }
    if (!r.failed() && r.left() != 0)
    {
        r.fail("Überzählige Bytes am Paketende");
    }
    if (r.failed())
    {
        // Drops the arguments decoded before the failure, so no partial list is left behind. The
        // slots' values go with them, and the next call builds its own again.
        call.args.clear();
        result.message = r.message();
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace engine
