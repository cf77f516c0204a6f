// SPDX-License-Identifier: GPL-3.0-or-later
// The readiness of many descriptors, watched by one epoll instance per thread, which the thread's
// event loop watches through a single notifier: a connection costs no notifier of its own, and
// changing what it waits for costs one system call, never a round of the event loop.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <cstdint>
#include <functional>
#include <vector>

namespace ravik::tarnix {

class PollWatcher {
public:
    // events: EPOLLIN, EPOLLOUT, EPOLLERR, EPOLLHUP as epoll reports them.
    virtual void onPollEvents(std::uint32_t events) = 0;

protected:
    ~PollWatcher() = default;
};

class EventPoll : public QObject {
public:
    EventPoll();
    ~EventPoll() override;

    // The one made on the calling thread, nullptr when none is.
    [[nodiscard]] static EventPoll *current();
    [[nodiscard]] bool isValid() const { return m_descriptor >= 0; }

    // Watches descriptor for events (EPOLLIN, EPOLLOUT), replacing what it watched for; with
    // none, stops watching it. A watcher that stops, or whose descriptor closes, hears nothing
    // more, also of what was already reported in the current round. The errno, or 0.
    int watch(int descriptor, std::uint32_t events, PollWatcher *watcher);
    // Stops watching a descriptor that another one shares its socket with, before it closes.
    void forget(int descriptor) { watch(descriptor, 0, nullptr); }
    // Called at the start of every round of reports, when none of their handlers runs.
    void setRoundStart(std::function<void()> call) { m_roundStart = std::move(call); }
    // Forgets a descriptor that is about to close, the only one of its socket: the kernel stops
    // watching it with its close.
    void closing(int descriptor);

private:
    struct Entry {
        PollWatcher *watcher = nullptr;
        std::uint32_t events = 0;
        std::uint32_t generation = 0;
    };
    void dispatch();

    int m_descriptor = -1;
    QSocketNotifier m_notifier;
    std::vector<Entry> m_entries; // by descriptor
    std::uint32_t m_generation = 0;
    std::function<void()> m_roundStart;
};

} // namespace ravik::tarnix
