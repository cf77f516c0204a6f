// SPDX-License-Identifier: GPL-3.0-or-later
// A fake HTTP proxy on 127.0.0.1, port 0: it records every request that reached it (absolute
// form "GET http://host/path" or "CONNECT host:port") and answers each itself, so a test can tell
// which requests went through the proxy without reaching any other host.
#pragma once

#include "fakes/fake_http_server.h"

#include <QStringList>

namespace ravik::fakes {

class RecordingHttpProxy : public QObject {
    Q_OBJECT
public:
    explicit RecordingHttpProxy(QObject *parent = nullptr);

    [[nodiscard]] quint16 port() const { return m_server.port(); }
    [[nodiscard]] const QList<HttpExchange> &requests() const { return m_server.exchanges(); }
    // The request targets, in order: "http://host:port/p?q=1" or "host:443" for CONNECT.
    [[nodiscard]] QStringList targets() const;

    // The answer to plain requests ("proxied" with status 200 unless told); CONNECT is refused.
    void setResponse(FakeResponse response) { m_response = std::move(response); }

private:
    FakeHttpServer m_server;
    FakeResponse m_response = FakeResponse::text("proxied");
};

} // namespace ravik::fakes
