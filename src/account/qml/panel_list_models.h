// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's lists for the screens that scroll them (plans, payment methods, orders, notices,
// invite codes, the traffic log): a list model that loads on request, each row one record as
// `toQml` gives it. Rows that come as free JSON from the panel have their keys turned to the
// same camelCase as the records'.
#pragma once

#include "foundation/expected.h"
#include "foundation/models/record_list_model.h"

#include <QCoro/QCoroQmlTask>
#include <QQmlEngine>
#include <functional>

namespace ravik {

class PanelListModel : public ravik::RecordListModel {
    Q_OBJECT
    QML_ANONYMOUS
    // The user text of the last failed load, or null.
    Q_PROPERTY(QVariant error READ error NOTIFY errorChanged)
    // What the answer held beside the list (the invite codes' commission figures), or null.
    Q_PROPERTY(QVariant extra READ extra NOTIFY extraChanged)

public:
    struct Page {
        QStringList keys;
        QList<QVariantMap> rows;
        QVariant extra;
    };
    // A failure is the user text to show.
    using Loader = std::function<QCoro::Task<Expected<Page>>()>;

    PanelListModel(QStringList roles, Loader loader, QObject *parent = nullptr);

    [[nodiscard]] QVariant error() const { return m_error; }
    [[nodiscard]] QVariant extra() const { return m_extra; }

    // Loads the list again; resolves to true when it was loaded. A load started later wins: the
    // answer of an earlier one is dropped.
    Q_INVOKABLE QCoro::QmlTask load();
    // Rows from records, keys from `keyOf`.
    void setPage(const Page &page);

    template<class R, class KeyOf>
    static Page pageOf(const QList<R> &records, KeyOf keyOf) {
        Page page;
        for (const R &record : records) {
            page.keys.append(keyOf(record));
            page.rows.append(toQml(record).toMap());
        }
        return page;
    }

Q_SIGNALS:
    void errorChanged();
    void extraChanged();

private:
    QCoro::Task<QVariant> run();
    void setError(const QVariant &error);

    Loader m_loader;
    QVariant m_error;
    QVariant m_extra;
    quint64 m_generation = 0;
};

// A JSON object as a QML row: "record_at" becomes "recordAt"; values as `toQml` gives them.
[[nodiscard]] QVariantMap camelRow(const Json &object);
// The role names of rows made by camelRow from these panel keys.
[[nodiscard]] QStringList camelRoles(std::initializer_list<const char *> panelKeys);

} // namespace ravik
