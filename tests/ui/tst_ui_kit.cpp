// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the QML tests of the UI kit: dialogs, controls and the bottom sheet.
#include "foundation/utils.h"
#include "ui/ui_plugins.h"
#include "ui/widgets/dora_dialogs/toast_slot.h"

#include <QQmlEngine>
#include <QtQuickTest>

namespace {

// The success toasts' clock, held by a test that tells what a toast's time brings about: it
// stands still until the test moves it, however long the machine takes meanwhile.
class ToastClock : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE void hold() {
        m_now = ravik::steadyNowMs();
        ravik::DoraToastSlot::instance()->setClock([this] { return m_now; });
    }
    Q_INVOKABLE void advance(int milliseconds) {
        m_now += milliseconds;
        ravik::DoraToastSlot::instance()->processDue();
    }
    // The system's clock again: a time held past its end ends now.
    Q_INVOKABLE void release() { ravik::DoraToastSlot::instance()->setClock(ravik::steadyNowMs); }

private:
    qint64 m_now = 0;
};

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    // The UI module is linked in; its files live in the resources.
    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        qmlRegisterSingletonInstance("Ravik.UiKitTest", 1, 0, "ToastClock", &m_clock);
    }

private:
    ToastClock m_clock;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(tst_ui_kit, Setup)
#include "tst_ui_kit.moc"
