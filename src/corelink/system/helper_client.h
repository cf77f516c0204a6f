// SPDX-License-Identifier: GPL-3.0-or-later
// The client's calls to the running helper service over loopback HTTP: the handshake check, and
// starting and stopping the core through it. A call never fails; anything but the expected
// answer within the time-out gives false.
#pragma once

#include "foundation/http/http_client.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

namespace ravik {

// The handshake built into the client and into the helper (a build setting).
[[nodiscard]] QString helperHandshake();

class HelperClient {
public:
    static constexpr quint16 defaultPort = 47890;
    // No answer from the helper is longer than this: the handshake is 64 characters.
    static constexpr qint64 maxReplyBytes = 4096;

    struct Options {
        quint16 port = defaultPort;
        // Empty: the built-in handshake.
        QString handshake;
        // Empty: the core beside the client's executable, read at each start.
        QString corePath;
        // Over the whole exchange, connection included.
        std::chrono::milliseconds timeout{2000};
    };

    HelperClient();
    explicit HelperClient(Options options);
    HelperClient(const HelperClient &) = delete;
    HelperClient &operator=(const HelperClient &) = delete;

    // GET /ping: true when the helper answers 200 with exactly the handshake.
    QCoro::Task<bool> pingHelper();
    // POST /start with {"path": <core path>, "arg": arg}: true on 200 with an empty body.
    QCoro::Task<bool> startCoreByHelper(QString arg);
    // POST /stop: true on 200 with an empty body.
    QCoro::Task<bool> stopCoreByHelper();

    [[nodiscard]] const Options &options() const { return m_options; }

private:
    // The body of a 200 answer, or nothing on any failure.
    QCoro::Task<std::optional<QByteArray>> exchange(QByteArray verb, QString path, QByteArray body);

    Options m_options;
    // Always direct: the helper lives on the loopback interface, and no proxy setting of the
    // process may route these calls elsewhere.
    HttpClient m_http;
};

// The process-wide client, created on first use with the options of setHelperClientOptions, or
// the default ones.
HelperClient &helperClient();
// The options the process-wide client is made with; only before its first use. The tests point it
// at a port they hold closed, so no test reaches a helper that happens to run on the machine.
void setHelperClientOptions(HelperClient::Options options);

} // namespace ravik
