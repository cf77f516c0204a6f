// SPDX-License-Identifier: GPL-3.0-or-later
// Recording stand-ins for the desktop-shell services: each records what it was asked, and
// answers as the test tells it (a dialog closed by a given button or dismissed, an accent colour
// or none, a failing colour request).
#pragma once

#include "state/shell.h"

#include <QHash>
#include <QStringList>

namespace ravik::fakes {

class FakeWindow : public Window {
public:
    QCoro::Task<> init() override;
    QCoro::Task<> show() override;
    QCoro::Task<> hide() override;
    QCoro::Task<> close() override;
    QCoro::Task<bool> isVisible() override;

    QStringList calls;
    bool visible = false;
};

class FakeTray : public Tray {
public:
    QCoro::Task<> update(TrayState state) override;
    QList<TrayState> updates;
};

class FakeAutoLaunch : public AutoLaunch {
public:
    QCoro::Task<QString> updateStatus(bool isAutoLaunch) override;
    QList<bool> wished;
};

class FakeLinkManager : public LinkManager {
public:
    QCoro::Task<> initAppLinksListen(InstallConfig installConfig) override;
    void destroy() override { ++destroys; }
    int listens = 0;
    int destroys = 0;
    InstallConfig installConfig;
};

class FakeProxyPlugin : public ProxyPlugin {
public:
    QCoro::Task<std::optional<bool>> startProxy(qint64 port, QStringList bypassDomain) override;
    QCoro::Task<std::optional<bool>> stopProxy() override;
    int stops = 0;
    // Every call in order: "StopProxy", or "StartProxy <port> <patterns joined by ','>".
    QStringList calls;
    std::optional<bool> answer = true;
};

class FakeMessages : public Messages {
public:
    struct Shown {
        QString text;
        std::optional<MessageAction> action;
        MessageTopic topic = MessageTopic::general;
    };
    struct Asked {
        CommonDialog dialog;
        bool dismissible = true;
    };

    [[nodiscard]] bool hasContext() const override { return context; }
    void message(const QString &text, std::optional<MessageAction> action, MessageTopic topic) override;
    QCoro::Task<Expected<std::optional<QVariant>>> showCommonDialog(CommonDialog dialog,
                                                                    bool dismissible) override;

    bool context = true;
    // The button the next dialogs are closed with (its index in the action row); none: a tap
    // outside the dialog.
    std::optional<int> press;
    QList<Shown> shown;
    QList<Asked> dialogs;
};

class FakeAppearance : public SystemAppearance {
public:
    [[nodiscard]] Brightness brightness() const override { return brightnessAnswer; }
    QCoro::Task<std::optional<CorePalette>> corePalette() override;
    QCoro::Task<std::optional<quint32>> accentColor() override;

    Brightness brightnessAnswer = Brightness::light;
    std::optional<CorePalette> palette;
    std::optional<quint32> accent;
    bool accentFails = false; // the accent request raises an error
};

// Fresh fakes installed as the process's shell; the pointers stay valid until the next install.
struct FakeShell {
    FakeWindow *window = nullptr;
    FakeTray *tray = nullptr;
    FakeAutoLaunch *autoLaunch = nullptr;
    FakeLinkManager *linkManager = nullptr;
    FakeProxyPlugin *proxy = nullptr;
    FakeMessages *messages = nullptr;
    FakeAppearance *appearance = nullptr;

    static FakeShell install();
};

} // namespace ravik::fakes
