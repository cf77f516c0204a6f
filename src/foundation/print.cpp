// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/print.h"

#include <QDebug>

namespace ravik {

void CommonPrint::log(const QString &text, LogLevel logLevel) const {
    const QString line = QStringLiteral("[APP] ") + text;
    qDebug().noquote() << line;
    // Lines come from the network thread too; a sink is removed only between its calls.
    const std::lock_guard lock(m_sinkMutex);
    if (m_sink) {
        Log entry = Log::app(line);
        entry.logLevel = logLevel;
        m_sink(entry);
    }
}

void CommonPrint::setSink(Sink sink) {
    const std::lock_guard lock(m_sinkMutex);
    m_sink = std::move(sink);
}

CommonPrint &commonPrint() {
    static CommonPrint instance;
    return instance;
}

} // namespace ravik
