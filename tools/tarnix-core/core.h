// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in proxy core: answers every request of the client's link with the data type the
// client expects, holds the home directory, the profile and the live settings, and drives the
// mixed port, the providers and the delay tests.
#pragma once

#include "common.h"
#include "delay.h"
#include "inbound.h"
#include "link.h"
#include "log.h"
#include "profile.h"
#include "providers.h"
#include "router.h"
#include "traffic.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace ravik::tarnix {

class TarnixCore : public QObject {
    Q_OBJECT
public:
    explicit TarnixCore(QObject *parent = nullptr);
    ~TarnixCore() override;

    void start(quint16 port);

private:
    using Handler = void (TarnixCore::*)(const QString &id, const Json &data);
    enum class ReplyKind { Bool, Text, Object, JsonText, Ignored };

    void onRequest(const Json &request);
    void sendEvent(const char *type, Json data);
    // An event whose data is JSON text already.
    void sendEventText(const char *type, std::string data);
    void drainCrossingEvents();
    struct CrossingEvent;
    void cross(CrossingEvent event);
    void reply(const QString &method, const QString &id, Json data, bool ok = true);
    void replyError(const QString &method, const QString &id, const QString &message);

    void initClash(const QString &id, const Json &data);
    void getIsInit(const QString &id, const Json &data);
    void validateConfig(const QString &id, const Json &data);
    void updateConfig(const QString &id, const Json &data);
    void getConfig(const QString &id, const Json &data);
    void getProxies(const QString &id, const Json &data);
    void changeProxy(const QString &id, const Json &data);
    void getTraffic(const QString &id, const Json &data);
    void getTotalTraffic(const QString &id, const Json &data);
    void resetTraffic(const QString &id, const Json &data);
    void asyncTestDelay(const QString &id, const Json &data);
    void closeConnections(const QString &id, const Json &data);
    void getExternalProviders(const QString &id, const Json &data);
    void getExternalProvider(const QString &id, const Json &data);
    void startLog(const QString &id, const Json &data);
    void stopLog(const QString &id, const Json &data);
    void startListener(const QString &id, const Json &data);
    void stopListener(const QString &id, const Json &data);
    void setupConfig(const QString &id, const Json &data);
    void applySetup(const QString &id, const QString &testUrl, const CoreProfile &profile,
                    const QHash<QString, QString> &selected);
    void deleteFile(const QString &id, const Json &data);

    // Runs work on the reading thread (profiles can take seconds to read) and then done with its
    // result on this object's thread; the link keeps being served meanwhile.
    template<typename Work, typename Done>
    void inBackground(Work work, Done done);

    [[nodiscard]] QString resolvePath(const QString &path) const;
    [[nodiscard]] QString applyListener(int port, bool allowLan);
    void startHealthChecks();
    void runHealthCheck(const QString &groupName);

    struct Method {
        Handler handler;
        ReplyKind kind;
        bool beforeInit;
    };
    static const QHash<QString, Method> &methods();

    Logger m_log;
    CoreLink m_link;
    TrafficMeter m_traffic;
    Router m_router;
    MixedInbound m_inbound;
    ProviderStore m_providers;
    bool m_connected = false;
    bool m_initialised = false;
    QString m_home;
    QList<Json> m_held; // deleteFile requests that came before initClash
    int m_mixedPort = 0;
    bool m_allowLan = false;
    QString m_testUrl;
    bool m_tunWarned = false;
    QSet<DelayProbe *> m_healthProbes;
    QList<QTimer *> m_healthTimers;
    // One reading thread: profiles are read one after the other, so only one is held at a time.
    QThreadPool m_readers;
    std::atomic_bool m_stopping = false;
    // Events from the mixed port's threads on their way to the link.
    static constexpr size_t kMaxCrossingEvents = 20'000;
    static constexpr int kCrossingPauseMs = 10;
    std::mutex m_crossingLock;
    struct CrossingEvent {
        const char *type;
        Json data;
        std::string text; // in place of data, as JSON text, when isText
        bool isText = false;
    };
    std::vector<CrossingEvent> m_crossing;
    qint64 m_crossingDropped = 0;
    bool m_crossingScheduled = false; // a drain is queued or its pause runs: no need to wake this thread
    QTimer m_crossingPause;
};

} // namespace ravik::tarnix
