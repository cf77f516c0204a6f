// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/request/request.h"

#include "foundation/future.h"
#include "foundation/path.h"
#include "foundation/utils.h"

#include <QCoreApplication>

namespace ravik {

// Sets up three HTTP clients from one settings record and runs downloads and the public-IP check
// on them. A download awaits one reply and turns it into a value or an error. The check starts one
// runner per service on the general client; the runners share a counter and a completer, and the
// check waits on that completer, then cancels the requests still running.
const QString Request::browserUserAgent =
    QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                   "Chrome/120.0.0.0 Safari/537.36");

Request::Request()
    : Request(Settings{}) {}

// The clients are built from m_settings, so it must stay declared before them. The profile
// client's callback holds this, which ties it to the object's address; the class cannot be copied.
Request::Request(Settings settings)
    : m_settings(std::move(settings))
    , m_general(HttpClient::Options{HttpClient::Route::processRule, [] { return browserUserAgent; },
                                    m_settings.downloadConnectTimeout, m_settings.downloadReceiveTimeout,
                                    m_settings.maxBodySize, m_settings.downloadTimeout})
    , m_profile(HttpClient::Options{HttpClient::Route::processRule, [this] { return profileUserAgent(); },
                                    m_settings.downloadConnectTimeout, m_settings.downloadReceiveTimeout,
                                    m_settings.maxBodySize, m_settings.downloadTimeout})
    , m_direct(HttpClient::Options{HttpClient::Route::direct, [] { return browserUserAgent; },
                                   m_settings.directConnectTimeout, m_settings.directReceiveTimeout,
                                   m_settings.maxBodySize, m_settings.downloadTimeout}) {}

void Request::setGlobalUserAgent(const QString &userAgent) {
    m_globalUserAgent = userAgent;
}

QString Request::profileUserAgent() const {
    return m_globalUserAgent.isEmpty() ? utils().ua() : m_globalUserAgent;
}

QCoro::Task<Expected<HttpResponse>> Request::getFileResponseForUrl(QUrl url) {
    const HttpReply reply = co_await m_profile.get(std::move(url));
    co_return reply.toExpected();
}

QCoro::Task<Expected<HttpResponse>> Request::getFileResponseDirect(QUrl url) {
    const HttpReply reply = co_await m_direct.get(std::move(url));
    co_return reply.toExpected();
}

namespace {

struct Race {
    int failures = 0;
    int services = 0;
    Completer<Result<IpInfo>> outcome;
};

// One runner of the race: gives the race its outcome when it is the first usable answer, the
// cancellation, or the last of all failures.
QCoro::Task<> runIpService(QCoro::Task<HttpReply> request, IpService service, std::shared_ptr<Race> race) {
    // The service and the race come by value, since this coroutine outlives the loop step that
    // started it.
    const HttpReply reply = co_await request;
    if (reply.isOk()) {
        const HttpResponse &response = reply.response();
        if (response.statusCode == 200 && !response.body.isEmpty()) {
            const Expected<IpInfo> info = service.read(response.body);
            if (info) {
                race->outcome.complete(Result<IpInfo>::success(*info));
                co_return;
            }
        }
    } else if (reply.error().kind() == HttpError::Kind::cancelled) {
        ++race->failures;
        race->outcome.complete(Result<IpInfo>::error(QStringLiteral("cancelled")));
        co_return;
    }
    // A winner returns without counting, so with seven services the count reaches 7 only if none
    // gave a usable answer; the seventh failure then completes the race with no data.
    if (++race->failures == race->services)
        race->outcome.complete(Result<IpInfo>{});
}

} // namespace

QCoro::Task<Result<IpInfo>> Request::checkIp(std::shared_ptr<CancelToken> cancelToken) {
    if (!cancelToken)
        cancelToken = std::make_shared<CancelToken>();
    if (cancelToken->isCancelled())
        co_return Result<IpInfo>::error(QStringLiteral("cancelled"));
    const QList<IpService> services = m_settings.ipServices;
    // With no runner nothing would complete the outcome, and the wait below would not end.
    if (services.isEmpty())
        co_return Result<IpInfo>{};

    auto race = std::make_shared<Race>();
    // Set before the loop, as a runner may finish at once and compare its count with it.
    race->services = int(services.size());
    HttpRequestOptions options;
    options.cancelToken = cancelToken;
    options.timeout = m_settings.ipServiceTimeout;
    options.maxBodySize = m_settings.ipServiceMaxBodySize;
    for (const IpService &service : services)
        runIpService(m_general.get(service.url, options), service, race);

    const Result<IpInfo> result = co_await race->outcome.wait();
    // Stops the slower requests. This is the caller's own token when one was given, so a second
    // check with it ends as cancelled; each check needs a fresh one.
    cancelToken->cancel();
    co_return result;
}

Request &request() {
    static Request *instance = nullptr;
    if (!instance) {
        instance = new Request;
        // The clients go with the application object, ending their requests while its event
        // loop's objects still exist.
        qAddPostRoutine([] {
            delete instance;
            // Cleared so that a later call builds a new object instead of returning the deleted
            // one.
            instance = nullptr;
        });
    }
    return *instance;
}

} // namespace ravik
