// How the C library's allocator treats memory the program frees.
#pragma once

namespace korvale {

// Each read of the engine's stream makes a block of a few hundred KiB (the
// frames' bytes) that the packets share until the monitor lets them go. By
// default glibc gives blocks of that size back to the system as they are
// freed and maps them afresh for the next read, so every page of every read
// is faulted in again. This keeps freed memory in the heap for the next
// read instead. It does nothing where the allocator has no such settings.
void keepFreedMemoryForReuse();

} // namespace korvale
