// SPDX-License-Identifier: GPL-3.0-or-later
// The in-app messages' clock, held by a test that tells what a message's time brings about: it
// stands still until the test moves it, however long the machine takes meanwhile.
#pragma once

#include "foundation/utils.h"
#include "ui/manager/status_manager_state.h"

#include <QObject>

namespace ravik::testing {

class MessageClock : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE void hold() {
        m_now = steadyNowMs();
        StatusManagerState::setClock([this] { return m_now; });
    }
    Q_INVOKABLE void advance(int milliseconds) {
        m_now += milliseconds;
        StatusManagerState::processDue();
    }
    // The system's clock again: a time held past its end ends now.
    Q_INVOKABLE void release() { StatusManagerState::setClock(steadyNowMs); }

private:
    qint64 m_now = 0;
};

} // namespace ravik::testing
