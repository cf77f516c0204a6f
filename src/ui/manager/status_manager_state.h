// SPDX-License-Identifier: GPL-3.0-or-later
// The in-app message queue: messages wait in order and are shown one at a time, each for its
// duration (3 s), unless swiped away or ended through their action button. Messages follow the
// proxy's state: a newer one about it replaces an older one at once (shown or waiting) and goes
// ahead of other waiting messages, and one that says the proxy is on, or off, goes as soon as the
// power button shows the other state. Every host times its messages by one clock of the
// process, which a test may hold.
#pragma once

#include "state/shell.h"

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QTimer>
#include <QVariantList>
#include <functional>
#include <memory>

namespace ravik {

class StatusManagerState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The shown messages (at most one), each a map of "id", "text" and "actionLabel" ("" when the
    // message has no action). A new list on every change.
    Q_PROPERTY(QVariantList messages READ messages NOTIFY messagesChanged)
    Q_PROPERTY(bool isShowing READ isShowing NOTIFY isShowingChanged)
    Q_PROPERTY(int queueLength READ queueLength NOTIFY queueLengthChanged)

public:
    static constexpr int messageDurationMs = 3000;
    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    explicit StatusManagerState(QObject *parent = nullptr);
    ~StatusManagerState() override;

    [[nodiscard]] QVariantList messages() const;
    [[nodiscard]] bool isShowing() const { return m_isShowing; }
    [[nodiscard]] int queueLength() const { return int(m_queue.size()); }

    // Queues a message and logs "message: " with its text.
    void message(const QString &text, std::optional<MessageAction> actionState = std::nullopt,
                 MessageTopic topic = MessageTopic::general);
    Q_INVOKABLE void show(const QString &text) { message(text, std::nullopt); }
    // A message about the proxy's state: `topic` is "state", "on" or "off" (see MessageTopic).
    Q_INVOKABLE void showState(const QString &text, const QString &topic);
    // A message whose button shows `label` and runs the QML function `action`.
    Q_INVOKABLE void messageWithAction(const QString &text, const QString &label, const QJSValue &action);

    // Drops a message, queued or shown (the swipe).
    Q_INVOKABLE void cancelMessage(const QString &id);
    // The action button: the message is dropped, then its action runs.
    Q_INVOKABLE void runAction(const QString &id);

    // The process's message host, the one the shell's messages reach; none while no overlay is up.
    static StatusManagerState *current();

    // The clock every host times its messages by: the system's unless set.
    static void setClock(Clock clock);
    // Ends, in every host, the message whose time is up at the clock's present reading.
    static void processDue();

Q_SIGNALS:
    void messagesChanged();
    void isShowingChanged();
    void queueLengthChanged();

private:
    struct Message {
        QString id;
        QString text;
        std::optional<MessageAction> action;
        MessageTopic topic = MessageTopic::general;
        qint64 due = 0; // on the clock, once shown
    };

    void processQueue();
    // Drops the waiting and shown messages `drop` picks; the next one shows at once.
    void withdraw(const std::function<bool(const Message &)> &drop);
    // Drops what the connection's new state makes out of date: a new start, the words of the
    // attempts before it; the proxy running, those that say it is off or did not start; the
    // proxy off, those that say it runs.
    void followConnection();
    void removeMessage(const QString &id);
    void setShowing(bool showing);
    void endDue();
    // Sets the timer for the shown message's end, or stops it while none is shown.
    void arm();

    QList<Message> m_queue;
    QList<Message> m_shown;
    QTimer m_timer;
    bool m_isShowing = false;
};

} // namespace ravik
