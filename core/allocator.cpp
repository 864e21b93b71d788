#include "allocator.h"

// Any C library header defines __GLIBC__ on glibc: the test below needs it.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace korvale {

void keepFreedMemoryForReuse()
{
#if defined(__GLIBC__)
    // Blocks up to 8 MiB come from the heap rather than from mappings of
    // their own, and up to 32 MiB freed at its top stay there.
    constexpr int MapThreshold = 8 * 1024 * 1024;
    constexpr int TrimThreshold = 32 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, MapThreshold);
    mallopt(M_TRIM_THRESHOLD, TrimThreshold);
#endif
}

} // namespace korvale
