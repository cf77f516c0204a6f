// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/subscription_converter/share_link_uri.h"

#include <QStringDecoder>

namespace ravik::share_link {

namespace {

// Splits a share link into its parts and gives up at the first malformed one. parseUri cuts off
// the scheme, then the authority up to the first "/", "?" or "#", takes user info, host and port
// from that, and reads fragment and query from the remainder. User info and fragment come out
// undecoded, so callers decode them; host and query are decoded already, and a second pass could
// change a literal "%".
constexpr bool isAsciiAlpha(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
constexpr bool isUriDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The digit's value from 0 to 15, or -1, which callers use as the test for a hex digit.
int hexValue(char16_t c) {
    if (isUriDigit(c))
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

bool isValidScheme(QStringView scheme) {
    if (scheme.isEmpty() || !isAsciiAlpha(scheme.front().unicode()))
        return false;
    for (QChar ch : scheme) {
        const char16_t c = ch.unicode();
        if (!isAsciiAlpha(c) && !isUriDigit(c) && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    return true;
}

// Needed on decoded text: an escape such as "%0A" passes isValidRegName as written and becomes a
// line break only afterwards.
bool hasControl(QStringView text) {
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return true;
    }
    return false;
}

// A registered name may hold unreserved characters, escapes, sub-delimiters and, leniently,
// characters beyond ASCII; never white space or the characters RFC 3986 excludes everywhere.
bool isValidRegName(QStringView host) {
    static constexpr std::u16string_view excluded = u" \"<>\\^`{|}[]@:/?#";
    for (QChar ch : host) {
        const char16_t c = ch.unicode();
        if (c <= 0x20 || c == 0x7F || excluded.find(c) != std::u16string_view::npos)
            return false;
    }
    return true;
}

// The inside of "[...]": an IPv6 address, optionally with an RFC 6874 zone ("%25" and the zone).
std::optional<QString> readIpLiteral(QStringView literal) {
    QStringView address = literal;
    QString zone;
    const qsizetype percent = literal.indexOf(u'%');
    if (percent >= 0) {
        address = literal.first(percent);
        const QStringView zoneText = literal.sliced(percent);
        // The "%" before a zone must itself be escaped: "fe80::1%25eth0" gives "fe80::1%eth0",
        // while "fe80::1%eth0" and an empty zone are refused.
        if (!zoneText.startsWith(u"%25") || zoneText.size() == 3)
            return std::nullopt;
        const std::optional<QString> decoded = percentDecode(zoneText.sliced(3), false);
        if (!decoded || hasControl(*decoded) || !isValidRegName(*decoded))
            return std::nullopt;
        zone = u'%' + *decoded;
    }
    // The colon is required, so an IPv4 address or a name in brackets is refused.
    if (address.isEmpty() || !address.contains(u':'))
        return std::nullopt;
    for (QChar ch : address) {
        const char16_t c = ch.unicode();
        if (hexValue(c) < 0 && c != u':' && c != u'.')
            return std::nullopt;
    }
    // Only the address is lower-cased; a zone names an interface, where case can matter.
    return address.toString().toLower() + zone;
}

} // namespace

std::optional<int> parsePort(QStringView digits) {
    if (digits.isEmpty())
        return std::nullopt;
    int value = 0;
    for (QChar ch : digits) {
        const char16_t c = ch.unicode();
        if (!isUriDigit(c))
            return std::nullopt;
        value = value * 10 + (c - u'0');
        // Tested after each digit, so the value never exceeds 655359 and a long run of digits
        // cannot overflow the int.
        if (value > maxPort)
            return std::nullopt;
    }
    return value;
}

std::optional<QString> percentDecode(QStringView text, bool plusAsSpace) {
    if (!text.contains(u'%') && !(plusAsSpace && text.contains(u'+')))
        return text.toString();
    QByteArray bytes;
    bytes.reserve(text.size());
    // Start of the run of characters not yet copied. Runs are appended as UTF-8, so that raw
    // characters and escaped bytes form one byte sequence.
    qsizetype plain = 0;
    auto flushPlain = [&](qsizetype upTo) {
        if (upTo > plain)
            bytes.append(text.sliced(plain, upTo - plain).toUtf8());
    };
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        // Both digits must exist: "%41" passes at i = 0 because 0 + 2 < 3, while a final "%4"
        // stays literal.
        if (c == u'%' && i + 2 < size && hexValue(text[i + 1].unicode()) >= 0 &&
            hexValue(text[i + 2].unicode()) >= 0) {
            flushPlain(i);
            bytes.append(char(hexValue(text[i + 1].unicode()) * 16 + hexValue(text[i + 2].unicode())));
            // The loop's own increment steps past the second digit, and the next plain run starts
            // right there.
            i += 2;
            plain = i + 1;
        } else if (c == u'+' && plusAsSpace) {
            flushPlain(i);
            bytes.append(' ');
            plain = i + 1;
        }
    }
    flushPlain(size);
    // Decoding waits until the bytes are complete, since one character may span several escapes,
    // as "%E4%BD%A0" does.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

std::optional<Uri> parseUri(QStringView link) {
    const qsizetype colon = link.indexOf(u':');
    if (colon <= 0 || !isValidScheme(link.first(colon)) || !link.sliced(colon + 1).startsWith(u"//"))
        return std::nullopt;
    Uri uri;
    uri.scheme = link.first(colon).toString().toLower();

    const QStringView afterScheme = link.sliced(colon + 3);
    qsizetype authorityEnd = afterScheme.size();
    for (qsizetype i = 0; i < afterScheme.size(); ++i) {
        const QChar c = afterScheme[i];
        if (c == u'/' || c == u'?' || c == u'#') {
            authorityEnd = i;
            break;
        }
    }
    const QStringView authority = afterScheme.first(authorityEnd);
    QStringView rest = afterScheme.sliced(authorityEnd);

    // A raw "@" inside a password is common in real links, so the host starts after the last one.
    const qsizetype at = authority.lastIndexOf(u'@');
    QStringView hostPort = authority;
    if (at >= 0) {
        uri.userInfo = authority.first(at).toString();
        hostPort = authority.sliced(at + 1);
    }

    QStringView portText;
    // A bracketed address has colons of its own, so its port is looked for only after the "]".
    if (hostPort.startsWith(u'[')) {
        const qsizetype close = hostPort.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        std::optional<QString> address = readIpLiteral(hostPort.sliced(1, close - 1));
        if (!address)
            return std::nullopt;
        uri.host = std::move(*address);
        const QStringView after = hostPort.sliced(close + 1);
        if (!after.isEmpty()) {
            if (after.front() != u':')
                return std::nullopt;
            portText = after.sliced(1);
        }
    } else {
        // Everything after the first colon is the port, so an IPv6 address without brackets fails
        // in parsePort.
        const qsizetype portColon = hostPort.indexOf(u':');
        const QStringView hostText = portColon >= 0 ? hostPort.first(portColon) : hostPort;
        if (portColon >= 0)
            portText = hostPort.sliced(portColon + 1);
        if (!isValidRegName(hostText))
            return std::nullopt;
        std::optional<QString> host = percentDecode(hostText, false);
        if (!host || hasControl(*host))
            return std::nullopt;
        uri.host = host->toLower();
    }
    // An empty port, as in "host:", counts as none and leaves the 0.
    if (!portText.isEmpty()) {
        const std::optional<int> port = parsePort(portText);
        if (!port)
            return std::nullopt;
        uri.port = *port;
    }

    // The fragment is cut off first, since a "?" or "&" behind the "#" belongs to it and not to
    // the query.
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) {
        uri.fragment = rest.sliced(hash + 1).toString();
        rest = rest.first(hash);
    }
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        const QStringView query = rest.sliced(question + 1);
        qsizetype start = 0;
        // After the last pair start is size + 1, which ends the loop; an empty query enters once
        // and skips its empty pair.
        while (start <= query.size()) {
            qsizetype end = query.indexOf(u'&', start);
            if (end < 0)
                end = query.size();
            const QStringView pair = query.sliced(start, end - start);
            start = end + 1;
            if (pair.isEmpty())
                continue;
            // Only the first "=" splits, so "k=a=b" gives "a=b" for k; a pair without one gets an
            // empty value.
            const qsizetype equals = pair.indexOf(u'=');
            const std::optional<QString> name = percentDecode(equals >= 0 ? pair.first(equals) : pair, true);
            const std::optional<QString> value =
                percentDecode(equals >= 0 ? pair.sliced(equals + 1) : QStringView(), true);
            if (!name || !value)
                return std::nullopt;
            uri.query.insert(*name, *value);
        }
    }
    return uri;
}

} // namespace ravik::share_link
