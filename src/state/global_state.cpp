// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/global_state.h"

#include "common/print.h"
#include "common/utils.h"

#include <QTimer>

namespace ravik {

GlobalState::GlobalState(QObject *parent) : QObject(parent) {}

GlobalState::~GlobalState() = default;

bool GlobalState::isStart() const {
    return m_startTime && *m_startTime < QDateTime::currentDateTime();
}

QString GlobalState::ua() const {
    const auto &globalUa = m_config.patchClashConfig.globalUa;
    return globalUa && !globalUa->isEmpty() ? *globalUa : utils().ua();
}

void GlobalState::setAppController(AppController *controller) {
    m_appController = controller;
    m_hasAppController = true;
}

GlobalState &globalState() {
    static auto *instance = new GlobalState;
    return *instance;
}

} // namespace ravik
