#pragma once

// How a benchmark's memory is obtained. By default glibc adapts its mmap threshold to the sizes
// freed so far and hands the top of the heap back to the system when it grows free, so the
// same work costs more or less depending on what ran before it: a first pass maps new pages,
// later passes may reuse them, and a buffer just above or below the moving threshold changes
// regime. Small blocks freed also wait in glibc's fast bins until some later large request
// merges them all, so one step pays for another's frees (a parsed document's hundred thousand
// nodes, for instance). Both regimes below turn the fast bins off, so that freed memory is
// merged where it is freed. Every benchmark that allocates more than a little sets one of these regimes
// explicitly at its start and says which in its name.

#include <malloc.h>

namespace veltrona::bench {

// Warm: every block comes from the heap (no mmap) and freed memory is never returned to the
// system, so a repeated step reuses pages that are already mapped. The steady state of a
// long-running process.
inline void useWarmHeap()
{
    mallopt(M_MXFAST, 0);
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, -1);
}

// Fresh: blocks of 128 KiB or more are mapped for each allocation and unmapped when freed,
// and releaseFreeMemory() hands every free heap page back before each measured step, so each
// step pays for every page it touches, as the first use of memory does.
inline void useFreshMemory()
{
    mallopt(M_MXFAST, 0);
    mallopt(M_MMAP_MAX, 65536);
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
}

inline void releaseFreeMemory()
{
    malloc_trim(0);
}

}  // namespace veltrona::bench
