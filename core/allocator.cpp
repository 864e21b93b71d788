#include "allocator.h"

// Any C library header defines __GLIBC__ on glibc: the test below needs it.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <unistd.h>

#include <vector>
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

void faultInHeap(std::size_t bytes)
{
#if defined(__GLIBC__)
    // Blocks well below the mapping threshold come from the heap's top;
    // freed newest first, they merge back into one free stretch there,
    // which the trim threshold keeps.
    constexpr std::size_t Block = 256 * 1024;
    const auto page = std::size_t(sysconf(_SC_PAGESIZE));
    std::vector<void *> blocks;
    blocks.reserve(bytes / Block + 1);
    for (std::size_t done = 0; done < bytes; done += Block) {
        void *block = std::malloc(Block);
        if (!block)
            break;
        // Volatile: the writes are the point, though nothing reads them.
        auto *bytesOf = static_cast<volatile char *>(block);
        for (std::size_t at = 0; at < Block; at += page)
            bytesOf[at] = 0;
        blocks.push_back(block);
    }
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        std::free(*it);
#else
    (void)bytes;
#endif
}

} // namespace korvale
