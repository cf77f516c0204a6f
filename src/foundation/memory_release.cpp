// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/memory_release.h"

#include <QElapsedTimer>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ravik {

namespace {

// 0: no release; 1: one runs; 2: one runs and one more is asked for.
std::atomic<int> releaseRequests{0};
std::atomic<quint64> releasesFinished{0};
std::atomic<qint64> longestReleaseUs{0};

void trimOnce() {
    QElapsedTimer timer;
    timer.start();
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
    const qint64 us = timer.nsecsElapsed() / 1000;
    qint64 longest = longestReleaseUs.load();
    while (us > longest && !longestReleaseUs.compare_exchange_weak(longest, us)) {
    }
    releasesFinished.fetch_add(1);
}

void runReleases() {
    // fetch_sub gives the count before it: 2 means one more run is owed, 1 means the count is back
    // at 0 and the worker is done.
    do
        trimOnce();
    while (releaseRequests.fetch_sub(1) > 1);
}

} // namespace

void holdMallocThresholds() {
#if defined(__GLIBC__)
    // Setting a threshold by hand, even to its default, is what turns off glibc's own adjustment
    // of it.
    constexpr int defaultThreshold = 128 * 1024;
    ::mallopt(M_MMAP_THRESHOLD, defaultThreshold);
    ::mallopt(M_TRIM_THRESHOLD, defaultThreshold);
#endif
}

void releaseFreeMemory() {
    int requests = releaseRequests.load();
    do {
        // The run still owed starts after this call, so it also covers what the caller has just
        // freed.
        if (requests >= 2)
            return;
    } while (!releaseRequests.compare_exchange_weak(requests, requests + 1));
    // Only the caller that moved the count from 0 starts a worker; at 1 the running one loops once
    // more.
    if (requests == 0)
        QThreadPool::globalInstance()->start(runReleases);
}

MemoryReleaseRecord memoryReleaseRecord() {
    return {releasesFinished.load(), std::chrono::microseconds(longestReleaseUs.load())};
}

} // namespace ravik
