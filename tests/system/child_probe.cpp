// SPDX-License-Identifier: GPL-3.0-or-later
// A test program's stand-in for tst_children: starts what the tests start beside them (the demo
// panel, the stand-in core as the fake client's peer and through the client's own launcher, the
// helper service) and, through the client's launcher too, a hung core that never notices its
// client has gone (a script that sleeps); prints "ready" and waits to be killed.
#include "corelink/service.h"
#include "fakes/demo_panel.h"
#include "fakes/fake_core_client.h"
#include "fakes/script_core.h"
#include "foundation/path.h"
#include "helper_fixture.h"
#include "test_paths.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

using namespace ravik;

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    setAppPath(AppPath(home.path(), testing::binDir()));

    fakes::DemoPanel panel;
    if (!panel.start())
        return 1;
    fakes::FakeCoreClient peer;
    if (!peer.start(testing::tarnixCoreProgram()))
        return 2;
    const testing::HelperFolder folder;
    const testing::RunningHelper helper(folder.helperPath());
    if (!folder.isValid() || helper.port() == 0)
        return 3;
    CoreService::Options options;
    options.corePath = testing::tarnixCoreProgram();
    CoreService service(options);
    const QString failed = QCoro::waitFor(service.start());
    if (!failed.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(failed));
        return 4;
    }
    const fakes::ScriptCore hung(home.path(), "exec sleep 600");
    CoreService::Options hungOptions;
    hungOptions.corePath = hung.path();
    hungOptions.firstConnectLimit = std::chrono::minutes(10);
    CoreService hungService(hungOptions);
    QCoro::Task<QString> waiting = hungService.start();
    if (!hung.isWritten() || !QTest::qWaitFor([&hung] { return hung.runs() == 1; }, 20'000))
        return 5;
    std::puts("ready");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
