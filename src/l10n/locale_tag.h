// SPDX-License-Identifier: GPL-3.0-or-later
// Locales as the message catalogue names them, and the rule by which a locale name finds its
// language table: the name itself, its canonical form, then its language part.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

namespace ravik {

// A locale by its codes. Unlike QLocale it keeps what was left out: "zh" alone and "zh_CN" are
// different tags, and only the second one has a table.
struct LocaleTag {
    QString languageCode;
    std::optional<QString> scriptCode;
    std::optional<QString> countryCode;

    bool operator==(const LocaleTag &) const = default;

    // QLocale always fills in a country (English is en_US), so the tag of a QLocale names one; the
    // script is named only where it is not the usual one for the language and country.
    static LocaleTag fromQLocale(const QLocale &locale);
};

// The tag's name: the language code alone when the country is given and empty; otherwise the
// language code, then "_" and the script, then "_" and the country, each when not empty.
[[nodiscard]] QString localeNameOf(const LocaleTag &locale);

// en-us gives en_US; names of four characters or fewer, names without a "-" or "_" at the third
// or fourth character and long subtags such as zh_Hant_TW stay as they are.
[[nodiscard]] QString canonicalizedLocale(const QString &name);

// The language part, lower-cased: "zh" for zh_CN and zh-Hant-TW, "en" for EN; a name that has no
// two- or three-letter language part stays as it is.
[[nodiscard]] QString shortLocale(const QString &name);

// The names tried in order when a table is looked for under a locale name: the name, its
// canonical form and its language part.
[[nodiscard]] QStringList localeCandidates(const QString &name);

} // namespace ravik
