// SPDX-License-Identifier: GPL-3.0-or-later
#include "controller/qml/state_list_models.h"

#include "providers/state_hub.h"
#include "state/global_state.h"

namespace ravik {

namespace {

// Turns the state hub's groups, proxies and profiles into keyed rows for QML lists. A change in a
// followed provider runs the model's reload(), which reads the current values afresh, builds one
// map per record and hands keys and rows to setRows(). The role names are fixed at construction,
// so a field added to or removed from the rows must be matched in the role list. The proxies model
// also links to the delay provider of each name it shows, and those links patch a single row
// without a reload.
QStringList withExtra(QStringList roles, std::initializer_list<const char *> extra) {
    for (const char *name : extra)
        roles.append(QString::fromLatin1(name));
    return roles;
}

// The member list is dropped as a role and its size offered instead; ProxyGroupsModel::reload()
// must make the same change to its rows.
QStringList groupRoles() {
    QStringList roles = qmlFieldNames<Group>();
    roles.removeAll(QStringLiteral("all"));
    return withExtra(roles, {"size", "selected"});
}

// The first group of that name wins. It is returned as a copy, so the caller does not depend on
// the list afterwards.
std::optional<Group> groupNamed(const QList<Group> &groups, const QString &name) {
    for (const Group &group : groups)
        if (group.name == name)
            return group;
    return std::nullopt;
}

// An entry in the map wins over the group's own `now`, even when the entry is an empty string.
// With "A" mapped to "x" and now = "y" the result is "x"; without the entry it is "y", and without
// either it is empty.
QString selectedIn(const Group &group, const SelectedMap &selected) {
    const auto chosen = selected.constFind(group.name);
    if (chosen != selected.cend())
        return *chosen;
    return group.now.value_or(QString());
}

} // namespace

// ---- groups ---------------------------------------------------------------------------------

ProxyGroupsModel::ProxyGroupsModel(QObject *parent)
    : ProxyGroupsModel(stateHub(), parent) {}

ProxyGroupsModel::ProxyGroupsModel(StateHub &hub, QObject *parent)
    : RecordListModel(groupRoles(), parent)
    , m_hub(hub) {
    connect(&m_hub.groupsProvider(), &StateNode::changed, this, &ProxyGroupsModel::reload);
    connect(&m_hub.selectedMapProvider(), &StateNode::changed, this, &ProxyGroupsModel::reload);
    // The signals report later changes, so the values already held have to be read once here.
    reload();
}

void ProxyGroupsModel::reload() {
    const QList<Group> &groups = m_hub.groupsProvider().value();
    const SelectedMap &selected = m_hub.selectedMapProvider().value();
    QStringList keys;
    QList<QVariantMap> rows;
    for (const Group &group : groups) {
        QVariantMap row = toQml(group).toMap();
        row.remove(QStringLiteral("all"));
        row.insert(QStringLiteral("size"), qint64(group.all.size()));
        row.insert(QStringLiteral("selected"), selectedIn(group, selected));
        keys.append(group.name);
        rows.append(row);
    }
    setRows(keys, rows);
}

// ---- proxies of one group -------------------------------------------------------------------

ProxiesModel::ProxiesModel(QObject *parent)
    : ProxiesModel(stateHub(), parent) {}

// No reload here, unlike the other two models: the group name is still empty, and setGroupName()
// fills the rows.
ProxiesModel::ProxiesModel(StateHub &hub, QObject *parent)
    : RecordListModel(withExtra(qmlFieldNames<Proxy>(), {"delay", "selected"}), parent)
    , m_hub(hub) {
    connect(&m_hub.groupsProvider(), &StateNode::changed, this, &ProxiesModel::reload);
    connect(&m_hub.selectedMapProvider(), &StateNode::changed, this, &ProxiesModel::reload);
}

void ProxiesModel::setGroupName(const QString &name) {
    if (m_groupName == name)
        return;
    m_groupName = name;
    // Emitted before the reload, so a slot called directly by this signal still finds the previous
    // group's rows.
    Q_EMIT groupNameChanged();
    reload();
}

QVariantMap ProxiesModel::rowOf(const QVariantMap &proxy, const QString &selected) const {
    QVariantMap row = proxy;
    const QString name = proxy.value(QStringLiteral("name")).toString();
    const std::optional<qint64> delay = m_hub.getDelayProvider(name).value();
    // A proxy without a delay still gets the key, with an empty QVariant as its value.
    row.insert(QStringLiteral("delay"), delay ? QVariant(*delay) : QVariant());
    row.insert(QStringLiteral("selected"), name == selected);
    return row;
}

void ProxiesModel::reload() {
    // An unknown or empty group name is no error: the lists below stay empty, which drops the old
    // links and clears the rows.
    const std::optional<Group> group = groupNamed(m_hub.groupsProvider().value(), m_groupName);
    const QString selected = group ? selectedIn(*group, m_hub.selectedMapProvider().value()) : QString();
    QStringList keys;
    QList<QVariantMap> rows;
    if (group) {
        for (const Proxy &proxy : group->all) {
            if (keys.contains(proxy.name))
                continue; // a name is one row
            keys.append(proxy.name);
            rows.append(rowOf(toQml(proxy).toMap(), selected));
        }
    }
    follow(keys);
    setRows(keys, rows);
}

// One link per row to its delay provider, so a finished test touches only its own row.
void ProxiesModel::follow(const QStringList &names) {
    // Most reloads change a selection and not the names, so the links can stay. The order counts
    // too: going from A, B to B, A links anew.
    if (names == m_followed)
        return;
    // Links of the previous names would otherwise pile up beside the new ones with every change of
    // group.
    for (const QMetaObject::Connection &link : std::as_const(m_delayLinks))
        disconnect(link);
    m_delayLinks.clear();
    m_followed = names;
    for (const QString &name : names) {
        m_delayLinks.append(connect(&m_hub.getDelayProvider(name), &StateNode::changed, this, [this, name] {
            // The row is looked up by name when the signal comes, since its position may have
            // changed since the link was made.
            const int at = indexOf(name);
            if (at < 0)
                return;
            QVariantMap row = get(at);
            const std::optional<qint64> delay = m_hub.getDelayProvider(name).value();
            row.insert(QStringLiteral("delay"), delay ? QVariant(*delay) : QVariant());
            setRow(name, row);
        }));
    }
}

// ---- profiles -------------------------------------------------------------------------------

ProfilesModel::ProfilesModel(QObject *parent)
    : ProfilesModel(stateHub(), parent) {}

ProfilesModel::ProfilesModel(StateHub &hub, QObject *parent)
    : RecordListModel(withExtra(qmlFieldNames<Profile>(), {"current"}), parent)
    , m_hub(hub) {
    connect(&m_hub.profilesProvider(), &StateNode::changed, this, &ProfilesModel::reload);
    connect(&m_hub.currentProfileIdProvider(), &StateNode::changed, this, &ProfilesModel::reload);
    reload();
}

void ProfilesModel::reload() {
    const QList<Profile> &profiles = m_hub.profilesProvider().value();
    // With no current profile this is an empty string, which matches no profile that has an id.
    const QString current = m_hub.currentProfileIdProvider().value().value_or(QString());
    QStringList keys;
    QList<QVariantMap> rows;
    for (const Profile &profile : profiles) {
        QVariantMap row = toQml(profile).toMap();
        row.insert(QStringLiteral("current"), profile.id == current);
        keys.append(profile.id);
        rows.append(row);
    }
    setRows(keys, rows);
}

} // namespace ravik
