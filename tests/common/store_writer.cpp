// SPDX-License-Identifier: GPL-3.0-or-later
// Helper of the tests of killed saves.
// `store_writer <store> <bytes>`: saves a large configuration into the store at the given path
// with the file size limited to the given number of bytes, so the system kills the process
// (SIGXFSZ) in the middle of the write. Exits normally only if the write was never cut short.
// `store_writer <home> loop`: saves the home's preference store (about 340 KB) and a profile's
// file (4 MiB) over and over, as the client does, and writes a line to its output after each
// round, until it is killed.
#include "big_config.h"
#include "fakes/fake_secret_store.h"
#include "fakes/wait_for.h"
#include "foundation/preferences.h"
#include "foundation/safe_file.h"

#include <QCoreApplication>
#include <cstdio>
#include <sys/resource.h>

using namespace ravik;

namespace {

int saveInALoop(const QString &home) {
    Expected<PreferenceStore> opened =
        PreferenceStore::open(home + QStringLiteral("/shared_preferences.json"));
    if (!opened)
        return 3;
    PreferenceStore store = std::move(opened).value();
    const QString token(340 * 1024, u't');
    QByteArray profile(4 << 20, 'p');
    for (qint64 round = 0;; ++round) {
        const QString number = QString::number(round);
        const FileWrite stored = store.setString(QStringLiteral("token"), number + token).result();
        profile.replace(0, 16, number.toLatin1().leftJustified(16, ' '));
        const FileWrite written = writeFileChecked(home + QStringLiteral("/profiles/p.yaml"), profile);
        if (!stored.ok() || !written.ok())
            return 5;
        std::fputs("saved\n", stdout);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3)
        return 2;
    if (args.at(2) == QStringLiteral("loop"))
        return saveInALoop(args.at(1));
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
    return fakes::waitFor(preferences.saveConfig(big)).ok() ? 0 : 5;
}
