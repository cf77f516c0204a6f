// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/launch/desktop_entry.h"

#include "foundation/safe_file.h"

#include <QFile>
#include <QThreadPool>

namespace ravik::desktop_entry {

namespace {

// The escapes of a string value: backslash, and the characters a line cannot hold.
QString escapeValue(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString unescapeValue(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != u'\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text.at(++i);
        switch (next.unicode()) {
        case u's':
            out += u' ';
            break;
        case u'n':
            out += u'\n';
            break;
        case u't':
            out += u'\t';
            break;
        case u'r':
            out += u'\r';
            break;
        case u'\\':
            out += u'\\';
            break;
        default:
            // Unknown escapes keep their backslash, so a sequence this reader does not know passes
            // through unchanged.
            out += c;
            out += next;
        }
    }
    return out;
}

} // namespace

// Two layers are applied, first the quoting of the Exec line and then the escaping of a string
// value. The path /opt/a$b becomes "/opt/a\$b" and then "/opt/a\\$b", quotes included. splitExec
// undoes both in the opposite order.
QString quoteArgument(const QString &argument) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        // A single percent sign starts a field code in an Exec line, so a literal one is doubled.
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    return escapeValue(quoted);
}

// Returns nothing when a quote is left open and an empty list for blank text. A backslash has its
// quoting meaning only inside double quotes; outside them it is an ordinary character.
std::optional<QStringList> splitExec(const QString &value) {
    const QString text = unescapeValue(value);
    QStringList arguments;
    QString current;
    // Tracked apart from the text collected so far, so that an empty pair of quotes still yields
    // an empty argument while repeated blanks yield none.
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\' && i + 1 < text.size()) {
                current += text.at(++i);
            } else if (c == u'%' && i + 1 < text.size() && text.at(i + 1) == u'%') {
                current += u'%';
                ++i;
            } else {
                current += c;
            }
            continue;
        }
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inArgument)
                arguments.append(std::exchange(current, {}));
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == u'"')
            quoted = true;
        else if (c == u'%' && i + 1 < text.size() && text.at(i + 1) == u'%')
            current += text.at(++i);
        else
            current += c;
    }
    if (quoted)
        return std::nullopt;
    if (inArgument)
        arguments.append(current);
    return arguments;
}

std::optional<Entries> read(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Entries entries;
    // Keys count only inside the main group. Another group header switches this off again, so keys
    // of additional actions are not mixed in.
    bool inGroup = false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inGroup = line == u"[Desktop Entry]";
            continue;
        }
        // Splits at the first equals sign, so the value may contain more of them. Lines without
        // one, or with nothing before it, are dropped.
        const qsizetype equals = line.indexOf(u'=');
        if (!inGroup || equals <= 0)
            continue;
        // The value is kept in its escaped form, and decoding is left to the caller, as splitExec
        // does.
        entries.append({line.left(equals).trimmed(), line.mid(equals + 1).trimmed()});
    }
    return entries;
}

// The first match wins when a key occurs twice.
std::optional<QString> value(const Entries &entries, const QString &key) {
    for (const auto &[name, text] : entries)
        if (name == key)
            return text;
    return std::nullopt;
}

// Replaces the file with a single group and escapes nothing, so values must arrive ready for the
// file. A raw line break in one would start a new line there.
FileWrite write(const QString &path, const Entries &entries) {
    QByteArray content = "[Desktop Entry]\n";
    for (const auto &[name, text] : entries)
        content += name.toUtf8() + '=' + text.toUtf8() + '\n';
    return writeFileChecked(path, content, FileAccess::usual);
}

// One thread makes the jobs run one after another in the order they were queued, so a later switch
// is not overtaken by an earlier one. The pool is created on first use and never deleted, so no
// destructor waits for its jobs at exit.
QThreadPool &writer() {
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

} // namespace ravik::desktop_entry
