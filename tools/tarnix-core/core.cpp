// SPDX-License-Identifier: GPL-3.0-or-later
#include "core.h"

#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

using namespace Qt::StringLiterals;

namespace ravik::tarnix {

namespace {

// Requests held until initClash names the home directory; far more than a start-up sends.
constexpr qsizetype kMaxHeld = 10'000;

// The profile's error text, empty when the file holds a valid profile.
QString checkedProfile(const YamlResult &yaml, CoreProfile *out) {
    if (!yaml.error.isEmpty())
        return yaml.error;
    // A file without content reads as null. That is an error for validateConfig and getConfig,
    // while setupConfig takes it as a configuration without a profile.
    if (yaml.value.is_null())
        return u"the profile is empty"_s;
    return readProfile(yaml.value, out);
}

// The ordered JSON object is a vector of pairs underneath, and its own insertion searches all
// earlier keys first. Working on the vector skips that search, so whoever appends must see to it
// that keys stay unique. get_ref() throws when the value is not an object.
Json::object_t::Container &items(Json &object) {
    return static_cast<Json::object_t::Container &>(object.get_ref<Json::object_t &>());
}

} // namespace

// Each row gives the handler, the type of answer replyError() must imitate, and whether the method
// is let through before initClash. onRequest() dispatches by this table alone, so a method without
// a row is refused.
const QHash<QString, TarnixCore::Method> &TarnixCore::methods() {
    static const QHash<QString, Method> table = {
        {u"initClash"_s, {&TarnixCore::initClash, ReplyKind::Bool, true}},
        {u"getIsInit"_s, {&TarnixCore::getIsInit, ReplyKind::Bool, true}},
        {u"validateConfig"_s, {&TarnixCore::validateConfig, ReplyKind::Text, true}},
        {u"updateConfig"_s, {&TarnixCore::updateConfig, ReplyKind::Text, false}},
        {u"getConfig"_s, {&TarnixCore::getConfig, ReplyKind::Text, false}},
        {u"getProxies"_s, {&TarnixCore::getProxies, ReplyKind::Object, false}},
        {u"changeProxy"_s, {&TarnixCore::changeProxy, ReplyKind::Text, false}},
        {u"getTraffic"_s, {&TarnixCore::getTraffic, ReplyKind::JsonText, false}},
        {u"getTotalTraffic"_s, {&TarnixCore::getTotalTraffic, ReplyKind::JsonText, false}},
        {u"resetTraffic"_s, {&TarnixCore::resetTraffic, ReplyKind::Ignored, false}},
        {u"asyncTestDelay"_s, {&TarnixCore::asyncTestDelay, ReplyKind::JsonText, false}},
        {u"closeConnections"_s, {&TarnixCore::closeConnections, ReplyKind::Bool, false}},
        {u"getExternalProviders"_s, {&TarnixCore::getExternalProviders, ReplyKind::JsonText, false}},
        {u"getExternalProvider"_s, {&TarnixCore::getExternalProvider, ReplyKind::JsonText, false}},
        {u"startLog"_s, {&TarnixCore::startLog, ReplyKind::Ignored, true}},
        {u"stopLog"_s, {&TarnixCore::stopLog, ReplyKind::Ignored, true}},
        {u"startListener"_s, {&TarnixCore::startListener, ReplyKind::Bool, false}},
        {u"stopListener"_s, {&TarnixCore::stopListener, ReplyKind::Bool, false}},
        {u"setupConfig"_s, {&TarnixCore::setupConfig, ReplyKind::Text, false}},
        {u"deleteFile"_s, {&TarnixCore::deleteFile, ReplyKind::Text, true}},
    };
    return table;
}

TarnixCore::TarnixCore(QObject *parent)
    : QObject(parent)
    , m_link(m_log)
    , m_inbound(SessionContext{&m_router, &m_traffic, &m_log,
                               [this](std::string info) { sendEventText("request", std::move(info)); }})
    , m_providers(m_log) {
    // With one reading thread, background jobs run and are answered in the order they were asked
    // for: of two setupConfig requests, the later one is applied last.
    m_readers.setMaxThreadCount(1);
    m_crossingPause.setSingleShot(true);
    m_crossingPause.setInterval(kCrossingPauseMs);
    connect(&m_crossingPause, &QTimer::timeout, this, &TarnixCore::drainCrossingEvents);
    // Log lines may come from the mixed port's threads too, so they go through sendEvent(), which
    // takes them to the link's thread.
    m_log.setSink([this](LogLevel level, const QString &text) {
        sendEvent("log", Json{{"LogLevel", utf8(logLevelText(level))}, {"Payload", utf8(text)}});
    });
    m_link.setRequestHandler([this](const Json &request) { onRequest(request); });
    m_link.setRefusedHandler([this](const QString &method, const QString &id, const QString &why) {
        // Without a method and an id there is no waiting call that an answer could reach.
        if (!method.isEmpty() && !id.isEmpty())
            replyError(method, id, why);
    });
    connect(&m_link, &CoreLink::connected, this, [this] { m_connected = true; });
    connect(&m_link, &CoreLink::closed, this, [this] {
        // Without its client the core has nothing to do; an unreachable client is a failed start.
        if (!m_connected)
            std::fputs("TarnixCore: cannot connect to the client\n", stderr);
        QCoreApplication::exit(m_connected ? 0 : 1);
    });
    // The router gets the nodes before the client hears "loaded", so a client that asks for the
    // proxies in response is answered from the updated router.
    connect(&m_providers, &ProviderStore::loaded, this, [this](const QString &name) {
        m_router.setProviderNodes(name, m_providers.nodes(name));
        m_log.info(u"Provider %1 loaded"_s.arg(name));
        m_link.sendEvent("loaded", utf8(name));
    });
}

TarnixCore::~TarnixCore() {
    // A profile being read is abandoned at its next node, so a SIGTERM ends the core promptly.
    m_stopping = true;
    // The jobs hold a pointer to m_stopping and post their results to this object, so they must
    // end before its members go. Results already queued are discarded along with the object.
    m_readers.waitForDone();
    m_inbound.close();
    // Deleted here while the members still live; as mere children, the probes would go in the
    // QObject destructor, after the router and the link.
    qDeleteAll(m_healthProbes);
}

// The mixed port's threads hand their events over to this one, where the link lives: into a
// bounded queue, drained by one call made when the queue stops being empty, so a burst of
// connections can neither flood this thread's event loop nor grow without bound. While events
// keep coming, a drain is followed by another after a short pause instead of a wake-up of this
// thread for each event.
void TarnixCore::sendEvent(const char *type, Json data) {
    // On the link's own thread the event is sent directly, and may thus overtake events from other
    // threads that still wait in the queue.
    if (QThread::currentThread() == thread()) {
        m_link.sendEvent(type, std::move(data));
        return;
    }
    cross({type, std::move(data), {}, false});
}

void TarnixCore::sendEventText(const char *type, std::string data) {
    if (QThread::currentThread() == thread()) {
        m_link.sendEventText(type, data);
        return;
    }
    cross({type, Json(), std::move(data), true});
}

void TarnixCore::cross(CrossingEvent event) {
    const std::lock_guard lock(m_crossingLock);
    // When the queue is full the new event is counted and discarded; the events already waiting
    // keep their places.
    if (m_crossing.size() >= kMaxCrossingEvents) {
        ++m_crossingDropped;
        return;
    }
    m_crossing.push_back(std::move(event));
    // The flag covers a queued drain as well as the pause after one, so in both cases appending is
    // enough. The call is queued, not direct, and so cannot ask for the lock held here.
    if (!m_crossingScheduled) {
        m_crossingScheduled = true;
        QMetaObject::invokeMethod(this, &TarnixCore::drainCrossingEvents, Qt::QueuedConnection);
    }
}

void TarnixCore::drainCrossingEvents() {
    std::vector<CrossingEvent> events;
    qint64 dropped = 0;
    {
        const std::lock_guard lock(m_crossingLock);
        // The queue is taken over whole under the lock and sent outside it, so the mixed port's
        // threads do not wait for the link. After a burst of 500 events, one drain sends them all,
        // and the next, finding nothing, clears the flag.
        events.swap(m_crossing);
        dropped = std::exchange(m_crossingDropped, 0);
        if (events.empty() && dropped == 0) {
            m_crossingScheduled = false; // the next event wakes this thread again
            return;
        }
    }
    for (CrossingEvent &event : events) {
        if (event.isText)
            m_link.sendEventText(event.type, event.text);
        else
            m_link.sendEvent(event.type, std::move(event.data));
    }
    // Told after the events that were kept, because the dropped ones arrived later than those.
    if (dropped > 0)
        m_link.sendEvent(
            "log", Json{{"LogLevel", "warning"},
                        {"Payload", utf8(u"%1 events were dropped while the core was busy"_s.arg(dropped))}});
    // The flag stays set through the pause, so events arriving now wait for the timer and cause no
    // wake-up of their own.
    m_crossingPause.start();
}

// The outcome arrives later through the handlers set in the constructor: connected, or closed,
// which ends the program.
void TarnixCore::start(quint16 port) {
    m_link.connectTo(port);
}

void TarnixCore::reply(const QString &method, const QString &id, Json data, bool ok) {
    Json message = Json::object();
    message["method"] = utf8(method);
    message["data"] = std::move(data);
    message["id"] = utf8(id);
    message["code"] = ok ? 0 : -1;
    m_link.send(message);
}

// An error answer still carries the type the client waits for, or its call would hang until
// its time-out: booleans say false, texts carry the message, JSON texts are empty.
void TarnixCore::replyError(const QString &method, const QString &id, const QString &message) {
    // An unknown method has no known answer type, so the message itself is sent as the data.
    const auto it = methods().find(method);
    if (it == methods().end()) {
        reply(method, id, utf8(message), false);
        return;
    }
    switch (it->kind) {
    case ReplyKind::Bool:
        reply(method, id, false, false);
        return;
    case ReplyKind::Object:
        reply(method, id, Json::object(), false);
        return;
    case ReplyKind::JsonText:
        // Here the client gets a whole result object with the value -1 for failure; the other JSON
        // texts are left empty.
        if (method == u"asyncTestDelay")
            reply(method, id, compact(Json{{"name", ""}, {"url", ""}, {"value", -1}}), false);
        else
            reply(method, id, "", false);
        return;
    case ReplyKind::Text:
    case ReplyKind::Ignored:
        reply(method, id, utf8(message), false);
        return;
    }
}

void TarnixCore::onRequest(const Json &request) {
    const QString method = textAt(request, "method");
    const auto idIt = request.find("id");
    // Without an id no answer could be matched to its call, so the request is just logged.
    if (method.isEmpty() || idIt == request.end() || !idIt->is_string()) {
        m_log.warning(u"Dropped a request without a method or an id"_s);
        return;
    }
    const QString id = fromUtf8(idIt->get<std::string>());
    // A missing "data" becomes null, so handlers need not tell the two apart. The key is checked
    // first because [] on a constant object requires it to exist.
    const Json data = request.contains("data") ? request["data"] : Json(nullptr);
    const auto it = methods().find(method);
    if (it == methods().end()) {
        m_log.warning(u"The method %1 is not served by this core"_s.arg(method));
        replyError(method, id, u"the method "_s + method + u" is not served by this core"_s);
        return;
    }
    if (!m_initialised && !it->beforeInit) {
        replyError(method, id, u"the core is not initialised yet"_s);
        return;
    }
    // A deletion needs the home directory to resolve and check its path. It is held without an
    // answer, and initClash replays it later; when 10,000 are waiting, the next one is refused at
    // once.
    if (!m_initialised && method == u"deleteFile") {
        if (m_held.size() >= kMaxHeld) {
            replyError(method, id, u"too many requests before initClash"_s);
            return;
        }
        m_held.append(request);
        return;
    }
    (this->*(it->handler))(id, data);
}

// Runs work on the reading thread and done, with its result, on this object's thread. Work must
// not touch members that this thread may change meanwhile, so callers hand it copies such as the
// resolved path, and m_stopping is the one member it looks at. The shared pointer keeps a large
// result from being copied with the callback.
template<typename Work, typename Done>
void TarnixCore::inBackground(Work work, Done done) {
    m_readers.start([this, work = std::move(work), done = std::move(done)] {
        auto result = std::make_shared<decltype(work())>(work());
        QMetaObject::invokeMethod(
            this, [done, result] { done(std::move(*result)); }, Qt::QueuedConnection);
    });
}

// With the home /data/app, "profiles/a.yaml" becomes /data/app/profiles/a.yaml. An absolute path,
// or any path before the home is known, comes back unchanged.
QString TarnixCore::resolvePath(const QString &path) const {
    if (QDir::isAbsolutePath(path) || m_home.isEmpty())
        return path;
    return m_home + u'/' + path;
}

// ---------------------------------------------------------------------------------------------

void TarnixCore::initClash(const QString &id, const Json &data) {
    const Json params = jsonParameter(data);
    const QString home = textAt(params, "home-dir");
    // A relative home would depend on the folder the core happened to be started in.
    if (home.isEmpty() || !QDir::isAbsolutePath(home)) {
        m_log.error(u"initClash names no absolute home directory"_s);
        reply(u"initClash"_s, id, false, false);
        return;
    }
    if (m_initialised) {
        // The home holds the files the core reads and deletes: once named, it stays.
        const bool same = QFileInfo(home).canonicalFilePath() == m_home;
        if (!same)
            m_log.error(u"initClash cannot move the home directory of an initialised core"_s);
        // Both sides are compared in canonical form, so the same folder reached through a link or
        // written differently still answers true. A folder that does not exist has an empty
        // canonical path and answers false.
        reply(u"initClash"_s, id, same, same);
        return;
    }
    // Created first, because canonicalFilePath() returns an empty text for a folder that does not
    // exist.
    if (!QDir().mkpath(home)) {
        m_log.error(u"Cannot create the home directory %1"_s.arg(home));
        reply(u"initClash"_s, id, false, false);
        return;
    }
    m_home = QFileInfo(home).canonicalFilePath();
    // Set before the held requests are replayed, or onRequest() would put them straight back on
    // hold. They run in the order they came, and their answers go out ahead of the one to
    // initClash.
    m_initialised = true;
    const QList<Json> held = std::exchange(m_held, {});
    for (const Json &request : held)
        onRequest(request);
    reply(u"initClash"_s, id, true);
}

void TarnixCore::getIsInit(const QString &id, const Json &) {
    reply(u"getIsInit"_s, id, m_initialised);
}

void TarnixCore::validateConfig(const QString &id, const Json &data) {
    const QString path = data.is_string() ? fromUtf8(data.get<std::string>()) : QString();
    // Before initClash a relative path has nothing to be relative to; an absolute one can be
    // checked already.
    if (path.isEmpty() || (!QDir::isAbsolutePath(path) && m_home.isEmpty())) {
        reply(u"validateConfig"_s, id, "validateConfig wants the path of a profile file");
        return;
    }
    // The path is resolved here, on this thread, and the copy goes to the reader. An empty answer
    // means that the profile is valid.
    inBackground([file = resolvePath(path),
                  stopping = &m_stopping] { return checkedProfile(readYamlFile(file, stopping), nullptr); },
                 [this, id](const QString &error) { reply(u"validateConfig"_s, id, utf8(error)); });
}

void TarnixCore::getConfig(const QString &id, const Json &data) {
    const QString path = data.is_string() ? fromUtf8(data.get<std::string>()) : QString();
    if (path.isEmpty()) {
        reply(u"getConfig"_s, id, "getConfig wants the path of a profile file", false);
        return;
    }
    // The whole answer line is built on the reading thread; it is refused when the client could
    // not take it, rather than cut or dropped on the way.
    inBackground(
        [file = resolvePath(path), stopping = &m_stopping, id]() -> std::string {
            YamlResult yaml = readYamlFile(file, stopping);
            const QString error = checkedProfile(yaml, nullptr);
            if (!error.isEmpty())
                return compact(
                    Json{{"method", "getConfig"}, {"data", utf8(error)}, {"id", utf8(id)}, {"code", -1}});
            // The client reads the rule list under "rule". Keys are unique in the document, so
            // they are appended as they come, in one pass.
            const bool hasRules = yaml.value.contains("rules");
            Json profile = Json::object();
            auto &out = items(profile);
            // The renaming below adds no entries, so this is room enough for all of them.
            out.reserve(items(yaml.value).size());
            // "rules" is sent as "rule", and a "rule" of the profile's own is then left out, since
            // the key would appear twice: {"rule": a, "rules": b} becomes {"rule": b}. Whether
            // "rules" exists is settled before the loop, because "rule" may come first.
            for (auto &[key, value] : items(yaml.value)) {
                if (key == "rules")
                    out.emplace_back("rule", std::move(value));
                else if (!(hasRules && key == "rule"))
                    out.emplace_back(key, std::move(value));
            }
            Json message = Json::object();
            message["method"] = "getConfig";
            message["data"] = std::move(profile);
            message["id"] = utf8(id);
            message["code"] = 0;
            std::string line = compact(message);
            // A line of kMaxLine bytes is already refused; the longest that passes is one byte
            // shorter.
            if (qsizetype(line.size()) + 1 > CoreLink::kMaxLine) {
                const QString tooLarge = u"the profile is too large to send: %1 bytes as JSON, the link "
                                         u"carries lines of up to %2 bytes"_s.arg(line.size())
                                             .arg(CoreLink::kMaxLine);
                return compact(
                    Json{{"method", "getConfig"}, {"data", utf8(tooLarge)}, {"id", utf8(id)}, {"code", -1}});
            }
            return line;
        },
        [this](std::string line) { m_link.sendLine(std::move(line)); });
}

void TarnixCore::updateConfig(const QString &id, const Json &data) {
    const Json params = jsonParameter(data);
    if (!params.is_object()) {
        reply(u"updateConfig"_s, id, "updateConfig wants a JSON object");
        return;
    }
    // Checked whole before anything is applied, so a bad value changes nothing.
    QString mode = m_router.mode();
    // Starting from the current values lets a request name just the settings it changes; the
    // others keep theirs.
    int port = m_mixedPort;
    bool allowLan = m_allowLan;
    LogLevel level = m_log.threshold();
    if (params.contains("mode")) {
        // "Global" is accepted as "global". A mode that is not a text reads as empty and is
        // refused below.
        mode = textAt(params, "mode").toLower();
        if (mode != u"rule" && mode != u"global" && mode != u"direct") {
            reply(u"updateConfig"_s, id, "\"mode\" must be rule, global or direct");
            return;
        }
    }
    if (params.contains("mixed-port")) {
        const Json &value = params["mixed-port"];
        // The type is tested first, since get() throws for a value that is not a number. 7890.0 is
        // refused as it is no integer, and an unsigned number too large for qint64 turns negative
        // and is refused as well.
        if (!value.is_number_integer() || value.get<qint64>() < 0 || value.get<qint64>() > 65535) {
            reply(u"updateConfig"_s, id, "\"mixed-port\" must be a number from 0 to 65535");
            return;
        }
        port = int(value.get<qint64>());
    }
    if (params.contains("allow-lan")) {
        if (!params["allow-lan"].is_boolean()) {
            reply(u"updateConfig"_s, id, "\"allow-lan\" must be true or false");
            return;
        }
        allowLan = params["allow-lan"].get<bool>();
    }
    if (params.contains("log-level")) {
        const auto parsed = logLevelFromText(textAt(params, "log-level"));
        if (!parsed) {
            reply(u"updateConfig"_s, id, "\"log-level\" must be debug, info, warning, error or silent");
            return;
        }
        level = *parsed;
    }
    // Anything but a proper "enable": true counts as off and is not refused, unlike the settings
    // above.
    const bool tunOn = params.contains("tun") && params["tun"].is_object() &&
                       params["tun"].contains("enable") && params["tun"]["enable"].is_boolean() &&
                       params["tun"]["enable"].get<bool>();
    if (tunOn && !m_tunWarned)
        m_log.warning(u"TUN is not available in this core; only the mixed port carries traffic"_s);
    // Keeps the warning to one for each time TUN is switched on: the requests on, on, off, on warn
    // at the first and the fourth. A request without "tun" counts as off here too.
    m_tunWarned = tunOn;

    // The mode and the log level take effect even if the listener then cannot move; the answer
    // carries the listener's error.
    m_router.setMode(mode);
    m_log.setThreshold(level);
    reply(u"updateConfig"_s, id, utf8(applyListener(port, allowLan)));
}

void TarnixCore::setupConfig(const QString &id, const Json &data) {
    const Json params = jsonParameter(data);
    if (!params.is_object()) {
        reply(u"setupConfig"_s, id, "setupConfig wants a JSON object");
        return;
    }
    // Checked before the file is read, so a malformed request costs no reading. Entries whose
    // proxy is not a text are passed over.
    QHash<QString, QString> selected;
    if (params.contains("selected-map") && !params["selected-map"].is_null()) {
        if (!params["selected-map"].is_object()) {
            reply(u"setupConfig"_s, id, "\"selected-map\" must map group names to proxy names");
            return;
        }
        for (const auto &[group, proxy] : params["selected-map"].items()) {
            if (proxy.is_string())
                selected.insert(fromUtf8(group), fromUtf8(proxy.get<std::string>()));
        }
    }
    // Carries the profile and the error together from the reading thread to this one.
    struct Read {
        CoreProfile profile;
        QString error;
    };
    inBackground(
        [file = QString(m_home + u"/config.yaml"_s), stopping = &m_stopping] {
            Read read;
            const YamlResult yaml = readYamlFile(file, stopping);
            read.error = yaml.error;
            // An empty file is the configuration without a profile.
            if (read.error.isEmpty())
                read.error = readProfile(yaml.value.is_null() ? Json::object() : yaml.value, &read.profile);
            return read;
        },
        [this, id, testUrl = textAt(params, "test-url"), selected](const Read &read) {
            // Nothing has been applied at this point, so after a bad file the core goes on with
            // the configuration it had.
            if (!read.error.isEmpty()) {
                reply(u"setupConfig"_s, id, utf8(u"config.yaml: "_s + read.error));
                return;
            }
            applySetup(id, testUrl, read.profile, selected);
        });
}

void TarnixCore::applySetup(const QString &id, const QString &testUrl, const CoreProfile &profile,
                            const QHash<QString, QString> &selected) {
    // Set ahead of startHealthChecks(), which falls back on it for groups without a URL. The
    // router likewise comes before the providers and the checks, as the checks go through its
    // groups and loaded nodes are handed to it. A listener error does not stop the remaining
    // steps; it becomes the answer.
    m_testUrl = testUrl;
    m_router.reset(profile, selected);
    m_log.setThreshold(profile.logLevel);
    for (const QString &rule : std::as_const(profile.skippedRules))
        m_log.info(u"Rule skipped, its type is not evaluated by this core: %1"_s.arg(rule));
    const QString listenerError = applyListener(profile.mixedPort, profile.allowLan);
    m_providers.load(profile.providers, m_home,
                     profile.globalUa.isEmpty() ? u"TarnixCore"_s : profile.globalUa);
    startHealthChecks();
    reply(u"setupConfig"_s, id, utf8(listenerError));
}

// A running listener moves to the new port or address at once; when it cannot, it stays where
// it is and so do the settings. A stopped one only takes note.
QString TarnixCore::applyListener(int port, bool allowLan) {
    // Unchanged settings leave a running listener alone, so its port is not opened anew. A stopped
    // one is not started here either; startListener does that.
    if (port == m_mixedPort && allowLan == m_allowLan)
        return {};
    if (m_inbound.isListening()) {
        const QString error = m_inbound.listen(quint16(port), allowLan);
        if (!error.isEmpty()) {
            m_log.error(error);
            return error;
        }
        m_log.info(u"Mixed port listening on %1:%2"_s.arg(allowLan ? u"*"_s : u"127.0.0.1"_s).arg(port));
    }
    // Reached when the listener has moved or none is running, so after a failed move these still
    // name the address in use.
    m_mixedPort = port;
    m_allowLan = allowLan;
    return {};
}

void TarnixCore::getProxies(const QString &id, const Json &) {
    reply(u"getProxies"_s, id, m_router.proxiesJson());
}

void TarnixCore::changeProxy(const QString &id, const Json &data) {
    const Json params = jsonParameter(data);
    const QString group = textAt(params, "group-name");
    const QString proxy = textAt(params, "proxy-name");
    const QString error = m_router.select(group, proxy);
    if (error.isEmpty())
        m_log.info(u"The group %1 now uses %2"_s.arg(group, proxy));
    reply(u"changeProxy"_s, id, utf8(error));
}

void TarnixCore::getTraffic(const QString &id, const Json &data) {
    // Only a plain true sets the flag; null, a number or a text counts as false.
    reply(u"getTraffic"_s, id, compact(m_traffic.rate(data.is_boolean() && data.get<bool>())));
}

void TarnixCore::getTotalTraffic(const QString &id, const Json &data) {
    reply(u"getTotalTraffic"_s, id, compact(m_traffic.total(data.is_boolean() && data.get<bool>())));
}

void TarnixCore::resetTraffic(const QString &id, const Json &) {
    m_traffic.reset();
    reply(u"resetTraffic"_s, id, nullptr);
}

void TarnixCore::asyncTestDelay(const QString &id, const Json &data) {
    const Json params = jsonParameter(data);
    const QString name = textAt(params, "proxy-name");
    QString url = textAt(params, "test-url");
    if (url.isEmpty())
        url = m_testUrl;
    int timeout = 5000;
    // Limited while still a double, since converting one too large for int is undefined: 0 becomes
    // 1 ms and 90000 becomes 60000 ms. Without a number the timeout is 5000 ms.
    if (params.is_object() && params.contains("timeout") && params["timeout"].is_number())
        timeout = int(qBound<double>(1, params["timeout"].get<double>(), 60'000));
    const Route route = m_router.resolve(name);
    auto *probe = new DelayProbe(route, QUrl(url), timeout, m_router.hosts(), this);
    const QString leaf = route.chains.isEmpty() ? QString() : route.chains.first();
    // The answer is sent when the probe finishes, and other requests are served until then.
    // Answers can therefore come in another order than the requests, and the id tells them apart.
    connect(probe, &DelayProbe::finished, this, [this, probe, id, name, url, leaf](int value) {
        // Not deleted directly, because the probe is still emitting the signal handled here.
        probe->deleteLater();
        m_router.setDelay(name, value);
        // When the name resolves to another node, as it does for a group, the measured delay is
        // noted for both.
        if (!leaf.isEmpty() && leaf != name)
            m_router.setDelay(leaf, value);
        reply(u"asyncTestDelay"_s, id,
              compact(Json{{"name", utf8(name)}, {"url", utf8(url)}, {"value", value}}));
    });
    probe->start();
}

void TarnixCore::closeConnections(const QString &id, const Json &) {
    m_inbound.closeConnections();
    reply(u"closeConnections"_s, id, true);
}

void TarnixCore::getExternalProviders(const QString &id, const Json &) {
    reply(u"getExternalProviders"_s, id, compact(m_providers.allJson()));
}

void TarnixCore::getExternalProvider(const QString &id, const Json &data) {
    const QString name = data.is_string() ? fromUtf8(data.get<std::string>()) : QString();
    // Unlike the other refusals in these handlers, an unknown name gets an empty text, which
    // replyError() also uses for this type of answer.
    if (!m_providers.contains(name)) {
        reply(u"getExternalProvider"_s, id, "", false);
        return;
    }
    reply(u"getExternalProvider"_s, id, compact(m_providers.toJson(name)));
}

void TarnixCore::startLog(const QString &id, const Json &) {
    m_log.setEnabled(true);
    reply(u"startLog"_s, id, nullptr);
}

void TarnixCore::stopLog(const QString &id, const Json &) {
    m_log.setEnabled(false);
    reply(u"stopLog"_s, id, nullptr);
}

void TarnixCore::startListener(const QString &id, const Json &) {
    // Asked before listen(), after which it could no longer be told whether the listener was
    // already running. The traffic counters restart only when it was not; a repeated start keeps
    // them.
    const bool wasListening = m_inbound.isListening();
    // Port 0 stands for no mixed port in the settings, so it is an error here and is not passed on
    // to let the system choose one.
    const QString error = m_mixedPort > 0 ? m_inbound.listen(quint16(m_mixedPort), m_allowLan)
                                          : u"the configuration sets no mixed port"_s;
    if (!error.isEmpty()) {
        m_log.error(error);
        reply(u"startListener"_s, id, false);
        return;
    }
    if (!wasListening) {
        m_traffic.reset();
        m_log.info(
            u"Mixed port listening on %1:%2"_s.arg(m_allowLan ? u"*"_s : u"127.0.0.1"_s).arg(m_mixedPort));
    }
    reply(u"startListener"_s, id, true);
}

void TarnixCore::stopListener(const QString &id, const Json &) {
    // Stopping a stopped listener answers true as well; only the log line depends on its having
    // run.
    if (m_inbound.isListening())
        m_log.info(u"Mixed port closed"_s);
    m_inbound.close();
    reply(u"stopListener"_s, id, true);
}

void TarnixCore::deleteFile(const QString &id, const Json &data) {
    const QString path = data.is_string() ? fromUtf8(data.get<std::string>()) : QString();
    // The home is known by now, because onRequest() holds this method back until initClash has
    // named one.
    const QString error = removeInsideHome(m_home, path);
    if (!error.isEmpty())
        m_log.warning(error);
    reply(u"deleteFile"_s, id, utf8(error));
}

// ---------------------------------------------------------------------------------------------

void TarnixCore::startHealthChecks() {
    // Probes and timers of the former configuration go first, so that no late result is reported
    // for its members. The containers are emptied in the same step and keep no pointers to what
    // was deleted.
    qDeleteAll(std::exchange(m_healthProbes, {}));
    qDeleteAll(std::exchange(m_healthTimers, {}));
    for (const GroupEntry &group : m_router.groups()) {
        if (group.kind != GroupKind::UrlTest && group.kind != GroupKind::Fallback &&
            group.kind != GroupKind::LoadBalance)
            continue;
        // Such a group has no URL of its own and no general one to fall back on, so there is
        // nothing to probe.
        if (group.url.isEmpty() && m_testUrl.isEmpty())
            continue;
        runHealthCheck(group.name);
        // The first check has just been started, whatever the interval; with an interval of 0 it
        // is the only one. Shorter intervals are raised to 10 seconds: 3 gives 10000 ms, 300 gives
        // 300000 ms.
        if (group.interval > 0) {
            auto *timer = new QTimer(this);
            timer->setInterval(qMax(10, group.interval) * 1000);
            // The timer keeps the name and not the address of the group, which a later reset of
            // the router could leave dangling.
            const QString name = group.name;
            connect(timer, &QTimer::timeout, this, [this, name] { runHealthCheck(name); });
            timer->start();
            m_healthTimers.append(timer);
        }
    }
}

void TarnixCore::runHealthCheck(const QString &groupName) {
    const GroupEntry *group = nullptr;
    for (const GroupEntry &candidate : m_router.groups()) {
        if (candidate.name == groupName)
            group = &candidate;
    }
    // A group that no longer exists is passed over without a report.
    if (!group)
        return;
    const QString url = group->url.isEmpty() ? m_testUrl : group->url;
    // One probe for each member, all started without waiting for one another, so a slow member
    // does not delay the rest.
    for (const QString &member : m_router.members(*group)) {
        auto *probe = new DelayProbe(m_router.resolve(member), QUrl(url), 5000, m_router.hosts(), this);
        m_healthProbes.insert(probe);
        connect(probe, &DelayProbe::finished, this, [this, probe, member, url](int value) {
            // Taken out before it is deleted, or the set would keep a dangling pointer that the
            // next startHealthChecks() or the destructor would delete again.
            m_healthProbes.remove(probe);
            probe->deleteLater();
            m_router.setDelay(member, value);
            m_link.sendEvent("delay", Json{{"name", utf8(member)}, {"url", utf8(url)}, {"value", value}});
        });
        probe->start();
    }
}

} // namespace ravik::tarnix
