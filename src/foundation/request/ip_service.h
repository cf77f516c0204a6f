// SPDX-License-Identifier: GPL-3.0-or-later
// Public IP-information services and the records of the public-IP check.
#pragma once

#include "foundation/expected.h"
#include "foundation/models/record.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

namespace ravik {

// The public address and the country code of that address, as a service wrote them.
struct IpInfo {
    QString ip;
    QString countryCode;

    RAVIK_RECORD(IpInfo, RAVIK_FIELD(ip).required(), RAVIK_FIELD(countryCode).required())
};

// What the public-IP check publishes.
struct NetworkDetectionState {
    bool isLoading = true;
    std::optional<IpInfo> ipInfo;

    RAVIK_RECORD(NetworkDetectionState, RAVIK_FIELD(isLoading), RAVIK_FIELD(ipInfo))
};

// One service: a GET of `url` answers a JSON object holding the address and the country code
// as texts under the two keys.
struct IpService {
    QUrl url;
    QString ipKey;
    QString countryCodeKey;

    // The IpInfo in a body, or the error "invalid json".
    [[nodiscard]] Expected<IpInfo> read(const QByteArray &body) const;
};

// The seven services of the real race, in race order.
[[nodiscard]] QList<IpService> defaultIpServices();

} // namespace ravik
