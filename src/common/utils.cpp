// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/utils.h"

#include <QRandomGenerator>

#include <chrono>

namespace ravik {

// Makes ids from the clock and random letters, which tell apart ids made in the same microsecond;
// utils() serves one object, created at first use.
QString Utils::id() const {
    using namespace std::chrono;
    QString out = QString::number(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
    for (int i = 0; i < 8; ++i)
        out += QChar(u'a' + QRandomGenerator::global()->bounded(26));
    return out;
}

Utils &utils() {
    static Utils instance;
    return instance;
}

} // namespace ravik
