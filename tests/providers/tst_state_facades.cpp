// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the QML tests of the state facades, with a driver that changes the notifiers from C++.
#include "state/providers/state_hub.h"

#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(Ravik_StatePlugin)

namespace {

using namespace ravik;

// Stands in for the controller: writes through the process's notifiers.
class Driver : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE void setRunTime(double ms) { stateHub().runTimeProvider().setValue(qint64(ms)); }
    Q_INVOKABLE void stop() { stateHub().runTimeProvider().setValue(std::nullopt); }
    Q_INVOKABLE void setViewWidth(double width) {
        stateHub().viewSizeProvider().setValue(QSizeF(width, 800));
    }
    // What the global state holds, to show that a write from QML went through the notifier.
    Q_INVOKABLE QString storedMode() const {
        return json::enumName(globalState().config().patchClashConfig.mode);
    }
    Q_INVOKABLE void addProfile(const QString &id, const QString &label) {
        Profile profile;
        profile.id = id;
        profile.label = label;
        stateHub().profilesProvider().setProfile(profile);
    }
    Q_INVOKABLE void setCurrentProfile(const QString &id) {
        stateHub().currentProfileIdProvider().setValue(id);
    }
};

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *) {
        qmlRegisterSingletonInstance("Ravik.StateTest", 1, 0, "Driver", &m_driver);
    }

private:
    Driver m_driver;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(tst_state_facades, Setup)

#include "tst_state_facades.moc"
