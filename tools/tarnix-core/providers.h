// SPDX-License-Identifier: GPL-3.0-or-later
// Proxy providers: node lists read from a file, listed inline, or downloaded (directly, never
// through the mixed port) into their file; each one announces itself once loaded.
#pragma once

#include "common.h"
#include "log.h"
#include "profile.h"

#include <QDateTime>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>

class QNetworkReply;

namespace ravik::tarnix {

class ProviderStore : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxDownload = 32 * 1024 * 1024;

    explicit ProviderStore(Logger &log, QObject *parent = nullptr);

    // Replaces every provider; downloads still running for the previous set are dropped.
    void load(const QList<ProviderEntry> &settingsList, const QString &home, const QString &userAgent);

    [[nodiscard]] QList<ProxyNode> nodes(const QString &name) const;
    [[nodiscard]] bool contains(const QString &name) const { return indexOf(name) >= 0; }
    [[nodiscard]] Json toJson(const QString &name) const;
    [[nodiscard]] Json allJson() const;

Q_SIGNALS:
    void loaded(const QString &name);

private:
    struct Entry {
        ProviderEntry settings;
        QString path; // inside the home directory; empty when none or refused
        QList<ProxyNode> nodes;
        QDateTime updatedAt;
        Json subscription;
        QPointer<QNetworkReply> reply;
    };

    [[nodiscard]] qsizetype indexOf(const QString &name) const;
    [[nodiscard]] Json entryJson(const Entry &entry) const;
    bool readNodes(Entry &entry, const QByteArray &text);
    bool loadFromFile(Entry &entry);
    void download(qsizetype index, const QString &userAgent);
    void announce(const QString &name);

    Logger &m_log;
    QNetworkAccessManager m_network;
    QList<Entry> m_entries;
};

} // namespace ravik::tarnix
