// SPDX-License-Identifier: GPL-3.0-or-later
// The preference file as the client reads it at start: the store's JSON object, the stored
// configuration (the current form and the older ones it still reads) and the legacy patch.
#include "foundation/preferences.h"
#include "foundation/secret_store.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

using namespace ravik;

namespace {

// Nothing is kept: a stored password is only read, and may as well be lost.
class NoSecrets : public SecretStore {
public:
    QCoro::Task<Expected<std::optional<QString>>> read(QString) override {
        co_return Expected<std::optional<QString>>(std::optional<QString>());
    }
    QCoro::Task<bool> write(QString, QString) override { co_return true; }
    QCoro::Task<bool> remove(QString) override { co_return true; }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared_preferences.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    NoSecrets secrets;
    Preferences preferences(path, secrets);
    (void)QCoro::waitFor(preferences.getConfig());
    (void)preferences.getClashConfig();
    if (const Expected<PreferenceStore *> store = preferences.store(); store)
        (void)store.value()->getStringList(QStringLiteral("v2board_config_cache"));
    return 0;
}
