// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's light or dark mode: its colour-scheme preference from the settings portal
// (org.freedesktop.appearance color-scheme, which GNOME, KDE and others publish), else the
// lightness of its palette. Changes of the preference are reported to the listener (a change of
// the palette reaches the application as a palette-change event).
#pragma once

#include "state/basic_shell.h"

#include <QObject>
#include <functional>
#include <optional>

namespace ravik {

// A colour-scheme preference value of the portal: 1 prefers dark, 2 prefers light, anything else
// says nothing.
[[nodiscard]] std::optional<Brightness> brightnessOfColorScheme(quint32 value);
// The brightness a palette shows: dark when its window is darker than its text.
[[nodiscard]] Brightness brightnessOfPalette();

class DesktopAppearance : public QObject, public BasicAppearance {
    Q_OBJECT
public:
    DesktopAppearance();
    ~DesktopAppearance() override;

    [[nodiscard]] Brightness brightness() const override;
    void setChangeListener(std::function<void()> listener) override;

    // The portal's last answer; none when there is no portal or it has no preference.
    [[nodiscard]] std::optional<Brightness> portalPreference() const { return m_portal; }

private:
    void portalChanged(std::optional<Brightness> preference);

    struct Subscription;
    std::unique_ptr<Subscription> m_subscription;
    std::optional<Brightness> m_portal;
    std::function<void()> m_listener;
};

} // namespace ravik
