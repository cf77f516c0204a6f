// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/fake_http_server.h"
#include "fakes/refused_port.h"
#include "foundation/compute/script_engine.h"
#include "foundation/http/http_client.h"
#include "test_paths.h"

#include <QCoroTask>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>
#include <algorithm>
#include <memory>
#include <optional>

using namespace ravik;
using namespace std::chrono_literals;

namespace {

// Initialised at namespace scope, so binDir() runs before QTEST_GUILESS_MAIN has created the
// application object and cannot depend on it.
const QString libraryPath = ravik::testing::binDir() + QStringLiteral("/libquickjs.so");

// Stores the result through a reference because a Task<> carries no value. The task is taken by
// value, so this coroutine's frame owns it until it finishes; out must outlive the wait. The
// optional spares the caller from needing a default Expected.
QCoro::Task<> capture(QCoro::Task<Expected<Json>> task, std::optional<Expected<Json>> &out) {
    out.emplace(co_await task);
}

// Turns the asynchronous call into a blocking one. waitFor() spins an event loop on this thread,
// and that same loop lets a fake server in the test accept and answer while the script runs. The
// references passed on stay valid because this function does not return before the task is done.
Expected<Json> evaluate(const ScriptEngine &engine, const QString &script, const Json &config) {
    std::optional<Expected<Json>> out;
    QCoro::waitFor(capture(engine.handleEvaluate(script, config), out));
    // waitFor() returns once capture() has finished, so the optional is filled by now.
    return std::move(*out);
}

// The default limit is generous, so that a slow machine does not turn an unrelated test into a
// timeout. Tests about the limit pass a short one.
ScriptEngineOptions options(std::chrono::milliseconds timeLimit = 30s) {
    ScriptEngineOptions result;
    result.libraryPath = libraryPath;
    result.timeLimit = timeLimit;
    return result;
}

// Tests compare this text instead of the Json values, which makes key order count:
// {"port":1,"added":2} and {"added":2,"port":1} differ here.
QString text(const Json &json) {
    return QString::fromStdString(json.dump());
}
Json parsed(const char *text) {
    return Json::parse(text);
}

// A small HTTP/1.1 server on 127.0.0.1 whose paths choose the behaviour: answer, stall, drop the
// connection, send too much, redirect somewhere unsafe.
class FakeServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    // Connects the signal before listening and asks for port 0, so the system picks a free port
    // and parallel runs do not collide. A failed listen is not reported here; tests check
    // isListening() first.
    FakeServer() {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // drained until it gives null.
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                accept(socket);
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    [[nodiscard]] QString base() const {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }
    [[nodiscard]] bool isListening() const { return m_server.isListening(); }
    [[nodiscard]] const QList<Request> &requests() const { return m_requests; }
    // True only once the whole request, body included, has been read, because accept() records a
    // request no earlier than that.
    [[nodiscard]] bool seen(const QByteArray &path) const {
        return std::any_of(m_requests.cbegin(), m_requests.cend(),
                           [&](const Request &r) { return r.path == path; });
    }
    // Requests whose connection the client closed before any answer.
    [[nodiscard]] bool closedUnanswered(const QByteArray &path) const {
        return m_closedUnanswered.contains(path);
    }
    // Connections accepted and not yet closed.
    [[nodiscard]] int openConnections() const { return m_open; }

private:
    // Serves one request per connection. The two handlers share the path: while it is empty no
    // complete request has been handled, and once set it stops further parsing and tells the
    // disconnect handler which request the connection carried.
    void accept(QTcpSocket *socket) {
        ++m_open;
        auto buffer = std::make_shared<QByteArray>();
        auto path = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, path] {
            buffer->append(socket->readAll());
            // TCP may deliver a request in pieces, so each readyRead adds to the buffer and
            // parsing starts over from its beginning until head and body are complete.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0 || !path->isEmpty())
                return;
            Request request;
            // Splitting at the line feed leaves a carriage return on each line, which trimmed()
            // removes. value() gives an empty array where a malformed request line has too few
            // parts, instead of reading out of range.
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                // A line without a colon, or with nothing before it, is skipped. For "X-Token:
                // abc" the colon is at 7, so left(7) is the name and mid(8), once trimmed, is
                // "abc". A repeated name keeps its last value.
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                           lines[i].mid(colon + 1).trimmed());
            }
            // A request without Content-Length counts as having no body. The 4 below is the blank
            // line's "\r\n\r\n": with the head ending at 100 and a length of 9, the handler waits
            // for 113 bytes. Returning early leaves the path empty, so the next readyRead tries
            // again.
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            if (buffer->size() < end + 4 + length)
                return;
            request.body = buffer->mid(end + 4, length);
            *path = request.path;
            // The path and the request are stored before respond() because answering depends on
            // both: releaseHeld() looks for "/stall" among the recorded requests, and respond()
            // may end the connection, whose handler reads the path.
            m_requests.append(request);
            respond(socket, request);
            // Sockets asking for "/after-stall" may have come first and be waiting for this
            // request; they can be answered now.
            if (request.path == "/stall")
                releaseHeld();
        });
        // remove() does two jobs: it tells whether this socket was answered, and it drops the
        // pointer so that a later socket at the same address does not inherit the mark. A
        // connection that ends before its request is complete has an empty path and is not listed.
        // The socket is deleted later because this runs inside its own signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, path] {
            --m_open;
            if (!m_answered.remove(socket) && !path->isEmpty())
                m_closedUnanswered.append(*path);
            socket->deleteLater();
        });
    }

    // Picks the behaviour by exact path. A path with no branch gets no answer and its connection
    // stays open, which is how "/stall" works.
    void respond(QTcpSocket *socket, const Request &request) {
        if (request.path == "/json") {
            // X-Multi is sent twice so that fetches() can check that a script sees repeated
            // headers joined, as "a, b".
            answer(socket, 200, "OK", R"({"rules":["DOMAIN,a.com,DIRECT"],"n":1})",
                   "Content-Type: application/json\r\nX-Test: yes\r\nX-Multi: a\r\nX-Multi: b\r\n");
        } else if (request.path == "/echo") {
            // Sends back what arrived, so a script can check its own request. A header that was
            // not sent comes back as an empty text.
            Json echo;
            echo["method"] = request.method.toStdString();
            echo["contentType"] = request.headers.value("content-type").toStdString();
            echo["token"] = request.headers.value("x-token").toStdString();
            echo["body"] = request.body.toStdString();
            answer(socket, 200, "OK", QByteArray::fromStdString(echo.dump()),
                   "Content-Type: application/json\r\n");
        } else if (request.path == "/missing") {
            answer(socket, 404, "Not Found", "nothing here");
        } else if (request.path == "/text") {
            answer(socket, 200, "OK", "not json");
        } else if (request.path == "/big") {
            // 4096 bytes is over the 1024 that fetchFails() allows for a response.
            answer(socket, 200, "OK", QByteArray(4096, 'x'));
        } else if (request.path == "/long-head") {
            // Adds up to 202,690 bytes of headers with a body of only two, so the head alone can
            // be what goes over a bound.
            QByteArray head;
            for (int i = 0; i < 200; ++i)
                head += "X-Line-" + QByteArray::number(i) + ": " + QByteArray(1000, 'v') + "\r\n";
            answer(socket, 200, "OK", "{}", head);
        } else if (request.path == "/unsafe-redirect") {
            answer(socket, 302, "Found", "", "Location: file:///etc/passwd\r\n");
        } else if (request.path == "/truncated") {
            // Promises 100 bytes, sends 7 and closes. This bypasses answer(), so the socket has to
            // be marked as answered by hand.
            m_answered.insert(socket);
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"cut\":");
            socket->disconnectFromHost();
        } else if (request.path == "/drop") {
            // abort() closes at once, without a single byte of response, unlike
            // disconnectFromHost(), which first sends what is still queued.
            socket->abort();
        } else if (request.path == "/after-stall") {
            // Held until a stalled request has arrived, so that one is surely in flight.
            m_held.append(socket);
            // If "/stall" is already here this answers at once; otherwise the socket stays in the
            // list until the handler for "/stall" releases it. Either order of arrival works.
            releaseHeld();
        }
        // "/stall": never answered.
    }

    void releaseHeld() {
        if (!seen("/stall"))
            return;
        // exchange() empties the list before the loop, so each socket is answered once and the
        // loop walks its own copy. A pointer is null if the client left and the socket was deleted
        // while it was held.
        for (const QPointer<QTcpSocket> &socket : std::exchange(m_held, {})) {
            if (socket)
                answer(socket, 200, "OK", "{}");
        }
    }

    // Writes a complete response and closes the connection. extraHeaders must hold whole lines,
    // each ending in "\r\n", because the blank line that ends the head is added straight after
    // them.
    void answer(QTcpSocket *socket, int status, const char *reason, const QByteArray &body,
                const QByteArray &extraHeaders = {}) {
        // Marked before anything is written or closed, so the disconnect handler does not take
        // this connection for an unanswered one.
        m_answered.insert(socket);
        socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                      "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" +
                      extraHeaders + "\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QList<Request> m_requests;
    QList<QPointer<QTcpSocket>> m_held;
    // Raw pointers used purely as keys: they are compared, never followed, and leave the set when
    // the socket disconnects.
    QSet<QTcpSocket *> m_answered;
    QList<QByteArray> m_closedUnanswered;
    int m_open = 0;
};

} // namespace

// Tests the script engine from outside: a script and a config go in through evaluate(), and the
// result's text or a part of the error message is checked. A slot ending in _data fills a table,
// and Qt Test runs the slot of the same name once per row, with QFETCH reading the columns by
// name. The tests share one HTTP client but build their own engines, so limits set in one test do
// not reach another. Fake servers live on the test's own thread and make progress only while an
// event loop runs.
class TstScriptEngine : public QObject {
    Q_OBJECT

    HttpClient m_network{HttpClient::Options{}};

private Q_SLOTS:
    // Qt Test calls this after each test slot and each data row. The null receiver covers the
    // objects of this thread, and the event type limits the call to pending deletions.
    void cleanup() {
        // Replies and the engine's helpers go with deleteLater; let them go between tests.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Pins the exact text handed to the interpreter. The config is written with non-ASCII
    // characters escaped, so U+2028, which older JavaScript treats as a line break inside a
    // string, cannot split the literal. The newline after the script keeps the call to main on a
    // line of its own.
    void sourceText() {
        QCOMPARE(
            ScriptEngine::sourceText(QStringLiteral("function main(c) { return c }"),
                                     parsed(R"({"b":1,"a":"\u00e9\u2028"})")),
            QByteArray(
                "      function main(c) { return c }\n      main({\"b\":1,\"a\":\"\\u00e9\\u2028\"})\n    "));
    }

    void evaluates_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("expected");

        // Values must be streamed in the order of the columns above. fromUtf8() matters because
        // some rows hold Japanese text and emoji.
        const auto row = [](const char *name, const char *script, const char *config, const char *expected) {
            QTest::newRow(name) << QString::fromUtf8(script) << QString::fromUtf8(config)
                                << QString::fromUtf8(expected);
        };
        // A changed key keeps its place, a deleted one leaves, and a new one goes last.
        // "proxy-providers" stands before "added" in the expected text, which shows that it is put
        // into the config before main runs, not into the result afterwards.
        row("edits keep the key order",
            "function main(config) {\n"
            "  config.port = 1;\n"
            "  delete config.name;\n"
            "  config.added = {z: 1, a: [1, 'a', true, null, 1.5]};\n"
            "  config.rules.unshift('DOMAIN,例え.jp,DIRECT');\n"
            "  return config;\n"
            "}",
            R"({"name":"n1","port":7890,"名前":"🚀","rules":["MATCH,DIRECT"]})",
            R"({"port":1,"名前":"🚀","rules":["DOMAIN,例え.jp,DIRECT","MATCH,DIRECT"],"proxy-providers":{},)"
            R"("added":{"z":1,"a":[1,"a",true,null,1.5]}})");
        row("identity adds proxy-providers", "function main(c) { return c }", R"({"proxies":[]})",
            R"({"proxies":[],"proxy-providers":{}})");
        // An existing "proxy-providers" keeps both its value and its place ahead of "mode"; the
        // empty default must not replace it.
        row("identity keeps proxy-providers in place", "function main(c) { return c }",
            R"({"proxy-providers":{"p":{"type":"http"}},"mode":"rule"})",
            R"({"proxy-providers":{"p":{"type":"http"}},"mode":"rule"})");
        // The input has one key but main counts 2, because "proxy-providers" has been added by
        // then. A new object returned by main is passed on as it is, without that key.
        row("new object", "function main(c) { return {mode: 'rule', keys: Object.keys(c).length} }",
            R"({"a":1})", R"({"mode":"rule","keys":2})");
        // Were the call to main appended on the same line, the comment would swallow it and
        // nothing would run.
        row("trailing line comment", "function main(c) { return c } // the end", "{}",
            R"({"proxy-providers":{}})");
        row("async main awaited",
            "async function main(c) { await null; c.port = await Promise.resolve(7891); return c; }",
            R"({"port":7890})", R"({"port":7891,"proxy-providers":{}})");
        // main need not be declared async: a returned promise is awaited as well, and its final
        // value becomes the result.
        row("promise from a plain main",
            "function main(c) { return Promise.resolve(c).then(x => ({done: true})) }", "{}",
            R"({"done":true})");
        row("fetch error caught by the script",
            "async function main(c) { try { await fetch('ftp://x/'); } catch (e) { c.error = String(e); } "
            "return c; }",
            "{}",
            R"({"proxy-providers":{},"error":"TypeError: fetch: only absolute http and https URLs can be fetched"})");
        // Guards the lower side of the stack bound: ordinary recursion must fit, while the runaway
        // recursion in fails_data() must be stopped.
        row("recursion 1000 deep",
            "function depth(n) { return n === 0 ? 0 : 1 + depth(n - 1); }\n"
            "function main(c) { c.depth = depth(1000); return c; }",
            "{}", R"({"proxy-providers":{},"depth":1000})");
    }

    void evaluates() {
        QFETCH(QString, script);
        QFETCH(QString, config);
        QFETCH(QString, expected);
        const ScriptEngine engine(&m_network, options());
        const Json input = Json::parse(config.toStdString());
        const Expected<Json> result = evaluate(engine, script, input);
        QVERIFY2(result, qPrintable(result.error()));
        // The expected text is parsed and dumped again, so both sides share one format and only
        // content and key order can differ.
        QCOMPARE(text(*result), text(Json::parse(expected.toStdString())));
        QCOMPARE(text(input), text(Json::parse(config.toStdString()))); // the caller's map is a copy
    }

    // The second column is a fragment that must occur somewhere in the error, not the whole
    // message.
    void fails_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("error");

        const auto row = [](const char *name, const char *script, const char *error) {
            QTest::newRow(name) << QString::fromUtf8(script) << QString::fromUtf8(error);
        };
        row("number", "function main(c) { return 42; }", "returned a number");
        // Changing the config in place is not enough; without a return statement main yields
        // undefined.
        row("nothing", "function main(c) { c.x = 1; }", "returned undefined");
        row("null", "function main(c) { return null; }", "returned null");
        row("string", "function main(c) { return 'c'; }", "returned a string");
        row("boolean", "function main(c) { return true; }", "returned a boolean");
        row("array", "function main(c) { return [c]; }", "returned an array");
        row("function", "function main(c) { return main; }", "returned a function");
        row("bigint", "function main(c) { return 1n; }", "returned a bigint");
        // The type is judged after toJSON has been applied: main returns an object, but it
        // serialises to 5, so the error speaks of a number.
        row("toJSON gives a number", "function main(c) { return {toJSON() { return 5; }}; }",
            "returned a number");
        row("syntax error", "function main(c) { return c", "SyntaxError");
        row("throws", "function main(c) { throw new Error('boom'); }", "Error: boom");
        row("throws a text", "function main(c) { throw 'plain text'; }", "plain text");
        row("no main", "function mian(c) { return c; }", "ReferenceError");
        // A bigint returned directly is reported by its type, as above; one inside an object is
        // met only while the result is serialised, so the error comes from JSON.stringify.
        row("bigint inside", "function main(c) { c.big = 2n ** 64n; return c; }",
            "TypeError: bigint are forbidden in JSON.stringify");
        row("circular", "function main(c) { c.self = c; return c; }", "TypeError: circular reference");
        row("runaway recursion", "function f(n) { return f(n + 1) + 1; }\nfunction main(c) { return f(0); }",
            "InternalError: stack overflow");
        // Building 100000 levels in a loop needs no deep stack; the overflow comes when the nested
        // result is serialised, and it must surface as an error, not end the process.
        row("result nested too deeply",
            "function main(c) { let o = {}; for (let i = 0; i < 100000; ++i) o = {o}; c.deep = o; return c; "
            "}",
            "InternalError: stack overflow");
        // 700 levels are few enough to serialise, but more than the 600 accepted when the text is
        // read back. This covers the range between the two failures.
        row("result past the reader's nesting limit",
            "function main(c) { let o = {}; for (let i = 0; i < 700; ++i) o = {o}; c.deep = o; return c; }",
            "nested deeper than 600 levels");
        row("async rejects", "async function main(c) { await null; throw new Error('late'); }",
            "Error: late");
        row("async number", "async function main(c) { return 1; }", "returned a number");
        // Nothing is left that could resolve this promise. The engine has to notice that, since
        // the row runs with the 30 s limit and expects a different message from a timeout.
        row("never settles", "async function main(c) { await new Promise(() => {}); return c; }",
            "never settles");
        // The three endless rows stop the script in different places: inside the first call of
        // main, inside a continuation after an await, and across an unending chain of jobs that
        // are each short. A limit checked only within one job would miss the last.
        row("endless loop", "function main(c) { for (;;) {} }", "did not finish within 2 s");
        row("endless loop after await", "async function main(c) { await null; for (;;) {} }",
            "did not finish within 2 s");
        row("endless awaits", "async function main(c) { for (;;) await null; }", "did not finish within 2 s");
        row("fetch of a file URL", "async function main(c) { await fetch('file:///etc/passwd'); return c; }",
            "TypeError: fetch: only absolute http and https URLs can be fetched");
        row("fetch of a relative URL", "async function main(c) { await fetch('/x'); return c; }",
            "only absolute http and https URLs");
        row("fetch without URL", "async function main(c) { await fetch(); return c; }", "a URL is required");
        row("GET with a body", "async function main(c) { await fetch('http://127.0.0.1:9/', {body: 'x'}); }",
            "a GET or HEAD request cannot have a body");
        // The doubled backslashes leave \r\n for JavaScript to decode, so the header value holds a
        // real line break. Sent as it is, it would add a second header, X-B, to the request.
        row("header injection",
            "async function main(c) { await fetch('http://127.0.0.1:9/', {headers: {'X-A': 'a\\r\\nX-B: "
            "b'}}); }",
            "fetch: invalid header X-A");
        // The options are read by running script code, which can throw; the script's own error
        // must come through unchanged.
        row("throwing options getter",
            "async function main(c) { await fetch('http://127.0.0.1:9/', {get method() { throw new "
            "Error('getter'); }}); }",
            "Error: getter");
    }

    void fails() {
        QFETCH(QString, script);
        QFETCH(QString, error);
        // Only the rows about the time limit run against a short one: the others must fail for
        // their own reason, however slowly a loaded machine runs them.
        const bool aboutTimeLimit = error.startsWith(QStringLiteral("did not finish"));
        // The rows about the limit expect "within 2 s" in the message, so this value and those
        // texts must change together.
        const ScriptEngine engine(&m_network, options(aboutTimeLimit ? 2s : 30s));
        const Json config = parsed(R"({"name":"n1"})");
        const Expected<Json> result = evaluate(engine, script, config);
        // The conditional dereferences the result only when it holds a value, which is then shown
        // to explain the unexpected success.
        QVERIFY2(!result, result ? qPrintable(text(*result)) : "");
        QVERIFY2(result.error().contains(error), qPrintable(result.error()));
        QCOMPARE(text(config), QStringLiteral(R"({"name":"n1"})"));
    }

    void memoryLimit() {
        ScriptEngineOptions limited = options();
        // 32 MiB. Each round of the script keeps a string of more than 1,048,576 characters, so
        // about 32 rounds exhaust it, long before the 30 s limit could end the run instead.
        limited.memoryLimit = std::size_t{32} * 1024 * 1024;
        const ScriptEngine engine(&m_network, limited);
        const Expected<Json> result = evaluate(
            engine,
            QStringLiteral(
                "function main(c) { const a = []; for (;;) a.push('x'.repeat(1 << 20) + a.length); }"),
            Json::object());
        QVERIFY(!result);
        QVERIFY2(result.error().contains(u"out of memory"), qPrintable(result.error()));
    }

    void fetches() {
        FakeServer server;
        QVERIFY(server.isListening());
        const ScriptEngine engine(&m_network, options());
        // arg() replaces every %1 with the same base address. The script covers header lookup in
        // any case, null for an absent header, a lower-case method sent as POST, the default
        // content type of a text body, and a 404 that resolves with ok false instead of throwing.
        const QString script = QStringLiteral(R"(
async function main(c) {
  const r = await fetch('%1/json', {headers: {'X-Token': 'abc'}});
  const body = await r.json();
  c.first = [r.status, r.ok, r.statusText, r.headers.get('X-TEST'), r.headers.get('x-multi'),
             r.headers.has('x-test'), r.headers.get('nope'), r.url];
  c.rules = body.rules;
  const e = await fetch('%1/echo', {method: 'post', headers: {'Content-Type': 'application/json', 'X-Token': 't'},
                                    body: JSON.stringify({a: 1})});
  c.echo = await e.json();
  const plain = await fetch('%1/echo', {method: 'PUT', body: 'hi'});
  c.plain = (await plain.json()).contentType;
  const missing = await fetch('%1/missing');
  c.missing = [missing.status, missing.ok, await missing.text()];
  return c;
})")
                                   .arg(server.base());
        const Expected<Json> result = evaluate(engine, script, parsed(R"({"rules":[]})"));
        QVERIFY2(result, qPrintable(result.error()));
        // The order of the entries matters, as the dumps are compared: "rules" keeps its first
        // place though it was reassigned, and the keys the script adds follow in the order of
        // assignment.
        const Json expected = {
            {"rules", {"DOMAIN,a.com,DIRECT"}},
            {"proxy-providers", Json::object()},
            {"first",
             {200, true, "OK", "yes", "a, b", true, nullptr,
              QString(server.base() + QStringLiteral("/json")).toStdString()}},
            {"echo",
             {{"method", "POST"},
              {"contentType", "application/json"},
              {"token", "t"},
              {"body", R"({"a":1})"}}},
            {"plain", "text/plain;charset=UTF-8"},
            {"missing", {404, false, "nothing here"}},
        };
        QCOMPARE(text(*result), text(expected));
        QCOMPARE(server.requests().value(0).headers.value("x-token"), QByteArray("abc"));
    }

    // A fetch that asks for something to be done goes out once: a server that reads it whole on a
    // kept connection and hangs up without a word gets it once, and the script an error.
    void fetchSendsOnce() {
        fakes::FakeHttpServer server;
        server.setRoute("/", fakes::FakeResponse::text("kept"));
        server.setRoute("/order", fakes::FakeResponse::withMode(fakes::FakeResponse::Mode::close));
        const ScriptEngine engine(&m_network, options());
        // Before each order a plain fetch is read to its end, so that a kept connection is there
        // to be reused. A client that finds such a connection dead may be tempted to send again,
        // which for an order would mean doing it twice.
        const QString script =
            QStringLiteral(R"(
async function main(c) {
  for (const method of ['POST', 'PUT', 'PATCH', 'DELETE']) {
    await (await fetch('%1')).text();
    try { await fetch('%2', {method, body: 'order=1'}); c[method] = 'answered'; }
    catch (e) { c[method] = 'failed'; }
  }
  return c;
})")
                .arg(server.url().toString(), server.url(QStringLiteral("/order")).toString());
        const Expected<Json> result = evaluate(engine, script, Json::object());
        QVERIFY2(result, qPrintable(result.error()));
        const Json expected = {{"proxy-providers", Json::object()},
                               {"POST", "failed"},
                               {"PUT", "failed"},
                               {"PATCH", "failed"},
                               {"DELETE", "failed"}};
        QCOMPARE(text(*result), text(expected));
        // One request for each of the four methods. Counting at the server is what reveals a
        // silent resend; the script would see the same failure either way.
        QCOMPARE(std::count_if(server.exchanges().cbegin(), server.exchanges().cend(),
                               [](const fakes::HttpExchange &e) { return e.path() == "/order"; }),
                 4);
    }

    void fetchFails_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("network");
        QTest::addColumn<QString>("error");

        // %2 takes the path now, while %1 must survive for fetchFails(), because the server and
        // its port do not exist yet when the table is built.
        const char *getJson =
            "async function main(c) { const r = await fetch('%1%2'); await r.json(); return c; }";
        // The two-argument arg() replaces both markers in one pass, so the "%1" it puts back is
        // not replaced again: "%1%2" becomes "%1/drop", and later the full address.
        const auto row = [&](const char *name, const char *path, const char *error, bool network = true) {
            QTest::newRow(name) << QString::fromUtf8(getJson).arg(QStringLiteral("%1"),
                                                                  QString::fromUtf8(path))
                                << network << QString::fromUtf8(error);
        };
        row("connection dropped", "/drop", "TypeError: fetch failed: HttpError [connection error]");
        row("body cut short", "/truncated", "TypeError: fetch failed: HttpError [connection error]");
        row("body too large", "/big", "TypeError: fetch: the response is larger than 1024 bytes");
        row("head over the bound", "/long-head", "TypeError: fetch failed: HttpError [bad response]");
        row("json of a text", "/text", "SyntaxError");
        row("redirect to a file", "/unsafe-redirect", "TypeError: fetch failed: HttpError [bad url]");
        row("no HTTP client", "/json", "TypeError: fetch: no HTTP client is available", false);
        // One fetch more than the 16 allowed. They go to "/stall" so that none finishes and frees
        // a place, and Promise.all rejects on the first failure though the others never settle.
        QTest::newRow("too many at once")
            << QStringLiteral("async function main(c) { const all = [];\n"
                              "  for (let i = 0; i < 17; ++i) all.push(fetch('%1/stall'));\n"
                              "  await Promise.all(all); }")
            << true << QStringLiteral("fetch: too many requests at once (at most 16)");
    }

    void fetchFails() {
        QFETCH(QString, script);
        QFETCH(bool, network);
        QFETCH(QString, error);
        FakeServer server;
        QVERIFY(server.isListening());
        ScriptEngineOptions limited = options();
        // Small enough for "/big" to exceed it, while the 100 bytes promised by "/truncated" stay
        // below, so that row fails for its cut connection and not for its size.
        limited.maxResponseSize = 1024;
        const ScriptEngine engine(network ? &m_network : nullptr, limited);
        const Expected<Json> result = evaluate(engine, script.arg(server.base()), Json::object());
        QVERIFY(!result);
        QVERIFY2(result.error().contains(error), qPrintable(result.error()));
    }

    void connectionRefused() {
        const fakes::RefusedPort refused;
        const ScriptEngine engine(&m_network, options());
        const Expected<Json> result = evaluate(
            engine,
            QStringLiteral("async function main(c) { await fetch('http://127.0.0.1:%1/'); return c; }")
                .arg(refused.port()),
            Json::object());
        QVERIFY(!result);
        // Compares the whole message, unlike the table rows, so the detail after the bracketed
        // kind is checked too.
        QCOMPARE(result.error(),
                 QStringLiteral("TypeError: fetch failed: HttpError [connection error]: connection refused"));
    }

    // The time limit ends a run that waits on a server that never answers; the request is aborted.
    void stalledFetch() {
        FakeServer server;
        QVERIFY(server.isListening());
        const ScriptEngine engine(&m_network, options(2s));
        const Expected<Json> result =
            evaluate(engine,
                     QStringLiteral("async function main(c) { await fetch('%1/stall'); return c; }")
                         .arg(server.base()),
                     Json::object());
        QVERIFY(!result);
        QCOMPARE(result.error(), QStringLiteral("The script did not finish within 2 s"));
        // A loaded machine may not have sent the request within the limit: then nothing was in
        // flight, and what counts is that no connection is left open.
        QTRY_COMPARE(server.openConnections(), 0);
        // No further waiting is needed: the handler that lowers the connection count also records
        // the unanswered path.
        if (server.seen("/stall"))
            QVERIFY(server.closedUnanswered("/stall"));
    }

    // A fetch still in flight when main has settled is aborted; the result stands.
    void fetchInFlightWhenMainEnds() {
        FakeServer server;
        QVERIFY(server.isListening());
        const ScriptEngine engine(&m_network, options());
        // Awaiting "/after-stall", which is answered only once "/stall" has arrived, ensures that
        // the first fetch really is in flight when main returns. Its catch() handles the rejection
        // should the abort reach the script.
        const Expected<Json> result = evaluate(engine,
                                               QStringLiteral(R"(
async function main(c) {
  fetch('%1/stall').catch(() => {});
  c.after = (await fetch('%1/after-stall')).status;
  return c;
})")
                                                   .arg(server.base()),
                                               Json::object());
        QVERIFY2(result, qPrintable(result.error()));
        QCOMPARE(text(*result), QStringLiteral(R"({"proxy-providers":{},"after":200})"));
        // The engine is still alive here, so the abort has to come from the end of the run and not
        // from the engine's destruction.
        QTRY_VERIFY(server.closedUnanswered("/stall"));
    }

    void libraryMissing_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no such file")
            << QStringLiteral("/nonexistent/libquickjs.so") << QStringLiteral("No such file");
        // This row carries no path because the file has to be created while the test runs;
        // libraryMissing() fills it in.
        QTest::newRow("not a library") << QString() << QStringLiteral("invalid ELF header");
    }

    void libraryMissing() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        QTemporaryFile notALibrary;
        if (path.isEmpty()) {
            // open() creates the file and gives it its name. The flush is needed so that the
            // loader, which reads the file by its path, finds the bytes there; the object removes
            // the file when the test ends.
            QVERIFY(notALibrary.open());
            notALibrary.write(QByteArray(4096, 'x'));
            notALibrary.flush();
            path = notALibrary.fileName();
        }
        ScriptEngineOptions wrong = options();
        wrong.libraryPath = path;
        // The temporary engine lives until the end of the full expression, and evaluate() blocks
        // inside it, so the engine outlasts the run.
        const Expected<Json> result = evaluate(
            ScriptEngine(&m_network, wrong), QStringLiteral("function main(c) { return c }"), Json::object());
        QVERIFY(!result);
        QVERIFY2(result.error().startsWith(u"Cannot load the script engine: "), qPrintable(result.error()));
        QVERIFY2(result.error().contains(path), qPrintable(result.error()));
        QVERIFY2(result.error().contains(reason), qPrintable(result.error()));

        // The right library still works afterwards.
        QVERIFY(evaluate(ScriptEngine(&m_network, options()), QStringLiteral("function main(c) { return c }"),
                         Json::object()));
    }
};

// Creates a QCoreApplication, which gives the sockets and waitFor() their event loop without
// needing a display.
QTEST_GUILESS_MAIN(TstScriptEngine)
#include "tst_script_engine.moc"
