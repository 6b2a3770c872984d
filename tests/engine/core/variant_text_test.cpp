// Tests for the Variant text form: exact output, round trips, lenient reading and hostile input.
#include "engine/core/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace engine {
namespace {

// Checks the text form of Variant from both sides. One table drives the exact output and the
// reading back of that output, a second holds looser spellings the reader accepts, and a third
// holds malformed input with the offset where the error is reported. Reading fills a
// VariantParseResult, and its ok flag has to be checked before the value, because a failed read
// returns nil just as the valid text "null" does.
constexpr double INF = std::numeric_limits<double>::infinity();

struct TextCase
{
    const char* name;
    Variant value;
    const char* text;
};

const TextCase TEXT_CASES[] = {
    {"nil", Variant(), "null"},
    {"true", true, "true"},
    {"int", 30, "30"},
    {"negative_int", -7, "-7"},
    {"int64_min", std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
    {"real_whole", 30.0, "30.0"},
    {"real_fraction", 0.1, "0.1"},
    {"real_negative_zero", -0.0, "-0.0"},
    {"real_small", 1e-7, "1e-07"},
    {"real_large", 1e300, "1e+300"},
    {"real_inf", INF, "inf"},
    {"real_neg_inf", -INF, "-inf"},
    {"real_nan", -std::numeric_limits<double>::quiet_NaN(), "nan"},
    {"string_escapes", "say \"hi\"\\\n\t\r", "\"say \\\"hi\\\"\\\\\\n\\t\\r\""},
    {"string_control", std::string("a\x01\x7F", 3), "\"a\\u0001\\u007f\""},
    {"string_utf8", "Größe ✓", "\"Größe ✓\""},
    {"array", Array{1, 2.0, "a"}, "[1, 2.0, \"a\"]"},
    {"array_empty", Array{}, "[]"},
    {"dictionary", Dictionary{{"k", 1}, {2, "v"}}, "{\"k\": 1, 2: \"v\"}"},
    {"dictionary_empty", Dictionary{}, "{}"},
    {"vector2", Vector2{1.0, -2.5}, "Vector2(1.0, -2.5)"},
    {"vector2i", Vector2i{1, -2}, "Vector2i(1, -2)"},
    {"vector3", Vector3{1.0, 2.0, 3.0}, "Vector3(1.0, 2.0, 3.0)"},
    {"vector3i", Vector3i{1, 2, 3}, "Vector3i(1, 2, 3)"},
    {"quaternion", Quaternion{}, "Quaternion(0.0, 0.0, 0.0, 1.0)"},
    {"basis", Basis{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, "Basis(1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0)"},
    {"transform", Transform3D{Basis{}, {10, 20, 30}},
     "Transform3D(1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 10.0, 20.0, 30.0)"},
    {"aabb", AABB{{1, 2, 3}, {4, 5, 6}}, "AABB(1.0, 2.0, 3.0, 4.0, 5.0, 6.0)"},
    {"rect2", Rect2{{1, 2}, {3, 4}}, "Rect2(1.0, 2.0, 3.0, 4.0)"},
    {"color", Color{1.0, 0.5, 0.0, 1.0}, "Color(1.0, 0.5, 0.0, 1.0)"},
    {"plane", Plane{{0, 1, 0}, 2.5}, "Plane(0.0, 1.0, 0.0, 2.5)"},
    {"packed_bytes", PackedByteArray{1, 255}, "PackedByteArray(1, 255)"},
    {"packed_int32", PackedInt32Array{1, 2, 3}, "PackedInt32Array(1, 2, 3)"},
    {"packed_int64", PackedInt64Array{-1}, "PackedInt64Array(-1)"},
    {"packed_float32", PackedFloat32Array{0.1f, 2.0f}, "PackedFloat32Array(0.1, 2.0)"},
    {"packed_float64", PackedFloat64Array{0.1, 2.0}, "PackedFloat64Array(0.1, 2.0)"},
    {"packed_strings", PackedStringArray{"a", "b"}, "PackedStringArray(\"a\", \"b\")"},
    {"packed_strings_empty", PackedStringArray{}, "PackedStringArray()"},
    {"packed_vector2", PackedVector2Array{{1, 2}, {3, 4}}, "PackedVector2Array(1.0, 2.0, 3.0, 4.0)"},
    {"packed_vector3", PackedVector3Array{{1, 2, 3}}, "PackedVector3Array(1.0, 2.0, 3.0)"},
    {"packed_colors", PackedColorArray{{1, 0, 0, 1}}, "PackedColorArray(1.0, 0.0, 0.0, 1.0)"},
};

class VariantTextTest : public testing::TestWithParam<TextCase>
{
};

TEST_P(VariantTextTest, WritesDocumentedForm)
{
    // The exact comparison also catches what equality cannot: -0.0 equals 0.0, so a lost sign
    // shows only in the text.
    EXPECT_EQ(GetParam().value.to_text(), GetParam().text);
}

TEST_P(VariantTextTest, ReadsBackEqualValue)
{
    const Variant& value = GetParam().value;
    VariantParseResult r;
    const Variant back = Variant::from_text(value.to_text(), r);
    // Stops here on failure and prints the parser's message, as the nil returned would only add a
    // confusing mismatch.
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(back, value);
    EXPECT_EQ(back.type(), value.type());
}

INSTANTIATE_TEST_SUITE_P(AllTypes, VariantTextTest, testing::ValuesIn(TEXT_CASES),
                         [](const testing::TestParamInfo<TextCase>& info) {
                             // Becomes part of the test name, hence the underscores in the table:
                             // spaces or hyphens are not allowed there.
                             return std::string(info.param.name);
                         });

TEST(VariantTextRoundTripTest, NestedAndExtremeValuesSurvive)
{
    Dictionary nested;
    // Puts a dictionary with a vector as key inside two arrays, so composite keys and packed
    // arrays are read at depth and not only at the top level.
    nested.set("list", Array{1, 1.0, Array{Dictionary{{Vector3i{1, 2, 3}, PackedByteArray{0, 7}}}}});
    nested.set(Array{"composite", "key"}, Color{0.1, 0.2, 0.3, 0.4});
    nested.set(std::numeric_limits<int64_t>::max(), std::numeric_limits<double>::max());
    // The smallest positive double, together with max and lowest, covers the ends of the range,
    // where too few digits would turn into zero or overflow on reading.
    nested.set("denormal", std::numeric_limits<double>::denorm_min());
    nested.set("lowest", std::numeric_limits<double>::lowest());
    nested.set("third", 1.0 / 3.0);
    // 1.0f / 3.0f has no finite decimal form, so the written digits must be enough to hit the same
    // float again.
    nested.set("float32", PackedFloat32Array{std::numeric_limits<float>::max(), 1.0f / 3.0f, -0.0f});
    nested.set("emoji \xF0\x9F\x98\x80", "\x1F");
    const Variant value = nested;
    VariantParseResult r;
    const Variant back = Variant::from_text(value.to_text(), r);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(back, value);
    // Order is part of the value's text, so it must survive too.
    EXPECT_EQ(back.to_text(), value.to_text());
}

TEST(VariantTextRoundTripTest, BytesThatAreNotUtf8ReadBackUnchanged)
{
    // They used to become U+FFFD, so different strings wrote the same text.
    const Variant value = std::string("a\xFF"
                                      "b\xC3");
    // 0xFF never occurs in UTF-8 and the final 0xC3 lacks its second byte, so both are written as
    // \x with two hex digits. Unescaped, such bytes are refused by the reader, as invalid_utf8 in
    // BAD_CASES shows.
    EXPECT_EQ(value.to_text(), "\"a\\xffb\\xc3\"");
    VariantParseResult r;
    EXPECT_EQ(Variant::from_text(value.to_text(), r), value);
    EXPECT_TRUE(r.ok) << r.message;
    // Two different bytes need two different texts, or they could not be told apart on reading.
    EXPECT_NE(Variant(std::string("\xFE")).to_text(), Variant(std::string("\xFF")).to_text());

    // No digits, a first digit that is not hex, and text that ends after one digit: \x needs
    // exactly the two digits the writer produces.
    for (const char* bad : {"\"\\x\"", "\"\\xg0\"", "\"\\x4"})
    {
        SCOPED_TRACE(bad);
        (void)Variant::from_text(bad, r);
        // r still says ok from the read above, so each failing read has to overwrite it.
        EXPECT_FALSE(r.ok);
    }
}

struct ReadCase
{
    const char* name;
    const char* text;
    Variant expected;
};

const ReadCase READ_CASES[] = {
    {"white_space_everywhere", " \n[ 1 ,\t2.5 ,\r\n { \"a\" :\n null } ] \n",
     Array{1, 2.5, Dictionary{{"a", Variant()}}}},
    {"trailing_commas", "[1, 2, ]", Array{1, 2}},
    {"ints_for_reals", "Vector3(1, 2, -3)", Vector3{1.0, 2.0, -3.0}},
    {"ctor_spaces", "Color ( 1 , 0.5 , 0 , 1 )", Color{1.0, 0.5, 0.0, 1.0}},
    {"exponent_forms", "[1E3, 2.5e-1, 5., .5]", Array{1000.0, 0.25, 5.0, 0.5}},
    {"negative_zero_int", "-0", 0},
    {"escapes", "\"\\u00e4\\/\\b\\f\\ud83d\\ude00\"", "\xC3\xA4/\b\f\xF0\x9F\x98\x80"},
    {"raw_tab_in_string", "\"a\tb\"", "a\tb"},
    {"int64_max", "9223372036854775807", std::numeric_limits<int64_t>::max()},
    {"inf_in_ctor", "Vector2(-inf, nan)", Vector2{-INF, std::numeric_limits<double>::quiet_NaN()}},
};

TEST(VariantTextReadTest, AcceptsLenientForms)
{
    for (const ReadCase& c : READ_CASES)
    {
        SCOPED_TRACE(c.name);
        VariantParseResult r;
        const Variant v = Variant::from_text(c.text, r);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(v, c.expected);
    }
}

struct BadCase
{
    const char* name;
    std::string text;
    size_t offset;  ///< expected error offset
};

// Offsets count bytes from 0 and point at the cause. In "Vector2i(1.5, 2)" the bad argument starts
// at 9, right behind the bracket; a wrong number of arguments is reported at the constructor's
// name, 0. An unclosed string points to its opening quote, an unclosed array to the end of the
// text. With nesting limited to 128, the bracket at offset 128 is the first one too many.
const BadCase BAD_CASES[] = {
    {"empty", "", 0},
    {"only_space", "   ", 3},
    {"truncated_string", "\"abc", 0},
    {"truncated_escape", "\"abc\\", 4},
    {"truncated_array", "[1, 2", 5},
    {"truncated_dictionary", "{\"a\": ", 6},
    {"missing_colon", "{\"a\" 1}", 5},
    {"missing_comma", "[1 2]", 3},
    {"bare_word", "hello", 0},
    {"unknown_ctor", "Vector9(1)", 0},
    {"wrong_count", "Vector3(1, 2)", 0},
    {"real_for_int", "Vector2i(1.5, 2)", 9},
    {"int32_overflow", "Vector2i(2147483648, 0)", 9},
    {"byte_range", "PackedByteArray(1, 256)", 19},
    {"string_for_number", "PackedFloat64Array(\"1\")", 19},
    {"number_for_string", "PackedStringArray(1)", 18},
    {"float32_overflow", "PackedFloat32Array(1e39)", 19},
    {"packed_vector_odd", "PackedVector2Array(1, 2, 3)", 0},
    {"packed_count_before_item", "PackedVector2Array(\"x\", 1, 2)", 0},
    {"packed_syntax_before_item", "PackedByteArray(256, x)", 21},
    {"ctor_args_beyond_largest", "Vector2(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14)", 0},
    {"int_overflow", "9223372036854775808", 0},
    {"negative_int_overflow", "[-9223372036854775809]", 1},
    {"real_overflow", "1e400", 0},
    {"bad_exponent", "1e", 0},
    {"lone_minus", "-", 0},
    {"minus_word", "-infinity", 0},
    {"invalid_utf8", "\"a\xC3(\"", 2},
    {"overlong_utf8", "\"\xC0\xAF\"", 1},
    {"encoded_surrogate", "\"\xED\xA0\x80\"", 1},
    {"lone_high_surrogate", "\"\\ud800x\"", 1},
    {"lone_low_surrogate", "\"\\udc00\"", 1},
    {"bad_hex", "\"\\u12g4\"", 1},
    {"raw_newline_in_string", "\"a\nb\"", 2},
    {"unknown_escape", "\"\\q\"", 1},
    {"trailing_garbage", "[1] x", 4},
    {"two_values", "1 2", 2},
    {"too_deep", std::string(129, '[') + std::string(129, ']'), 128},
    {"too_deep_dictionary", std::string(129, '{'), 128},
    {"hostile_depth", std::string(100000, '['), 128},
};

TEST(VariantTextReadTest, RejectsBadInputWithPosition)
{
    for (const BadCase& c : BAD_CASES)
    {
        SCOPED_TRACE(c.name);
        VariantParseResult r;
        const Variant v = Variant::from_text(c.text, r);
        EXPECT_FALSE(r.ok);
        // No partly read value comes out: even "[1] x", whose array is complete, gives nil.
        EXPECT_TRUE(v.is_nil());
        EXPECT_EQ(r.error_offset, c.offset) << r.message;
        // The message counts from 1 while error_offset counts from 0, so offset 9 reads "(Position
        // 10)".
        EXPECT_NE(r.message.find("(Position " + std::to_string(c.offset + 1) + ")"), std::string::npos)
            << r.message;
        EXPECT_FALSE(r.reason.empty());
    }
}

TEST(VariantTextReadTest, AcceptsNestingUpToTheLimit)
{
    // Exactly the allowed depth. Together with the 129 brackets in BAD_CASES it fixes the limit
    // from both sides.
    const std::string text =
        std::string(VARIANT_TEXT_MAX_DEPTH, '[') + std::string(VARIANT_TEXT_MAX_DEPTH, ']');
    VariantParseResult r;
    const Variant v = Variant::from_text(text, r);
    ASSERT_TRUE(r.ok) << r.message;
    // Works as a plain comparison because nested arrays are written without any spaces.
    EXPECT_EQ(v.to_text(), text);
}

TEST(VariantTextReadTest, PrefixStopsBehindTheValue)
{
    VariantParseResult r;
    size_t consumed = 0;
    const Variant v = Variant::from_text_prefix("  [1,\n 2]  ; rest", consumed, r);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(v, Variant(Array{1, 2}));
    // Two leading blanks plus the seven bytes from "[" to "]" make 9. The line break inside
    // counts, the blanks behind the value do not, so the caller can go on reading at " ; rest".
    EXPECT_EQ(consumed, 9u);
}

}  // namespace
}  // namespace engine
