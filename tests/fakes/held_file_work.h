// SPDX-License-Identifier: GPL-3.0-or-later
// The client's file work stalled as by a disk that does not answer: every thread of `fileWork()`
// is taken by a job of the test's own that waits until `release` (or the object's end), so the
// product's file work waits in the queue behind, on those very threads. For the tests of what
// must go on while the disk stalls, without root or a frozen file system.
#pragma once

#include "foundation/safe_file.h"

#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ravik::fakes {

class HeldFileWork {
public:
    HeldFileWork() {
        QThreadPool &pool = fileWork();
        m_threads = pool.maxThreadCount();
        for (int i = 0; i < m_threads; ++i)
            pool.start([this] {
                std::unique_lock lock(m_lock);
                ++m_holding;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_released; });
                --m_holding;
                m_changed.notify_all();
            });
    }
    ~HeldFileWork() {
        release();
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_holding == 0; });
    }
    HeldFileWork(const HeldFileWork &) = delete;
    HeldFileWork &operator=(const HeldFileWork &) = delete;

    // Whether every thread of the file work is held (the work asked for before may take a while
    // to end: `bound` is the longest wait).
    [[nodiscard]] bool holding(std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, bound, [this] { return m_holding == m_threads; });
    }

    void release() {
        const std::lock_guard lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_threads = 0;
    int m_holding = 0;
    bool m_released = false;
};

} // namespace ravik::fakes
