// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's light or dark mode against a settings portal on a private session bus: the
// preference at start, a change reported to the listener, a portal with no preference or none
// at all falling back to the palette.
#include "desktop/appearance/desktop_appearance.h"
#include "fakes/dies_with_parent.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <atomic>

using namespace ravik;

namespace {

// org.freedesktop.portal.Settings as far as the colour scheme goes.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Read on the portal's own thread: the client's read blocks the main thread while it waits.
    std::atomic<quint32> scheme = 0;
    std::atomic<int> reads = 0;

public Q_SLOTS:
    QDBusVariant Read(const QString &ns, const QString &key) {
        ++reads;
        if (ns == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            // The portal wraps the value in a second variant.
            return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme.load())));
        return QDBusVariant(QString());
    }
};

} // namespace

class TstDesktopAppearance : public QObject {
    Q_OBJECT

    QProcess m_bus;
    QThread m_portalThread;
    FakePortal m_portal;
    QString m_address;

    QDBusConnection connection() const { return QDBusConnection(QStringLiteral("portal")); }

    void announce(quint32 scheme) {
        m_portal.scheme = scheme;
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(scheme));
        QVERIFY(connection().send(signal));
    }

private Q_SLOTS:
    void initTestCase() {
        ravik::fakes::diesWithParent(m_bus);
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address")});
        QVERIFY(m_bus.waitForStarted());
        QTRY_VERIFY(m_bus.canReadLine());
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        m_portal.moveToThread(&m_portalThread);
        m_portalThread.start();
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("portal"));
        QVERIFY(bus.isConnected());
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &m_portal,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    void cleanupTestCase() {
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        m_portalThread.quit();
        m_portalThread.wait();
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }

    void colorSchemeValues() {
        QCOMPARE(brightnessOfColorScheme(1), std::optional(Brightness::dark));
        QCOMPARE(brightnessOfColorScheme(2), std::optional(Brightness::light));
        QCOMPARE(brightnessOfColorScheme(0), std::nullopt);
        QCOMPARE(brightnessOfColorScheme(7), std::nullopt);
    }

    // Dark at start, then light as the desktop switches, each change reaching the listener.
    void preferenceAndChange() {
        m_portal.scheme = 1;
        DesktopAppearance appearance;
        QCOMPARE(appearance.brightness(), Brightness::dark);
        int changes = 0;
        appearance.setChangeListener([&changes] { ++changes; });
        announce(2);
        QTRY_COMPARE(changes, 1);
        QCOMPARE(appearance.brightness(), Brightness::light);
        // "No preference": the palette decides again.
        announce(0);
        QTRY_COMPARE(changes, 2);
        QCOMPARE(appearance.portalPreference(), std::nullopt);
        QCOMPARE(appearance.brightness(), brightnessOfPalette());
    }

    // No bus at all: the palette, and no wait.
    void noBus() {
        const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", QByteArray("/nonexistent"));
        const int readsBefore = m_portal.reads.load();
        DesktopAppearance appearance;
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        qputenv("XDG_RUNTIME_DIR", runtime);
        QCOMPARE(appearance.portalPreference(), std::nullopt);
        QCOMPARE(appearance.brightness(), brightnessOfPalette());
        QCOMPARE(m_portal.reads.load(), readsBefore);
    }
};

QTEST_MAIN(TstDesktopAppearance)
#include "tst_desktop_appearance.moc"
