// SPDX-License-Identifier: GPL-3.0-or-later
#include "account/qml/panel_list_models.h"

#include <QPointer>

namespace ravik {

namespace {

// Drops underscores and raises the character after one, but not at the start: "_user__id" becomes
// "userId". Different keys can therefore end up with the same name.
QString camel(const std::string &key) {
    QString out;
    bool upper = false;
    for (const QChar c : QString::fromStdString(key)) {
        if (c == u'_') {
            upper = !out.isEmpty();
            continue;
        }
        out.append(upper ? c.toUpper() : c);
        upper = false;
    }
    return out;
}

} // namespace

PanelListModel::PanelListModel(QStringList roles, Loader loader, QObject *parent)
    : RecordListModel(std::move(roles), parent)
    , m_loader(std::move(loader)) {}

QCoro::QmlTask PanelListModel::load() {
    return run();
}

QCoro::Task<QVariant> PanelListModel::run() {
    QPointer<PanelListModel> self(this);
    // Taking a new number makes the waiting loads stale; each compares its own copy after the
    // wait.
    const quint64 generation = ++m_generation;
    setLoading(true);
    auto loading = m_loader();
    const Expected<Page> page = co_await loading;
    // The pointer is tested first because m_generation lives in the model. A stale load leaves the
    // loading flag alone, as the newer load clears it.
    if (!self || generation != self->m_generation)
        co_return QVariant(false);
    self->setLoading(false);
    if (!page) {
        self->setError(page.error());
        co_return QVariant(false);
    }
    self->setError(QVariant());
    self->setPage(*page);
    co_return QVariant(true);
}

// Rows go in before extraChanged, so its handlers find the new rows.
void PanelListModel::setPage(const Page &page) {
    setRows(page.keys, page.rows);
    if (m_extra != page.extra) {
        m_extra = page.extra;
        Q_EMIT extraChanged();
    }
}

void PanelListModel::setError(const QVariant &error) {
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

QVariantMap camelRow(const Json &object) {
    QVariantMap row;
    if (!object.is_object())
        return row;
    // Keys that become the same name share one entry, and the one visited last wins.
    for (auto it = object.begin(); it != object.end(); ++it)
        row.insert(camel(it.key()), toQml(it.value()));
    return row;
}

// Uses the same conversion as camelRow; otherwise the roles would miss the row's keys.
QStringList camelRoles(std::initializer_list<const char *> panelKeys) {
    QStringList roles;
    for (const char *key : panelKeys)
        roles.append(camel(key));
    return roles;
}

} // namespace ravik
