// SPDX-License-Identifier: GPL-3.0-or-later
// The message run time: language tables (key to message) and the process's registry of the
// tables installed so far, with the current locale name that every look-up goes by.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <span>

namespace ravik {

// One message: a fixed text, or the texts before and after the one value of a message that
// takes one. The views point at string literals of the program.
struct Message {
    QStringView text;  // the whole text, or the text before the value
    QStringView after; // the text after the value
    bool takesValue = false;

    // The text with the value in place as the caller wrote it; a fixed text ignores it.
    [[nodiscard]] QString apply(const QString &value = {}) const;
};

struct MessageEntry {
    QStringView key;
    Message message;
};

// One language table, named by its locale ("zh_CN").
class MessageLookup {
public:
    MessageLookup(QStringView localeName, std::span<const MessageEntry> entries);

    [[nodiscard]] const QString &localeName() const { return m_localeName; }
    // The table's message for the key; none when the table lacks it.
    [[nodiscard]] const Message *find(QStringView key) const;
    [[nodiscard]] QStringList keys() const;

private:
    QString m_localeName;
    QHash<QStringView, Message> m_messages;
};

// Installed tables by locale name, and the current locale name. Tables are installed for good;
// before the first install every look-up finds nothing, so every text is its default.
class MessageRegistry {
public:
    [[nodiscard]] const QString &currentLocale() const { return m_currentLocale; }
    void setCurrentLocale(QString name) { m_currentLocale = std::move(name); }

    [[nodiscard]] bool isInstalled(const QString &localeName) const { return m_tables.contains(localeName); }
    void install(const QString &localeName, const MessageLookup &table) {
        m_tables.insert(localeName, &table);
    }
    [[nodiscard]] QStringList installedNames() const { return m_tables.keys(); }
    // How many distinct tables are installed (one table sits under two names when its accepted
    // name differs from its canonical form).
    [[nodiscard]] qsizetype installedTableCount() const;

    // The installed table for a locale name: the first of its candidates (name, canonical form,
    // language part) under which one is installed.
    [[nodiscard]] const MessageLookup *tableFor(const QString &localeName) const;
    // The current locale's message for the key; none when no table fits or it lacks the key.
    [[nodiscard]] const Message *lookup(QStringView key) const;

private:
    QString m_currentLocale;
    QHash<QString, const MessageLookup *> m_tables;
};

// The process's registry, which AppLocalizations reads.
MessageRegistry &messageRegistry();

} // namespace ravik
