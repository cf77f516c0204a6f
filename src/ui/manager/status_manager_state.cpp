// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/manager/status_manager_state.h"

#include "foundation/print.h"
#include "foundation/utils.h"

#include <QJSValue>
#include <QPointer>

namespace ravik {

namespace {
QList<QPointer<StatusManagerState>> &hosts() {
    static QList<QPointer<StatusManagerState>> list;
    return list;
}
} // namespace

StatusManagerState::StatusManagerState(QObject *parent)
    : QObject(parent) {
    hosts().append(this);
}

StatusManagerState::~StatusManagerState() {
    hosts().removeAll(this);
    // No removal may run after the host is gone.
    for (QTimer *timer : std::as_const(m_timers))
        delete timer;
    m_timers.clear();
    m_queue.clear();
}

StatusManagerState *StatusManagerState::current() {
    QList<QPointer<StatusManagerState>> &list = hosts();
    list.removeAll(nullptr);
    return list.isEmpty() ? nullptr : list.constLast().data();
}

QVariantList StatusManagerState::messages() const {
    QVariantList out;
    for (const Message &m : m_shown)
        out.append(QVariantMap{{QStringLiteral("id"), m.id},
                               {QStringLiteral("text"), m.text},
                               {QStringLiteral("actionLabel"), m.action ? m.action->label : QString()}});
    return out;
}

void StatusManagerState::message(const QString &text, std::optional<MessageAction> actionState) {
    m_queue.append(Message{utils().uuidV4(), text, std::move(actionState)});
    Q_EMIT queueLengthChanged();
    commonPrint().log(QStringLiteral("message: ") + text);
    processQueue();
}

void StatusManagerState::messageWithAction(const QString &text, const QString &label,
                                           const QJSValue &action) {
    QJSValue callable = action;
    message(text, MessageAction{label, [callable]() mutable {
                                    if (callable.isCallable())
                                        callable.call();
                                }});
}

void StatusManagerState::processQueue() {
    if (m_isShowing || m_queue.isEmpty())
        return;
    setShowing(true);
    Message next = m_queue.takeFirst();
    Q_EMIT queueLengthChanged();
    const QString id = next.id;
    m_shown.append(std::move(next));
    Q_EMIT messagesChanged();
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    // A coarse timer may end a message up to 5 % early.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(messageDurationMs);
    connect(timer, &QTimer::timeout, this, [this, id] { removeMessage(id); });
    m_timers.insert(id, timer);
    timer->start();
}

void StatusManagerState::removeMessage(const QString &id) {
    if (QTimer *timer = m_timers.take(id)) {
        timer->stop();
        timer->deleteLater();
    }
    m_shown.removeIf([&id](const Message &m) { return m.id == id; });
    Q_EMIT messagesChanged();
    setShowing(false);
    processQueue();
}

void StatusManagerState::cancelMessage(const QString &id) {
    if (m_queue.removeIf([&id](const Message &m) { return m.id == id; }) > 0)
        Q_EMIT queueLengthChanged();
    if (m_timers.contains(id))
        removeMessage(id);
}

void StatusManagerState::runAction(const QString &id) {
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
