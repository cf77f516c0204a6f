// SPDX-License-Identifier: GPL-3.0-or-later
// The one facade through which the client asks the proxy core for anything: each operation says
// what it sends, how long it waits and what an unanswered call gives.
#pragma once

#include "corelink/compute.h"
#include "corelink/service.h"
#include "foundation/models/core.h"
#include "foundation/safe_file.h"

#include <QCoroTask>

namespace ravik {

class CoreController {
public:
    explicit CoreController(CoreService &service);

    // The text callers get when a call that must be confirmed was never answered.
    static QString noAnswerText();

    // Lifecycle.
    QCoro::Task<QString> preload();
    QCoro::Task<void> shutdown();
    QCoro::Task<void> destroy();
    [[nodiscard]] bool isCompleted() const;

    // Copies the geodata files into the home directory when missing; "" or why it failed.
    static QString initGeo(const QString &homeDir);
    // initGeo, then initClash with the home directory and the system version.
    QCoro::Task<bool> init(qint64 version);
    QCoro::Task<bool> isInit();

    QCoro::Task<Expected<QList<Group>>> getProxiesGroups(QString testUrl, DelayMap delayMap,
                                                         SelectedMap selectedMap, ProxiesSortType sortType);
    // The profile as the core parsed it; the core's error text on an error reply.
    QCoro::Task<Expected<Json>> getConfig(QString profileId);
    // "" on success, else the core's error (or that it did not answer).
    QCoro::Task<QString> setupConfig(SetupParams params, std::function<void()> preloadInvoke = {});
    QCoro::Task<QString> updateConfig(UpdateParams params);
    // The core's verdict on the bytes as a profile: "" when valid.
    QCoro::Task<QString> validateConfigFormBytes(QByteArray bytes);
    // The same, told apart: the write of the file the core reads, whether the core answered,
    // and its refusal ("" when it took the bytes), in which the file is called `name`.
    struct ProfileVerdict {
        FileWrite written;
        bool answered = false;
        QString refusal;
    };
    QCoro::Task<ProfileVerdict> validateProfile(QByteArray bytes, QString name);
    QCoro::Task<QString> changeProxy(ChangeProxyParams params);
    QCoro::Task<Expected<Traffic>> getTraffic(bool onlyStatisticsProxy);
    QCoro::Task<Expected<Traffic>> getTotalTraffic(bool onlyStatisticsProxy);
    void resetTraffic();
    QCoro::Task<Expected<Delay>> getDelay(QString url, QString proxyName);
    void closeConnections();
    QCoro::Task<Expected<QList<ExternalProvider>>> getExternalProviders();
    QCoro::Task<Expected<std::optional<ExternalProvider>>> getExternalProvider(QString name);
    void startLog();
    void stopLog();
    // true when the core listens on the mixed port, false when it could not; none without an answer.
    QCoro::Task<std::optional<bool>> startListener();
    QCoro::Task<bool> stopListener();
    QCoro::Task<QString> deleteFile(QString path);

    [[nodiscard]] CoreService &service() { return m_service; }

private:
    QCoro::Task<bool> boolCall(ActionMethod method, Json data = nullptr);
    QCoro::Task<std::optional<QString>> textCall(ActionMethod method, Json data);
    QCoro::Task<Expected<Traffic>> trafficCall(ActionMethod method, bool onlyStatisticsProxy);

    CoreService &m_service;
};

CoreController &coreController();

// The delay test of a list of proxies: distinct names in batches of 100, each resolved through
// nested groups; `setDelay` gets 0 when a test starts and the result when it ends.
struct DelayTestContext {
    QList<Group> groups;
    SelectedMap selectedMap;
    QString defaultTestUrl;
    std::function<void(const Delay &)> setDelay;
    std::function<void()> addSortNum;
};
QCoro::Task<void> delayTest(CoreController &controller, QList<Proxy> proxies, DelayTestContext context);

} // namespace ravik
