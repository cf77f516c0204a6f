// SPDX-License-Identifier: GPL-3.0-or-later
#include "event_poll.h"

#include <cerrno>
#include <sys/epoll.h>
#include <unistd.h>

namespace ravik::tarnix {

namespace {

thread_local EventPoll *currentPoll = nullptr;

// Enough for a busy round; what is left is reported in the next.
constexpr int kEventsPerRound = 128;
constexpr int kRoundsPerTurn = 4;

} // namespace

EventPoll::EventPoll()
    : m_descriptor(::epoll_create1(EPOLL_CLOEXEC))
    , m_notifier(QSocketNotifier::Read) {
    if (m_descriptor < 0)
        return;
    m_notifier.setSocket(m_descriptor);
    connect(&m_notifier, &QSocketNotifier::activated, this, &EventPoll::dispatch);
    m_notifier.setEnabled(true);
    currentPoll = this;
}

EventPoll::~EventPoll() {
    if (currentPoll == this)
        currentPoll = nullptr;
    m_notifier.setEnabled(false);
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

EventPoll *EventPoll::current() {
    return currentPoll;
}

int EventPoll::watch(int descriptor, std::uint32_t events, PollWatcher *watcher) {
    if (descriptor < 0 || m_descriptor < 0)
        return EBADF;
    if (size_t(descriptor) >= m_entries.size())
        m_entries.resize(size_t(descriptor) + 1);
    Entry &entry = m_entries[size_t(descriptor)];
    if (entry.watcher == watcher && entry.events == events)
        return 0;
    if (events == 0) {
        if (entry.watcher)
            ::epoll_ctl(m_descriptor, EPOLL_CTL_DEL, descriptor, nullptr);
        entry = {};
        return 0;
    }
    epoll_event event{};
    event.events = events;
    const bool added = entry.watcher == nullptr;
    // A new watcher, or the same descriptor number come back: reports made for the old one
    // carry the old generation and are dropped.
    if (added || entry.watcher != watcher)
        entry.generation = ++m_generation;
    event.data.u64 = (std::uint64_t(entry.generation) << 32) | std::uint32_t(descriptor);
    int result = ::epoll_ctl(m_descriptor, added ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, descriptor, &event);
    if (result != 0 && !added && errno == ENOENT) // closed and opened again without a word
        result = ::epoll_ctl(m_descriptor, EPOLL_CTL_ADD, descriptor, &event);
    if (result != 0) {
        const int error = errno;
        if (!added)
            ::epoll_ctl(m_descriptor, EPOLL_CTL_DEL, descriptor, nullptr);
        entry = {};
        return error;
    }
    entry.watcher = watcher;
    entry.events = events;
    return 0;
}

void EventPoll::closing(int descriptor) {
    if (descriptor >= 0 && size_t(descriptor) < m_entries.size())
        m_entries[size_t(descriptor)] = {};
}

// Reports that arrive while a round's are handled are taken at once, a few rounds at most before
// the event loop has its turn: a tunnel's next packet often comes while the last is relayed.
void EventPoll::dispatch() {
    for (int round = 0; round < kRoundsPerTurn; ++round) {
        if (m_roundStart)
            m_roundStart();
        epoll_event events[kEventsPerRound];
        int count;
        do {
            count = ::epoll_wait(m_descriptor, events, kEventsPerRound, 0);
        } while (count < 0 && errno == EINTR);
        if (count <= 0)
            return;
        for (int i = 0; i < count; ++i) {
            const auto descriptor = size_t(std::uint32_t(events[i].data.u64));
            const auto generation = std::uint32_t(events[i].data.u64 >> 32);
            if (descriptor >= m_entries.size())
                continue;
            const Entry &entry = m_entries[descriptor];
            if (entry.watcher && entry.generation == generation)
                entry.watcher->onPollEvents(events[i].events);
        }
    }
}

} // namespace ravik::tarnix
