// SPDX-License-Identifier: GPL-3.0-or-later
// The body of a "/start" request, {"path": text, "arg": text}, read and checked: within its size
// bound, a JSON object with both texts, and an argument that is a port number.
#pragma once

#include <QByteArray>
#include <QString>

namespace ravik::helper {

struct StartRequest {
    enum class Fault { none, tooLarge, notObject, notPort };

    Fault fault = Fault::none;
    QString path; // the program to start, as the caller named it
    QString arg;  // its only argument, the loopback port it connects back to
};

[[nodiscard]] StartRequest readStartRequest(const QByteArray &body, qint64 maxBytes);

} // namespace ravik::helper
