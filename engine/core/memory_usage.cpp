// memory_in_use_bytes: glibc's allocator statistics, else the resident size from /proc.
#include "engine/core/memory_usage.h"

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace engine {
namespace {

uint64_t resident_bytes()
{
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr)
    {
        return 0;
    }
    unsigned long long total_pages = 0;
    unsigned long long resident_pages = 0;
    const int read = std::fscanf(file, "%llu %llu", &total_pages, &resident_pages);
    std::fclose(file);
    const long page = sysconf(_SC_PAGESIZE);
    if (read != 2 || page <= 0)
    {
        return 0;
    }
    return static_cast<uint64_t>(resident_pages) * static_cast<uint64_t>(page);
}

}  // namespace

uint64_t memory_in_use_bytes()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 info = mallinfo2();
    // Blocks in use from the arenas plus the large blocks mapped on their own. A sanitizer's allocator
    // leaves glibc's arenas untouched, which shows as (almost) nothing here.
    const uint64_t in_use = static_cast<uint64_t>(info.uordblks) + static_cast<uint64_t>(info.hblkhd);
    if (in_use >= 1024 * 1024)
    {
        return in_use;
    }
#endif
    return resident_bytes();
}

}  // namespace engine
