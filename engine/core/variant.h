// Variant: the dynamic value of the engine (nil, bool, int, real, string, math types, arrays, dictionaries).
#pragma once

#include "engine/math/aabb.h"
#include "engine/math/basis.h"
#include "engine/math/color.h"
#include "engine/math/plane.h"
#include "engine/math/quaternion.h"
#include "engine/math/rect2.h"
#include "engine/math/transform3d.h"
#include "engine/math/vector2.h"
#include "engine/math/vector3.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace engine {

class Variant;
class Array;
class Dictionary;

using PackedByteArray = std::vector<uint8_t>;
using PackedInt32Array = std::vector<int32_t>;
using PackedInt64Array = std::vector<int64_t>;
using PackedFloat32Array = std::vector<float>;
using PackedFloat64Array = std::vector<double>;
using PackedStringArray = std::vector<std::string>;
using PackedVector2Array = std::vector<Vector2>;
using PackedVector3Array = std::vector<Vector3>;
using PackedColorArray = std::vector<Color>;

/// Result of parsing the text form of a Variant.
struct VariantParseResult
{
    bool ok = false;
    std::string message;      ///< what was wrong and where ("... (Position 12)", 1-based), when not ok
    std::string reason;       ///< the message without the position, for callers that name lines themselves
    size_t error_offset = 0;  ///< byte offset of the fault in the parsed text, when not ok
};

/// Deepest nesting of arrays and dictionaries the text parser accepts.
inline constexpr int VARIANT_TEXT_MAX_DEPTH = 128;

/// A dynamic value. Integers and reals are kept apart everywhere: `30` and `30.0` differ in type,
/// compare unequal, hash apart and print differently.
class Variant
{
public:
    enum class Type
    {
        NIL = 0,
        BOOL = 1,
        INT = 2,
        FLOAT = 3,
        STRING = 4,
        VECTOR2 = 5,
        VECTOR2I = 6,
        VECTOR3 = 7,
        VECTOR3I = 8,
        QUATERNION = 9,
        BASIS = 10,
        TRANSFORM3D = 11,
        AABB = 12,
        RECT2 = 13,
        COLOR = 14,
        PLANE = 15,
        ARRAY = 16,
        DICTIONARY = 17,
        PACKED_BYTE_ARRAY = 18,
        PACKED_INT32_ARRAY = 19,
        PACKED_INT64_ARRAY = 20,
        PACKED_FLOAT32_ARRAY = 21,
        PACKED_FLOAT64_ARRAY = 22,
        PACKED_STRING_ARRAY = 23,
        PACKED_VECTOR2_ARRAY = 24,
        PACKED_VECTOR3_ARRAY = 25,
        PACKED_COLOR_ARRAY = 26,
    };
    static constexpr int TYPE_COUNT = 27;

    Variant() = default;
    Variant(std::nullptr_t) {}
    Variant(bool v);
    /// Every integral type becomes INT.
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) Variant(T v)
        : Variant(static_cast<int64_t>(v), IntTag{})
    {
    }
    /// Every floating type becomes FLOAT.
    template <typename T>
    requires std::is_floating_point_v<T> Variant(T v)
        : Variant(static_cast<double>(v), FloatTag{})
    {
    }
    /// Pointers other than strings would silently become BOOL; refuse them at compile time.
    template <typename T>
    Variant(T*) = delete;
    Variant(const char* v);
    Variant(std::string_view v);
    Variant(std::string v);
    Variant(const Vector2& v);
    Variant(const Vector2i& v);
    Variant(const Vector3& v);
    Variant(const Vector3i& v);
    Variant(const Quaternion& v);
    Variant(const Basis& v);
    Variant(const Transform3D& v);
    Variant(const AABB& v);
    Variant(const Rect2& v);
    Variant(const Color& v);
    Variant(const Plane& v);
    Variant(Array v);
    Variant(Dictionary v);
    Variant(PackedByteArray v);
    Variant(PackedInt32Array v);
    Variant(PackedInt64Array v);
    Variant(PackedFloat32Array v);
    Variant(PackedFloat64Array v);
    Variant(PackedStringArray v);
    Variant(PackedVector2Array v);
    Variant(PackedVector3Array v);
    Variant(PackedColorArray v);

    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    ~Variant();

    [[nodiscard]] Type type() const;
    [[nodiscard]] bool is_nil() const { return type() == Type::NIL; }
    /// INT or FLOAT.
    [[nodiscard]] bool is_number() const;
    /// Lower-case type name as used in messages: "nil", "bool", "int", "float", "String", "Vector3", "Array",
    /// ...
    [[nodiscard]] static std::string_view type_name(Type type);

    /// Typed access: pointer to the stored value when the type matches exactly, else null.
    template <typename T>
    [[nodiscard]] const T* get_if() const;
    template <typename T>
    [[nodiscard]] T* get_if();

    // Lenient conversions for reading untrusted data; each returns `fallback` when the value does not
    // convert.
    /// BOOL as is; INT/FLOAT non-zero; else fallback.
    [[nodiscard]] bool as_bool(bool fallback = false) const;
    /// INT as is; FLOAT truncated toward zero (clamped to the int64 range, NaN gives fallback); BOOL 0/1;
    /// else fallback.
    [[nodiscard]] int64_t as_int(int64_t fallback = 0) const;
    /// FLOAT as is; INT converted; BOOL 0/1; else fallback.
    [[nodiscard]] double as_float(double fallback = 0.0) const;
    /// STRING as is; else fallback (use stringify() for a display text of any value).
    [[nodiscard]] std::string as_string(std::string_view fallback = {}) const;
    [[nodiscard]] Vector2 as_vector2(const Vector2& fallback = {}) const;
    [[nodiscard]] Vector3 as_vector3(const Vector3& fallback = {}) const;
    [[nodiscard]] Color as_color(const Color& fallback = {}) const;
    [[nodiscard]] Transform3D as_transform(const Transform3D& fallback = {}) const;
    /// ARRAY as is; else an empty array.
    [[nodiscard]] Array as_array() const;
    /// DICTIONARY as is; else an empty dictionary.
    [[nodiscard]] Dictionary as_dictionary() const;

    /// Text form used in config files and logs: strings quoted with escapes, integers bare, reals always with
    /// a decimal point or exponent ("30.0", "1e+300", "inf", "-inf", "nan"), true/false/null, [a, b] arrays,
    /// {"k": v} dictionaries, math types as constructors ("Vector3(1.0, 2.0, 3.0)"), packed arrays as
    /// "PackedInt32Array(1, 2)".
    ///
    /// Details:
    /// - Reals use the shortest digits that read back to the same double ("0.1", "1e-07"); ".0" is added when
    ///   those digits hold neither a point nor an exponent. NaN prints as "nan" whatever its sign bit.
    /// - Strings escape \" \\ \n \t \r \b \f, other control characters and DEL as \u00XX; valid UTF-8 passes
    ///   through; a byte that is not part of valid UTF-8 is written as \xHH, which reads back as that byte,
    ///   so every string survives a round trip and the text itself stays valid UTF-8.
    /// - Component order of the constructor forms: Vector2(x, y), Vector2i(x, y), Vector3(x, y, z),
    ///   Vector3i(x, y, z), Quaternion(x, y, z, w), Basis(x.x, x.y, x.z, y.x, y.y, y.z, z.x, z.y, z.z) (the
    ///   column axes in turn), Transform3D(the nine basis numbers as in Basis, then origin x, y, z),
    ///   AABB(position x, y, z, size x, y, z), Rect2(position x, y, size x, y), Color(r, g, b, a),
    ///   Plane(normal x, y, z, d).
    /// - Packed arrays list their items flat: PackedVector2Array(x0, y0, x1, y1), PackedVector3Array(x0, y0,
    ///   z0, ...), PackedColorArray(r0, g0, b0, a0, ...); PackedFloat32Array items use the shortest digits of
    ///   the float.
    [[nodiscard]] std::string to_text() const;
    /// Display form (as a player or log line shows it): strings without quotes, everything else as to_text().
    [[nodiscard]] std::string stringify() const;
    /// Parses the text form; `result.ok` false with a message on bad input (nothing thrown).
    /// White space (space, tab, CR, LF) is allowed around every token. Reading is lenient where it loses
    /// nothing: integers are accepted for real components ("Vector3(1, 2, 3)") and a trailing comma before a
    /// closing bracket is ignored. Bounded: nesting deeper than VARIANT_TEXT_MAX_DEPTH, integers outside
    /// int64, reals outside double (or float for PackedFloat32Array), invalid UTF-8 or raw control characters
    /// in strings and lone surrogate escapes are errors. Returns nil when not ok.
    static Variant from_text(std::string_view text, VariantParseResult& result);
    /// Parses one value at the start of text (after optional white space) and stops behind it;
    /// `consumed` is the number of bytes used, so callers can read values embedded in larger texts.
    static Variant from_text_prefix(std::string_view text, size_t& consumed, VariantParseResult& result);

    /// Strict equality: same type and equal content (INT 30 != FLOAT 30.0; reals compare exactly, NaN ==
    /// NaN).
    bool operator==(const Variant& other) const;
    /// Equal values hash equal. The hash starts from a secret seed drawn once per process, so keys chosen
    /// by a peer cannot be made to collide; it is not stable between runs and is never stored.
    [[nodiscard]] size_t hash() const;

private:
    struct IntTag
    {
    };
    struct FloatTag
    {
    };
    Variant(int64_t v, IntTag);
    Variant(double v, FloatTag);

    // Large and recursive members live on the heap so a Variant stays small; copies are deep.
    using Storage =
        std::variant<std::monostate, bool, int64_t, double, std::string, Vector2, Vector2i, Vector3, Vector3i,
                     Quaternion, std::unique_ptr<Basis>, std::unique_ptr<Transform3D>, std::unique_ptr<AABB>,
                     Rect2, Color, std::unique_ptr<Plane>, std::unique_ptr<Array>,
                     std::unique_ptr<Dictionary>, std::unique_ptr<PackedByteArray>,
                     std::unique_ptr<PackedInt32Array>, std::unique_ptr<PackedInt64Array>,
                     std::unique_ptr<PackedFloat32Array>, std::unique_ptr<PackedFloat64Array>,
                     std::unique_ptr<PackedStringArray>, std::unique_ptr<PackedVector2Array>,
                     std::unique_ptr<PackedVector3Array>, std::unique_ptr<PackedColorArray>>;
    Storage _data;
};

/// An ordered list of values with value semantics (copies are deep).
class Array
{
public:
    Array() = default;
    Array(std::initializer_list<Variant> items);
    explicit Array(std::vector<Variant> items);

    [[nodiscard]] size_t size() const;
    void reserve(size_t n);
    [[nodiscard]] bool empty() const;
    void clear();
    void push_back(Variant value);
    void resize(size_t n);
    void insert(size_t index, Variant value);
    /// Removes the item at index; out of range does nothing.
    void remove_at(size_t index);
    /// Index of the first equal item, or -1.
    [[nodiscard]] int64_t find(const Variant& value) const;
    [[nodiscard]] bool has(const Variant& value) const;

    Variant& operator[](size_t index);
    const Variant& operator[](size_t index) const;
    /// The item at index, or nil when out of range (safe for untrusted data).
    [[nodiscard]] Variant get(size_t index) const;

    [[nodiscard]] std::vector<Variant>::iterator begin();
    [[nodiscard]] std::vector<Variant>::iterator end();
    [[nodiscard]] std::vector<Variant>::const_iterator begin() const;
    [[nodiscard]] std::vector<Variant>::const_iterator end() const;
    [[nodiscard]] const std::vector<Variant>& items() const;

    bool operator==(const Array& other) const;

private:
    std::vector<Variant> _items;
};

/// A map from values to values that keeps insertion order, with hashed lookup. Copies are deep.
class Dictionary
{
public:
    using Entry = std::pair<Variant, Variant>;

    Dictionary() = default;
    Dictionary(std::initializer_list<Entry> entries);

    [[nodiscard]] size_t size() const;
    [[nodiscard]] bool empty() const;
    void clear();
    [[nodiscard]] bool has(const Variant& key) const;
    /// The value under key, or `fallback` when absent.
    [[nodiscard]] Variant get(const Variant& key, const Variant& fallback) const;
    [[nodiscard]] Variant get(const Variant& key) const;
    /// Pointer to the stored value, or null when absent.
    [[nodiscard]] const Variant* find(const Variant& key) const;
    [[nodiscard]] Variant* find(const Variant& key);
    /// Sets the value; a new key goes to the end, an existing one keeps its place.
    void set(const Variant& key, Variant value);
    /// Inserts nil when absent (like set) and returns the stored value.
    Variant& operator[](const Variant& key);
    /// Removes key; returns whether it was there. Later keys keep their order.
    bool erase(const Variant& key);
    [[nodiscard]] Array keys() const;
    [[nodiscard]] Array values() const;

    [[nodiscard]] std::vector<Entry>::const_iterator begin() const;
    [[nodiscard]] std::vector<Entry>::const_iterator end() const;
    [[nodiscard]] const std::vector<Entry>& entries() const;

    /// Equal when both hold the same keys with equal values (order is not compared).
    bool operator==(const Dictionary& other) const;

private:
    std::vector<Entry> _entries;
    std::unordered_map<size_t, std::vector<size_t>> _index;  ///< key hash -> entry indices
};

/// Hash functor so Variants can key std containers.
struct VariantHash
{
    size_t operator()(const Variant& v) const { return v.hash(); }
};

namespace detail {

/// Alternatives that Variant keeps behind a unique_ptr.
template <typename T>
inline constexpr bool VARIANT_BOXED =
    std::is_same_v<T, Basis> || std::is_same_v<T, Transform3D> || std::is_same_v<T, AABB> ||
    std::is_same_v<T, Plane> || std::is_same_v<T, Array> || std::is_same_v<T, Dictionary> ||
    std::is_same_v<T, PackedByteArray> || std::is_same_v<T, PackedInt32Array> ||
    std::is_same_v<T, PackedInt64Array> || std::is_same_v<T, PackedFloat32Array> ||
    std::is_same_v<T, PackedFloat64Array> || std::is_same_v<T, PackedStringArray> ||
    std::is_same_v<T, PackedVector2Array> || std::is_same_v<T, PackedVector3Array> ||
    std::is_same_v<T, PackedColorArray>;

}  // namespace detail

template <typename T>
const T* Variant::get_if() const
{
    if constexpr (detail::VARIANT_BOXED<T>)
    {
        const auto* box = std::get_if<std::unique_ptr<T>>(&_data);
        return box != nullptr ? box->get() : nullptr;
    }
    else
    {
        return std::get_if<T>(&_data);
    }
}

template <typename T>
T* Variant::get_if()
{
    return const_cast<T*>(static_cast<const Variant*>(this)->get_if<T>());
}

}  // namespace engine
