// SPDX-License-Identifier: GPL-3.0-or-later
#include "l10n/app_localization_delegate.h"

namespace ravik {

namespace {

// Maps a requested locale to one from a fixed list and loads it when the choice changes. A request
// enters through setLocale, which has resolve search the list in passes from strictest to loosest
// and then compares the result with the stored locale. Each pass takes the first match, so list
// order decides ties.
QString orEmpty(const std::optional<QString> &code) {
    return code.value_or(QString());
}

} // namespace

const QList<LocaleTag> &AppLocalizationDelegate::supportedLocales() {
    // Order matters: the first entry is the last resort, and zh_CN precedes zh_TW, so plain zh
    // resolves to zh_CN.
    static const QList<LocaleTag> locales = {
        {QStringLiteral("en"), std::nullopt, std::nullopt},
        {QStringLiteral("ja"), std::nullopt, std::nullopt},
        {QStringLiteral("ko"), std::nullopt, std::nullopt},
        {QStringLiteral("ru"), std::nullopt, std::nullopt},
        {QStringLiteral("zh"), std::nullopt, QStringLiteral("CN")},
        {QStringLiteral("zh"), std::nullopt, QStringLiteral("TW")},
    };
    return locales;
}

bool AppLocalizationDelegate::isSupported(const LocaleTag &locale) {
    for (const LocaleTag &supported : supportedLocales()) {
        if (supported.languageCode == locale.languageCode)
            return true;
    }
    return false;
}

LocaleTag AppLocalizationDelegate::resolve(const LocaleTag &requested) {
    const QList<LocaleTag> &supported = supportedLocales();
    const QString script = orEmpty(requested.scriptCode);
    const QString country = orEmpty(requested.countryCode);
    // An absent script or country equals an empty one here. No entry has a script, so zh_Hans_CN
    // fails this pass and matches in the next.
    for (const LocaleTag &candidate : supported) {
        if (candidate.languageCode == requested.languageCode && orEmpty(candidate.scriptCode) == script &&
            orEmpty(candidate.countryCode) == country)
            return candidate;
    }
    if (!country.isEmpty()) {
        for (const LocaleTag &candidate : supported) {
            if (candidate.languageCode == requested.languageCode && orEmpty(candidate.countryCode) == country)
                return candidate;
        }
    }
    for (const LocaleTag &candidate : supported) {
        if (candidate.languageCode == requested.languageCode)
            return candidate;
    }
    // The language is unsupported by now: fr_CN gets zh_CN, while fr_FR falls through to en.
    if (!country.isEmpty()) {
        for (const LocaleTag &candidate : supported) {
            if (orEmpty(candidate.countryCode) == country)
                return candidate;
        }
    }
    return supported.first();
}

bool LocalizationScope::setLocale(const LocaleTag &requested) {
    const LocaleTag resolved = AppLocalizationDelegate::resolve(requested);
    // An unset m_locale equals no locale, so the first call always loads.
    if (m_locale == resolved)
        return false;
    m_locale = resolved;
    if (AppLocalizationDelegate::isSupported(resolved))
        AppLocalizationDelegate::load(resolved);
    return true;
}

} // namespace ravik
