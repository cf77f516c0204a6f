// SPDX-License-Identifier: GPL-3.0-or-later
// The in-app messages beside the controls: the QML side lays out the window's band and the
// dashboard; this side sets the state they show, lists the texts the client shows as messages in
// the current language, the controls' places, and measures a mark's contrast as drawn.
#include "gallery_support.h"
#include "l10n/app_localizations.h"
#include "state/providers/state_hub.h"
#include "ui/ui_plugins.h"

#include <QHash>
#include <QQmlEngine>
#include <QtQuickTest>

namespace {

using namespace ravik;

class Gallery : public testing::Gallery {
    Q_OBJECT

public:
    // Running for `ms`, or stopped for a negative `ms`.
    Q_INVOKABLE void setRunning(double ms) {
        stateHub().runTimeProvider().setValue(ms < 0 ? std::nullopt : std::optional<qint64>(qint64(ms)));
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
    Q_INVOKABLE void setRuleMode() {
        stateHub().patchClashConfigProvider().updateState([](const ClashConfig &config) {
            ClashConfig next = config;
            next.mode = Mode::rule;
            return std::optional<ClashConfig>(next);
        });
    }
    Q_INVOKABLE void setLoading(bool loading) {
        if (loading)
            stateHub().loadingProvider().start();
        else
            stateHub().loadingProvider().stop();
    }
    Q_INVOKABLE void setViewSize(double width, double height) {
        stateHub().viewSizeProvider().setValue(QSizeF(width, height));
    }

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
            t.settingsNotSaved(folder),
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
            notStarted(t.core_profileRefused(QStringLiteral("proxies[3]: unknown cipher chacha30"))),
            restored(notStarted(t.core_profileTooLarge(QStringLiteral("demo@example.com")))),
            notStarted(t.folderWriteFailed(folder)),
        };
    }

    // The visible, enabled controls under `root` (buttons, mouse areas, inputs) and where they
    // show in the window, one "name x,y wxh" each, leaving out those inside `skip`.
    Q_INVOKABLE QStringList controlPlaces(QQuickItem *root, QQuickItem *skip) const {
        QStringList out;
        QHash<QString, int> seen;
        if (root)
            collectPlaces(root, skip, seen, out);
        return out;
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

private:
    static bool isControl(const QQuickItem *item) {
        if (!item->isEnabled())
            return false;
        if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
            return !item->property("readOnly").toBool();
        return item->inherits("QQuickAbstractButton") || item->inherits("QQuickMouseArea");
    }

    static void collectPlaces(QQuickItem *item, QQuickItem *skip, QHash<QString, int> &seen,
                              QStringList &out) {
        if (item == skip || !item->isVisible() || item->opacity() <= 0)
            return;
        if (isControl(item)) {
            const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            QString name = item->objectName();
            if (name.isEmpty())
                name = QString::fromLatin1(item->metaObject()->className()).section(u'_', 0, 0);
            const int n = seen[name]++;
            out << QStringLiteral("%1#%2 %3,%4 %5x%6")
                       .arg(name)
                       .arg(n)
                       .arg(rect.x(), 0, 'f', 1)
                       .arg(rect.y(), 0, 'f', 1)
                       .arg(rect.width(), 0, 'f', 1)
                       .arg(rect.height(), 0, 'f', 1);
        }
        for (QQuickItem *child : item->childItems())
            collectPlaces(child, skip, seen, out);
    }
};

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        qmlRegisterSingletonInstance("Ravik.MessagesTest", 1, 0, "Gallery", &m_gallery);
    }

private:
    Gallery m_gallery;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(tst_messages, Setup)
#include "tst_messages.moc"
