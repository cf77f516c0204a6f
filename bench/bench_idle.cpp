// SPDX-License-Identifier: GPL-3.0-or-later
// What the client costs while nothing happens: the built client (bin/ravik) as a user's desktop
// runs it, against the demo panel and the stand-in core, on an X server of the bench's own
// (Xvfb) with a tray host, a session bus of its own, the desktop's settings service and an
// unlocked keyring, driven with the keyboard and the pointer as a user drives them, each control
// reached where the client reports it (never by counting key presses). In each resting state it
// waits for the state to settle, then takes the CPU time of the client's process (all its
// threads, from /proc) over a fixed window (30 s, or `--seconds N`); the stand-in core's is
// printed beside it. The states, in the order a user meets them:
//   1. signed out: the welcome page of a first start;
//   2. signed in, the dashboard, disconnected: the welcome page's Login button clicked with the
//      pointer where the client reports it, then the login form's fields typed into once the
//      client reports each focused, with the demo account (which imports its subscription); the
//      panel's popup notice closed with Escape;
//   3. connected, the dashboard on screen: connected with the global hotkey Ctrl+Alt+K (the one
//      setting the bench gives the client before its start);
//   4. connected, hidden in the tray: the window closed with Ctrl+W.
// Goal: each state below 0.5 % of a core. Between states 3 and 4 the client is disconnected and
// connected again with the hotkey 210 times (`--cycles N`; 0 for none), the pointer resting in the
// middle of the screen, over the window, each time waiting until the desktop's proxy follows, and
// its resident memory is printed after each cycle once it has rested. Goal: after the warm-up,
// the memory grows by at most 4 KiB a cycle (from 210 cycles). Exits 1 when a goal is missed or
// a state could not be reached or measured.
//
// The dev build's client fetches its configuration from a fixed loopback port: where the system
// allows it, the bench runs in a network namespace of its own, so that a `make run` or another
// bench on the same port does not matter.
#include "fakes/demo_panel.h"
#include "fakes/fake_secret_store.h"
#include "foundation/path.h"
#include "foundation/preferences.h"
#include "resident_memory.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace ravik;

namespace {

constexpr double goalPercent = 0.5;
// What the connect and disconnect cycles may keep, after their warm-up: a kept object or a list
// that grows with each frame the window draws shows as 12 KiB a cycle and more.
constexpr double goalKiBPerCycle = 4.0;
// The windows whose lowest figures are compared (longer than the saw-tooth's tooth), and the
// fewest cycles that leave a warm-up before them.
constexpr int floorWindow = 70;
constexpr int minimumCycles = 3 * floorWindow;
constexpr int settleMs = 10'000;
constexpr const char *insideMark = "RAVIK_BENCH_IDLE_NAMESPACE";

// Keycodes of the X server's default keymap.
constexpr unsigned keyEscape = 9, keyReturn = 36, keyControl = 37, keyShift = 50, keyAlt = 64, keyK = 45,
                   keyW = 25;
// Ctrl+Alt+K as the client keeps it: the USB usage of "k".
constexpr qint64 usageK = 0x7000E;

void fail(const char *what) {
    std::printf("bench_idle: could not measure: %s\n", what);
    std::fflush(stdout);
}

// Runs the event loop for the time given, so that the child processes' pipes are served.
void rest(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitUntil(const std::function<bool()> &done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        rest(100);
    }
    return true;
}

// CPU time of a process, all its threads, user and system, in ms; -1 when it is gone.
double cpuMs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

// The stand-in core among the process's children, or 0.
qint64 corePid(qint64 pid) {
    const QStringList tasks =
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile children(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : children.readAll().split(' ')) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(child.trimmed())));
            if (!child.trimmed().isEmpty() && comm.open(QIODevice::ReadOnly) &&
                comm.readAll().trimmed() == "TarnixCore")
                return child.trimmed().toLongLong();
        }
    }
    return 0;
}

// The loopback interface of a fresh network namespace is down.
bool loopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

// Runs this bench again in a user and network namespace of its own; none when the system does
// not allow one.
std::optional<int> runInOwnNamespace() {
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")});
    if (!probe.waitForFinished(10'000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return std::nullopt;
    QProcess inner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(insideMark), QStringLiteral("1"));
    inner.setProcessEnvironment(environment);
    inner.setProcessChannelMode(QProcess::ForwardedChannels);
    inner.setInputChannelMode(QProcess::ForwardedInputChannel);
    inner.start(QStringLiteral("unshare"),
                QStringList{QStringLiteral("-rn"), QCoreApplication::applicationFilePath()} +
                    QCoreApplication::arguments().mid(1));
    if (!inner.waitForStarted(10'000) || !inner.waitForFinished(-1))
        return 1;
    return inner.exitStatus() == QProcess::NormalExit ? inner.exitCode() : 1;
}

void stopProcess(QProcess &process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(15'000)) {
        process.kill();
        process.waitForFinished(5'000);
    }
}

// The desktop around the client: X server, tray host, session bus, keyring.
class Desktop {
public:
    ~Desktop() {
        if (m_display)
            XCloseDisplay(m_display);
        for (QProcess *process : {&m_tray, &m_keyring, &m_bus, &m_xvfb})
            stopProcess(*process);
    }

    bool start(const QString &root) {
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.remove(QString::fromLatin1(insideMark));
        m_environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        for (const auto &[name, dir] :
             {std::pair{"HOME", "home"}, std::pair{"XDG_CONFIG_HOME", "home/.config"},
              std::pair{"XDG_DATA_HOME", "home/.local/share"}, std::pair{"XDG_CACHE_HOME", "home/.cache"},
              std::pair{"XDG_RUNTIME_DIR", "runtime"}}) {
            const QString path = root + u'/' + QLatin1String(dir);
            QDir().mkpath(path);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            m_environment.insert(QLatin1String(name), path);
        }
        m_home = m_environment.value(QStringLiteral("HOME"));
        // A GNOME session: the client sets the system proxy through the desktop's settings.
        m_environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        m_environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("dconf"));

        // Xvfb picks a free display and names it on the given descriptor.
        m_xvfb.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                      QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (!m_xvfb.waitForStarted(10'000) || !m_xvfb.waitForReadyRead(10'000)) {
            fail("Xvfb did not start");
            return false;
        }
        const QString display = u':' + QString::fromLatin1(m_xvfb.readAllStandardOutput()).trimmed();
        m_environment.insert(QStringLiteral("DISPLAY"), display);
        m_display = XOpenDisplay(display.toLatin1().constData());
        int event = 0, error = 0, major = 0, minor = 0;
        if (!m_display || !XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
            fail("the X server has no test extension");
            return false;
        }

        m_bus.setProcessEnvironment(m_environment);
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address")});
        if (!m_bus.waitForStarted(10'000) || !waitUntil([this] { return m_bus.canReadLine(); }, 10'000)) {
            fail("the session bus did not start");
            return false;
        }
        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                             QString::fromUtf8(m_bus.readLine()).trimmed());

        // A keyring unlocked with the password on its input, as a desktop's login unlocks it.
        m_keyring.setProcessEnvironment(m_environment);
        m_keyring.setStandardOutputFile(QProcess::nullDevice());
        m_keyring.setStandardErrorFile(QProcess::nullDevice());
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--unlock"), QStringLiteral("--components=secrets"),
                         QStringLiteral("--foreground")});
        if (m_keyring.waitForStarted(10'000)) {
            m_keyring.write("bench");
            m_keyring.closeWriteChannel();
        } else {
            std::printf("no gnome-keyring-daemon: the client keeps its sign-in in its private file\n");
        }

        m_tray.setProcessEnvironment(m_environment);
        m_tray.setStandardOutputFile(QProcess::nullDevice());
        m_tray.setStandardErrorFile(QProcess::nullDevice());
        m_tray.start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                      QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                      QStringLiteral("--height"), QStringLiteral("32"), QStringLiteral("--SetDockType"),
                      QStringLiteral("true")});
        if (!m_tray.waitForStarted(10'000)) {
            fail("trayer (the tray host) did not start");
            return false;
        }
        rest(1000);
        return true;
    }

    [[nodiscard]] const QProcessEnvironment &environment() const { return m_environment; }
    [[nodiscard]] const QString &home() const { return m_home; }

    // Presses the keys in order and releases them in reverse, as a user would.
    void press(std::initializer_list<unsigned> keys) {
        for (const unsigned key : keys)
            XTestFakeKeyEvent(m_display, key, True, CurrentTime);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
            XTestFakeKeyEvent(m_display, *it, False, CurrentTime);
        XFlush(m_display);
    }

    // Moves the pointer there and presses its first button (down, or up when `down` is false).
    void pointer(int x, int y, bool down) {
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, down ? True : False, CurrentTime);
        XFlush(m_display);
    }

    // Where the pointer is on the screen.
    QPoint pointerAt() {
        ::Window root = 0, child = 0;
        int x = 0, y = 0, windowX = 0, windowY = 0;
        unsigned mask = 0;
        XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &x, &y, &windowX, &windowY,
                      &mask);
        return {x, y};
    }

    void movePointer(QPoint to) {
        XTestFakeMotionEvent(m_display, -1, to.x(), to.y(), CurrentTime);
        XFlush(m_display);
    }

    // Types ASCII text, with Shift where the keymap wants it.
    bool type(const QString &text) {
        for (const QChar c : text) {
            const KeySym symbol = c.unicode();
            const KeyCode code = XKeysymToKeycode(m_display, symbol);
            if (code == 0)
                return false;
            if (XkbKeycodeToKeysym(m_display, code, 0, 0) == symbol)
                press({code});
            else
                press({keyShift, code});
        }
        return true;
    }

    // Whether a top-level window of the process is on screen.
    bool showsWindow(qint64 pid) {
        const Atom wmPid = XInternAtom(m_display, "_NET_WM_PID", True);
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (wmPid == None ||
            !XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return false;
        bool shown = false;
        for (unsigned i = 0; i < count && !shown; ++i) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char *data = nullptr;
            if (XGetWindowProperty(m_display, children[i], wmPid, 0, 1, False, XA_CARDINAL, &type, &format,
                                   &items, &after, &data) == Success &&
                data) {
                XWindowAttributes attributes{};
                shown = items == 1 && format == 32 &&
                        qint64(*reinterpret_cast<unsigned long *>(data)) == pid &&
                        XGetWindowAttributes(m_display, children[i], &attributes) &&
                        attributes.map_state == IsViewable;
                XFree(data);
            }
        }
        XFree(children);
        return shown;
    }

    // The GNOME proxy mode as the desktop's own tool reads it.
    QString proxyMode() const {
        QProcess gsettings;
        gsettings.setProcessEnvironment(m_environment);
        gsettings.start(
            QStringLiteral("gsettings"),
            {QStringLiteral("get"), QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode")});
        if (!gsettings.waitForFinished(10'000))
            return {};
        return QString::fromUtf8(gsettings.readAllStandardOutput()).trimmed();
    }

private:
    QProcess m_xvfb, m_bus, m_keyring, m_tray;
    ::Display *m_display = nullptr;
    QProcessEnvironment m_environment;
    QString m_home;
};

class Client {
public:
    ~Client() { stop(); }

    // Starts the client and waits for its first frame.
    bool start(const Desktop &desktop) {
        QProcessEnvironment environment = desktop.environment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("RAVIK_REPORT_FIRST_FRAME"), QStringLiteral("1"));
        m_log = desktop.home() + QStringLiteral("/client.log");
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_log);
        m_process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/ravik"), {});
        if (!m_process.waitForStarted(10'000))
            return false;
        return waitUntil(
            [this] {
                QFile log(m_log);
                return m_process.state() == QProcess::Running && log.open(QIODevice::ReadOnly) &&
                       log.readAll().contains("first-frame");
            },
            60'000);
    }

    // What the client printed so far (with RAVIK_REPORT_FIRST_FRAME: its first frame, where the
    // welcome page's buttons are, each press they take, each move of the keyboard focus).
    [[nodiscard]] QByteArray output() const {
        QFile log(m_log);
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }
    // Whether the client printed `line` (whole) at or after the byte `from` of its output.
    [[nodiscard]] bool printed(const QByteArray &line, qsizetype from = 0) const {
        const QByteArray out = output();
        for (qsizetype at = out.indexOf(line, from); at >= 0; at = out.indexOf(line, at + 1))
            if ((at == 0 || out.at(at - 1) == '\n') && out.mid(at + line.size(), 1) == "\n")
                return true;
        return false;
    }

    void stop() { stopProcess(m_process); }
    [[nodiscard]] qint64 pid() const { return m_process.processId(); }
    [[nodiscard]] bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
    QString m_log;
};

// Lets the state settle, measures the client over the window and prints one line; false when the
// goal is missed or the client is gone.
bool measure(const Client &client, const char *state, int windowMs) {
    rest(settleMs);
    const qint64 pid = client.pid();
    const qint64 core = corePid(pid);
    const double clientBefore = cpuMs(pid);
    const double coreBefore = core > 0 ? cpuMs(core) : 0;
    QElapsedTimer clock;
    clock.start();
    rest(windowMs);
    const double wallMs = double(clock.nsecsElapsed()) / 1e6;
    const double clientAfter = cpuMs(pid);
    const double coreAfter = core > 0 ? cpuMs(core) : 0;
    if (!client.running() || clientBefore < 0 || clientAfter < 0) {
        fail("the client ended while it was measured");
        return false;
    }
    const double share = 100.0 * (clientAfter - clientBefore) / wallMs;
    const bool passed = share < goalPercent;
    std::printf("%-36s client %6.1f ms CPU = %5.2f %% of a core (goal < %.2f %%; the core %5.2f %%): %s\n",
                state, clientAfter - clientBefore, share, goalPercent,
                100.0 * (coreAfter - coreBefore) / wallMs, passed ? "pass" : "FAIL");
    std::fflush(stdout);
    return passed;
}

// Disconnects and connects again with the hotkey `cycles` times, each press waiting for the
// desktop's proxy to follow; prints the client's resident memory after each cycle, read once it
// has rested for a second, and what the cycles kept. The memory climbs in a saw-tooth (something
// gives back about 0.7 MiB every 45 to 60 cycles), so a cycle's figure says little: what is kept
// shows in the lowest figure of the last `floorWindow` cycles against the lowest of the
// `floorWindow` cycles before them, each window longer than a tooth; the cycles before those are
// the warm-up (the first connects' caches, the log filling). False when a press was not followed
// (none), or whether the memory grew by no more than the goal a cycle.
std::optional<bool> cycleConnection(Desktop &desktop, const Client &client, int cycles) {
    std::vector<double> resident;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        for (const QString &mode : {QStringLiteral("'none'"), QStringLiteral("'manual'")}) {
            desktop.press({keyControl, keyAlt, keyK});
            if (!waitUntil([&desktop, &mode] { return desktop.proxyMode() == mode; }, 60'000)) {
                fail("the hotkey's connect or disconnect was not followed by the desktop's proxy");
                return std::nullopt;
            }
        }
        rest(1000);
        resident.push_back(bench::residentMiB(QString::number(client.pid())));
        if (resident.back() < 0) {
            fail("the client ended while it was cycled");
            return std::nullopt;
        }
    }
    std::printf("resident memory after each disconnect and connect, MiB:");
    for (const double mib : resident)
        std::printf(" %.1f", mib);
    std::printf("\n");
    for (const int at : {1, 20, 50, 100, 200, 300})
        if (at <= cycles)
            std::printf("after cycle %d: %.1f MiB\n", at, resident.at(std::size_t(at - 1)));
    if (cycles < minimumCycles) {
        std::printf("%d cycles by the hotkey: too few to tell what they keep (goal from %d)\n", cycles,
                    minimumCycles);
        std::fflush(stdout);
        return true;
    }
    const auto later = resident.end() - floorWindow;
    const double before = *std::min_element(later - floorWindow, later);
    const double last = *std::min_element(later, resident.end());
    const double perCycle = (last - before) * 1024.0 / double(floorWindow);
    const bool passed = perCycle <= goalKiBPerCycle;
    std::printf("%d cycles by the hotkey: the lowest %.1f MiB over cycles %d-%d, %.1f over the last %d, "
                "%+.1f KiB a cycle (goal <= %.1f): %s\n",
                cycles, before, cycles - 2 * floorWindow + 1, cycles - floorWindow, last, floorWindow,
                perCycle, goalKiBPerCycle, passed ? "pass" : "FAIL");
    std::fflush(stdout);
    return passed;
}

// The client's folder in the home: where it keeps its preferences and profiles.
QString clientData(const Desktop &desktop) {
    return desktop.environment().value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/raVIK");
}

// The one setting given before the first start: Ctrl+Alt+K connects and disconnects.
bool bindConnectKey(const Desktop &desktop) {
    QDir().mkpath(clientData(desktop));
    fakes::FakeSecretStore secrets;
    Preferences preferences(clientData(desktop) + u'/' + QLatin1String(AppPath::preferencesFileName),
                            secrets);
    Config config;
    HotKeyAction connect;
    connect.action = HotAction::start;
    connect.key = usageK;
    connect.modifiers.insert(KeyboardModifier::control);
    connect.modifiers.insert(KeyboardModifier::alt);
    config.hotKeyActions = {connect};
    return QCoro::waitFor(preferences.saveConfig(config)).ok();
}

// Types `text` into the field named `field` once the client reports it focused, then Return.
bool typeInto(Desktop &desktop, const Client &client, const QByteArray &field, const QString &text,
              qsizetype from) {
    if (!waitUntil([&] { return client.printed("focus " + field, from); }, 30'000)) {
        std::printf("bench_idle: the login form's %s never took the keyboard\n", field.constData());
        return false;
    }
    if (!desktop.type(text))
        return false;
    desktop.press({keyReturn});
    return true;
}

// The welcome page's Login button, clicked where the client reports it on screen, then the login
// form's e-mail and password, each typed once its field has the keyboard and ended with Return
// (the password's Return signs in). The pointer goes back where it was.
bool signIn(Desktop &desktop, const Client &client) {
    // "welcome-buttons X1 Y1 X2 Y2": the centres of Login and Register.
    QList<int> login;
    const bool reported = waitUntil(
        [&] {
            const QByteArray out = client.output();
            const qsizetype at = out.indexOf("welcome-buttons ");
            const qsizetype end = at < 0 ? -1 : out.indexOf('\n', at);
            if (end < 0)
                return false;
            const QList<QByteArray> numbers = out.mid(at, end - at).split(' ').mid(1);
            for (const QByteArray &number : numbers.mid(0, 2))
                login << number.toInt();
            return true;
        },
        30'000);
    if (!reported || login.size() != 2) {
        std::printf("bench_idle: the client never reported the welcome page's Login button\n");
        return false;
    }
    const QPoint pointerWas = desktop.pointerAt();
    const qsizetype pressFrom = client.output().size();
    desktop.pointer(login[0], login[1], true);
    const bool pressed = waitUntil([&] { return client.printed("pressed loginButton", pressFrom); }, 30'000);
    desktop.pointer(login[0], login[1], false);
    desktop.movePointer(pointerWas);
    if (!pressed) {
        std::printf("bench_idle: the press at the reported place did not reach the Login button\n");
        return false;
    }
    if (!typeInto(desktop, client, "emailField", QString::fromLatin1(fakes::DemoPanel::demoEmail),
                  pressFrom) ||
        !typeInto(desktop, client, "passwordField", QString::fromLatin1(fakes::DemoPanel::demoPassword),
                  pressFrom))
        return false;
    // The sign-in imports the account's subscription as a profile.
    return waitUntil(
        [&desktop] {
            return !QDir(clientData(desktop) + QStringLiteral("/profiles"))
                        .entryList({QStringLiteral("*.yaml")}, QDir::Files)
                        .isEmpty();
        },
        60'000);
}

int run(int windowMs, int cycles) {
    QTemporaryDir root;
    Desktop desktop;
    if (!root.isValid() || !desktop.start(root.path()))
        return 1;

    // The dev build's client asks the demo panel at its fixed loopback port.
    const QString host = QStringLiteral(RAVIK_BENCH_PANEL_HOST);
    const quint16 port = quint16(host.section(u':', 1).toUInt());
    if (!host.startsWith(QStringLiteral("127.0.0.1:")) || port == 0) {
        fail("this build's client is not pointed at a demo panel on this machine (use the dev preset)");
        return 1;
    }
    if (QTcpServer probe; !probe.listen(QHostAddress::LocalHost, port)) {
        fail("the demo panel's port is taken (a `make run`?)");
        return 1;
    }
    fakes::DemoPanel panel;
    if (!panel.start({QStringLiteral("--port"), QString::number(port)})) {
        fail("the demo panel did not start");
        return 1;
    }
    if (!bindConnectKey(desktop)) {
        fail("the client's preferences could not be written");
        return 1;
    }
    std::printf("each state: %d s to settle, then %d s measured (CPU time in steps of %.0f ms)\n",
                settleMs / 1000, windowMs / 1000, 1000.0 / double(::sysconf(_SC_CLK_TCK)));
    std::fflush(stdout);

    Client client;
    if (!client.start(desktop) || !desktop.showsWindow(client.pid())) {
        fail("the client did not show its window");
        return 1;
    }
    bool passed = measure(client, "signed out, welcome page", windowMs);

    if (!signIn(desktop, client)) {
        fail("the sign-in on the welcome page did not import the subscription");
        return 1;
    }
    // The panel's popup notice opens on the first dashboard; the user closes it.
    rest(settleMs);
    desktop.press({keyEscape});
    passed = measure(client, "signed in, dashboard, disconnected", windowMs) && passed;

    desktop.press({keyControl, keyAlt, keyK});
    if (!waitUntil([&desktop] { return desktop.proxyMode() == u"'manual'"; }, 60'000)) {
        fail("the client did not connect (the desktop's proxy was never set)");
        return 1;
    }
    passed = measure(client, "connected, dashboard visible", windowMs) && passed;
    if (cycles > 0) {
        const std::optional<bool> kept = cycleConnection(desktop, client, cycles);
        if (!kept)
            return 1;
        passed = *kept && passed;
    }

    desktop.press({keyControl, keyW});
    if (!waitUntil([&] { return !desktop.showsWindow(client.pid()); }, 20'000)) {
        fail("the window did not go into the tray");
        return 1;
    }
    passed = measure(client, "connected, hidden in the tray", windowMs) && passed;
    if (desktop.showsWindow(client.pid()) || desktop.proxyMode() != u"'manual'") {
        fail("the client left the tray or disconnected while it was measured");
        return 1;
    }
    client.stop();
    panel.stop();
    return passed ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const auto option = [&arguments](const QString &name, int fallback, int least) {
        const qsizetype at = arguments.indexOf(name);
        return at > 0 && at + 1 < arguments.size() ? std::max(least, arguments.at(at + 1).toInt()) : fallback;
    };
    const int seconds = option(QStringLiteral("--seconds"), 30, 1);
    const int cycles = option(QStringLiteral("--cycles"), minimumCycles, 0);

    if (!qEnvironmentVariableIsSet(insideMark)) {
        if (const std::optional<int> status = runInOwnNamespace())
            return *status;
    } else if (!loopbackUp()) {
        fail("the loopback interface of the bench's network namespace stays down");
        return 1;
    }
    return run(seconds * 1000, cycles);
}
