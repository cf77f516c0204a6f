// SPDX-License-Identifier: GPL-3.0-or-later
// Small shared helpers: ids and UUIDs, locale parsing, the local address, download file names,
// list, text, date and colour helpers, and the client's own User-Agent.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace ravik {

// One network interface as the local-address choice sees it.
struct LocalInterface {
    QString name;
    QList<QHostAddress> addresses;

    // At least one IPv4 address.
    [[nodiscard]] bool includesIPv4() const;
    // Named like a wireless interface ("wlan", "wi-fi"), or "en0"/"eth0".
    [[nodiscard]] bool isWifi() const;
};

class Utils {
public:
    // Current microseconds since the epoch followed by eight random lower-case letters.
    [[nodiscard]] QString id() const;
    // A random version-4 UUID in the 8-4-4-4-12 layout, lower case.
    [[nodiscard]] QString uuidV4() const;

    // "zh", "zh_CN" or "zh_Hans_CN"; nothing for no text, another number of parts or codes that
    // name no language.
    [[nodiscard]] std::optional<QLocale> getLocaleForString(const std::optional<QString> &text) const;

    // The address other machines on the local network reach us at, or "" when there is none.
    [[nodiscard]] QCoro::Task<QString> getLocalIpAddress() const;
    // The choice behind getLocalIpAddress, over a given list of interfaces.
    [[nodiscard]] static QString pickLocalIpAddress(QList<LocalInterface> interfaces);

    // The file name in a "content-disposition" value ("filename*" first, then "filename").
    [[nodiscard]] std::optional<QString> getFileNameForDisposition(const std::optional<QString> &value) const;

    // Ctrl+W.
    [[nodiscard]] QKeyCombination controlSingleActivator() const;

    // "raVIK/v<version> clash-verge Platform/windows"; the application's version when none is given.
    [[nodiscard]] QString ua(const QString &version = {}) const;
};

Utils &utils();

// Awaits the function's value and gives it unchanged.
template<class F>
auto handleWatch(F function) -> QCoro::Task<typename std::invoke_result_t<F>::value_type> {
    co_return co_await function();
}

// ---- lists ---------------------------------------------------------------------------------

// Drops entries from the front until at most `max` remain; 0 keeps everything.
template<class T>
void truncate(QList<T> &list, qsizetype max) {
    if (max > 0 && list.size() > max)
        list.remove(0, list.size() - max);
}

// Consecutive chunks of `size` entries (100 unless told), in order; the last holds the rest.
template<class T>
[[nodiscard]] QList<QList<T>> batch(const QList<T> &list, qsizetype size = 100) {
    QList<QList<T>> out;
    for (qsizetype i = 0; i < list.size(); i += size)
        out.append(list.mid(i, size));
    return out;
}

template<class T>
[[nodiscard]] T safeLast(const QList<T> &list, T fallback) {
    return list.isEmpty() ? std::move(fallback) : list.last();
}

// ---- texts ---------------------------------------------------------------------------------

// Splits at every run of commas, blanks and semicolons; no empty parts.
[[nodiscard]] QStringList splitByMultipleSeparators(const QString &text);
// 32 lower-case hexadecimal digits of the MD5 of the UTF-8 bytes.
[[nodiscard]] QString toMd5(const QString &text);
// An e-mail address as the log may hold it: its first character, "***", "@" and the domain
// (at most 64 characters of it): "d***@example.com".
[[nodiscard]] QString maskEmail(const QString &email);

// ---- dates ---------------------------------------------------------------------------------

// "yyyy-MM-dd HH:mm:ss".
[[nodiscard]] QString showFull(const QDateTime &dateTime);
[[nodiscard]] bool isBeforeNow(const QDateTime &dateTime);
// Milliseconds on a monotonic clock, counted from its first reading in the process: for deadlines
// that a change of the wall clock must not move.
[[nodiscard]] qint64 steadyNowMs();

// ---- colours (32-bit ARGB) -----------------------------------------------------------------

// Lightness lowered by 0.05 in HSL, alpha kept.
[[nodiscard]] quint32 darken(quint32 argb);
// The same colour at alpha 38.
[[nodiscard]] quint32 opacity15(quint32 argb);

// Height of the window's own header bar, in logical pixels; the top offset of overlays.
inline constexpr int kHeaderHeight = 40;

} // namespace ravik
