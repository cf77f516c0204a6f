// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/flags.h"

#include <QFile>
#include <QRegularExpression>

namespace ravik {

// Checks a code's form, looks for its SVG in the Qt resources under ":/flags/", and prefixes "qrc"
// to make that path a URL.
QString Flags::source(const QString &code) {
    static const QRegularExpression iso(QStringLiteral("^[a-z]{2}$"));
    if (!iso.match(code).hasMatch())
        return {};
    const QString path = QStringLiteral(":/flags/") + code + QStringLiteral(".svg");
    return QFile::exists(path) ? QStringLiteral("qrc") + path : QString();
}

} // namespace ravik
