// SPDX-License-Identifier: GPL-3.0-or-later
// Fire and forget: a QCoro task nobody awaits keeps running and frees itself when done. Naming
// the hand-off says that nobody waits for it on purpose.
#pragma once

#include <QCoroTask>

namespace ravik {

template<class T>
void detach(QCoro::Task<T> task) {
    Q_UNUSED(task)
}

} // namespace ravik
