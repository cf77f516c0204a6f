// SPDX-License-Identifier: GPL-3.0-or-later
// The clocks of the in-app messages and of the success toasts, held by a test that tells what a
// message's or a toast's time brings about: each stands still until the test moves it, however
// long the machine takes meanwhile.
#pragma once

#include "foundation/utils.h"
#include "ui/manager/status_manager_state.h"
#include "ui/widgets/dora_dialogs/toast_slot.h"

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

class ToastClock : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE void hold() {
        m_now = steadyNowMs();
        DoraToastSlot::instance()->setClock([this] { return m_now; });
    }
    Q_INVOKABLE void advance(int milliseconds) {
        m_now += milliseconds;
        DoraToastSlot::instance()->processDue();
    }
    // The system's clock again: a time held past its end ends now.
    Q_INVOKABLE void release() { DoraToastSlot::instance()->setClock(steadyNowMs); }

private:
    qint64 m_now = 0;
};

} // namespace ravik::testing
