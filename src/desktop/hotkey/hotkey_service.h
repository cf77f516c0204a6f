// SPDX-License-Identifier: GPL-3.0-or-later
// System-wide hotkeys: what the hotkey manager asks of the desktop, and the X11 layer that grabs
// the keys on the root window. Keys are USB HID usage codes (usage page in the upper 16 bits,
// usage id in the lower 16).
#pragma once

#include "foundation/enum/enum.h"

#include <QAbstractNativeEventFilter>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace ravik {

class HotKeyService {
public:
    using KeyDown = std::function<void()>;
    virtual ~HotKeyService() = default;
    virtual QCoro::Task<> unregisterAll() = 0;
    // False when the system refused the combination (taken by another program, or a key or
    // modifier it cannot express).
    virtual QCoro::Task<bool> registerHotKey(QString identifier, qint64 key,
                                             QList<KeyboardModifier> modifiers, KeyDown onKeyDown) = 0;
};

// The X11 key code of a keyboard usage (page 0x07) on a server with the usual evdev key codes;
// none for other pages and usages the table does not know.
[[nodiscard]] std::optional<quint8> x11KeycodeForUsage(qint64 usage);

// Key grabs on the root window over the application's own X connection. On another platform
// (Wayland) it says so once in the log and registers nothing.
class X11HotKeyService : public HotKeyService, public QAbstractNativeEventFilter {
public:
    X11HotKeyService();
    ~X11HotKeyService() override;

    [[nodiscard]] bool available() const { return m_connection != nullptr; }

    QCoro::Task<> unregisterAll() override;
    QCoro::Task<bool> registerHotKey(QString identifier, qint64 key, QList<KeyboardModifier> modifiers,
                                     KeyDown onKeyDown) override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    struct Grab {
        QString identifier;
        quint8 keycode = 0;
        quint16 modifiers = 0; // without the lock keys' variants
        QList<quint16> variants;
        KeyDown onKeyDown;
    };
    void ungrab(const Grab &grab);

    void *m_connection = nullptr; // xcb_connection_t*
    quint32 m_root = 0;
    QList<Grab> m_grabs;
};

} // namespace ravik
