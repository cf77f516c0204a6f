// SPDX-License-Identifier: GPL-3.0-or-later
// The shell services of the bare executable, before the desktop shell brings its own: a window
// that only holds the single-instance lock, no tray, and services that log what they are asked.
#pragma once

#include "state/shell.h"

#include <QLockFile>
#include <functional>
#include <memory>

namespace ravik {

class BasicWindow : public Window {
public:
    using EndProcess = std::function<void()>;

    // An empty `lockFilePath` takes the home directory's lock file when `init` runs; an empty
    // `endProcess` ends the process with exit status 0.
    explicit BasicWindow(QString lockFilePath = {}, EndProcess endProcess = {});

    QCoro::Task<> init() override;
    QCoro::Task<> show() override;
    QCoro::Task<> hide() override;
    QCoro::Task<> close() override;
    QCoro::Task<bool> isVisible() override;

    [[nodiscard]] bool holdsLock() const { return m_lock && m_lock->isLocked(); }

private:
    void endProcess();

    QString m_lockFilePath;
    EndProcess m_endProcess;
    std::unique_ptr<QLockFile> m_lock;
    bool m_visible = false;
};

class BasicAutoLaunch : public AutoLaunch {
public:
    QCoro::Task<QString> updateStatus(bool isAutoLaunch) override;
};

class BasicLinkManager : public LinkManager {
public:
    QCoro::Task<> initAppLinksListen(InstallConfig installConfig) override;
};

class BasicProxyPlugin : public ProxyPlugin {
public:
    // There is no native side to set or clear the system proxy: no answer.
    QCoro::Task<std::optional<bool>> startProxy(qint64 port, QStringList bypassDomain) override;
    QCoro::Task<std::optional<bool>> stopProxy() override;
};

// Messages go to the log; there is no navigator to show a dialog on.
class BasicMessages : public Messages {
public:
    [[nodiscard]] bool hasContext() const override { return true; }
    void message(const QString &text, std::optional<MessageAction> action, MessageTopic topic) override;
    QCoro::Task<Expected<std::optional<QVariant>>> showCommonDialog(CommonDialog dialog,
                                                                    bool dismissible) override;
};

// Qt 6.4 reads neither the accent colour nor a tonal palette from the desktop: both are none.
class BasicAppearance : public SystemAppearance {
public:
    [[nodiscard]] Brightness brightness() const override { return Brightness::light; }
    QCoro::Task<std::optional<CorePalette>> corePalette() override;
    QCoro::Task<std::optional<quint32>> accentColor() override;
};

} // namespace ravik
