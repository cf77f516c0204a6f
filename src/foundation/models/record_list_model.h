// SPDX-License-Identifier: GPL-3.0-or-later
// The base of every list a screen scrolls: rows are QML maps (from `toQml`), one role per key,
// and a new list is applied in place: rows that left are removed, new ones inserted, moved ones
// moved, and a row that stayed is told only of the roles whose values changed. A view therefore
// keeps its delegates, its scroll position and its current item across updates.
// Subclasses and properties typed with it name it `ravik::RecordListModel`: Qt 6.4's type
// registrar finds a base or property type only by its full name, and qmllint then sees none.
#pragma once

#include "foundation/models/record_variant.h"

#include <QAbstractListModel>
#include <QStringList>
#include <QVariantMap>

namespace ravik {

class RecordListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // True while a load the model started is under way.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    // `roles` names the keys of a row, in the order of their role numbers (Qt::UserRole + 1, ...).
    explicit RecordListModel(QStringList roles, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(m_rows.size()); }
    [[nodiscard]] bool loading() const { return m_loading; }
    // The row as one map, or an empty map outside the list.
    Q_INVOKABLE QVariantMap get(int row) const;
    // The row whose key is `key`, or -1.
    Q_INVOKABLE int indexOf(const QString &key) const { return int(m_keys.indexOf(key)); }
    // The role number of a key, or -1.
    Q_INVOKABLE int role(const QString &name) const;

    // Applies a new list in place; `keys` identify the rows (same size as `rows`).
    void setRows(const QStringList &keys, const QList<QVariantMap> &rows);
    // Replaces the row with that key, telling views of the roles that changed; false when no row
    // has the key.
    bool setRow(const QString &key, const QVariantMap &row);
    void setLoading(bool loading);

    // Rows from records: the key of each from `keyOf`.
    template<class R, class KeyOf>
    void setRecords(const QList<R> &records, KeyOf keyOf) {
        QStringList keys;
        QList<QVariantMap> rows;
        keys.reserve(records.size());
        rows.reserve(records.size());
        for (const R &record : records) {
            keys.append(keyOf(record));
            rows.append(toQml(record).toMap());
        }
        setRows(keys, rows);
    }

Q_SIGNALS:
    void countChanged();
    void loadingChanged();

private:
    void updateRow(qsizetype row, const QVariantMap &next);

    QStringList m_roles;
    QStringList m_keys;
    QList<QVariantMap> m_rows;
    bool m_loading = false;
};

// Keys for rows that have no identity of their own: their positions.
[[nodiscard]] QStringList positionKeys(qsizetype count);

} // namespace ravik
