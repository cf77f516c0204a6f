// SPDX-License-Identifier: GPL-3.0-or-later
// Where the round flag of a country code comes from; `import Ravik.UI`, then Flags.source("cn").
#pragma once

#include <QObject>
#include <QQmlEngine>

namespace ravik {

class Flags : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The image of a lower-case ISO 3166-1 alpha-2 code, "" when the package has none.
    Q_INVOKABLE [[nodiscard]] static QString source(const QString &code);
};

} // namespace ravik
