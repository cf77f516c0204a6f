// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on an X server of the test's own, with the desktop shell of this process as the
// running client: Ctrl+W pressed through the X test extension hides the client's own window as its
// close button does (the tray says so the first time), a silent start never maps the window, and a
// second start of the client (a real process on the same home) brings the window up, raised and
// focused, from the tray and from behind another window.
#include "controller/app_controller.h"
#include "corelink/controller.h"
#include "desktop/desktop_shell.h"
#include "desktop/tray/qt_tray_service.h"
#include "fakes/dies_with_parent.h"
#include "foundation/path.h"
#include "shipped_shell.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"
#include "state/shell.h"
#include "test_paths.h"
#include "ui/application_state.h"
#include "ui/pages/startup/startup_gate.h"
#include "ui/process_panel.h"
#include "ui/ui_plugins.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace ravik;

namespace {

constexpr unsigned controlL = 37, keyW = 25;

// The client's window as far as the shell goes: the close shortcut's manager around a page.
const QByteArray windowQml =
    "import QtQuick\nimport Ravik.UI\nWindow { width: 400; height: 600; visible: false; "
    "HotKeyManager { anchors.fill: parent; Rectangle { anchors.fill: parent; color: "
    "\"white\" } } }";
// The window the client ships, with every manager it holds.
const QByteArray shippedWindowQml = "import Ravik.UI\nApplication {}";

void setSilentLaunch(bool silent) {
    Config config = globalState().config();
    config.appSetting.silentLaunch = silent;
    globalState().setConfig(config);
}

// Whether the X server has the window mapped, asked from a connection of the test's own.
bool mappedOnServer(::Display *display, QWindow *window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, ::Window(window->winId()), &attributes))
        return false;
    return attributes.map_state == IsViewable;
}

} // namespace

class TstDesktopWindow : public QObject {
    Q_OBJECT

    ravik::testing::ShippedShell m_shell;
    ::Display *m_display = nullptr;
    std::unique_ptr<QQmlApplicationEngine> m_engine;

    // A new client window from `qml`, attached to the shell as the UI's main window.
    QQuickWindow *attachNewWindow(const QByteArray &qml = windowQml) {
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_engine->loadData(qml);
        if (m_engine->rootObjects().isEmpty())
            return nullptr;
        auto *window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
        if (window)
            m_shell.desktop().attachWindow(window);
        return window;
    }

    // A start of the client on the same home, as the user would make from the menu.
    static void startSecond(QProcess &second, const QString &home) {
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ravik::fakes::diesWithParent(second);
        second.start(ravik::testing::programDir() + QStringLiteral("/link_instance"), {home});
    }

private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
        // The shipped window's screens: a panel client that reaches no server, a start page
        // without a token.
        m_shell.start(std::make_shared<ravik::testing::ReadyPanel>(false));
    }
    void cleanupTestCase() {
        m_engine.reset();
        m_shell.stop();
        if (m_display)
            XCloseDisplay(m_display);
    }

    // A silent start never maps the window, also when the controller's start hides it; a normal
    // start maps it once prepared.
    void silentStartNeverMaps() {
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        XSync(m_display, True);
        setSilentLaunch(true);
        QQuickWindow *silent = attachNewWindow();
        QVERIFY(silent);
        QCoro::waitFor(shell().window->hide());
        // A window mapped after the client's would report after it: once the probe's map arrives,
        // every map of the client's window would have arrived too.
        QWindow probe;
        probe.resize(50, 50);
        probe.show();
        const ::Window probeId = ::Window(probe.winId());
        QList<::Window> mapped;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                while (XPending(m_display)) {
                    XEvent event;
                    XNextEvent(m_display, &event);
                    if (event.type == MapNotify)
                        mapped.append(event.xmap.window);
                }
                return mapped.contains(probeId);
            }(),
            10000);
        QVERIFY(!mapped.contains(::Window(silent->winId())));
        QVERIFY(!silent->isVisible());
        XSelectInput(m_display, DefaultRootWindow(m_display), NoEventMask);

        setSilentLaunch(false);
        QQuickWindow *shown = attachNewWindow();
        QVERIFY(shown);
        QTRY_VERIFY_WITH_TIMEOUT(mappedOnServer(m_display, shown), 10000);
    }

    // Ctrl+W with the client's own window focused does what the close button does: with
    // minimise-on-exit (the default) the window hides into the tray. The tray says so the first
    // time only.
    void ctrlWHidesIntoTray() {
        setSilentLaunch(false);
        QQuickWindow *window = attachNewWindow(shippedWindowQml);
        QVERIFY(window);
        QCoro::waitFor(shell().window->show());
        QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), 10000);
        QVERIFY(m_shell.desktop().trayService()->icon());
        const int told = m_shell.desktop().trayService()->messagesShown();

        XTestFakeKeyEvent(m_display, controlL, True, CurrentTime);
        XTestFakeKeyEvent(m_display, keyW, True, CurrentTime);
        XTestFakeKeyEvent(m_display, keyW, False, CurrentTime);
        XTestFakeKeyEvent(m_display, controlL, False, CurrentTime);
        XFlush(m_display);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!mappedOnServer(m_display, window), 10000);
        QCOMPARE(m_shell.desktop().trayService()->messagesShown(), told + 1);

        // Shown and closed again: no second word.
        QCoro::waitFor(shell().window->show());
        QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), 10000);
        QCoro::waitFor(m_shell.controller().handleBackOrExit());
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 10000);
        QCOMPARE(m_shell.desktop().trayService()->messagesShown(), told + 1);
    }

    // A second start while the window is hidden in the tray shows it, raised and focused; while
    // it is behind another focused window, it comes to the front with the focus. The second start
    // ends with code 0 either way.
    void secondStartBringsWindowUp() {
        setSilentLaunch(true);
        QQuickWindow *window = attachNewWindow();
        QVERIFY(window);
        QCoro::waitFor(shell().window->hide());
        QVERIFY(!window->isVisible());

        QProcess second;
        startSecond(second, m_shell.home());
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(mappedOnServer(m_display, window), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), 10000);

        QWindow other;
        other.setGeometry(window->geometry());
        other.show();
        other.requestActivate();
        QTRY_VERIFY_WITH_TIMEOUT(other.isActive(), 10000);
        QVERIFY(!window->isActive());

        QProcess third;
        startSecond(third, m_shell.home());
        QVERIFY(third.waitForFinished(20000));
        QCOMPARE(third.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), 10000);
        // Raised: above the other window in the server's stacking order (bottom first).
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        QVERIFY(XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count));
        QList<::Window> stacking(children, children + count);
        XFree(children);
        QVERIFY(stacking.indexOf(::Window(window->winId())) > stacking.indexOf(::Window(other.winId())));
    }
};

QTEST_MAIN(TstDesktopWindow)
#include "tst_desktop_window.moc"
