// SPDX-License-Identifier: GPL-3.0-or-later
// The dashboard's screenshot gallery: the QML side lays out the dashboard, its dialog and the
// node selector; this side sets the state they show (running or not, speeds, groups, delays,
// loading, the view's size), switches the language and writes the window's picture to the
// screens folder.
#include "gallery_support.h"
#include "held_clocks.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"
#include "ui/ui_plugins.h"

#include <QtQuickTest>

namespace {

using namespace ravik;

// The shared picture writer and checks, with the dashboard's state setters.
class Gallery : public testing::Gallery {
    Q_OBJECT

public:
    // Running for `ms` with one traffic sample, or stopped for a negative `ms`.
    Q_INVOKABLE void setRunning(double ms, double up, double down) {
        StateHub &hub = stateHub();
        if (ms < 0) {
            hub.runTimeProvider().setValue(std::nullopt);
            hub.trafficsProvider().clear();
            return;
        }
        hub.runTimeProvider().setValue(qint64(ms));
        hub.trafficsProvider().addTraffic(Traffic{up, down});
    }
    // A rule group of nodes from many countries, its node `now` (none chosen when empty), and
    // GLOBAL with the group, DIRECT and REJECT; or no groups at all.
    Q_INVOKABLE void setGroups(bool any, const QString &now = QStringLiteral("香港 01 | IPLC")) {
        QList<Group> groups;
        if (any) {
            Group proxy;
            proxy.name = QStringLiteral("Proxy");
            proxy.hidden = false;
            if (!now.isEmpty())
                proxy.now = now;
            for (const char *name : {"香港 01 | IPLC", "🇯🇵 Tokyo 02", "Singapore 03", "United States 04",
                                     "Germany Frankfurt 05", "Qq Relay 06", "Taiwan 07", "Korea Seoul 08"})
                proxy.all.append(Proxy{QString::fromUtf8(name), QStringLiteral("Http"), std::nullopt});
            Group global;
            global.name = QStringLiteral("GLOBAL");
            global.hidden = true;
            global.now = QStringLiteral("Proxy");
            global.all.append(Proxy{QStringLiteral("Proxy"), QStringLiteral("Selector"), std::nullopt});
            global.all.append(Proxy{QStringLiteral("DIRECT"), QStringLiteral("Direct"), std::nullopt});
            global.all.append(Proxy{QStringLiteral("REJECT"), QStringLiteral("Reject"), std::nullopt});
            groups = {proxy, global};
        }
        stateHub().groupsProvider().setValue(groups);
    }
    // A delay for a node (as the core measures it, in tenths of the shown figure).
    Q_INVOKABLE void setDelay(const QString &name, double value) {
        Delay delay;
        delay.name = name;
        delay.url = stateHub().getRealTestUrlProvider().value();
        delay.value = qint64(value);
        stateHub().delayDataSourceProvider().setDelay(delay);
    }
};

class Setup : public testing::GallerySetupOf<Gallery> {
public:
    Setup()
        : GallerySetupOf("Ravik.DoraGalleryTest") {}

protected:
    void registerGallery() override {
        GallerySetupOf::registerGallery();
        qmlRegisterSingletonInstance(uri(), 1, 0, "MessageClock", &m_messageClock);
    }

private:
    testing::MessageClock m_messageClock;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(tst_dora_gallery, Setup)
#include "tst_dora_gallery.moc"
