// SPDX-License-Identifier: GPL-3.0-or-later
// The in-app messages beside the controls: the QML side makes the shipped window, on the home frame
// after a sign-in, and the band alone; this side sets the state they show, lists the texts the
// client shows as messages in the current language, and measures a mark's contrast as drawn.
#include "fakes/fake_secret_store.h"
#include "gallery_support.h"
#include "held_clocks.h"
#include "l10n/app_localizations.h"
#include "shell/shipped_shell.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"
#include "ui/ui_plugins.h"

#include <QApplication>
#include <QtQuickTest>

namespace {

using namespace ravik;

class Gallery : public testing::Gallery {
    Q_OBJECT

public:
    // Running for `ms`, or stopped for a negative `ms`, as the controller shows it.
    Q_INVOKABLE void setRunning(double ms) {
        stateHub().runTimeProvider().setValue(ms < 0 ? std::nullopt : std::optional<qint64>(qint64(ms)));
        stateHub().connectionProvider().setValue(ms < 0 ? ConnectionState::stopped
                                                        : ConnectionState::running);
    }
    // A start under way.
    Q_INVOKABLE void setStarting() {
        stateHub().runTimeProvider().setValue(std::nullopt);
        stateHub().connectionProvider().setValue(ConnectionState::starting);
    }
    // What the power button shows: the proxy on.
    Q_INVOKABLE bool running() const { return stateHub().isStartProvider().value(); }
    // A rule group of eight nodes, or no groups at all.
    Q_INVOKABLE void setGroups(bool any) {
        QList<Group> groups;
        if (any) {
            Group proxy;
            proxy.name = QStringLiteral("Proxy");
            proxy.hidden = false;
            proxy.now = QStringLiteral("Node 01");
            for (int i = 1; i <= 8; ++i)
                proxy.all.append(Proxy{QStringLiteral("Node %1").arg(i, 2, 10, QLatin1Char('0')),
                                       QStringLiteral("Http"), std::nullopt});
            Group global;
            global.name = QStringLiteral("GLOBAL");
            global.hidden = true;
            global.now = QStringLiteral("Proxy");
            global.all.append(Proxy{QStringLiteral("Proxy"), QStringLiteral("Selector"), std::nullopt});
            global.all.append(Proxy{QStringLiteral("DIRECT"), QStringLiteral("Direct"), std::nullopt});
            groups = {proxy, global};
        }
        stateHub().groupsProvider().setValue(groups);
    }
    // How many delay tests have ended in this run: each ends by asking for the groups anew.
    Q_INVOKABLE double delayTestsEnded() const { return double(globalState().appState().sortNum); }

    // Every text the client shows as an in-app message, in the current language, with values
    // as long as real ones, and joined as the client joins them.
    Q_INVOKABLE QStringList messageTexts() const {
        const AppLocalizations &t = appLocalizations();
        const QString folder = QStringLiteral("/home/someone/.local/share/raVIK");
        const QString core = QStringLiteral("/opt/raVIK/TarnixCore");
        const QString output =
            QStringLiteral("level=fatal msg=\"listen tcp 127.0.0.1:7890: bind: address already in use\"");
        const auto notStarted = [&t](const QString &reason) {
            return t.joinSentences(t.core_notStarted(), reason);
        };
        const auto restored = [&t](const QString &why) {
            return t.joinSentences(why, t.core_systemProxyRestored());
        };
        const QString port = t.core_portUnavailable(QStringLiteral("7890"));
        return {
            t.folderNotWritable(folder),
            t.folderWriteFailed(folder),
            t.diskFull(folder),
            notStarted(t.diskFull(folder)),
            t.core_cannotStart(core),
            t.core_noConnection(QStringLiteral("15")),
            t.core_exitedStatus(QStringLiteral("1")),
            t.joinSentences(t.core_exitedStatus(QStringLiteral("1")), t.core_lastOutput(output)),
            t.joinSentences(t.core_exitedSignal(QStringLiteral("SIGKILL")), t.core_lastOutput(output)),
            t.core_connectionLost(),
            t.core_restarted(),
            restored(t.core_notRestarted()),
            t.core_notAnswering(),
            restored(t.core_stoppedTooOften(QStringLiteral("4"))),
            t.joinSentences(port, t.core_portHeldBy(QStringLiteral("python3 (PID 424242)"))),
            t.joinSentences(port, t.core_portHeldByOtherUser()),
            restored(t.joinSentences(port, t.core_portMaybeHeld())),
            restored(t.core_listenerNoAnswer(QStringLiteral("7890"))),
            t.core_noProfile(),
            notStarted(t.core_profileDownloadFailed(t.v2board_panelUnreachable())),
            notStarted(t.core_profileDownloadFailed(t.v2board_panelTimeout())),
            notStarted(t.core_profileDownloadFailed(t.v2board_panelInsecure())),
            notStarted(t.core_profileDownloadFailed(t.v2board_panelFailed())),
            notStarted(t.core_profileDownloadFailed(t.noMemoryForAnswer())),
            notStarted(t.core_profileRefused(QStringLiteral("proxies[3]: unknown cipher chacha30"))),
            restored(notStarted(t.core_profileTooLarge(QStringLiteral("demo@example.com")))),
            notStarted(t.folderWriteFailed(folder)),
        };
    }

    // The contrast of the text `item` draws to the ground it stands on, as drawn: the ground is
    // the colour most of the item's box shows, the text the pixel of the box that differs most
    // from it (the core of a stroke, which the edges' blending does not reach).
    Q_INVOKABLE double textContrast(QQuickItem *item) const {
        if (!item || !item->window())
            return 0;
        const QImage image = item->window()->grabWindow();
        const double dpr = image.devicePixelRatio();
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QRect inside =
            QRectF(box.topLeft() * dpr, box.size() * dpr).toAlignedRect().intersected(image.rect());
        if (inside.isEmpty())
            return 0;
        QHash<QRgb, int> counts;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                ++counts[image.pixel(x, y) | 0xFF000000];
        QRgb ground = 0;
        int most = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                ground = it.key();
            }
        double best = 1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            best = std::max(best, contrast::ratio(QColor::fromRgb(it.key()), QColor::fromRgb(ground)));
        return best;
    }

    // The contrast of the mark `item` draws to what lies behind it, as drawn: its background is
    // the picture at the item's centre, its colour the pixel of its box that differs most from that.
    Q_INVOKABLE double markContrast(QQuickItem *item) const {
        if (!item || !item->window())
            return 0;
        const QImage image = item->window()->grabWindow();
        const double dpr = image.devicePixelRatio();
        const QRect box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
        const QRect pixels(QPoint(int(box.left() * dpr), int(box.top() * dpr)),
                           QPoint(int(box.right() * dpr), int(box.bottom() * dpr)));
        const QRect inside = pixels.intersected(image.rect());
        if (inside.isEmpty())
            return 0;
        const QColor behind = QColor::fromRgb(image.pixel(inside.center()));
        double best = 1;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                best = std::max(best, contrast::ratio(QColor::fromRgb(image.pixel(x, y)), behind));
        return best;
    }
};

// The shipped window's shell, signed in to a panel client that reaches no server: an
// `Application` the test makes opens on the home frame, as the client does after a sign-in.
class Setup : public testing::GallerySetupOf<Gallery> {
    Q_OBJECT

public:
    Setup()
        : GallerySetupOf("Ravik.MessagesTest") {}

public Q_SLOTS:
    void applicationAvailable() {
        std::unique_ptr<V2BoardApi> panel = testing::signedInPanelClient(m_secrets);
        if (!panel)
            qFatal("the panel client kept no token");
        m_shell.start(std::make_shared<testing::ReadyPanel>(true), std::move(panel));
    }
    void cleanupTestCase() { m_shell.stop(); }

protected:
    void registerGallery() override {
        GallerySetupOf::registerGallery();
        qmlRegisterSingletonInstance(uri(), 1, 0, "MessageClock", &m_messageClock);
    }

private:
    testing::MessageClock m_messageClock;
    fakes::FakeSecretStore m_secrets;
    testing::ShippedShell m_shell;
};

} // namespace

// A QApplication, as the client runs: the desktop shell's tray menu is a widget. Made before the
// set-up, so that the shell goes before it.
int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "tst_messages", nullptr, &setup);
}

#include "tst_messages.moc"
