// SPDX-License-Identifier: GPL-3.0-or-later
#include "url_opener.h"

#include "foundation/print.h"
#include "foundation/url_guard.h"
#include "ui/services/view_services.h"

#include <QDesktopServices>

namespace ravik {

namespace {

// Opens addresses through the registered view services' opener, or through the desktop when none
// is set. Server addresses must first pass isOpenableWebUrl, while typed ones only have to parse.
bool open(const QUrl &url) {
    if (const auto &opener = ViewServices::registered().openUrl)
        return opener(url);
    return QDesktopServices::openUrl(url);
}

} // namespace

bool UrlOpener::openServerUrl(const QString &url) {
    if (!isOpenableWebUrl(url)) {
        // The address itself may carry a token; only its scheme is worth a line.
        commonPrint().log(QStringLiteral("refused to open a server address with scheme \"%1\"")
                              .arg(QUrl(url.trimmed()).scheme()));
        return false;
    }
    // StrictMode makes a malformed address invalid instead of letting QUrl repair it into a
    // different one.
    return open(QUrl(url.trimmed(), QUrl::StrictMode));
}

bool UrlOpener::openUrl(const QString &url) {
    // A bare host name gets the http scheme here.
    const QUrl parsed = QUrl::fromUserInput(url.trimmed());
    return parsed.isValid() && open(parsed);
}

bool UrlOpener::isOpenable(const QString &url) {
    return isOpenableWebUrl(url);
}

} // namespace ravik
