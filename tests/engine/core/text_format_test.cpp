// Tests for printf-style formatting of Variant values and its behaviour on faulty formats.
#include "engine/core/text_format.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <limits>

namespace engine {
namespace {

// Two tables drive format_text: one pairs a format and its arguments with the exact text, the
// other pairs a faulty format with a fragment of the warning it must log. Rows of the first become
// separate parameterized tests that also demand an empty log. Rows of the second share one loop,
// where the result must be the raw format plus a marker and the log must hold exactly one line. A
// last test passes plain C++ values through vformat instead of an Array.
struct FormatCase
{
    // Becomes the last part of the generated test name, so it must be unique in the table and hold
    // just letters, digits and underscores, or gtest aborts at registration.
    const char* name;
    const char* fmt;
    Array args;
    const char* expected;
};

// Rows where a result may surprise: 2.25 is exact in binary, so "%.1f" meets a true tie and takes
// the even digit, 2.2. -0.04 rounds to zero and loses its sign, where C would print "-0.0".
// Negative hex is a sign plus the magnitude, not two's complement. Width counts code points:
// "Größe" has five in seven bytes, so width 6 adds one space.
const FormatCase FORMAT_CASES[] = {
    {"int", "%d", {42}, "42"},
    {"int_i", "%i", {-42}, "-42"},
    {"real_to_int_truncates", "%d|%d", {2.9, -2.9}, "2|-2"},
    {"zero_pad", "%02d", {5}, "05"},
    {"zero_pad_wide_enough", "%02d", {123}, "123"},
    {"zero_pad_negative", "%05d", {-42}, "-0042"},
    {"width", "%5d|", {42}, "   42|"},
    {"left", "%-5d|", {42}, "42   |"},
    {"left_beats_zero", "%-05d|", {42}, "42   |"},
    {"plus", "%+d %+d", {5, -5}, "+5 -5"},
    {"space_sign", "% d", {5}, " 5"},
    {"int_precision", "%.3d", {7}, "007"},
    {"int64_min", "%d", {std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
    {"hex", "%x %X", {255, 255}, "ff FF"},
    {"hex_zero_pad", "%04x", {10}, "000a"},
    {"hex_negative", "%x", {-255}, "-ff"},
    {"string", "%s", {"Bahn"}, "Bahn"},
    {"string_of_int", "%s", {30}, "30"},
    {"string_of_real", "%s", {30.0}, "30.0"},
    {"string_of_bool", "%s", {true}, "true"},
    {"string_left_column", "%-14s|", {"Spieler"}, "Spieler       |"},
    {"string_width_counts_code_points", "%-6s|", {"Größe"}, "Größe |"},
    {"string_precision_cuts_code_points", "%.2s", {"äöü"}, "äö"},
    {"fixed_default", "%f", {1.5}, "1.500000"},
    {"fixed_one", "%.1f", {2.25}, "2.2"},
    {"fixed_rounds", "%.1f", {2.26}, "2.3"},
    {"fixed_width", "%5.2f", {3.14159}, " 3.14"},
    {"fixed_zero_pad_negative", "%07.2f", {-3.14159}, "-003.14"},
    {"fixed_from_int", "%.2f", {3}, "3.00"},
    {"fixed_no_digits", "%.0f", {2.5}, "2"},
    {"fixed_negative_rounds_to_zero", "%.1f", {-0.04}, "0.0"},
    {"fixed_inf_not_zero_padded", "%05f", {std::numeric_limits<double>::infinity()}, "  inf"},
    {"percent", "100%%", {}, "100%"},
    {"char_code_point", "%c%c", {65, 0xE4}, "Aä"},
    {"char_from_string", "%c", {"öl"}, "ö"},
    {"star_width", "%*d|", {4, 7}, "   7|"},
    {"star_negative_width", "%*d|", {-4, 7}, "7   |"},
    {"vector", "%v", {Vector3{1.0, 2.5, -3.0}}, "(1.0, 2.5, -3.0)"},
    {"vector_precision", "%.1v", {Vector2{1.25, 2.0}}, "(1.2, 2.0)"},
    {"vector_int", "%v", {Vector2i{3, -4}}, "(3, -4)"},
    {"mixed", "%s hat %d Treffer (%.1f%%)", {"Kai", 12, 87.5}, "Kai hat 12 Treffer (87.5%)"},
    {"no_conversions", "plain text", {}, "plain text"},
};

class TextFormatTest : public testing::TestWithParam<FormatCase>
{
};

TEST_P(TextFormatTest, FormatsLikePrintf)
{
    test::LogCapture log;
    EXPECT_EQ(format_text(GetParam().fmt, GetParam().args), GetParam().expected);
    // A row could give the right text and still log a complaint, so the log is checked separately.
    EXPECT_TRUE(log.warnings().empty());
}

INSTANTIATE_TEST_SUITE_P(Conversions, TextFormatTest, testing::ValuesIn(FORMAT_CASES),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                             return std::string(info.param.name);
                         });

struct FaultCase
{
    const char* name;
    const char* fmt;
    Array args;
    const char* reason;  ///< part of the logged warning
};

// A star takes an argument of its own, so in "%*d" argument 1 is the width. A negative width means
// left-aligned, and the smallest int64 has no positive counterpart to negate to, so it must be
// reported as too wide. 0x110000 is one past the last Unicode code point.
const FaultCase FAULT_CASES[] = {
    {"too_few", "%d von %d", {1}, "zu wenige Argumente"},
    {"none_given", "%s", {}, "zu wenige Argumente"},
    {"too_many", "%d", {1, 2}, "zu viele Argumente: 2 übergeben, 1 verwendet"},
    {"string_for_int", "%d", {"x"}, "Argument 1 (String) passt nicht zu %d"},
    {"nil_for_fixed", "%.1f", {Variant()}, "Argument 1 (nil) passt nicht zu %f"},
    {"int_for_vector", "%v", {1}, "Argument 1 (int) passt nicht zu %v"},
    {"unknown_conversion", "%q", {1}, "unbekannte Umwandlung '%q'"},
    {"percent_at_end", "50%", {}, "unvollständige Umwandlung am Ende"},
    {"flags_at_end", "%-5", {1}, "unvollständige Umwandlung am Ende"},
    {"huge_width", "%99999d", {1}, "Breite oder Genauigkeit über 4096"},
    {"star_width_int64_min",
     "%*d",
     {std::numeric_limits<int64_t>::min(), 1},
     "Breite oder Genauigkeit über 4096"},
    {"bad_code_point", "%c", {0x110000}, "kein gültiges Zeichen"},
    {"star_needs_int", "%*d", {"4", 1}, "ist keine Ganzzahl"},
};

TEST(TextFormatFaultTest, ReturnsMarkedFormatAndWarns)
{
    for (const FaultCase& c : FAULT_CASES)
    {
        SCOPED_TRACE(c.name);
        // Created anew for each row, so the count of one below is not upset by warnings of earlier
        // rows.
        test::LogCapture log;
        // Nothing half-formatted comes back: "%d von %d" with one argument yields "%d von %d
        // [Formatfehler]", not "1 von".
        EXPECT_EQ(format_text(c.fmt, c.args), std::string(c.fmt) + " [Formatfehler]");
        const std::vector<std::string> warnings = log.warnings();
        // Must be an ASSERT, since warnings[0] below would read past an empty vector. A failure
        // here ends the whole loop, not just this row.
        ASSERT_EQ(warnings.size(), 1u);
        const std::string& line = warnings[0];
        // rfind with start position 0 can match at the very beginning or not at all, which makes
        // it a prefix check.
        EXPECT_EQ(line.rfind("TextFormat: ", 0), 0u) << line;
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
        EXPECT_NE(line.find(std::string("\"") + c.fmt + "\""), std::string::npos) << line;
    }
}

TEST(TextFormatTest, VariadicFormWrapsValues)
{
    EXPECT_EQ(vformat("%d/%d %s", 12, 30, std::string("Schuss")), "12/30 Schuss");
    // The C++ type of the value survives the wrapping: int 30 prints without a fraction, double
    // 30.0 with one.
    EXPECT_EQ(vformat("%s|%s", 30, 30.0), "30|30.0");
    EXPECT_EQ(vformat("ohne"), "ohne");
}

}  // namespace
}  // namespace engine
