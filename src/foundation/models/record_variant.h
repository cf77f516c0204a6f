// SPDX-License-Identifier: GPL-3.0-or-later
// The one road from a record to QML: `toQml(record)` builds a QVariantMap from the record's field
// table, keyed by the field names as declared (camelCase, the one key style QML sees), and leaves
// out every field marked hidden (tokens, node credentials, subscription addresses), so a secret
// cannot reach a binding or a QML log line. Enumerations become their names, optional values
// null, lists lists, maps maps, nested records nested maps.
#pragma once

#include "foundation/models/record.h"

#include <QJsonDocument>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace ravik {

template<class T>
QVariant toQml(const T &value);

namespace qml_detail {

template<class T>
struct IsOptional : std::false_type {};
template<class T>
struct IsOptional<std::optional<T>> : std::true_type {};

QVariant jsonToVariant(const Json &value);

template<class Items>
QVariant listOf(const Items &items) {
    QVariantList out;
    for (const auto &item : items)
        out.append(toQml(item));
    return out;
}

} // namespace qml_detail

// The names of a record's fields that reach QML, in declaration order.
template<json::Record R>
QStringList qmlFieldNames() {
    QStringList names;
    std::apply(
        [&](const auto &...f) {
            ((f.flags & json::Hidden
                  ? void()
                  : names.append(QString::fromLatin1(f.name.data(), qsizetype(f.name.size())))),
             ...);
        },
        R::ravikFields());
    return names;
}

template<class T>
QVariant toQml(const T &value) {
    if constexpr (json::Record<T>) {
        QVariantMap out;
        std::apply(
            [&](const auto &...f) {
                (
                    [&] {
                        if (!(f.flags & json::Hidden))
                            out.insert(QString::fromLatin1(f.name.data(), qsizetype(f.name.size())),
                                       toQml(value.*(f.member)));
                    }(),
                    ...);
            },
            T::ravikFields());
        return out;
    } else if constexpr (qml_detail::IsOptional<T>::value) {
        return value ? toQml(*value) : QVariant();
    } else if constexpr (json::Enumeration<T>) {
        return json::enumName(value);
    } else if constexpr (std::is_same_v<T, Json>) {
        return qml_detail::jsonToVariant(value);
    } else if constexpr (std::is_same_v<T, std::chrono::microseconds>) {
        return qint64(value.count());
    } else if constexpr (requires { value.entries(); }) { // OrderedMap
        QVariantMap out;
        for (const auto &[key, item] : value)
            out.insert(key, toQml(item));
        return out;
    } else if constexpr (requires { value.items(); }) { // OrderedSet
        return qml_detail::listOf(value.items());
    } else if constexpr (requires {
                             value.keys();
                             value.value(QString());
                         }) { // QMap<QString, T>
        QVariantMap out;
        for (auto it = value.cbegin(); it != value.cend(); ++it)
            out.insert(it.key(), toQml(it.value()));
        return out;
    } else if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, QStringList>) {
        return value;
    } else if constexpr (requires {
                             value.size();
                             value.at(0);
                         }) { // QList<T>
        return qml_detail::listOf(value);
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        return QVariant::fromValue(qint64(value));
    } else {
        return QVariant::fromValue(value);
    }
}

} // namespace ravik
