// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop shell's X11 layers on an X server of the test's own: a global hotkey pressed
// through the X test extension reaches its action (also with Num Lock on), a combination another
// client holds is refused, and the tray icon shows the running picture in a tray host.
#include "desktop/hotkey/hotkey_service.h"
#include "desktop/hotkey_manager.h"
#include "desktop/tray/qt_tray_service.h"
#include "foundation/first_frame.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"
#include "test_paths.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <cstdlib>
#include <xcb/xcb.h>

using namespace ravik;

namespace {

// Presses the keys in order and releases them in reverse, as a user would.
void pressCombination(::Display *display, const QList<unsigned> &keycodes) {
    for (const unsigned code : keycodes)
        XTestFakeKeyEvent(display, code, True, CurrentTime);
    for (auto it = keycodes.crbegin(); it != keycodes.crend(); ++it)
        XTestFakeKeyEvent(display, *it, False, CurrentTime);
    XFlush(display);
}

constexpr unsigned controlL = 37, altL = 64, numLock = 77, keyK = 45, keyJ = 44;

// How many pixels of the screenshot are close to the colour.
int pixelsNear(const QImage &image, QColor colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <
                30)
                ++count;
        }
    return count;
}

} // namespace

class TstDesktopX11 : public QObject {
    Q_OBJECT

    ::Display *m_display = nullptr;

private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
        int event = 0, error = 0, major = 0, minor = 0;
        QVERIFY(XTestQueryExtension(m_display, &event, &error, &major, &minor));
    }
    void cleanupTestCase() {
        if (m_display)
            XCloseDisplay(m_display);
    }

    void keycodeTable() {
        QCOMPARE(x11KeycodeForUsage(0x70004), std::optional<quint8>(38));   // a
        QCOMPARE(x11KeycodeForUsage(0x7000E), std::optional<quint8>(keyK)); // k
        QCOMPARE(x11KeycodeForUsage(0x7003A), std::optional<quint8>(67));   // F1
        QCOMPARE(x11KeycodeForUsage(0x70004 & 0xFFFF), std::nullopt);       // no usage page
        QCOMPARE(x11KeycodeForUsage(0x700FF), std::nullopt);
    }

    void hotKeyReachesItsAction() {
        GlobalState state;
        StateHub hub(state);
        HotKeyAction binding;
        binding.action = HotAction::mode;
        binding.key = 0x7000E; // k
        binding.modifiers.insert(KeyboardModifier::control);
        binding.modifiers.insert(KeyboardModifier::alt);
        hub.hotKeyActionsProvider().setValue({binding});

        X11HotKeyService service;
        QVERIFY(service.available());
        int modes = 0;
        HotKeyManager::Actions actions;
        actions.updateMode = [&modes] { ++modes; };
        HotKeyManager manager(hub, service, actions);
        QTRY_VERIFY(!manager.updating());

        pressCombination(m_display, {controlL, altL, keyK});
        QTRY_COMPARE(modes, 1);
        pressCombination(m_display, {keyK}); // the key alone is not the hotkey
        pressCombination(m_display, {numLock});
        pressCombination(m_display, {controlL, altL, keyK});
        QTRY_COMPARE(modes, 2);
        pressCombination(m_display, {numLock});

        // An empty list releases the grab: the combination no longer reaches the action.
        hub.hotKeyActionsProvider().setValue({});
        QTRY_VERIFY(!manager.updating());
        // The release went out on the client's own connection; a round trip there has the server
        // act on it before the press below, which comes on this test's connection.
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        QVERIFY(x11);
        xcb_connection_t *client = x11->connection();
        std::free(xcb_get_input_focus_reply(client, xcb_get_input_focus(client), nullptr));
        // Ungrabbed, the key goes where the pointer is: the screen's root, which this connection
        // watches. A grab would have taken it to the hotkey's client alone.
        const ::Window root = DefaultRootWindow(m_display);
        XSelectInput(m_display, root, KeyPressMask);
        XSync(m_display, False);
        pressCombination(m_display, {controlL, altL, keyK});
        const auto keyReachedRoot = [this, root] {
            XEvent event;
            while (XCheckTypedWindowEvent(m_display, root, KeyPress, &event))
                if (event.xkey.keycode == keyK)
                    return true;
            return false;
        };
        const bool reachedRoot = QTest::qWaitFor(keyReachedRoot, 10000);
        XSelectInput(m_display, root, NoEventMask);
        XSync(m_display, False);
        QVERIFY2(reachedRoot, "the combination went past the screen's root");
        QCOMPARE(modes, 2);
    }

    void takenCombinationIsRefused() {
        const ::Window root = DefaultRootWindow(m_display);
        XGrabKey(m_display, keyJ, ControlMask | Mod1Mask, root, True, GrabModeAsync, GrabModeAsync);
        XSync(m_display, False);
        X11HotKeyService service;
        QVERIFY(!QCoro::waitFor(service.registerHotKey(
            QStringLiteral("a"), 0x7000D, {KeyboardModifier::control, KeyboardModifier::alt}, [] {})));
        QVERIFY(QCoro::waitFor(
            service.registerHotKey(QStringLiteral("b"), 0x7000D, {KeyboardModifier::shift}, [] {})));
        QVERIFY(!QCoro::waitFor(
            service.registerHotKey(QStringLiteral("c"), 0x7000D, {KeyboardModifier::fn}, [] {})));
        XUngrabKey(m_display, keyJ, ControlMask | Mod1Mask, root);
        XSync(m_display, False);
    }

    // The running icon in a tray host run for the test; the screenshot lands in the gallery.
    void trayIconInTrayHost() {
        QProcess trayer;
        trayer.start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                      QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                      QStringLiteral("--height"), QStringLiteral("32"), QStringLiteral("--SetDockType"),
                      QStringLiteral("true"), QStringLiteral("--tint"), QStringLiteral("0xffffff"),
                      QStringLiteral("--transparent"), QStringLiteral("false")});
        if (!trayer.waitForStarted())
            QSKIP("trayer is not installed (scripts/setup installs it)");
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 20000);

        // Made while the start holds work back for the window's first frame: the icon comes with
        // the picture and the tip given before it.
        firstFrameGate().hold();
        QtTrayService tray;
        const QString icons = ravik::testing::binDir() + QStringLiteral("/assets/images/icon/");
        tray.setIcon(icons + QStringLiteral("status_2.ico"));
        tray.setToolTip(QStringLiteral("raVIK"));
        QVERIFY(!tray.icon());
        firstFrameGate().release();
        QVERIFY(tray.icon()->isVisible());
        QCOMPARE(tray.icon()->toolTip(), QStringLiteral("raVIK"));
        const qint64 runningKey = tray.icon()->icon().cacheKey();

        const QColor running(46, 160, 67);
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT(
            pixelsNear(shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage(), running) > 40,
            20000);
        const QString gallery = ravik::testing::buildDir() + QStringLiteral("/gallery/desktop");
        QDir().mkpath(gallery);
        shot.copy(shot.width() - 200, 0, 200, 40).save(gallery + QStringLiteral("/tray_running.png"));

        // The stopped picture replaces it: no green left, the grey ring instead.
        tray.setIcon(icons + QStringLiteral("status_1.ico"));
        QTRY_VERIFY_WITH_TIMEOUT(
            pixelsNear(shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage(), running) == 0,
            20000);
        QVERIFY(pixelsNear(shot, QColor(120, 124, 130)) > 20);

        // Back to running and stopped again: the first icons themselves, whose drawings at the
        // tray's size the picture cache holds under their keys, not new icons with drawings of
        // their own at each change.
        const qint64 stoppedKey = tray.icon()->icon().cacheKey();
        tray.setIcon(icons + QStringLiteral("status_2.ico"));
        QCOMPARE(tray.icon()->icon().cacheKey(), runningKey);
        tray.setIcon(icons + QStringLiteral("status_1.ico"));
        QCOMPARE(tray.icon()->icon().cacheKey(), stoppedKey);

        trayer.kill();
        trayer.waitForFinished();
    }
};

QTEST_MAIN(TstDesktopX11)
#include "tst_desktop_x11.moc"
