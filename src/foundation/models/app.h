// SPDX-License-Identifier: GPL-3.0-or-later
// In-memory view records that the group computations produce.
#pragma once

#include "foundation/models/clash_config.h"
#include "foundation/models/common.h"
#include "foundation/models/core.h"
#include "foundation/models/record.h"
#include "foundation/models/rule.h"

#include <QSizeF>
#include <memory>

namespace ravik {

// A list bounded at creation (0: unbounded) that drops its oldest items when full. It is a
// shared, mutable object: copy() makes a new object over the same items, and states that hold
// one compare it by identity, so storing a copy after a change is what tells listeners.
template<class T>
class FixedList {
public:
    using Ptr = std::shared_ptr<FixedList>;

    static Ptr create(qsizetype maxLength, std::shared_ptr<QList<T>> items = {}) {
        return Ptr(new FixedList(maxLength, items ? std::move(items) : std::make_shared<QList<T>>()));
    }

    void add(const T &item) {
        m_items->append(item);
        truncate();
    }
    void clear() { m_items->clear(); }
    [[nodiscard]] const T &at(qsizetype index) const { return m_items->at(index); }
    [[nodiscard]] qsizetype size() const { return m_items->size(); }
    [[nodiscard]] qsizetype maxLength() const { return m_maxLength; }
    // The items, oldest first; a copy the caller cannot use to change this list.
    [[nodiscard]] QList<T> list() const { return *m_items; }
    // A new object over the same items.
    [[nodiscard]] Ptr copy() const { return Ptr(new FixedList(m_maxLength, m_items)); }

    [[nodiscard]] QString toText() const {
        return QStringLiteral("FixedList(maxLength: %1, size: %2)").arg(m_maxLength).arg(m_items->size());
    }

private:
    FixedList(qsizetype maxLength, std::shared_ptr<QList<T>> items)
        : m_maxLength(maxLength)
        , m_items(std::move(items)) {
        truncate();
    }
    void truncate() {
        if (m_maxLength > 0 && m_items->size() > m_maxLength)
            m_items->remove(0, m_items->size() - m_maxLength);
    }

    qsizetype m_maxLength;
    std::shared_ptr<QList<T>> m_items;
};

template<class T>
using FixedListPtr = typename FixedList<T>::Ptr;

// Test URL, then proxy name, then the delay in milliseconds (none while unknown).
using DelayMap = QMap<QString, QMap<QString, std::optional<qint64>>>;

// Where a selection leads through nested groups.
struct SelectedProxyState {
    QString proxyName;
    bool group = false;
    std::optional<QString> testUrl;

    RAVIK_RECORD(SelectedProxyState, RAVIK_FIELD(proxyName).noJson(), RAVIK_FIELD(group).noJson(),
                 RAVIK_FIELD(testUrl).noJson())
};

// The sort key of one member when a group is sorted by delay.
struct DelayState {
    qint64 delay = 0;
    bool group = false;

    RAVIK_RECORD(DelayState, RAVIK_FIELD(delay).noJson(), RAVIK_FIELD(group).noJson())

    // Measured delays first (ascending), then 0 (testing or unknown), then failures (ascending).
    [[nodiscard]] int compareTo(const DelayState &other) const;
};

// The one volatile application state. Its three bounded lists compare by identity.
struct AppState {
    bool isInit = false;
    bool backBlock = false;
    PageLabel pageLabel = PageLabel::dashboard;
    qint64 sortNum = 0;
    QSizeF viewSize{0, 0};
    double sideWidth = 0;
    DelayMap delayMap;
    QList<Group> groups;
    qint64 checkIpNum = 0;
    Brightness brightness = Brightness::light;
    std::optional<qint64> runTime;
    QList<ExternalProvider> providers;
    std::optional<QString> localIp;
    FixedListPtr<TrackerInfo> requests = FixedList<TrackerInfo>::create(1000);
    qint64 version = 0;
    FixedListPtr<Log> logs = FixedList<Log>::create(1000);
    FixedListPtr<Traffic> traffics = FixedList<Traffic>::create(30);
    Traffic totalTraffic;
    bool realTunEnable = false;
    bool loading = false;
    CoreStatus coreStatus = CoreStatus::connecting;
    // Written by the application controller alone.
    ConnectionState connection = ConnectionState::stopped;

    RAVIK_RECORD(AppState, RAVIK_FIELD(isInit).noJson(), RAVIK_FIELD(backBlock).noJson(),
                 RAVIK_FIELD(pageLabel).noJson(), RAVIK_FIELD(sortNum).noJson(),
                 RAVIK_FIELD(viewSize).noJson(), RAVIK_FIELD(sideWidth).noJson(),
                 RAVIK_FIELD(delayMap).noJson(), RAVIK_FIELD(groups).noJson(),
                 RAVIK_FIELD(checkIpNum).noJson(), RAVIK_FIELD(brightness).noJson(),
                 RAVIK_FIELD(runTime).noJson(), RAVIK_FIELD(providers).noJson(),
                 RAVIK_FIELD(localIp).noJson(), RAVIK_FIELD(requests).noJson(), RAVIK_FIELD(version).noJson(),
                 RAVIK_FIELD(logs).noJson(), RAVIK_FIELD(traffics).noJson(),
                 RAVIK_FIELD(totalTraffic).noJson(), RAVIK_FIELD(realTunEnable).noJson(),
                 RAVIK_FIELD(loading).noJson(), RAVIK_FIELD(coreStatus).noJson(),
                 RAVIK_FIELD(connection).noJson())
};

// What the tray icon and menu show.
struct TrayState {
    Mode mode = Mode::rule;
    qint64 port = 0;
    bool autoLaunch = false;
    bool systemProxy = false;
    bool tunEnable = false;
    bool isStart = false;
    // A start is under way: the start item reads as a stop.
    bool starting = false;
    std::optional<QString> locale;
    Brightness brightness = Brightness::light;
    QList<Group> groups;
    QMap<QString, QString> selectedMap;
    bool showTrayTitle = false;

    RAVIK_RECORD(TrayState, RAVIK_FIELD(mode).noJson(), RAVIK_FIELD(port).noJson(),
                 RAVIK_FIELD(autoLaunch).noJson(), RAVIK_FIELD(systemProxy).noJson(),
                 RAVIK_FIELD(tunEnable).noJson(), RAVIK_FIELD(isStart).noJson(),
                 RAVIK_FIELD(starting).noJson(), RAVIK_FIELD(locale).noJson(),
                 RAVIK_FIELD(brightness).noJson(), RAVIK_FIELD(groups).noJson(),
                 RAVIK_FIELD(selectedMap).noJson(), RAVIK_FIELD(showTrayTitle).noJson())
};

struct GroupsState {
    QList<Group> value;

    RAVIK_RECORD(GroupsState, RAVIK_FIELD(value).noJson())
};

// What the system proxy is set from.
struct ProxyState {
    bool isStart = false;
    bool systemProxy = false;
    QList<QString> bassDomain;
    qint64 port = 0;

    RAVIK_RECORD(ProxyState, RAVIK_FIELD(isStart).noJson(), RAVIK_FIELD(systemProxy).noJson(),
                 RAVIK_FIELD(bassDomain).noJson(), RAVIK_FIELD(port).noJson())
};

struct DashboardState {
    QList<DashboardWidget> dashboardWidgets;
    double contentWidth = 0;

    RAVIK_RECORD(DashboardState, RAVIK_FIELD(dashboardWidgets).noJson(), RAVIK_FIELD(contentWidth).noJson())
};

// The inputs of a configuration set-up whose change calls for a new one.
struct SetupState {
    std::optional<QString> profileId;
    std::optional<qint64> profileLastUpdateDate;
    OverwriteType overwriteType = OverwriteType::standard;
    QList<Rule> addedRules;
    std::optional<QString> scriptContent;
    bool overrideDns = false;
    Dns dns;

    RAVIK_RECORD(SetupState, RAVIK_FIELD(profileId).noJson(), RAVIK_FIELD(profileLastUpdateDate).noJson(),
                 RAVIK_FIELD(overwriteType).noJson(), RAVIK_FIELD(addedRules).noJson(),
                 RAVIK_FIELD(scriptContent).noJson(), RAVIK_FIELD(overrideDns).noJson(),
                 RAVIK_FIELD(dns).noJson())

    // Whether this state calls for a new set-up, given the one of the last set-up (none before the
    // first).
    [[nodiscard]] bool needSetup(const std::optional<SetupState> &last) const;
};

// One transient in-app message; always shown for three seconds.
struct CommonMessage {
    QString id;
    QString text;
    std::chrono::microseconds duration = std::chrono::seconds(3);

    RAVIK_RECORD(CommonMessage, RAVIK_FIELD(id).noJson(), RAVIK_FIELD(text).noJson(),
                 RAVIK_FIELD(duration).noJson())
};

} // namespace ravik
