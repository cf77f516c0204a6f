// SPDX-License-Identifier: GPL-3.0-or-later
// Helper of tst_http_answers: downloads the body at the URL given with the client's default bound,
// in a process that has done nothing else, and prints "<body bytes> <peak MiB>": the peak of
// resident memory during the download over what the process held before it. A test process
// measures on top of the heap its earlier tests left resident, which hides much of a body's growth.
// Exits with 1 when the download fails (its error on the standard error).
#include "fakes/await_task.h"
#include "fakes/refused_port.h"
#include "foundation/http/http_client.h"
#include "foundation/path.h"
#include "resident_memory.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>

using namespace ravik;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2)
        return 2;
    // The client's files go to a home of its own.
    const QTemporaryDir home;
    if (!home.isValid())
        return 2;
    setAppPath(AppPath(home.path()));
    HttpClient client(HttpClient::Options{});
    // A first request, refused, starts the network thread and loads what every transfer needs (the
    // trusted authorities among them): the peak is the body's alone.
    {
        const fakes::RefusedPort refused;
        const auto reply =
            fakes::awaitTask(client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(refused.port()))));
        if (!reply || reply->isOk()) {
            std::fprintf(stderr, "the first request was not refused\n");
            return 2;
        }
    }
    const double before = bench::residentMiB();
    // Writing 5 sets the peak (VmHWM) back to what is resident now.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (before < 0 || !clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) {
        std::fprintf(stderr, "cannot read or reset the resident memory\n");
        return 2;
    }
    clear.close();
    const auto reply = fakes::awaitTask(client.get(QUrl(args.at(1))), 60000);
    const double peak = bench::peakResidentMiB();
    if (!reply || !reply->isOk()) {
        std::fprintf(stderr, "%s\n", reply ? qPrintable(reply->error().toText()) : "no reply");
        return 1;
    }
    std::printf("%lld %.1f\n", static_cast<long long>(reply->response().body.size()), peak - before);
    return 0;
}
