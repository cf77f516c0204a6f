// SPDX-License-Identifier: GPL-3.0-or-later
// The static QML plugins of the user interface. Include this header in exactly one source file
// of each program that loads the UI module.
#pragma once

#include <QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Ravik_UIPlugin)
Q_IMPORT_QML_PLUGIN(Ravik_StatePlugin)
Q_IMPORT_QML_PLUGIN(Ravik_L10nPlugin)
Q_IMPORT_QML_PLUGIN(Ravik_AccountPlugin)
