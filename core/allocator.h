// How the C library's allocator treats memory the program frees.
#pragma once

#include <cstddef>

namespace korvale {

// Each read of the engine's stream makes a block of a few hundred KiB (the
// frames' bytes) that the packets share until the monitor lets them go. By
// default glibc gives blocks of that size back to the system as they are
// freed and maps them afresh for the next read, so every page of every read
// is faulted in again. This keeps freed memory in the heap for the next
// read instead. It does nothing where the allocator has no such settings.
void keepFreedMemoryForReuse();

// What a busy channel's first seconds take from the heap beyond the
// window's own start: the reads, the packets the monitor keeps and their
// text, the log's and the capture's batches.
inline constexpr std::size_t WorkingHeapBytes = 16 * 1024 * 1024;

// Faults `bytes` of heap in now and leaves them free in the heap, where
// keepFreedMemoryForReuse() keeps them. A page's first touch can cost far
// more than the work done in it (on some virtual machines over ten
// microseconds), and without this the first burst after connecting pays
// for every page its packets need. Only where keepFreedMemoryForReuse()
// works; elsewhere it does nothing.
void faultInHeap(std::size_t bytes);

} // namespace korvale
