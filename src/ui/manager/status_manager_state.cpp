// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/manager/status_manager_state.h"

#include "foundation/print.h"
#include "foundation/utils.h"
#include "state/providers/state_hub.h"

#include <QJSValue>
#include <QPointer>
#include <algorithm>

namespace ravik {

namespace {
// Runs each host's messages through two lists, waiting and shown. A new message joins the waiting
// list; when nothing is shown, the first one moves over, gets its end time from the common clock,
// and the timer is set for it. Timeout, swipe, action button and connection change all end a shown
// message through the same removal, which brings up the next. The list of hosts and the clock are
// shared by the process without a lock, so the calls belong on one thread.
QList<QPointer<StatusManagerState>> &hosts() {
    static QList<QPointer<StatusManagerState>> list;
    return list;
}

StatusManagerState::Clock &messageClock() {
    static StatusManagerState::Clock clock = steadyNowMs;
    return clock;
}

bool isAboutState(MessageTopic topic) {
    return topic != MessageTopic::general;
}
} // namespace

StatusManagerState::StatusManagerState(QObject *parent)
    : QObject(parent) {
    // The newest host goes last, and current() answers with the last one.
    hosts().append(this);
    m_timer.setSingleShot(true);
    // A coarse timer may end a message up to 5 % early.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &StatusManagerState::endDue);
    connect(&stateHub().connectionProvider(), &StateNode::changed, this,
            &StatusManagerState::followConnection);
}

StatusManagerState::~StatusManagerState() {
    // A QPointer turns null only in QObject's own destructor; taking the entry out here keeps
    // current() from returning a host that is already partly destroyed.
    hosts().removeAll(this);
    // No removal may run after the host is gone.
    m_timer.stop();
    m_queue.clear();
}

StatusManagerState *StatusManagerState::current() {
    QList<QPointer<StatusManagerState>> &list = hosts();
    list.removeAll(nullptr);
    return list.isEmpty() ? nullptr : list.constLast().data();
}

void StatusManagerState::setClock(Clock clock) {
    messageClock() = std::move(clock);
    // Each host's endDue() finishes by setting its timer again, so besides ending messages already
    // due, this fits the running timers to the new clock.
    processDue();
}

void StatusManagerState::processDue() {
    // A copy is walked because ending a message emits signals, and a slot may create or destroy
    // hosts meanwhile; the null check skips those that went.
    const QList<QPointer<StatusManagerState>> list = hosts();
    for (const QPointer<StatusManagerState> &host : list)
        if (host)
            host->endDue();
}

QVariantList StatusManagerState::messages() const {
    QVariantList out;
    for (const Message &m : m_shown)
        out.append(QVariantMap{{QStringLiteral("id"), m.id},
                               {QStringLiteral("text"), m.text},
                               {QStringLiteral("actionLabel"), m.action ? m.action->label : QString()}});
    return out;
}

void StatusManagerState::message(const QString &text, std::optional<MessageAction> actionState,
                                 MessageTopic topic) {
    commonPrint().log(QStringLiteral("message: ") + text);
    Message next{utils().uuidV4(), text, std::move(actionState), topic};
    if (!isAboutState(topic)) {
        m_queue.append(std::move(next));
        Q_EMIT queueLengthChanged();
        processQueue();
        return;
    }
    // What was said of the state before is out of date: the new word takes its place now, ahead
    // of the other waiting messages (a removal shows the first waiting message: the new word).
    const QString id = next.id;
    m_queue.prepend(std::move(next));
    Q_EMIT queueLengthChanged();
    // The new message is about the state too, so it is spared by its id.
    withdraw([&id](const Message &m) { return isAboutState(m.topic) && m.id != id; });
    // The withdrawal shows the new message only if it took a shown one away. With an empty screen
    // it is started here; with a general message on screen this does nothing, and the new one
    // waits at the head until that message ends.
    processQueue();
}

void StatusManagerState::showState(const QString &text, const QString &topic) {
    // Any topic other than "on" and "off" counts as a word about the state in general.
    MessageTopic kind = MessageTopic::proxyState;
    if (topic == u"on")
        kind = MessageTopic::proxyOn;
    else if (topic == u"off")
        kind = MessageTopic::proxyOff;
    message(text, std::nullopt, kind);
}

void StatusManagerState::followConnection() {
    switch (stateHub().connectionProvider().value()) {
    case ConnectionState::starting:
        withdraw([](const Message &m) { return isAboutState(m.topic); });
        break;
    case ConnectionState::running:
        withdraw([](const Message &m) {
            return m.topic == MessageTopic::proxyOff || m.topic == MessageTopic::proxyState;
        });
        break;
    case ConnectionState::stopped:
    case ConnectionState::stopping:
        // Messages of the proxyState topic stay, so an explanation given as the proxy stops is not
        // taken away by the stop itself.
        withdraw([](const Message &m) { return m.topic == MessageTopic::proxyOn; });
        break;
    }
}

void StatusManagerState::withdraw(const std::function<bool(const Message &)> &drop) {
    // The waiting list is filtered first: removing a shown message brings up the next waiting one,
    // which must not be one that is out of date as well.
    if (m_queue.removeIf(drop) > 0)
        Q_EMIT queueLengthChanged();
    QStringList shown;
    for (const Message &m : std::as_const(m_shown))
        if (drop(m))
            shown << m.id;
    // The ids were gathered beforehand because each removal changes the shown list and may add a
    // message to it.
    for (const QString &id : std::as_const(shown))
        removeMessage(id);
}

void StatusManagerState::messageWithAction(const QString &text, const QString &label,
                                           const QJSValue &action) {
    QJSValue callable = action;
    message(text, MessageAction{label, [callable]() mutable {
                                    // Tested when the button is pressed: with a value that is not
                                    // a function, the button just dismisses the message.
                                    if (callable.isCallable())
                                        callable.call();
                                }});
}

void StatusManagerState::processQueue() {
    if (m_isShowing || m_queue.isEmpty())
        return;
    // The flag goes up before the message is taken, so a slot that queues another message during
    // the signals below finds it set and cannot bring up a second one.
    setShowing(true);
    Message next = m_queue.takeFirst();
    Q_EMIT queueLengthChanged();
    // The time runs from showing, not from queueing: shown at a reading of 10000, a message is due
    // at 13000.
    next.due = messageClock()() + messageDurationMs;
    m_shown.append(std::move(next));
    Q_EMIT messagesChanged();
    arm();
}

// Callers pass only ids that are in the shown list: the flag is cleared without checking that
// something was removed.
void StatusManagerState::removeMessage(const QString &id) {
    m_shown.removeIf([&id](const Message &m) { return m.id == id; });
    Q_EMIT messagesChanged();
    setShowing(false);
    processQueue();
    // Needed when nothing was waiting: processQueue() then returns early, and this stops the
    // timer.
    arm();
}

void StatusManagerState::endDue() {
    const qint64 now = messageClock()();
    QStringList due;
    for (const Message &m : std::as_const(m_shown))
        if (m.due <= now)
            due << m.id;
    for (const QString &id : std::as_const(due))
        removeMessage(id);
    // The timer fires once per start. If it fires at 12990 for a message due at 13000, nothing
    // ends and it is set again for the remaining 10 ms.
    arm();
}

void StatusManagerState::arm() {
    if (m_shown.isEmpty()) {
        m_timer.stop();
        return;
    }
    const qint64 due = std::ranges::min_element(m_shown, {}, [](const Message &m) { return m.due; })->due;
    // A due time already past gives 0, and a clock that was set back cannot stretch the wait
    // beyond one duration. Due at 13000 and read at 11200, the wait is 1800 ms.
    m_timer.start(int(std::clamp<qint64>(due - messageClock()(), 0, messageDurationMs)));
}

void StatusManagerState::cancelMessage(const QString &id) {
    if (m_queue.removeIf([&id](const Message &m) { return m.id == id; }) > 0)
        Q_EMIT queueLengthChanged();
    // An unknown id must not reach removeMessage(), which would clear the showing flag under
    // another message.
    if (std::ranges::any_of(m_shown, [&id](const Message &m) { return m.id == id; }))
        removeMessage(id);
}

void StatusManagerState::runAction(const QString &id) {
    // The operation is copied out because dropping the message destroys its action. Only shown
    // messages are searched: the id of a waiting one drops it without running anything.
    std::function<void()> operation;
    for (const Message &m : std::as_const(m_shown))
        if (m.id == id && m.action)
            operation = m.action->operation;
    cancelMessage(id);
    if (operation)
        operation();
}

void StatusManagerState::setShowing(bool showing) {
    if (m_isShowing == showing)
        return;
    m_isShowing = showing;
    Q_EMIT isShowingChanged();
}

} // namespace ravik
