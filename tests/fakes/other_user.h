// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a small shell program as another local user (nobody), the way an attacker on the same
// machine would connect to the client's loopback ports. Needs root and setpriv; tests fall back to
// a simulated owner where the machine does not allow it.
#pragma once

#include "fakes/dies_with_parent.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <unistd.h>

namespace ravik::fakes {

inline constexpr uint otherUserId = 65534; // nobody

[[nodiscard]] inline bool canRunAsOtherUser() {
    return ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty();
}

// Starts `bash -c script` as the other user, with the given arguments as $1, $2, ...
inline void startAsOtherUser(QProcess &process, const QString &script, const QStringList &arguments = {}) {
    const QString id = QString::number(otherUserId);
    process.setProgram(QStringLiteral("setpriv"));
    // The new user's bash ends with the test too: the signal is set again after the change of user.
    process.setArguments(QStringList{QStringLiteral("--pdeathsig=KILL"), QStringLiteral("--reuid=") + id,
                                     QStringLiteral("--regid=") + id, QStringLiteral("--clear-groups"),
                                     QStringLiteral("--"), QStringLiteral("bash"), QStringLiteral("-c"),
                                     script, QStringLiteral("attacker")} +
                         arguments);
    process.setWorkingDirectory(QStringLiteral("/"));
    diesWithParent(process);
    process.start();
}

} // namespace ravik::fakes
