// SPDX-License-Identifier: GPL-3.0-or-later
#include "website_item.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>

namespace ravik {

QString WebsiteItem::toJsonText() const {
    return QString::fromStdString(toJson().dump());
}

Expected<WebsiteItem> WebsiteItem::fromJsonText(const QString &text) {
    Expected<Json> json = readJson(text);
    if (!json)
        return unexpected(json.error());
    // Any JSON value gets past the parser, a bare number or an array included, so the kind is
    // checked before fromJson looks for members.
    if (!json->is_object())
        return unexpected(QStringLiteral("a website entry is not a JSON object"));
    return fromJson(*json);
}

namespace {

// What one reading of the resource yields. Descriptions are kept apart, keyed by entry id, so they
// never enter the JSON text stored for a tag.
struct Table {
    QList<WebsiteCategory> categories;
    QList<WebsiteItem> rows;
    QHash<QString, QString> descriptions;
};

// Any other kind, null included, gives an empty text, where get() would throw. Remote elements go
// through optionalText instead, which reports a wrong kind.
QString text(const Json &value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// The table is part of the program: a resource that does not read is a build fault, so it
// yields an empty table rather than half of one.
Table readTable() {
    QFile file(QStringLiteral(":/website/default_websites.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const Expected<Json> json = readJson(QByteArrayView(file.readAll()));
    // The test also fails for a top-level value that is not an object, and it has to come first:
    // indexing a const JSON object by an absent key is undefined.
    if (!json || !json->contains("categories"))
        return {};
    Table table;
    for (const Json &category : (*json)["categories"]) {
        const QString id = text(category.value("id", Json()));
        table.categories.append(
            {id, text(category.value("label", Json())), text(category.value("icon", Json()))});
        // A category without "rows" is kept, as a page with no entries.
        for (const Json &row : category.value("rows", Json::array())) {
            // A row is an array of id, name, address, description and icon, in that order. The
            // first three are required and a shorter row is skipped. With exactly three, the icon
            // is an empty text and no description is recorded.
            if (!row.is_array() || row.size() < 3)
                continue;
            WebsiteItem item;
            item.id = text(row[0]);
            item.name = text(row[1]);
            item.url = text(row[2]);
            item.icon = row.size() > 4 ? text(row[4]) : QString();
            item.category = id;
            if (row.size() > 3)
                table.descriptions.insert(item.id, text(row[3]));
            table.rows.append(item);
        }
    }
    return table;
}

const Table &table() {
    // Built at the first call, once even with several threads, and kept until the program ends.
    // The references that websiteCategories and defaultWebsites hand out therefore stay valid.
    static const Table instance = readTable();
    return instance;
}

// 64-bit FNV-1a over the UTF-8 bytes.
quint64 fnv1a(const QByteArray &bytes) {
    quint64 hash = 14695981039346656037ULL;
    for (const char byte : bytes) {
        // The cast to quint8 comes first because char may be signed: byte 0xC3 would otherwise
        // widen with its upper bits set and give another hash on such platforms.
        hash ^= quint64(quint8(byte));
        // Overflow is intended: unsigned multiplication wraps modulo 2^64. Multiplying after the
        // XOR is what makes this the 1a form; the other order would change every id.
        hash *= 1099511628211ULL;
    }
    return hash;
}

// A member that must be text when present: none for absent or null, an error for another kind.
Expected<std::optional<QString>> optionalText(const Json &object, const char *key) {
    // Callers pass an object. The result has three outcomes, so a caller can accept an absent
    // member and still refuse one of the wrong kind.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::optional<QString>();
    if (!it->is_string())
        return unexpected(QStringLiteral("\"%1\" is not text").arg(QLatin1String(key)));
    return std::optional<QString>(QString::fromStdString(it->get<std::string>()));
}

QString decodeBody(const QByteArray &body, const QByteArray &contentType, bool *ok) {
    *ok = true;
    // The part before the first semicolon is the media type and the rest are parameters, of which
    // the first charset decides.
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mediaType = parts.value(0).trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts.at(i).trimmed();
        if (!parameter.toLower().startsWith("charset="))
            continue;
        // "charset=" is 8 characters long. A parameter charset="UTF-8" leaves "UTF-8" with its
        // quotes after mid(8), and UTF-8 once they are dropped.
        QByteArray charset = parameter.mid(8).trimmed();
        if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
            charset = charset.mid(1, charset.size() - 2);
        QStringDecoder decoder(charset.constData());
        // A character set the decoder does not know fails the body; there is no fallback to the
        // rules below.
        if (!decoder.isValid()) {
            *ok = false;
            return {};
        }
        // Held in a QString because decode() returns a lazy object that converts only when turned
        // into a string. Asking hasError() before that would miss malformed bytes.
        QString decoded = decoder.decode(body);
        *ok = !decoder.hasError();
        return decoded;
    }
    // Without a declared character set nothing fails here: malformed UTF-8 turns into replacement
    // characters, and Latin-1 has a character for every byte. The suffix test covers types such as
    // application/geo+json.
    if (mediaType == "application/json" || mediaType.endsWith("+json"))
        return QString::fromUtf8(body);
    return QString::fromLatin1(body);
}

} // namespace

const QList<WebsiteCategory> &websiteCategories() {
    return table().categories;
}

const QList<WebsiteItem> &defaultWebsites() {
    return table().rows;
}

QList<WebsiteItem> defaultWebsitesOf(const QString &categoryId) {
    QList<WebsiteItem> rows;
    for (const WebsiteItem &item : defaultWebsites())
        if (item.category == categoryId)
            rows.append(item);
    return rows;
}

QString websiteDescription(const QString &id) {
    return table().descriptions.value(id);
}

QString remoteWebsiteId(const QString &url) {
    // Depends on the address alone, so a new name or place in the list keeps the id.
    // WebsiteDirectory::isRemote tests for this prefix, so the two have to change together.
    return QStringLiteral("remote_") + QString::number(fnv1a(url.toUtf8()));
}

std::optional<QString> remoteWebsiteIcon(const QString &icon, const std::optional<QString> &color,
                                         const QString &iconBase) {
    // A "tabler:" icon is treated like a missing one and gives no address.
    if (icon.isEmpty() || icon.startsWith(QStringLiteral("tabler:")))
        return std::nullopt;
    // remoteWebsiteItem tests for the same three prefixes to decide whether to read the colour.
    // One added here alone would lose its colour.
    static const QStringList slugPrefixes = {QStringLiteral("logos:"), QStringLiteral("simple-icons:"),
                                             QStringLiteral("skill-icons:")};
    const bool slugged = std::any_of(slugPrefixes.begin(), slugPrefixes.end(),
                                     [&](const QString &p) { return icon.startsWith(p); });
    if (!slugged)
        return icon;
    // For "logos:Sample-icon" with colour "#ff0000" the slug goes from "Sample-icon" to "Sample",
    // and the address becomes the icon base followed by "/sample/ff0000".
    QString slug = icon.mid(icon.lastIndexOf(u':') + 1);
    slug.remove(QStringLiteral("-icon"));
    QString address = iconBase + u'/' + slug.toLower();
    if (color) {
        QString bare = *color;
        bare.remove(u'#');
        // A colour that is empty or just "#" adds nothing, so the address gets no trailing slash.
        if (!bare.isEmpty())
            address += u'/' + bare;
    }
    return address;
}

Expected<WebsiteItem> remoteWebsiteItem(const Json &element, const QString &iconBase) {
    if (!element.is_object())
        return unexpected(QStringLiteral("an element is not an object"));
    const Expected<std::optional<QString>> url = optionalText(element, "url");
    const Expected<std::optional<QString>> name = optionalText(element, "name");
    const Expected<std::optional<QString>> icon = optionalText(element, "icon");
    // The three are read before any is used. When several are wrong, the error names the first in
    // the order url, name, icon.
    if (!url || !name || !icon)
        return unexpected(!url ? url.error() : !name ? name.error() : icon.error());
    WebsiteItem item;
    item.url = url->value_or(QString());
    item.name = name->value_or(QString());
    item.id = remoteWebsiteId(item.url);
    const QString iconText = icon->value_or(QString());
    if (iconText.startsWith(QStringLiteral("logos:")) ||
        iconText.startsWith(QStringLiteral("simple-icons:")) ||
        iconText.startsWith(QStringLiteral("skill-icons:"))) {
        // Read only for the icons that use it, so a colour of the wrong kind does not fail an
        // element whose icon ignores it.
        const Expected<std::optional<QString>> color = optionalText(element, "color");
        if (!color)
            return unexpected(color.error());
        item.icon = remoteWebsiteIcon(iconText, *color, iconBase);
    } else {
        item.icon = remoteWebsiteIcon(iconText, std::nullopt, iconBase);
    }
    return item;
}

Expected<QList<WebsiteItem>> readRemoteWebsiteList(const QByteArray &body, const QByteArray &contentType,
                                                   const QString &iconBase) {
    // Checked before decoding and parsing, so an oversized body costs neither.
    if (body.size() > maxRemoteListBytes)
        return unexpected(QStringLiteral("the list is larger than %1 bytes").arg(maxRemoteListBytes));
    bool decoded = false;
    const QString textBody = decodeBody(body, contentType, &decoded);
    if (!decoded)
        return unexpected(QStringLiteral("the body is not in its declared character set"));
    const Expected<Json> json = readJson(textBody);
    if (!json)
        return unexpected(QStringLiteral("the body is not JSON"));
    if (!json->is_array())
        return unexpected(QStringLiteral("the body is not a JSON array"));
    // Exactly 500 elements pass and 501 are refused.
    if (qsizetype(json->size()) > maxRemoteListEntries)
        return unexpected(QStringLiteral("the list has more than %1 entries").arg(maxRemoteListEntries));
    QList<WebsiteItem> items;
    for (std::size_t i = 0; i < json->size(); ++i) {
        Expected<WebsiteItem> item = remoteWebsiteItem((*json)[i], iconBase);
        // One bad element refuses the whole list. The directory then falls back to its cache,
        // where a partial list would have replaced it. The index in the error counts from 0.
        if (!item)
            return unexpected(QStringLiteral("element %1: %2").arg(i).arg(item.error()));
        items.append(*std::move(item));
    }
    return items;
}

QList<WebsiteItem> mergeQuickTags(const QList<WebsiteItem> &remote, const QList<WebsiteItem> &user,
                                  const QStringList &hiddenUrls) {
    const QSet<QString> hidden(hiddenUrls.begin(), hiddenUrls.end());
    QSet<QString> taken;
    QList<WebsiteItem> row;
    // The first entry with an address wins. Remote a, b with user b, c and a hidden gives the
    // remote b, then c.
    const auto take = [&](const WebsiteItem &item) {
        if (taken.contains(item.url))
            return;
        taken.insert(item.url);
        row.append(item);
    };
    // Hidden addresses are dropped before they are marked as taken, and only here. A tag of the
    // user's own with a hidden address is therefore still shown.
    for (const WebsiteItem &item : remote)
        if (!hidden.contains(item.url))
            take(item);
    for (const WebsiteItem &item : user)
        take(item);
    return row;
}

QString faviconUrl(const QString &url, int size, const QString &faviconBase) {
    const QUrl parsed(url.trimmed());
    // Text without a scheme parses as a path and has no host, so it gives an empty address as
    // well.
    if (faviconBase.isEmpty() || !parsed.isValid() || parsed.host().isEmpty())
        return {};
    // Only the host goes to the service; the path and query of `url` are left out. A size of 32
    // ends the address in "&sz=32".
    return faviconBase + QStringLiteral("/s2/favicons?domain=") + parsed.host() + QStringLiteral("&sz=") +
           QString::number(size);
}

QString searchAddress(const QString &text, const QString &searchBase) {
    const QString query = text.trimmed();
    if (query.isEmpty())
        return {};
    // Anything else is searched for, a bare host name included, where typedTagAddress would put a
    // scheme before it. In "a & b" the "&" becomes "%26" and so starts no new parameter.
    if (query.startsWith(QStringLiteral("http://")) || query.startsWith(QStringLiteral("https://")))
        return query;
    // encodeURIComponent: everything but letters, digits and -_.!~*'() is escaped.
    return searchBase + QStringLiteral("/search?q=") +
           QString::fromLatin1(QUrl::toPercentEncoding(query, "!~*'()"));
}

QString typedTagAddress(const QString &text) {
    // Expects trimmed text, as addCustom passes it: a leading blank would hide the scheme and a
    // second one would be put before it.
    if (text.startsWith(QStringLiteral("http://")) || text.startsWith(QStringLiteral("https://")))
        return text;
    return QStringLiteral("https://") + text;
}

} // namespace ravik
