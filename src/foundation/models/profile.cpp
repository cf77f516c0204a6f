// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/models/profile.h"

#include <QSet>

namespace ravik {

// Turns quota reports into SubscriptionInfo, builds new profiles and settles their ids and labels.
// A quota arrives as header text or as the core's JSON, and on both paths a number that is absent
// becomes 0. Profile::normal draws its id from profileIds(), the shared state here, whose mutex
// guards the last id handed out. Stored ids must go through notice() before next() is called, or a
// new id could repeat one of them. getLabel applies getOverwriteLabel until no other profile holds
// the result.
SubscriptionInfo SubscriptionInfo::formHString(const std::optional<QString> &header) {
    SubscriptionInfo info;
    if (!header)
        return info;
    // A later entry replaces an earlier one, with its value or with none.
    QHash<QString, std::optional<qint64>> values;
    const QStringList parts = header->split(u';');
    for (const QString &raw : parts) {
        const QString part = raw.trimmed();
        if (part.isEmpty() || !part.contains(u'='))
            continue;
        const QStringList pieces = part.split(u'=');
        bool ok = false;
        const qint64 value = pieces.at(1).trimmed().toLongLong(&ok);
        // "upload=5; upload=x" ends as 0: the unreadable second entry replaces the 5 with none,
        // which take() turns into 0.
        values.insert(pieces.at(0), ok ? std::optional<qint64>(value) : std::nullopt);
    }
    const auto take = [&](const QString &key) { return values.value(key).value_or(0); };
    info.upload = take(QStringLiteral("upload"));
    info.download = take(QStringLiteral("download"));
    info.total = take(QStringLiteral("total"));
    info.expire = take(QStringLiteral("expire"));
    return info;
}

std::optional<SubscriptionInfo> subscriptionInfoFormCore(const Json &j) {
    if (j.is_null())
        return std::nullopt;
    if (!j.is_object())
        json::wrongKind("an object", j);
    // A missing key and null count as 0, but a value of another kind throws out of the codec, so
    // this reader can fail where formHString cannot.
    const auto number = [&](const char *key) -> qint64 {
        const auto it = j.find(key);
        return it == j.end() || it->is_null() ? 0 : json::Codec<qint64>::read(*it);
    };
    return SubscriptionInfo{number("Upload"), number("Download"), number("Total"), number("Expire")};
}

Json Profile::writeLastUpdateDate(const std::optional<QDateTime> &date) {
    if (!date)
        return nullptr;
    // The text carries no zone and is read back as local time, so a UTC date has to be converted
    // first or it would return shifted by the local offset.
    return date->toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")).toStdString();
}

Profile Profile::normal(const QString &url, const std::optional<QString> &label) {
    Profile profile;
    profile.id = profileIds().next();
    profile.label = label;
    profile.url = url;
    profile.autoUpdateDuration = std::chrono::days(1);
    profile.autoUpdate = true;
    return profile;
}

std::optional<Profile> getProfile(const QList<Profile> &profiles, const QString &id) {
    for (const Profile &profile : profiles)
        if (profile.id == id)
            return profile;
    return std::nullopt;
}

namespace {

// Empty text is refused, so "x()" has no counter and becomes "x()(1)".
bool isAsciiDigits(QStringView text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// Decimal text plus one, for counters of any length.
QString incremented(QStringView digits) {
    qsizetype start = 0;
    while (start + 1 < digits.size() && digits.at(start) == u'0')
        ++start;
    QString out = digits.mid(start).toString();
    // Carries from the right: "199" turns to "190", "100", then "200". Only a text of nines leaves
    // the loop, as "99" does with "00", and gets its leading 1 below.
    for (qsizetype i = out.size() - 1; i >= 0; --i) {
        if (out[i] != u'9') {
            out[i] = QChar(out[i].unicode() + 1);
            return out;
        }
        out[i] = u'0';
    }
    out.prepend(u'1');
    return out;
}

} // namespace

QString getOverwriteLabel(const QString &label) {
    if (label.endsWith(u')')) {
        const qsizetype open = label.lastIndexOf(u'(');
        if (open >= 0) {
            // For "Home(12)" the size is 8 and open is 4, so this takes 2 characters from index 5:
            // "12".
            const QStringView counter = QStringView(label).mid(open + 1, label.size() - open - 2);
            if (isAsciiDigits(counter))
                return label.left(open) + u'(' + incremented(counter) + u')';
        }
    }
    return label + QStringLiteral("(1)");
}

std::optional<QString> getLabel(const QList<Profile> &profiles, const std::optional<QString> &label,
                                const QString &id) {
    QSet<QString> taken;
    for (const Profile &profile : profiles)
        if (profile.id != id && profile.label)
            taken.insert(*profile.label);
    // The id stands in for a missing label only in the comparison.
    QString wanted = label.value_or(id);
    if (!taken.contains(wanted))
        return label;
    // With "A" and "A(1)" taken, "A" moves on to "A(2)". The counter grows on each pass and the
    // taken set is finite, so the loop ends.
    do
        wanted = getOverwriteLabel(wanted);
    while (taken.contains(wanted));
    return wanted;
}

ProfileIdSource::ProfileIdSource(Clock clock)
    : m_clock(std::move(clock)) {
    if (!m_clock)
        m_clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

QString ProfileIdSource::next() {
    QMutexLocker lock(&m_mutex);
    const qint64 now = m_clock();
    // With m_last at 1000, a clock reading of 1000 gives 1001, and a clock set back to 990 then
    // gives 1002.
    m_last = now > m_last ? now : m_last + 1;
    return QString::number(m_last);
}

void ProfileIdSource::notice(const QString &id) {
    // Ids that are not plain millisecond counts cannot collide with ours; far-out values are
    // ignored so that counting past them can never overflow.
    if (!isAsciiDigits(id) || id.size() > 17)
        return;
    const qint64 value = id.toLongLong();
    QMutexLocker lock(&m_mutex);
    m_last = std::max(m_last, value);
}

ProfileIdSource &profileIds() {
    static ProfileIdSource instance;
    return instance;
}

} // namespace ravik
