// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop shell over recording platform layers: the window's start-up and position rule,
// the window's events, render pausing, the tray's icon, menu and clicks, hotkey registration and
// firing, and the system proxy from launch to exit.
#include "controller/app_controller.h"
#include "desktop/hotkey_manager.h"
#include "desktop/launch/auto_launch.h"
#include "desktop/link/app_links.h"
#include "desktop/lock/single_instance_lock.h"
#include "desktop/proxy_manager.h"
#include "desktop/render/render.h"
#include "desktop/tray_manager.h"
#include "desktop/window/window.h"
#include "desktop/window_ext_manager.h"
#include "desktop/window_manager.h"
#include "fakes/core_link_fixture.h"
#include "fakes/fake_shell.h"
#include "fakes/quiet_system.h"
#include "fakes/small_disk.h"
#include "foundation/debouncer.h"
#include "foundation/print.h"
#include "l10n/app_localizations.h"
#include "shell_fakes.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace ravik;
using namespace ravik::fakes;

// The position table keeps WindowProps in a QTest column, which stores its values as QVariant and
// so needs a metatype. The macro specialises a Qt template, so it has to stand at global scope,
// outside the unnamed namespace below and ahead of the first column that uses it.
Q_DECLARE_METATYPE(WindowProps)

namespace {

// Runs a nested event loop until the task has finished, so timers and queued signals may be
// delivered during the call. A test that has to see a state before such events must look before it
// awaits.
void await(QCoro::Task<> task) {
    QCoro::waitFor(std::move(task));
}

// The default size is the 400x844 the window opens with, so most table rows name a position alone.
// An empty left or top is kept apart from 0.0, because the table tries both: (0, 0) and a left
// without a top.
WindowProps saved(std::optional<double> left, std::optional<double> top, double width = 400,
                  double height = 844) {
    WindowProps props;
    props.left = left;
    props.top = top;
    props.width = width;
    props.height = height;
    return props;
}

// The key may be empty, which stands for an action the user has given modifiers but no key. The
// modifiers are inserted one by one because the action holds them as a set, so a repeated modifier
// would count once.
HotKeyAction binding(HotAction action, std::optional<qint64> key, QList<KeyboardModifier> modifiers) {
    HotKeyAction b;
    b.action = action;
    b.key = key;
    for (const KeyboardModifier m : modifiers)
        b.modifiers.insert(m);
    return b;
}

// Flattens a menu to one text per row, so a failed comparison prints the menu as a user would read
// it. A checked box gives "TUN [x]", an unselected radio row "Rule ( )", a separator "-".
// Identifiers and the disabled flag are not in the text, so trayMenu() checks those on the items
// themselves.
QStringList rows(const QList<TrayMenuItem> &items) {
    QStringList out;
    for (const TrayMenuItem &item : items) {
        if (item.kind == TrayMenuItem::Kind::separator)
            out << QStringLiteral("-");
        else
            out << item.label + (item.kind == TrayMenuItem::Kind::checkbox
                                     ? (item.checked ? QStringLiteral(" [x]") : QStringLiteral(" [ ]"))
                                 : item.kind == TrayMenuItem::Kind::radio
                                     ? (item.checked ? QStringLiteral(" (o)") : QStringLiteral(" ( )"))
                                     : QString());
    }
    return out;
}

// Takes the place of the platform's start-at-login entry. It notes the wished state and finishes
// without suspending, so the length of the list is the number of requests made, which is how
// windowEvents() proves that several quick changes end in one.
class RecordingAutoLaunch : public AutoLaunch {
public:
    QList<bool> wished;
    QCoro::Task<QString> updateStatus(bool want) override {
        wished << want;
        co_return QString();
    }
};

} // namespace

// Every test starts with a fresh state and hub, but the temporary folder lasts for the whole run,
// so tests that write there take a subfolder of their own. The renderer from render() and the
// delayed calls in throttler() are shared too: a test that changes a wait or leaves a call pending
// has to undo it, or the next one inherits it.
class TstDesktopShell : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // The hub is built on a reference to this state. Declared first, the state is destroyed last,
    // so the hub never outlives what it refers to.
    std::unique_ptr<GlobalState> m_state;
    std::unique_ptr<StateHub> m_hub;

    // The run time doubles as the running flag: a value, here 1, means running and an empty
    // optional means stopped. Setting it is enough to make a proxy manager on the same hub start
    // or stop the proxy.
    void setRunning(bool running) {
        m_hub->runTimeProvider().setValue(running ? std::optional<qint64>(1) : std::nullopt);
    }
    // Lets a test edit one field in place: the callback changes a copy of the current properties
    // and the copy goes back as the new value. One call is one update, which matters to
    // proxyCalls(), where the calls sent per change are counted.
    void updateNetwork(const std::function<void(NetworkProps &)> &change) {
        m_hub->networkSettingProvider().update([&change](NetworkProps props) {
            change(props);
            return props;
        });
    }

private Q_SLOTS:
    // The tests compare menu labels and messages word for word, such as "Show" and "Auto launch",
    // so the language is fixed once here and does not depend on the machine's locale.
    void initTestCase() { AppLocalizations::load(QLocale(QStringLiteral("en"))); }

    void init() {
        // The old hub goes before the state is replaced, since assigning the new state destroys
        // the old one while a remaining hub would still refer to it.
        m_hub.reset();
        m_state = std::make_unique<GlobalState>();
        m_hub = std::make_unique<StateHub>(*m_state);
        // The shared renderer may still be paused, or hold a callback into locals of the test
        // before. Resuming and dropping the callback gives each test a renderer that is drawing.
        render().resume();
        render().setCanPause({});
    }
    void cleanup() {
        // The same order as in init(): first the hub, then the state it refers to.
        m_hub.reset();
        m_state.reset();
    }

    void position_data() {
        QTest::addColumn<WindowProps>("props");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QRect>("firstArea");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<QSize>("minimum");
        // Two displays side by side, the first 1920x1080 (its work area given), the second
        // 1280x1024 with no work area of its own beyond its size. The window opens at 400x844.
        const QRect tall(0, 0, 1920, 1040);
        // The full size is what the window asks for and the least size is its lower limit. Rows
        // whose display can hold both expect them unchanged; the short and narrow displays at the
        // end expect one or both cut down.
        const QSize full(400, 844), least(375, 667);
        // The pointer at x = 2000 is on the second display, which starts at 1920. Centred there,
        // left is 1920 + (1280 - 400) / 2 = 2360 and top is (1024 - 844) / 2 = 90.
        QTest::newRow("fresh: centred under the pointer")
            << WindowProps{} << QPoint(2000, 10) << tall << QRect(QPoint(1920 + 440, 90), full) << least;
        // Centring uses the work area: left is (1920 - 400) / 2 = 760 and top is (1040 - 844) / 2
        // = 98.
        QTest::newRow("fresh, pointer on the first")
            << WindowProps{} << QPoint(10, 10) << tall << QRect(QPoint(760, 98), full) << least;
        QTest::newRow("(0, 0) counts as none, pointer off every display: the primary")
            << saved(0.0, 0.0) << QPoint(-500, -500) << tall << QRect(QPoint(760, 98), full) << least;
        QTest::newRow("on a display")
            << saved(300.0, 100.0) << QPoint() << tall << QRect(QPoint(300, 100), full) << least;
        // The saved top of 900 would put the bottom at 900 + 844 = 1744, past 1040. The top moves
        // up to 1040 - 844 = 196 and the left stays as saved.
        QTest::newRow("bottom past the work area: moved up into it")
            << saved(300.0, 900.0) << QPoint() << tall << QRect(QPoint(300, 1040 - 844), full) << least;
        // The window would span x from -300 to 100 and y from -100 to 744, so its bottom-right
        // corner is still on the display. That makes it a position to correct, not one to discard,
        // and both negative coordinates become 0.
        QTest::newRow("top-left off, bottom-right on: moved into the display")
            << saved(-300.0, -100.0) << QPoint() << tall << QRect(QPoint(0, 0), full) << least;
        // Left plus width is 50, so the right edge is on the display although left itself is far
        // outside the range of a 32-bit int. The sums have to be done in double and narrowed only
        // after clamping. The huge saved width is not used for the result, which opens at 400x844.
        QTest::newRow("far off, a corner still on: no integer overflow")
            << saved(-1e12, 10.0, 1e12 + 50, 844) << QPoint() << tall << QRect(QPoint(0, 10), full) << least;
        QTest::newRow("right edge is outside: centred under the pointer")
            << saved(3200.0, 5000.0, 10, 10) << QPoint() << tall << QRect(QPoint(760, 98), full) << least;
        // A left of 5000 is past both displays, which end at 1920 + 1280 = 3200, so the saved
        // position is dropped and the placement is the one a fresh start gets with the same
        // pointer.
        QTest::newRow("removed display: centred under the pointer")
            << saved(5000.0, 100.0) << QPoint(2000, 10) << tall << QRect(QPoint(1920 + 440, 90), full)
            << least;
        // The missing top counts as 0 and the saved left is kept, so half a position is still
        // used.
        QTest::newRow("only left saved")
            << saved(100.0, std::nullopt) << QPoint() << tall << QRect(QPoint(100, 0), full) << least;
        // A 1366x768 display under a 32-pixel panel: the window is as high as the rest.
        const QRect laptop(0, 32, 1366, 736);
        // The height is cut from 844 to the 736 that the panel leaves, so the top can only be 32,
        // just below the panel. Left is (1366 - 400) / 2 = 483.
        QTest::newRow("short display, fresh")
            << WindowProps{} << QPoint(10, 10) << laptop << QRect(483, 32, 400, 736) << least;
        // The left of 900 still fits, as 900 + 400 = 1300 is within 1366. A window 736 high fills
        // the work area, so the saved top of 300 is pulled back to 32.
        QTest::newRow("short display, saved from a taller one")
            << saved(900.0, 300.0) << QPoint() << laptop << QRect(900, 32, 400, 736) << least;
        // Shorter than the least height: the least height goes down with it.
        QTest::newRow("display shorter than the least height")
            << WindowProps{} << QPoint(10, 10) << QRect(0, 0, 1280, 600) << QRect(440, 0, 400, 600)
            << QSize(375, 600);
        // 360 is below both the opening width of 400 and the least width of 375, and 640 is below
        // both heights, so the size and the minimum shrink alike to the display.
        QTest::newRow("display narrower than the window")
            << WindowProps{} << QPoint(10, 10) << QRect(0, 0, 360, 640) << QRect(0, 0, 360, 640)
            << QSize(360, 640);
    }
    void position() {
        QFETCH(WindowProps, props);
        QFETCH(QPoint, cursor);
        QFETCH(QRect, firstArea);
        QFETCH(QRect, expected);
        QFETCH(QSize, minimum);
        // QRect::right() is left + width - 1, so adding 1 gives the first column past the area:
        // for the 1920 wide area the second display starts at exactly 1920, with no gap or
        // overlap. The second display's work area is empty, which makes the placement fall back on
        // its size of 1280x1024.
        const QList<DisplayArea> displays{
            DisplayArea{firstArea, QSize(firstArea.right() + 1, firstArea.bottom() + 1), true},
            DisplayArea{QRect(firstArea.right() + 1, 0, 0, 0), QSize(1280, 1024), false}};
        const auto placement = windowPlacement(props, displays, cursor, QSize(400, 844), QSize(375, 667));
        QVERIFY(placement);
        QCOMPARE(QRect(placement->position, placement->size), expected);
        QCOMPARE(placement->minimumSize, minimum);
        // Holds for every row: a minimum wider than the window would contradict the size just
        // chosen.
        QVERIFY(placement->size.width() >= placement->minimumSize.width());
    }
    void positionWithoutDisplays() {
        // With no display there is nothing to place the window on, so the result is empty instead
        // of a made-up position. A caller has to test it before reading it.
        QVERIFY(!windowPlacement(WindowProps{}, {}, QPoint(), QSize(400, 844), QSize(375, 667)));
    }

    // The first start takes the lock, registers the schemes, listens for links and prepares the
    // window once the UI made it; a second start forwards its link and ends, touching nothing.
    void windowStartUp() {
        // Both starts use this one path, and the link socket's path is derived from it. That is
        // how the second start finds the first: the lock tells it that another instance runs, and
        // the socket carries its link there.
        const QString lockPath = m_home.path() + QStringLiteral("/start/Tarnix.lock");
        SingleInstanceLock firstLock(lockPath);
        AppLinkSource firstLinks;
        QStringList schemes;
        int ends = 0;
        DesktopWindow::Services services;
        services.lock = &firstLock;
        services.links = &firstLinks;
        services.render = &render();
        // The saved size differs from the opening size on purpose. The calls expected below take
        // the position 120,80 from here but open at 400x844, so the saved 600x900 must not come
        // through.
        services.savedGeometry = [] { return saved(120.0, 80.0, 600, 900); };
        services.registerSchemes = [&schemes](const QStringList &s) { schemes << s; };
        services.linkSocketPath = appLinkSocketPath(lockPath);
        // A successful end adds 1 and a failure adds 100, so the single number checked later
        // proves both the count and the exit code: 1 can only mean one end with code 0.
        services.endProcess = [&ends](int exitCode) { ends += exitCode == 0 ? 1 : 100; };
        DesktopWindow first(services);
        await(first.init());
        QCOMPARE(schemes, (QStringList{QStringLiteral("clash"), QStringLiteral("clashmeta"),
                                       QStringLiteral("tarnix")}));

        FakeWindowService window;
        // Both flags are set before attach(), so preparing the window has to undo the two states.
        // The unmaximize and restore calls in the list below depend on them.
        window.maximizedFlag = true;
        window.minimizedFlag = true;
        first.attach(&window);
        QCOMPARE(window.calls,
                 (QStringList{QStringLiteral("frameless"), QStringLiteral("maximizable 0"),
                              QStringLiteral("position 120,80"), QStringLiteral("unmaximize"),
                              QStringLiteral("restore"), QStringLiteral("size 400x844"),
                              QStringLiteral("minimum 375x667"), QStringLiteral("preventClose 1")}));
        QVERIFY(!window.visible); // the controller's start shows it

        // The listener is in place before the second instance starts, so the forwarded link has
        // somewhere to arrive.
        QStringList received;
        DesktopLinkManager links(firstLinks);
        await(links.initAppLinksListen([&received](const QString &url) { received << url; }));

        // The second start is the same set of services with its own lock object on the same path,
        // no link source and a link to hand over. Its schemes go to a separate list, so a
        // registration by the wrong instance would show.
        SingleInstanceLock secondLock(lockPath);
        QStringList secondSchemes;
        services.lock = &secondLock;
        services.links = nullptr;
        services.registerSchemes = [&secondSchemes](const QStringList &s) { secondSchemes << s; };
        services.startLinks = {QStringLiteral("tarnix://install-config?url=https%3A%2F%2Fs.example%2Fx")};
        bool failureShown = false;
        services.showStartFailure = [&failureShown](const QString &) { failureShown = true; };
        DesktopWindow second(services);
        await(second.init());
        QCOMPARE(ends, 1);
        QVERIFY(!failureShown);
        QVERIFY(secondSchemes.isEmpty());
        // The link passes from one instance to the other through the event loop, so it may not be
        // there yet when init() returns. The check therefore polls.
        QTRY_COMPARE(received, QStringList{QStringLiteral("https://s.example/x")});
        QVERIFY(firstLock.held());
    }

    // A lock file that cannot be opened is no other instance: the start says why (on stderr and
    // in a box) and ends with a failure, forwarding nothing.
    void unusableDataFolder() {
        fakes::SmallDisk disk(m_home.path() + QStringLiteral("/read-only"));
        if (!disk.mounted())
            QSKIP(qPrintable(disk.why()));
        // The disk turns read-only before the lock is tried, so opening the lock file fails with
        // the system's own error, the one the message is later searched for.
        QVERIFY(disk.setReadOnly(true));
        SingleInstanceLock lock(disk.folder() + QStringLiteral("/Tarnix.lock"));
        QStringList shown;
        QList<int> ends;
        DesktopWindow::Services services;
        services.lock = &lock;
        services.linkSocketPath = appLinkSocketPath(lock.path());
        services.showStartFailure = [&shown](const QString &text) { shown << text; };
        services.endProcess = [&ends](int exitCode) { ends << exitCode; };
        DesktopWindow window(services);
        QTemporaryFile errors;
        QVERIFY(errors.open());
        // The redirection is done on the file descriptor, so it catches the text whichever way it
        // is written to stderr. No check may stand between here and the second dup2: a failing
        // QVERIFY returns at once and would leave the rest of the run writing to the temporary
        // file.
        const int savedStderr = ::dup(STDERR_FILENO);
        ::dup2(errors.handle(), STDERR_FILENO);
        await(window.init());
        // Text still in the stdio buffer has to go out while the descriptor points at the file.
        // Flushed after the switch back, it would land on the real stderr and be missing from the
        // comparison.
        std::fflush(stderr);
        ::dup2(savedStderr, STDERR_FILENO);
        ::close(savedStderr);

        QCOMPARE(ends, QList<int>{1});
        QCOMPARE(shown.size(), qsizetype(1));
        QVERIFY2(shown.first().startsWith(u"raVIK cannot start because it cannot write to its data folder: "),
                 qPrintable(shown.first()));
        QVERIFY2(shown.first().contains(lock.path() + QStringLiteral(": Read-only file system")),
                 qPrintable(shown.first()));
        // A duplicated descriptor shares its file offset with the original, so the writes have
        // left the offset at the end of the file. Without the seek, reading would return nothing.
        QVERIFY(errors.seek(0));
        // An exact match: stderr carries the text of the box and one newline, and nothing else.
        QCOMPARE(QString::fromLocal8Bit(errors.readAll()), shown.first() + u'\n');
        QVERIFY(!lock.held());
    }

    void showAndHide() {
        // The pause a hide asks for stays pending while the test looks, however slow the machine.
        render().setPauseWait(std::chrono::hours(1));
        // Runs on a failed check as well. The call is cancelled first and the normal delay put
        // back after it, or the hour-long wait would stay behind in the shared throttler and
        // renderer for the tests that follow.
        const auto restore = qScopeGuard([] {
            throttler().cancel();
            render().setPauseWait(Render::pauseDelay);
        });
        DesktopWindow::Services services;
        services.render = &render();
        DesktopWindow window(services);
        FakeWindowService service;
        window.attach(&service);
        // Set only after attach(), which restores a minimised window itself. This way the restore
        // call recorded below can only come from show().
        service.minimizedFlag = true;
        await(window.show());
        QCOMPARE(service.calls, (QStringList{QStringLiteral("restore"), QStringLiteral("show"),
                                             QStringLiteral("focus"), QStringLiteral("skipTaskbar 0")}));
        QVERIFY(QCoro::waitFor(window.isVisible()));
        // Emptied so that the next comparison holds the calls of hide() alone.
        service.calls.clear();
        await(window.hide());
        QCOMPARE(service.calls, (QStringList{QStringLiteral("hide"), QStringLiteral("skipTaskbar 1")}));
        QVERIFY(throttler().isPending(FunctionTag::renderPause));
        QVERIFY(!QCoro::waitFor(window.isVisible()));
        // Showing again has to withdraw the pause that hide() asked for. Otherwise a visible
        // window would stop drawing when the wait ends.
        await(window.show());
        QVERIFY(!throttler().isPending(FunctionTag::renderPause));
    }

    // The fake window emits its events directly and the test reads what the manager made of them:
    // the geometry in the state, the pending pause in the throttler and the actions in the list of
    // calls. That list builds up over the whole test, so the order of the sections matters.
    void windowEvents() {
        FakeWindowService window;
        RecordingAutoLaunch autoLaunch;
        WindowExtManager ext;
        QStringList calls;
        WindowManager::Actions actions;
        actions.savePreferencesDebounce = [&calls] { calls << QStringLiteral("savePreferencesDebounce"); };
        actions.handleBackOrExit = [&calls]() -> QCoro::Task<> {
            calls << QStringLiteral("handleBackOrExit");
            co_return;
        };
        actions.handleExit = [&calls]() -> QCoro::Task<> {
            calls << QStringLiteral("handleExit");
            co_return;
        };
        // Held by pointer so that the test can destroy the manager halfway and then check that a
        // late method call no longer reaches its actions.
        auto manager = std::make_unique<WindowManager>(*m_hub, &window, &render(), &autoLaunch, ext, actions);

        // A move stores the position only, so the width and height stay at 0, although the window
        // already reports 600x900.
        window.geometry = QRect(30, 40, 600, 900);
        Q_EMIT window.moved();
        QCOMPARE(m_state->config().windowProps, saved(30.0, 40.0, 0, 0));
        // The position changes here as well, but a resize stores the size only: the state keeps
        // 30,40 and takes 500x700.
        window.geometry = QRect(70, 80, 500, 700);
        Q_EMIT window.resized();
        QCOMPARE(m_state->config().windowProps, saved(30.0, 40.0, 500, 700));

        Q_EMIT window.minimized();
        // The list holds a single entry after a move, a resize and a minimise, so the first two
        // did not ask for a save. Only minimising did.
        QCOMPARE(calls, QStringList{QStringLiteral("savePreferencesDebounce")});
        QVERIFY(throttler().isPending(FunctionTag::renderPause));
        Q_EMIT window.restored();
        QVERIFY(!throttler().isPending(FunctionTag::renderPause));
        // Asks for a pause again, so that the focus event has one to cancel and its check does not
        // pass merely because nothing was pending.
        render().pause();
        Q_EMIT window.focused();
        QVERIFY(!throttler().isPending(FunctionTag::renderPause));

        // Closing goes to handleBackOrExit and shouldTerminate to handleExit. taskbarCreated is
        // sent between them and must add no entry.
        Q_EMIT window.closeRequested();
        ext.handleMethodCall(QStringLiteral("taskbarCreated"));
        ext.handleMethodCall(QStringLiteral("shouldTerminate"));
        // Skips the save request already checked above.
        QCOMPARE(calls.mid(1),
                 (QStringList{QStringLiteral("handleBackOrExit"), QStringLiteral("handleExit")}));

        // Start at login follows the setting 600 ms after its last change, only on a change.
        for (const bool on : {true, false, true})
            m_hub->appSettingProvider().update([on](AppSettingProps s) {
                s.autoLaunch = on;
                return s;
            });
        // Nothing may have been asked for yet, since the wait has only just begun. The three
        // changes then come out as one request with the last value, true, and not as three.
        QVERIFY(autoLaunch.wished.isEmpty());
        QTRY_COMPARE(autoLaunch.wished, QList<bool>{true});

        // With the manager gone, the same method call must do nothing: the count stays at the
        // three entries for save, close and terminate.
        manager.reset();
        ext.handleMethodCall(QStringLiteral("shouldTerminate"));
        QCOMPARE(calls.size(), 3);
    }

    // Start at login switched from the tray over a read-only or full disk: the entry is not
    // written (or not removed), nothing is left beside it, the log names the system's cause and
    // the window tells the user in the catalogue's words for it, not silence.
    void autoLaunchFailureTold_data() {
        QTest::addColumn<bool>("wanted");
        QTest::addColumn<bool>("readOnly"); // else full
        QTest::addColumn<int>("cause");     // the errno the log names
        QTest::newRow("on, read-only") << true << true << EROFS;
        QTest::newRow("on, full disk") << true << false << ENOSPC;
        QTest::newRow("off, read-only") << false << true << EROFS;
    }
    // Follows one click the whole way. The tray item runs the action, the controller changes the
    // setting, the window manager passes the change on after its delay, the entry cannot be
    // written, and the failure comes back as a log line and a message. None of these steps is
    // called directly by the test.
    void autoLaunchFailureTold() {
        QFETCH(bool, wanted);
        QFETCH(bool, readOnly);
        QFETCH(int, cause);
        fakes::SmallDisk disk(m_home.path() + QStringLiteral("/autostart-disk"), 256);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.why()));
        const FakeShell fakes = FakeShell::install();
        QStringList logged;
        // The sink writes into a local list, so it has to be removed before that list goes. The
        // guard below is declared after the list, so it runs before the list is destroyed.
        commonPrint().setSink([&logged](const Log &log) { logged << log.payload; });
        const auto dropSink = qScopeGuard([] { commonPrint().setSink({}); });
        XdgAutoLaunch launch(disk.folder(), QStringLiteral("/opt/ravik"));
        const QString folder = disk.folder() + QStringLiteral("/autostart");
        QVERIFY(QDir().mkpath(folder));
        // To be switched off, the entry must exist and the setting must be on. Both are prepared
        // here, while the disk still accepts writes.
        if (!wanted) {
            QVERIFY(launch.enable().ok());
            m_hub->appSettingProvider().update([](AppSettingProps s) {
                s.autoLaunch = true;
                return s;
            });
        }
        // Hidden and system files are included, so a temporary file left by a failed write would
        // show up in the second listing. The first one is taken before the disk stops accepting
        // writes.
        const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        QVERIFY(readOnly ? disk.setReadOnly(true) : disk.fill());
        // Declared after the disk, so it makes the disk writable again before the disk object
        // itself is destroyed, also when a check fails.
        const auto writable = qScopeGuard([&disk] { disk.setReadOnly(false); });

        testing::CoreLinkFixture link;
        AppController controller(*m_state, *link.controller,
                                 {.hub = m_hub.get(), .profiles = {}, .system = quietSystem()});
        FakeWindowService window;
        WindowExtManager ext;
        WindowManager manager(*m_hub, &window, &render(), &launch, ext, {});
        FakeTrayService service;
        TrayActions actions;
        actions.updateAutoLaunch = [&controller] { controller.updateAutoLaunch(); };
        DesktopTray tray(service, actions, QStringLiteral("/opt/ravik"));
        TrayManager trayManager(*m_hub, tray, &render(), {[] {}, [] {}});
        TrayState state;
        // The tray shows the state before the click, which is the opposite of what the row wants.
        state.autoLaunch = !wanted;
        await(tray.update(state));
        const auto item =
            std::find_if(service.items.cbegin(), service.items.cend(),
                         [](const TrayMenuItem &i) { return i.label == appLocalizations().autoLaunch(); });
        QVERIFY(item != service.items.cend());
        Q_EMIT service.menuItemClicked(item->id);
        // The setting takes the new value at once. That the entry cannot be written only comes out
        // later, after the delay.
        QCOMPARE(m_state->config().appSetting.autoLaunch, wanted);

        const QString told =
            readOnly ? appLocalizations().folderNotWritable(folder) : appLocalizations().diskFull(folder);
        // The polling spans the delay before the entry is tried. Exactly one message is expected,
        // since the user should be told once per failure.
        QTRY_COMPARE(fakes.messages->shown.size(), qsizetype(1));
        QCOMPARE(fakes.messages->shown.first().text, told);
        const QString why = QString::fromLocal8Bit(std::strerror(cause));
        QVERIFY2(std::any_of(logged.cbegin(), logged.cend(),
                             [&why](const QString &line) {
                                 return line.contains(u"start at login not") && line.contains(why);
                             }),
                 qPrintable(logged.join(u'\n')));
        // The entry is still in its old state: absent when switching on failed, present when
        // switching off failed.
        QCOMPARE(launch.isEnable(), !wanted);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), before);
    }

    // Drawing stops 5 s after the first request, only while the window is hidden or
    // minimised; a resume in between cancels it. The wait is held long wherever the test looks at
    // what goes on before it ends.
    void renderPausing() {
        using namespace std::chrono_literals;
        Render r;
        bool hidden = false;
        int frames = 0;
        r.setCanPause([&hidden] { return hidden; });
        r.setRequestFrame([&frames] { ++frames; });
        // The pending call lives in the shared throttler, not in the local renderer. Declared
        // after the renderer, the guard cancels it while the renderer still exists.
        const auto dropPending = qScopeGuard([] { throttler().cancel(); });

        // This call makes the decision at once, without the wait, so it shows that the callback
        // alone keeps a visible window drawing.
        r._pause();
        QVERIFY(!r.paused()); // a visible window keeps drawing
        hidden = true;
        // Started before the request, so the time it shows is at least what the wait has used up.
        // After 3 ms, for instance, the remainder must lie between 5000 - 3 - 1 = 4996 ms and 5000
        // ms, the extra 1 ms being for rounding. A slow machine widens the range and does not fail
        // the test.
        QElapsedTimer sinceRequest;
        sinceRequest.start();
        r.pause();
        const std::chrono::milliseconds left = throttler().remainingTime(FunctionTag::renderPause);
        QVERIFY2(left <= Render::pauseDelay &&
                     left >= Render::pauseDelay - std::chrono::milliseconds(sinceRequest.elapsed()) - 1ms,
                 qPrintable(QString::number(left.count())));
        r.resume();

        r.setPauseWait(1h);
        r.pause();
        // Lets 200 ms of the hour pass first. If the second request restarted the wait, the
        // remainder would jump back to nearly the full hour, above the limit of 1h - 150ms checked
        // next.
        QTRY_VERIFY(throttler().remainingTime(FunctionTag::renderPause) <= 1h - 200ms);
        r.pause(); // does not extend the wait
        QVERIFY(throttler().remainingTime(FunctionTag::renderPause) < 1h - 150ms);
        r.resume();
        QVERIFY(!throttler().isPending(FunctionTag::renderPause));
        QVERIFY(!r.paused());
        // No frame was requested, because drawing had never stopped. A frame is needed only to
        // start it again after a real pause.
        QCOMPARE(frames, 0);

        // A wait that ends stops the drawing, once.
        r.setPauseWait(1ms);
        QSignalSpy changes(&r, &Render::pausedChanged);
        r.pause();
        QTRY_VERIFY(r.paused());
        // Already paused, so the second call must not announce the change again. The spy stays at
        // one signal.
        r._pause();
        QCOMPARE(changes.size(), 1);
        // The long wait has to be set before active(), which resumes and asks for the next pause
        // in one go. With 1 ms left in force, drawing could have stopped again before the checks.
        r.setPauseWait(1h);
        r.active();
        QVERIFY(!r.paused());
        QCOMPARE(frames, 1);
        QVERIFY(throttler().isPending(FunctionTag::renderPause));
        r.resume();
    }

    void trayMenu() {
        TrayState state;
        state.port = 7890;
        state.mode = Mode::global;
        state.autoLaunch = true;
        // While stopped, the menu has no TUN or system proxy row: they appear only in the second
        // list, after isStart is set. The start row changes from "Start" to "Stop" with it.
        QCOMPARE(
            rows(buildTrayMenu(state, {})),
            (QStringList{QStringLiteral("Show"), QStringLiteral("Start"), QStringLiteral("-"),
                         QStringLiteral("Rule ( )"), QStringLiteral("Global (o)"),
                         QStringLiteral("Direct ( )"), QStringLiteral("-"), QStringLiteral("Auto launch [x]"),
                         QStringLiteral("Copying environment variables"), QStringLiteral("-"),
                         QStringLiteral("Exit")}));
        state.isStart = true;
        state.tunEnable = true;
        state.systemProxy = false;
        const QList<TrayMenuItem> running = buildTrayMenu(state, {});
        QCOMPARE(
            rows(running),
            (QStringList{QStringLiteral("Show"), QStringLiteral("Stop"), QStringLiteral("-"),
                         QStringLiteral("Rule ( )"), QStringLiteral("Global (o)"),
                         QStringLiteral("Direct ( )"), QStringLiteral("-"), QStringLiteral("TUN [x]"),
                         QStringLiteral("System proxy [ ]"), QStringLiteral("-"),
                         QStringLiteral("Auto launch [x]"), QStringLiteral("Copying environment variables"),
                         QStringLiteral("-"), QStringLiteral("Exit")}));
        // Clicks come back by identifier, so two rows sharing one could not be told apart. The
        // separators count too, hence the comparison with the full number of rows.
        QSet<QString> ids;
        for (const TrayMenuItem &item : running) {
            ids.insert(item.id);
            // Works in both directions: separators are disabled and no other row is.
            QCOMPARE(item.disabled, item.kind == TrayMenuItem::Kind::separator);
        }
        QCOMPARE(ids.size(), running.size());

        QCOMPARE(trayIconPath(false, true), QStringLiteral("assets/images/icon/status_1.ico"));
        QCOMPARE(trayIconPath(true, false), QStringLiteral("assets/images/icon/status_2.ico"));
        QCOMPARE(trayIconPath(true, true), QStringLiteral("assets/images/icon/status_3.ico"));
        QCOMPARE(environmentCommand(7890), QStringLiteral("export all_proxy=http://127.0.0.1:7890"));
    }

    // Each row runs its action; the click also resumes drawing for 5 s and puts the menu back.
    void trayClicks() {
        QStringList calls;
        TrayActions actions;
        actions.show = [&calls] { calls << QStringLiteral("show"); };
        actions.updateStart = [&calls] { calls << QStringLiteral("updateStart"); };
        actions.changeMode = [&calls](Mode m) { calls << QStringLiteral("changeMode %1").arg(int(m)); };
        actions.updateTun = [&calls] { calls << QStringLiteral("updateTun"); };
        actions.updateSystemProxy = [&calls] { calls << QStringLiteral("updateSystemProxy"); };
        actions.updateAutoLaunch = [&calls] { calls << QStringLiteral("updateAutoLaunch"); };
        actions.copyEnv = [&calls](qint64 port) { calls << QStringLiteral("copyEnv %1").arg(port); };
        actions.exit = [&calls] { calls << QStringLiteral("exit"); };
        FakeTrayService service;
        DesktopTray tray(service, actions, QStringLiteral("/opt/ravik"));
        // The tray's own actions and the manager's callbacks go to separate lists, so a click that
        // took the wrong path would be noticed.
        QStringList managerCalls;
        TrayManager manager(*m_hub, tray, &render(),
                            {[&managerCalls] { managerCalls << QStringLiteral("show"); },
                             [&managerCalls] { managerCalls << QStringLiteral("updateTray"); }});

        TrayState state;
        state.isStart = true;
        state.port = 7891;
        await(tray.update(state));
        QCOMPARE(service.icon, QStringLiteral("/opt/ravik/assets/images/icon/status_2.ico"));
        QCOMPARE(service.toolTip, QStringLiteral("raVIK"));
        // Ten rows that act and four separators. The separators are clicked too in the loop below,
        // yet only ten calls may come out of it.
        QCOMPARE(service.items.size(), 14);
        // A click may republish the menu, so the rows clicked are a copy of the first one.
        const QList<TrayMenuItem> rows = service.items;
        for (const TrayMenuItem &item : rows)
            Q_EMIT service.menuItemClicked(item.id);
        QCOMPARE(calls, (QStringList{QStringLiteral("show"), QStringLiteral("updateStart"),
                                     QStringLiteral("changeMode 0"), QStringLiteral("changeMode 1"),
                                     QStringLiteral("changeMode 2"), QStringLiteral("updateTun"),
                                     QStringLiteral("updateSystemProxy"), QStringLiteral("updateAutoLaunch"),
                                     QStringLiteral("copyEnv 7891"), QStringLiteral("exit")}));
        QVERIFY(throttler().isPending(FunctionTag::renderPause));
        // The menu was published again after the first time, which is how a click puts it back.
        QVERIFY(service.menus > 1);
        Q_EMIT service.menuItemClicked(QStringLiteral("no such id"));
        QCOMPARE(calls.size(), 10);

        // The left button goes through the manager's callback to show the window. The right one
        // opens the menu on the service and leaves no entry in the list.
        Q_EMIT service.leftMouseDown();
        Q_EMIT service.rightMouseDown();
        QCOMPARE(managerCalls, QStringList{QStringLiteral("show")});
        QCOMPARE(service.popUps, 1);

        // Any change of the tray state, shown or not, rebuilds the tray; the same value does not.
        m_hub->patchClashConfigProvider().update([](ClashConfig c) {
            c.mode = Mode::direct;
            return c;
        });
        m_hub->appSettingProvider().update([](AppSettingProps s) {
            s.locale = QStringLiteral("ru");
            return s;
        });
        // Returns the same value, so it must not count: the two real changes above, the mode and
        // the locale, account for both updates.
        m_hub->patchClashConfigProvider().update([](ClashConfig c) { return c; });
        QCOMPARE(managerCalls.count(QStringLiteral("updateTray")), 2);
    }

    void hotKeys() {
        FakeHotKeyService service;
        QStringList fired;
        HotKeyManager::Actions actions;
        actions.updateStart = [&fired] { fired << QStringLiteral("start"); };
        actions.updateVisible = [&fired] { fired << QStringLiteral("view"); };
        actions.updateMode = [&fired] { fired << QStringLiteral("mode"); };
        actions.updateSystemProxy = [&fired] { fired << QStringLiteral("proxy"); };
        actions.updateTun = [&fired] { fired << QStringLiteral("tun"); };
        // Five bindings for five cases. Mode has a key without modifiers and tun has modifiers
        // without a key, so neither is offered to the system. The other three are.
        m_hub->hotKeyActionsProvider().setValue(
            {binding(HotAction::view, 0x70004, {KeyboardModifier::control, KeyboardModifier::alt}),
             binding(HotAction::mode, 0x70005, {}),
             binding(HotAction::tun, std::nullopt, {KeyboardModifier::shift}),
             binding(HotAction::proxy, 0x70006, {KeyboardModifier::meta}),
             binding(HotAction::start, 0x70007, {KeyboardModifier::shift})});
        // Set before the manager exists, because constructing it already starts the registration.
        service.refuse = {0x70006};
        HotKeyManager manager(*m_hub, service, actions);
        QTRY_VERIFY(!manager.updating());
        // The keys are printed in decimal: 0x70004 is 458756, and 0x70006 and 0x70007 are 458758
        // and 458759. The refused key is tried but not kept, and the one after it is still
        // registered, which leaves two of three.
        QCOMPARE(service.calls,
                 (QStringList{QStringLiteral("unregisterAll"), QStringLiteral("register 458756"),
                              QStringLiteral("register 458758"), QStringLiteral("register 458759")}));
        QCOMPARE(service.registered.size(), 2);
        QCOMPARE(service.registered.first().modifiers,
                 (QList<KeyboardModifier>{KeyboardModifier::control, KeyboardModifier::alt}));
        service.press(0x70004);
        service.press(0x70007);
        QCOMPARE(fired, (QStringList{QStringLiteral("view"), QStringLiteral("start")}));

        // An equal list registers nothing again; a changed one all, under new identifiers.
        const QString firstId = service.registered.first().identifier;
        service.calls.clear();
        m_hub->hotKeyActionsProvider().setValue(QList<HotKeyAction>(m_hub->hotKeyActionsProvider().value()));
        QCOMPARE(service.calls, QStringList());
        QList<HotKeyAction> changed = m_hub->hotKeyActionsProvider().value();
        // Index 4 is the start binding. Key 0x70006 is still refused, so two registrations remain
        // after the change, as before.
        changed[4].key = 0x70008;
        m_hub->hotKeyActionsProvider().setValue(changed);
        QTRY_VERIFY(!manager.updating());
        QCOMPARE(service.registered.size(), 2);
        QVERIFY(service.registered.first().identifier != firstId);

        // Overlapping updates while the system is slow: the newest list alone stays.
        service.stall = true;
        // This list is overtaken by the next one before its calls can finish. Its key 0x70009 must
        // not be left registered at the end.
        m_hub->hotKeyActionsProvider().setValue({binding(HotAction::mode, 0x70009, {KeyboardModifier::alt})});
        m_hub->hotKeyActionsProvider().setValue({binding(HotAction::tun, 0x7000A, {KeyboardModifier::alt})});
        // One release is not enough, because finishing a held call can lead to further calls that
        // are held in turn. Each poll therefore releases again until the manager has settled, for
        // at most 10 s.
        QVERIFY(QTest::qWaitFor(
            [&] {
                service.release();
                return !manager.updating();
            },
            10000));
        QCOMPARE(service.registered.size(), 1);
        QCOMPARE(service.registered.first().key, 0x7000A);

        service.stall = false;
        // An empty list has to remove what was registered, not be passed over as nothing to do.
        m_hub->hotKeyActionsProvider().setValue({});
        QTRY_VERIFY(!manager.updating());
        QVERIFY(service.registered.isEmpty());
    }

    // From launch to exit: the launch stops, every change sends one call, never a stop between
    // two starts.
    void proxyCalls() {
        FakeProxyPlugin proxy;
        ProxyManager manager(*m_hub, proxy);
        QCOMPARE(proxy.calls, QStringList{QStringLiteral("StopProxy")});
        // The launch's stop has already been sent by the constructor, so this is the first call
        // that can start the proxy.
        setRunning(true);
        const QString bypass = m_state->config().networkProps.bypassDomain.join(u',');
        // Makes sure the bypass text in the expected calls is not empty. Otherwise a start that
        // dropped the list would pass unnoticed.
        QVERIFY(!bypass.isEmpty());
        updateNetwork([](NetworkProps &n) { n.systemProxy = false; });
        updateNetwork([](NetworkProps &n) { n.systemProxy = true; });
        m_hub->patchClashConfigProvider().update([](ClashConfig c) {
            c.mixedPort = 7899;
            return c;
        });
        setRunning(false);
        updateNetwork([](NetworkProps &n) { n.bypassDomain = {QStringLiteral("*.lan")}; });
        // In order: the launch, running, system proxy off, on again, the new port, stopped, and
        // the bypass change while stopped. The port change is a second StartProxy straight after
        // the first, with no stop between, so the desktop is not left without its proxy for a
        // moment.
        QCOMPARE(proxy.calls,
                 (QStringList{QStringLiteral("StopProxy"), QStringLiteral("StartProxy 7890 ") + bypass,
                              QStringLiteral("StopProxy"), QStringLiteral("StartProxy 7890 ") + bypass,
                              QStringLiteral("StartProxy 7899 ") + bypass, QStringLiteral("StopProxy"),
                              QStringLiteral("StopProxy")}));
    }

    // The plug-in's two calls, as the proxy manager and the exit path make them.
    static bool startProxy(DesktopProxyPlugin &plugin, qint64 port, const QStringList &bypass) {
        // An empty answer counts as a failure, so the checks on the result cover both a refused
        // call and one that was not answered.
        return QCoro::waitFor(plugin.startProxy(port, bypass)).value_or(false);
    }
    static bool stopProxy(DesktopProxyPlugin &plugin) {
        return QCoro::waitFor(plugin.stopProxy()).value_or(false);
    }

    // What a start replaces comes back on stop, unless the user pointed it elsewhere in between; a run
    // that ended abruptly is mended by the next launch's stop.
    void proxyRestore() {
        ProxySettings user;
        user.mode = QStringLiteral("auto");
        user.ignoreHosts = {QStringLiteral("localhost")};
        user.httpHost = QStringLiteral("corp-proxy");
        user.httpPort = 3128;
        // Shared, because several stores work on the same desktop: the one in this plug-in and,
        // further down, the one standing for the next process.
        auto desktop = std::make_shared<MemoryDesktop>(user);
        const QString record = m_home.path() + QStringLiteral("/proxy/system_proxy.json");

        DesktopProxyPlugin plugin(std::make_unique<MemoryProxyStore>(desktop), record);
        QVERIFY(stopProxy(plugin)); // the launch: nothing of ours, nothing touched
        QCOMPARE(desktop->writes(), 0);
        QVERIFY(startProxy(plugin, 7890, {QStringLiteral("*.lan")}));
        QCOMPARE(desktop->settings(), DesktopProxyPlugin::settingsFor(7890, {QStringLiteral("*.lan")}));
        QCOMPARE(desktop->settings().socksPort, 7890);
        QVERIFY(QFile::exists(record));
        QVERIFY(startProxy(plugin, 7891, {})); // a new port over our own keeps the user's original
        QVERIFY(stopProxy(plugin));
        QCOMPARE(desktop->settings(), user);
        QVERIFY(!QFile::exists(record));

        // Pointed elsewhere by the user while running: left alone. Only other servers count as
        // that: a mode that reads otherwise with the client's servers in place is restored.
        QVERIFY(startProxy(plugin, 7890, {}));
        // Starts from the client's own settings and changes just the HTTP server, so that one
        // difference is what tells the stop to leave the desktop alone.
        ProxySettings changed = desktop->settings();
        changed.httpHost = QStringLiteral("other-proxy");
        desktop->set(changed);
        QVERIFY(stopProxy(plugin));
        QCOMPARE(desktop->settings(), changed);
        desktop->set(user);
        QVERIFY(startProxy(plugin, 7890, {}));
        ProxySettings modeOnly = desktop->settings();
        modeOnly.mode = QStringLiteral("none");
        desktop->set(modeOnly);
        QVERIFY(stopProxy(plugin));
        QCOMPARE(desktop->settings(), user);

        // A crash after the start: the next process's first stop restores.
        desktop->set(user);
        QVERIFY(startProxy(plugin, 7890, {}));
        // A new plug-in object knows nothing of the start made by the first one. It shares only
        // the desktop and the record's path, so what it restores has to come from the record on
        // disk.
        DesktopProxyPlugin next(std::make_unique<MemoryProxyStore>(desktop), record);
        QVERIFY(stopProxy(next));
        QCOMPARE(desktop->settings(), user);

        // Port 0 is refused before anything is written, so the user's settings stay in place.
        QVERIFY(!startProxy(plugin, 0, {}));
        QCOMPARE(desktop->settings(), user);
    }

    // A stop soon after a start, through the proxy manager as the proxy state changes (a connect
    // and a disconnect at once, a core lost as soon as it started): the stop comes after the
    // start, and the desktop ends as it was before the connect, and after the quit's stop too.
    void proxyQuickStop_data() {
        QTest::addColumn<int>("afterMs"); // -1: in the same turn of the event loop
        QTest::newRow("at once") << -1;
        // The delays spread the stop over the moments in which the start may still be at work,
        // from the next turn of the event loop to 50 ms later.
        for (const int ms : {0, 5, 10, 20, 50})
            QTest::newRow(qPrintable(QStringLiteral("%1 ms later").arg(ms))) << ms;
    }
    void proxyQuickStop() {
        QFETCH(int, afterMs);
        ProxySettings user;
        user.mode = QStringLiteral("none");
        user.ignoreHosts = {QStringLiteral("intranet")};
        user.httpHost = QStringLiteral("corp-proxy");
        user.httpPort = 3128;
        auto desktop = std::make_shared<MemoryDesktop>(user);
        const QString record = m_home.path() + QStringLiteral("/quick/system_proxy.json");
        DesktopProxyPlugin plugin(std::make_unique<MemoryProxyStore>(desktop), record);
        ProxyManager manager(*m_hub, plugin);
        setRunning(true);
        // Without a timer the stop is asked for before the event loop has run again, so the start
        // may not have written anything yet. The stop has to wait for it: done first, it would
        // find nothing to restore and the start would then leave the proxy set.
        if (afterMs < 0)
            setRunning(false);
        else
            QTimer::singleShot(afterMs, this, [this] { setRunning(false); });
        // The start's write, then the stop's.
        QTRY_COMPARE(desktop->writes(), 2);
        QCOMPARE(desktop->settings(), user);
        QVERIFY(!QFile::exists(record));
        // Nothing of the client's is in place any more, so this stop must succeed without a third
        // write.
        QVERIFY(stopProxy(plugin)); // the quit's
        QCOMPARE(desktop->settings(), user);
        QCOMPARE(desktop->writes(), 2);
    }

    // A record the disk does not take (full, or made read-only while running), or one left empty
    // by an earlier run, does not stop the stop from putting back what the start replaced.
    void proxyRestoreWithoutRecord_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("emptyBefore");
        QTest::newRow("full disk") << false << false;
        QTest::newRow("full disk, empty record") << false << true;
        QTest::newRow("read-only") << true << false;
    }
    void proxyRestoreWithoutRecord() {
        QFETCH(bool, readOnly);
        QFETCH(bool, emptyBefore);
        fakes::SmallDisk disk(m_home.path() + QStringLiteral("/small"));
        if (!disk.mounted())
            QSKIP(qPrintable(disk.why()));
        const QString record = disk.folder() + QStringLiteral("/system_proxy.json");
        // The empty file has to be created before the disk is filled. It stands for a record that
        // exists but holds no settings to restore.
        if (emptyBefore) {
            QFile empty(record);
            QVERIFY(empty.open(QIODevice::WriteOnly));
        }
        QVERIFY(readOnly ? disk.setReadOnly(true) : disk.fill());
        ProxySettings user;
        user.mode = QStringLiteral("manual");
        user.httpHost = QStringLiteral("corp-proxy");
        user.httpPort = 3128;
        auto desktop = std::make_shared<MemoryDesktop>(user);

        DesktopProxyPlugin plugin(std::make_unique<MemoryProxyStore>(desktop), record);
        // The start succeeds although its record cannot be stored. Losing the record must not keep
        // the proxy from being set.
        QVERIFY(startProxy(plugin, 7890, {}));
        QCOMPARE(desktop->settings(), DesktopProxyPlugin::settingsFor(7890, {}));
        // The second start finds the client's own settings on the desktop. With no usable record,
        // the plug-in has to have kept the user's original in memory, or the stop would bring back
        // port 7890.
        QVERIFY(startProxy(plugin, 7891, {}));
        QVERIFY(stopProxy(plugin));
        QCOMPARE(desktop->settings(), user);
        QVERIFY(stopProxy(plugin)); // nothing of ours left to put back
        QCOMPARE(desktop->settings(), user);
    }
};

// Supplies main() with an application object and event loop, which the timers and awaited tasks
// above need. The class with Q_OBJECT is defined in this source and not in a header, so the
// generated moc code has to be included after it.
QTEST_MAIN(TstDesktopShell)
#include "tst_desktop_shell.moc"
