// SPDX-License-Identifier: GPL-3.0-or-later
#include "paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace ravik::tarnix {

namespace {

// Canonical form of a path whose tail may not exist yet: the nearest existing ancestor is
// resolved and the missing components are appended as written (they cannot be links).
QString canonicalLoose(const QString &cleaned) {
    QString existing = cleaned;
    QStringList missing;
    for (;;) {
        const QFileInfo info(existing);
        const QString canonical = info.canonicalFilePath();
        // canonicalFilePath() is empty for a path that does not exist. With only /home/u present,
        // /home/u/new/a collects "new" and "a" and returns the resolved /home/u plus "/new/a".
        if (!canonical.isEmpty()) {
            QString result = canonical;
            for (const QString &part : std::as_const(missing)) {
                if (!result.endsWith(u'/'))
                    result += u'/';
                result += part;
            }
            return result;
        }
        // A dangling link could be made to point anywhere later.
        if (info.isSymLink() || existing == u"/")
            return {};
        const qsizetype slash = existing.lastIndexOf(u'/');
        if (slash < 0)
            return {};
        missing.prepend(existing.mid(slash + 1));
        // For a component directly below the root, left(0) would give an empty path instead of
        // "/".
        existing = slash == 0 ? u"/"_s : existing.left(slash);
    }
}

} // namespace

QString pathInsideHome(const QString &home, const QString &path, QString *error) {
    const QString canonicalHome = QFileInfo(home).canonicalFilePath();
    if (home.isEmpty() || canonicalHome.isEmpty()) {
        *error = u"the home directory is not set"_s;
        return {};
    }
    if (path.isEmpty() || path.contains(QChar(0))) {
        *error = u"refused: an empty or invalid path"_s;
        return {};
    }
    // cleanPath() folds ".." before the comparison, so "../x" is judged by the place it leads to.
    const QString absolute = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : home + u'/' + path);
    const qsizetype slash = absolute.lastIndexOf(u'/');
    const QString parent = slash <= 0 ? u"/"_s : absolute.left(slash);
    const QString name = absolute.mid(slash + 1);
    // Only the parent is resolved; the last component is appended as written.
    const QString canonicalParent = canonicalLoose(parent);
    const QString resolved = canonicalParent.isEmpty() ? QString() : canonicalParent + u'/' + name;
    // The slash after the home path matters: without it /home/user2 would pass for something
    // inside /home/user.
    if (name.isEmpty() || name == u".." || resolved.isEmpty() || !resolved.startsWith(canonicalHome + u'/')) {
        *error = u"refused: "_s + path + u" is not inside the home directory"_s;
        return {};
    }
    return resolved;
}

// The link test comes first because exists() and isDir() follow links. A link to a folder is thus
// removed itself, with the folder left alone, and a dangling link is removed although exists() is
// false for it.
QString removeInsideHome(const QString &home, const QString &path) {
    QString error;
    const QString target = pathInsideHome(home, path, &error);
    if (target.isEmpty())
        return error;
    const QFileInfo info(target);
    if (info.isSymLink() || (info.exists() && !info.isDir())) {
        if (!QFile::remove(target))
            return u"cannot remove "_s + path;
        return {};
    }
    if (!info.exists())
        return {};
    if (!QDir(target).removeRecursively())
        return u"cannot remove all of "_s + path;
    return {};
}

} // namespace ravik::tarnix
