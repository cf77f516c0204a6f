// SPDX-License-Identifier: GPL-3.0-or-later
#include "l10n/message_lookup.h"

#include "l10n/locale_tag.h"

#include <QSet>

namespace ravik {

// Puts message texts together and answers look-ups by key. A look-up goes from the current locale
// name to the first installed table among its candidates, then to the message in that table; a
// null at either step leaves the caller to its own default. The registry holds plain pointers, so
// a table must live as long as the registry is used.
QString Message::apply(const QString &value) const {
    if (!takesValue)
        return text.toString();
    QString out;
    out.reserve(text.size() + value.size() + after.size());
    out.append(text);
    out.append(value);
    out.append(after);
    return out;
}

MessageLookup::MessageLookup(QStringView localeName, std::span<const MessageEntry> entries)
    : m_localeName(localeName.toString()) {
    // The keys stay views into the entries' strings, so those must outlive the table. A key that
    // occurs twice keeps its last message.
    m_messages.reserve(qsizetype(entries.size()));
    for (const MessageEntry &entry : entries)
        m_messages.insert(entry.key, entry.message);
}

const Message *MessageLookup::find(QStringView key) const {
    const auto found = m_messages.constFind(key);
    return found == m_messages.cend() ? nullptr : &found.value();
}

QStringList MessageLookup::keys() const {
    QStringList keys;
    keys.reserve(m_messages.size());
    for (auto it = m_messages.cbegin(); it != m_messages.cend(); ++it)
        keys.append(it.key().toString());
    return keys;
}

qsizetype MessageRegistry::installedTableCount() const {
    QSet<const MessageLookup *> distinct;
    for (const MessageLookup *table : m_tables)
        distinct.insert(table);
    return distinct.size();
}

const MessageLookup *MessageRegistry::tableFor(const QString &localeName) const {
    for (const QString &candidate : localeCandidates(localeName)) {
        // An absent name gives a null pointer here, so the loop goes on to the next candidate.
        if (const MessageLookup *table = m_tables.value(candidate))
            return table;
    }
    return nullptr;
}

const Message *MessageRegistry::lookup(QStringView key) const {
    const MessageLookup *table = tableFor(m_currentLocale);
    return table ? table->find(key) : nullptr;
}

MessageRegistry &messageRegistry() {
    static MessageRegistry registry;
    return registry;
}

} // namespace ravik
