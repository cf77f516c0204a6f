// SPDX-License-Identifier: GPL-3.0-or-later
// The platform keychain never holds the thread that asks it. Finding the desktop's keychain
// connects to the session bus and waits for the bus's answers; here the session bus is a socket
// of the test's own that takes the connection and says nothing until the test closes it.
#include "fakes/wait_for.h"
#include "foundation/secret_store.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <optional>

using namespace ravik;

class TstKeychainThread : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QLocalServer m_bus;

private Q_SLOTS:
    // Before anything in the process touches the bus: the keychain finds its service once.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        const QString path = m_dir.filePath(QStringLiteral("bus"));
        QVERIFY(m_bus.listen(path));
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=") + path.toLocal8Bit());
        // A Plasma desktop: the keychain asks the bus whether the desktop's wallet answers.
        qunsetenv("QTKEYCHAIN_BACKEND");
        qputenv("XDG_CURRENT_DESKTOP", "KDE");
        qputenv("KDE_SESSION_VERSION", "5");
    }

    // While the bus holds the keychain's connection unanswered, the asking thread's loop goes on
    // turning and the read waits; once the bus is gone, the read ends with an error.
    void silentBusHoldsOnlyTheKeychain() {
        KeychainSecretStore keychain(QStringLiteral("raVIK-test"));
        int turns = 0;
        QTimer turning;
        turning.setInterval(10);
        connect(&turning, &QTimer::timeout, this, [&turns] { ++turns; });
        turning.start();
        std::optional<Expected<std::optional<QString>>> result;
        const auto readInto = [&]() -> QCoro::Task<void> {
            result = co_await keychain.read(QStringLiteral("k"));
        };
        QCoro::Task<void> reading = readInto();
        QTRY_VERIFY_WITH_TIMEOUT(m_bus.hasPendingConnections(), 20'000);
        QLocalSocket *held = m_bus.nextPendingConnection();
        const int turnsAtConnection = turns;
        QTRY_VERIFY_WITH_TIMEOUT(turns >= turnsAtConnection + 5, 20'000);
        QVERIFY(!result);

        m_bus.close();
        held->abort();
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 60'000);
        QVERIFY(!*result);
    }
};

QTEST_GUILESS_MAIN(TstKeychainThread)
#include "tst_keychain_thread.moc"
