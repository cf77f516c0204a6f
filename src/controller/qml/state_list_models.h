// SPDX-License-Identifier: GPL-3.0-or-later
// The lists of the core side that screens scroll, over the process's notifiers: the proxy groups,
// the proxies of one group (with each row's delay, changed for that row alone when its test
// ends) and the profiles. Each is updated in place as its notifiers change.
#pragma once

#include "models/record_list_model.h"

#include <QQmlEngine>

namespace ravik {

class StateHub;

// Every group the core reports, in the core's order. Roles: name, type, now, hidden, testUrl,
// icon, size (the number of members) and selected (the chosen member: the current profile's
// choice, else the core's).
class ProxyGroupsModel : public ravik::RecordListModel {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ProxyGroupsModel(QObject *parent = nullptr);
    explicit ProxyGroupsModel(StateHub &hub, QObject *parent = nullptr);

private:
    void reload();

    StateHub &m_hub;
};

// The members of the group named `groupName`. Roles: name, type, now, delay (tens of
// milliseconds as the delay provider gives it, or null) and selected (bool).
class ProxiesModel : public ravik::RecordListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString groupName READ groupName WRITE setGroupName NOTIFY groupNameChanged)

public:
    explicit ProxiesModel(QObject *parent = nullptr);
    explicit ProxiesModel(StateHub &hub, QObject *parent = nullptr);

    [[nodiscard]] QString groupName() const { return m_groupName; }
    void setGroupName(const QString &name);

Q_SIGNALS:
    void groupNameChanged();

private:
    void reload();
    void follow(const QStringList &names);
    [[nodiscard]] QVariantMap rowOf(const QVariantMap &proxy, const QString &selected) const;

    StateHub &m_hub;
    QString m_groupName;
    QStringList m_followed;
    QList<QMetaObject::Connection> m_delayLinks;
};

// Every profile, in order. Roles: the profile's fields that reach QML (its address does not)
// and current (bool).
class ProfilesModel : public ravik::RecordListModel {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ProfilesModel(QObject *parent = nullptr);
    explicit ProfilesModel(StateHub &hub, QObject *parent = nullptr);

private:
    void reload();

    StateHub &m_hub;
};

} // namespace ravik
