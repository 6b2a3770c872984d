// Tests for Variant values, deep copies, strict equality and hashing, Array and the ordered Dictionary.
#include "engine/core/variant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace engine {
namespace {

// Pins down which Variant values are equal, that equal ones hash alike, that copies share nothing,
// and that Array and Dictionary stay consistent through edits. Equality and hash are checked
// together because a hash lookup works only when equal keys hash alike, so NaN, signed zero and
// insertion order need the same answer in both. The last part rebuilds an invertible integer hash,
// uses its inverse to make keys that collide under it, and checks that Variant's own hash spreads
// them.
constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();

TEST(VariantTest, IntegersAndRealsAreDifferentValues)
{
    // The C++ type of the argument picks the stored type: narrower and unsigned integers become
    // INT, float becomes FLOAT, and bool stays apart from INT.
    const Variant i = 30;
    const Variant f = 30.0;
    EXPECT_EQ(i.type(), Variant::Type::INT);
    EXPECT_EQ(f.type(), Variant::Type::FLOAT);
    EXPECT_NE(i, f);
    EXPECT_EQ(Variant(int8_t{5}).type(), Variant::Type::INT);
    EXPECT_EQ(Variant(5u).type(), Variant::Type::INT);
    EXPECT_EQ(Variant(2.5f).type(), Variant::Type::FLOAT);
    EXPECT_EQ(Variant(true).type(), Variant::Type::BOOL);
    EXPECT_EQ(Variant("x").type(), Variant::Type::STRING);
    EXPECT_NE(Variant(1), Variant(true));

    Dictionary d;
    // Since 1 and 1.0 are unequal, they are two keys and the second set does not overwrite the
    // first.
    d.set(1, "int");
    d.set(1.0, "float");
    EXPECT_EQ(d.size(), 2u);
    EXPECT_EQ(d.get(1), Variant("int"));
    EXPECT_EQ(d.get(1.0), Variant("float"));
}

TEST(VariantTest, EqualValuesHashEqual)
{
    struct Pair
    {
        const char* name;
        Variant a;
        Variant b;
    };
    // NaN equals NaN here, unlike the built-in double comparison, or a NaN key could not be found
    // again. 0.0 and -0.0 are equal but differ in their bits, so a hash over raw bits would break
    // the pair.
    const Pair pairs[] = {
        {"nan", NAN_VALUE, -NAN_VALUE},
        {"signed zero", 0.0, -0.0},
        {"nan in vector", Vector3{NAN_VALUE, 1.0, 2.0}, Vector3{NAN_VALUE, 1.0, 2.0}},
        {"nan in packed floats", PackedFloat32Array{std::nanf(""), 1.0f},
         PackedFloat32Array{std::nanf(""), 1.0f}},
        {"dictionary order", Dictionary{{"a", 1}, {"b", 2}}, Dictionary{{"b", 2}, {"a", 1}}},
        {"nested", Array{Dictionary{{"k", Array{1, 2.0}}}}, Array{Dictionary{{"k", Array{1, 2.0}}}}},
        {"transform", Transform3D{Basis{}, {1, 2, 3}}, Transform3D{Basis{}, {1, 2, 3}}},
    };
    for (const Pair& p : pairs)
    {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.a, p.b);
        EXPECT_EQ(p.a.hash(), p.b.hash());
    }
}

TEST(VariantTest, DifferentContentOrTypeIsUnequal)
{
    struct Pair
    {
        const char* name;
        Variant a;
        Variant b;
    };
    const Pair pairs[] = {
        {"int vs real", 30, 30.0},
        {"nil vs false", Variant(), false},
        {"string vs int", "1", 1},
        {"array order", Array{1, 2}, Array{2, 1}},
        {"array int vs real item", Array{1}, Array{1.0}},
        {"dictionary value", Dictionary{{"a", 1}}, Dictionary{{"a", 1.0}}},
        {"vector vs vector int", Vector2{1, 2}, Vector2i{1, 2}},
        {"packed int32 vs int64", PackedInt32Array{1}, PackedInt64Array{1}},
        {"packed vs array", PackedInt64Array{1}, Array{1}},
        {"basis column", Basis{}, Basis{{1, 0, 0}, {0, 1, 0}, {0, 0, 2}}},
    };
    for (const Pair& p : pairs)
    {
        SCOPED_TRACE(p.name);
        // Hashes are not compared here, since unequal values may collide without breaking
        // anything.
        EXPECT_NE(p.a, p.b);
    }
}

TEST(VariantTest, CopiesAreDeep)
{
    // A container inside a container shows whether the copy goes below the first level: the edits
    // touch both the inner dictionary and the outer array.
    Variant original = Array{Dictionary{{"hp", 100}}, PackedInt32Array{1, 2}};
    Variant copy = original;
    (*copy.get_if<Array>())[0].get_if<Dictionary>()->set("hp", 5);
    copy.get_if<Array>()->push_back("extra");

    const Array& arr = *original.get_if<Array>();
    ASSERT_EQ(arr.size(), 2u);
    EXPECT_EQ(arr[0].get_if<Dictionary>()->get("hp"), Variant(100));

    Variant assigned;
    // Assignment is a separate path from the copy construction above, so it gets its own check.
    assigned = original;
    assigned.get_if<Array>()->clear();
    EXPECT_EQ(original.get_if<Array>()->size(), 2u);
}

TEST(VariantTest, AssigningFromOwnItemIsSafe)
{
    Variant v = Array{Array{1, 2}, 3};
    // The source item lives inside the array that v is about to drop. The assignment has to secure
    // the item's content before the old array is destroyed, or it would read freed memory.
    v = (*v.get_if<Array>())[0];
    EXPECT_EQ(v, Variant(Array{1, 2}));

    Variant w = Array{Dictionary{{"k", "deep"}}};
    // The same overlap with a move: the item has to leave its array before w releases that array.
    w = std::move((*w.get_if<Array>())[0]);
    EXPECT_EQ(w, Variant(Dictionary{{"k", "deep"}}));
}

TEST(VariantTest, MovedFromIsNil)
{
    Variant a = Array{1, 2, 3};
    Variant b = std::move(a);
    EXPECT_TRUE(a.is_nil());  // NOLINT(bugprone-use-after-move): the state is part of the contract
    EXPECT_EQ(b.get_if<Array>()->size(), 3u);
}

TEST(VariantTest, TypedAccessMatchesExactly)
{
    const Variant v = Basis{};
    EXPECT_NE(v.get_if<Basis>(), nullptr);
    EXPECT_EQ(v.get_if<Transform3D>(), nullptr);
    // No conversion takes place: a stored INT yields a null pointer when asked for a double, and
    // only int64_t matches.
    EXPECT_EQ(Variant(30).get_if<double>(), nullptr);
    EXPECT_EQ(*Variant(30).get_if<int64_t>(), 30);
    EXPECT_EQ(Variant().get_if<Array>(), nullptr);
}

TEST(VariantTest, LenientConversionsUseFallbacks)
{
    // Reals are cut towards zero, so -2.9 gives -2 and not -3.
    EXPECT_EQ(Variant(2.9).as_int(), 2);
    EXPECT_EQ(Variant(-2.9).as_int(), -2);
    // Out-of-range reals stop at the nearest limit of int64_t; a bare C++ cast would be undefined
    // for them. NaN has no nearest limit and takes the fallback.
    EXPECT_EQ(Variant(1e300).as_int(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(Variant(-1e300).as_int(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(Variant(NAN_VALUE).as_int(7), 7);
    EXPECT_EQ(Variant(true).as_int(), 1);
    // Text is not parsed as a number, so even "12" gives the fallback.
    EXPECT_EQ(Variant("12").as_int(7), 7);
    EXPECT_DOUBLE_EQ(Variant(3).as_float(), 3.0);
    EXPECT_DOUBLE_EQ(Variant("x").as_float(1.5), 1.5);
    EXPECT_TRUE(Variant(0.5).as_bool());
    // The fallback serves only types without a conversion: 0 is a real answer and beats the
    // fallback true, while the string below has none and takes it.
    EXPECT_FALSE(Variant(0).as_bool(true));
    EXPECT_TRUE(Variant("x").as_bool(true));
    EXPECT_EQ(Variant(5).as_string("fb"), "fb");
    EXPECT_EQ(Variant(Vector2i{1, 2}).as_vector2(), (Vector2{1.0, 2.0}));
    EXPECT_EQ(Variant(Vector3i{1, 2, 3}).as_vector3(), (Vector3{1.0, 2.0, 3.0}));
    EXPECT_EQ(Variant(5).as_color(Color{1, 0, 0, 1}), (Color{1, 0, 0, 1}));
    EXPECT_TRUE(Variant(5).as_array().empty());
    EXPECT_TRUE(Variant(5).as_dictionary().empty());
}

TEST(VariantTest, StringifyLeavesStringsUnquoted)
{
    EXPECT_EQ(Variant("Bahn 3").stringify(), "Bahn 3");
    EXPECT_EQ(Variant(30).stringify(), "30");
    EXPECT_EQ(Variant(30.0).stringify(), "30.0");
    // Only a string at the top level loses its quotes; inside a container they stay, so the item
    // can be told from a number or a word.
    EXPECT_EQ(Variant(Array{"a"}).stringify(), "[\"a\"]");
}

TEST(VariantTest, TypeNamesCoverEveryType)
{
    EXPECT_EQ(Variant::type_name(Variant::Type::NIL), "nil");
    EXPECT_EQ(Variant::type_name(Variant::Type::INT), "int");
    EXPECT_EQ(Variant::type_name(Variant::Type::FLOAT), "float");
    EXPECT_EQ(Variant::type_name(Variant::Type::STRING), "String");
    EXPECT_EQ(Variant::type_name(Variant::Type::PACKED_COLOR_ARRAY), "PackedColorArray");
    // Relies on the enumerators running from 0 to TYPE_COUNT - 1 without gaps.
    for (int t = 0; t < Variant::TYPE_COUNT; ++t)
    {
        EXPECT_FALSE(Variant::type_name(static_cast<Variant::Type>(t)).empty());
    }
}

TEST(ArrayTest, EditsAndSafeAccess)
{
    Array a{1, "two", 3.0};
    a.insert(1, "x");
    // An index past the end appends, whereas remove_at(99) below changes nothing.
    a.insert(99, "end");
    EXPECT_EQ(a, (Array{1, "x", "two", 3.0, "end"}));
    a.remove_at(0);
    a.remove_at(99);
    // After the first item is removed the array is "x", "two", 3.0, "end", so 3.0 sits at index 2.
    // The INT 3 is not found because the search uses the same strict equality.
    EXPECT_EQ(a.find(3.0), 2);
    EXPECT_EQ(a.find(3), -1);
    EXPECT_TRUE(a.has("two"));
    EXPECT_TRUE(a.get(100).is_nil());
}

TEST(DictionaryTest, KeepsInsertionOrderThroughSetAndErase)
{
    Dictionary d;
    for (const char* k : {"c", "a", "e", "b", "d"})
    {
        d.set(k, k);
    }
    d.set("a", 10);  // existing key keeps its place
    EXPECT_TRUE(d.erase("e"));
    EXPECT_FALSE(d.erase("e"));
    d.set("e", "again");  // re-added keys go to the end
    // "e" was third before the erase and comes last now; "a" stays second although its value
    // changed.
    EXPECT_EQ(d.keys(), (Array{"c", "a", "b", "d", "e"}));
    EXPECT_EQ(d.values(), (Array{"c", 10, "b", "d", "again"}));
    // Lookups still find every key after the erase shifted positions.
    for (const char* k : {"c", "a", "b", "d", "e"})
    {
        SCOPED_TRACE(k);
        EXPECT_TRUE(d.has(k));
    }
}

TEST(DictionaryTest, LooksUpAnyKeyType)
{
    Dictionary d;
    d[Vector3i{1, 2, 3}] = "cell";
    d[Array{1, "a"}] = "array key";
    d[NAN_VALUE] = "nan";
    // Nil is a key like any other here, not a sign for "no key".
    d[Variant()] = "nil";
    EXPECT_EQ(d.get(Vector3i{1, 2, 3}), Variant("cell"));
    EXPECT_EQ(d.get(Array{1, "a"}), Variant("array key"));
    EXPECT_EQ(d.get(NAN_VALUE), Variant("nan"));
    EXPECT_EQ(d.get(Variant()), Variant("nil"));
    // A missing key gives the caller's fallback from get, but a null pointer from find, which lets
    // a caller tell it from a stored nil.
    EXPECT_EQ(d.get("missing", 5), Variant(5));
    EXPECT_EQ(d.find("missing"), nullptr);
}

TEST(DictionaryTest, ManyKeysStayFindableAfterErasures)
{
    Dictionary d;
    for (int i = 0; i < 500; ++i)
    {
        d.set(i, i * 2);
    }
    for (int i = 0; i < 500; i += 3)
    {
        d.erase(i);
    }
    // The loop erased 0, 3, ... 498, which is 167 keys, and 500 - 167 = 333.
    EXPECT_EQ(d.size(), 333u);
    // Lower than any key in use, so the first entry passes the order check. Keys went in
    // ascending, so ascending iteration shows that the erasures kept the insertion order.
    int64_t previous = -1;
    for (const Dictionary::Entry& e : d)
    {
        const int64_t k = *e.first.get_if<int64_t>();
        EXPECT_NE(k % 3, 0);
        EXPECT_GT(k, previous);
        EXPECT_EQ(*d.find(k), Variant(k * 2));
        previous = k;
    }
}

// --- Hash flooding ---

/// The unseeded hash of an INT key this class used to have: splitmix64's finaliser over the type number,
/// combined with the raw integer. It is invertible, so a peer could choose keys for any hash it wanted.
constexpr uint64_t GOLDEN = 0x9E3779B97F4A7C15ULL;
// Both multipliers are odd, which is what gives them an inverse modulo 2^64; old_unmix depends on
// that.
constexpr uint64_t M1 = 0xBF58476D1CE4E5B9ULL;
constexpr uint64_t M2 = 0x94D049BB133111EBULL;

uint64_t old_mix(uint64_t x)
{
    x += GOLDEN;
    x = (x ^ (x >> 30)) * M1;
    x = (x ^ (x >> 27)) * M2;
    return x ^ (x >> 31);
}

// Gives the number that multiplies with `odd` to 1 modulo 2^64. The argument must be odd, as even
// numbers have no such inverse.
uint64_t inverse_of(uint64_t odd)
{
    uint64_t inv = odd;  // Newton's iteration doubles the correct low bits each step
    // An odd number is its own inverse modulo 8, so the start has 3 correct bits; the steps give
    // 6, 12, 24, 48 and then more than 64. The sixth changes nothing.
    for (int i = 0; i < 6; ++i)
    {
        inv *= 2 - odd * inv;
    }
    return inv;
}

uint64_t undo_xorshift(uint64_t x, int shift)
{
    uint64_t out = x;
    // Reverses y = x ^ (x >> shift) by folding in y shifted by each multiple of shift. For 31
    // these are 31 and 62; the loop ends before 64, since shifting a 64-bit value that far is
    // undefined.
    for (int s = shift; s < 64; s += shift)
    {
        out ^= x >> s;
    }
    return out;
}

// Undoes old_mix step by step in reverse order: the last xorshift first, the added constant last.
uint64_t old_unmix(uint64_t x)
{
    x = undo_xorshift(x, 31);
    x *= inverse_of(M2);
    x = undo_xorshift(x, 27);
    x *= inverse_of(M1);
    x = undo_xorshift(x, 30);
    return x - GOLDEN;
}

/// The INT key whose old hash was `target`.
int64_t old_key_for(uint64_t target)
{
    const uint64_t seed = old_mix(2);  // type number of INT
    const uint64_t inner = old_unmix(target) ^ seed;
    // Unsigned subtraction wraps modulo 2^64 just as the sum in old_hash does, so an exact key
    // comes back for any target.
    return static_cast<int64_t>(inner - GOLDEN - (seed << 6) - (seed >> 2));
}

TEST(VariantHashTest, KeysChosenForOneBucketOfTheUnseededHashSpreadOut)
{
    constexpr uint64_t BUCKETS = 8191;  // a prime, as hash tables use
    constexpr int KEYS = 4000;
    // Sanity of the attack: old_key_for really inverts the old hash.
    const uint64_t seed = old_mix(2);
    const auto old_hash = [seed](int64_t v) {
        const auto value = static_cast<uint64_t>(v);
        return old_mix(seed ^ (value + GOLDEN + (seed << 6) + (seed >> 2)));
    };
    ASSERT_EQ(old_hash(old_key_for(BUCKETS * 7)), BUCKETS * 7);

    std::map<uint64_t, int> per_bucket;
    Dictionary d;
    for (int i = 1; i <= KEYS; ++i)
    {
        // The targets are 8191, 16382, 24573 and so on, each with remainder 0, so under the old
        // hash all 4000 keys share bucket 0.
        const int64_t key = old_key_for(BUCKETS * static_cast<uint64_t>(i));
        ASSERT_EQ(old_hash(key) % BUCKETS, 0u);
        ++per_bucket[Variant(key).hash() % BUCKETS];
        d.set(Variant(key), Variant(i));
    }
    // 4000 keys over 8191 buckets average about 0.49 each. A full collision would give 4000 here,
    // and the limit of 12 leaves room for chance.
    int fullest = 0;
    for (const auto& [bucket, count] : per_bucket)
    {
        fullest = std::max(fullest, count);
    }
    // Spread like random keys (about one per bucket), not all in one.
    EXPECT_LE(fullest, 12);
    // old_mix is reversible, so different targets give different keys and none overwrites another.
    ASSERT_EQ(d.size(), static_cast<size_t>(KEYS));
    EXPECT_EQ(d.get(Variant(old_key_for(BUCKETS * 123))), Variant(123));
}

TEST(VariantHashTest, EqualValuesStillHashEqualAndNearValuesApart)
{
    EXPECT_EQ(Variant(std::string("abcdefgh") + "ij").hash(), Variant("abcdefghij").hash());
    // The trailing NUL is part of the string, so the hash may not stop at it.
    EXPECT_NE(Variant("a").hash(), Variant(std::string("a\0", 2)).hash());
    EXPECT_NE(Variant(Vector2{1, 2}).hash(), Variant(Vector2{2, 1}).hash());
    EXPECT_NE(Variant(int64_t{1}).hash(), Variant(1.0).hash());
    EXPECT_NE(Variant(Array{1, 2}).hash(), Variant(Array{2, 1}).hash());
    EXPECT_EQ(Variant(Dictionary{{"a", 1}, {"b", 2}}).hash(), Variant(Dictionary{{"b", 2}, {"a", 1}}).hash());
}

}  // namespace
}  // namespace engine
