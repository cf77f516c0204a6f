// SPDX-License-Identifier: GPL-3.0-or-later
// The client's one-second tick under a flood of core events. The link starts this very program
// as its "core" (the only argument is the link's port); that side connects back and sends log
// events at 100,000 a second for 10 s, dropping what the link does not take in time as the core
// does; a line counts as sent once it was written whole (the one the end of the flood cuts short
// is not). The client side delivers them to a listener that keeps the last thousand lines, and
// prints the worst gap between two ticks of a 1 s timer beside the events it took.
//
// The yardstick is the same tick in a quiet process of its own (this program again, with
// --quiet-ticks), running over the same seconds: a loaded machine makes its ticks late too, at the
// same moments, so what the flood adds is the ratio of the two worst gaps. A worst gap is one moment
// of a shared machine's: five rounds, each a flood and a quiet process of its own in a process of
// its own, and the goal holds the median of their ratios. Goals: the worst gap under the flood at
// most 1.1x the quiet one (100 ms of a second), and every line sent delivered in every round, told
// by the time the link tells the connection's end (exit status 1 otherwise).
#include "corelink/service.h"
#include "ratio_rounds.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace ravik;
using namespace std::chrono_literals;

namespace {

constexpr int kEventsPerSecond = 100'000;
constexpr auto kFlood = 10s;
constexpr int kRounds = 5;
constexpr const char *kStatsVariable = "RAVIK_BENCH_FLOOD_STATS";

QByteArray eventLine(qint64 n) {
    return R"({"method":"message","data":{"type":"log","data":{"LogLevel":"info","Payload":"[TCP] 127.0.0.1:)" +
           QByteArray::number(40000 + n % 20000) +
           R"( --> example.com:443 match DomainSuffix(example.com) using Proxy[jp-1]"}},"id":""})" + "\n";
}

// The "core": paced writes of whole event lines; a line the socket cannot take now is dropped.
int runFlood(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return 1;
    qint64 sent = 0;    // written whole
    qint64 dropped = 0; // not written at all
    QByteArray rest;    // the part of a line the socket did not take: it goes first, lines stay whole
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed >= kFlood)
            break;
        if (!rest.isEmpty()) {
            const ssize_t written =
                ::send(fd, rest.constData(), size_t(rest.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (written > 0) {
                rest.remove(0, qsizetype(written));
                if (rest.isEmpty())
                    ++sent;
            }
        }
        const qint64 due = qint64(std::chrono::duration<double>(elapsed).count() * kEventsPerSecond);
        // The line under way counts among those begun.
        for (qint64 n = sent + dropped + (rest.isEmpty() ? 0 : 1); n < due; ++n) {
            if (!rest.isEmpty()) {
                ++dropped;
                continue;
            }
            const QByteArray line = eventLine(n);
            const ssize_t written =
                ::send(fd, line.constData(), size_t(line.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (written < 0) {
                ++dropped;
                continue;
            }
            if (written < line.size())
                rest = line.mid(qsizetype(written));
            else
                ++sent;
        }
        std::this_thread::sleep_for(1ms);
    }
    ::close(fd);
    QFile stats(QString::fromLocal8Bit(qgetenv(kStatsVariable)));
    if (stats.open(QIODevice::WriteOnly))
        stats.write(QByteArray::number(sent) + ' ' + QByteArray::number(dropped));
    return 0;
}

// The yardstick's process: a 1 s timer until its input ends; then prints the worst gap in ms.
int runQuietTicks(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QElapsedTimer sinceTick;
    qint64 worstGap = 0;
    QTimer tick;
    tick.setInterval(1000);
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        if (sinceTick.isValid())
            worstGap = std::max(worstGap, sinceTick.elapsed());
        sinceTick.start();
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            QCoreApplication::quit();
    });
    tick.start();
    QCoreApplication::exec();
    std::printf("%lld\n", qlonglong(worstGap));
    return 0;
}

struct KeepingListener : CoreEventListener {
    qint64 count = 0;
    QStringList lines;
    bool ended = false; // the link told the end of the connection, after every line before it
    void onCrash(const QString &) override { ended = true; }
    void onLog(const Log &log) override {
        ++count;
        lines.append(log.payload);
        if (lines.size() > 1000)
            lines.removeFirst();
    }
};

// One round in a process of its own: the flood beside the quiet ticks. Prints its figures and, last,
// "round <worst gap> <quiet worst gap> <every line delivered: 1 or 0>".
int runRound(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QString statsPath =
        QStringLiteral("/tmp/bench_core_events.%1").arg(QCoreApplication::applicationPid());
    qputenv(kStatsVariable, statsPath.toLocal8Bit());

    CoreEventManager events;
    KeepingListener listener;
    events.addListener(&listener);
    CoreService::Options options;
    options.corePath = QCoreApplication::applicationFilePath();
    options.events = &events;
    CoreService service(options);

    QProcess quiet;
    QElapsedTimer sinceTick;
    QElapsedTimer run;
    qint64 worstGap = 0;
    int ticks = 0;
    QTimer tick;
    tick.setInterval(1000);
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        if (sinceTick.isValid())
            worstGap = std::max(worstGap, sinceTick.elapsed());
        sinceTick.start();
        ++ticks;
        // Once the flood is over and its lines are delivered; a link that never tells the end
        // is given up on.
        if (run.isValid() && run.elapsed() > std::chrono::milliseconds(kFlood + 3s).count() &&
            (listener.ended || run.elapsed() > std::chrono::milliseconds(kFlood + 60s).count()))
            QCoreApplication::quit();
    });
    QTimer::singleShot(0, &app, [&] {
        [](CoreService &link, QElapsedTimer &started, QTimer &timer,
           QProcess &yardstick) -> QCoro::Task<void> {
            const QString failure = co_await link.start();
            if (!failure.isEmpty()) {
                std::fprintf(stderr, "bench_core_events: %s\n", qPrintable(failure));
                QCoreApplication::exit(1);
                co_return;
            }
            yardstick.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--quiet-ticks")});
            started.start();
            timer.start();
        }(service, run, tick, quiet);
    });
    const int code = QCoreApplication::exec();
    quiet.closeWriteChannel();
    if (!quiet.waitForFinished(30'000))
        quiet.kill();
    if (code != 0)
        return code;
    bool quietRead = false;
    const qint64 quietGap = quiet.readAllStandardOutput().trimmed().toLongLong(&quietRead);

    QFile stats(statsPath);
    QList<QByteArray> figures;
    if (stats.open(QIODevice::ReadOnly))
        figures = stats.readAll().split(' ');
    stats.remove();
    const double seconds = double(run.elapsed()) / 1000.0;
    std::printf("core events at %d a second for %lld s (sent %s, dropped by the sender %s)\n",
                kEventsPerSecond, qlonglong(std::chrono::duration_cast<std::chrono::seconds>(kFlood).count()),
                figures.size() == 2 ? figures[0].constData() : "?",
                figures.size() == 2 ? figures[1].constData() : "?");
    std::printf("events delivered: %lld (%.0f a second over %.1f s)\n", qlonglong(listener.count),
                double(listener.count) / seconds, seconds);
    std::printf(
        "worst gap between 1 s ticks: %lld ms over %d ticks; in the quiet process beside it: %lld ms\n",
        qlonglong(worstGap), ticks, quietRead ? qlonglong(quietGap) : -1LL);
    const bool whole = figures.size() == 2 && listener.ended && figures[0].toLongLong() == listener.count;
    std::printf("round %lld %lld %d\n", ticks >= 2 && listener.count > 0 ? qlonglong(worstGap) : -1LL,
                quietRead ? qlonglong(quietGap) : 0LL, whole ? 1 : 0);
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc == 2 && QByteArrayView(argv[1]) == "--quiet-ticks")
        return runQuietTicks(argc, argv);
    if (argc == 2 && QByteArrayView(argv[1]) == "--round")
        return runRound(argc, argv);
    if (argc == 2) {
        bool isPort = false;
        const uint port = QByteArray(argv[1]).toUInt(&isPort);
        if (isPort && port > 0 && port < 65536)
            return runFlood(quint16(port));
    }
    QCoreApplication app(argc, argv);
    // A worst gap is one moment of the machine's: each round is a flood of its own beside a quiet
    // process of its own, and the goal holds the median of the rounds' ratios.
    ravik::bench::Ratios gaps;
    bool whole = true;
    for (int round = 0; round < kRounds; ++round) {
        QProcess one;
        one.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        one.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--round")});
        if (!one.waitForFinished(std::chrono::milliseconds(kFlood + 90s).count()))
            one.kill();
        const QByteArray out = one.readAllStandardOutput();
        std::fputs(out.constData(), stdout);
        const qsizetype at = out.lastIndexOf("round ");
        const QList<QByteArray> figures = at < 0 ? QList<QByteArray>() : out.mid(at).trimmed().split(' ');
        const bool read =
            one.exitStatus() == QProcess::NormalExit && one.exitCode() == 0 && figures.size() == 4;
        gaps.add(read ? figures[1].toDouble() : -1, read ? figures[2].toDouble() : 0);
        whole = whole && read && figures[3] == "1";
    }
    // Nothing holds the thread more than 100 ms beyond what the machine holds a quiet one: a tick
    // comes at most that much later, and the flood reached the listener.
    const bool met = ravik::bench::goal("the worst gap between ticks under the flood / in a quiet process",
                                        gaps, ravik::bench::Bound::atMost, 1.1);
    std::printf("goal: every line sent whole delivered before the connection's end, in every round: %s\n",
                whole ? "pass" : "FAIL");
    return met && whole ? 0 : 1;
}
