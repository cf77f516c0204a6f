// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up cost of the client against the least Qt Quick window, both under an X server of the
// bench's own (Xvfb) that stays up, initialised once, for the whole bench: the time from the
// process's start to its first frame (the client's splash), to its usable page (the first frame
// in which the welcome page's Login and Register buttons are on screen and take a press; the
// yardstick's first frame is its whole page), and the resident memory 10 s later, the processes
// it started by then (the core) included. Five runs each, each client run with a fresh home;
// prints the medians and the client's ratios to the yardstick. The goals hold the usable page and
// the memory at most 1.3x the yardstick's; the program exits with 1 when one is missed or a run
// measured nothing.
#include "resident_memory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int runs = 5;
constexpr int settleMs = 10'000;

struct Figures {
    double firstFrameMs = -1;
    double usableMs = -1;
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

// One start: the times until the program's "first-frame" and "usable" lines (a program that
// reports no usable page is usable at its first frame), its memory 10 s later.
Figures measure(const QString &program, const QProcessEnvironment &environment, bool reportsUsable,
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
    while (clock.elapsed() < 30'000 && !(seen("first-frame") && (seen("usable") || !reportsUsable))) {
        if (process.waitForReadyRead(100))
            out += process.readAllStandardOutput();
        if (figures.firstFrameMs < 0 && seen("first-frame"))
            figures.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
        if (figures.usableMs < 0 && seen("usable"))
            figures.usableMs = double(clock.nsecsElapsed()) / 1e6;
        if (process.state() != QProcess::Running)
            break;
    }
    if (!reportsUsable)
        figures.usableMs = figures.firstFrameMs;
    QThread::msleep(settle);
    figures.residentMb = residentWithChildrenMb(process.processId());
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
    const QString yardstick = dir + QStringLiteral("/startup_minimal");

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
    // The first client of the server pays for its keymap; a window shown once takes it, unmeasured.
    {
        QProcessEnvironment warm = QProcessEnvironment::systemEnvironment();
        warm.insert(QStringLiteral("DISPLAY"), display);
        warm.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        warm.insert(QStringLiteral("RAVIK_REPORT_FIRST_FRAME"), QStringLiteral("1"));
        (void)measure(yardstick, warm, false, 0);
    }

    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    base.insert(QStringLiteral("DISPLAY"), display);
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    base.insert(QStringLiteral("RAVIK_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    base.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    QList<double> clientFrames, clientUsable, clientAfterSplash, clientMemory, minimalFrames, minimalMemory;
    bool measured = true;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir home;
        QProcessEnvironment environment = base;
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        const Figures c = measure(client, environment, true);
        const Figures m = measure(yardstick, environment, false);
        std::printf(
            "run %d: client splash %.0f ms, usable %.0f ms, %.1f MB; minimal window %.0f ms %.1f MB\n",
            run + 1, c.firstFrameMs, c.usableMs, c.residentMb, m.firstFrameMs, m.residentMb);
        std::fflush(stdout);
        measured = measured && c.firstFrameMs > 0 && c.usableMs > 0 && c.residentMb > 0 &&
                   m.firstFrameMs > 0 && m.residentMb > 0;
        clientFrames << c.firstFrameMs;
        clientUsable << c.usableMs;
        clientAfterSplash << c.usableMs - c.firstFrameMs;
        clientMemory << c.residentMb;
        minimalFrames << m.firstFrameMs;
        minimalMemory << m.residentMb;
    }
    xvfb.terminate();
    xvfb.waitForFinished(5000);

    const double cf = median(clientFrames), cu = median(clientUsable), cm = median(clientMemory);
    const double mf = median(minimalFrames), mm = median(minimalMemory);
    const double splashRatio = mf > 0 ? cf / mf : 0.0;
    const double usableRatio = mf > 0 ? cu / mf : 0.0;
    const double memoryRatio = mm > 0 ? cm / mm : 0.0;
    const bool usableMet = measured && usableRatio > 0 && usableRatio <= 1.3;
    const bool memoryMet = measured && memoryRatio > 0 && memoryRatio <= 1.3;
    std::printf(
        "splash (the client's first frame), median of %d: client %.0f ms, minimal window %.0f ms, ratio "
        "%.2f\n",
        runs, cf, mf, splashRatio);
    std::printf(
        "usable welcome page, median of %d: client %.0f ms (%.0f ms after the splash), minimal window "
        "%.0f ms, ratio %.2f (goal <= 1.30): %s\n",
        runs, cu, median(clientAfterSplash), mf, usableRatio, usableMet ? "pass" : "FAIL");
    std::printf(
        "resident 10 s later (with the processes started), median of %d: client %.1f MB, minimal window "
        "%.1f MB, ratio %.2f (goal <= 1.30): %s\n",
        runs, cm, mm, memoryRatio, memoryMet ? "pass" : "FAIL");
    if (!measured)
        std::printf("a run measured nothing: FAIL\n");
    return usableMet && memoryMet ? 0 : 1;
}
