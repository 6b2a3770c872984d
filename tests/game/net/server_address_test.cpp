// Tests for parsing typed server addresses and writing them back.
#include "game/net/server_address.h"

#include <gtest/gtest.h>

#include <string>

namespace game {
namespace {

// One typed text and the full result expected for it. A refused text gives an empty host, port 0
// and a message; an accepted one gives an empty message.
struct AddressCase
{
    std::string text;
    bool ok;
    const char* host;
    int64_t port;
    const char* error;
};

const char* const BAD_HOST = "Ungültige Adresse (erlaubt: Ziffern, Punkte, Buchstaben, Bindestrich).";
const char* const BAD_PORT = "Port muss zwischen 1 und 65535 liegen.";

// Without a port 24565 is used, and "+080" reads as 80. Blanks, a byte order mark and a zero-width
// space around the text are ignored. The port is checked before a missing host, so ":abc" reports
// the port and ":24565" the host. Digits and dots alone must form four numbers up to 255, so
// "10.0.0" is no host name. Several colons need brackets, since the last group of
// "2001:db8::7:24565" could be a port or part of the address.
const AddressCase ADDRESS_CASES[] = {
    {"10.0.0.5:24600", true, "10.0.0.5", 24600, ""},
    {"  10.0.0.5 \t", true, "10.0.0.5", 24565, ""},
    {"\xEF\xBB\xBFgame-eu.example.org:1\xE2\x80\x8B", true, "game-eu.example.org", 1, ""},
    {"play-1.veltrane.example:1", true, "play-1.veltrane.example", 1, ""},
    {"[::1]:24565", true, "::1", 24565, ""},
    {"[fe80::1%eth0]", true, "fe80::1%eth0", 24565, ""},
    {"[2001:db8::7]", true, "2001:db8::7", 24565, ""},
    {"host:+080", true, "host", 80, ""},
    {"10.0.0.5:65535", true, "10.0.0.5", 65535, ""},
    {"localhost", true, "localhost", 24565, ""},
    {"255.255.255.255", true, "255.255.255.255", 24565, ""},
    {"", false, "", 0, "Bitte eine Adresse eingeben."},
    {" \t\n", false, "", 0, "Bitte eine Adresse eingeben."},
    {"[::1", false, "", 0, "Klammer ] fehlt."},
    {"[::1]x", false, "", 0, "Nach ] darf nur :Port folgen."},
    {"[::1] :5", false, "", 0, "Nach ] darf nur :Port folgen."},
    {"[::1]:", false, "", 0, BAD_PORT},
    {"[::1]:70000", false, "", 0, BAD_PORT},
    {"[]", false, "", 0, "Ungültige IPv6-Adresse."},
    {"[abc]", false, "", 0, "Ungültige IPv6-Adresse."},
    {"[abc]:24565", false, "", 0, "Ungültige IPv6-Adresse."},
    {"::1", false, "", 0, "IPv6 bitte in Klammern: [::1]:24565"},
    {"2001:db8::7:24565", false, "", 0, "IPv6 bitte in Klammern: [::1]:24565"},
    {":24565", false, "", 0, "Adresse fehlt vor dem Doppelpunkt."},
    {":abc", false, "", 0, BAD_PORT},
    {"10.0.0.5:0", false, "", 0, BAD_PORT},
    {"10.0.0.5:65536", false, "", 0, BAD_PORT},
    {"10.0.0.5:abc", false, "", 0, BAD_PORT},
    {"10.0.0.5:", false, "", 0, BAD_PORT},
    {"10.0.0.5:-1", false, "", 0, BAD_PORT},
    {"10.0.0.5:99999999999999999999999", false, "", 0, BAD_PORT},
    {"256.0.0.1", false, "", 0, BAD_HOST},
    {"10.0.0", false, "", 0, BAD_HOST},
    {"10.0.0.1.5", false, "", 0, BAD_HOST},
    {"10.0..1", false, "", 0, BAD_HOST},
    {"1000.0.0.1", false, "", 0, BAD_HOST},
    {"bad host", false, "", 0, BAD_HOST},
    {"-game.example.org", false, "", 0, BAD_HOST},
    {"game-.example.org", false, "", 0, BAD_HOST},
    {"a..b", false, "", 0, BAD_HOST},
    {".example", false, "", 0, BAD_HOST},
    {"example.", false, "", 0, BAD_HOST},
    {"h\xC3\xB6st", false, "", 0, BAD_HOST},
    {"host_name", false, "", 0, BAD_HOST},
    {std::string(254, 'a'), false, "", 0, BAD_HOST},
};

TEST(ServerAddressTest, ParsesTypedAddresses)
{
    for (const AddressCase& c : ADDRESS_CASES)
    {
        SCOPED_TRACE(c.text);
        const ServerAddressResult r = ServerAddress::parse(c.text);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.host, c.host);
        EXPECT_EQ(r.port, c.port);
        EXPECT_EQ(r.error, c.error);
    }
}

TEST(ServerAddressTest, HostLengthLimitIsInclusive)
{
    // Four labels and three dots: 63 + 1 + 63 + 1 + 63 + 1 + 61 = 253. One more letter makes 254,
    // the first length refused.
    const std::string longest = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                std::string(63, 'c') + "." + std::string(61, 'd');
    ASSERT_EQ(longest.size(), 253u);
    EXPECT_TRUE(ServerAddress::parse(longest).ok);
    EXPECT_FALSE(ServerAddress::parse(longest + "d").ok);
    // A label has no length limit of its own.
    EXPECT_TRUE(ServerAddress::parse(std::string(200, 'x')).ok);
}

TEST(ServerAddressTest, DefaultPortIsUsedOnlyWithoutOne)
{
    // The second argument replaces the usual default for both plain and bracketed hosts, but a
    // typed port wins: ":5" stays 5.
    EXPECT_EQ(ServerAddress::parse("10.0.0.5", 7777).port, 7777);
    EXPECT_EQ(ServerAddress::parse("[::1]", 7777).port, 7777);
    EXPECT_EQ(ServerAddress::parse("10.0.0.5:5", 7777).port, 5);
}

TEST(ServerAddressTest, FormatBracketsIpv6AndReadsBack)
{
    EXPECT_EQ(ServerAddress::format("10.0.0.5", 5), "10.0.0.5:5");
    EXPECT_EQ(ServerAddress::format("::1", 5), "[::1]:5");
    EXPECT_EQ(ServerAddress::format("game.example.org", 24565), "game.example.org:24565");
    for (const char* text : {"[2001:db8::7]:24600", "10.1.2.3:9", "game.example.org:24565"})
    {
        SCOPED_TRACE(text);
        const ServerAddressResult r = ServerAddress::parse(text);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(ServerAddress::format(r.host, r.port), text);
    }
}

}  // namespace
}  // namespace game
