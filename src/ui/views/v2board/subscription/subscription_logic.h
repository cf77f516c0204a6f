// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of the subscription card, its actions and the dashboard's reminders, as plain
// functions over the panel's records with the time and time zone passed in: the plan name, the
// days badge, the traffic and date texts, the check-in and reset messages, which reminder is
// due, which popup notice opens, the notice banner's paging and the notice text's HTML.
#pragma once

#include "foundation/expected.h"
#include "foundation/models/record.h"
#include "panel/v2board_models.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace ravik::subscription {

// The expiry in seconds when the plan expires at all: absent, 0 and anything below 0 all mean a
// plan without expiry.
[[nodiscard]] std::optional<qint64> effectiveExpiry(std::optional<qint64> expiredAt);
// Whole days from `nowMs` to the expiry, the fraction dropped; 0 without expiry or once passed.
[[nodiscard]] qint64 daysLeft(std::optional<qint64> expiredAt, qint64 nowMs);
// "2026/03/05": the moment in `zone`.
[[nodiscard]] QString formatDate(qint64 seconds, const QTimeZone &zone);
// Bytes as GB (1024³) with two decimals and no unit; 0 or less gives "0.00".
[[nodiscard]] QString formatTrafficGb(qint64 bytes);
// Bytes with the largest unit up to TB that keeps the value at 1024 or less: no decimals from
// 100, one from 10, two below ("1.50 KB", "15.0 MB", "100 MB"); below 1 byte "0 B".
[[nodiscard]] QString formatTraffic(qint64 bytes);

enum class PlanKind { none, unknown, named };
struct PlanName {
    PlanKind kind = PlanKind::none;
    QString name; // for a named plan
    bool operator==(const PlanName &) const = default;
};
// From the user's plan id (not the subscription's) and the plan list.
[[nodiscard]] PlanName planName(const std::optional<V2BoardUserInfo> &userInfo,
                                const QList<V2BoardPlan> &plans);

// What the card shows.
struct CardFacts {
    PlanName plan;
    bool permanent = true; // the badge and the date show "Permanent"
    qint64 days = 0;
    bool badgeRed = false;
    QString used = QStringLiteral("0.00");
    QString total = QStringLiteral("0.00");
    QString expiryDate; // empty when permanent
    bool operator==(const CardFacts &) const = default;
};
[[nodiscard]] CardFacts cardFacts(const std::optional<V2BoardSubscribe> &subscribe,
                                  const std::optional<V2BoardUserInfo> &userInfo,
                                  const QList<V2BoardPlan> &plans, qint64 nowMs, const QTimeZone &zone);

// The success text of a check-in answer; an error for a positive "traffic" that is not an integer
// or a "message" that is used but is not text.
[[nodiscard]] Expected<QString> checkInMessage(const Json &answer);

// The refusal shown before a reset while traffic is left (1 byte or more); none otherwise.
[[nodiscard]] std::optional<QString> resetRefusal(const std::optional<V2BoardSubscribe> &subscribe);
// The message of a failed reset: `errorText` is the failure's text, `friendly` its friendly text.
[[nodiscard]] QString resetFailureText(const QString &errorText, const QString &friendly);

// The plan to renew: the subscription's plan id, else the user's; none when neither has one.
[[nodiscard]] std::optional<qint64> renewPlanId(const std::optional<V2BoardSubscribe> &subscribe,
                                                const std::optional<V2BoardUserInfo> &userInfo);
// The first plan with that id, else the first plan; none for an empty list.
[[nodiscard]] std::optional<qsizetype> renewPlanIndex(const QList<V2BoardPlan> &plans, qint64 planId);

enum class ReminderKind { none, trafficUsedUp, expired, expiring };
struct Reminder {
    ReminderKind kind = ReminderKind::none;
    qint64 days = 0; // expiring: the days left
    QString date;    // expired: the expiry date
    bool operator==(const Reminder &) const = default;
};
// The one reminder due, tested in order: traffic used up, expired, expiring within 3 days.
[[nodiscard]] Reminder reminderFor(const V2BoardSubscribe &subscribe, qint64 nowMs, const QTimeZone &zone);

// The first notice tagged exactly "弹窗" whose id is not in `shown`; its id is added to `shown`.
[[nodiscard]] std::optional<qsizetype> takePopupNotice(const QList<V2BoardNotice> &notices,
                                                       QSet<qint64> &shown);
// The banner's index clamped into the list (0 for an empty one).
[[nodiscard]] qsizetype clampNoticeIndex(qsizetype index, qsizetype length);
// The index after a horizontal swipe that ended with `velocity` (negative: to the left, the next
// notice; positive: the previous; 0: unchanged).
[[nodiscard]] qsizetype swipeNoticeIndex(qsizetype index, qsizetype length, double velocity);

// The longest notice text laid out; the panel's notices are a few paragraphs.
inline constexpr qsizetype maxNoticeMarkdown = 64 * 1024;

// A notice's Markdown as rich text in `font`, its paragraphs at a line height of
// `lineHeightPercent` and its links in `linkColor`; past `maxNoticeMarkdown` characters the
// text is cut, so that a hostile notice cannot hold the page in the layout.
[[nodiscard]] QString noticeHtml(const QString &markdown, int lineHeightPercent, const QFont &font,
                                 const QColor &linkColor);

} // namespace ravik::subscription
