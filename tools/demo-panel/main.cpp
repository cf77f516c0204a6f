// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in V2Board panel: serves the panel's API and remote configuration over TLS on
// 127.0.0.1, keeps its accounts and orders in a JSON file in the directory it is given, and runs
// the two upstream proxies of its subscription. Scenarios for tests are chosen with --scenario
// and can be switched while it runs by lines "scenario <name> on|off" on its input.
#include "corelink/system/socket_owner.h"
#include "panel_server.h"
#include "panel_state.h"
#include "routes.h"
#include "upstream_proxies.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <pwd.h>
#include <unistd.h>

using namespace ravik::demo;

namespace {

// Stores the option's value and tells whether it is a port. Text that is no number, such as "abc"
// or "-1", fails in toUInt; 70000 parses but is over 65535, and the 4464 the cast leaves in *port
// must not be used, so callers check the result first.
bool readPort(const QCommandLineParser &parser, const QCommandLineOption &option, quint16 *port) {
    bool ok = false;
    const uint value = parser.value(option).toUInt(&ok);
    *port = quint16(value);
    return ok && value <= 65535;
}

// Who holds a port the panel could not take, and what to do about it; empty when nothing listens
// there (the failure had another cause) or any free port was asked for.
QString portHolder(quint16 port) {
    if (port == 0)
        return {};
    const std::optional<ravik::PortListener> holder = ravik::findPortListener(port);
    if (!holder)
        return {};
    const QString where = QStringLiteral("127.0.0.1:") + QString::number(port);
    // With process id 0 only the holder's user is known. If the user database has no entry for it,
    // the number is shown in place of the name.
    if (holder->processId == 0) {
        const passwd *user = ::getpwuid(holder->userId);
        const QString name = user ? QString::fromLocal8Bit(user->pw_name) : QString::number(holder->userId);
        return QStringLiteral("%1 is held by a process of the user %2, which this user cannot see: "
                              "that user (or root) has to stop it")
            .arg(where, name);
    }
    const QString pid = QString::number(holder->processId);
    // The system keeps the first 15 bytes of a program's name.
    const QString ownName = QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15);
    if (holder->program == ownName)
        return QStringLiteral("%1 is held by a demo panel left running by an earlier run (process %2): "
                              "stop it (kill %2) and start again")
            .arg(where, pid);
    // The arg() with several arguments fills all places in one pass, so a "%1" inside a program's
    // name is not taken for a place to fill.
    return QStringLiteral("%1 is held by the process %2 (%3): stop that process and start again")
        .arg(where, pid, holder->program);
}

// Adds a line to the error the caller has already written, or nothing when the holder is not
// known.
void tellHolder(QTextStream &err, quint16 port) {
    const QString holder = portHolder(port);
    if (!holder.isEmpty())
        err << "demo-panel: " << holder << Qt::endl;
}

// Lines "scenario <name> on|off" on standard input switch scenarios while the panel runs.
void watchInput(PanelServer &server, QCoreApplication &app) {
    auto *notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    // Keeps the start of a line that arrives in pieces. It is on the heap because the slot
    // outlives this function, and goes when the notifier does.
    auto *pending = new QByteArray;
    QObject::connect(notifier, &QObject::destroyed, [pending] { delete pending; });
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&server, notifier, pending] {
        char chunk[512];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // End of input or a failed read. A closed input stays readable and would wake the notifier
        // without end, so it is switched off; the panel runs on with its scenarios as they are.
        if (got <= 0) {
            notifier->setEnabled(false);
            return;
        }
        pending->append(chunk, got);
        // One read can bring several lines, and each is handled here; a tail without a newline
        // waits for the next read.
        qsizetype end = 0;
        while ((end = pending->indexOf('\n')) >= 0) {
            // simplified() trims the ends and joins runs of whitespace, so "scenario   x  on" with
            // a carriage return at its end still gives three words.
            const QStringList words = QString::fromUtf8(pending->left(end)).simplified().split(u' ');
            pending->remove(0, end + 1);
            // value(1) gives an empty string when there is no second word, where words[1] would be
            // out of range. The size is tested first in the condition below for the same reason.
            const std::optional<Scenario> scenario = scenarioFromName(words.value(1));
            if (words.size() != 3 || words[0] != u"scenario" || !scenario ||
                (words[2] != u"on" && words[2] != u"off")) {
                QTextStream(stdout) << "demo-panel: unknown command" << Qt::endl;
                continue;
            }
            server.setScenario(*scenario, words[2] == u"on");
            QTextStream(stdout) << "demo-panel: scenario " << words[1] << ' ' << words[2] << Qt::endl;
        }
        // What is left here has no newline. Beyond 4096 bytes it is dropped, so that input without
        // line ends cannot grow the buffer; whatever follows is read as the start of a new line.
        if (pending->size() > 4096)
            pending->clear();
    });
}

} // namespace

// Sets up in order of need: options, stored state, scenarios, the two proxies, the routes, and the
// TLS listener last. Returns 2 for wrong options and 1 when the state or a listener fails.
int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("demo-panel"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("raVIK demo panel: a stand-in V2Board panel on 127.0.0.1"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("HTTPS port of the panel (0: any)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption stateOption(QStringLiteral("state-dir"),
                                         QStringLiteral("Directory of the panel's state file (required)."),
                                         QStringLiteral("dir"));
    const QCommandLineOption certOption(QStringLiteral("cert"),
                                        QStringLiteral("Server certificate, PEM (required)."),
                                        QStringLiteral("file"));
    const QCommandLineOption keyOption(
        QStringLiteral("key"), QStringLiteral("Its private key, PEM (required)."), QStringLiteral("file"));
    const QCommandLineOption httpOption(QStringLiteral("http-proxy-port"),
                                        QStringLiteral("Port of the demo HTTP node (0: any)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption socksOption(QStringLiteral("socks-proxy-port"),
                                         QStringLiteral("Port of the demo SOCKS5 node (0: any)."),
                                         QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption scenarioOption(QStringLiteral("scenario"),
                                            QStringLiteral("Turn a scenario on: ") +
                                                scenarioNames().join(QStringLiteral(", ")),
                                            QStringLiteral("name"));
    const QCommandLineOption slowOption(QStringLiteral("slow-ms"),
                                        QStringLiteral("Delay of the slow scenario in milliseconds."),
                                        QStringLiteral("ms"), QStringLiteral("3000"));
    parser.addOptions({portOption, stateOption, certOption, keyOption, httpOption, socksOption,
                       scenarioOption, slowOption});
    // Answers --help and unknown options itself by ending the process, so the code below sees only
    // options it knows.
    parser.process(app);

    quint16 port = 0;
    quint16 httpPort = 0;
    quint16 socksPort = 0;
    bool slowOk = false;
    const int slowMs = parser.value(slowOption).toInt(&slowOk);
    if (!readPort(parser, portOption, &port) || !readPort(parser, httpOption, &httpPort) ||
        !readPort(parser, socksOption, &socksPort) || !slowOk || slowMs < 0) {
        err << "demo-panel: ports take a number from 0 to 65535, --slow-ms a number of milliseconds"
            << Qt::endl;
        return 2;
    }
    // These three have no default, unlike the ports and the delay.
    if (!parser.isSet(stateOption) || !parser.isSet(certOption) || !parser.isSet(keyOption)) {
        err << "demo-panel: --state-dir, --cert and --key are required" << Qt::endl;
        return 2;
    }

    // Declared ahead of the timer and the proxies, whose callbacks hold it by reference, so it is
    // destroyed after them.
    PanelState state(QDir(parser.value(stateOption)).filePath(QStringLiteral("panel.json")));
    if (!state.error().isEmpty()) {
        err << "demo-panel: " << state.error() << Qt::endl;
        return 1;
    }

    PanelServer server(state);
    // The option may be given several times. An unknown name ends the program before anything
    // listens.
    for (const QString &name : parser.values(scenarioOption)) {
        const std::optional<Scenario> scenario = scenarioFromName(name);
        if (!scenario) {
            err << "demo-panel: unknown scenario " << name
                << " (known: " << scenarioNames().join(QStringLiteral(", ")) << ')' << Qt::endl;
            return 2;
        }
        server.setScenario(*scenario, true);
    }
    server.setSlowDelayMs(slowMs);

    // Proxied traffic is counted in memory and written once a second.
    bool trafficPending = false;
    QTimer flush;
    flush.setInterval(1000);
    // The flag is cleared only when save() succeeds, so a failed write is tried again a second
    // later, and a second without traffic writes nothing.
    QObject::connect(&flush, &QTimer::timeout, &app, [&state, &trafficPending] {
        if (trafficPending && state.save())
            trafficPending = false;
    });
    flush.start();
    // Gives the account's id when the credentials match and its plan is usable. Both failures give
    // nullopt, so the proxy cannot tell them apart. The null test has to stay first, as the
    // account is dereferenced after it.
    const UpstreamProxy::Authorise authorise = [&state](const QString &user, const QString &password) {
        const Json *account = state.userByProxyCredentials(user.toStdString(), password.toStdString());
        return account && PanelState::hasUsablePlan(*account)
                   ? std::optional<qint64>((*account)["id"].get<qint64>())
                   : std::nullopt;
    };
    // Only raises the flag for the timer above, so many counts within one second lead to a single
    // write.
    const UpstreamProxy::Count count = [&state, &trafficPending](qint64 account, qint64 up, qint64 down) {
        state.addTraffic(account, up, down);
        trafficPending = true;
    };
    UpstreamProxy httpProxy(UpstreamProxy::Kind::http, authorise, count);
    UpstreamProxy socksProxy(UpstreamProxy::Kind::socks5, authorise, count);
    // Both proxies must listen before the site routes are added, since those are given the real
    // port numbers.
    for (const auto &[proxy, wanted] : {std::pair{&httpProxy, httpPort}, std::pair{&socksProxy, socksPort}}) {
        if (!proxy->listen(wanted)) {
            err << "demo-panel: cannot listen for the demo nodes on 127.0.0.1:" << wanted << ": "
                << proxy->errorString() << Qt::endl;
            tellHolder(err, wanted);
            return 1;
        }
    }

    addPassportRoutes(server);
    addGuestRoutes(server);
    addUserRoutes(server);
    addOrderRoutes(server);
    // Taken from the proxies and not from the options, which still hold 0 when any free port was
    // asked for.
    addSiteRoutes(server, ProxyPorts{httpProxy.port(), socksProxy.port()});

    QString error;
    // Listening comes after the routes, so that the first request already finds them. A result of
    // 0 means failure, with the reason in error.
    if (server.listenTls(port, parser.value(certOption), parser.value(keyOption), &error) == 0) {
        err << "demo-panel: " << error << Qt::endl;
        // The port's holder matters only when the port could not be taken, which is told by the
        // start of the message: these words have to match the ones listenTls uses.
        if (error.startsWith(QStringLiteral("cannot listen")))
            tellHolder(err, port);
        return 1;
    }
    watchInput(server, app);

    // Written once everything listens, so the ports shown are the real ones. Qt::endl flushes each
    // line, so a program reading this output through a pipe gets it at once.
    out << "demo-panel: remote configuration " << server.baseUrl() << "/config.json" << Qt::endl;
    out << "demo-panel: demo nodes: HTTP 127.0.0.1:" << httpProxy.port()
        << ", SOCKS5 127.0.0.1:" << socksProxy.port() << Qt::endl;
    out << "demo-panel: demo account " << PanelState::demoEmail << " / " << PanelState::demoPassword
        << Qt::endl;
    out << "demo-panel: listening on 127.0.0.1:" << server.port() << Qt::endl;
    return QCoreApplication::exec();
}
