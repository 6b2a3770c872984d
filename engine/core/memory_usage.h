// The program's memory in use, for health lines and diagnostics.
#pragma once

#include <cstdint>

namespace engine {

/// Bytes of heap memory the program holds at the moment: what the allocator has handed out and not taken
/// back. Where the allocator cannot tell (an instrumented build replaces it), the resident size of the
/// process instead; 0 only when neither can be read.
[[nodiscard]] uint64_t memory_in_use_bytes();

}  // namespace engine
