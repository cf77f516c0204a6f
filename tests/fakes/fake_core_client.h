// SPDX-License-Identifier: GPL-3.0-or-later
// The client's end of the core link for tests and benchmarks: listens on 127.0.0.1:0, starts the
// stand-in core with that port, and exchanges JSON lines with it (calls, raw bytes, events).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

namespace ravik::fakes {

class FakeCoreClient : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    explicit FakeCoreClient(QObject *parent = nullptr);
    ~FakeCoreClient() override;

    // Starts the core and waits for its connection.
    bool start(const QString &corePath, int timeoutMs = 10'000);

    // Sends a request and returns its id at once.
    QString send(const QString &method, const Json &data = nullptr);
    // Sends a request and waits for the reply object ("method", "data", "id", "code");
    // std::nullopt when none came in time.
    std::optional<Json> call(const QString &method, const Json &data = nullptr, int timeoutMs = 10'000);
    std::optional<Json> waitForReply(const QString &id, int timeoutMs = 10'000);
    [[nodiscard]] bool hasReply(const QString &id) const { return m_replies.contains(id); }
    // The order in which replies arrived, by id.
    [[nodiscard]] const QStringList &replyOrder() const { return m_replyOrder; }

    void sendRaw(const QByteArray &bytes);

    // Events as {"type", "data"}, in arrival order.
    [[nodiscard]] const QList<Json> &events() const { return m_events; }
    [[nodiscard]] QList<Json> eventsOfType(const char *type) const;
    // Waits until an event of the type for which the predicate holds has arrived.
    bool waitForEvent(const char *type, const std::function<bool(const Json &)> &predicate,
                      int timeoutMs = 10'000);
    // Log payloads received so far.
    [[nodiscard]] QStringList logPayloads() const;

    // Lines from the core that were not JSON objects: the core must never send one.
    [[nodiscard]] int badLines() const { return m_badLines; }

    void closeLink();
    // Waits until the core has closed its end of the link (its process gone, say): all it sent
    // before has been read by then.
    bool waitForLinkEnd(int timeoutMs = 10'000);
    [[nodiscard]] QProcess &process() { return m_process; }

private:
    void onData();

    QTcpServer m_server;
    QTcpSocket *m_socket = nullptr;
    QProcess m_process;
    QByteArray m_buffer;
    QHash<QString, Json> m_replies;
    QStringList m_replyOrder;
    QList<Json> m_events;
    int m_badLines = 0;
    quint64 m_counter = 0;
};

} // namespace ravik::fakes
