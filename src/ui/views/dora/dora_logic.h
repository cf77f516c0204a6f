// SPDX-License-Identifier: GPL-3.0-or-later
// The dashboard's rules that are not layout: the run-time and speed texts, whether the
// subscription allows a connection, which group and node the node card and the selector show,
// the country of a node's name and the colour of a delay.
#pragma once

#include "foundation/enum/enum.h"
#include "foundation/models/common.h"
#include "foundation/models/profile.h"
#include "panel/v2board_models.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <span>

namespace ravik::dora {

// "HH:MM:SS" of a run time in milliseconds; hours keep every digit (123:04:05). None: "00:00:00".
[[nodiscard]] QString formatConnectionTime(std::optional<qint64> milliseconds);
// Bytes per second as megabits (of 1,048,576 bits) with two decimals: 1,048,576 gives "8.00".
[[nodiscard]] QString formatSpeed(qint64 bytesPerSecond);

// A plan id other than 0, an expiry that is absent, 0 or not yet past, and traffic left (or an
// allowance of 0, which is unlimited). `nowSeconds` is the Unix time of the check.
[[nodiscard]] bool hasValidSubscription(const std::optional<V2BoardSubscribe> &subscribe, qint64 nowSeconds);

// The first group not named "GLOBAL" whose hidden flag is exactly false; none when there is none.
[[nodiscard]] std::optional<qsizetype> firstVisibleGroup(const QList<Group> &groups);
// Nodes count as loaded when the first visible group has at least one member.
[[nodiscard]] bool hasAvailableNodes(const QList<Group> &groups);
// The group the node card and the selector show in `mode`: in global mode "GLOBAL", else the
// first visible group; the first group when the rule finds none; none without groups.
[[nodiscard]] std::optional<qsizetype> chosenGroup(const QList<Group> &groups, Mode mode);
// The group's node: the profile's choice, else the core's, else `fallback` ("DIRECT" on the
// card, "" in the selector).
[[nodiscard]] QString chosenNode(const Group &group, const QMap<QString, QString> &selected,
                                 const QString &fallback);

struct CountryKey {
    const char *key; // UTF-8, lower case
    const char *code;
};
// The country table in its order; the first key found in a name decides.
[[nodiscard]] std::span<const CountryKey> countryTable();
// The core's own outbounds and the global group (DIRECT, REJECT, REJECT-DROP, PASS, COMPATIBLE,
// GLOBAL): no country.
[[nodiscard]] bool isBuiltInName(const QString &name);
// The lower-case code of the first key of the table found in the lower-cased name: a Chinese
// key anywhere, a Latin key only as a whole word (not inside a longer word, so "Node" is not
// Norway and "DIRECT" not Ecuador). Built-in names and the names of `groupNames` have none.
// "" for none.
[[nodiscard]] QString countryCode(const QString &name, const QStringList &groupNames = {});

// How a delay is drawn: no text for none or below 1; "primary" below 200, "warning" below 500,
// else "error" (also the colour of the empty text).
[[nodiscard]] QString delayText(std::optional<qint64> delay);
// A finished test that got no answer in time (a negative delay); the row shows the time-out mark.
[[nodiscard]] bool delayTimedOut(std::optional<qint64> delay);
[[nodiscard]] QString delayColorRole(std::optional<qint64> delay);

} // namespace ravik::dora
