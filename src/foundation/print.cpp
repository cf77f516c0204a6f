// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/print.h"

#include <QDebug>

namespace ravik {

void CommonPrint::log(const QString &text, LogLevel logLevel) const {
    const QString line = QStringLiteral("[APP] ") + text;
    qDebug().noquote() << line;
    if (m_sink) {
        Log entry = Log::app(line);
        entry.logLevel = logLevel;
        m_sink(entry);
    }
}

void CommonPrint::setSink(Sink sink) {
    m_sink = std::move(sink);
}

CommonPrint &commonPrint() {
    static CommonPrint instance;
    return instance;
}

} // namespace ravik
