// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/recording_http_proxy.h"

namespace ravik::fakes {

// Answers proxy requests itself: CONNECT gets a 403, the rest the response set on the object,
// while the server member records the exchanges that targets() later lists.
RecordingHttpProxy::RecordingHttpProxy(QObject *parent)
    : QObject(parent) {
    m_server.setHandler([this](const HttpExchange &exchange) {
        if (exchange.method == "CONNECT")
            return FakeResponse::text("no tunnels here", 403);
        // Read at each request, so setResponse() also holds for requests made after construction.
        return m_response;
    });
}

QStringList RecordingHttpProxy::targets() const {
    QStringList out;
    for (const HttpExchange &exchange : requests())
        out.append(QString::fromUtf8(exchange.target));
    return out;
}

} // namespace ravik::fakes
