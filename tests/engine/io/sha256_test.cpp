// Tests for SHA-256 digests against the published test vectors.
#include "engine/io/sha256.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

struct DigestCase
{
    std::string message;
    const char* hex;
};

const DigestCase DIGEST_CASES[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrs"
     "tnopq"
     "rstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256Test, MatchesThePublishedVectors)
{
    for (const DigestCase& c : DIGEST_CASES)
    {
        SCOPED_TRACE(c.message.substr(0, 16));
        EXPECT_EQ(sha256_hex(c.message), c.hex);
        EXPECT_EQ(to_hex(sha256_bytes(c.message)), c.hex);
    }
}

TEST(Sha256Test, IncrementalUpdatesEqualOneShot)
{
    for (const DigestCase& c : DIGEST_CASES)
    {
        SCOPED_TRACE(c.message.substr(0, 16));
        Sha256 hasher;
        // Uneven chunks cross the 64-byte block boundary at different offsets.
        size_t chunk = 1;
        for (size_t pos = 0; pos < c.message.size(); pos += chunk, chunk = chunk * 7 % 131 + 1)
        {
            hasher.update(std::string_view(c.message).substr(pos, chunk));
        }
        EXPECT_EQ(hasher.finish_hex(), c.hex);
    }
}

TEST(Sha256Test, FinishAndResetStartANewMessage)
{
    Sha256 hasher;
    hasher.update("ab");
    (void)hasher.finish();
    hasher.update(std::string_view("abc"));
    EXPECT_EQ(hasher.finish_hex(), DIGEST_CASES[1].hex);

    hasher.update("garbage");
    hasher.reset();
    const uint8_t abc[] = {'a', 'b', 'c'};
    hasher.update(std::span<const uint8_t>(abc));
    EXPECT_EQ(hasher.finish_hex(), DIGEST_CASES[1].hex);

    Sha256 moved = std::move(hasher);
    moved.update("abc");
    EXPECT_EQ(moved.finish_hex(), DIGEST_CASES[1].hex);
}

}  // namespace
}  // namespace engine
