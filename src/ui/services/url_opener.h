// SPDX-License-Identifier: GPL-3.0-or-later
// Opens web pages in the user's browser; `import Ravik.UI`, then UrlOpener.openServerUrl(url).
// Every address a server gave (the panel's chat page, update download, payment page, notice links,
// the site directory) goes through openServerUrl, which opens web pages only. Pages open where the
// registered view services say: the desktop's browser unless a test records them.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QUrl>

namespace ravik {

class UrlOpener : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Opens a server-given address when it is an http or https URL with a host. False when it
    // was refused (nothing is opened) or the desktop could not open it.
    Q_INVOKABLE static bool openServerUrl(const QString &url);
    // Opens an address the user typed or chose; the caller has applied its own rule to it.
    Q_INVOKABLE static bool openUrl(const QString &url);
    // True when openServerUrl would open the address.
    Q_INVOKABLE [[nodiscard]] static bool isOpenable(const QString &url);
};

} // namespace ravik
