// SPDX-License-Identifier: GPL-3.0-or-later
// The public-IP check: debounced triggers, a race of the IP-information services, and the
// published loading/address state.
#pragma once

#include "foundation/http/http_client.h"
#include "foundation/request/ip_service.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace ravik {

class Debouncer;
class Request;

// What the check reads from the application state when it runs.
struct DetectionAppStatus {
    bool isInit = false;  // the controller has finished its start
    bool running = false; // the proxy runs (the run time is set)
};

struct DetectionTiming {
    std::chrono::milliseconds debounce{1200};
    // How long a check that found nothing stays loading before it shows no address.
    std::chrono::milliseconds emptyPause{300};
};

class DetectionState : public QObject {
    Q_OBJECT
public:
    using AppStatus = DetectionAppStatus;
    using StatusProvider = std::function<AppStatus()>;
    using Timing = DetectionTiming;

    DetectionState(Request &request, Debouncer &debouncer, StatusProvider status = {}, Timing timing = {},
                   QObject *parent = nullptr);

    void setStatusProvider(StatusProvider status);

    [[nodiscard]] const NetworkDetectionState &state() const { return m_state; }
    // Whether the proxy was running when the last check began; none before the first.
    [[nodiscard]] std::optional<bool> lastIsStart() const { return m_lastIsStart; }

    // Schedules a check after the debounce delay; a newer call within it restarts the delay.
    void startCheck();
    // startCheck, unless a check is pending or running or an address is known.
    void tryStartCheck();

Q_SIGNALS:
    void stateChanged(const ravik::NetworkDetectionState &state);

private:
    QCoro::Task<> checkIp();
    void publish(const NetworkDetectionState &state);

    Request &m_request;
    Debouncer &m_debouncer;
    StatusProvider m_status;
    Timing m_timing;
    NetworkDetectionState m_state;
    std::optional<bool> m_lastIsStart;
    QTimer m_emptyTimer;
    std::shared_ptr<CancelToken> m_cancelToken;
};

// The process-wide check over request() and debouncer(); it does nothing until given a status
// provider.
DetectionState &detectionState();

} // namespace ravik
