// SPDX-License-Identifier: GPL-3.0-or-later
// What the core reports: proxy groups and their members, traffic figures, log lines and live
// connections.
#pragma once

#include "foundation/models/record.h"

namespace ravik {

// One member of a group: a node or a nested group.
struct Proxy {
    QString name;
    QString type;
    std::optional<QString> now;

    RAVIK_RECORD(Proxy, RAVIK_FIELD(name).required(), RAVIK_FIELD(type).required(), RAVIK_FIELD(now))
};

// One proxy group as the core reports it.
struct Group {
    GroupType type = GroupType::Selector;
    QList<Proxy> all;
    std::optional<QString> now;
    std::optional<bool> hidden;
    std::optional<QString> testUrl;
    QString icon;
    QString name;

    RAVIK_RECORD(Group, RAVIK_FIELD(type).required(), RAVIK_FIELD(all), RAVIK_FIELD(now), RAVIK_FIELD(hidden),
                 RAVIK_FIELD(testUrl), RAVIK_FIELD(icon), RAVIK_FIELD(name).required())

    // The name shown as the group's selection, given the one the user chose ("" for none).
    [[nodiscard]] QString getCurrentSelectedName(const QString &proposed) const;
};

// "Selector", "URLTest", "Fallback", "LoadBalance", "Relay": the core's group type names.
[[nodiscard]] const QStringList &groupTypeValueList();
// Group types whose member the core chooses itself.
[[nodiscard]] bool isComputedSelected(GroupType type);
// The group type of a profile's group ("select", "url-test", ...).
[[nodiscard]] Expected<GroupType> parseProfileType(const QString &text);

// Upload and download, in bytes per second or as totals.
struct Traffic {
    double up = 0;
    double down = 0;

    RAVIK_RECORD(Traffic, RAVIK_FIELD(up), RAVIK_FIELD(down))
};

// One log line, of the core or of the client itself.
struct Log {
    LogLevel logLevel = LogLevel::info;
    QString payload;
    QString dateTime;

    RAVIK_RECORD(Log, RAVIK_FIELD(logLevel).withKey("LogLevel"), RAVIK_FIELD(payload).withKey("Payload"),
                 RAVIK_FIELD(dateTime).read([](const Json &) { return QString(); }))

    // A line of level info stamped now.
    static Log app(const QString &payload);
    // The time of reading wins over any stamp in the message.
    static void afterRead(Log &log);
};

// Local date and time to the second: "yyyy-MM-dd HH:mm:ss".
[[nodiscard]] QString localTimeStamp(const QDateTime &when = QDateTime::currentDateTime());

// The addressing data of a connection.
struct Metadata {
    qint64 uid = 0;
    QString network;
    QString sourceIP;
    QString sourcePort;
    QString destinationIP;
    QString destinationPort;
    QString host;
    std::optional<DnsMode> dnsMode;
    QString process;
    QString processPath;
    QString remoteDestination;
    QList<QString> sourceGeoIP;
    QList<QString> destinationGeoIP;
    QString destinationIPASN;
    QString sourceIPASN;
    QString specialRules;
    QString specialProxy;

    RAVIK_RECORD(Metadata, RAVIK_FIELD(uid), RAVIK_FIELD(network), RAVIK_FIELD(sourceIP),
                 RAVIK_FIELD(sourcePort), RAVIK_FIELD(destinationIP), RAVIK_FIELD(destinationPort),
                 RAVIK_FIELD(host), RAVIK_FIELD(dnsMode), RAVIK_FIELD(process), RAVIK_FIELD(processPath),
                 RAVIK_FIELD(remoteDestination), RAVIK_FIELD(sourceGeoIP), RAVIK_FIELD(destinationGeoIP),
                 RAVIK_FIELD(destinationIPASN), RAVIK_FIELD(sourceIPASN), RAVIK_FIELD(specialRules),
                 RAVIK_FIELD(specialProxy))
};

// One live connection of the core.
struct TrackerInfo {
    QString id;
    qint64 upload = 0;
    qint64 download = 0;
    QDateTime start;
    Metadata metadata;
    QList<QString> chains;
    QString rule;
    QString rulePayload;
    std::optional<qint64> downloadSpeed;
    std::optional<qint64> uploadSpeed;

    RAVIK_RECORD(TrackerInfo, RAVIK_FIELD(id).required(), RAVIK_FIELD(upload), RAVIK_FIELD(download),
                 RAVIK_FIELD(start).required(), RAVIK_FIELD(metadata).required(),
                 RAVIK_FIELD(chains).required(), RAVIK_FIELD(rule).required(),
                 RAVIK_FIELD(rulePayload).required(), RAVIK_FIELD(downloadSpeed), RAVIK_FIELD(uploadSpeed))
};

} // namespace ravik
