// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/hotkey/hotkey_service.h"
#include "foundation/print.h"

#include <QGuiApplication>
#include <xcb/xcb.h>

namespace ravik {

namespace {

// Keyboard usages (HID usage tables, page 0x07) to Linux input key codes; the X server's key
// code is that number plus 8.
struct UsageKey {
    quint16 usage;
    quint16 inputCode;
};

// Several usages may share one input code: 0x31 and 0x32 both map to 43. The largest code here is
// 194, so adding 8 gives at most 202, which still fits the 8-bit key code that X uses. A new entry
// must stay at or below 247.
constexpr UsageKey usageKeys[] = {
    // a to z
    {0x04, 30},
    {0x05, 48},
    {0x06, 46},
    {0x07, 32},
    {0x08, 18},
    {0x09, 33},
    {0x0A, 34},
    {0x0B, 35},
    {0x0C, 23},
    {0x0D, 36},
    {0x0E, 37},
    {0x0F, 38},
    {0x10, 50},
    {0x11, 49},
    {0x12, 24},
    {0x13, 25},
    {0x14, 16},
    {0x15, 19},
    {0x16, 31},
    {0x17, 20},
    {0x18, 22},
    {0x19, 47},
    {0x1A, 17},
    {0x1B, 45},
    {0x1C, 21},
    {0x1D, 44},
    // 1 to 9, 0
    {0x1E, 2},
    {0x1F, 3},
    {0x20, 4},
    {0x21, 5},
    {0x22, 6},
    {0x23, 7},
    {0x24, 8},
    {0x25, 9},
    {0x26, 10},
    {0x27, 11},
    // Enter, Escape, Backspace, Tab, Space, - = [ ] \ (non-US #) ; ' ` , . /
    {0x28, 28},
    {0x29, 1},
    {0x2A, 14},
    {0x2B, 15},
    {0x2C, 57},
    {0x2D, 12},
    {0x2E, 13},
    {0x2F, 26},
    {0x30, 27},
    {0x31, 43},
    {0x32, 43},
    {0x33, 39},
    {0x34, 40},
    {0x35, 41},
    {0x36, 51},
    {0x37, 52},
    {0x38, 53},
    // Caps Lock, F1 to F12
    {0x39, 58},
    {0x3A, 59},
    {0x3B, 60},
    {0x3C, 61},
    {0x3D, 62},
    {0x3E, 63},
    {0x3F, 64},
    {0x40, 65},
    {0x41, 66},
    {0x42, 67},
    {0x43, 68},
    {0x44, 87},
    {0x45, 88},
    // Print Screen, Scroll Lock, Pause, Insert, Home, Page Up, Delete, End, Page Down
    {0x46, 99},
    {0x47, 70},
    {0x48, 119},
    {0x49, 110},
    {0x4A, 102},
    {0x4B, 104},
    {0x4C, 111},
    {0x4D, 107},
    {0x4E, 109},
    // Right, Left, Down, Up, Num Lock
    {0x4F, 106},
    {0x50, 105},
    {0x51, 108},
    {0x52, 103},
    {0x53, 69},
    // keypad / * - + Enter 1 to 9, 0 .
    {0x54, 98},
    {0x55, 55},
    {0x56, 74},
    {0x57, 78},
    {0x58, 96},
    {0x59, 79},
    {0x5A, 80},
    {0x5B, 81},
    {0x5C, 75},
    {0x5D, 76},
    {0x5E, 77},
    {0x5F, 71},
    {0x60, 72},
    {0x61, 73},
    {0x62, 82},
    {0x63, 83},
    // non-US \, Application (menu), Power, keypad =
    {0x64, 86},
    {0x65, 127},
    {0x66, 116},
    {0x67, 117},
    // F13 to F24
    {0x68, 183},
    {0x69, 184},
    {0x6A, 185},
    {0x6B, 186},
    {0x6C, 187},
    {0x6D, 188},
    {0x6E, 189},
    {0x6F, 190},
    {0x70, 191},
    {0x71, 192},
    {0x72, 193},
    {0x73, 194},
    // Mute, Volume Up, Volume Down
    {0x7F, 113},
    {0x80, 115},
    {0x81, 114},
    // left and right Control, Shift, Alt, GUI
    {0xE0, 29},
    {0xE1, 42},
    {0xE2, 56},
    {0xE3, 125},
    {0xE4, 97},
    {0xE5, 54},
    {0xE6, 100},
    {0xE7, 126},
};

constexpr quint16 lockMask = XCB_MOD_MASK_LOCK;
constexpr quint16 numLockMask = XCB_MOD_MASK_2;
// The eight real modifier bits of an event's state. The same field also carries the mouse button
// bits, and masking with this keeps a held button from spoiling the comparison.
constexpr quint16 modifierBits = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL |
                                 XCB_MOD_MASK_1 | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 |
                                 XCB_MOD_MASK_5;

// Relies on the customary X layout, where Mod1 is Alt, Mod4 the Super key and, in the mask above,
// Mod2 Num Lock. An empty result makes the whole registration fail rather than grabbing the key
// with one modifier missing.
std::optional<quint16> x11Modifier(KeyboardModifier modifier) {
    switch (modifier) {
    case KeyboardModifier::alt:
        return XCB_MOD_MASK_1;
    case KeyboardModifier::capsLock:
        return lockMask;
    case KeyboardModifier::control:
        return XCB_MOD_MASK_CONTROL;
    case KeyboardModifier::meta:
        return XCB_MOD_MASK_4;
    case KeyboardModifier::shift:
        return XCB_MOD_MASK_SHIFT;
    case KeyboardModifier::fn:
        return std::nullopt; // the keyboard handles Fn itself
    }
    return std::nullopt;
}

xcb_connection_t *connectionOf(void *handle) {
    return static_cast<xcb_connection_t *>(handle);
}

} // namespace

std::optional<quint8> x11KeycodeForUsage(qint64 usage) {
    // The shift keeps everything above the low 16 bits, so stray higher bits are refused as well.
    // For 0x00070004 the page is 7 and the id 0x04, which the table maps to 30, giving key code
    // 38.
    if ((usage >> 16) != 0x07)
        return std::nullopt;
    const quint16 id = quint16(usage & 0xFFFF);
    for (const UsageKey &entry : usageKeys)
        if (entry.usage == id)
            return quint8(entry.inputCode + 8);
    return std::nullopt;
}

X11HotKeyService::X11HotKeyService() {
    // The native interface is null when Qt runs on a platform plugin other than X11. Leaving early
    // keeps m_connection null, and the other methods test that before they touch the server.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) {
        commonPrint().log(QStringLiteral("global hotkeys need an X11 session; they are off on %1")
                              .arg(QGuiApplication::platformName()),
                          LogLevel::warning);
        return;
    }
    xcb_connection_t *connection = x11->connection();
    m_connection = connection;
    // Grabs are made on the root window of the first screen in the connection's setup data, and
    // the event filter accepts presses from that window alone.
    m_root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotKeyService::~X11HotKeyService() {
    if (!m_connection)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    for (const Grab &grab : std::as_const(m_grabs))
        ungrab(grab);
    xcb_flush(connectionOf(m_connection));
}

// The server keeps one grab for each exact pair of key code and modifier mask, so every variant
// made at registration has to be released separately.
void X11HotKeyService::ungrab(const Grab &grab) {
    for (const quint16 variant : grab.variants)
        xcb_ungrab_key(connectionOf(m_connection), grab.keycode, m_root, variant);
}

QCoro::Task<> X11HotKeyService::unregisterAll() {
    if (!m_connection)
        co_return;
    for (const Grab &grab : std::as_const(m_grabs))
        ungrab(grab);
    m_grabs.clear();
    // xcb only queues requests. Without the flush the released keys could stay taken from other
    // programs until something else is sent.
    xcb_flush(connectionOf(m_connection));
}

QCoro::Task<bool> X11HotKeyService::registerHotKey(QString identifier, qint64 key,
                                                   QList<KeyboardModifier> modifiers, KeyDown onKeyDown) {
    if (!m_connection)
        co_return false;
    const std::optional<quint8> keycode = x11KeycodeForUsage(key);
    if (!keycode)
        co_return false;
    // The modifiers are merged by OR, so a duplicate changes nothing. Control (4) with Shift (1)
    // gives 5, and an empty list gives 0, which would grab the bare key.
    quint16 mask = 0;
    for (const KeyboardModifier modifier : modifiers) {
        const std::optional<quint16> bit = x11Modifier(modifier);
        if (!bit)
            co_return false;
        mask |= *bit;
    }
    // The grab must also fire while Caps Lock or Num Lock is on, unless Caps Lock is part of it.
    Grab grab{identifier, *keycode, mask, {}, std::move(onKeyDown)};
    // Mask 5 yields the variants 5, 7, 21 and 23, adding nothing, Caps Lock (2), Num Lock (16) and
    // both. With Caps Lock in the combination, for example mask 6, only 6 and 22 remain, because
    // the skipped ones would repeat them.
    for (const quint16 extra : {quint16(0), lockMask, numLockMask, quint16(lockMask | numLockMask)}) {
        if ((extra & lockMask) && (mask & lockMask))
            continue;
        grab.variants.append(mask | extra);
    }
    xcb_connection_t *connection = connectionOf(m_connection);
    QList<xcb_void_cookie_t> cookies;
    // All grabs are sent before the first check, so the waiting is not repeated in full for each
    // variant. The checked form holds an error for its cookie instead of delivering it through the
    // event queue.
    for (const quint16 variant : std::as_const(grab.variants))
        cookies.append(xcb_grab_key_checked(connection, 1, m_root, variant, grab.keycode, XCB_GRAB_MODE_ASYNC,
                                            XCB_GRAB_MODE_ASYNC));
    bool refused = false;
    // The loop goes on after a refusal so that each cookie's error is collected. xcb hands over
    // the error as allocated memory that the caller must free.
    for (const xcb_void_cookie_t cookie : std::as_const(cookies))
        if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
            refused = true;
            free(error);
        }
    if (refused) {
        // A combination is registered with all its variants or not at all. Releasing one that was
        // refused has no effect, so the whole list can be passed.
        ungrab(grab);
        xcb_flush(connection);
        co_return false;
    }
    // Stored only after the server accepted every variant, so m_grabs lists just the combinations
    // that are really held.
    m_grabs.append(std::move(grab));
    co_return true;
}

bool X11HotKeyService::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
    if (eventType != "xcb_generic_event_t" || m_grabs.isEmpty())
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit of the type marks events sent by another client, and it is cleared before the
    // comparison.
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
    if (press->event != m_root)
        return false;
    for (const Grab &grab : std::as_const(m_grabs)) {
        // Lock keys that are not part of the combination are left out of the comparison. With mask
        // 5 and Num Lock on, the state is 21, and removing 2 and 16 gives 5, a match.
        const quint16 ignored = (grab.modifiers & lockMask) ? numLockMask : quint16(lockMask | numLockMask);
        if (press->detail == grab.keycode && (press->state & modifierBits & ~ignored) == grab.modifiers) {
            // The copy keeps the callable alive even if running it clears m_grabs. For the same
            // reason the loop must not go on after the call, since its reference into the list may
            // be gone.
            const KeyDown run = grab.onKeyDown;
            if (run)
                run();
            // Returning true consumes the press, so Qt does not process it further.
            return true;
        }
    }
    return false;
}

} // namespace ravik
