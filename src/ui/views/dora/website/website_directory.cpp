// SPDX-License-Identifier: GPL-3.0-or-later
#include "website_directory.h"

#include "foundation/http/http_client.h"
#include "foundation/preferences.h"
#include "foundation/print.h"
#include "ui/services/view_services.h"

#include <QDateTime>
#include <algorithm>

namespace ravik {

// ---- WebsiteListModel -----------------------------------------------------------------------

int WebsiteListModel::rowCount(const QModelIndex &parent) const {
    // Rows have no children, so a valid parent answers 0. Answering the size there would make the
    // flat list look like a tree, with the same rows under each row.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant WebsiteListModel::data(const QModelIndex &index, int role) const {
    // Refuses an index that is invalid, out of range, of another model or under a parent, so the
    // row passed to at() below exists.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const WebsiteItem &item = m_items.at(index.row());
    switch (role) {
    case IdRole:
        return item.id;
    case NameRole:
        return item.name;
    case UrlRole:
        return item.url;
    case DescriptionRole:
        // The text is looked up in the built-in table by id and is no part of the entry; an id the
        // table lacks gives an empty text.
        return websiteDescription(item.id);
    case CustomRole:
        return item.isCustom;
    default:
        return {};
    }
}

QHash<int, QByteArray> WebsiteListModel::roleNames() const {
    // The id goes out as "siteId" because "id" is reserved in QML and could not be a delegate's
    // property.
    return {{IdRole, "siteId"},
            {NameRole, "name"},
            {UrlRole, "url"},
            {DescriptionRole, "description"},
            {CustomRole, "isCustom"}};
}

QStringList WebsiteListModel::ids() const {
    QStringList out;
    for (const WebsiteItem &item : m_items)
        out.append(item.id);
    return out;
}

void WebsiteListModel::setItems(const QList<WebsiteItem> &items) {
    // Compared before the assignment, after which both sizes would be equal. A reset with as many
    // rows as before emits no countChanged.
    const bool resized = items.size() != m_items.size();
    beginResetModel();
    m_items = items;
    endResetModel();
    if (resized)
        Q_EMIT countChanged();
}

void WebsiteListModel::append(const WebsiteItem &item) {
    // First and last row are inclusive and name the place after the insertion: with three rows
    // held, both are 3. The call has to come before the list grows.
    beginInsertRows(QModelIndex(), int(m_items.size()), int(m_items.size()));
    m_items.append(item);
    endInsertRows();
    Q_EMIT countChanged();
}

void WebsiteListModel::removeId(const QString &id) {
    bool removed = false;
    // Runs backwards so that a removal does not shift rows still to be visited: for ids a, b, b,
    // removing b visits rows 2, 1 and 0. Matches need not be adjacent, so each gets its own begin
    // and end pair, while countChanged is sent once after the loop.
    for (qsizetype row = m_items.size() - 1; row >= 0; --row) {
        if (m_items.at(row).id != id)
            continue;
        beginRemoveRows(QModelIndex(), int(row), int(row));
        m_items.removeAt(row);
        endRemoveRows();
        removed = true;
    }
    if (removed)
        Q_EMIT countChanged();
}

void WebsiteCategoryModel::setCategory(const QString &category) {
    if (category == m_category)
        return;
    m_category = category;
    // The rows are replaced before categoryChanged goes out, so a handler of that signal already
    // finds the new category's entries. A category the table lacks leaves the model empty.
    setItems(defaultWebsitesOf(category));
    Q_EMIT categoryChanged();
}

// ---- WebsiteDirectory -----------------------------------------------------------------------

namespace {

void logLine(const QString &text) {
    commonPrint().log(QStringLiteral("[Website] ") + text);
}

} // namespace

WebsiteDirectory::Settings WebsiteDirectory::defaultSettings() {
    return operatorWebsiteSettings();
}

WebsiteDirectory::WebsiteDirectory(QObject *parent)
    : WebsiteDirectory(ViewServices::registered().website.value_or(defaultSettings()), parent) {}

// The source is built from m_settings because the parameter has been moved from by then. This
// relies on m_settings being declared before m_source in the class, as members are initialised in
// declaration order.
WebsiteDirectory::WebsiteDirectory(Settings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_source(m_settings)
    , m_cancel(std::make_shared<CancelToken>()) {}

// The flag, shared with the frame of fetchAndMerge, goes down before the cancel. A fetch that
// resumes because of the cancel, or later, then sees that the directory is gone and touches no
// member.
WebsiteDirectory::~WebsiteDirectory() {
    *m_alive = false;
    m_cancel->cancel();
}

QStringList WebsiteDirectory::tagUrls() const {
    QStringList urls;
    for (const WebsiteItem &item : m_tags.items())
        urls.append(item.url);
    return urls;
}

QVariantList WebsiteDirectory::categories() {
    QVariantList list;
    for (const WebsiteCategory &category : websiteCategories())
        list.append(QVariantMap{{QStringLiteral("id"), category.id},
                                {QStringLiteral("label"), category.label},
                                {QStringLiteral("icon"), category.icon}});
    return list;
}

Expected<PreferenceStore *> WebsiteDirectory::store() const {
    return m_settings.store ? m_settings.store() : preferences().store();
}

QStringList WebsiteDirectory::readList(const char *key) const {
    const Expected<PreferenceStore *> held = store();
    // An unavailable store and a key without a list both read as an empty list, so callers cannot
    // tell the two apart.
    if (!held)
        return {};
    return (*held)->getStringList(QString::fromLatin1(key)).value_or(QStringList());
}

void WebsiteDirectory::writeList(const char *key, const QStringList &values) const {
    const Expected<PreferenceStore *> held = store();
    const QString name = QString::fromLatin1(key);
    if (!held) {
        // The caller is not told of a failed write: the row keeps showing the change, and the log
        // alone records that it was not stored.
        logLine(QStringLiteral("could not store ") + name);
        return;
    }
    // Written in a worker; the outcome comes back to this thread.
    (*held)
        ->setStringList(name, values)
        .then(const_cast<WebsiteDirectory *>(this), [name](const FileWrite &written) {
            if (!written.ok())
                logLine(QStringLiteral("could not store %1: %2").arg(name, written.error));
        });
}

namespace {

// An entry that does not read is logged and left out, and the others still load. The key serves
// the log text alone.
QList<WebsiteItem> readItems(const QStringList &texts, const char *key) {
    QList<WebsiteItem> items;
    for (const QString &text : texts) {
        Expected<WebsiteItem> item = WebsiteItem::fromJsonText(text);
        if (item)
            items.append(*std::move(item));
        else
            logLine(QStringLiteral("skipped an entry of %1: %2").arg(QLatin1String(key), item.error()));
    }
    return items;
}

} // namespace

void WebsiteDirectory::load() {
    // The flag is never lowered again, so a second call does nothing, even after a fetch that
    // failed.
    if (m_started)
        return;
    m_started = true;
    // Filled before the fetch starts, because addToQuickTags and saveQuickTags consult the pending
    // tags while it runs. Without them a tag added early could double a stored one, or its save
    // could overwrite the stored list.
    m_pendingUserTags = readItems(readList(userTagsKey), userTagsKey);
    fetchAndMerge();
}

QCoro::Task<> WebsiteDirectory::fetchAndMerge() {
    // The frame keeps what it needs; the directory may be gone when the answer comes.
    const std::shared_ptr<bool> alive = m_alive;
    const QString iconBase = m_settings.services.iconBase;
    auto fetching = m_source.fetch(m_cancel);
    // While this is suspended, tags may be added or removed and the directory may be destroyed.
    // The flag is therefore checked before any member is used again.
    const Expected<WebsiteListBody> answer = co_await fetching;
    if (!*alive)
        co_return;

    Expected<QList<WebsiteItem>> fetched = unexpected(QString());
    if (answer)
        fetched = readRemoteWebsiteList(answer->body, answer->contentType, iconBase);
    else
        fetched = unexpected(answer.error());

    QList<WebsiteItem> remote;
    // The cache is replaced only by a list that was read in full. An empty array counts as such a
    // list and empties the cache too.
    if (fetched) {
        remote = *fetched;
        QStringList cache;
        for (const WebsiteItem &item : remote)
            cache.append(item.toJsonText());
        writeList(remoteCacheKey, cache);
    } else {
        logLine(QStringLiteral("remote list not used, the cache stands: ") + fetched.error());
        // With no cache stored yet this is an empty list, and the row then shows the user's tags
        // alone.
        remote = readItems(readList(remoteCacheKey), remoteCacheKey);
    }

    // Tags added while the fetch ran follow the stored ones.
    QList<WebsiteItem> user = m_pendingUserTags;
    // Up to here the row holds just the tags added since construction. For stored tags a, b and an
    // added c the user list becomes a, b, c.
    user.append(m_tags.items());
    // From here on the row itself holds these tags. Were they kept here as well, saveQuickTags
    // would write a tag back after the user had removed it.
    m_pendingUserTags.clear();
    // The hidden addresses are read now rather than at the start, so changes made to them during
    // the fetch count.
    m_tags.setItems(mergeQuickTags(remote, user, readList(hiddenTagsKey)));
    // Set before either signal, so a handler of tagsChanged that asks loaded() already gets true.
    m_loaded = true;
    Q_EMIT tagsChanged();
    Q_EMIT loadedChanged();
}

bool WebsiteDirectory::addToQuickTags(const WebsiteItem &item) {
    // Addresses are compared exactly. Until the first load ends, stored tags are not in the row
    // yet, so they are searched as well.
    if (!tagIdForUrl(item.url).isEmpty() ||
        (!m_loaded && std::any_of(m_pendingUserTags.begin(), m_pendingUserTags.end(),
                                  [&](const WebsiteItem &pending) { return pending.url == item.url; })))
        return false;
    m_tags.append(item);
    Q_EMIT tagsChanged();
    // Both saves read the row, so they follow the append. The second takes the added address off
    // the hidden list; otherwise a remote entry hidden earlier would stay hidden at the next load.
    saveQuickTags();
    saveHiddenTags();
    return true;
}

void WebsiteDirectory::removeFromQuickTags(const QString &id) {
    const QList<WebsiteItem> &items = m_tags.items();
    const auto found =
        std::find_if(items.begin(), items.end(), [&](const WebsiteItem &item) { return item.id == id; });
    if (found == items.end())
        return;
    // A copy, because `found` points into the list that removeId changes; its address is still
    // needed afterwards.
    const WebsiteItem removed = *found;
    m_tags.removeId(id);
    Q_EMIT tagsChanged();
    // A remote entry would return with the next list, so its address has to be remembered as
    // hidden. A custom tag is gone once the stored list lacks it.
    if (!removed.isCustom && isRemote(removed.id))
        addToHiddenTags(removed.url);
    saveQuickTags();
}

bool WebsiteDirectory::addBuiltIn(const QString &id) {
    for (const WebsiteItem &item : defaultWebsites())
        if (item.id == id)
            return addToQuickTags(item);
    return false;
}

bool WebsiteDirectory::addCustom(const QString &name, const QString &url) {
    const QString trimmedName = name.trimmed();
    const QString trimmedUrl = url.trimmed();
    if (trimmedName.isEmpty() || trimmedUrl.isEmpty())
        return false;
    WebsiteItem item;
    item.id = QStringLiteral("custom_") + QString::number(QDateTime::currentMSecsSinceEpoch());
    item.name = trimmedName;
    item.url = typedTagAddress(trimmedUrl);
    item.isCustom = true;
    (void)addToQuickTags(item);
    return true;
}

void WebsiteDirectory::remove(const QString &id) {
    removeFromQuickTags(id);
}

QString WebsiteDirectory::tagIdForUrl(const QString &url) const {
    for (const WebsiteItem &item : m_tags.items())
        if (item.url == url)
            return item.id;
    return {};
}

bool WebsiteDirectory::isRemote(const QString &id) {
    return id.startsWith(QStringLiteral("remote_"));
}

QString WebsiteDirectory::faviconUrl(const QString &url, int size) const {
    return ravik::faviconUrl(url, size, m_settings.services.faviconBase);
}

QString WebsiteDirectory::searchAddress(const QString &text) const {
    return ravik::searchAddress(text, m_settings.services.searchBase);
}

QString WebsiteDirectory::description(const QString &id) {
    return websiteDescription(id);
}

void WebsiteDirectory::saveQuickTags() {
    // Before the first load has ended, the stored tags it has not yet shown are kept first.
    QList<WebsiteItem> custom = m_pendingUserTags;
    // With a pending and a custom b in the row, the stored list becomes a, b. Entries without
    // isCustom are left out; remote ones come back from the fetch or its cache.
    for (const WebsiteItem &item : m_tags.items()) {
        const bool taken = std::any_of(custom.begin(), custom.end(),
                                       [&](const WebsiteItem &held) { return held.url == item.url; });
        if (item.isCustom && !taken)
            custom.append(item);
    }
    QStringList texts;
    for (const WebsiteItem &item : custom)
        texts.append(item.toJsonText());
    writeList(userTagsKey, texts);
}

void WebsiteDirectory::saveHiddenTags() {
    QStringList hidden = readList(hiddenTagsKey);
    const QStringList shown = tagUrls();
    // With a, b hidden and b, c in the row, only a stays hidden.
    hidden.removeIf([&](const QString &url) { return shown.contains(url); });
    writeList(hiddenTagsKey, hidden);
}

void WebsiteDirectory::addToHiddenTags(const QString &url) {
    QStringList hidden = readList(hiddenTagsKey);
    // Keeps the stored list free of duplicates and spares a write that would change nothing.
    if (hidden.contains(url))
        return;
    hidden.append(url);
    writeList(hiddenTagsKey, hidden);
}

} // namespace ravik
