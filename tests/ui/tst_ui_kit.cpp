// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the QML tests of the UI kit: dialogs, controls and the bottom sheet.
#include "held_clocks.h"
#include "ui/ui_plugins.h"

#include <QQmlEngine>
#include <QtQuickTest>

namespace {

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    // The UI module is linked in; its files live in the resources.
    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        qmlRegisterSingletonInstance("Ravik.UiKitTest", 1, 0, "ToastClock", &m_clock);
    }

private:
    ravik::testing::ToastClock m_clock;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(tst_ui_kit, Setup)
#include "tst_ui_kit.moc"
