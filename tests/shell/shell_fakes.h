// SPDX-License-Identifier: GPL-3.0-or-later
// Recording stand-ins for the desktop shell's platform layers: a window with displays, a tray,
// a hotkey service that can refuse or stall, and proxy settings held in memory.
#pragma once

#include "desktop/hotkey/hotkey_service.h"
#include "desktop/proxy/system_proxy.h"
#include "desktop/tray/tray.h"
#include "desktop/window/window_service.h"

#include <QCoroSignal>
#include <QStringList>
#include <memory>
#include <mutex>

namespace ravik::fakes {

// Each fake holds plain public state that a test sets beforehand as what the platform would
// report, hands to the code under test, and reads afterwards. Text lines in `calls` keep the order
// of requests, so a test can check sequence as well as outcome. The window and tray fakes act at
// once and raise no event themselves; the `using` lines put the base classes' event members in
// reach of tests. The hotkey fake answers through coroutines that a test can hold suspended. For
// the proxy, the store only forwards to a shared desktop object, whose lock lets two threads use
// it.
class FakeWindowService : public WindowService {
public:
    // The rectangle is 40 pixels lower than the size beside it (1040 against 1080), so a test can
    // tell which of the two a computation used.
    QList<DisplayArea> screens{DisplayArea{QRect(0, 0, 1920, 1040), QSize(1920, 1080), true}};
    QPoint cursor{100, 100};
    QRect geometry{0, 0, 800, 600};
    bool visible = false, maximizedFlag = false, minimizedFlag = false, fullScreen = false, onTop = false;
    QStringList calls;

    [[nodiscard]] QList<DisplayArea> displays() const override { return screens; }
    [[nodiscard]] QPoint cursorPosition() const override { return cursor; }
    // The argument is dropped: switching the frame on and off record the same line.
    void setFrameless(bool) override { calls << QStringLiteral("frameless"); }
    void setMaximizable(bool m) override { calls << QStringLiteral("maximizable %1").arg(m); }
    [[nodiscard]] QRect bounds() const override { return geometry; }
    // Only the corner moves and nothing is clamped to `screens`: from the initial geometry, a move
    // to 10,20 leaves an 800x600 rectangle at 10,20 and records "position 10,20".
    void setPosition(QPoint p) override {
        geometry.moveTopLeft(p);
        calls << QStringLiteral("position %1,%2").arg(p.x()).arg(p.y());
    }
    void setSize(QSize s) override {
        geometry.setSize(s);
        calls << QStringLiteral("size %1x%2").arg(s.width()).arg(s.height());
    }
    // Recorded only: the geometry does not grow to the minimum, and a later setSize() below it is
    // taken as given.
    void setMinimumSize(QSize s) override {
        calls << QStringLiteral("minimum %1x%2").arg(s.width()).arg(s.height());
    }
    [[nodiscard]] bool isFullScreen() const override { return fullScreen; }
    void leaveFullScreen() override {
        fullScreen = false;
        calls << QStringLiteral("leaveFullScreen");
    }
    [[nodiscard]] bool isMaximized() const override { return maximizedFlag; }
    // The geometry stays as it was, so bounds() still gives the unmaximized rectangle while
    // isMaximized() is true.
    void maximize() override {
        maximizedFlag = true;
        calls << QStringLiteral("maximize");
    }
    void unmaximize() override {
        maximizedFlag = false;
        calls << QStringLiteral("unmaximize");
    }
    [[nodiscard]] bool isMinimized() const override { return minimizedFlag; }
    void minimize() override {
        minimizedFlag = true;
        calls << QStringLiteral("minimize");
    }
    // Clears the minimized flag alone; a window that was maximized before stays so.
    void restore() override {
        minimizedFlag = false;
        calls << QStringLiteral("restore");
    }
    void showActivated() override {
        visible = true;
        calls << QStringLiteral("show");
    }
    void hide() override {
        visible = false;
        calls << QStringLiteral("hide");
    }
    void focus() override { calls << QStringLiteral("focus"); }
    void setSkipTaskbar(bool skip) override { calls << QStringLiteral("skipTaskbar %1").arg(skip); }
    [[nodiscard]] bool isVisible() const override { return visible; }
    [[nodiscard]] bool isAlwaysOnTop() const override { return onTop; }
    // Leaves no line in `calls`; a test checks `onTop` instead.
    void setAlwaysOnTop(bool top) override { onTop = top; }
    void startDragging() override { calls << QStringLiteral("drag"); }
    void setPreventClose(bool p) override { calls << QStringLiteral("preventClose %1").arg(p); }

    using WindowService::closeRequested;
    using WindowService::focused;
    using WindowService::minimized;
    using WindowService::moved;
    using WindowService::resized;
    using WindowService::restored;
};

class FakeTrayService : public TrayService {
public:
    QString icon;
    QString toolTip;
    QList<TrayMenuItem> items;
    int menus = 0;
    int popUps = 0;

    void setIcon(const QString &path) override { icon = path; }
    void setToolTip(const QString &text) override { toolTip = text; }
    void setMenu(const QList<TrayMenuItem> &menu) override {
        items = menu;
        // Counts every call, even one with an equal menu, so needless rebuilds show.
        ++menus;
    }
    void popUpContextMenu() override { ++popUps; }

    using TrayService::leftMouseDown;
    using TrayService::menuItemClicked;
    using TrayService::rightMouseDown;
};

// Registered hotkeys by identifier; `refuse` lists keys the system turns down, and with `stall`
// set every call waits for `release()`.
class FakeHotKeyService : public QObject, public HotKeyService {
    Q_OBJECT
public:
    struct Registered {
        QString identifier;
        qint64 key = 0;
        QList<KeyboardModifier> modifiers;
        KeyDown onKeyDown;
    };
    QList<Registered> registered;
    QList<qint64> refuse;
    QStringList calls;
    bool stall = false;

    // Wakes the calls suspended at this moment. `stall` stays set, so later calls wait for another
    // release.
    void release() { Q_EMIT released(); }
    // Runs the callbacks on the caller's stack while walking the list, so a callback must not
    // change `registered` before it returns.
    void press(qint64 key) {
        for (const Registered &r : std::as_const(registered))
            if (r.key == key)
                r.onKeyDown();
    }

    QCoro::Task<> unregisterAll() override {
        // Recorded before the wait: during a stall a test sees the request in `calls` while
        // `registered` still holds the old keys.
        calls << QStringLiteral("unregisterAll");
        if (stall)
            co_await qCoro(this, &FakeHotKeyService::released);
        registered.clear();
    }
    // The parameters are taken by value so that they live in the coroutine's frame across the
    // suspension, after the caller's arguments are gone.
    QCoro::Task<bool> registerHotKey(QString identifier, qint64 key, QList<KeyboardModifier> modifiers,
                                     KeyDown onKeyDown) override {
        calls << QStringLiteral("register %1").arg(key);
        if (stall)
            co_await qCoro(this, &FakeHotKeyService::released);
        // Looked up after the stall, so a key added to `refuse` during the wait is still turned
        // down.
        if (refuse.contains(key))
            co_return false;
        registered.append(Registered{identifier, key, modifiers, std::move(onKeyDown)});
        co_return true;
    }

Q_SIGNALS:
    void released();
};

// The desktop's proxy settings in memory: the plug-in's worker writes them while the test reads.
class MemoryDesktop {
public:
    explicit MemoryDesktop(ProxySettings settings = {})
        : m_settings(std::move(settings)) {}
    // Returns a copy made under the lock; a reference would be read after the lock is let go.
    [[nodiscard]] ProxySettings settings() const {
        const std::lock_guard lock(m_lock);
        return m_settings;
    }
    // Set by the test, as the user would: not counted as a write.
    void set(ProxySettings settings) {
        const std::lock_guard lock(m_lock);
        m_settings = std::move(settings);
    }
    void write(ProxySettings settings) {
        const std::lock_guard lock(m_lock);
        m_settings = std::move(settings);
        ++m_writes;
    }
    // How many times the plug-in wrote the settings.
    [[nodiscard]] int writes() const {
        const std::lock_guard lock(m_lock);
        return m_writes;
    }

private:
    mutable std::mutex m_lock;
    ProxySettings m_settings;
    int m_writes = 0;
};

// Reading always yields settings and writing always reports success. Shared ownership keeps the
// desktop's memory alive for as long as either the test or a store holds it.
class MemoryProxyStore : public ProxySettingsStore {
public:
    explicit MemoryProxyStore(std::shared_ptr<MemoryDesktop> desktop)
        : m_desktop(std::move(desktop)) {}
    [[nodiscard]] std::optional<ProxySettings> read() override { return m_desktop->settings(); }
    bool write(const ProxySettings &settings) override {
        m_desktop->write(settings);
        return true;
    }

private:
    std::shared_ptr<MemoryDesktop> m_desktop;
};

} // namespace ravik::fakes
