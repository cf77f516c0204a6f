// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/tray/tray.h"

#include "l10n/app_localizations.h"

#include <QMetaEnum>

namespace ravik {

// Turns the proxy's state into what the tray shows: a picture path and a flat list of menu rows
// whose actions are closures over the caller's callbacks. DesktopTray::update derives both from
// one state and pushes them to the tray service, keeping the list so that republish can hand the
// same rows over again. A row's id is its place in the list, so an id has meaning just against the
// list it was built with.
QString trayIconPath(bool isStart, bool tunEnable) {
    // Stopped wins over TUN: (false, true) still gives 1, while a running proxy gives 3 with TUN
    // and 2 without.
    const char *number = !isStart ? "1" : (tunEnable ? "3" : "2");
    return QStringLiteral("assets/images/icon/status_") + QLatin1String(number) + QStringLiteral(".ico");
}

QString environmentCommand(qint64 port) {
    return QStringLiteral("export all_proxy=http://127.0.0.1:") + QString::number(port);
}

QList<TrayMenuItem> buildTrayMenu(const TrayState &state, const TrayActions &actions) {
    using Kind = TrayMenuItem::Kind;
    const AppLocalizations &texts = appLocalizations();
    QList<TrayMenuItem> items;
    const auto add = [&items](Kind kind, QString label, bool checked, std::function<void()> action) {
        // The size is read before the append, so ids start at "1", and separators use up a number
        // too. Exit is therefore "11" in a stopped menu and "14" in a running one.
        items.append(TrayMenuItem{QString::number(items.size() + 1), kind, std::move(label), checked,
                                  kind == Kind::separator, std::move(action)});
    };
    const auto separator = [&add] { add(Kind::separator, {}, false, {}); };
    const auto call = [](const std::function<void()> &f) {
        // The callback is copied into the closure, so a row does not depend on the lifetime of the
        // actions passed in; an empty callback makes the click do nothing.
        return [f] {
            if (f)
                f();
        };
    };

    add(Kind::normal, texts.show(), false, call(actions.show));
    // A start still under way already offers stop, but the TUN and system proxy rows below wait
    // for isStart.
    add(Kind::normal, state.isStart || state.starting ? texts.stop() : texts.start(), false,
        call(actions.updateStart));
    separator();
    const QMetaEnum modes = QMetaEnum::fromType<Mode>();
    for (const Mode mode : {Mode::rule, Mode::global, Mode::direct}) {
        const QString name = QLatin1String(modes.valueToKey(int(mode)));
        const auto changeMode = actions.changeMode;
        add(Kind::radio, texts.byName(name), state.mode == mode, [changeMode, mode] {
            if (changeMode)
                changeMode(mode);
        });
    }
    separator();
    if (state.isStart) {
        add(Kind::checkbox, texts.tun(), state.tunEnable, call(actions.updateTun));
        add(Kind::checkbox, texts.systemProxy(), state.systemProxy, call(actions.updateSystemProxy));
        separator();
    }
    add(Kind::checkbox, texts.autoLaunch(), state.autoLaunch, call(actions.updateAutoLaunch));
    const auto copyEnv = actions.copyEnv;
    // The row keeps the port of the state it was built from; a new port takes effect with the next
    // rebuild.
    const qint64 port = state.port;
    add(Kind::normal, texts.copyEnvVar(), false, [copyEnv, port] {
        if (copyEnv)
            copyEnv(port);
    });
    separator();
    add(Kind::normal, texts.exit(), false, call(actions.exit));
    return items;
}

DesktopTray::DesktopTray(TrayService &service, TrayActions actions, QString assetDir)
    : m_service(service)
    , m_actions(std::move(actions))
    , m_assetDir(std::move(assetDir)) {}

QCoro::Task<> DesktopTray::update(TrayState state) {
    m_service.setIcon(m_assetDir + u'/' + trayIconPath(state.isStart, state.tunEnable));
    m_service.setToolTip(QStringLiteral("raVIK"));
    m_menu = buildTrayMenu(state, m_actions);
    m_service.setMenu(m_menu);
    // The title beside the icon: none on this platform.
    co_return;
}

void DesktopTray::republish() {
    m_service.setMenu(m_menu);
}

} // namespace ravik
