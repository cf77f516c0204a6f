// SPDX-License-Identifier: GPL-3.0-or-later
// Registers the process's one AppLocalizations as a QML singleton. The catalogue library stays
// free of QML; this is its only tie to the engine.
#pragma once

#include "l10n/app_localizations.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace ravik {

struct AppLocalizationsForeign {
    Q_GADGET
    QML_FOREIGN(ravik::AppLocalizations)
    QML_NAMED_ELEMENT(AppLocalizations)
    QML_SINGLETON

public:
    // The engine must not take the instance: C++ code reads it too, before and after any engine.
    static AppLocalizations *create(QQmlEngine *, QJSEngine *) {
        AppLocalizations *catalogue = &AppLocalizations::current();
        QJSEngine::setObjectOwnership(catalogue, QJSEngine::CppOwnership);
        return catalogue;
    }
};

} // namespace ravik
