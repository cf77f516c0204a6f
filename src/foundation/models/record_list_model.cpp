// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/models/record_list_model.h"

#include <QSet>

namespace ravik {

// Keeps a flat list of maps for Qt views and turns each change into the narrowest model signal.
// m_keys and m_rows run in parallel, so every insert, move or removal is made in both between the
// matching begin and end calls. setRows reconciles the whole list and setRow replaces one row;
// both hand a row that stays to updateRow, which compares values role by role.
RecordListModel::RecordListModel(QStringList roles, QObject *parent)
    : QAbstractListModel(parent)
    , m_roles(std::move(roles)) {}

int RecordListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Role numbers start one past Qt::UserRole, so a built-in role such as Qt::DisplayRole gives a
    // negative slot and an invalid QVariant.
    const qsizetype slot = role - (Qt::UserRole + 1);
    if (slot < 0 || slot >= m_roles.size())
        return {};
    return m_rows.at(index.row()).value(m_roles.at(slot));
}

QHash<int, QByteArray> RecordListModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (qsizetype i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + 1 + int(i), m_roles.at(i).toUtf8());
    return names;
}

QVariantMap RecordListModel::get(int row) const {
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : QVariantMap();
}

int RecordListModel::role(const QString &name) const {
    const qsizetype slot = m_roles.indexOf(name);
    return slot < 0 ? -1 : Qt::UserRole + 1 + int(slot);
}

void RecordListModel::setLoading(bool loading) {
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

bool RecordListModel::setRow(const QString &key, const QVariantMap &row) {
    const qsizetype at = m_keys.indexOf(key);
    if (at < 0)
        return false;
    updateRow(at, row);
    return true;
}

void RecordListModel::updateRow(qsizetype row, const QVariantMap &next) {
    QVariantMap &held = m_rows[row];
    if (held == next)
        return;
    // Compared while the old map is still held; afterwards the differences would be lost.
    QList<int> changed;
    for (qsizetype i = 0; i < m_roles.size(); ++i)
        if (held.value(m_roles.at(i)) != next.value(m_roles.at(i)))
            changed.append(Qt::UserRole + 1 + int(i));
    // Stored before the signal, since views read data() again while handling it. A change only in
    // keys outside m_roles is stored without a signal.
    held = next;
    if (!changed.isEmpty())
        Q_EMIT dataChanged(index(int(row)), index(int(row)), changed);
}

// Going from a, b, c to c, a, d: b is removed, c moves from 1 to 0, a stays at 1 and d is inserted
// at 2.
void RecordListModel::setRows(const QStringList &keys, const QList<QVariantMap> &rows) {
    Q_ASSERT(keys.size() == rows.size());
    const qsizetype before = m_rows.size();
    // Rows whose key is gone, from the end so the positions stay right.
    const QSet<QString> wanted(keys.cbegin(), keys.cend());
    for (qsizetype i = m_keys.size() - 1; i >= 0; --i) {
        if (wanted.contains(m_keys.at(i)))
            continue;
        beginRemoveRows({}, int(i), int(i));
        m_keys.removeAt(i);
        m_rows.removeAt(i);
        endRemoveRows();
    }
    // Walk the new list: keep, move up from further down, or insert.
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (i < m_keys.size() && m_keys.at(i) == keys.at(i)) {
            updateRow(i, rows.at(i));
            continue;
        }
        // Slots before i are already final, so the search starts after i. A match therefore always
        // moves up, which makes i a valid destination for beginMoveRows.
        const qsizetype from = m_keys.indexOf(keys.at(i), i + 1);
        if (from >= 0) {
            beginMoveRows({}, int(from), int(from), {}, int(i));
            m_keys.move(from, i);
            m_rows.move(from, i);
            endMoveRows();
            updateRow(i, rows.at(i));
            continue;
        }
        beginInsertRows({}, int(i), int(i));
        m_keys.insert(i, keys.at(i));
        m_rows.insert(i, rows.at(i));
        endInsertRows();
    }
    // Duplicate keys can leave surplus rows behind.
    if (m_keys.size() > keys.size()) {
        // Held a, a and new a: both pass the removal step, the walk settles slot 0, and slot 1 is
        // cut here.
        beginRemoveRows({}, int(keys.size()), int(m_keys.size() - 1));
        m_keys.resize(keys.size());
        m_rows.resize(keys.size());
        endRemoveRows();
    }
    // Moves, updates and equal numbers of removals and inserts leave the count unchanged and send
    // nothing.
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

QStringList positionKeys(qsizetype count) {
    QStringList keys;
    keys.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        keys.append(QString::number(i));
    return keys;
}

} // namespace ravik
