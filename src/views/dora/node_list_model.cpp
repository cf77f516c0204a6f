// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/dora/node_list_model.h"

#include "providers/state_hub.h"
#include "state/global_state.h"
#include "views/dora/dora_logic.h"

namespace ravik {

// Serves names as rows with a country code and a delay, narrowed by a case-insensitive query. The
// full list and its lowercase copy share positions, and m_shown holds the ascending positions that
// match, so a row reaches its name through m_shown. New names reset the model, while a new query
// goes through matching() and show(), which touch just the rows that differ. Delays are not stored
// here: data() asks the hub for them.
NodeListModel::NodeListModel(QObject *parent)
    : NodeListModel(stateHub(), parent) {}

NodeListModel::NodeListModel(StateHub &hub, QObject *parent)
    : QAbstractListModel(parent)
    , m_hub(hub) {
    // Any of these may change what a row's delay reads; only the rows on screen read it again.
    connect(&m_hub.delayDataSourceProvider(), &StateNode::changed, this, &NodeListModel::delaysChanged);
    connect(&m_hub.getRealTestUrlProvider(), &StateNode::changed, this, &NodeListModel::delaysChanged);
    connect(&m_hub.groupsProvider(), &StateNode::changed, this, &NodeListModel::delaysChanged);
}

int NodeListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant NodeListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QString &name = m_names.at(m_shown.at(index.row()));
    switch (role) {
    case NameRole:
        return name;
    case CodeRole:
        return dora::countryCode(name);
    case DelayRole: {
        const std::optional<qint64> delay = m_hub.getDelayProvider(name).value();
        // No delay goes out as an invalid QVariant, undefined in QML, which keeps it apart from a
        // delay of 0.
        return delay ? QVariant(*delay) : QVariant();
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> NodeListModel::roleNames() const {
    return {{NameRole, "name"}, {CodeRole, "code"}, {DelayRole, "delay"}};
}

void NodeListModel::setNames(const QStringList &names) {
    if (names == m_names)
        return;
    beginResetModel();
    m_names = names;
    m_lowerNames.clear();
    m_lowerNames.reserve(names.size());
    for (const QString &name : names)
        m_lowerNames.append(name.toLower());
    // Rebuilt inside the reset, because positions in the old list could lie past the end of the
    // new one. The current query stays in force.
    m_shown = matching(m_query.toLower());
    endResetModel();
    Q_EMIT namesChanged();
    Q_EMIT countChanged();
}

void NodeListModel::setQuery(const QString &query) {
    if (query == m_query)
        return;
    m_query = query;
    show(matching(query.toLower()));
    Q_EMIT queryChanged();
}

QList<qsizetype> NodeListModel::matching(const QString &lowerQuery) const {
    QList<qsizetype> rows;
    rows.reserve(m_names.size());
    for (qsizetype i = 0; i < m_lowerNames.size(); ++i)
        if (lowerQuery.isEmpty() || m_lowerNames.at(i).contains(lowerQuery))
            rows.append(i);
    return rows;
}

// Both lists are ascending positions of the same names: one walk finds the runs that leave and
// the runs that come, and each run is one removal or insertion.
void NodeListModel::show(const QList<qsizetype> &next) {
    // A copy, because m_shown changes during the walk while i and j index the unchanged lists.
    // With old {0, 1, 3} and next {1, 2, 3}, row 0 is removed, 1 is kept, 2 is inserted at row 1
    // and 3 is kept.
    const QList<qsizetype> old = m_shown;
    qsizetype row = 0; // the row in the list as changed so far
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < old.size() || j < next.size()) {
        if (i < old.size() && j < next.size() && old.at(i) == next.at(j)) {
            ++i;
            ++j;
            ++row;
        } else if (j >= next.size() || (i < old.size() && old.at(i) < next.at(j))) {
            qsizetype end = i;
            while (end < old.size() && (j >= next.size() || old.at(end) < next.at(j)))
                ++end;
            beginRemoveRows(QModelIndex(), int(row), int(row + (end - i) - 1));
            m_shown.remove(row, end - i);
            endRemoveRows();
            // The row does not advance: after the removal it already names the entry that followed
            // the run.
            i = end;
        } else {
            qsizetype end = j;
            while (end < next.size() && (i >= old.size() || next.at(end) < old.at(i)))
                ++end;
            beginInsertRows(QModelIndex(), int(row), int(row + (end - j) - 1));
            m_shown.insert(row, end - j, 0);
            // The zeros inserted above are placeholders; the real positions must be in before
            // endInsertRows(), when views may read the new rows.
            for (qsizetype k = j; k < end; ++k)
                m_shown[row + (k - j)] = next.at(k);
            endInsertRows();
            row += end - j;
            j = end;
        }
    }
    if (old.size() != m_shown.size())
        Q_EMIT countChanged();
}

// Searches the rows shown, so a name the query hides gives -1, and a duplicate gives its first
// row.
int NodeListModel::indexOfName(const QString &name) const {
    for (qsizetype row = 0; row < m_shown.size(); ++row)
        if (m_names.at(m_shown.at(row)) == name)
            return int(row);
    return -1;
}

QString NodeListModel::nameAt(int row) const {
    return row >= 0 && row < m_shown.size() ? m_names.at(m_shown.at(row)) : QString();
}

void NodeListModel::delaysChanged() {
    // With no rows the last index would be -1, which is no valid range for dataChanged().
    if (m_shown.isEmpty())
        return;
    Q_EMIT dataChanged(index(0), index(int(m_shown.size()) - 1), {DelayRole});
}

} // namespace ravik
