// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up cost of the client against its yardstick, the least program that shows the same welcome
// page the same way and starts what the client starts (startup_page: a splash while it checks the
// sign-in as the client's start page must, reading the token and asking the panel's configuration
// addresses, then the page in plain controls; the tray, the stand-in core), both under an X server
// of the bench's own (Xvfb) that stays up, initialised once, for the whole bench: the time from the
// process's start to its first frame (each program's splash), to its usable page (the Login and
// Register buttons on screen and each taking a press: each program reports where the buttons are
// once a frame shows them, the bench presses each through the X server and lets go away from it,
// so that nothing is clicked, and the page is usable when the program has reported both presses),
// and the resident memory 10 s later, the processes it started by then (the core) included. After a
// first start of each that goes unmeasured, 21 runs each, each run with a fresh home, the two
// taking turns (which starts first alternates); the first five wait the 10 s and take the memory,
// the others end each program once its page is usable, so that the times have many rounds for
// little more time. Prints the medians, and the medians of the runs' own ratios of the client to
// the yardstick with their spread. The goals hold the usable page and the memory at most 1.3x the
// yardstick's; the program exits with 1 when one is missed or a run measured nothing.
#include "ratio_rounds.h"
#include "resident_memory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int runs = 21;      // of the times
constexpr int memoryRuns = 5; // the first runs, which also wait and take the memory
constexpr int settleMs = 10'000;

struct Figures {
    double firstFrameMs = -1;
    double usableMs = -1;
    double buttonsMs = -1; // the buttons reported on screen, before they were pressed
    double residentMb = -1;
};

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

double residentMb(qint64 pid) {
    return ravik::bench::residentMiB(QString::number(pid));
}

// The process's memory with that of every process it started and that still runs.
double residentWithChildrenMb(qint64 pid) {
    double total = residentMb(pid);
    if (total < 0)
        return -1;
    const QStringList tasks =
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile children(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : children.readAll().split(' '))
            if (!child.trimmed().isEmpty())
                total += std::max(0.0, residentWithChildrenMb(child.trimmed().toLongLong()));
    }
    return total;
}

// The X server's pointer, moved and pressed as a user's.
class Pointer {
public:
    explicit Pointer(Display *display)
        : m_display(display) {}

    void press(int x, int y) {
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XFlush(m_display);
    }
    // Lets go in the screen's corner, away from what was pressed.
    void releaseAway() {
        XTestFakeMotionEvent(m_display, -1, 0, 0, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
    }

private:
    Display *m_display;
};

// One start: the time until the program's "first-frame" line and, with `pointer`, until the
// welcome page has taken a press on each of its buttons (without one, a warm-up that only waits
// for the first frame); its memory `settle` ms later (none when `settle` is 0).
Figures measure(const QString &program, const QProcessEnvironment &environment, Pointer *pointer,
                int settle = settleMs) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    Figures figures;
    if (!process.waitForStarted(10'000))
        return figures;
    QByteArray out;
    const auto seen = [&out](const char *line) { return out.contains(QByteArray(line).append('\n')); };
    // The buttons' centres as the client reports them (Login x, y, then Register x, y), and the
    // presses made so far: Login first, then Register, the pointer let go away after each.
    QList<int> centres;
    int pressesMade = 0;
    bool pointerDown = false;
    const auto done = [&] { return figures.firstFrameMs >= 0 && (figures.usableMs >= 0 || !pointer); };
    while (clock.elapsed() < 30'000 && !done()) {
        if (process.waitForReadyRead(100))
            out += process.readAllStandardOutput();
        if (figures.firstFrameMs < 0 && seen("first-frame"))
            figures.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
        if (pointer && centres.isEmpty()) {
            const qsizetype at = out.indexOf("welcome-buttons ");
            const qsizetype end = at < 0 ? -1 : out.indexOf('\n', at);
            if (end > at) {
                for (const QByteArray &number : out.mid(at, end - at).split(' ').mid(1))
                    centres << number.toInt();
                if (centres.size() != 4)
                    break;
                figures.buttonsMs = double(clock.nsecsElapsed()) / 1e6;
            }
        }
        if (pointer && centres.size() == 4) {
            if (pressesMade == 1 && pointerDown && seen("pressed loginButton")) {
                pointer->releaseAway();
                pointerDown = false;
            }
            if (pressesMade == 2 && pointerDown && seen("pressed registerButton")) {
                figures.usableMs = double(clock.nsecsElapsed()) / 1e6;
                pointer->releaseAway();
                pointerDown = false;
            }
            if (!pointerDown && pressesMade < 2) {
                pointer->press(centres[2 * pressesMade], centres[2 * pressesMade + 1]);
                ++pressesMade;
                pointerDown = true;
            }
        }
        if (process.state() != QProcess::Running)
            break;
    }
    if (pointerDown)
        pointer->releaseAway();
    if (!pointer)
        figures.usableMs = figures.firstFrameMs;
    if (settle > 0) {
        QThread::msleep(settle);
        figures.residentMb = residentWithChildrenMb(process.processId());
    }
    process.terminate();
    if (!process.waitForFinished(10'000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return figures;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QString dir = QCoreApplication::applicationDirPath();
    const QString client = dir + QStringLiteral("/../bin/ravik");
    const QString yardstick = dir + QStringLiteral("/startup_page");

    // An X server of our own; Xvfb picks a free display and names it on the given descriptor. It
    // must not reset when its last client goes: each start would pay for the server's
    // initialisation and a keymap compile that a desktop's server did long before.
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!xvfb.waitForStarted(10'000) || !xvfb.waitForReadyRead(10'000)) {
        std::fprintf(stderr, "bench_startup: Xvfb did not start\n");
        return 1;
    }
    const QString display = u':' + QString::fromLatin1(xvfb.readAllStandardOutput()).trimmed();
    // The bench's own connection, through which it presses the client's buttons.
    Display *server = XOpenDisplay(display.toLatin1().constData());
    int event = 0, error = 0, major = 0, minor = 0;
    if (!server || !XTestQueryExtension(server, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "bench_startup: the X server has no test extension\n");
        return 1;
    }
    Pointer pointer(server);
    // The first client of the server pays for its keymap; the yardstick shown once takes it, unmeasured.
    {
        QProcessEnvironment warm = QProcessEnvironment::systemEnvironment();
        warm.insert(QStringLiteral("DISPLAY"), display);
        warm.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        warm.insert(QStringLiteral("RAVIK_REPORT_FIRST_FRAME"), QStringLiteral("1"));
        (void)measure(yardstick, warm, nullptr, 0);
    }

    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    base.insert(QStringLiteral("DISPLAY"), display);
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    base.insert(QStringLiteral("RAVIK_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    base.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    const auto privateHome = [&base](const QTemporaryDir &home) {
        QProcessEnvironment environment = base;
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        return environment;
    };
    // The client's first start, unmeasured, as the yardstick's: the files it maps come from the disk
    // once, where a user's machine has them in its cache from the last start.
    {
        const QTemporaryDir home;
        (void)measure(client, privateHome(home), &pointer, 0);
    }

    QList<double> clientUsable, clientMemory, pageUsable, pageMemory;
    ravik::bench::Ratios usableRatios, memoryRatios; // each run's client / yardstick
    bool measured = true;
    for (int run = 0; run < runs; ++run) {
        const QTemporaryDir home;
        const QProcessEnvironment environment = privateHome(home);
        // Which starts first alternates, so that neither always meets the other's leftovers.
        const bool withMemory = run < memoryRuns;
        const int settle = withMemory ? settleMs : 0;
        Figures c, m;
        if (run % 2 == 0) {
            c = measure(client, environment, &pointer, settle);
            m = measure(yardstick, environment, &pointer, settle);
        } else {
            m = measure(yardstick, environment, &pointer, settle);
            c = measure(client, environment, &pointer, settle);
        }
        std::printf("run %d: client first frame %.0f ms, buttons on screen %.0f ms, usable %.0f ms, %.1f MB; "
                    "yardstick first frame %.0f ms, buttons on screen %.0f ms, usable %.0f ms, %.1f MB\n",
                    run + 1, c.firstFrameMs, c.buttonsMs, c.usableMs, c.residentMb, m.firstFrameMs,
                    m.buttonsMs, m.usableMs, m.residentMb);
        std::fflush(stdout);
        measured = measured && c.usableMs > 0 && m.usableMs > 0 &&
                   (!withMemory || (c.residentMb > 0 && m.residentMb > 0));
        clientUsable << c.usableMs;
        pageUsable << m.usableMs;
        usableRatios.add(c.usableMs > 0 ? c.usableMs : -1, m.usableMs);
        if (withMemory) {
            clientMemory << c.residentMb;
            pageMemory << m.residentMb;
            memoryRatios.add(c.residentMb > 0 ? c.residentMb : -1, m.residentMb);
        }
    }
    XCloseDisplay(server);
    xvfb.terminate();
    xvfb.waitForFinished(5000);

    std::printf("usable welcome page, median of %d: client %.0f ms, yardstick %.0f ms\n", runs,
                median(clientUsable), median(pageUsable));
    const bool usableMet = ravik::bench::goal("the usable welcome page / the yardstick's", usableRatios,
                                              ravik::bench::Bound::atMost, 1.3) &&
                           measured;
    std::printf("resident 10 s later (with the processes started), median of %d: client %.1f MB, yardstick "
                "%.1f MB\n",
                memoryRuns, median(clientMemory), median(pageMemory));
    const bool memoryMet = ravik::bench::goal("the resident memory / the yardstick's", memoryRatios,
                                              ravik::bench::Bound::atMost, 1.3) &&
                           measured;
    if (!measured)
        std::printf("a run measured nothing: FAIL\n");
    return usableMet && memoryMet ? 0 : 1;
}
