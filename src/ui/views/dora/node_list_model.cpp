// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/views/dora/node_list_model.h"

#include "state/global_state.h"
#include "state/providers/state_hub.h"
#include "ui/services/view_services.h"
#include "ui/views/dora/dora_logic.h"

#include <QVarLengthArray>
#include <algorithm>
#include <numeric>

namespace ravik {

NodeListModel::NodeListModel(QObject *parent)
    : NodeListModel(ViewServices::registered().notifiers(), parent) {}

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
    case CodeRole: {
        QStringList groupNames;
        for (const Group &group : m_hub.groupsProvider().value())
            groupNames.append(group.name);
        return dora::countryCode(name, groupNames);
    }
    case DelayRole: {
        const std::optional<qint64> delay = m_hub.getDelayProvider(name).value();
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
    m_shown = matching(m_query.toLower());
    endResetModel();
    Q_EMIT namesChanged();
    Q_EMIT countChanged();
}

void NodeListModel::setQuery(const QString &query) {
    search(query, 0, int(m_shown.size()) - 1);
}

void NodeListModel::search(const QString &query, int firstRow, int lastRow) {
    if (query == m_query)
        return;
    m_query = query;
    show(matching(query.toLower()), firstRow, lastRow);
    Q_EMIT queryChanged();
}

QList<qsizetype> NodeListModel::matching(const QString &lowerQuery) const {
    if (lowerQuery.isEmpty()) {
        QList<qsizetype> rows(m_names.size());
        std::iota(rows.begin(), rows.end(), qsizetype(0));
        return rows;
    }
    QList<qsizetype> rows;
    rows.reserve(m_names.size());
    for (qsizetype i = 0; i < m_names.size(); ++i)
        if (lowerContains(m_names.at(i), lowerQuery))
            rows.append(i);
    return rows;
}

bool NodeListModel::lowerContains(QStringView text, QStringView lowerQuery) {
    QVarLengthArray<char16_t, 128> lower;
    const auto append = [&lower](char32_t point) {
        if (QChar::requiresSurrogates(point)) {
            lower.append(QChar::highSurrogate(point));
            lower.append(QChar::lowSurrogate(point));
        } else {
            lower.append(char16_t(point));
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            lower.append(unit >= u'A' && unit <= u'Z' ? char16_t(unit + (u'a' - u'A')) : unit);
        } else if (unit == 0x130) {
            // The one letter whose lower-case form is longer: i and a combining dot above.
            lower.append(u'i');
            lower.append(char16_t(0x307));
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            append(QChar::toLower(QChar::surrogateToUcs4(unit, text[i + 1].unicode())));
            ++i;
        } else {
            append(QChar::toLower(char32_t(unit)));
        }
    }
    return QStringView(lower.constData(), lower.size()).contains(lowerQuery);
}

// Rows outside [firstRow, lastRow] have no delegates: what leaves and comes before the range is
// told as one removal and one insertion, and so is what lies after it. Within the range each run
// of rows that leave or come is told on its own, so the delegates of the rows that stay are
// kept. (Told run by run over the whole list, a search that thins a long list out would cost the
// view's record of pending changes time quadratic in the number of runs.)
void NodeListModel::show(const QList<qsizetype> &next, int firstRow, int lastRow) {
    const qsizetype before = m_shown.size();
    const qsizetype first = std::max<qsizetype>(0, firstRow);
    const qsizetype last = std::min<qsizetype>(m_shown.size() - 1, lastRow);
    if (first > last) {
        replaceBlock(0, m_shown.size(), next);
    } else {
        // The names at the range's ends split `next` into what comes before, in and after it.
        const auto nextBegin = next.cbegin();
        const qsizetype head = std::lower_bound(nextBegin, next.cend(), m_shown.at(first)) - nextBegin;
        const qsizetype tail = std::upper_bound(nextBegin, next.cend(), m_shown.at(last)) - nextBegin;
        const QList<qsizetype> range = m_shown.mid(first, last - first + 1);
        replaceBlock(last + 1, m_shown.size() - last - 1, next.mid(tail));
        replaceBlock(0, first, next.mid(0, head));
        showRuns(head, range, next.mid(head, tail - head));
    }
    if (before != m_shown.size())
        Q_EMIT countChanged();
}

void NodeListModel::replaceBlock(qsizetype row, qsizetype count, const QList<qsizetype> &rows) {
    if (count == rows.size() && std::equal(rows.cbegin(), rows.cend(), m_shown.cbegin() + row))
        return;
    if (count > 0) {
        beginRemoveRows(QModelIndex(), int(row), int(row + count - 1));
        m_shown.remove(row, count);
        endRemoveRows();
    }
    if (!rows.isEmpty()) {
        beginInsertRows(QModelIndex(), int(row), int(row + rows.size() - 1));
        m_shown.insert(row, rows.size(), 0);
        std::copy(rows.cbegin(), rows.cend(), m_shown.begin() + row);
        endInsertRows();
    }
}

// `old` (the rows from `row` on) and `next` are ascending positions of the same names: one walk
// finds the runs that leave and the runs that come, and each run is one removal or insertion.
void NodeListModel::showRuns(qsizetype row, const QList<qsizetype> &old, const QList<qsizetype> &next) {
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
            i = end;
        } else {
            qsizetype end = j;
            while (end < next.size() && (i >= old.size() || next.at(end) < old.at(i)))
                ++end;
            beginInsertRows(QModelIndex(), int(row), int(row + (end - j) - 1));
            m_shown.insert(row, end - j, 0);
            std::copy(next.cbegin() + j, next.cbegin() + end, m_shown.begin() + row);
            endInsertRows();
            row += end - j;
            j = end;
        }
    }
}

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
    if (m_shown.isEmpty())
        return;
    Q_EMIT dataChanged(index(0), index(int(m_shown.size()) - 1), {DelayRole, CodeRole});
}

} // namespace ravik
