// Tests for RandomNumberGenerator (PCG32 sequence, ranges, distributions) and the entropy helpers.
#include "engine/core/rng.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace engine {
namespace {

// Pins RandomNumberGenerator in two ways. Fixed seeds must give exact known outputs, because
// replays and map layouts depend on them, and larger samples must show the right range, spread and
// mean. The sampling tests also use fixed seeds, so they give the same result on each run. The
// entropy helpers and randomize have no fixed output, so only length, alphabet and difference
// between calls are checked.
TEST(RandomNumberGeneratorTest, MatchesThePublishedReferenceSequence)
{
    // First outputs of the algorithm's reference demo for initstate 42, initseq 54.
    RandomNumberGenerator rng;
    rng.seed_with_stream(42, 54);
    const uint32_t expected[] = {0xa15c02b7u, 0x7b47f409u, 0xba1d3330u,
                                 0x83d2f293u, 0xbfa4784bu, 0xcbed606eu};
    for (uint32_t value : expected)
    {
        EXPECT_EQ(rng.randi(), value);
    }
}

TEST(RandomNumberGeneratorTest, SeedGivesAPinnedSequence)
{
    // Pinned once: a change here breaks every replay and seeded map layout.
    RandomNumberGenerator rng(12345);
    EXPECT_EQ(rng.get_seed(), 12345u);
    const uint32_t expected[] = {2251339066u, 380381740u, 3135122815u, 3539316216u};
    for (uint32_t value : expected)
    {
        EXPECT_EQ(rng.randi(), value);
    }
    // Seeding again restarts the sequence from its first value, even after draws have been made.
    rng.seed(12345);
    EXPECT_EQ(rng.randi(), expected[0]);

    RandomNumberGenerator ranged(12345);
    // Pinned apart from randi because these values also depend on how a raw draw is reduced to the
    // range.
    const int64_t expected_range[] = {-6, -6, 3, -1};
    for (int64_t value : expected_range)
    {
        EXPECT_EQ(ranged.randi_range(-10, 10), value);
    }
    // A generator built without a seed starts from a fixed sequence too; only randomize leaves it.
    EXPECT_EQ(RandomNumberGenerator().randi(), 465482994u);
}

TEST(RandomNumberGeneratorTest, NearbySeedsAndStreamsGiveDifferentSequences)
{
    RandomNumberGenerator a(1);
    RandomNumberGenerator b(2);
    RandomNumberGenerator c;
    c.seed_with_stream(1, 7);
    int same_ab = 0;
    int same_ac = 0;
    for (int i = 0; i < 64; ++i)
    {
        // Each generator draws once per round, so equal positions are compared. One chance match
        // in 64 is tolerated below, two are not.
        const uint32_t va = a.randi();
        same_ab += va == b.randi() ? 1 : 0;
        same_ac += va == c.randi() ? 1 : 0;
    }
    EXPECT_LT(same_ab, 2);
    EXPECT_LT(same_ac, 2);
}

TEST(RandomNumberGeneratorTest, SetStateReplaysFromThatPoint)
{
    RandomNumberGenerator rng(99);
    rng.randi();
    // Taken after one draw, so the replay has to resume in the middle of the sequence and not at
    // the seed.
    const uint64_t saved = rng.get_state();
    std::vector<uint32_t> first;
    for (int i = 0; i < 8; ++i)
    {
        first.push_back(rng.randi());
    }
    rng.set_state(saved);
    for (uint32_t value : first)
    {
        EXPECT_EQ(rng.randi(), value);
    }
}

// Bounds for randi_range, both inclusive; from may be larger than to.
struct RangeCase
{
    const char* name;
    int64_t from;
    int64_t to;
};

const RangeCase RANGE_CASES[] = {
    {"Dice", 1, 6},    {"Negative", -5, -2},  {"AcrossZero", -3, 3},
    {"Swapped", 6, 1}, {"SingleValue", 7, 7}, {"Binary", 0, 1},
};

class RandomNumberGeneratorRangeTest : public testing::TestWithParam<RangeCase>
{
};

TEST_P(RandomNumberGeneratorRangeTest, RandiRangeHitsBothEndsAndNothingOutside)
{
    const RangeCase& c = GetParam();
    const int64_t lo = std::min(c.from, c.to);
    const int64_t hi = std::max(c.from, c.to);
    RandomNumberGenerator rng(7);
    std::set<int64_t> seen;
    for (int i = 0; i < 2000; ++i)
    {
        const int64_t v = rng.randi_range(c.from, c.to);
        ASSERT_GE(v, lo);
        ASSERT_LE(v, hi);
        seen.insert(v);
    }
    // Each value must turn up at least once: -5 to -2 needs 4 different results and -3 to 3 needs
    // 7. 2000 draws make a miss very unlikely even for the widest case.
    EXPECT_EQ(seen.size(), static_cast<size_t>(hi - lo + 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, RandomNumberGeneratorRangeTest, testing::ValuesIn(RANGE_CASES),
                         [](const testing::TestParamInfo<RangeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(RandomNumberGeneratorTest, RandiRangeHasNoModuloBias)
{
    // With a span of 3 * 2^30, reducing one 32-bit draw by modulo puts half of all results below 2^30
    // instead of a third; rejection keeps it at a third.
    RandomNumberGenerator rng(2024);
    constexpr int64_t SPAN = int64_t{3} << 30;
    constexpr int SAMPLES = 30000;
    int low = 0;
    for (int i = 0; i < SAMPLES; ++i)
    {
        // A 32-bit draw has 2^32 values, 2^30 more than the span. Modulo would fold that surplus
        // onto the lowest quarter of the draws' range, giving it 2 of 4 parts.
        low += rng.randi_range(0, SPAN - 1) < (int64_t{1} << 30) ? 1 : 0;
    }
    // For 30000 samples the standard deviation of this share is about 0.003, so 0.02 leaves wide
    // room for chance but is far from the biased 0.5.
    EXPECT_NEAR(static_cast<double>(low) / SAMPLES, 1.0 / 3.0, 0.02);
}

TEST(RandomNumberGeneratorTest, RandiRangeCoversWideAndFullSpans)
{
    RandomNumberGenerator rng(5);
    constexpr int64_t MIN = std::numeric_limits<int64_t>::min();
    constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
    bool negative = false;
    bool positive = false;
    bool above_32_bits = false;
    for (int i = 0; i < 200; ++i)
    {
        // This range holds 2^64 values, a count that wraps to 0 in 64 bits, so the span needs a
        // case of its own.
        const int64_t full = rng.randi_range(MIN, MAX);
        negative = negative || full < 0;
        positive = positive || full > 0;
        const int64_t wide = rng.randi_range(0, int64_t{1} << 40);
        ASSERT_GE(wide, 0);
        ASSERT_LE(wide, int64_t{1} << 40);
        above_32_bits = above_32_bits || wide > (int64_t{1} << 32);
    }
    EXPECT_TRUE(negative);
    EXPECT_TRUE(positive);
    EXPECT_TRUE(above_32_bits);
}

TEST(RandomNumberGeneratorTest, RealDistributionsHaveTheirShape)
{
    RandomNumberGenerator rng(31337);
    constexpr int SAMPLES = 20000;
    double sum_f = 0.0;
    double sum_n = 0.0;
    double sum_n2 = 0.0;
    for (int i = 0; i < SAMPLES; ++i)
    {
        const double f = rng.randf();
        ASSERT_GE(f, 0.0);
        ASSERT_LT(f, 1.0);
        sum_f += f;

        const double r = rng.randf_range(-2.0, 3.0);
        ASSERT_GE(r, -2.0);
        ASSERT_LT(r, 3.0);

        const double n = rng.randfn(10.0, 2.0);
        // One infinity or NaN would spoil both sums, so it is caught at the draw that made it.
        ASSERT_TRUE(std::isfinite(n));
        sum_n += n;
        sum_n2 += n * n;
    }
    EXPECT_NEAR(sum_f / SAMPLES, 0.5, 0.01);
    const double mean = sum_n / SAMPLES;
    // Deviation as the root of the mean of squares minus the square of the mean.
    const double deviation = std::sqrt(sum_n2 / SAMPLES - mean * mean);
    EXPECT_NEAR(mean, 10.0, 0.05);
    EXPECT_NEAR(deviation, 2.0, 0.05);
}

TEST(EntropyTest, GivesTheRequestedBytesAndDiffersBetweenCalls)
{
    EXPECT_TRUE(entropy_bytes(0).empty());
    const std::vector<uint8_t> a = entropy_bytes(32);
    const std::vector<uint8_t> b = entropy_bytes(32);
    ASSERT_EQ(a.size(), 32u);
    ASSERT_EQ(b.size(), 32u);
    // Two honest draws of 32 bytes are equal with a chance of 1 in 2^256, so equality means a
    // repeated source.
    EXPECT_NE(a, b);
}

TEST(EntropyTest, RandomIdIsLowerCaseHexOfTwiceTheLength)
{
    const std::string id = random_id_hex(16);
    ASSERT_EQ(id.size(), 32u);
    for (char c : id)
    {
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
    }
    EXPECT_NE(random_id_hex(16), id);
}

TEST(RandomNumberGeneratorTest, RandomizeLeavesTheFixedSequence)
{
    RandomNumberGenerator a;
    RandomNumberGenerator b;
    b.randomize();
    EXPECT_NE(a.get_seed(), b.get_seed());
}

}  // namespace
}  // namespace engine
