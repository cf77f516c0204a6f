// SPDX-License-Identifier: GPL-3.0-or-later
// Pure computations over the core's groups: the group view from the proxy list, member sorting,
// and following a selection through nested groups.
#pragma once

#include "foundation/models/app.h"
#include "foundation/models/common.h"

namespace ravik {

using SelectedMap = QMap<QString, QString>;

// The group list from a getProxies answer: "GLOBAL", then the groups GLOBAL lists, members as
// objects. Fails on a map without "GLOBAL" or an entry that is not a valid group.
[[nodiscard]] Expected<QList<Group>> buildGroups(const Json &proxies);

[[nodiscard]] QList<Group> computeSort(const QString &testUrl, const DelayMap &delayMap,
                                       const QList<Group> &groups, const SelectedMap &selectedMap,
                                       ProxiesSortType sortType);

[[nodiscard]] DelayState computeProxyDelayState(const DelayMap &delayMap, const QList<Group> &groups,
                                                const QString &proxyName, const SelectedMap &selectedMap,
                                                const QString &testUrl);

[[nodiscard]] SelectedProxyState computeRealSelectedProxyState(const QString &proxyName,
                                                               const QList<Group> &groups,
                                                               const SelectedMap &selectedMap);

} // namespace ravik
