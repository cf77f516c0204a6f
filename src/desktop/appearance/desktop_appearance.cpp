// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/appearance/desktop_appearance.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <gio/gio.h>

namespace ravik {

namespace {

constexpr const char *portalName = "org.freedesktop.portal.Desktop";
constexpr const char *portalPath = "/org/freedesktop/portal/desktop";
constexpr const char *settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char *appearanceNamespace = "org.freedesktop.appearance";
constexpr const char *colorSchemeKey = "color-scheme";
// The start must not wait on a portal that is slow to come up.
constexpr int readTimeoutMs = 300;

// The number inside the portal's answer, which wraps it in one or two variants.
std::optional<quint32> colorSchemeValue(GVariant *value) {
    GVariant *inner = g_variant_ref(value);
    while (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant *next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    std::optional<quint32> out;
    if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32))
        out = g_variant_get_uint32(inner);
    if (inner)
        g_variant_unref(inner);
    return out;
}

std::optional<Brightness> readPortal(GDBusConnection *bus) {
    if (!bus)
        return std::nullopt;
    GError *error = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(bus, portalName, portalPath, settingsInterface, "Read",
                                                  g_variant_new("(ss)", appearanceNamespace, colorSchemeKey),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  readTimeoutMs, nullptr, &error);
    if (!reply) {
        g_clear_error(&error);
        return std::nullopt;
    }
    GVariant *value = g_variant_get_child_value(reply, 0);
    const std::optional<quint32> scheme = colorSchemeValue(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return scheme ? brightnessOfColorScheme(*scheme) : std::nullopt;
}

// Whether a session bus is known: its address in the environment, or the user's bus socket.
bool sessionBusRunning() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(runtime) + QStringLiteral("/bus"));
}

} // namespace

std::optional<Brightness> brightnessOfColorScheme(quint32 value) {
    switch (value) {
    case 1:
        return Brightness::dark;
    case 2:
        return Brightness::light;
    default:
        return std::nullopt;
    }
}

Brightness brightnessOfPalette() {
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness()
               ? Brightness::dark
               : Brightness::light;
}

// The session bus and the portal's change signal, watched for as long as the appearance lives.
// The signal arrives through GLib's main context, which Qt's event loop runs on this desktop.
struct DesktopAppearance::Subscription {
    GDBusConnection *bus = nullptr;
    guint id = 0;
    QPointer<DesktopAppearance> owner;

    static void onSignal(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                         GVariant *parameters, gpointer data) {
        auto *self = static_cast<Subscription *>(data);
        const gchar *ns = nullptr;
        const gchar *key = nullptr;
        GVariant *value = nullptr;
        g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
        if (value && g_strcmp0(ns, appearanceNamespace) == 0 && g_strcmp0(key, colorSchemeKey) == 0 &&
            self->owner) {
            const std::optional<quint32> scheme = colorSchemeValue(value);
            self->owner->portalChanged(scheme ? brightnessOfColorScheme(*scheme) : std::nullopt);
        }
        if (value)
            g_variant_unref(value);
    }

    ~Subscription() {
        if (bus && id)
            g_dbus_connection_signal_unsubscribe(bus, id);
        if (bus)
            g_object_unref(bus);
    }
};

DesktopAppearance::DesktopAppearance()
    : m_subscription(std::make_unique<Subscription>()) {
    m_subscription->owner = this;
    // No session bus (a bare X server, a service): the palette alone decides. A bus that is not
    // already there is not started for this.
    if (sessionBusRunning())
        m_subscription->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (m_subscription->bus) {
        m_subscription->id = g_dbus_connection_signal_subscribe(
            m_subscription->bus, portalName, settingsInterface, "SettingChanged", portalPath,
            appearanceNamespace, G_DBUS_SIGNAL_FLAGS_NONE, &Subscription::onSignal, m_subscription.get(),
            nullptr);
        m_portal = readPortal(m_subscription->bus);
    }
}

DesktopAppearance::~DesktopAppearance() = default;

Brightness DesktopAppearance::brightness() const {
    return m_portal.value_or(brightnessOfPalette());
}

void DesktopAppearance::setChangeListener(std::function<void()> listener) {
    m_listener = std::move(listener);
}

void DesktopAppearance::portalChanged(std::optional<Brightness> preference) {
    m_portal = preference;
    if (m_listener)
        m_listener();
}

} // namespace ravik
