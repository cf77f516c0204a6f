// SPDX-License-Identifier: GPL-3.0-or-later
// The demo panel's HTTP face: a small router over QAbstractHttpServer that reads each request's
// input (the JSON body and the query, bounded), signs in the caller of a user path by its token,
// turns refusals into the panel's answers (422 for bad input, 403 for a missing or revoked token,
// 500 with a "message" for a business refusal) and plays the scenarios that tests ask for.
#pragma once

#include "panel_state.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrlQuery>
#include <exception>
#include <functional>
#include <optional>
#include <string>

class QHttpServerRequest;
class QTcpServer;

namespace ravik::demo {

// Misbehaviours chosen by the program's options (and switched while it runs through its input).
// slow, drop and garbage act on the panel's API paths; the others as their names say.
// open-email: the site configuration lists no e-mail domains and any domain may register;
// new-version, version-without-url, script-download: the extension offers version 9.9.9 with a
// web download address, without one, or with a "javascript:" one; odd-chat-id: the chat site id
// holds the characters of a URL's syntax. hold-domains: answers to "/domain.json" are held back
// until the scenario is switched off again (hold-subscription: answers to the subscription's
// path, the same way). keep-held: while it is on, a hold switched off keeps the answers it held
// back (a server that never answers those requests), which go only when keep-held goes off.
// redirect-away: a user path asked of 127.0.0.1 is
// redirected (302) to the same path on "localhost", another origin of the same panel.
// huge-subscription: the Clash subscription is padded with a comment to 8 MiB + 1 bytes, one
// more than a proxy core reads as a profile.
enum class Scenario {
    slow,
    drop,
    garbage,
    revokedToken,
    emptyConfig,
    legacyConfig,
    shareLinks,
    openEmail,
    newVersion,
    versionWithoutUrl,
    scriptDownload,
    oddChatId,
    noPlans,
    holdDomains,
    holdSubscription,
    keepHeld,
    redirectAway,
    hugeSubscription
};
std::optional<Scenario> scenarioFromName(const QString &name);
QStringList scenarioNames();

struct Reply {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    static Reply json(const Json &value, int status = 200);
    // {"data": value} as the panel wraps its answers.
    static Reply data(const Json &value);
    static Reply message(int status, const std::string &text);
    static Reply html(const QString &page);
};

// A refusal that ends a request: 422 for input, 500 for business rules, 403 for the token.
struct Refusal : std::exception {
    Refusal(int s, std::string m)
        : status(s)
        , message(std::move(m)) {}
    const char *what() const noexcept override { return message.c_str(); }
    int status;
    std::string message;
};
[[noreturn]] void refuse(const std::string &message);  // 500
[[noreturn]] void invalid(const std::string &message); // 422

// One request as the routes see it.
class Call {
public:
    static constexpr std::size_t maxFieldLength = 255;

    Call(QString path, QUrlQuery query, Json body, QByteArray userAgent)
        : path(std::move(path))
        , query(std::move(query))
        , body(std::move(body))
        , userAgent(std::move(userAgent)) {}

    // A text input (body first, then query); absent, null or empty is refused when required.
    std::string text(const char *key, std::size_t maxLength = maxFieldLength);
    std::optional<std::string> optionalText(const char *key, std::size_t maxLength = maxFieldLength);
    // A whole number input (a JSON number or a text of digits) within the bounds.
    qint64 integer(const char *key, qint64 min, qint64 max);
    std::optional<qint64> optionalInteger(const char *key, qint64 min, qint64 max);
    // An e-mail address, checked for its shape.
    std::string email(const char *key);

    QString path;
    QUrlQuery query;
    Json body;
    QByteArray userAgent;
    Json *user = nullptr; // the signed-in account on user paths
    std::string token;    // its session token

private:
    [[nodiscard]] Json input(const char *key) const;
};

class PanelServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    enum class Access { open, user };
    using Handler = std::function<Reply(Call &)>;

    static constexpr qint64 maxBodyBytes = 64 * 1024;

    explicit PanelServer(PanelState &state, QObject *parent = nullptr);
    ~PanelServer() override;

    // Registers a route. `prefix` routes match every path that begins with `path`. A route that
    // `writes` has the state saved after it answered.
    void on(QByteArray method, QString path, Access access, bool writes, Handler handler,
            bool prefix = false);

    // Listens on 127.0.0.1 over TLS; the port, or 0. Also opens the dead endpoint.
    quint16 listenTls(quint16 port, const QString &certificateFile, const QString &keyFile, QString *error);
    [[nodiscard]] quint16 port() const { return m_port; }
    // "https://127.0.0.1:<port>".
    [[nodiscard]] QString baseUrl() const;
    // An endpoint that accepts connections and closes them at once, listed first in the remote
    // configuration so the client's failover is shown for real.
    [[nodiscard]] QString deadEndpointUrl() const;

    void setScenario(Scenario scenario, bool on);
    [[nodiscard]] bool scenario(Scenario scenario) const { return m_scenarios.contains(scenario); }
    void setSlowDelayMs(int ms) { m_slowMs = ms; }

    PanelState &state() { return m_state; }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Route {
        QByteArray method;
        QString path;
        Access access;
        bool writes;
        bool prefix;
        Handler handler;
    };
    const Route *find(const QByteArray &method, const QString &path) const;
    Reply answer(const Route &route, const QHttpServerRequest &request);
    void send(QTcpSocket *socket, const Reply &reply, int delayMs);

    PanelState &m_state;
    QList<Route> m_routes;
    QSet<Scenario> m_scenarios;
    // Answers held back by a hold, sent when it is switched off (or keep-held is).
    QList<std::function<void()>> m_held;
    int m_slowMs = 3000;
    quint16 m_port = 0;
    QTcpServer *m_dead = nullptr;
};

} // namespace ravik::demo
