// SPDX-License-Identifier: GPL-3.0-or-later
#include "l10n/messages_all.h"

#include "l10n/locale_tag.h"

#include <optional>

namespace ravik {

namespace {

// Matches a locale name against the program's tables and installs the one that fits. The name is
// first settled by comparing names alone; a table's messages function is called only after that,
// so a refused name builds nothing. The registry then gets the table under the accepted name and
// its canonical form.
const TableSource *sourceNamed(const QString &localeName) {
    for (const TableSource &source : generatedTables()) {
        if (source.localeName == localeName)
            return &source;
    }
    return nullptr;
}

// The first candidate of the name that names one of the program's tables.
std::optional<QString> acceptedName(const QString &localeName) {
    // For en_GB the name and its canonical form are both refused, and the language part en is
    // accepted.
    for (const QString &candidate : localeCandidates(localeName)) {
        if (messages_all::messagesExistFor(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace

namespace messages_all {

const MessageLookup *findExact(const QString &localeName) {
    const TableSource *source = sourceNamed(localeName);
    return source ? &source->messages() : nullptr;
}

bool messagesExistFor(const QString &localeName) {
    return sourceNamed(localeName) != nullptr;
}

const MessageLookup *findGeneratedMessagesFor(const QString &localeName) {
    const std::optional<QString> accepted = acceptedName(localeName);
    return accepted ? findExact(*accepted) : nullptr;
}

} // namespace messages_all

bool initializeMessages(const QString &localeName, MessageRegistry &registry) {
    const std::optional<QString> accepted = acceptedName(localeName);
    if (!accepted)
        return false;
    // This tests the accepted name, not the one asked for: zh-cn is accepted as zh_CN, so a second
    // load in either spelling stops here.
    if (registry.isInstalled(*accepted))
        return true;
    const QString canonical = canonicalizedLocale(*accepted);
    if (const MessageLookup *table = messages_all::findGeneratedMessagesFor(canonical)) {
        registry.install(*accepted, *table);
        registry.install(canonical, *table);
    }
    return true;
}

} // namespace ravik
