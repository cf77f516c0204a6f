// SPDX-License-Identifier: GPL-3.0-or-later
#include "start_request.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace ravik::helper {

namespace {

// The pattern runs before toInt() because toInt() would also take a sign, as in "+80". Five digits
// at most keep the value far from overflow, and the range check then drops 0 and whatever lies
// above 65535: "70000" fits the pattern and fails here.
bool isPort(const QString &text) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(text).hasMatch())
        return false;
    const int port = text.toInt();
    return port >= 1 && port <= 65535;
}

} // namespace

StartRequest readStartRequest(const QByteArray &body, qint64 maxBytes) {
    StartRequest request;
    if (body.size() > maxBytes) {
        request.fault = StartRequest::Fault::tooLarge;
        return request;
    }
    // For anything but a JSON object, object() is empty and both lookups give undefined values, so
    // they can come before the checks.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    const QJsonObject object = document.object();
    const QJsonValue path = object.value(QStringLiteral("path"));
    const QJsonValue arg = object.value(QStringLiteral("arg"));
    if (error.error != QJsonParseError::NoError || !document.isObject() || !path.isString() ||
        !arg.isString()) {
        request.fault = StartRequest::Fault::notObject;
        return request;
    }
    if (!isPort(arg.toString())) {
        request.fault = StartRequest::Fault::notPort;
        return request;
    }
    // Filled in last: a request with a fault leaves both texts empty.
    request.path = path.toString();
    request.arg = arg.toString();
    return request;
}

} // namespace ravik::helper
