// SPDX-License-Identifier: GPL-3.0-or-later
// Writing files of user data so that a crash, a full disk or a failed write never leaves a
// truncated file behind: the bytes go to a temporary file beside the target, which then replaces
// the target in one rename.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace ravik {

// Replaces the whole content of `path` with `bytes`, creating missing parent directories.
// Returns the error text, empty on success; on failure the previous file is left as it was.
[[nodiscard]] QString writeFileWhole(const QString &path, const QByteArray &bytes);

// The file the core validates a downloaded profile from: `bytes` written whole to `path` in a
// short-lived worker. Returns the error text, empty on success.
QCoro::Task<QString> genValidateFileFormBytes(QString path, QByteArray bytes);

} // namespace ravik
