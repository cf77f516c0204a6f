// SPDX-License-Identifier: GPL-3.0-or-later
#include "l10n/app_localizations.h"

#include "l10n/catalogue.h"
#include "l10n/messages_all.h"

namespace ravik {

AppLocalizations::AppLocalizations() = default;

AppLocalizations &AppLocalizations::current() {
    static AppLocalizations catalogue;
    return catalogue;
}

AppLocalizations &AppLocalizations::load(const LocaleTag &locale) {
    const QString name = canonicalizedLocale(localeNameOf(locale));
    // Whether or not a table fits, the name becomes current: the look-up then finds no table and
    // every text falls back to English.
    initializeMessages(name);
    AppLocalizations &catalogue = current();
    MessageRegistry &registry = messageRegistry();
    if (registry.currentLocale() != name) {
        registry.setCurrentLocale(name);
        Q_EMIT catalogue.languageChanged();
    }
    return catalogue;
}

AppLocalizations &AppLocalizations::load(const QLocale &locale) {
    return load(LocaleTag::fromQLocale(locale));
}

QString AppLocalizations::localeName() const {
    return messageRegistry().currentLocale();
}

QString AppLocalizations::byName(const QString &key) const {
    const Message *message = messageRegistry().lookup(key);
    if (!message || message->takesValue)
        return key;
    return message->apply();
}

QString AppLocalizations::joinSentences(const QString &first, const QString &second) const {
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    // A first text that ends without a stop (a server's cause, a short catalogue text) gets the
    // language's own, so that two sentences never run into one.
    if (first.back().isLetterOrNumber()) {
        const QString locale = localeName();
        if (locale.startsWith(u"zh") || locale.startsWith(u"ja"))
            return first + u'\u3002' + second;
        return first + u". " + second;
    }
    const char16_t last = first.back().unicode();
    // CJK symbols and punctuation, and the full-width forms: these scripts put no space between
    // sentences.
    const bool wide = (last >= 0x3000 && last <= 0x303F) || (last >= 0xFF00 && last <= 0xFF60);
    if (wide || first.back().isSpace())
        return first + second;
    return first + u' ' + second;
}

QString AppLocalizations::text(qsizetype entry) {
    const CatalogueEntry &catalogued = catalogueEntries()[size_t(entry)];
    const Message *message = messageRegistry().lookup(catalogued.key);
    return (message ? *message : catalogued.english).apply();
}

QString AppLocalizations::text(qsizetype entry, const QString &value) {
    const CatalogueEntry &catalogued = catalogueEntries()[size_t(entry)];
    const Message *message = messageRegistry().lookup(catalogued.key);
    return (message ? *message : catalogued.english).apply(value);
}

AppLocalizations &appLocalizations() {
    return AppLocalizations::current();
}

} // namespace ravik
