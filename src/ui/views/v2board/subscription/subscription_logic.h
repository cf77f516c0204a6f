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

// The longest notice text shown, even as plain text: the panel's notices are a few paragraphs,
// and laying out more holds the window's thread for longer than a frame may take.
inline constexpr qsizetype maxNoticeMarkdown = 16 * 1024;

// What a notice may hold to be shown as rich text. Laying out rich text costs the window's thread
// far more per link, list item, table cell or level of nesting than per character (thousands of
// links held the window for seconds), so a notice beyond any of these bounds is shown as its plain
// text. The bounds are far above a real notice's.
inline constexpr qsizetype maxRichNoticeChars = 8 * 1024;
// Lines: each may be a list item or a table row.
inline constexpr int maxRichNoticeLines = 400;
// Marks that may start a link, an emphasis, a code span, a table cell or embedded HTML:
// "[", "<", "*", "_", "`", "~", "|", "@", "://" and "www.".
inline constexpr int maxRichNoticeMarks = 400;
// Characters of quote, list and indent marks before a line's text (its nesting).
inline constexpr int maxRichNoticeIndent = 24;

// Whether `markdown` is within every bound above.
[[nodiscard]] bool noticeFitsRichText(const QString &markdown);

// A notice's Markdown as rich text in `font`, its paragraphs at a line height of
// `lineHeightPercent` and its links in `linkColor`. Only for a notice that fits
// (`noticeFitsRichText`); another is given as its plain text, cut at `maxNoticeMarkdown`. Its
// pictures at http and https addresses load through the remote pictures' provider; others are left
// out.
[[nodiscard]] QString noticeHtml(const QString &markdown, int lineHeightPercent, const QFont &font,
                                 const QColor &linkColor);
// A notice's text as shown without rich text: cut at `maxNoticeMarkdown` characters.
[[nodiscard]] QString noticePlainText(const QString &markdown);

} // namespace ravik::subscription
