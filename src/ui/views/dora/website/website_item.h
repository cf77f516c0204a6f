// SPDX-License-Identifier: GPL-3.0-or-later
// The website directory's data and rules: the entry record with its JSON form, the nine
// categories and the built-in table, the remote list's reading, the quick-tag row's merge and
// the addresses the directory builds (favicon, web search, typed tags).
#pragma once

#include "foundation/expected.h"
#include "foundation/json_reader.h"
#include "foundation/models/record.h"
#include "ui/services/website_list.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

namespace ravik {

// One website entry: a built-in row, a remote entry ("remote_" + digits) or a tag the user
// typed in ("custom_" + digits). Missing or null texts read as "" (id, name, url) or absent.
struct WebsiteItem {
    QString id;
    QString name;
    QString url;
    std::optional<QString> icon; // stored, never shown
    std::optional<QString> category;
    bool isCustom = false;

    RAVIK_RECORD(WebsiteItem, RAVIK_FIELD(id), RAVIK_FIELD(name), RAVIK_FIELD(url), RAVIK_FIELD(icon),
                 RAVIK_FIELD(category), RAVIK_FIELD(isCustom))

    // The compact JSON text stored in the preference lists.
    [[nodiscard]] QString toJsonText() const;
    // Reads one stored text; fails when it is not a JSON object or a field has the wrong kind.
    [[nodiscard]] static Expected<WebsiteItem> fromJsonText(const QString &text);
};

struct WebsiteCategory {
    QString id;
    QString label;
    QString icon; // a Material Icons name
};

// The nine categories, in the order of the tabs and pages.
[[nodiscard]] const QList<WebsiteCategory> &websiteCategories();
// The built-in table (read once from the module's resource), in table order.
[[nodiscard]] const QList<WebsiteItem> &defaultWebsites();
// The rows of one category, in table order.
[[nodiscard]] QList<WebsiteItem> defaultWebsitesOf(const QString &categoryId);
// The one-line description of a built-in id (exact comparison); "" for any other id.
[[nodiscard]] QString websiteDescription(const QString &id);

// The id of a remote entry: "remote_" and the decimal digits of the address's 64-bit FNV-1a
// hash (fixed seed), so a fresh entry and one read back from the cache always match.
[[nodiscard]] QString remoteWebsiteId(const QString &url);
// The stored icon address of a remote element's "icon" and "color"; none when it gives none.
[[nodiscard]] std::optional<QString>
remoteWebsiteIcon(const QString &icon, const std::optional<QString> &color, const QString &iconBase);

// Bound on the remote list beside its size (maxRemoteListBytes): more elements fail the fetch.
inline constexpr qsizetype maxRemoteListEntries = 500;

// One remote element; fails when it is not an object or a member it reads has the wrong kind.
[[nodiscard]] Expected<WebsiteItem> remoteWebsiteItem(const Json &element, const QString &iconBase);
// The body of a 200 answer: decoded by its content type (UTF-8 for JSON without a character set,
// the declared character set, Latin-1 otherwise), required to be a JSON array of elements that
// all read; the error says why not.
[[nodiscard]] Expected<QList<WebsiteItem>>
readRemoteWebsiteList(const QByteArray &body, const QByteArray &contentType, const QString &iconBase);

// The quick-tag row: the remote entries whose address is not hidden, then the user's entries;
// an entry whose address is already in the row is skipped.
[[nodiscard]] QList<WebsiteItem> mergeQuickTags(const QList<WebsiteItem> &remote,
                                                const QList<WebsiteItem> &user,
                                                const QStringList &hiddenUrls);

// The favicon address for the host of `url` at `size` pixels; "" when the text has no host or
// no favicon service is set.
[[nodiscard]] QString faviconUrl(const QString &url, int size, const QString &faviconBase);
// What the search field opens for its text: "" for a blank text, the text itself when it begins
// with "http://" or "https://", else a web search for it.
[[nodiscard]] QString searchAddress(const QString &text, const QString &searchBase);
// A typed tag address: "https://" put before one that begins with neither scheme.
[[nodiscard]] QString typedTagAddress(const QString &text);

} // namespace ravik
