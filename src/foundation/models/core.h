// SPDX-License-Identifier: GPL-3.0-or-later
// The messages of the core link (requests, replies, events and their parameters) and the
// generic outcome record.
#pragma once

#include "foundation/models/clash_config.h"
#include "foundation/models/profile.h"
#include "foundation/models/record.h"

namespace ravik {

// One request to the core; written only.
struct Action {
    ActionMethod method = ActionMethod::message;
    Json data;
    QString id;

    RAVIK_RECORD(Action, RAVIK_FIELD(method), RAVIK_FIELD(data), RAVIK_FIELD(id))
};

template<class T>
struct Result;

// One reply from the core.
struct ActionResult {
    ActionMethod method = ActionMethod::message;
    Json data;
    std::optional<QString> id;
    ResultType code = ResultType::success;

    RAVIK_RECORD(ActionResult, RAVIK_FIELD(method).required(), RAVIK_FIELD(data), RAVIK_FIELD(id),
                 RAVIK_FIELD(code))

    [[nodiscard]] Result<Json> toResult() const;
};

// An unsolicited event of the core (a reply with an empty id), or the client's own crash event.
struct CoreEvent {
    CoreEventType type = CoreEventType::log;
    Json data;

    RAVIK_RECORD(CoreEvent, RAVIK_FIELD(type).required(), RAVIK_FIELD(data))
};

// The result of one delay test, in milliseconds: 0 while testing, -1 without an answer.
struct Delay {
    QString name;
    QString url;
    std::optional<qint64> value;

    RAVIK_RECORD(Delay, RAVIK_FIELD(name).required(), RAVIK_FIELD(url).required(), RAVIK_FIELD(value))
};

// The state of one proxy or rule provider of the core.
struct ExternalProvider {
    QString name;
    QString type;
    std::optional<QString> path;
    qint64 count = 0;
    std::optional<SubscriptionInfo> subscriptionInfo;
    bool isUpdating = false;
    QString vehicleType;
    QDateTime updateAt;

    // "subscription-info" arrives in the core's quota form and is written in the record's own.
    RAVIK_RECORD(ExternalProvider, RAVIK_FIELD(name).required(), RAVIK_FIELD(type).required(),
                 RAVIK_FIELD(path), RAVIK_FIELD(count).required(),
                 RAVIK_FIELD(subscriptionInfo)
                     .withKey("subscription-info")
                     .read([](const Json &j) -> std::optional<SubscriptionInfo> {
                         return subscriptionInfoFormCore(j);
                     }),
                 RAVIK_FIELD(isUpdating), RAVIK_FIELD(vehicleType).withKey("vehicle-type").required(),
                 RAVIK_FIELD(updateAt).withKey("update-at").required())
};

// The data of initClash.
struct InitParams {
    QString homeDir;
    qint64 version = 0;

    RAVIK_RECORD(InitParams, RAVIK_FIELD(homeDir).withKey("home-dir"), RAVIK_FIELD(version))
};

// The data of setupConfig.
struct SetupParams {
    QMap<QString, QString> selectedMap;
    QString testUrl;

    RAVIK_RECORD(SetupParams, RAVIK_FIELD(selectedMap).withKey("selected-map"),
                 RAVIK_FIELD(testUrl).withKey("test-url"))
};

// The data of updateConfig: the live settings the core applies without a new configuration file.
struct UpdateParams {
    Tun tun;
    qint64 mixedPort = 0;
    bool allowLan = false;
    FindProcessMode findProcessMode = FindProcessMode::off;
    Mode mode = Mode::rule;
    LogLevel logLevel = LogLevel::error;
    bool ipv6 = false;
    bool tcpConcurrent = false;
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    bool unifiedDelay = false;

    RAVIK_RECORD(UpdateParams, RAVIK_FIELD(tun), RAVIK_FIELD(mixedPort).withKey("mixed-port"),
                 RAVIK_FIELD(allowLan).withKey("allow-lan"),
                 RAVIK_FIELD(findProcessMode).withKey("find-process-mode"), RAVIK_FIELD(mode),
                 RAVIK_FIELD(logLevel).withKey("log-level"), RAVIK_FIELD(ipv6),
                 RAVIK_FIELD(tcpConcurrent).withKey("tcp-concurrent"),
                 RAVIK_FIELD(externalController).withKey("external-controller"),
                 RAVIK_FIELD(unifiedDelay).withKey("unified-delay"))
};

// The live settings of a patch, as the core takes them: TUN as the route mode makes it. The one
// builder for both the notifier that watches them and the controller that sends them.
[[nodiscard]] UpdateParams updateParamsOf(const ClashConfig &patch, RouteMode routeMode);

// The data of changeProxy.
struct ChangeProxyParams {
    QString groupName;
    QString proxyName;

    RAVIK_RECORD(ChangeProxyParams, RAVIK_FIELD(groupName).withKey("group-name"),
                 RAVIK_FIELD(proxyName).withKey("proxy-name"))
};

// A generic outcome: data on success, a message on error ("" on success). No JSON form.
template<class T>
struct Result {
    std::optional<T> data;
    ResultType type = ResultType::success;
    QString message;

    RAVIK_RECORD(Result, RAVIK_FIELD(data).noJson(), RAVIK_FIELD(type).noJson(),
                 RAVIK_FIELD(message).noJson())

    static Result success(T value) { return Result{std::move(value), ResultType::success, QString()}; }
    static Result error(QString text) { return Result{std::nullopt, ResultType::error, std::move(text)}; }
    [[nodiscard]] bool isSuccess() const { return type == ResultType::success; }
};

} // namespace ravik
