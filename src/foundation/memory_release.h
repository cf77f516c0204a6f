// SPDX-License-Identifier: GPL-3.0-or-later
// Gives the memory that the C library holds free back to the system. glibc keeps what a thread
// freed in that thread's arena, for that thread's next allocations; after a large apply (a
// profile of megabytes read, assembled and written on the worker threads) that is tens of MiB
// which no thread asks for again until the next apply, and more of it after each apply.
#pragma once

#include <QtGlobal>
#include <chrono>

namespace ravik {

// Holds the C library to its default thresholds (128 KiB) for the life of the process; called
// at the start, before other threads. Left to itself, glibc raises the size from which a block
// gets a mapping of its own to the largest such block freed so far, and the free space it keeps
// at a heap's end to twice that: after the first apply that is megabytes (a profile's text, its
// reply line), and a worker thread's heap then keeps them at its end, where no release reaches.
void holdMallocThresholds();

// Starts a release on a worker thread and returns at once: the release takes each arena's lock in
// turn for as long as trimming that arena takes. One asked for while one runs is served by one
// more run after it.
void releaseFreeMemory();

// The releases finished so far and the longest one's time, for measuring.
struct MemoryReleaseRecord {
    quint64 finished = 0;
    std::chrono::microseconds longest{0};
};
[[nodiscard]] MemoryReleaseRecord memoryReleaseRecord();

} // namespace ravik
