// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue's side of the UI's localisation: the six supported locales, the choice of one of
// them for the locale the user or the system asks for, and the scope that loads that choice and
// loads again only when it changes.
#pragma once

#include "l10n/app_localizations.h"

#include <QList>
#include <optional>

namespace ravik {

class AppLocalizationDelegate {
public:
    // en, ja, ko, ru, zh_CN, zh_TW, in this order.
    [[nodiscard]] static const QList<LocaleTag> &supportedLocales();

    // Whether a supported locale has the same language, whatever the script or country.
    [[nodiscard]] static bool isSupported(const LocaleTag &locale);

    static AppLocalizations &load(const LocaleTag &locale) { return AppLocalizations::load(locale); }

    // The catalogue holds no state of its own, so a new delegate never needs a reload.
    [[nodiscard]] static bool shouldReload(const AppLocalizationDelegate &) { return false; }

    // The supported locale that serves a requested one: the same locale; else the same language
    // and country; else the first of the same language; else the first of the same country;
    // else the first of all (English). zh_Hant_TW gets zh_TW, zh_HK gets zh_CN.
    [[nodiscard]] static LocaleTag resolve(const LocaleTag &requested);
};

// The locale in effect for the UI. The application root hands it every locale it is asked for;
// it loads the resolved one at once when it differs from the one in effect, so every binding to
// the catalogue switches language in the same turn of the event loop.
class LocalizationScope {
public:
    // True when this changed the locale in effect (and loaded it).
    bool setLocale(const LocaleTag &requested);
    bool setLocale(const QLocale &requested) { return setLocale(LocaleTag::fromQLocale(requested)); }

    // The resolved locale in effect; none before the first setLocale.
    [[nodiscard]] const std::optional<LocaleTag> &locale() const { return m_locale; }

private:
    std::optional<LocaleTag> m_locale;
};

} // namespace ravik
