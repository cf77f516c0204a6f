// SPDX-License-Identifier: GPL-3.0-or-later
// The website directory's state behind WebsiteNavigation: the quick-tag row (loaded from the
// user's tags, the hidden addresses and the operator's remote list, with its cache), adding and
// removing tags with what each stores, and the addresses the screen opens. The category pages
// read the built-in table through WebsiteCategoryModel. QML holds the layout.
#pragma once

#include "foundation/expected.h"
#include "website_item.h"

#include <QAbstractListModel>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace ravik {

class CancelToken;
class PreferenceStore;

// A list of website entries with the roles the tags and cards show.
class WebsiteListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by WebsiteDirectory, or WebsiteCategoryModel")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, UrlRole, DescriptionRole, CustomRole };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(m_items.size()); }
    [[nodiscard]] const QList<WebsiteItem> &items() const { return m_items; }
    // The ids of the rows, in order.
    Q_INVOKABLE QStringList ids() const;

    void setItems(const QList<WebsiteItem> &items);
    void append(const WebsiteItem &item);
    // Removes every row with this id.
    void removeId(const QString &id);

Q_SIGNALS:
    void countChanged();

private:
    QList<WebsiteItem> m_items;
};

// The built-in entries of one category, in table order.
class WebsiteCategoryModel : public ravik::WebsiteListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY categoryChanged)

public:
    using WebsiteListModel::WebsiteListModel;

    [[nodiscard]] QString category() const { return m_category; }
    void setCategory(const QString &category);

Q_SIGNALS:
    void categoryChanged();

private:
    QString m_category;
};

class WebsiteDirectory : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The quick-tag row, in display order.
    Q_PROPERTY(ravik::WebsiteListModel *quickTags READ quickTags CONSTANT)
    // The addresses of the quick tags (the cards' marks follow it).
    Q_PROPERTY(QStringList tagUrls READ tagUrls NOTIFY tagsChanged)
    // The first load has put its result into the row.
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    // The nine categories, in tab order: {id, label, icon}.
    Q_PROPERTY(QVariantList categories READ categories CONSTANT)

public:
    static constexpr const char *userTagsKey = "website_user_tags";
    static constexpr const char *hiddenTagsKey = "website_hidden_tags";
    static constexpr const char *remoteCacheKey = "website_remote_tags_cache";

    using Settings = WebsiteDirectorySettings;
    // The operator's list and the public favicon, search and icon services.
    static Settings defaultSettings();

    explicit WebsiteDirectory(QObject *parent = nullptr);
    WebsiteDirectory(Settings settings, QObject *parent = nullptr);
    ~WebsiteDirectory() override;

    [[nodiscard]] WebsiteListModel *quickTags() { return &m_tags; }
    [[nodiscard]] QStringList tagUrls() const;
    [[nodiscard]] bool loaded() const { return m_loaded; }
    [[nodiscard]] static QVariantList categories();

    // Reads the stored tags and starts the remote fetch; the row is filled when it ends. Once.
    Q_INVOKABLE void load();
    // Adds the built-in entry with this id; false when there is none or the row has its address.
    Q_INVOKABLE bool addBuiltIn(const QString &id);
    // A tag of the user's own from the add-tag dialog. False when either text is blank (nothing
    // changes); true otherwise, also when the row already had the address (then nothing is added).
    Q_INVOKABLE bool addCustom(const QString &name, const QString &url);
    // Removes the tags with this id; a remote one's address is hidden from then on.
    Q_INVOKABLE void remove(const QString &id);
    // The id of the first quick tag with this address, "" for none.
    Q_INVOKABLE QString tagIdForUrl(const QString &url) const;
    // True for a remote entry's id: its address came from the operator's list.
    Q_INVOKABLE static bool isRemote(const QString &id);

    Q_INVOKABLE QString faviconUrl(const QString &url, int size) const;
    Q_INVOKABLE QString searchAddress(const QString &text) const;
    Q_INVOKABLE static QString description(const QString &id);

    // Shared by add and remove; public for tests.
    bool addToQuickTags(const WebsiteItem &item);
    void removeFromQuickTags(const QString &id);

Q_SIGNALS:
    void tagsChanged();
    void loadedChanged();

private:
    QCoro::Task<> fetchAndMerge();
    [[nodiscard]] Expected<PreferenceStore *> store() const;
    [[nodiscard]] QStringList readList(const char *key) const;
    void writeList(const char *key, const QStringList &values) const;
    void saveQuickTags();
    void saveHiddenTags();
    void addToHiddenTags(const QString &url);

    Settings m_settings;
    WebsiteListModel m_tags;
    bool m_started = false;
    bool m_loaded = false;
    // The stored tags of the user's own that the first load has not yet put into the row.
    QList<WebsiteItem> m_pendingUserTags;
    WebsiteListSource m_source;
    std::shared_ptr<CancelToken> m_cancel;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace ravik
