// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/request/detection_state.h"

#include "foundation/debouncer.h"
#include "foundation/request/request.h"

#include <QCoreApplication>
#include <QPointer>

namespace ravik {

// Runs debounced checks of the public IP address and signals the loading or address state when it
// changes. startCheck hands checkIp to the debouncer; checkIp asks the status provider, shows
// loading, cancels the check before it and waits for the request. An address found is published at
// once, while an empty answer goes through m_emptyTimer.
DetectionState::DetectionState(Request &request, Debouncer &debouncer, StatusProvider status, Timing timing,
                               QObject *parent)
    : QObject(parent)
    , m_request(request)
    , m_debouncer(debouncer)
    , m_status(std::move(status))
    , m_timing(timing) {
    m_emptyTimer.setSingleShot(true);
    connect(&m_emptyTimer, &QTimer::timeout, this, [this] {
        publish(NetworkDetectionState{false, std::nullopt});
    });
}

void DetectionState::setStatusProvider(StatusProvider status) {
    m_status = std::move(status);
}

void DetectionState::startCheck() {
    m_debouncer.call(
        FunctionTag::checkIp,
        [self = QPointer<DetectionState>(this)] {
            if (self)
                self->checkIp();
        },
        m_timing.debounce);
}

void DetectionState::tryStartCheck() {
    if (!m_state.isLoading && !m_state.ipInfo)
        startCheck();
}

void DetectionState::publish(const NetworkDetectionState &state) {
    if (state == m_state)
        return;
    // Stored before the signal, so a slot that calls state() sees the new value.
    m_state = state;
    Q_EMIT stateChanged(m_state);
}

QCoro::Task<> DetectionState::checkIp() {
    const AppStatus status = m_status ? m_status() : AppStatus{};
    if (!status.isInit)
        co_return;
    // m_lastIsStart is empty before the first check, and an empty optional does not equal false,
    // so the first check is not skipped below.
    const bool running = status.running;
    // The proxy stayed off and the address is known: nothing can have changed it.
    if (m_lastIsStart == false && !running && m_state.ipInfo)
        co_return;
    // A timer left from an earlier empty answer would otherwise end this check's loading state.
    m_emptyTimer.stop();
    publish(NetworkDetectionState{true, std::nullopt});
    m_lastIsStart = running;
    if (m_cancelToken)
        m_cancelToken->cancel();
    // Each check gets its own token, so cancelling the old one leaves the new one alone.
    m_cancelToken = std::make_shared<CancelToken>();

    // The object can be destroyed during the wait; no member may be touched after it until self is
    // tested.
    const QPointer<DetectionState> self(this);
    const Result<IpInfo> result = co_await m_request.checkIp(m_cancelToken);
    if (!self)
        co_return;
    if (!result.isSuccess()) {
        // Superseded by a newer check, which will publish its own result.
        publish(NetworkDetectionState{true, std::nullopt});
        co_return;
    }
    if (!result.data) {
        m_emptyTimer.start(m_timing.emptyPause);
        co_return;
    }
    publish(NetworkDetectionState{false, result.data});
}

DetectionState &detectionState() {
    // The application owns the instance; the pointer turns null when it is deleted.
    static QPointer<DetectionState> instance;
    if (!instance)
        instance = new DetectionState(request(), debouncer(), {}, {}, QCoreApplication::instance());
    return *instance;
}

} // namespace ravik
