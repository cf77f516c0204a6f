// SPDX-License-Identifier: GPL-3.0-or-later
// Turns a downloaded subscription body (Clash YAML, share links, their Base64 form or a JSON proxy
// list) into a Clash YAML text the core can load as a profile. Pure and synchronous.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace ravik {

enum class SubscriptionFormat { yaml, base64, uriList, json, unknown };

// "SubscriptionFormat." followed by the value's name.
[[nodiscard]] QString subscriptionFormatText(SubscriptionFormat format);

struct ProxyValue;

// One converted proxy: keys in the order they were put in, which is the order they are written in.
using ProxyEntry = std::vector<std::pair<QString, ProxyValue>>;

struct ProxyValue {
    // A nested map, held through a pointer because a value cannot hold its own kind of map.
    using Map = std::shared_ptr<const ProxyEntry>;
    // std::monostate is an absent value (written as null inside an inline map).
    std::variant<std::monostate, QString, qint64, bool, Map> value;
};

class SubscriptionConverter {
public:
    // Every proxy name handed out during one conversion, with the last number counted up on it.
    using NameTable = QHash<QString, int>;

    SubscriptionConverter() = delete;

    [[nodiscard]] static SubscriptionFormat detectFormat(const QByteArray &body);

    // YAML for link lists, their Base64 form and JSON proxy lists; any other body comes back
    // unchanged. Never throws, and never gives an empty result for a non-empty body.
    [[nodiscard]] static QByteArray convertToClashYaml(const QByteArray &body);

    // The steps of the conversion, reachable on their own for tests.

    // Lenient Base64: white space ignored, URL-safe letters and missing padding accepted, padding
    // also as "%3D". Nothing when the text is not Base64.
    [[nodiscard]] static std::optional<QString> decodeBase64(QStringView text);
    [[nodiscard]] static bool containsProxyUri(QStringView text);
    [[nodiscard]] static QByteArray convertUriListToYaml(QStringView text);
    // The body unchanged when it holds no usable proxy list.
    [[nodiscard]] static QByteArray convertJsonToYaml(const QByteArray &body);
    [[nodiscard]] static std::optional<ProxyEntry> parseProxyUri(const QString &line, NameTable &table);
    [[nodiscard]] static QString uniqueName(NameTable &table, const QString &name);

private:
    static std::optional<ProxyEntry> parseShadowsocks(const QString &line, NameTable &table);
    static std::optional<ProxyEntry> parseVmess(const QString &line, NameTable &table);
    static std::optional<ProxyEntry> parseVless(const QString &line, NameTable &table);
    static std::optional<ProxyEntry> parseTrojan(const QString &line, NameTable &table);
    static std::optional<ProxyEntry> parseHysteria2(const QString &line, NameTable &table);
};

} // namespace ravik
