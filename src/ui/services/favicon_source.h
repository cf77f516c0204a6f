// SPDX-License-Identifier: GPL-3.0-or-later
// Where the website directory's favicons come from: a plain HTTP client of its own (the browser's
// User-Agent, the process-wide proxy rule, bounds on the time and on the answer) that fetches a
// picture's bytes. It decodes nothing: the screens' image provider does that, off the window's
// thread.
#pragma once

#include "foundation/expected.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <memory>
#include <qcoro/qcorotask.h>

namespace ravik {

class CancelToken;
class HttpClient;

class FaviconSource {
public:
    // Bound on a favicon's body: a longer answer fails the fetch.
    static constexpr qint64 maxBytes = 1024 * 1024;

    FaviconSource();

    // Whether `url` is an address the source loads: absolute http or https.
    [[nodiscard]] static bool isFetchable(const QUrl &url);

    // The body of the answer, else the request's error text. Runs on the thread that awaits it;
    // the source may go before it resolves.
    QCoro::Task<Expected<QByteArray>> fetch(QUrl url, std::shared_ptr<CancelToken> cancel) const;

private:
    std::shared_ptr<HttpClient> m_client;
};

} // namespace ravik
