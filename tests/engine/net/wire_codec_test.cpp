// Tests for the tagged wire form of Variants and call packets, including hostile input.
#include "engine/net/wire_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace engine {
namespace {

// Starts from an empty buffer each time, so the result holds exactly one value and can be compared
// byte for byte or cut at any length.
std::vector<uint8_t> encoded(const Variant& v)
{
    std::vector<uint8_t> out;
    wire_encode_variant(v, out);
    return out;
}

// The rotation gives basis entries such as cos(0.5), which have no short binary form, so a codec
// that stored them with less precision would not return an equal transform.
Transform3D sample_transform()
{
    Transform3D t;
    t.basis = Basis::from_axis_angle(Vector3{0, 1, 0}, 0.5);
    t.origin = Vector3{1.5, -2.25, 3.0};
    return t;
}

TEST(WireCodecTest, RoundTripsEveryType)
{
    // Mixes string and integer keys, and nests an array that itself holds a nil, so containers are
    // decoded inside containers.
    Dictionary nested{{Variant("k"), Variant(Array{Variant(1), Variant(2.5), Variant()})},
                      {Variant(7), Variant(true)}};
    // Needs at least one value of every Variant type, as the last loop of this test demands.
    // Several entries are edge cases: -9007199254740993 is -(2^53 + 1), which a detour through
    // double would round to -9007199254740992, and the integer 30 stands next to the real 30.0.
    const std::vector<Variant> values = {
        Variant(),
        Variant(true),
        Variant(false),
        Variant(int64_t{-9007199254740993}),
        Variant(std::numeric_limits<int64_t>::min()),
        Variant(30),
        Variant(30.0),
        Variant(-0.0),
        Variant(std::numeric_limits<double>::infinity()),
        Variant(std::nan("")),
        Variant(""),
        Variant("Grüße, Spieler \xF0\x9F\x8E\xAF"),
        Variant(Vector2{1.25, -3.5}),
        Variant(Vector2i{-7, 2147483647}),
        Variant(Vector3{0.1, 0.2, 0.3}),
        Variant(Vector3i{1, -2, 3}),
        Variant(Quaternion{0.1, 0.2, 0.3, 0.9}),
        Variant(sample_transform().basis),
        Variant(sample_transform()),
        Variant(AABB{Vector3{1, 2, 3}, Vector3{4, 5, 6}}),
        Variant(Rect2{Vector2{1, 2}, Vector2{3, 4}}),
        Variant(Color{0.2, 0.4, 0.6, 0.8}),
        Variant(Plane{Vector3{0, 0, 1}, -4.5}),
        Variant(Array{}),
        Variant(Array{Variant(1), Variant("zwei"), Variant(Array{Variant(3.0)})}),
        Variant(Dictionary{}),
        Variant(nested),
        Variant(PackedByteArray{0, 1, 255}),
        Variant(PackedInt32Array{-1, 0, 2147483647}),
        Variant(PackedInt64Array{std::numeric_limits<int64_t>::max(), -5}),
        Variant(PackedFloat32Array{1.5f, -0.0f, 3.25f}),
        Variant(PackedFloat64Array{0.1, 1e300}),
        Variant(PackedStringArray{"a", "", "Zeile ä"}),
        Variant(PackedVector2Array{Vector2{1, 2}, Vector2{3, 4}}),
        Variant(PackedVector3Array{Vector3{1, 2, 3}}),
        Variant(PackedColorArray{Color{1, 0, 0, 1}, Color{0, 1, 0, 0.5}}),
    };
    std::vector<bool> seen(Variant::TYPE_COUNT, false);
    for (const Variant& v : values)
    {
        SCOPED_TRACE(v.to_text());
        seen[static_cast<size_t>(v.type())] = true;
        WireDecodeResult result;
        const Variant back = wire_decode_variant(encoded(v), result);
        ASSERT_TRUE(result.ok) << result.message;
        // Checked apart from the value, so an integer that came back as a real is reported as a
        // change of type, whatever Variant's equality says about 30 and 30.0.
        EXPECT_EQ(back.type(), v.type());
        // The list contains a NaN, so this line relies on Variant's == treating two NaNs as equal,
        // unlike == on plain doubles.
        EXPECT_EQ(back, v);
    }
    // Guards the list itself: a type added to Variant without a sample value above fails here by
    // its number.
    for (int t = 0; t < Variant::TYPE_COUNT; ++t)
    {
        EXPECT_TRUE(seen[static_cast<size_t>(t)]) << "type " << t << " not covered";
    }
}

TEST(WireCodecTest, KeepsIntegersAndRealsApartAndOrderOfDictionaries)
{
    WireDecodeResult result;
    EXPECT_EQ(wire_decode_variant(encoded(Variant(30)), result).type(), Variant::Type::INT);
    EXPECT_EQ(wire_decode_variant(encoded(Variant(30.0)), result).type(), Variant::Type::FLOAT);
    // "z" is inserted before "a", so a codec that sorted the keys would swap them and fail the
    // checks below.
    const Dictionary d{{Variant("z"), Variant(1)}, {Variant("a"), Variant(2)}};
    const Variant back = wire_decode_variant(encoded(Variant(d)), result);
    ASSERT_TRUE(result.ok);
    const Array keys = back.get_if<Dictionary>()->keys();
    EXPECT_EQ(keys[0], Variant("z"));
    EXPECT_EQ(keys[1], Variant("a"));
}

TEST(WireCodecTest, EncodesLittleEndianWithFixedTags)
{
    // Pins the exact bytes, which a round trip cannot do because encoder and decoder could change
    // together. 0x0102 becomes tag 2 and then eight bytes, lowest first: 02 01 and six zeros. The
    // string "ab" becomes tag 4, the four-byte length 2 and the two characters.
    EXPECT_EQ(encoded(Variant(int64_t{0x0102})), (std::vector<uint8_t>{2, 0x02, 0x01, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(encoded(Variant("ab")), (std::vector<uint8_t>{4, 2, 0, 0, 0, 'a', 'b'}));
    EXPECT_EQ(encoded(Variant(true)), (std::vector<uint8_t>{1, 1}));
}

TEST(WireCodecTest, EveryTruncationOfAValidValueIsRefused)
{
    // Combines strings, a fixed-size transform, packed lists and a dictionary, so that the cuts
    // below fall inside tags, lengths, counts and payloads alike.
    const Variant v(Array{Variant("Text"), Variant(sample_transform()), Variant(PackedStringArray{"x", "yy"}),
                          Variant(Dictionary{{Variant(1), Variant(PackedVector3Array{Vector3{1, 2, 3}})}})});
    const std::vector<uint8_t> full = encoded(v);
    // Stops one short of full.size(), because the complete encoding is valid. At n = 0 the decoder
    // gets an empty span, which it must refuse as well.
    for (size_t n = 0; n < full.size(); ++n)
    {
        SCOPED_TRACE(n);
        WireDecodeResult result;
        const Variant back = wire_decode_variant(std::span<const uint8_t>(full.data(), n), result);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.message.empty());
        // A cut late in the data comes after several elements were already read; the caller must
        // still get nil and not a partly filled array.
        EXPECT_TRUE(back.is_nil());
    }
}

// Builds depth arrays of one element each, the innermost holding a nil. Every level adds five
// bytes, the tag 16 and the little-endian count 1, so depth 2 gives 11 bytes: twice 16 1 0 0 0,
// then the closing 0.
std::vector<uint8_t> nested_arrays(int depth)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < depth; ++i)
    {
        out.insert(out.end(), {16, 1, 0, 0, 0});
    }
    out.push_back(0);
    return out;
}

// One refused input with the exact message expected for it. The text shows which check did the
// refusing, so a packet turned down for the wrong reason fails too.
struct HostileCase
{
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
};

TEST(WireCodecTest, HostileValuesAreRefusedWithAReason)
{
    // Count bytes A1 86 01 00 read lowest first give 0x186A1 = 100001. The zeros appended below
    // really supply that many one-byte nils, so the count fits the packet and only the element
    // limit can refuse it.
    std::vector<uint8_t> too_many = {16, 0xA1, 0x86, 0x01, 0x00};  // 100001 nils
    too_many.resize(too_many.size() + 100001, 0);
    // One byte more than allowed. The expected message is the one about size, so the size has to
    // be judged before the content.
    std::vector<uint8_t> oversized(WireLimits::MAX_PACKET_BYTES + 1, 0);
    oversized[0] = 18;
    // Length cases claim more than the bytes left: the dictionary announces 3 entries with two
    // bytes following, and the packed string count 0 0 0 1 is 16777216 because the last byte is
    // the highest. In the UTF-8 cases C0 AF is a two-byte form of "/", ED A0 80 is the surrogate
    // U+D800, and E2 lacks its continuation bytes. The case {0, 0} is a complete nil with one byte
    // left over.
    const HostileCase cases[] = {
        {"empty", {}, "Paket zu kurz"},
        {"unknown tag", {27}, "Unbekannter Typ im Paket"},
        {"tag 255", {255, 0}, "Unbekannter Typ im Paket"},
        {"bool 2", {1, 2}, "Ungültiger Wahrheitswert"},
        {"string longer than packet", {4, 0xff, 0xff, 0xff, 0x7f, 'a'}, "Längenangabe größer als das Paket"},
        {"array count beyond packet", {16, 0xff, 0xff, 0xff, 0xff}, "Längenangabe größer als das Paket"},
        {"dict count beyond packet", {17, 3, 0, 0, 0, 0, 0}, "Längenangabe größer als das Paket"},
        {"packed vector3 count", {25, 2, 0, 0, 0, 0, 0, 0, 0}, "Längenangabe größer als das Paket"},
        {"packed string count", {23, 0, 0, 0, 1}, "Längenangabe größer als das Paket"},
        {"overlong utf8", {4, 2, 0, 0, 0, 0xC0, 0xAF}, "Text ist kein gültiges UTF-8"},
        {"surrogate utf8", {4, 3, 0, 0, 0, 0xED, 0xA0, 0x80}, "Text ist kein gültiges UTF-8"},
        {"cut utf8", {4, 1, 0, 0, 0, 0xE2}, "Text ist kein gültiges UTF-8"},
        {"bad utf8 in packed strings", {23, 1, 0, 0, 0, 1, 0, 0, 0, 0xff}, "Text ist kein gültiges UTF-8"},
        {"trailing bytes", {0, 0}, "Überzählige Bytes am Paketende"},
        {"nesting too deep", nested_arrays(WireLimits::MAX_DEPTH + 1), "Zu tief verschachtelt"},
        {"too many elements", too_many, "Zu viele Elemente im Paket"},
        {"packet over the cap", oversized, "Paket zu groß"},
    };
    for (const HostileCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        WireDecodeResult result;
        const Variant back = wire_decode_variant(c.bytes, result);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
        EXPECT_TRUE(back.is_nil());
    }
}

// Together with the "nesting too deep" case this fixes the border: MAX_DEPTH nested arrays pass,
// MAX_DEPTH + 1 are refused.
TEST(WireCodecTest, NestingUpToTheLimitPasses)
{
    WireDecodeResult result;
    (void)wire_decode_variant(nested_arrays(WireLimits::MAX_DEPTH), result);
    EXPECT_TRUE(result.ok) << result.message;
}

TEST(WireCodecTest, CallPacketsRoundTrip)
{
    const Variant args[] = {Variant(sample_transform()), Variant(sample_transform()), Variant(7),
                            Variant("x")};
    const TransferMode modes[] = {TransferMode::RELIABLE, TransferMode::UNRELIABLE,
                                  TransferMode::ORDERED_UNRELIABLE};
    for (TransferMode mode : modes)
    {
        SCOPED_TRACE(static_cast<int>(mode));
        std::vector<uint8_t> packet;
        // The sequence number uses the high bit and nearly the full 32-bit range, so a narrower or
        // signed conversion on the way would show.
        wire_encode_call(mode, 0xfffffffeu, "Main/Net", "c_pl_pos", args, packet);
        WireCall call;
        const WireDecodeResult result = wire_decode_call(packet, call);
        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_EQ(call.mode, mode);
        // Only ordered unreliable calls carry the number. The other two modes are given the same
        // value but must decode to 0.
        EXPECT_EQ(call.sequence, mode == TransferMode::ORDERED_UNRELIABLE ? 0xfffffffeu : 0u);
        EXPECT_EQ(call.path, "Main/Net");
        EXPECT_EQ(call.method, "c_pl_pos");
        // An ASSERT, because the loop below indexes call.args up to 3 and must not run on a
        // shorter list.
        ASSERT_EQ(call.args.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ(call.args[i], args[i]);
        }
    }
}

TEST(WireCodecTest, HostileCallPacketsAreRefused)
{
    std::vector<uint8_t> good;
    const Variant args[] = {Variant("a"), Variant(Array{Variant(1)})};
    wire_encode_call(TransferMode::RELIABLE, 0, "MatchNet", "join_request", args, good);
    // Cuts the valid packet at every length. In the later cuts the first argument "a" is already
    // decoded when the array after it breaks off, so the empty args show that finished arguments
    // are dropped too.
    for (size_t n = 0; n < good.size(); ++n)
    {
        WireCall call;
        EXPECT_FALSE(wire_decode_call(std::span<const uint8_t>(good.data(), n), call).ok) << n;
        EXPECT_TRUE(call.args.empty());
    }
    // The path length is two bytes, lowest first: 01 04 is 0x0401 = 1025. All 1025 characters
    // follow, and after them a complete method name and an argument count of 0, so nothing but the
    // length of the path is wrong.
    std::vector<uint8_t> long_path = {1, 0, 0x01, 0x04};  // path of 1025 bytes
    long_path.resize(long_path.size() + 1025, 'a');
    long_path.insert(long_path.end(), {1, 'm', 0});
    // Each case departs in one place from the layout kind 1, mode, two-byte path length, path,
    // one-byte method length, method, argument count. The count case announces 3 arguments but
    // supplies a single nil byte.
    const HostileCase cases[] = {
        {"wrong kind", {2, 0, 1, 0, 'A', 1, 'm', 0}, "Kein Aufrufpaket"},
        {"unknown mode", {1, 3, 1, 0, 'A', 1, 'm', 0}, "Unbekannte Übertragungsart"},
        {"path too long", long_path, "Knotenpfad zu lang"},
        {"bad utf8 method", {1, 0, 1, 0, 'A', 1, 0xff, 0}, "Text ist kein gültiges UTF-8"},
        {"argument count beyond packet", {1, 0, 1, 0, 'A', 1, 'm', 3, 0}, "Paket zu kurz"},
        {"trailing byte", {1, 0, 1, 0, 'A', 1, 'm', 0, 9}, "Überzählige Bytes am Paketende"},
    };
    for (const HostileCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        WireCall call;
        const WireDecodeResult result = wire_decode_call(c.bytes, call);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
    }
}

TEST(WireCodecTest, ARecordReusedForCallsOfOtherShapesHoldsOnlyTheLatest)
{
    // The decoder overwrites the slots of the previous call in place: a transform slot that now gets a
    // number, a number slot that now gets a transform, fewer and more arguments.
    const std::vector<std::vector<Variant>> calls = {
        {Variant(sample_transform()), Variant(Basis{}), Variant(3)},
        {Variant(7), Variant("x"), Variant(sample_transform()), Variant(Array{Variant(sample_transform())})},
        {Variant(sample_transform())},
        {},
        {Variant(sample_transform()), Variant(sample_transform()), Variant(2.5)},
    };
    // Declared outside the loop on purpose: every decode meets the slots left by the call before
    // it.
    WireCall call;
    std::vector<uint8_t> packet;
    for (size_t i = 0; i < calls.size(); ++i)
    {
        SCOPED_TRACE(i);
        // The packet is not cleared between rounds, so wire_encode_call has to replace its
        // content; old bytes left in it would spoil the decode.
        wire_encode_call(TransferMode::RELIABLE, 0, "MatchNet", "s_ms_pos", calls[i], packet);
        ASSERT_TRUE(wire_decode_call(packet, call).ok);
        // Catches leftover slots: the third call has one argument after a call with four, and the
        // fourth has none.
        ASSERT_EQ(call.args.size(), calls[i].size());
        for (size_t a = 0; a < calls[i].size(); ++a)
        {
            EXPECT_EQ(call.args[a], calls[i][a]);
        }
    }
    // A refused packet leaves no arguments behind.
    packet.pop_back();
    // Here call still holds the three arguments of the last good packet, which now lacks its final
    // byte. They must be gone after the refusal.
    EXPECT_FALSE(wire_decode_call(packet, call).ok);
    EXPECT_TRUE(call.args.empty());
}

TEST(WireCodecTest, DictionaryEntriesOfOnePacketAreCappedTogether)
{
    // Builds n entries with the consecutive integer keys first, first + 1 and so on, all distinct
    // so that no entry overwrites another. Nil values keep the packet small.
    const auto dict_of = [](size_t n, int64_t first) {
        Dictionary d;
        for (size_t i = 0; i < n; ++i)
        {
            d.set(Variant(first + static_cast<int64_t>(i)), Variant());
        }
        return d;
    };
    constexpr size_t CAP = WireLimits::MAX_DICTIONARY_ENTRIES;
    WireDecodeResult result;
    const Dictionary at_cap = dict_of(CAP, 0);
    const Variant back = wire_decode_variant(encoded(Variant(at_cap)), result);
    ASSERT_TRUE(result.ok) << result.message;
    // Exactly CAP entries are accepted and come back complete, which places the border between CAP
    // and the CAP + 1 tried below.
    EXPECT_EQ(back, Variant(at_cap));

    // Two dictionaries that each pass alone, together one entry over the cap; and the same in nested form.
    const Variant split(Array{Variant(dict_of(CAP / 2, 0)), Variant(dict_of(CAP / 2 + 1, 1000000))});
    // The outer entry counts as well: 1 for "inner" plus CAP inside it makes CAP + 1.
    const Variant nested(Dictionary{{Variant("inner"), Variant(dict_of(CAP, 0))}});
    for (const Variant* v : {&split, &nested})
    {
        (void)wire_decode_variant(encoded(*v), result);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, "Zu viele Wörterbucheinträge im Paket");
    }
}

}  // namespace
}  // namespace engine
