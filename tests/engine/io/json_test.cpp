// Tests for JSON <-> Variant: integer and real kept apart, order kept, bounded and safe on hostile input.
#include "engine/io/json.h"

#include "engine/core/string_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace engine {
namespace {

struct ParseCase
{
    const char* name;
    const char* json;
    Variant expected;
};

const ParseCase PARSE_CASES[] = {
    {"int", "30", 30},
    {"real", "30.0", 30.0},
    {"exponent_is_real", "1e2", 100.0},
    {"negative_int", "-7", -7},
    {"int64_max", "9223372036854775807", std::numeric_limits<int64_t>::max()},
    {"int64_min", "-9223372036854775808", std::numeric_limits<int64_t>::min()},
    {"uint64_becomes_real", "18446744073709551615", 18446744073709551615.0},
    {"below_int64_becomes_real", "-9223372036854775809", -9223372036854775809.0},
    {"literals", "[true, false, null]", Array{true, false, Variant()}},
    {"string_escapes", "\"a\\\"b\\n\\u00e4\\ud83d\\ude00\"", "a\"b\n\xC3\xA4\xF0\x9F\x98\x80"},
    {"object_order", "{\"z\": 1, \"a\": 2.5, \"m\": [\"x\"]}",
     Dictionary{{"z", 1}, {"a", 2.5}, {"m", Array{"x"}}}},
    {"repeated_key_last_wins", "{\"a\": 1, \"b\": 2, \"a\": 3}", Dictionary{{"a", 3}, {"b", 2}}},
    {"white_space", " \n\t{ } ", Dictionary{}},
};

TEST(JsonTest, ParsesIntegersAndRealsApart)
{
    for (const ParseCase& c : PARSE_CASES)
    {
        SCOPED_TRACE(c.name);
        const JsonParseResult r = parse_json(c.json);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.value, c.expected);
        EXPECT_EQ(r.value.type(), c.expected.type());
        if (const Dictionary* d = c.expected.get_if<Dictionary>())
        {
            EXPECT_EQ(r.value.get_if<Dictionary>()->keys(), d->keys());
        }
    }
}

struct WriteCase
{
    const char* name;
    Variant value;
    const char* json;
};

const WriteCase WRITE_CASES[] = {
    {"int", 30, "30"},
    {"real_whole", 30.0, "30.0"},
    {"real_small", 1e-7, "1e-07"},
    {"real_nan", std::nan(""), "null"},
    {"real_inf", -std::numeric_limits<double>::infinity(), "null"},
    {"string", "a\"b\\\n\x01\x7F", "\"a\\\"b\\\\\\n\\u0001\\u007f\""},
    {"invalid_utf8", "a\xFF", "\"a\xEF\xBF\xBD\""},
    {"object_order", Dictionary{{"z", 1}, {"a", Array{1.5, Variant()}}}, "{\"z\":1,\"a\":[1.5,null]}"},
    {"non_string_keys", Dictionary{{1, "i"}, {2.0, "f"}, {Vector2i{1, 2}, "v"}},
     "{\"1\":\"i\",\"2.0\":\"f\",\"Vector2i(1, 2)\":\"v\"}"},
    {"vector3", Vector3{1.0, 2.0, 3.5}, "[1.0,2.0,3.5]"},
    {"vector3i", Vector3i{1, 2, 3}, "[1,2,3]"},
    {"color", Color{1.0, 0.5, 0.0, 1.0}, "[1.0,0.5,0.0,1.0]"},
    {"transform", Transform3D{Basis{}, {7, 8, 9}}, "[1.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,1.0,7.0,8.0,9.0]"},
    {"packed_bytes", PackedByteArray{0, 255}, "[0,255]"},
    {"packed_float32", PackedFloat32Array{0.1f}, "[0.1]"},
    {"packed_vectors", PackedVector2Array{{1, 2}, {3, 4}}, "[[1.0,2.0],[3.0,4.0]]"},
    {"packed_strings", PackedStringArray{"a"}, "[\"a\"]"},
    {"empty_containers", Array{Array{}, Dictionary{}}, "[[],{}]"},
};

TEST(JsonTest, WritesExactNumberForms)
{
    for (const WriteCase& c : WRITE_CASES)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_json(c.value), c.json);
    }
}

TEST(JsonTest, IndentedOutputPutsItemsOnTheirOwnLines)
{
    const Variant v = Dictionary{{"a", Array{1, 2}}, {"b", Dictionary{}}, {"c", "x"}};
    EXPECT_EQ(to_json(v, 2), "{\n"
                             "  \"a\": [\n"
                             "    1,\n"
                             "    2\n"
                             "  ],\n"
                             "  \"b\": {},\n"
                             "  \"c\": \"x\"\n"
                             "}");
    const JsonParseResult back = parse_json(to_json(v, 4));
    ASSERT_TRUE(back.ok) << back.message;
    EXPECT_EQ(back.value, v);
}

TEST(JsonTest, JsonNativeValuesRoundTrip)
{
    Dictionary d;
    d.set("ammo", 30);
    d.set("spread", 30.0);
    d.set("tiny", 5e-324);
    d.set("big", 1.7976931348623157e308);
    d.set("third", 1.0 / 3.0);
    d.set("neg_zero", -0.0);
    d.set("text", "Grüße \xF0\x9F\x98\x80 \"quoted\"\t");
    d.set("nested", Array{Array{Dictionary{{"k", Array{true, Variant(), -1}}}}});
    for (const int indent : {-1, 0, 3})
    {
        SCOPED_TRACE(indent);
        const JsonParseResult r = parse_json(to_json(d, indent));
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.value, Variant(d));
        EXPECT_EQ(to_json(r.value), to_json(d));  // order kept
        EXPECT_EQ(r.value.get_if<Dictionary>()->get("spread").type(), Variant::Type::FLOAT);
        EXPECT_EQ(r.value.get_if<Dictionary>()->get("ammo").type(), Variant::Type::INT);
    }
}

struct BadCase
{
    const char* name;
    std::string json;
    const char* where;  ///< part of the message
};

const BadCase BAD_CASES[] = {
    {"empty", "", "Zeile 1, Spalte 1 (Position 1)"},
    {"truncated_string", "{\"a\": \"abc", "Zeile 1"},
    {"truncated_object", "{\"a\": 1,", "Zeile 1"},
    {"second_line", "[1,\n 2,\n x]", "Zeile 3, Spalte 2"},
    {"trailing_comma", "[1, 2,]", "Position"},
    {"trailing_garbage", "{} {}", "Position"},
    {"single_quotes", "{'a': 1}", "Position"},
    {"invalid_utf8", "[\"a\xC3(\"]", "Position"},
    {"overlong_utf8", "\"\xC0\xAF\"", "Position"},
    {"raw_control_char", "\"a\x01\"", "Position"},
    {"lone_surrogate", "\"\\ud800\"", "Position"},
    {"number_overflow", "1e400", "Position"},
    {"nan_literal", "NaN", "Position"},
    {"too_deep_arrays", std::string(257, '[') + std::string(257, ']'), "Position 257"},
    {"too_deep_objects",
     [] {
         std::string s;
         for (int i = 0; i < 300; ++i)
         {
             s += "{\"k\":";
         }
         return s;
     }(),
     "Verschachtelung"},
    {"hostile_depth", std::string(1000000, '['), "Verschachtelung tiefer als 256"},
};

TEST(JsonTest, BadInputFailsWithPosition)
{
    for (const BadCase& c : BAD_CASES)
    {
        SCOPED_TRACE(c.name);
        const JsonParseResult r = parse_json(c.json);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.value.is_nil());
        EXPECT_NE(r.message.find(c.where), std::string::npos) << r.message;
        EXPECT_NE(r.message.find("Position"), std::string::npos) << r.message;
        EXPECT_TRUE(is_valid_utf8(r.message)) << r.message;
    }
}

TEST(JsonTest, AcceptsNestingUpToTheLimit)
{
    const std::string json = std::string(JSON_MAX_DEPTH, '[') + std::string(JSON_MAX_DEPTH, ']');
    const JsonParseResult r = parse_json(json);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(to_json(r.value), json);
}

}  // namespace
}  // namespace engine
