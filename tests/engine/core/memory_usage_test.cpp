// Tests for memory_in_use_bytes: a plausible figure that follows a large allocation.
#include "engine/core/memory_usage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace engine {
namespace {

TEST(MemoryUsageTest, ReportsMemoryAndGrowsWithALargeTouchedBlock)
{
    const uint64_t before = memory_in_use_bytes();
    EXPECT_GT(before, 0u);
    constexpr size_t BLOCK = 64u * 1024u * 1024u;
    auto block = std::make_unique<unsigned char[]>(BLOCK);
    std::memset(block.get(), 0x5a, BLOCK);
    const uint64_t during = memory_in_use_bytes();
    EXPECT_GE(during, before + BLOCK / 2);
    EXPECT_EQ(block[BLOCK - 1], 0x5a);
}

}  // namespace
}  // namespace engine
