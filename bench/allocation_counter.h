// Counts every heap allocation of a benchmark process, so a benchmark can report how many its loop made.
#pragma once

#include <cstdint>

namespace engine::bench {

/// Allocations through operator new since the process started (linked in with allocation_counter.cpp).
[[nodiscard]] uint64_t allocation_count();

}  // namespace engine::bench
