// SPDX-License-Identifier: GPL-3.0-or-later
// A shell script in the core's place, for the faults of a core that ends on its own: it notes
// each start in a file beside it, then runs the given lines.
#pragma once

#include <QDir>
#include <QFile>

namespace ravik::fakes {

class ScriptCore {
public:
    ScriptCore(const QString &dir, const QByteArray &body)
        : m_path(QDir(dir).filePath(QStringLiteral("TarnixCore")))
        , m_runs(QDir(dir).filePath(QStringLiteral("runs"))) {
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("#!/bin/sh\necho run >> '" + m_runs.toUtf8() + "'\n" + body + "\n");
        file.close();
        m_written =
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    [[nodiscard]] bool isWritten() const { return m_written; }
    [[nodiscard]] const QString &path() const { return m_path; }
    // How often it was started.
    [[nodiscard]] qsizetype runs() const {
        QFile file(m_runs);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    }

private:
    QString m_path;
    QString m_runs;
    bool m_written = false;
};

} // namespace ravik::fakes
