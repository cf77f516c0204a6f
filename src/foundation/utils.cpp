// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/utils.h"

#include "ravik_version.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>

namespace ravik {

namespace {

// Small helpers that mostly turn their arguments straight into a result: ids, locales, the local
// address to show, file names from download headers, text, time and colours. The address lookup
// gathers the interfaces that are up and leaves the choice to a separate function that works on
// plain data. The colour helpers unpack an ARGB number, and darkening goes through hue, saturation
// and lightness and back. The only state kept between calls is built once on first use.
bool isUsableAddress(const QHostAddress &address) {
    return !address.isNull() && !address.isLoopback() && !address.isLinkLocal();
}

bool isIPv4(const QHostAddress &address) {
    return address.protocol() == QAbstractSocket::IPv4Protocol;
}

} // namespace

bool LocalInterface::includesIPv4() const {
    return std::any_of(addresses.cbegin(), addresses.cend(), isIPv4);
}

// Goes by the interface's name alone. `eth0` counts here too, so it ranks level with `wlan0` when
// an address is picked.
bool LocalInterface::isWifi() const {
    const QString lower = name.toLower();
    return lower.contains(u"wlan") || lower.contains(u"wi-fi") || lower == u"en0" || lower == u"eth0";
}

QString Utils::id() const {
    using namespace std::chrono;
    // Microseconds since the epoch, then eight random letters from a to z, which keep apart two
    // ids made in the same microsecond.
    QString out =
        QString::number(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
    for (int i = 0; i < 8; ++i)
        out += QChar(u'a' + QRandomGenerator::global()->bounded(26));
    return out;
}

QString Utils::uuidV4() const {
    std::array<quint8, 16> bytes{};
    for (auto &b : bytes)
        b = quint8(QRandomGenerator::global()->bounded(256));
    // The high four bits become the version, 4, and the low four stay random: 0xAB turns into
    // 0x4B.
    bytes[6] = quint8((bytes[6] & 0x0F) | 0x40);
    // The top two bits become 10, the variant the UUID standard asks for: 0xFF turns into 0xBF.
    bytes[8] = quint8((bytes[8] & 0x3F) | 0x80);
    QString out;
    out.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += u'-';
        // The padding keeps a leading zero: 10 is written "0a", not "a".
        out += QString::number(bytes[i], 16).rightJustified(2, u'0');
    }
    return out;
}

std::optional<QLocale> Utils::getLocaleForString(const std::optional<QString> &text) const {
    if (!text || text->isEmpty())
        return std::nullopt;
    const QStringList parts = text->split(u'_');
    if (parts.size() < 1 || parts.size() > 3)
        return std::nullopt;
    // Only the language must be known. An unknown script or territory code becomes Qt's "any"
    // value and the locale is still returned.
    const QLocale::Language language = QLocale::codeToLanguage(parts.first());
    if (language == QLocale::AnyLanguage)
        return std::nullopt;
    // Two parts are language and territory (`zh_CN`); three put the script in the middle
    // (`zh_Hans_CN`).
    switch (parts.size()) {
    case 1:
        return QLocale(language);
    case 2:
        return QLocale(language, QLocale::codeToTerritory(parts[1]));
    default:
        return QLocale(language, QLocale::codeToScript(parts[1]), QLocale::codeToTerritory(parts[2]));
    }
}

QCoro::Task<QString> Utils::getLocalIpAddress() const {
    QList<LocalInterface> interfaces;
    const auto all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : all) {
        if (!iface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        LocalInterface entry{iface.name(), {}};
        for (const QNetworkAddressEntry &address : iface.addressEntries())
            entry.addresses.append(address.ip());
        interfaces.append(entry);
    }
    co_return pickLocalIpAddress(std::move(interfaces));
}

QString Utils::pickLocalIpAddress(QList<LocalInterface> interfaces) {
    // Must come before the sort, which asks `includesIPv4`: an interface whose only IPv4 address
    // is link-local must not rank as having one.
    for (LocalInterface &iface : interfaces)
        iface.addresses.removeIf([](const QHostAddress &a) { return !isUsableAddress(a); });
    // The Wi-Fi test outweighs IPv4: `wlan0` with only an IPv6 address goes before `docker0` with
    // an IPv4 one. Being stable, the sort keeps the given order among equals.
    std::stable_sort(interfaces.begin(), interfaces.end(),
                     [](const LocalInterface &a, const LocalInterface &b) {
                         if (a.isWifi() != b.isWifi())
                             return a.isWifi();
                         return a.includesIPv4() && !b.includesIPv4();
                     });
    for (LocalInterface &iface : interfaces) {
        // A Wi-Fi interface with no usable address still sorts first, so it has to be passed over
        // here.
        if (iface.addresses.isEmpty())
            continue;
        std::stable_sort(
            iface.addresses.begin(), iface.addresses.end(),
            [](const QHostAddress &a, const QHostAddress &b) { return isIPv4(a) && !isIPv4(b); });
        return iface.addresses.first().toString();
    }
    return {};
}

namespace {

// A header value with ";"-separated parameters (RFC 6266 syntax); parameter names in lower case,
// quoted values unescaped. A repeated name keeps its last value.
std::map<QString, QString> dispositionParameters(QStringView value) {
    std::map<QString, QString> params;
    qsizetype i = value.indexOf(u';');
    if (i < 0)
        return params;
    const qsizetype n = value.size();
    // Each pass begins with `i` on a ';', since both value branches stop at one or at the end. The
    // step past it guarantees progress.
    while (i < n) {
        ++i; // past ';'
        qsizetype start = i;
        while (i < n && value[i] != u'=' && value[i] != u';')
            ++i;
        const QString name = value.mid(start, i - start).trimmed().toString().toLower();
        QString paramValue;
        if (i < n && value[i] == u'=') {
            ++i;
            while (i < n && value[i].isSpace())
                ++i;
            if (i < n && value[i] == u'"') {
                ++i;
                while (i < n && value[i] != u'"') {
                    // A backslash makes the next character literal, so `"a\"b;c"` gives `a"b;c`. A
                    // quote never closed runs to the end of the header.
                    if (value[i] == u'\\' && i + 1 < n)
                        ++i;
                    paramValue += value[i];
                    ++i;
                }
                while (i < n && value[i] != u';')
                    ++i; // past the closing quote and anything after it
            } else {
                start = i;
                while (i < n && value[i] != u';')
                    ++i;
                paramValue = value.mid(start, i - start).trimmed().toString();
            }
        }
        if (!name.isEmpty())
            params[name] = paramValue;
    }
    return params;
}

} // namespace

std::optional<QString> Utils::getFileNameForDisposition(const std::optional<QString> &value) const {
    if (!value)
        return std::nullopt;
    const auto params = dispositionParameters(*value);
    if (const auto it = params.find(QStringLiteral("filename*"));
        it != params.end() && !it->second.isEmpty()) {
        // The extended form is `UTF-8''na%20me.txt`: what follows the two quotes is
        // percent-decoded, here to `na me.txt`, as UTF-8 whatever charset is named. Without the
        // two quotes the plain `filename` is tried next.
        const QStringList parts = it->second.split(QStringLiteral("''"));
        if (parts.size() > 1)
            return QUrl::fromPercentEncoding(parts[1].toUtf8());
    }
    // A `filename` that is present but empty gives an empty string, not none.
    if (const auto it = params.find(QStringLiteral("filename")); it != params.end())
        return it->second;
    return std::nullopt;
}

QKeyCombination Utils::controlSingleActivator() const {
    return QKeyCombination(Qt::ControlModifier, Qt::Key_W);
}

QString Utils::ua(const QString &version) const {
    // The first non-empty version wins: the argument, the application's, then the one built in.
    QString v = version;
    if (v.isEmpty())
        v = QCoreApplication::applicationVersion();
    if (v.isEmpty())
        v = QStringLiteral(RAVIK_VERSION);
    return QStringLiteral("raVIK/v%1 clash-verge Platform/windows").arg(v);
}

Utils &utils() {
    static Utils instance;
    return instance;
}

QStringList splitByMultipleSeparators(const QString &text) {
    // A run of separators counts as one: "a, b;c" gives a, b and c.
    static const QRegularExpression separators(QStringLiteral("[, ;]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

QString toMd5(const QString &text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString showFull(const QDateTime &dateTime) {
    return dateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool isBeforeNow(const QDateTime &dateTime) {
    return dateTime < QDateTime::currentDateTime();
}

// Counts from the first call, which returns about 0, so only differences between two results mean
// anything. Changes to the system clock do not move it.
qint64 steadyNowMs() {
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

namespace {

// Saturation and lightness run from 0 to 1; a grey keeps hue and saturation at 0.
struct Hsl {
    double h = 0; // degrees
    double s = 0;
    double l = 0;
};

Hsl toHsl(double r, double g, double b) {
    const double maxC = std::max({r, g, b});
    const double minC = std::min({r, g, b});
    const double delta = maxC - minC;
    Hsl out;
    out.l = (maxC + minC) / 2;
    // Greys leave here, before the divisions by `delta`. Black and white go with them, whose
    // lightness of 0 or 1 would make the saturation's divisor zero.
    if (delta == 0)
        return out;
    if (maxC == r)
        out.h = 60 * std::fmod((g - b) / delta, 6);
    else if (maxC == g)
        out.h = 60 * ((b - r) / delta + 2);
    else
        out.h = 60 * ((r - g) / delta + 4);
    // `fmod` keeps the sign, so a red with more blue than green comes out negative: channels 1, 0,
    // 0.5 give -30, which becomes 330.
    if (out.h < 0)
        out.h += 360;
    out.s = delta / (1 - std::fabs(2 * out.l - 1));
    return out;
}

quint32 fromHsl(quint32 alpha, const Hsl &hsl) {
    const double chroma = (1 - std::fabs(2 * hsl.l - 1)) * hsl.s;
    const double secondary = chroma * (1 - std::fabs(std::fmod(hsl.h / 60, 2) - 1));
    // The amount added to all three channels to bring the colour to its lightness; the branches
    // below only place chroma by the hue's 60-degree sector.
    const double match = hsl.l - chroma / 2;
    double r = 0, g = 0, b = 0;
    if (hsl.h < 60) {
        r = chroma, g = secondary;
    } else if (hsl.h < 120) {
        r = secondary, g = chroma;
    } else if (hsl.h < 180) {
        g = chroma, b = secondary;
    } else if (hsl.h < 240) {
        g = secondary, b = chroma;
    } else if (hsl.h < 300) {
        r = secondary, b = chroma;
    } else {
        r = chroma, b = secondary;
    }
    const auto channel = [match](double v) {
        // The clamp absorbs floating-point drift: a value outside 0 to 255 would spill into the
        // neighbouring channel's bits when shifted.
        return quint32(std::lround(std::clamp(v + match, 0.0, 1.0) * 255));
    };
    return (alpha << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

} // namespace

quint32 darken(quint32 argb) {
    Hsl hsl = toHsl(((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0);
    // Takes 0.05 off the lightness, stopping at black, and leaves alpha alone: 0xFF808080 becomes
    // 0xFF737373.
    hsl.l = std::clamp(hsl.l - 0.05, 0.0, 1.0);
    return fromHsl(argb >> 24, hsl);
}

quint32 opacity15(quint32 argb) {
    // 38 of 255 is about 15%. It replaces the old alpha instead of scaling it: 0xFF112233 becomes
    // 0x26112233.
    return (argb & 0x00FFFFFFu) | (38u << 24);
}

QString maskEmail(const QString &email) {
    const QString trimmed = email.trimmed();
    if (trimmed.isEmpty())
        return QString();
    const qsizetype at = trimmed.lastIndexOf(u'@');
    const QString domain = at < 0 ? QString() : trimmed.mid(at + 1);
    return trimmed.left(1) + QStringLiteral("***") + (at < 0 ? QString() : QStringLiteral("@")) +
           (domain.size() > 64 ? domain.left(64) + QStringLiteral("…") : domain);
}

} // namespace ravik
