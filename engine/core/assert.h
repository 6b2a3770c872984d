// VT_ASSERT: checks for programmer errors; logs and carries on in release builds.
#pragma once

#include <string_view>

namespace engine {

/// Reports a failed programmer-error check with its place in the source. Aborts in debug builds.
void assert_failed(std::string_view condition, std::string_view message, const char* file, int line);

}  // namespace engine

#define VT_ASSERT(cond, msg)                                                                                 \
    do                                                                                                       \
    {                                                                                                        \
        if (!(cond))                                                                                         \
        {                                                                                                    \
            ::engine::assert_failed(#cond, (msg), __FILE__, __LINE__);                                       \
        }                                                                                                    \
    } while (false)
