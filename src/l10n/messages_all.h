// SPDX-License-Identifier: GPL-3.0-or-later
// The loader: finds the language table that fits a locale name among the six the program carries
// and installs it in the registry.
#pragma once

#include "l10n/message_lookup.h"

#include <span>

namespace ravik {

// One table the program carries: its locale name and the function that builds it on first use.
struct TableSource {
    QStringView localeName;
    const MessageLookup &(*messages)();
};

// The program's tables in the order the loader tries them: en, ja, ko, ru, zh_CN, zh_TW.
std::span<const TableSource> generatedTables();

// Installs the table that fits the locale name (by the name, its canonical form or its language
// part) unless one is installed under that name already: under the accepted name and under its
// canonical form. False when no table fits; nothing is installed then.
bool initializeMessages(const QString &localeName, MessageRegistry &registry = messageRegistry());

namespace messages_all {

// The table named exactly so, built if this is its first use; none for any other name.
[[nodiscard]] const MessageLookup *findExact(const QString &localeName);
// Whether a table is named exactly so; builds nothing.
[[nodiscard]] bool messagesExistFor(const QString &localeName);
// The table that fits the name by the matching rule; none when no table does.
[[nodiscard]] const MessageLookup *findGeneratedMessagesFor(const QString &localeName);

} // namespace messages_all

} // namespace ravik
