// SPDX-License-Identifier: GPL-3.0-or-later
// The waiting dialogs' watch over an order: the panel is asked for the order's status 3 s after
// the dialog opens and 3 s after each answer, until the order is completed (status 3), closed at
// the panel (status 2) or the dialog goes. The user may ask at once or cancel the order. Success
// is reported once, whichever query sees it first.
#pragma once

#include "panel/v2board_error.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

namespace ravik {

// The wait between two queries: one pending shot at a time. Tests replace it to fire by hand.
class PollTimer {
public:
    virtual ~PollTimer() = default;
    virtual void start(std::chrono::milliseconds interval, std::function<void()> fire) = 0;
    virtual void stop() = 0;
};

class PaymentWaiter : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString tradeNo READ tradeNo WRITE setTradeNo NOTIFY tradeNoChanged)
    // A status query the user asked for is under way.
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY stateChanged)
    // A cancellation is under way.
    Q_PROPERTY(bool isCancelling READ isCancelling NOTIFY stateChanged)
    // The order was completed; nothing else happens afterwards.
    Q_PROPERTY(bool isCompleted READ isCompleted NOTIFY stateChanged)
    // The wait is over without success (closed at the panel, cancelled, or stopped).
    Q_PROPERTY(bool isEnded READ isEnded NOTIFY stateChanged)
    // A cancellation failed: the dialog offers a way out.
    Q_PROPERTY(bool cancelHasFailed READ cancelHasFailed NOTIFY stateChanged)
    // Why the last automatic query got no answer, in the user's language; empty once a query is
    // answered. The queries go on meanwhile.
    Q_PROPERTY(QString queryError READ queryError NOTIFY stateChanged)

public:
    static constexpr std::chrono::milliseconds interval{3000};
    static constexpr qint64 completedStatus = 3;
    static constexpr qint64 closedStatus = 2;

    struct Calls {
        std::function<QCoro::Task<V2BoardResult<qint64>>(QString)> check;
        std::function<QCoro::Task<V2BoardResult<void>>(QString)> cancel;
        // Run when the panel has cancelled or closed the order, which gives back the balance
        // the order had taken: the account is read again. Optional.
        std::function<void()> accountChanged;
    };

    // QML's: asks the panel through the registered services' requests, and waits on a QTimer.
    explicit PaymentWaiter(QObject *parent = nullptr);
    // Asks through `calls`; waits on `timer`, a QTimer when null.
    explicit PaymentWaiter(Calls calls, std::unique_ptr<PollTimer> timer = {}, QObject *parent = nullptr);
    ~PaymentWaiter() override;

    [[nodiscard]] QString tradeNo() const { return m_tradeNo; }
    void setTradeNo(const QString &tradeNo);
    [[nodiscard]] bool isChecking() const { return m_isChecking; }
    [[nodiscard]] bool isCancelling() const { return m_isCancelling; }
    [[nodiscard]] bool isCompleted() const { return m_isCompleted; }
    [[nodiscard]] bool isEnded() const { return m_isEnded; }
    [[nodiscard]] bool cancelHasFailed() const { return m_cancelHasFailed; }
    [[nodiscard]] QString queryError() const { return m_queryError; }

    // Starts the automatic queries (once).
    Q_INVOKABLE void start();
    // Ends the wait: no more queries, answers still on their way are dropped.
    Q_INVOKABLE void stop();
    // The user's query ("Payment Completed").
    Q_INVOKABLE void checkPayment();
    // Cancels the order at the panel.
    Q_INVOKABLE void cancelOrder();

Q_SIGNALS:
    void tradeNoChanged();
    void stateChanged();
    // The order is completed: close the dialog, run the caller's callback, show the success.
    void succeeded();
    // The panel reports the order closed (cancelled or expired): the wait ends with a failure.
    void orderClosed();
    // The user's query found the order not yet paid.
    void notCompleted();
    // The user's query failed; `error` is the failure's text.
    void checkFailed(const QString &error);
    // The panel accepted the cancellation: close the dialog.
    void cancelled();
    // The cancellation failed; the wait goes on.
    void cancelFailed(const QString &error);

private:
    void arm();
    void handleStatus(qint64 status);
    void accountChanged() const;
    QCoro::Task<void> autoCheck();
    QCoro::Task<void> userCheck();
    QCoro::Task<void> cancelling();
    [[nodiscard]] bool waiting() const { return m_started && !m_isCompleted && !m_isEnded; }

    QString m_tradeNo;
    Calls m_calls;
    std::unique_ptr<PollTimer> m_timer;
    bool m_started = false;
    bool m_isChecking = false;
    bool m_isCancelling = false;
    bool m_isCompleted = false;
    bool m_isEnded = false;
    bool m_cancelHasFailed = false;
    QString m_queryError;
};

} // namespace ravik
