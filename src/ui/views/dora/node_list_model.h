// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of the node selector: the proxy names of one group, fixed when the selector opens,
// narrowed by a search text. Around the rows on screen a new search removes and inserts only the
// rows that leave or come back, so the view keeps the delegates of the rows that stay; further
// off it replaces whole blocks, and a row's delay and flag are read when the view asks for them,
// so the cost follows what is on screen, not the list's size.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>
#include <QStringList>

namespace ravik {

class StateHub;

class NodeListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // The search text; rows whose lower-cased name contains its lower-cased form stay.
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // The rows shown.
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Every name, shown or not, in order.
    Q_PROPERTY(QStringList names READ names WRITE setNames NOTIFY namesChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, CodeRole, DelayRole };

    explicit NodeListModel(QObject *parent = nullptr);
    explicit NodeListModel(StateHub &hub, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] QString query() const { return m_query; }
    void setQuery(const QString &query);
    [[nodiscard]] int count() const { return int(m_shown.size()); }
    [[nodiscard]] QStringList names() const { return m_names; }
    void setNames(const QStringList &names);

    // Sets the search text. The view shows rows firstRow to lastRow: their delegates are kept
    // for the rows that stay; the rows before and after are replaced as two blocks.
    Q_INVOKABLE void search(const QString &query, int firstRow, int lastRow);

    // The shown row of the first node with that name, or -1.
    Q_INVOKABLE int indexOfName(const QString &name) const;
    // The name of a shown row ("" outside the list).
    Q_INVOKABLE QString nameAt(int row) const;

    // Whether `text` lower-cased (as QString::toLower does it) holds `lowerQuery`, without making
    // the lower-cased copy: a search over a long list allocates nothing per name.
    [[nodiscard]] static bool lowerContains(QStringView text, QStringView lowerQuery);

Q_SIGNALS:
    void queryChanged();
    void countChanged();
    void namesChanged();

private:
    [[nodiscard]] QList<qsizetype> matching(const QString &lowerQuery) const;
    void show(const QList<qsizetype> &next, int firstRow, int lastRow);
    void replaceBlock(qsizetype row, qsizetype count, const QList<qsizetype> &rows);
    void showRuns(qsizetype row, const QList<qsizetype> &old, const QList<qsizetype> &next);
    void delaysChanged();

    StateHub &m_hub;
    QStringList m_names;
    QString m_query;
    QList<qsizetype> m_shown; // positions in m_names, ascending
};

} // namespace ravik
