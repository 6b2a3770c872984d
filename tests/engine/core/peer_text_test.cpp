// Tests for peers' texts on their way into log lines and onto the screen.
#include "engine/core/peer_text.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

// Checks the two filters that text from peers passes through: display_peer_text keeps printable
// Unicode for the screen, while printable_peer_text puts question marks in place of quotes and
// line breaks for log lines.
TEST(PeerTextTest, DisplayTextDropsWhatDoesNotPrintTrimsAndCuts)
{
    struct Case
    {
        const char* name;
        std::string in;
        size_t max_chars;
        std::string out;
    };
    // The limit counts code points, not bytes: four of the six "ä" stay, which is 8 bytes.
    // Trimming also follows the cut: "abc   def" cut to 5 leaves "abc" and two spaces, which then
    // go.
    const Case cases[] = {
        {"plain", "Spieler", 24, "Spieler"},
        {"umlauts_stay", "Jörg Müßig", 24, "Jörg Müßig"},
        {"line_breaks", "TEAM\nB\r\n", 24, "TEAMB"},
        {"right_to_left_override", "ab\u202Ecd", 24, "abcd"},
        {"line_separator", "a\u2028b", 24, "ab"},
        {"edges_trimmed", "  \t Alpha \u00A0 ", 24, "Alpha"},
        {"inner_space_kept", "Team A", 24, "Team A"},
        {"invalid_utf8", std::string("a\xff\xfe") + "b", 24, "ab"},
        {"cut_by_code_points", "ääääää", 4, "ääää"},
        {"cut_then_trimmed", "abc   def", 5, "abc"},
        {"nothing_left", "\n\t\u200B", 24, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(display_peer_text(c.in, c.max_chars), c.out);
    }
}

TEST(PeerTextTest, DisplayTextOfMegabytesIsCutToItsLimit)
{
    const std::string huge(4 * 1024 * 1024, 'x');
    EXPECT_EQ(display_peer_text(huge, 24), std::string(24, 'x'));
}

TEST(PeerTextTest, LogTextIsPrintableAsciiAndCut)
{
    EXPECT_EQ(printable_peer_text("a\"b\nc"), "a?b?c");
    // The dots come on top of the limit, so 8 gives 11 characters.
    EXPECT_EQ(printable_peer_text(std::string(100, 'y'), 8), "yyyyyyyy...");
}

}  // namespace
}  // namespace engine
