// SPDX-License-Identifier: GPL-3.0-or-later
// What the core side asks of the desktop shell: the window, the tray, start at login, app links,
// the system-proxy plug-in, in-app messages and dialogs, and the system's colours. The shell
// installs its implementations at start-up; until then (and in the bare executable) basic ones
// serve, and tests install recording fakes.
#pragma once

#include "foundation/expected.h"
#include "foundation/models/app.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace ravik {

// The optional action button of an in-app message.
struct MessageAction {
    QString label;
    std::function<void()> operation;
};

// What an in-app message says of the proxy's state. A newer message about the state replaces an
// older one at once, shown or waiting; one that says the proxy is on (or off) is withdrawn as soon
// as the power button shows the other state, so the screen never contradicts the button.
enum class MessageTopic {
    general,    // not about the proxy's state
    proxyState, // the core or the proxy changed, neither on nor off said
    proxyOn,    // says the proxy runs
    proxyOff,   // says the proxy is off (did not start, was stopped)
};

// One button of a shared dialog and the value the dialog closes with when it is pressed.
struct DialogAction {
    QString label;
    QVariant value;
};

// The shared alert dialog: a title, rich-text content in a scrolling box, a row of buttons.
struct CommonDialog {
    QString title;
    QString content;
    QList<DialogAction> actions;
};

// The system's tonal palette; its primary colour seeds the colour scheme when present.
struct CorePalette {
    quint32 primary = 0;
};

class Window {
public:
    virtual ~Window() = default;
    // Takes the single-instance lock and ends the process when another instance holds it;
    // registers the URL schemes; prepares the window without showing it. Reports no failure.
    virtual QCoro::Task<> init() = 0;
    // Resumes rendering, shows the window, focuses it and puts it back in the taskbar.
    virtual QCoro::Task<> show() = 0;
    // Pauses rendering 5 s later, hides the window and takes it out of the taskbar.
    virtual QCoro::Task<> hide() = 0;
    // Ends the process at once; never returns to its caller.
    virtual QCoro::Task<> close() = 0;
    // As the window manager answers; logs "window visible check: " and the answer.
    virtual QCoro::Task<bool> isVisible() = 0;
};

class Tray {
public:
    virtual ~Tray() = default;
    // Rebuilds the icon, the tool tip and the whole menu from the state.
    virtual QCoro::Task<> update(TrayState state) = 0;
};

class AutoLaunch {
public:
    virtual ~AutoLaunch() = default;
    // Changes the per-user start-at-login entry only when it differs from the wished state. The
    // text for the user when that failed (its cause, from the catalogue), empty when the entry
    // says what was wished.
    virtual QCoro::Task<QString> updateStatus(bool isAutoLaunch) = 0;
};

class LinkManager {
public:
    using InstallConfig = std::function<void(const QString &url)>;
    virtual ~LinkManager() = default;
    // Drops an earlier subscription and listens to the links opened through the client's URL
    // schemes; an "install-config" link with a "url" parameter calls back with that URL.
    virtual QCoro::Task<> initAppLinksListen(InstallConfig installConfig) = 0;
    // Stops listening: the subscription is dropped and no further link reaches the callback.
    virtual void destroy() {}
};

// The client's own native "proxy" plug-in.
class ProxyPlugin {
public:
    virtual ~ProxyPlugin() = default;
    // Points the operating system's proxy for the user at the mixed port, with the patterns as
    // exceptions; true, false or none as the native side answers.
    virtual QCoro::Task<std::optional<bool>> startProxy(qint64 port, QStringList bypassDomain) = 0;
    // Clears the operating system's proxy; true, false or none as the native side answers.
    virtual QCoro::Task<std::optional<bool>> stopProxy() = 0;
};

// The in-app message host and the dialogs shown over the application's navigator.
class Messages {
public:
    virtual ~Messages() = default;
    // Whether the navigator has a current context to show messages on.
    [[nodiscard]] virtual bool hasContext() const = 0;
    // Queues a message (shown 3 s, one after another) and logs "message: " with the text.
    virtual void message(const QString &text, std::optional<MessageAction> action, MessageTopic topic) = 0;
    // Shows the dialog modally; the value it is closed with, none when it was dismissed by a tap
    // outside it (only when `dismissible`); an error when there is no navigator to show it on.
    virtual QCoro::Task<Expected<std::optional<QVariant>>> showCommonDialog(CommonDialog dialog,
                                                                            bool dismissible) = 0;
};

// The platform's appearance: brightness at start, the tonal palette and the accent colour.
class SystemAppearance {
public:
    virtual ~SystemAppearance() = default;
    [[nodiscard]] virtual Brightness brightness() const = 0;
    // Called after each change of the brightness; the basic appearance never changes.
    virtual void setChangeListener(std::function<void()> listener) { Q_UNUSED(listener) }
    virtual QCoro::Task<std::optional<CorePalette>> corePalette() = 0;
    virtual QCoro::Task<std::optional<quint32>> accentColor() = 0;
};

// The installed services. `tray` is absent on a platform without one; every other member is
// always set once installed.
struct Shell {
    std::unique_ptr<Window> window;
    std::unique_ptr<Tray> tray;
    std::unique_ptr<AutoLaunch> autoLaunch;
    std::unique_ptr<LinkManager> linkManager;
    std::unique_ptr<ProxyPlugin> proxy;
    std::unique_ptr<Messages> messages;
    std::unique_ptr<SystemAppearance> appearance;
};

// The process's services; the basic ones until others are installed.
Shell &shell();
// Installs the given services; members left empty (except the tray) get the basic ones.
void setShell(Shell services);

} // namespace ravik
