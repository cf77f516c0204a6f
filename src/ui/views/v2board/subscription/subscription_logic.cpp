// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/views/v2board/subscription/subscription_logic.h"

#include "ui/services/remote_picture_address.h"

#include <QDateTime>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <cmath>
#include <limits>

namespace ravik::subscription {

namespace {

// Works out the texts, figures and choices shown for a subscription from the panel's records. The
// current time is a parameter in milliseconds while expiry times are in seconds, so no function
// reads a clock. An expiry first passes one normalising step, where an absent, zero or negative
// time becomes none; the day count, the card and the reminder all rest on it. A notice is measured
// before it is laid out as rich text and is shown as escaped text when it exceeds a limit. The set
// of popups already shown belongs to the caller and is the only argument changed.
constexpr qint64 dayMs = 24 * 60 * 60 * 1000;
constexpr double gib = 1024.0 * 1024.0 * 1024.0;

QString fixed(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

} // namespace

std::optional<qint64> effectiveExpiry(std::optional<qint64> expiredAt) {
    if (expiredAt && *expiredAt > 0)
        return expiredAt;
    return std::nullopt;
}

// Counts whole days, rounded down: 3 days and 23 hours give 3, and the last day gives 0. No expiry
// and a past one give 0 too, so callers test `effectiveExpiry` first to tell them apart.
qint64 daysLeft(std::optional<qint64> expiredAt, qint64 nowMs) {
    const std::optional<qint64> expiry = effectiveExpiry(expiredAt);
    if (!expiry)
        return 0;
    const qint64 left = *expiry * 1000 - nowMs;
    return left > 0 ? left / dayMs : 0;
}

// The zone decides the day: 86400 is 1970/01/02 in UTC but still 1970/01/01 west of it.
QString formatDate(qint64 seconds, const QTimeZone &zone) {
    const QDate date = QDateTime::fromSecsSinceEpoch(seconds, zone).date();
    return QStringLiteral("%1/%2/%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString formatTrafficGb(qint64 bytes) {
    return bytes > 0 ? fixed(double(bytes) / gib, 2) : QStringLiteral("0.00");
}

QString formatTraffic(qint64 bytes) {
    if (bytes < 1)
        return QStringLiteral("0 B");
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    // Keeps about three digits: 1536 bytes give 1.50 KB, 10240 give 10.0 KB and 102400 give 100
    // KB.
    const int decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
    return QString(fixed(value, decimals) + u' ' + QLatin1String(units[unit]));
}

PlanName planName(const std::optional<V2BoardUserInfo> &userInfo, const QList<V2BoardPlan> &plans) {
    if (!userInfo || !userInfo->planId)
        return {};
    for (const V2BoardPlan &plan : plans)
        if (plan.id == *userInfo->planId)
            return {PlanKind::named, plan.name};
    return {PlanKind::unknown, QString()};
}

CardFacts cardFacts(const std::optional<V2BoardSubscribe> &subscribe,
                    const std::optional<V2BoardUserInfo> &userInfo, const QList<V2BoardPlan> &plans,
                    qint64 nowMs, const QTimeZone &zone) {
    CardFacts facts;
    facts.plan = planName(userInfo, plans);
    if (!subscribe)
        return facts;
    facts.used = formatTrafficGb(subscribe->u + subscribe->d);
    facts.total = formatTrafficGb(subscribe->transferEnable);
    if (const std::optional<qint64> expiry = effectiveExpiry(subscribe->expiredAt)) {
        facts.permanent = false;
        facts.days = daysLeft(expiry, nowMs);
        // Also red after the expiry, since the days are 0 then.
        facts.badgeRed = facts.days <= 3;
        facts.expiryDate = formatDate(*expiry, zone);
    }
    return facts;
}

Expected<QString> checkInMessage(const Json &answer) {
    // `value()` throws on anything but an object, so the type is tested first. A missing key and a
    // null read alike.
    const Json traffic = answer.is_object() ? answer.value("traffic", Json()) : Json();
    qint64 gained = 0;
    if (!traffic.is_null()) {
        if (!traffic.is_number())
            return unexpected(QStringLiteral("traffic is not a number"));
        if (traffic.is_number_float()) {
            const double value = traffic.get<double>();
            // A float above 0 is refused, even 5.0; 0.0 or a negative one leaves the gain at 0,
            // and the answer's message is used.
            if (value > 0)
                return unexpected(QStringLiteral("traffic is not an integer"));
        } else {
            // Tested before the conversion, which would turn a larger unsigned number into a
            // negative one.
            if (traffic.is_number_unsigned() &&
                traffic.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
                return unexpected(QStringLiteral("traffic is out of range"));
            gained = traffic.get<qint64>();
        }
    }
    if (gained > 0)
        return QString(QStringLiteral("签到成功！获得 ") + formatTraffic(gained) + QStringLiteral(" 流量"));
    const Json message = answer.is_object() ? answer.value("message", Json()) : Json();
    if (message.is_null())
        return QStringLiteral("签到成功！");
    if (!message.is_string())
        return unexpected(QStringLiteral("message is not a text"));
    return QString::fromStdString(message.get<std::string>());
}

// None means no refusal: no subscription is known or less than one byte is left. With 10 GiB
// granted and 4 GiB used, the text names 6.00 GB.
std::optional<QString> resetRefusal(const std::optional<V2BoardSubscribe> &subscribe) {
    if (!subscribe)
        return std::nullopt;
    const qint64 left = subscribe->transferEnable - subscribe->u - subscribe->d;
    if (left < 1)
        return std::nullopt;
    return QString(QStringLiteral("您还有 ") + formatTrafficGb(left) +
                   QStringLiteral(" GB 剩余流量\n需要用完当前流量后才能重置周期"));
}

QString resetFailureText(const QString &errorText, const QString &friendly) {
    const QString lower = errorText.toLower();
    if (lower.contains(QStringLiteral("not used up")) || lower.contains(QStringLiteral("还没有用完")))
        return QStringLiteral("您还有剩余流量，无法重置周期");
    if (lower.contains(QStringLiteral("not allow")) || lower.contains(QStringLiteral("renew")))
        return QStringLiteral("当前订阅不允许重置流量周期");
    return friendly;
}

std::optional<qint64> renewPlanId(const std::optional<V2BoardSubscribe> &subscribe,
                                  const std::optional<V2BoardUserInfo> &userInfo) {
    if (subscribe && subscribe->planId)
        return subscribe->planId;
    if (userInfo && userInfo->planId)
        return userInfo->planId;
    return std::nullopt;
}

std::optional<qsizetype> renewPlanIndex(const QList<V2BoardPlan> &plans, qint64 planId) {
    if (plans.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < plans.size(); ++i)
        if (plans.at(i).id == planId)
            return i;
    // An id missing from the list falls back to the first plan, so only an empty list gives none.
    return 0;
}

Reminder reminderFor(const V2BoardSubscribe &subscribe, qint64 nowMs, const QTimeZone &zone) {
    // Used-up traffic is tested first and hides an expiry reminder. A quota of 0 is left out, as
    // even a usage of 0 would reach it.
    if (subscribe.transferEnable > 0 && subscribe.u + subscribe.d >= subscribe.transferEnable)
        return {ReminderKind::trafficUsedUp, 0, QString()};
    const std::optional<qint64> expiry = effectiveExpiry(subscribe.expiredAt);
    if (!expiry)
        return {};
    if (*expiry * 1000 < nowMs)
        return {ReminderKind::expired, 0, formatDate(*expiry, zone)};
    const qint64 days = daysLeft(expiry, nowMs);
    // An expiry equal to now is not yet past and lands here with 0 days, as does one with less
    // than a day left.
    if (days <= 3)
        return {ReminderKind::expiring, days, QString()};
    return {};
}

std::optional<qsizetype> takePopupNotice(const QList<V2BoardNotice> &notices, QSet<qint64> &shown) {
    static const QString popupTag = QStringLiteral("弹窗");
    for (qsizetype i = 0; i < notices.size(); ++i) {
        const V2BoardNotice &notice = notices.at(i);
        if (!notice.tags || !notice.tags->contains(popupTag) || shown.contains(notice.id))
            continue;
        // Recorded on handing out, so the next call moves on: with two new tagged notices at 0 and
        // 1, the calls return 0, 1 and then none.
        shown.insert(notice.id);
        return i;
    }
    return std::nullopt;
}

qsizetype clampNoticeIndex(qsizetype index, qsizetype length) {
    // Without this test the upper bound would be -1, below the lower one, which `std::clamp` does
    // not allow.
    if (length <= 0)
        return 0;
    return std::clamp<qsizetype>(index, 0, length - 1);
}

qsizetype swipeNoticeIndex(qsizetype index, qsizetype length, double velocity) {
    if (length <= 0 || velocity == 0 || std::isnan(velocity))
        return index;
    if (velocity < 0)
        return (index + 1) % length;
    // The added length keeps the remainder from going negative: index 0 of 3 gives (0 + 3 - 1) % 3
    // = 2.
    return (index + length - 1) % length;
}

// Bounds length, lines, line-start nesting and markup marks in one pass that ends at the first
// limit passed, before `setMarkdown` parses the text.
bool noticeFitsRichText(const QString &markdown) {
    if (markdown.size() > maxRichNoticeChars)
        return false;
    int lines = 1;
    int marks = 0;
    int indent = 0;
    bool atLineStart = true;
    const qsizetype size = markdown.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = markdown.at(i).unicode();
        if (c == u'\n') {
            if (++lines > maxRichNoticeLines)
                return false;
            atLineStart = true;
            indent = 0;
            continue;
        }
        if (atLineStart) {
            // Characters that can open nested quotes and lists, digits and their "." or ")"
            // included. They add up until the first other character: "  - > a" counts 6.
            const bool nesting = c == u' ' || c == u'\t' || c == u'>' || c == u'-' || c == u'+' ||
                                 c == u'*' || c == u'.' || c == u')' || (c >= u'0' && c <= u'9');
            if (nesting) {
                indent += c == u'\t' ? 4 : 1;
                if (indent > maxRichNoticeIndent)
                    return false;
            } else {
                atLineStart = false;
            }
        }
        switch (c) {
        case u'[':
        case u'<':
        case u'*':
        case u'_':
        case u'`':
        case u'~':
        case u'|':
        case u'@':
            ++marks;
            break;
        case u':':
            if (markdown.mid(i, 3) == u"://")
                ++marks;
            break;
        case u'w':
        case u'W':
            if (markdown.mid(i, 4).compare(u"www.", Qt::CaseInsensitive) == 0)
                ++marks;
            break;
        default:
            break;
        }
        if (marks > maxRichNoticeMarks)
            return false;
    }
    return true;
}

QString noticePlainText(const QString &markdown) {
    return markdown.size() > maxNoticeMarkdown ? markdown.left(maxNoticeMarkdown) : markdown;
}

QString noticeHtml(const QString &markdown, int lineHeightPercent, const QFont &font,
                   const QColor &linkColor) {
    // The cut comes before the escaping, so no entity is split; escaped markup shows as text and
    // pre-wrap keeps the line breaks.
    if (!noticeFitsRichText(markdown))
        return QStringLiteral("<p style=\"white-space:pre-wrap\">") +
               noticePlainText(markdown).toHtmlEscaped() + QStringLiteral("</p>");
    QTextDocument document;
    document.setDefaultFont(font);
    document.setMarkdown(markdown);
    // Its pictures come through the client's HTTP stack, as every remote picture does; one at
    // any other address (a file of this machine, bytes inside the notice) is left out.
    struct Picture {
        int position;
        // A fragment is a run with one format, so identical neighbouring pictures can share it and
        // the length can exceed 1.
        int length;
        QTextImageFormat format;
    };
    // Gathered first, as editing the document while walking its blocks and fragments would disturb
    // the walk.
    QList<Picture> pictures;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment piece = fragment.fragment();
            if (piece.isValid() && piece.charFormat().isImageFormat())
                pictures.append({piece.position(), piece.length(), piece.charFormat().toImageFormat()});
        }
    // Back to front, since a removal shifts what follows: with pictures at 5 and 9, removing the
    // first would move the second to 8.
    for (auto picture = pictures.rbegin(); picture != pictures.rend(); ++picture) {
        QTextCursor at(&document);
        at.setPosition(picture->position);
        at.setPosition(picture->position + picture->length, QTextCursor::KeepAnchor);
        const QString address = remotePictureAddress(picture->format.name(), RemotePictureKind::raster);
        if (address.isEmpty()) {
            at.removeSelectedText();
            continue;
        }
        picture->format.setName(address);
        at.setCharFormat(picture->format);
    }
    QTextCursor cursor(&document);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        cursor.setPosition(block.position());
        // Starts from the block's own format, because `setBlockFormat` replaces it whole and
        // indents or margins would be lost.
        QTextBlockFormat format = block.blockFormat();
        format.setLineHeight(lineHeightPercent, QTextBlockFormat::ProportionalHeight);
        cursor.setBlockFormat(format);
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment piece = fragment.fragment();
            if (!piece.isValid() || !piece.charFormat().isAnchor())
                continue;
            QTextCursor link(&document);
            link.setPosition(piece.position());
            link.setPosition(piece.position() + piece.length(), QTextCursor::KeepAnchor);
            QTextCharFormat colour;
            colour.setForeground(linkColor);
            // Merging sets the foreground alone and keeps the link's target and font.
            link.mergeCharFormat(colour);
        }
    }
    return document.toHtml();
}

} // namespace ravik::subscription
