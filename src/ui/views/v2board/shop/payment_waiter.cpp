// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/views/v2board/shop/payment_waiter.h"

#include "account/v2board.h"
#include "foundation/detach.h"
#include "ui/services/view_services.h"

#include <QPointer>

namespace ravik {

namespace {

// Polls the status of one order with a single-shot timer that is armed again only after an answer,
// so automatic queries never overlap. The user's own query and the cancellation run as separate
// coroutines beside that loop. Each coroutine checks after its await that the object still exists
// and that waiting() still holds, so whichever first sets the completed or ended flag decides the
// outcome and later answers are dropped. Flags are set and the timer stopped before the final
// signals go out, so a slot that calls back in finds the wait already over.
class QtPollTimer : public PollTimer {
public:
    QtPollTimer() {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            if (m_fire)
                m_fire();
        });
    }
    void start(std::chrono::milliseconds interval, std::function<void()> fire) override {
        m_fire = std::move(fire);
        m_timer.start(interval);
    }
    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};

} // namespace

namespace {
// The lambdas capture copies of the services and requests, so they don't depend on this function's
// locals. The account refresh is detached: nobody waits for its result, and it is skipped when
// madeSignIn() gives null.
PaymentWaiter::Calls registeredCalls() {
    const ViewServices services = ViewServices::registered();
    const AccountRequests requests = services.requests;
    return {[requests](QString tradeNo) { return requests.checkOrderStatus(std::move(tradeNo)); },
            [requests](QString tradeNo) { return requests.cancelOrder(std::move(tradeNo)); },
            [services] {
                if (V2Board *board = services.madeSignIn())
                    detach(board->refreshUserData());
            }};
}
} // namespace

PaymentWaiter::PaymentWaiter(QObject *parent)
    : PaymentWaiter(registeredCalls(), nullptr, parent) {}

PaymentWaiter::PaymentWaiter(Calls calls, std::unique_ptr<PollTimer> timer, QObject *parent)
    : QObject(parent)
    , m_calls(std::move(calls))
    , m_timer(timer ? std::move(timer) : std::make_unique<QtPollTimer>()) {}

PaymentWaiter::~PaymentWaiter() = default;

void PaymentWaiter::setTradeNo(const QString &tradeNo) {
    if (m_tradeNo == tradeNo)
        return;
    m_tradeNo = tradeNo;
    Q_EMIT tradeNoChanged();
}

void PaymentWaiter::start() {
    if (m_started)
        return;
    m_started = true;
    arm();
}

// Calling this before start() also ends the wait: a later start() sets m_started, but waiting()
// stays false and nothing is armed. After a completed order only the timer is touched, so success
// is never turned into an ended wait.
void PaymentWaiter::stop() {
    if (m_timer)
        m_timer->stop();
    if (m_isEnded || m_isCompleted)
        return;
    m_isEnded = true;
    Q_EMIT stateChanged();
}

void PaymentWaiter::arm() {
    if (!waiting() || !m_timer)
        return;
    m_timer->start(interval, [this] { autoCheck(); });
}

// Statuses other than completed and closed change nothing here; the wait simply goes on.
void PaymentWaiter::handleStatus(qint64 status) {
    if (!waiting())
        return;
    if (status == completedStatus) {
        m_isCompleted = true;
        if (m_timer)
            m_timer->stop();
        Q_EMIT stateChanged();
        Q_EMIT succeeded();
    } else if (status == closedStatus) {
        // A closed order is never paid: waiting on would block the window for good.
        m_isEnded = true;
        if (m_timer)
            m_timer->stop();
        Q_EMIT stateChanged();
        accountChanged();
        Q_EMIT orderClosed();
    }
}

void PaymentWaiter::accountChanged() const {
    if (m_calls.accountChanged)
        m_calls.accountChanged();
}

QCoro::Task<void> PaymentWaiter::autoCheck() {
    if (!waiting())
        co_return;
    QPointer<PaymentWaiter> self(this);
    auto asking = m_calls.check(m_tradeNo);
    const V2BoardResult<qint64> status = co_await asking;
    // The user's query or a cancellation may have settled the wait while this one was under way;
    // leaving here prevents a second succeeded() and a new timer.
    if (!self || !waiting())
        co_return;
    // A failed automatic query opens no message; the wait says why it learns nothing, and the
    // next query follows.
    const QString error = status ? QString() : status.error().userText();
    // Notifies only when the text changes, so a panel that stays unreachable with the same error
    // doesn't raise stateChanged() every three seconds.
    if (error != m_queryError) {
        m_queryError = error;
        Q_EMIT stateChanged();
    }
    if (status)
        handleStatus(status.value());
    // Also reached after a final status, where arm() finds waiting() false and does nothing.
    arm();
}

void PaymentWaiter::checkPayment() {
    if (m_isChecking || !waiting())
        return;
    userCheck();
}

QCoro::Task<void> PaymentWaiter::userCheck() {
    QPointer<PaymentWaiter> self(this);
    m_isChecking = true;
    Q_EMIT stateChanged();
    auto asking = m_calls.check(m_tradeNo);
    const V2BoardResult<qint64> status = co_await asking;
    if (!self)
        co_return;
    // Lowered before the waiting() test, so the busy state also clears when the wait ended during
    // the query.
    m_isChecking = false;
    if (status)
        m_queryError.clear();
    Q_EMIT stateChanged();
    if (!waiting())
        co_return;
    if (!status) {
        Q_EMIT checkFailed(status.error().userText());
        co_return;
    }
    if (status.value() == completedStatus || status.value() == closedStatus)
        handleStatus(status.value());
    else
        Q_EMIT notCompleted();
}

void PaymentWaiter::cancelOrder() {
    if (m_isCancelling || !waiting())
        return;
    cancelling();
}

QCoro::Task<void> PaymentWaiter::cancelling() {
    QPointer<PaymentWaiter> self(this);
    m_isCancelling = true;
    Q_EMIT stateChanged();
    auto asking = m_calls.cancel(m_tradeNo);
    const V2BoardResult<void> result = co_await asking;
    if (!self)
        co_return;
    m_isCancelling = false;
    // Polling continues during a cancellation, so the order may have been completed or closed
    // meanwhile. That result stands, and only the busy flag is published.
    if (!waiting()) {
        Q_EMIT stateChanged();
        co_return;
    }
    if (result) {
        m_isEnded = true;
        if (m_timer)
            m_timer->stop();
        Q_EMIT stateChanged();
        accountChanged();
        Q_EMIT cancelled();
        co_return;
    }
    // Never reset in this class: once a cancellation has failed the flag stays, although the user
    // can try again.
    m_cancelHasFailed = true;
    Q_EMIT stateChanged();
    Q_EMIT cancelFailed(result.error().userText());
}

} // namespace ravik
