// SPDX-License-Identifier: GPL-3.0-or-later
// What the dashboard's subscription card, action row, notice banner and reminders read and start:
// the card's facts from the sign-in state, the check-in, the reset of the traffic period, the
// renewal's plan and payment methods, the reminder due and the popup notice to open. The clock
// and the time zone are injectable; QML holds the layout and the texts of the catalogue.
#pragma once

#include "account/account_requests.h"
#include "ui/views/v2board/subscription/subscription_logic.h"

#include <QCoro/QCoroQmlTask>
#include <QObject>
#include <QQmlEngine>
#include <QTimeZone>
#include <QVariant>
#include <functional>

namespace ravik {

class V2Board;

class SubscriptionModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DoraSubscriptionModel)

    // "none" (no plan), "unknown" (a plan id the list lacks) or "named", with the plan's name.
    Q_PROPERTY(QString planKind READ planKind NOTIFY changed)
    Q_PROPERTY(QString planName READ planName NOTIFY changed)
    // No expiry: the badge and the date show "Permanent".
    Q_PROPERTY(bool permanent READ permanent NOTIFY changed)
    Q_PROPERTY(int daysLeft READ daysLeft NOTIFY changed)
    Q_PROPERTY(bool badgeRed READ badgeRed NOTIFY changed)
    // "1.50" and "10.00": the used traffic and the allowance in GB.
    Q_PROPERTY(QString usedText READ usedText NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    // "2026/03/05", or "" when permanent.
    Q_PROPERTY(QString expiryDate READ expiryDate NOTIFY changed)
    // The account balance in cents (0 without user data).
    Q_PROPERTY(double balance READ balance NOTIFY changed)
    // Signed in, and the last refresh of the account failed: the card shows the kept account.
    Q_PROPERTY(bool refreshFailed READ refreshFailed NOTIFY changed)

public:
    struct Services {
        V2Board *board = nullptr;                  // the process's when null
        AccountRequests requests;                  // the renewal's plans and payment methods
        std::function<qint64()> clock;             // milliseconds since the epoch; the system's when empty
        std::optional<QTimeZone> zone;             // the system's when none
        QSet<qint64> *shownPopupNotices = nullptr; // the process's when null
    };

    // QML's: the sign-in state and the requests of the registered services.
    explicit SubscriptionModel(QObject *parent = nullptr);
    explicit SubscriptionModel(Services services, QObject *parent = nullptr);

    [[nodiscard]] QString planKind() const;
    [[nodiscard]] QString planName() const { return facts().plan.name; }
    [[nodiscard]] bool permanent() const { return facts().permanent; }
    [[nodiscard]] int daysLeft() const { return int(std::min<qint64>(facts().days, INT_MAX)); }
    [[nodiscard]] bool badgeRed() const { return facts().badgeRed; }
    [[nodiscard]] QString usedText() const { return facts().used; }
    [[nodiscard]] QString totalText() const { return facts().total; }
    [[nodiscard]] QString expiryDate() const { return facts().expiryDate; }
    [[nodiscard]] double balance() const;
    [[nodiscard]] bool refreshFailed() const;

    // Resolves to {ok, message}: the text for the success toast or the fail dialog.
    Q_INVOKABLE QCoro::QmlTask checkIn();
    // The refusal to show before any question while traffic is left; "" when the reset may ask.
    Q_INVOKABLE QString resetRefusal() const;
    // Resolves to {ok, message}.
    Q_INVOKABLE QCoro::QmlTask resetTrafficPeriod();
    // The plan id to renew, or null when there is none (the shop is shown instead).
    Q_INVOKABLE QVariant renewPlanId() const;
    // Fetches the plans and the payment methods together; resolves to {ok, plan, paymentMethods}:
    // the plan with that id, else the first listed; not ok when either request failed or no plan
    // is listed.
    Q_INVOKABLE QCoro::QmlTask loadRenewal(double planId);
    // The reminder due now: null while no subscription is loaded, else {kind, days, date} with
    // kind "none", "trafficUsedUp", "expired" or "expiring".
    Q_INVOKABLE QVariant expiryReminder() const;
    // The first popup notice not opened yet in this run (its id is then recorded), or null.
    Q_INVOKABLE QVariant takePopupNotice();

    // The notice banner's paging and the notice dialog's text: rich text for a notice within
    // the bounds of `subscription::noticeFitsRichText`, plain text for any other.
    Q_INVOKABLE static int clampNoticeIndex(int index, int length);
    Q_INVOKABLE static int swipeNoticeIndex(int index, int length, double velocity);
    Q_INVOKABLE static bool noticeIsRich(const QString &markdown);
    Q_INVOKABLE [[nodiscard]] QString noticeHtml(const QString &markdown, const QFont &font,
                                                 const QColor &linkColor) const;
    Q_INVOKABLE static QString noticePlainText(const QString &markdown);

    // The process's record of the popup notices opened in this run.
    static QSet<qint64> &shownPopupNotices();

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] subscription::CardFacts facts() const;
    [[nodiscard]] qint64 now() const;
    QCoro::Task<QVariant> runCheckIn();
    QCoro::Task<QVariant> runReset();
    QCoro::Task<QVariant> runLoadRenewal(qint64 planId);

    V2Board &m_board;
    AccountRequests m_requests;
    std::function<qint64()> m_clock;
    QTimeZone m_zone;
    QSet<qint64> &m_shown;
};

} // namespace ravik
