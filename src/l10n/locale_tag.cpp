// SPDX-License-Identifier: GPL-3.0-or-later
#include "l10n/locale_tag.h"

namespace ravik {

namespace {

// Turns locale names into the forms under which language tables are looked for. A QLocale becomes
// a tag of codes, the tag becomes one name joined with "_", and localeCandidates spreads a name
// into the names to try. Both canonicalizedLocale and shortLocale cut at separatorIndex, so they
// agree on where the language part ends.
bool isSeparator(QChar c) {
    return c == u'-' || c == u'_';
}

// Where the language part ends: the separator at the third or fourth character, or -1.
qsizetype separatorIndex(const QString &name) {
    if (name.size() > 2 && isSeparator(name.at(2)))
        return 2;
    if (name.size() > 3 && isSeparator(name.at(3)))
        return 3;
    return -1;
}

} // namespace

LocaleTag LocaleTag::fromQLocale(const QLocale &locale) {
    LocaleTag tag;
    tag.languageCode = QLocale::languageToCode(locale.language());
    // The script that language and country imply, built only for comparison: Chinese in Taiwan
    // implies the traditional script, so that tag names none.
    const QLocale usual(locale.language(), locale.territory());
    if (locale.script() != QLocale::AnyScript && locale.script() != usual.script())
        tag.scriptCode = QLocale::scriptToCode(locale.script());
    tag.countryCode = locale.territory() == QLocale::AnyTerritory
                          ? QString()
                          : QLocale::territoryToCode(locale.territory());
    return tag;
}

QString localeNameOf(const LocaleTag &locale) {
    // Only a country that is present but empty drops the script as well; an absent one leaves the
    // script in the name.
    if (locale.countryCode && locale.countryCode->isEmpty())
        return locale.languageCode;
    QString name = locale.languageCode;
    if (locale.scriptCode && !locale.scriptCode->isEmpty())
        name += u'_' + *locale.scriptCode;
    if (locale.countryCode && !locale.countryCode->isEmpty())
        name += u'_' + *locale.countryCode;
    return name;
}

QString canonicalizedLocale(const QString &name) {
    if (name.size() <= 4)
        return name;
    const qsizetype separator = separatorIndex(name);
    if (separator < 0)
        return name;
    QString rest = name.mid(separator + 1);
    // A rest this short is taken as a country code, so zh-cn gives zh_CN, while Hant_TW keeps its
    // case.
    if (rest.size() < 4)
        rest = rest.toUpper();
    return name.left(separator) + u'_' + rest;
}

QString shortLocale(const QString &name) {
    const qsizetype separator = separatorIndex(name);
    if (separator >= 0)
        return name.left(separator).toLower();
    if (name.size() == 2 || name.size() == 3)
        return name.toLower();
    return name;
}

QStringList localeCandidates(const QString &name) {
    return {name, canonicalizedLocale(name), shortLocale(name)};
}

} // namespace ravik
