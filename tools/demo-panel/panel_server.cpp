// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel_server.h"

#include "guarded_tls_server.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace ravik::demo {

namespace {

// Serves the demo panel over TLS: routes each request to a handler and writes the HTTP answer onto
// the socket itself. After listenTls, Qt hands requests to handleRequest, which picks the first
// fitting route and lets the active scenarios cut in before answer builds a Call and runs the
// handler. Input checks throw a Refusal, which answer turns into a JSON reply. Replies go out
// through send at once, after a delay, or from m_held when setScenario releases them. A scenario
// can be chosen by name only if it has a row in the table below.
const std::pair<const char *, Scenario> scenarioTable[] = {
    {"slow", Scenario::slow},
    {"drop", Scenario::drop},
    {"garbage", Scenario::garbage},
    {"revoked-token", Scenario::revokedToken},
    {"empty-config", Scenario::emptyConfig},
    {"legacy-config", Scenario::legacyConfig},
    {"share-links", Scenario::shareLinks},
    {"no-plans", Scenario::noPlans},

    {"open-email", Scenario::openEmail},
    {"new-version", Scenario::newVersion},
    {"version-without-url", Scenario::versionWithoutUrl},
    {"script-download", Scenario::scriptDownload},
    {"odd-chat-id", Scenario::oddChatId},
    {"hold-domains", Scenario::holdDomains},
    {"hold-subscription", Scenario::holdSubscription},
    {"keep-held", Scenario::keepHeld},
    {"redirect-away", Scenario::redirectAway},
    {"huge-subscription", Scenario::hugeSubscription},
};

// Turns the method into the text that routes are registered with. Other methods share "OTHER", so
// a PUT matches no GET or POST route and ends in the 404 answer.
QByteArray methodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    default:
        return "OTHER";
    }
}

// Covers the statuses used here. Clients act on the number, so the filler word for an unlisted
// status does no harm.
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Content";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

// The match is exact and case-sensitive: "slow" is found, "Slow" gives nullopt.
std::optional<Scenario> scenarioFromName(const QString &name) {
    for (const auto &[text, scenario] : scenarioTable)
        if (name == QLatin1StringView(text))
            return scenario;
    return std::nullopt;
}

QStringList scenarioNames() {
    QStringList names;
    for (const auto &[text, scenario] : scenarioTable)
        names << QString::fromLatin1(text);
    return names;
}

// ---- replies and refusals -----------------------------------------------------------------------

Reply Reply::json(const Json &value, int status) {
    Reply reply;
    reply.status = status;
    // Compact output with non-ASCII text left as UTF-8. The replace handler puts U+FFFD in place
    // of invalid UTF-8, where the default handler would throw while the answer is being built.
    reply.body = QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    return reply;
}

Reply Reply::data(const Json &value) {
    return json(Json{{"data", value}});
}

Reply Reply::message(int status, const std::string &text) {
    return json(Json{{"message", text}}, status);
}

Reply Reply::html(const QString &page) {
    Reply reply;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = page.toUtf8();
    return reply;
}

// Leaves the handler by exception. The catch in answer makes the reply, so a handler needs no
// error path of its own, but changes it made to the state before this call stay.
void refuse(const std::string &message) {
    throw Refusal(500, message);
}

void invalid(const std::string &message) {
    throw Refusal(422, message);
}

// ---- input --------------------------------------------------------------------------------------

Json Call::input(const char *key) const {
    // A key present in the body wins even when its value is null, so an explicit null hides a
    // query item of the same name.
    if (body.is_object() && body.contains(key))
        return body[key];
    const QString name = QString::fromLatin1(key);
    if (query.hasQueryItem(name))
        return query.queryItemValue(name, QUrl::FullyDecoded).toStdString();
    // Null stands for "not given", which is what the optional readers test for.
    return Json();
}

// Absent, null and empty text all come back as nullopt, while a value of another type, such as the
// number 5, is refused with 422.
std::optional<std::string> Call::optionalText(const char *key, std::size_t maxLength) {
    const Json value = input(key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        invalid(std::string(key) + " 必须是字符串");
    const std::string text = value.get<std::string>();
    // The length is counted in UTF-16 units rather than bytes: a Chinese character usually counts
    // as one although it takes three bytes in UTF-8, and an emoji outside the basic plane counts
    // as two.
    if (QString::fromStdString(text).size() > qsizetype(maxLength))
        invalid(std::string(key) + " 不能超过 " + std::to_string(maxLength) + " 个字符");
    if (text.empty())
        return std::nullopt;
    return text;
}

std::string Call::text(const char *key, std::size_t maxLength) {
    const std::optional<std::string> value = optionalText(key, maxLength);
    if (!value)
        invalid(std::string(key) + " 不能为空");
    // The dereference is sound because invalid never returns.
    return *value;
}

// Takes 12 as well as "12", since query items arrive as text. A JSON 1.5 or 1.0 is a float and is
// refused. Unlike optionalText, an empty string is not treated as absent: it fails the conversion
// and gives 422.
std::optional<qint64> Call::optionalInteger(const char *key, qint64 min, qint64 max) {
    const Json value = input(key);
    if (value.is_null())
        return std::nullopt;
    qint64 number = 0;
    if (value.is_number_integer()) {
        number = value.get<qint64>();
    } else if (value.is_string()) {
        bool ok = false;
        number = QString::fromStdString(value.get<std::string>()).toLongLong(&ok);
        if (!ok)
            invalid(std::string(key) + " 必须是整数");
    } else {
        invalid(std::string(key) + " 必须是整数");
    }
    // Both bounds are inclusive.
    if (number < min || number > max)
        invalid(std::string(key) + " 超出允许范围");
    return number;
}

qint64 Call::integer(const char *key, qint64 min, qint64 max) {
    const std::optional<qint64> value = optionalInteger(key, min, max);
    if (!value)
        invalid(std::string(key) + " 不能为空");
    return *value;
}

std::string Call::email(const char *key) {
    const std::string address = text(key, 64);
    static const QRegularExpression shape(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    if (!shape.match(QString::fromStdString(address)).hasMatch())
        invalid("邮箱格式不正确");
    return address;
}

// ---- the server ---------------------------------------------------------------------------------

PanelServer::PanelServer(PanelState &state, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_state(state) {}

PanelServer::~PanelServer() = default;

// Registration order matters, because find returns the first match: a specific path has to be
// registered before a prefix route that also covers it.
void PanelServer::on(QByteArray method, QString path, Access access, bool writes, Handler handler,
                     bool prefix) {
    // The initialisers follow the field order of Route, in which prefix comes before handler,
    // unlike the parameters here.
    m_routes.append(Route{std::move(method), std::move(path), access, writes, prefix, std::move(handler)});
}

quint16 PanelServer::listenTls(quint16 port, const QString &certificateFile, const QString &keyFile,
                               QString *error) {
    QFile certificate(certificateFile);
    QFile key(keyFile);
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the certificate or its key");
        return 0;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certificate.readAll(), QSsl::Pem);
    // The key must be RSA; a key of another type comes out null and is reported as not being PEM.
    const QSslKey privateKey(key.readAll(), QSsl::Rsa, QSsl::Pem);
    if (chain.isEmpty() || privateKey.isNull()) {
        *error = QStringLiteral("the certificate or its key is not PEM");
        return 0;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Only the first certificate of the file is presented, so the server's own certificate has to
    // come first.
    configuration.setLocalCertificate(chain.first());
    configuration.setPrivateKey(privateKey);
    // Clients are not asked for a certificate of their own; callers are told apart by token in
    // answer.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    auto *server = new GuardedTlsServer(configuration, maxBodyBytes, this);
    if (!server->listen(QHostAddress::LocalHost, port)) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:") + QString::number(port) +
                 QStringLiteral(": ") + server->errorString();
        return 0;
    }
    // bind expects a server that is already listening, hence the order. The port is read back
    // afterwards because a requested port of 0 lets the system choose one.
    bind(server);
    m_port = server->serverPort();
    m_dead = new QTcpServer(this);
    connect(m_dead, &QTcpServer::pendingConnectionAvailable, m_dead, [this] {
        // Takes all waiting connections, as more than one may have queued up. abort drops each
        // without a TLS handshake, and deleteLater frees sockets that would otherwise live as long
        // as m_dead.
        while (QTcpSocket *socket = m_dead->nextPendingConnection()) {
            socket->abort();
            socket->deleteLater();
        }
    });
    if (!m_dead->listen(QHostAddress::LocalHost, 0)) {
        *error = QStringLiteral("cannot open the dead endpoint");
        return 0;
    }
    return m_port;
}

QString PanelServer::baseUrl() const {
    return QStringLiteral("https://127.0.0.1:") + QString::number(m_port);
}

QString PanelServer::deadEndpointUrl() const {
    // Before listenTls has created the endpoint, the URL carries port 0.
    return QStringLiteral("https://127.0.0.1:") + QString::number(m_dead ? m_dead->serverPort() : 0);
}

void PanelServer::setScenario(Scenario scenario, bool on) {
    if (on)
        m_scenarios.insert(scenario);
    else
        m_scenarios.remove(scenario);
    const bool hold = scenario == Scenario::holdDomains || scenario == Scenario::holdSubscription;
    // With hold-domains on, switching it off sends what was held. If keep-held is on, that step
    // sends nothing, and switching keep-held off later sends it all.
    if (!on && ((hold && !m_scenarios.contains(Scenario::keepHeld)) || scenario == Scenario::keepHeld)) {
        // The list is emptied before sending, so the loop runs over its own copy and anything held
        // meanwhile goes to a fresh list.
        const QList<std::function<void()>> held = std::exchange(m_held, {});
        for (const std::function<void()> &send : held)
            send();
    }
}

// The pointer leads into m_routes, so it is good only until the next call of on.
const PanelServer::Route *PanelServer::find(const QByteArray &method, const QString &path) const {
    for (const Route &route : m_routes) {
        // A HEAD request may also use a GET route.
        if (route.method != method && !(method == "HEAD" && route.method == "GET"))
            continue;
        if (route.prefix ? path.startsWith(route.path) : path == route.path)
            return &route;
    }
    return nullptr;
}

Reply PanelServer::answer(const Route &route, const QHttpServerRequest &request) {
    const QByteArray raw = request.body();
    // Exactly 65536 bytes still pass; one more gives 413 before any parsing.
    if (raw.size() > maxBodyBytes)
        return Reply::message(413, "请求内容过长");
    Json body = Json::object();
    // An empty or blank body counts as an empty object, so a plain GET reaches its handler with
    // only the query as input.
    if (!raw.trimmed().isEmpty()) {
        // A bounded depth keeps a hostile body from exhausting the stack.
        int depth = 0;
        bool tooDeep = false;
        const Json::parser_callback_t bound = [&depth, &tooDeep](int level, Json::parse_event_t event,
                                                                 Json &) {
            // The outermost object arrives with level 0 and counts as depth 1, so 16 nested
            // containers pass and the 17th sets tooDeep.
            if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
                depth = std::max(depth, level + 1);
            tooDeep = tooDeep || depth > 16;
            return !tooDeep;
        };
        body = Json::parse(raw.constData(), raw.constData() + raw.size(), bound, false);
        // A callback that returns false only discards values and does not fail the parse, so
        // tooDeep is tested by itself. Syntax errors show as a discarded value because exceptions
        // are turned off.
        if (tooDeep || body.is_discarded() || !body.is_object())
            return Reply::message(422, "请求内容不是有效的 JSON 对象");
    }
    Call call(request.url().path(), request.query(), std::move(body), request.value("User-Agent"));
    try {
        if (route.access == Access::user) {
            call.token = request.value("authorization").toStdString();
            // With revoked-token on, every token counts as unknown. Otherwise call.user points
            // into the state's user array, so a handler that adds a user must not use it
            // afterwards.
            call.user =
                m_scenarios.contains(Scenario::revokedToken) ? nullptr : m_state.userBySession(call.token);
            if (!call.user)
                return Reply::message(403, "未登录或登陆已过期");
        }
        Reply reply = route.handler(call);
        // The change is already in memory, so a failed save is only logged and the caller still
        // gets the handler's answer.
        if (route.writes && !m_state.save())
            QTextStream(stderr) << "demo-panel: " << m_state.error() << Qt::endl;
        return reply;
    } catch (const Refusal &refusal) {
        if (route.writes)
            m_state.save(); // a refusal may have counted something (an e-mail code's sending)
        Json answer = {{"message", refusal.message}};
        if (refusal.status == 422)
            answer["errors"] = Json::object();
        return Reply::json(answer, refusal.status);
    } catch (const Json::exception &error) {
        // Reached when a state record or input lacks the type a handler expects. The details go to
        // stderr and the client sees only a general message.
        QTextStream(stderr) << "demo-panel: state error on " << call.path << ": " << error.what() << Qt::endl;
        return Reply::message(500, "服务器内部错误");
    }
}

bool PanelServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) {
    const QByteArray method = methodName(request.method());
    const QString path = request.url().path();
    const Route *route = find(method, path);
    // Returning false makes Qt call missingHandler. As this comes before the scenarios, an unknown
    // API path gets 404 even while drop is on.
    if (!route)
        return false;
    const bool api = path.startsWith(QStringLiteral("/api/"));
    if (api && m_scenarios.contains(Scenario::drop)) {
        socket->abort();
        return true;
    }
    Reply reply;
    // Comes before garbage and the handler, so a redirected request changes nothing. The host test
    // ends the chain: the repeated request names "localhost" and is answered normally.
    if (m_scenarios.contains(Scenario::redirectAway) && path.startsWith(QStringLiteral("/api/v1/user/")) &&
        request.url().host() != u"localhost") {
        QUrl away;
        away.setScheme(QStringLiteral("https"));
        away.setHost(QStringLiteral("localhost"));
        away.setPort(socket->localPort());
        away.setPath(path);
        away.setQuery(request.url().query());
        reply.status = 302;
        reply.headers.append({QByteArrayLiteral("Location"), away.toEncoded()});
        send(socket, reply, 0);
        return true;
    }
    if (api && m_scenarios.contains(Scenario::garbage)) {
        // The handler is skipped, so no state changes. The reply keeps status 200 and its JSON
        // content type, leaving only the body to show that something is wrong.
        reply.body = QByteArrayLiteral("\x1b<html>{\"data\": [garbage");
    } else {
        reply = answer(*route, request);
    }
    if ((path == u"/domain.json" && m_scenarios.contains(Scenario::holdDomains)) ||
        (path == u"/api/v1/client/subscribe" && m_scenarios.contains(Scenario::holdSubscription))) {
        // The handler has already run; only its answer waits. The socket is held by QPointer
        // because the client may hang up before the release.
        m_held.append([this, alive = QPointer<QTcpSocket>(socket), reply] {
            if (alive)
                send(alive, reply, 0);
        });
        return true;
    }
    // slow delays the sending, not the work: the handler's changes are in place before the wait
    // starts.
    send(socket, reply, api && m_scenarios.contains(Scenario::slow) ? m_slowMs : 0);
    return true;
}

void PanelServer::missingHandler(const QHttpServerRequest &, QTcpSocket *socket) {
    send(socket, Reply::message(404, "Not Found"), 0);
}

void PanelServer::send(QTcpSocket *socket, const Reply &reply, int delayMs) {
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) +
                       "\r\nContent-Type: " + reply.contentType +
                       "\r\nContent-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        bytes += name + ": " + value + "\r\n";
    bytes += "\r\n" + reply.body;
    // A delayed write may find the socket destroyed or disconnected, so it holds a QPointer and
    // its own copy of the bytes and checks the state first. The timer's context object cancels the
    // write if the server goes away.
    QPointer<QTcpSocket> alive(socket);
    const auto write = [alive, bytes] {
        if (alive && alive->state() == QAbstractSocket::ConnectedState) {
            alive->write(bytes);
            GuardedTlsServer::answered(alive);
        }
    };
    if (delayMs <= 0)
        write();
    else
        QTimer::singleShot(delayMs, this, write);
}

} // namespace ravik::demo
