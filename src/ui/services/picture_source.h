// SPDX-License-Identifier: GPL-3.0-or-later
// Where the screens' remote pictures come from (the website directory's favicons, the payment
// methods' icons): a plain HTTP client of its own on the client's one HTTP stack (its trust, the
// process-wide proxy rule, the browser's User-Agent, bounds on the time and on the answer) that
// fetches a picture's bytes. It decodes nothing: the screens' image provider does that, off the
// window's thread.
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

class PictureSource {
public:
    // Bound on a picture's body: a longer answer fails the fetch.
    static constexpr qint64 maxBytes = 1024 * 1024;

    PictureSource();

    // Whether `url` is an address the source loads: absolute http or https.
    [[nodiscard]] static bool isFetchable(const QUrl &url);

    // The body of the answer, at most `bound` bytes (at most `maxBytes`), else the request's error
    // text. Runs on the thread that awaits it; the source may go before it resolves.
    QCoro::Task<Expected<QByteArray>> fetch(QUrl url, std::shared_ptr<CancelToken> cancel,
                                            qint64 bound = maxBytes) const;

private:
    std::shared_ptr<HttpClient> m_client;
};

} // namespace ravik
