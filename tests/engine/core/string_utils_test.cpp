// Tests for the text helpers: natural order, trimming, rounding, splitting, number parsing and UTF-8.
#include "engine/core/string_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine {
namespace {

TEST(StringUtilsTest, NaturalOrderComparesDigitRunsByValue)
{
    struct Case
    {
        const char* a;
        const char* b;
        // Only the sign matters: -1 when a sorts first, 0 when equal, 1 when b sorts first.
        int expected;
    };
    // A run of digits counts as one number: "map2" precedes "map10" because 2 is less than 10,
    // although plain character order would say the opposite. In "x9y" against "x10a" the numbers
    // decide before the letters after them are looked at.
    const Case cases[] = {
        {"map2", "map10", -1},
        {"Map2", "map10", -1},
        {"map10", "MAP9", 1},
        {"abc", "ABD", -1},
        {"a", "a1", -1},
        {"x9y", "x10a", -1},
        {"v1.9", "v1.10", -1},
        {"same", "same", 0},
        {"", "", 0},
        {"", "a", -1},
        // Texts equal under the rule are still ordered, so sorting is deterministic.
        {"A", "a", -1},
        {"a01", "a1", -1},
        {"18446744073709551616", "18446744073709551615", 1},  // longer than 64 bits
        {"007", "8", -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int r = natural_compare_ci(c.a, c.b);
        // Reduces the result to -1, 0 or 1, so the comparison may return any magnitude.
        EXPECT_EQ((r > 0) - (r < 0), c.expected);
        // Swapping the arguments must flip the sign. Sorting depends on this, since a comparison
        // that contradicts itself breaks the ordering that std::sort requires.
        const int back = natural_compare_ci(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.expected);
    }
    std::vector<std::string> names = {"map10", "Map1", "map2", "map1", "alpha", "map02"};
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return natural_less_ci(a, b); });
    // Shows the tie-breaks at work: "Map1" comes before "map1" and "map02" before "map2", though
    // each pair is equal by value and letter. As std::sort is not stable, such ties would
    // otherwise come out in an unspecified order.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Map1", "map1", "map02", "map2", "map10"}));
}

TEST(StringUtilsTest, StripEdgesRemovesSpaceAndInvisibleCharacters)
{
    struct Case
    {
        const char* name;
        std::string in;
        std::string out;
    };
    // Several literals are split because a hex escape swallows every hex digit after it: "\x7F"
    // followed directly by "a" would be read as one larger escape. Invisible characters go only at
    // the ends; those between visible ones stay.
    const Case cases[] = {
        {"ascii", "  \t name \r\n", "name"},
        {"controls_and_del",
         "\x01\x7F"
         "a b\x1F",
         "a b"},
        {"zero_width",
         "\xE2\x80\x8B"
         "Kai\xE2\x80\x8F",
         "Kai"},
        {"bom",
         "\xEF\xBB\xBF"
         "x",
         "x"},
        {"nbsp", "\xC2\xA0x\xC2\xA0", "x"},
        {"inner_kept",
         " a\xE2\x80\x8B"
         "b ",
         "a\xE2\x80\x8B"
         "b"},
        {"multibyte_kept", " ä ", "ä"},
        {"only_invisible", "\xE2\x80\x8B \xC2\xA0", ""},
        {"invalid_bytes_count_as_text", " \xFF ", "\xFF"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::string(strip_edges(c.in)), c.out);
    }
}

TEST(StringUtilsTest, StripNonPrintingRemovesInvisibleCharactersEverywhere)
{
    EXPECT_EQ(strip_non_printing("K\xE2\x80\x8B"
                                 "a\ti\n\xEF\xBB\xBF"),
              "Kai");
    // The ordinary space and the non-breaking one both stay here, whereas strip_edges drops them
    // at the ends of a text.
    EXPECT_EQ(strip_non_printing("a b\xC2\xA0"
                                 "c"),
              "a b\xC2\xA0"
              "c");
    EXPECT_EQ(strip_non_printing("\xC2\xAD"
                                 "soft\xE2\x81\xA0"),
              "soft");
}

TEST(StringUtilsTest, RoundsHalvesAwayFromZero)
{
    struct Case
    {
        double in;
        double out;
    };
    // The halves tell the rules apart: 2.5 becomes 3 and -2.5 becomes -3, where rounding to even
    // would give 2 and -2. The 1.49 pair checks that values below a half still go to the nearer
    // integer.
    const Case cases[] = {{2.5, 3.0},  {-2.5, -3.0},  {0.5, 1.0}, {-0.5, -1.0},
                          {1.49, 1.0}, {-1.49, -1.0}, {0.0, 0.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(round_half_away(c.in), c.out);
        EXPECT_EQ(round_half_away_to_int(c.in), static_cast<int64_t>(c.out));
    }
    // Values outside the int64_t range are clamped to its limits and NaN becomes 0. A plain cast
    // of such a double would be undefined behaviour in C++.
    EXPECT_EQ(round_half_away_to_int(1e300), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(round_half_away_to_int(-1e300), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(round_half_away_to_int(std::nan("")), 0);
}

TEST(StringUtilsTest, SplitsAndJoins)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(split("a,b,,c", ","), (V{"a", "b", "", "c"}));
    // The third argument set to false drops empty pieces, so the gap between the two commas
    // disappears.
    EXPECT_EQ(split("a,b,,c", ",", false), (V{"a", "b", "c"}));
    EXPECT_EQ(split(",a,", ","), (V{"", "a", ""}));
    // An empty text still yields one empty piece, in line with n separators giving n + 1 pieces.
    // Dropping empties then leaves nothing.
    EXPECT_EQ(split("", ","), (V{""}));
    EXPECT_EQ(split("", ",", false), V{});
    EXPECT_EQ(split("a::b", "::"), (V{"a", "b"}));
    // With an empty separator there is nowhere to cut, so the text comes back whole.
    EXPECT_EQ(split("abc", ""), (V{"abc"}));
    EXPECT_EQ(join({"a", "", "b"}, ", "), "a, , b");
    EXPECT_EQ(join({}, ","), "");
    // Only ASCII letters change case; the bytes of a multi-byte letter such as Ä pass through
    // untouched.
    EXPECT_EQ(to_lower_ascii("ÄbC"), "Äbc");
    EXPECT_EQ(to_upper_ascii("äbc"), "äBC");
}

TEST(StringUtilsTest, ParsesIntegersStrictly)
{
    struct Case
    {
        const char* text;
        std::optional<int64_t> value;
    };
    // The whole text must be a decimal number: surrounding spaces, a decimal point or a hex prefix
    // reject it, while a leading plus and leading zeros are accepted. The lowest int64_t has a
    // magnitude one larger than the highest, so it cannot be parsed as a positive int64_t and then
    // negated.
    const Case cases[] = {
        {"0", 0},
        {"-12", -12},
        {"+7", 7},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_int(c.text), c.value);
        // The validity check must agree with the parser on every input, so it is tested against
        // the same table.
        EXPECT_EQ(is_valid_int(c.text), c.value.has_value());
    }
}

TEST(StringUtilsTest, ParsesRealsStrictly)
{
    struct Case
    {
        const char* text;
        std::optional<double> value;
    };
    // Digits may be missing on one side of the point but not on both, so "+.5" and "5." pass and
    // "." fails. An exponent needs digits. A value too large for a double, such as 1e400, is
    // rejected instead of turning into infinity.
    const Case cases[] = {
        {"1", 1.0},
        {"-2.5", -2.5},
        {"+.5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"1.5E-2", 0.015},
        {"1e400", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {".", std::nullopt},
        {"1e", std::nullopt},
        {"1,5", std::nullopt},
        {" 1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Compares exactly, without a tolerance, so the parser must produce the same double as the
        // compiler does for the literal.
        EXPECT_EQ(parse_float(c.text), c.value);
        EXPECT_EQ(is_valid_float(c.text), c.value.has_value());
    }
}

TEST(StringUtilsTest, RealTextAlwaysShowsARealAndReadsBack)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // Finite values always carry a decimal point or an exponent, so 30 prints as "30.0" and cannot
    // be mistaken for an integer. The twenty-one digit entry is written out in full, showing the
    // nearest double instead of the literal's digits, while 1e21 already uses an exponent.
    const Case cases[] = {
        {30.0, "30.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1e-7, "1e-07"},
        {1e300, "1e+300"},
        {1e21, "1e+21"},
        {123456789012345680000.0, "123456789012345683968.0"},
        {-0.0, "-0.0"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "nan"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(real_to_text(c.value), c.text);
        // Infinity and NaN have a text form, but parse_float rejects it, so only finite values
        // make the round trip.
        if (std::isfinite(c.value))
        {
            EXPECT_EQ(parse_float(real_to_text(c.value)), c.value);
        }
    }
    // Widened to double, 0.1f is about 0.100000001490116, so the shortest text that fits a float
    // needs its own function.
    EXPECT_EQ(real32_to_text(0.1f), "0.1");
    EXPECT_EQ(real32_to_text(3.0f), "3.0");
}

TEST(StringUtilsTest, Utf8HelpersCountAndCutWholeCodePoints)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool valid;
        size_t length;
    };
    // In malformed text each offending byte counts as one: the cut-off sequence after "a" gives 3
    // in total, and the four bytes above the highest code point give 4. The last entry passes an
    // explicit length because construction from a plain literal would stop at the NUL.
    const Case cases[] = {
        {"ascii", "abc", true, 3},
        {"two_byte", "äö", true, 2},
        {"four_byte", "\xF0\x9F\x98\x80!", true, 2},
        {"max_code_point", "\xF4\x8F\xBF\xBF", true, 1},
        {"above_max", "\xF4\x90\x80\x80", false, 4},
        {"overlong", "\xC0\xAF", false, 2},
        {"overlong_three", "\xE0\x80\xAF", false, 3},
        {"surrogate", "\xED\xA0\x80", false, 3},
        {"truncated", "a\xE2\x82", false, 3},
        {"stray_continuation",
         "\x80"
         "a",
         false, 2},
        {"nul_is_valid", std::string("a\0b", 3), true, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_utf8(c.text), c.valid);
        EXPECT_EQ(utf8_length(c.text), c.length);
    }
    // The limit is in code points, not bytes: two of them keep four bytes here, and a cut never
    // splits a character.
    EXPECT_EQ(utf8_truncate("äöü", 2), "äö");
    EXPECT_EQ(utf8_truncate("a\xF0\x9F\x98\x80"
                            "b",
                            2),
              "a\xF0\x9F\x98\x80");
    EXPECT_EQ(utf8_truncate("ab", 5), "ab");
    EXPECT_EQ(utf8_truncate("ab", 0), "");

    std::string out;
    utf8_append(out, U'ä');
    utf8_append(out, 0x1F600);
    // A surrogate has no valid UTF-8 form, so the replacement character U+FFFD is appended in its
    // place, as the last three expected bytes show.
    utf8_append(out, 0xD800);  // not a scalar value
    EXPECT_EQ(out, "ä\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

}  // namespace
}  // namespace engine
