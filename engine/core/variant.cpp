// Variant storage, copies, conversions, equality and hashing; Array and Dictionary.
#include "engine/core/variant.h"

#include "engine/core/assert.h"
#include "engine/core/rng.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace engine {

namespace {

// Implements a tagged value kept in a std::variant, with small types inline and larger ones boxed
// in a unique_ptr, plus the Array and Dictionary built from such values. Copying, equality and
// hashing visit the stored alternative, and IsUniquePtr tells them when to go through the box to
// its content. Equality uses the same() overloads and hashing the feed() overloads; the two must
// agree, because Dictionary finds a bucket by hash() and then confirms the key with ==. Dictionary
// keeps its entries in one vector and an index from hash to positions in it, so a change to one
// must be mirrored in the other.
template <typename T>
struct IsUniquePtr : std::false_type
{
};
// Matches the boxed alternatives of the storage; the primary template answers false for those held
// inline.
template <typename T>
struct IsUniquePtr<std::unique_ptr<T>> : std::true_type
{
};

// --- Equality with NaN == NaN ---

bool same(double a, double b)
{
    // NaN equals NaN here so that a value equals its own copy; with plain == a NaN key could be
    // stored in a Dictionary but not found again.
    return a == b || (std::isnan(a) && std::isnan(b));
}
bool same(float a, float b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}
bool same(bool a, bool b)
{
    return a == b;
}
bool same(int64_t a, int64_t b)
{
    return a == b;
}
bool same(int32_t a, int32_t b)
{
    return a == b;
}
bool same(uint8_t a, uint8_t b)
{
    return a == b;
}
bool same(const std::string& a, const std::string& b)
{
    return a == b;
}
bool same(std::monostate, std::monostate)
{
    return true;
}
// Floating-point structs compare part by part so the NaN rule reaches their components; the
// integer vectors have no NaN and use their own ==.
bool same(const Vector2& a, const Vector2& b)
{
    return same(a.x, b.x) && same(a.y, b.y);
}
bool same(const Vector2i& a, const Vector2i& b)
{
    return a == b;
}
bool same(const Vector3& a, const Vector3& b)
{
    return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z);
}
bool same(const Vector3i& a, const Vector3i& b)
{
    return a == b;
}
bool same(const Quaternion& a, const Quaternion& b)
{
    return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z) && same(a.w, b.w);
}
bool same(const Basis& a, const Basis& b)
{
    return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z);
}
bool same(const Transform3D& a, const Transform3D& b)
{
    return same(a.basis, b.basis) && same(a.origin, b.origin);
}
bool same(const AABB& a, const AABB& b)
{
    return same(a.position, b.position) && same(a.size, b.size);
}
bool same(const Rect2& a, const Rect2& b)
{
    return same(a.position, b.position) && same(a.size, b.size);
}
bool same(const Color& a, const Color& b)
{
    return same(a.r, b.r) && same(a.g, b.g) && same(a.b, b.b) && same(a.a, b.a);
}
bool same(const Plane& a, const Plane& b)
{
    return same(a.normal, b.normal) && same(a.d, b.d);
}
// Array's == compares Variants, which come back to same(), so nested containers follow the same
// NaN rule at any depth.
bool same(const Array& a, const Array& b)
{
    return a == b;
}
bool same(const Dictionary& a, const Dictionary& b)
{
    return a == b;
}
// Serves the packed arrays. std::vector's own == would treat two arrays holding NaN at the same
// index as different.
template <typename T>
bool same(const std::vector<T>& a, const std::vector<T>& b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (!same(a[i], b[i]))
        {
            return false;
        }
    }
    return true;
}

// --- Hashing consistent with same() ---

uint64_t mix(uint64_t x)
{
    // splitmix64 finaliser: cheap and spreads every input bit.
    x += 0x9E3779B97F4A7C15ULL;
    // An xor-shift and a multiplication by an odd constant can both be undone, so two different
    // inputs do not collide in this function.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// The shifted copies of seed make the order of arguments count, so feeding 1 then 2 generally ends
// in another state than 2 then 1.
uint64_t combine(uint64_t seed, uint64_t value)
{
    return mix(seed ^ (value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2)));
}

/// The secret start of every hash in this process. Dictionary lookups hash keys that peers choose; with an
/// unseeded, invertible hash a peer could pick thousands of keys that share one bucket and make decoding a
/// single packet quadratic. Every value is fed into a running state that begins at this seed, so colliding
/// keys cannot be chosen without knowing it.
uint64_t hash_seed()
{
    // A function-local static is initialised once, even when several threads make the first call,
    // so all hashes in the process share one seed. Hash values therefore differ between runs and
    // mean nothing outside this process.
    static const uint64_t seed = [] {
        uint64_t value = 0;
        const std::vector<uint8_t> bytes = entropy_bytes(sizeof(value));
        if (bytes.size() == sizeof(value))
        {
            std::memcpy(&value, bytes.data(), sizeof(value));
        }
        else
        {
            // No system entropy: the clock and the load address still differ between runs.
            const auto now =
                static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            value = mix(now ^ reinterpret_cast<uintptr_t>(&value));
        }
        return mix(value);
    }();
    return seed;
}

// The canonical bits of a scalar, consistent with same(): 0.0 and -0.0 agree, every NaN agrees.
uint64_t bits_of(double v)
{
    if (std::isnan(v))
    {
        return 0x7FF8000000000000ULL;
    }
    if (v == 0.0)
    {
        return 0;  // 0.0 == -0.0
    }
    return std::bit_cast<uint64_t>(v);
}
uint64_t bits_of(float v)
{
    // Widening a float to double is exact, so different floats keep different bits and the NaN and
    // zero rules are shared.
    return bits_of(static_cast<double>(v));
}
uint64_t bits_of(bool v)
{
    return v ? 1 : 0;
}
uint64_t bits_of(int64_t v)
{
    return static_cast<uint64_t>(v);
}
uint64_t bits_of(int32_t v)
{
    return static_cast<uint64_t>(static_cast<int64_t>(v));
}
uint64_t bits_of(uint8_t v)
{
    return v;
}

// feed(h, value) moves the running state h over the value's parts.
template <typename S>
requires std::is_arithmetic_v<S>
void feed(uint64_t& h, S v)
{
    h = combine(h, bits_of(v));
}
// Nil adds nothing: hash() has already mixed in the type index, which is all there is to tell
// about it.
void feed(uint64_t& h, std::monostate)
{
    (void)h;
}
void feed(uint64_t& h, const std::string& v)
{
    // Eight bytes per step, then the length, so "a" and "a\0" differ.
    size_t i = 0;
    for (; i + 8 <= v.size(); i += 8)
    {
        uint64_t word = 0;
        // memcpy because the characters need not be aligned for a uint64_t.
        std::memcpy(&word, v.data() + i, 8);
        h = combine(h, word);
    }
    if (i < v.size())
    {
        // The 1 to 7 bytes left over are padded with zeros. An 11-byte string takes one full word,
        // one word with 3 bytes, then the length 11.
        uint64_t word = 0;
        std::memcpy(&word, v.data() + i, v.size() - i);
        h = combine(h, word);
    }
    h = combine(h, v.size());
}
// The struct overloads feed the parts that same() compares. A part fed here that same() ignores
// would give equal values different hashes, and Dictionary would miss the key.
void feed(uint64_t& h, const Vector2& v)
{
    feed(h, v.x);
    feed(h, v.y);
}
void feed(uint64_t& h, const Vector2i& v)
{
    feed(h, v.x);
    feed(h, v.y);
}
void feed(uint64_t& h, const Vector3& v)
{
    feed(h, v.x);
    feed(h, v.y);
    feed(h, v.z);
}
void feed(uint64_t& h, const Vector3i& v)
{
    feed(h, v.x);
    feed(h, v.y);
    feed(h, v.z);
}
void feed(uint64_t& h, const Quaternion& v)
{
    feed(h, v.x);
    feed(h, v.y);
    feed(h, v.z);
    feed(h, v.w);
}
void feed(uint64_t& h, const Basis& v)
{
    feed(h, v.x);
    feed(h, v.y);
    feed(h, v.z);
}
void feed(uint64_t& h, const Transform3D& v)
{
    feed(h, v.basis);
    feed(h, v.origin);
}
void feed(uint64_t& h, const AABB& v)
{
    feed(h, v.position);
    feed(h, v.size);
}
void feed(uint64_t& h, const Rect2& v)
{
    feed(h, v.position);
    feed(h, v.size);
}
void feed(uint64_t& h, const Color& v)
{
    feed(h, v.r);
    feed(h, v.g);
    feed(h, v.b);
    feed(h, v.a);
}
void feed(uint64_t& h, const Plane& v)
{
    feed(h, v.normal);
    feed(h, v.d);
}
void feed(uint64_t& h, const Array& v)
{
    h = combine(h, v.size());
    for (const Variant& item : v)
    {
        // Each item adds its complete hash(), type index included, so [1] and [1.0] hash
        // differently, just as == tells them apart.
        h = combine(h, item.hash());
    }
}
void feed(uint64_t& h, const Dictionary& v)
{
    // Equality ignores order, so entries are summed (order-free) rather than chained; each entry's hash is
    // seeded itself.
    uint64_t sum = mix(v.size());
    for (const Dictionary::Entry& e : v)
    {
        // Key and value are combined in order first, so {a: b} and {b: a} give different terms;
        // only the terms are added. The unsigned sum may wrap, which is well defined.
        sum += combine(e.first.hash(), e.second.hash());
    }
    h = combine(h, sum);
}
template <typename T>
void feed(uint64_t& h, const std::vector<T>& v)
{
    // An empty array still feeds its length 0; the type index mixed in by hash() is what separates
    // empty packed arrays of different types.
    h = combine(h, v.size());
    for (const T& item : v)
    {
        feed(h, item);
    }
}

// Indexed by the value of Variant::Type, so the order must match the enum. A missing name would
// still compile and shift the later ones, leaving an empty name at the end.
constexpr std::string_view TYPE_NAMES[Variant::TYPE_COUNT] = {
    "nil",
    "bool",
    "int",
    "float",
    "String",
    "Vector2",
    "Vector2i",
    "Vector3",
    "Vector3i",
    "Quaternion",
    "Basis",
    "Transform3D",
    "AABB",
    "Rect2",
    "Color",
    "Plane",
    "Array",
    "Dictionary",
    "PackedByteArray",
    "PackedInt32Array",
    "PackedInt64Array",
    "PackedFloat32Array",
    "PackedFloat64Array",
    "PackedStringArray",
    "PackedVector2Array",
    "PackedVector3Array",
    "PackedColorArray",
};

}  // namespace

// --- Variant ---

Variant::Variant(bool v)
    : _data(std::in_place_type<bool>, v)
{
}
// The unnamed tag only selects this overload, and in_place_type names the alternative outright, so
// no conversion between bool, int64_t and double can pick another.
Variant::Variant(int64_t v, IntTag)
    : _data(std::in_place_type<int64_t>, v)
{
}
Variant::Variant(double v, FloatTag)
    : _data(std::in_place_type<double>, v)
{
}
// A null pointer becomes an empty string; building a std::string from null would be undefined
// behaviour.
Variant::Variant(const char* v)
    : _data(std::in_place_type<std::string>, v != nullptr ? v : "")
{
}
Variant::Variant(std::string_view v)
    : _data(std::in_place_type<std::string>, v)
{
}
Variant::Variant(std::string v)
    : _data(std::in_place_type<std::string>, std::move(v))
{
}
Variant::Variant(const Vector2& v)
    : _data(v)
{
}
Variant::Variant(const Vector2i& v)
    : _data(v)
{
}
Variant::Variant(const Vector3& v)
    : _data(v)
{
}
Variant::Variant(const Vector3i& v)
    : _data(v)
{
}
Variant::Variant(const Quaternion& v)
    : _data(v)
{
}
// A std::variant is as large as its largest alternative, so boxing the bigger types keeps each
// Variant small. Each boxing constructor creates a box, and copying, == and hash() rely on that:
// they dereference it without a check.
Variant::Variant(const Basis& v)
    : _data(std::make_unique<Basis>(v))
{
}
Variant::Variant(const Transform3D& v)
    : _data(std::make_unique<Transform3D>(v))
{
}
Variant::Variant(const AABB& v)
    : _data(std::make_unique<AABB>(v))
{
}
Variant::Variant(const Rect2& v)
    : _data(v)
{
}
Variant::Variant(const Color& v)
    : _data(v)
{
}
Variant::Variant(const Plane& v)
    : _data(std::make_unique<Plane>(v))
{
}
// Taken by value and moved into the box, so a caller that passes a temporary or uses std::move
// avoids copying the items.
Variant::Variant(Array v)
    : _data(std::make_unique<Array>(std::move(v)))
{
}
Variant::Variant(Dictionary v)
    : _data(std::make_unique<Dictionary>(std::move(v)))
{
}
Variant::Variant(PackedByteArray v)
    : _data(std::make_unique<PackedByteArray>(std::move(v)))
{
}
Variant::Variant(PackedInt32Array v)
    : _data(std::make_unique<PackedInt32Array>(std::move(v)))
{
}
Variant::Variant(PackedInt64Array v)
    : _data(std::make_unique<PackedInt64Array>(std::move(v)))
{
}
Variant::Variant(PackedFloat32Array v)
    : _data(std::make_unique<PackedFloat32Array>(std::move(v)))
{
}
Variant::Variant(PackedFloat64Array v)
    : _data(std::make_unique<PackedFloat64Array>(std::move(v)))
{
}
Variant::Variant(PackedStringArray v)
    : _data(std::make_unique<PackedStringArray>(std::move(v)))
{
}
Variant::Variant(PackedVector2Array v)
    : _data(std::make_unique<PackedVector2Array>(std::move(v)))
{
}
Variant::Variant(PackedVector3Array v)
    : _data(std::make_unique<PackedVector3Array>(std::move(v)))
{
}
Variant::Variant(PackedColorArray v)
    : _data(std::make_unique<PackedColorArray>(std::move(v)))
{
}

// A unique_ptr cannot be copied, so the storage has no copy constructor of its own and the
// alternative is rebuilt here by hand.
Variant::Variant(const Variant& other)
{
    std::visit(
        [this](const auto& value) {
            using V = std::decay_t<decltype(value)>;
            if constexpr (IsUniquePtr<V>::value)
            {
                // The content goes into a new box, so two Variants never share one and a change to
                // the copy leaves the original alone. Nested containers are copied too, at a cost
                // that grows with everything inside.
                _data.template emplace<V>(std::make_unique<typename V::element_type>(*value));
            }
            else
            {
                _data.template emplace<V>(value);
            }
        },
        other._data);
}

Variant::Variant(Variant&& other) noexcept
    : _data(std::move(other._data))
{
    // A moved-from Variant is nil, never a variant holding a null box.
    other._data.emplace<std::monostate>();
}

Variant& Variant::operator=(const Variant& other)
{
    if (this != &other)
    {
        // Copy first: other may live inside this value (an item of this array).
        Variant copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept
{
    if (this != &other)
    {
        // Take other's content before dropping ours, which may own other.
        Storage taken = std::move(other._data);
        other._data.emplace<std::monostate>();
        // The old content is destroyed only here. When an item of this value's own array is moved
        // into it, that destroys other as well, which is nil by now.
        _data = std::move(taken);
    }
    return *this;
}

Variant::~Variant() = default;

Variant::Type Variant::type() const
{
    // The index of the stored alternative is the type tag, so the storage must list its
    // alternatives in the order of the Type enumerators.
    return static_cast<Type>(_data.index());
}

bool Variant::is_number() const
{
    return type() == Type::INT || type() == Type::FLOAT;
}

std::string_view Variant::type_name(Type type)
{
    // The bounds check covers a Type cast from an arbitrary number; a negative one turns into a
    // huge size_t and also gives "invalid".
    const auto index = static_cast<size_t>(type);
    return index < static_cast<size_t>(TYPE_COUNT) ? TYPE_NAMES[index] : std::string_view("invalid");
}

// Only numbers convert. Any nonzero value is true, NaN included, while a string such as "false"
// gives the fallback.
bool Variant::as_bool(bool fallback) const
{
    if (const bool* b = get_if<bool>())
    {
        return *b;
    }
    if (const int64_t* i = get_if<int64_t>())
    {
        return *i != 0;
    }
    if (const double* d = get_if<double>())
    {
        return *d != 0.0;
    }
    return fallback;
}

int64_t Variant::as_int(int64_t fallback) const
{
    if (const int64_t* i = get_if<int64_t>())
    {
        return *i;
    }
    if (const double* d = get_if<double>())
    {
        if (std::isnan(*d))
        {
            return fallback;
        }
        // Casting a double outside the int64_t range is undefined behaviour, so such values are
        // clamped. This bound is 2^63, one more than the largest int64_t, hence >= and not >.
        if (*d >= 9223372036854775808.0)
        {
            return std::numeric_limits<int64_t>::max();
        }
        if (*d <= -9223372036854775808.0)
        {
            return std::numeric_limits<int64_t>::min();
        }
        // The cast cuts towards zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<int64_t>(*d);
    }
    if (const bool* b = get_if<bool>())
    {
        return *b ? 1 : 0;
    }
    return fallback;
}

double Variant::as_float(double fallback) const
{
    if (const double* d = get_if<double>())
    {
        return *d;
    }
    if (const int64_t* i = get_if<int64_t>())
    {
        // Integers beyond 2^53 in magnitude may be rounded: 9007199254740993 becomes
        // 9007199254740992.
        return static_cast<double>(*i);
    }
    if (const bool* b = get_if<bool>())
    {
        return *b ? 1.0 : 0.0;
    }
    return fallback;
}

// Nothing is converted: a number gives the fallback. stringify() is the call that yields text for
// other types.
std::string Variant::as_string(std::string_view fallback) const
{
    if (const std::string* s = get_if<std::string>())
    {
        return *s;
    }
    return std::string(fallback);
}

Vector2 Variant::as_vector2(const Vector2& fallback) const
{
    if (const Vector2* v = get_if<Vector2>())
    {
        return *v;
    }
    // Integer vectors widen to floating-point ones; a Vector3 is not cut down and gives the
    // fallback.
    if (const Vector2i* v = get_if<Vector2i>())
    {
        return {static_cast<double>(v->x), static_cast<double>(v->y)};
    }
    return fallback;
}

Vector3 Variant::as_vector3(const Vector3& fallback) const
{
    if (const Vector3* v = get_if<Vector3>())
    {
        return *v;
    }
    if (const Vector3i* v = get_if<Vector3i>())
    {
        return v->to_vector3();
    }
    return fallback;
}

Color Variant::as_color(const Color& fallback) const
{
    if (const Color* c = get_if<Color>())
    {
        return *c;
    }
    return fallback;
}

Transform3D Variant::as_transform(const Transform3D& fallback) const
{
    if (const Transform3D* t = get_if<Transform3D>())
    {
        return *t;
    }
    return fallback;
}

// Returns a copy, so edits to the result do not reach this Variant. Another type gives an empty
// array, which looks the same as a stored empty one.
Array Variant::as_array() const
{
    if (const Array* a = get_if<Array>())
    {
        return *a;
    }
    return {};
}

Dictionary Variant::as_dictionary() const
{
    if (const Dictionary* d = get_if<Dictionary>())
    {
        return *d;
    }
    return {};
}

std::string Variant::stringify() const
{
    if (const std::string* s = get_if<std::string>())
    {
        return *s;
    }
    return to_text();
}

bool Variant::operator==(const Variant& other) const
{
    // Types must match exactly, so INT 1 and FLOAT 1.0 are unequal. The check also guarantees that
    // std::get below finds the alternative it asks for.
    if (_data.index() != other._data.index())
    {
        return false;
    }
    return std::visit(
        [&other](const auto& a) {
            using V = std::decay_t<decltype(a)>;
            const V& b = std::get<V>(other._data);
            if constexpr (IsUniquePtr<V>::value)
            {
                // Compares the contents; comparing the unique_ptrs would compare addresses and
                // make two equal arrays differ.
                return same(*a, *b);
            }
            else
            {
                return same(a, b);
            }
        },
        _data);
}

size_t Variant::hash() const
{
    // The type index goes in before the value because false, 0 and 0.0 all have the bits 0, yet
    // count as different values under ==.
    uint64_t h = combine(hash_seed(), _data.index());
    std::visit(
        [&h](const auto& a) {
            using V = std::decay_t<decltype(a)>;
            if constexpr (IsUniquePtr<V>::value)
            {
                feed(h, *a);
            }
            else
            {
                feed(h, a);
            }
        },
        _data);
    return static_cast<size_t>(mix(h));
}

// --- Array ---

Array::Array(std::initializer_list<Variant> items)
    : _items(items)
{
}

Array::Array(std::vector<Variant> items)
    : _items(std::move(items))
{
}

size_t Array::size() const
{
    return _items.size();
}

void Array::reserve(size_t n)
{
    _items.reserve(n);
}

bool Array::empty() const
{
    return _items.empty();
}

void Array::clear()
{
    _items.clear();
}

void Array::push_back(Variant value)
{
    _items.push_back(std::move(value));
}

// Growing fills the new places with default-constructed Variants; shrinking destroys the items at
// the end.
void Array::resize(size_t n)
{
    _items.resize(n);
}

void Array::insert(size_t index, Variant value)
{
    // An index past the end appends: insert(10, x) on three items puts x at index 3.
    if (index > _items.size())
    {
        index = _items.size();
    }
    _items.insert(_items.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
}

// An index out of range is ignored. Later items move down by one, so a loop that removes while
// counting up skips an item.
void Array::remove_at(size_t index)
{
    if (index < _items.size())
    {
        _items.erase(_items.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

// Checks items in order with ==, so the first of several duplicates wins, NaN can be found, and
// INT 1 does not match FLOAT 1.0.
int64_t Array::find(const Variant& value) const
{
    for (size_t i = 0; i < _items.size(); ++i)
    {
        if (_items[i] == value)
        {
            return static_cast<int64_t>(i);
        }
    }
    return -1;
}

bool Array::has(const Variant& value) const
{
    return find(value) >= 0;
}

// The index must be in range; get() is the form for one that may not be. The reference is lost
// when the array reallocates or the item is moved.
Variant& Array::operator[](size_t index)
{
    VT_ASSERT(index < _items.size(), "Array index out of range");
    return _items[index];
}

const Variant& Array::operator[](size_t index) const
{
    VT_ASSERT(index < _items.size(), "Array index out of range");
    return _items[index];
}

// Returns a copy. A default Variant for an index out of range cannot be told from a stored one of
// the same value, so compare with size() where that matters.
Variant Array::get(size_t index) const
{
    return index < _items.size() ? _items[index] : Variant();
}

std::vector<Variant>::iterator Array::begin()
{
    return _items.begin();
}
std::vector<Variant>::iterator Array::end()
{
    return _items.end();
}
std::vector<Variant>::const_iterator Array::begin() const
{
    return _items.begin();
}
std::vector<Variant>::const_iterator Array::end() const
{
    return _items.end();
}
const std::vector<Variant>& Array::items() const
{
    return _items;
}

bool Array::operator==(const Array& other) const
{
    if (_items.size() != other._items.size())
    {
        return false;
    }
    for (size_t i = 0; i < _items.size(); ++i)
    {
        if (!(_items[i] == other._items[i]))
        {
            return false;
        }
    }
    return true;
}

// --- Dictionary ---

Dictionary::Dictionary(std::initializer_list<Entry> entries)
{
    // A repeated key keeps the place of its first entry and the value of its last: a=1, b=2, a=3
    // gives a=3, b=2.
    for (const Entry& e : entries)
    {
        set(e.first, e.second);
    }
}

size_t Dictionary::size() const
{
    return _entries.size();
}

bool Dictionary::empty() const
{
    return _entries.empty();
}

void Dictionary::clear()
{
    _entries.clear();
    // The index must go with the entries; leftover positions would point past the end of the
    // emptied vector.
    _index.clear();
}

// The hash only narrows the search: different keys may share a bucket, so each candidate is
// confirmed with ==. The returned pointer lasts only until an entry is added or erased.
const Variant* Dictionary::find(const Variant& key) const
{
    const auto bucket = _index.find(key.hash());
    if (bucket == _index.end())
    {
        return nullptr;
    }
    for (const size_t i : bucket->second)
    {
        if (_entries[i].first == key)
        {
            return &_entries[i].second;
        }
    }
    return nullptr;
}

Variant* Dictionary::find(const Variant& key)
{
    // The cast to const selects the other overload; without it this function would call itself
    // forever. Removing const again is legal because this overload runs on a non-const Dictionary.
    return const_cast<Variant*>(static_cast<const Dictionary*>(this)->find(key));
}

bool Dictionary::has(const Variant& key) const
{
    return find(key) != nullptr;
}

Variant Dictionary::get(const Variant& key, const Variant& fallback) const
{
    const Variant* v = find(key);
    return v != nullptr ? *v : fallback;
}

// A missing key and a stored default value look alike here; has() tells them apart.
Variant Dictionary::get(const Variant& key) const
{
    const Variant* v = find(key);
    return v != nullptr ? *v : Variant();
}

void Dictionary::set(const Variant& key, Variant value)
{
    (*this)[key] = std::move(value);
}

// A missing key is added, so even a read through this operator can grow the dictionary; find() and
// get() look without adding. The reference lasts only until the next entry is added or erased.
Variant& Dictionary::operator[](const Variant& key)
{
    const size_t h = key.hash();
    std::vector<size_t>& bucket = _index[h];
    for (const size_t i : bucket)
    {
        if (_entries[i].first == key)
        {
            return _entries[i].second;
        }
    }
    // The position is taken before the entry is appended: with three entries stored, size() is 3,
    // the index the new one gets. After emplace_back() it would be one too high.
    bucket.push_back(_entries.size());
    _entries.emplace_back(key, Variant());
    return _entries.back().second;
}

// Keeps the order of the remaining entries, which swapping in the last one would not. The price is
// time linear in the number of entries.
bool Dictionary::erase(const Variant& key)
{
    const auto bucket = _index.find(key.hash());
    if (bucket == _index.end())
    {
        return false;
    }
    std::vector<size_t>& slots = bucket->second;
    for (auto slot = slots.begin(); slot != slots.end(); ++slot)
    {
        // Copied out because erasing the slot below invalidates the iterator, while the position
        // is still needed for the entry and the shift.
        const size_t i = *slot;
        if (!(_entries[i].first == key))
        {
            continue;
        }
        slots.erase(slot);
        if (slots.empty())
        {
            // No hash stays in the index without a position. The slots reference dies with the
            // bucket and must not be used after this.
            _index.erase(bucket);
        }
        // The key argument may refer to the very entry removed here, so it must not be read from
        // this line on.
        _entries.erase(_entries.begin() + static_cast<std::ptrdiff_t>(i));
        // The later entries moved down by one; shift their positions in place. Rebuilding the whole index
        // instead cost an allocation per key on every erase.
        if (i < _entries.size())
        {
            for (auto& [hash, positions] : _index)
            {
                for (size_t& p : positions)
                {
                    // With a, b, c, d at 0 to 3, erasing b (i = 1) leaves a at 0 and moves c from
                    // 2 to 1 and d from 3 to 2. Position i itself has already left the index.
                    if (p > i)
                    {
                        --p;
                    }
                }
            }
        }
        return true;
    }
    return false;
}

// Follows the entry order, as values() does, so the nth key belongs to the nth value. Both are
// copies, so the dictionary may be changed while a caller walks them.
Array Dictionary::keys() const
{
    Array out;
    out.reserve(_entries.size());
    for (const Entry& e : _entries)
    {
        out.push_back(e.first);
    }
    return out;
}

Array Dictionary::values() const
{
    Array out;
    out.reserve(_entries.size());
    for (const Entry& e : _entries)
    {
        out.push_back(e.second);
    }
    return out;
}

// Iteration is read-only: a key changed in place would no longer match the hash it is filed under.
std::vector<Dictionary::Entry>::const_iterator Dictionary::begin() const
{
    return _entries.begin();
}
std::vector<Dictionary::Entry>::const_iterator Dictionary::end() const
{
    return _entries.end();
}
const std::vector<Dictionary::Entry>& Dictionary::entries() const
{
    return _entries;
}

bool Dictionary::operator==(const Dictionary& other) const
{
    // Order is ignored. With equal sizes and unique keys, finding each entry of this side in the
    // other is enough; no second pass the other way is needed.
    if (_entries.size() != other._entries.size())
    {
        return false;
    }
    for (const Entry& e : _entries)
    {
        const Variant* v = other.find(e.first);
        if (v == nullptr || !(*v == e.second))
        {
            return false;
        }
    }
    return true;
}

}  // namespace engine
