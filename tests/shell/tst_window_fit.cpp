// SPDX-License-Identifier: GPL-3.0-or-later
// The shipped window, signed in, on a laptop-sized X screen of the test's own (ctest runs it at
// 1366x768 and at 1280x800): opened fresh, from a position saved on a larger screen, from one on a
// screen no longer there, and under a desktop panel, it lies wholly inside the screen's available
// area as the X server has it, and a click through the server on its bottom navigation switches
// the tab. Each placement's picture of the whole screen goes to screens/.
#include "controller/app_controller.h"
#include "corelink/controller.h"
#include "desktop/desktop_shell.h"
#include "desktop/window/quick_window_service.h"
#include "desktop/window/window.h"
#include "fakes/fake_secret_store.h"
#include "foundation/path.h"
#include "shipped_shell.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"
#include "state/shell.h"
#include "test_paths.h"
#include "ui/application_state.h"
#include "ui/gallery_support.h"
#include "ui/pages/startup/startup_gate.h"
#include "ui/process_panel.h"
#include "ui/ui_plugins.h"

#include <QApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace ravik;

Q_DECLARE_METATYPE(WindowProps)

namespace {

WindowProps savedAt(double left, double top) {
    WindowProps props;
    props.left = left;
    props.top = top;
    props.width = 400;
    props.height = 844;
    return props;
}

// The window's rectangle on the root window, as the X server has it; empty while unmapped.
QRect serverGeometry(::Display *display, QWindow *window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, ::Window(window->winId()), &attributes) ||
        attributes.map_state != IsViewable)
        return {};
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, ::Window(window->winId()), DefaultRootWindow(display), 0, 0, &x, &y,
                          &child);
    return QRect(x, y, attributes.width, attributes.height);
}

// The item named `name` in the visual tree under `root` (pages and loaded screens are visual
// children, not object children).
QQuickItem *findItem(QQuickItem *root, const QString &name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

} // namespace

class TstWindowFit : public QObject {
    Q_OBJECT

    fakes::FakeSecretStore m_secrets;
    ravik::testing::ShippedShell m_shell;
    ::Display *m_display = nullptr;
    QRect m_screen;

    // Sets the desktop's work area (what its panels leave), or removes it, and waits until the
    // application's screen reports it.
    bool setWorkArea(const QRect &area) {
        const Atom workArea = XInternAtom(m_display, "_NET_WORKAREA", False);
        if (area == m_screen) {
            XDeleteProperty(m_display, DefaultRootWindow(m_display), workArea);
        } else {
            const long value[4] = {area.x(), area.y(), area.width(), area.height()};
            XChangeProperty(m_display, DefaultRootWindow(m_display), workArea, XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char *>(value), 4);
        }
        XFlush(m_display);
        return QTest::qWaitFor([&] { return QGuiApplication::primaryScreen()->availableGeometry() == area; },
                               10000);
    }

private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
        m_screen = QGuiApplication::primaryScreen()->geometry();
        // Signed in to a panel client that reaches no server: the home frame with its navigation.
        auto panel = ravik::testing::signedInPanelClient(m_secrets);
        QVERIFY(panel);
        m_shell.start(std::make_shared<ravik::testing::ReadyPanel>(true), std::move(panel));
    }
    void cleanupTestCase() {
        m_shell.stop();
        if (m_display)
            XCloseDisplay(m_display);
    }

    void fitsAndNavigates_data() {
        QTest::addColumn<WindowProps>("saved");
        QTest::addColumn<int>("panel"); // the height of a panel along the top of the screen
        QTest::addColumn<QString>("look");
        QTest::newRow("fresh") << WindowProps{} << 0 << QStringLiteral("light");
        QTest::newRow("saved on a larger screen") << savedAt(1100, 300) << 0 << QStringLiteral("dark");
        QTest::newRow("saved on a removed screen") << savedAt(2600, 100) << 0 << QStringLiteral("light");
        QTest::newRow("under a panel") << WindowProps{} << 32 << QStringLiteral("dark");
        // Less free height than the design's floor for short windows.
        QTest::newRow("under a tall panel") << WindowProps{} << 128 << QStringLiteral("light");
    }
    void fitsAndNavigates() {
        QFETCH(WindowProps, saved);
        QFETCH(int, panel);
        QFETCH(QString, look);
        const QRect available = m_screen.adjusted(0, panel, 0, 0);
        QVERIFY(setWorkArea(available));
        stateHub().themeSettingProvider().update([&](ThemeProps theme) {
            theme.themeMode = look == u"dark" ? ThemeMode::dark : ThemeMode::light;
            return theme;
        });

        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.loadData("import Ravik.UI\nApplication {}");
        QVERIFY(!engine.rootObjects().isEmpty());
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        QVERIFY(window);
        QtWindowService service(window);
        DesktopWindow::Services services;
        services.savedGeometry = [saved] { return saved; };
        DesktopWindow desktopWindow(services);
        QCoro::waitFor(desktopWindow.init());
        desktopWindow.attach(&service);
        QCoro::waitFor(desktopWindow.show());

        QRect placed;
        QTRY_VERIFY_WITH_TIMEOUT(!(placed = serverGeometry(m_display, window)).isEmpty(), 10000);
        QVERIFY2(available.contains(placed), qPrintable(QStringLiteral("placed at %1,%2 %3x%4")
                                                            .arg(placed.x())
                                                            .arg(placed.y())
                                                            .arg(placed.width())
                                                            .arg(placed.height())));

        // The design's full height scales to no more than the window's.
        QQmlExpression designHeight(qmlContext(window), window, QStringLiteral("Dp.h(Dp.designHeight)"));
        QTRY_VERIFY_WITH_TIMEOUT(designHeight.evaluate().toDouble() <= window->height() + 0.5, 10000);

        // The home frame's navigation, pressed where the server shows it.
        QQuickItem *home = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((home = findItem(window->contentItem(), QStringLiteral("DoraHomePage"))),
                                 20000);
        QQuickItem *shop = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((shop = findItem(home, QStringLiteral("navEntry1"))) && shop->isVisible() &&
                                     shop->height() > 0,
                                 20000);
        QCOMPARE(home->property("currentIndex").toInt(), 0);
        // Past the entry's animations, so that it stays where it is pressed: nothing moves and the
        // entry stays put, seen twice a turn of the event loop apart.
        const ravik::testing::Gallery motion;
        QPointF at = shop->mapToScene(QPointF());
        int still = 0;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QPointF now = shop->mapToScene(QPointF());
                         still = motion.moving(shop).isEmpty() && now == at ? still + 1 : 0;
                         at = now;
                         return still >= 2;
                     },
                     20000),
                 "the home frame comes to rest");
        const QString dir = ravik::testing::buildDir() + QStringLiteral("/screens");
        QDir().mkpath(dir);
        const QString name = QStringLiteral("window_fit_%1x%2_%3.png")
                                 .arg(m_screen.width())
                                 .arg(m_screen.height())
                                 .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(dir + u'/' + name));

        const QPoint target =
            placed.topLeft() + shop->mapToScene(QPointF(shop->width() / 2, shop->height() / 2)).toPoint();
        XTestFakeMotionEvent(m_display, -1, target.x(), target.y(), CurrentTime);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
        QTRY_COMPARE_WITH_TIMEOUT(home->property("currentIndex").toInt(), 1, 10000);
        window->hide();
    }
};

QTEST_MAIN(TstWindowFit)
#include "tst_window_fit.moc"
