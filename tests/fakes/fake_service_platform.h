// SPDX-License-Identifier: GPL-3.0-or-later
// A service controller that records what it is asked and answers as the test scripts it: a state
// for each query, an answer for the installation, and an optional hook that runs on install
// (for example to bring a helper up the way a real registration would).
#pragma once

#include "corelink/system/service_platform.h"

#include <QList>
#include <QString>
#include <functional>

namespace ravik::fakes {

class FakeServicePlatform final : public ServicePlatform {
public:
    struct InstallCall {
        QString helperPath;
        bool replaceStale = false;
    };

    QCoro::Task<Expected<ServiceState>> query() override;
    QCoro::Task<bool> install(QString helperPath, bool replaceStale) override;
    QCoro::Task<bool> remove() override;

    // The state every query answers, or this error when it is set.
    ServiceState state = ServiceState::absent;
    QString queryError;
    // What install answers, and the state it leaves behind.
    bool installAccepted = true;
    ServiceState stateAfterInstall = ServiceState::running;
    std::function<void()> onInstall;

    int queries = 0;
    int removals = 0;
    QList<InstallCall> installs;
};

} // namespace ravik::fakes
