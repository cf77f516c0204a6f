// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/models/record.h"

namespace ravik::json {

// Holds the parts of the JSON codecs that need no template: the shared wrong-kind error and the
// readers for date-times and ResultType. Both readers check the JSON kind first, through
// wrongKind, and then throw their own error for a value they cannot map. Neither falls back to a
// default.
void wrongKind(const char *expected, const Json &got) {
    throw JsonReadError(QStringLiteral("expected %1, got %2")
                            .arg(QLatin1StringView(expected), QLatin1StringView(got.type_name())));
}

QDateTime Codec<QDateTime>::read(const Json &j) {
    if (!j.is_string())
        wrongKind("a date-time text", j);
    QString text = toQString(j);
    // Qt reads at most milliseconds: cut longer fractions ("...05.123456789Z" from the core).
    const qsizetype dot = text.indexOf(u'.', 10);
    if (dot > 0) {
        qsizetype end = dot + 1;
        while (end < text.size() && text.at(end).isDigit())
            ++end;
        // For ".123456789Z" end is dot + 10, so 6 characters go from dot + 4 on: ".123Z" remains,
        // with the zone intact.
        if (end - dot - 1 > 3)
            text.remove(dot + 4, end - dot - 4);
    }
    const QDateTime value = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!value.isValid())
        throw JsonReadError(QStringLiteral("`%1` is not an ISO-8601 date-time").arg(toQString(j)));
    return value;
}

Json Codec<QDateTime>::write(const QDateTime &v) {
    return v.toString(Qt::ISODateWithMs).toStdString();
}

ResultType Codec<ResultType>::read(const Json &j) {
    if (!j.is_number())
        wrongKind("a number", j);
    // Compared as a double, so 0 and 0.0 both mean success.
    const double v = j.get<double>();
    if (v == 0)
        return ResultType::success;
    if (v == -1)
        return ResultType::error;
    throw JsonReadError(QStringLiteral("`%1` is not one of the supported values: 0, -1")
                            .arg(QString::fromStdString(j.dump())),
                        false);
}

} // namespace ravik::json
