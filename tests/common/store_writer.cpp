// SPDX-License-Identifier: GPL-3.0-or-later
// Helper of tst_preferences: saves a large configuration into the store at the given path with
// the file size limited to the given number of bytes, so the system kills the process (SIGXFSZ)
// in the middle of the write. Exits normally only if the write was never cut short.
#include "big_config.h"
#include "fakes/fake_secret_store.h"
#include "fakes/wait_for.h"
#include "foundation/preferences.h"

#include <QCoreApplication>
#include <sys/resource.h>

using namespace ravik;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3)
        return 2;
    fakes::FakeSecretStore secrets;
    Preferences preferences(args.at(1), secrets);
    if (!preferences.isInit())
        return 3;
    const Config big = testing::bigConfig(1);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(args.at(2).toLongLong());
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 4;
    return fakes::waitFor(preferences.saveConfig(big)) ? 0 : 5;
}
