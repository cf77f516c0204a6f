// SPDX-License-Identifier: GPL-3.0-or-later
// What the V2Board panel sends, as immutable records read from its snake_case JSON, and the
// panel client's remote configuration (its list of API endpoints).
//
// Reading rules shared by the panel records: a required key that is missing or null fails the
// whole read; an optional one stays absent; a counter or balance defaults to 0. An integer field
// takes any JSON number and keeps its whole part (12.9 reads as 12, -1.5 as -1); a number sent as
// text, a flag, a list or an object fails the read, and so does any non-text value in a text
// field. Money is in integer hundredths of the currency unit and traffic in bytes, both 64-bit.
// Writers write every key in table order, an absent value as null. Records are made only by
// their readers (`fromJson`, which gives the record or the reason it could not be read).
#pragma once

#include "foundation/models/record.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace ravik {

// One API endpoint of the panel. `url` is the base URL (scheme, host or address, optional port)
// to which request paths are appended as they stand; `host`, when given, is sent as the "Host"
// header and is the name the server's certificate is verified against (an endpoint reached by
// address). `type` ("standard" or "direct_ip") and `desc` are carried and cached only.
struct ApiEndpoint {
    QString type = QStringLiteral("standard");
    QString url;
    std::optional<QString> host;
    std::optional<QString> desc;

    RAVIK_RECORD(ApiEndpoint, RAVIK_FIELD(type), RAVIK_FIELD(url).required(), RAVIK_FIELD(host),
                 RAVIK_FIELD(desc))
};

// The panel client's remote configuration: its endpoints in order (possibly none, which is a
// valid configuration that leaves the client not ready).
struct RemoteConfig {
    QList<ApiEndpoint> endpoints;

    bool operator==(const RemoteConfig &) const = default;

    // Reads either form: {"endpoints": [ApiEndpoint...]} or the legacy {"url": [texts...],
    // "host": text} (one endpoint per URL, all with that host, typed "direct_ip" when the URL's
    // host starts with a dotted quad). An object with neither key gives no endpoints. A value of
    // the wrong kind anywhere fails the whole read.
    [[nodiscard]] static Expected<RemoteConfig> fromJson(const Json &json);
    // Always the {"endpoints": [...]} form, each endpoint with its four keys.
    [[nodiscard]] Json toJson() const;
};

// A plan of the shop. The eight price keys double as the names of the order periods.
struct V2BoardPlan {
    qint64 id = 0;
    QString name;
    std::optional<QString> content;
    std::optional<qint64> weekPrice;
    std::optional<qint64> monthPrice;
    std::optional<qint64> quarterPrice;
    std::optional<qint64> halfYearPrice;
    std::optional<qint64> yearPrice;
    std::optional<qint64> twoYearPrice;
    std::optional<qint64> threeYearPrice;
    std::optional<qint64> onetimePrice;
    std::optional<qint64> resetPrice;
    std::optional<qint64> transferEnable;
    std::optional<qint64> deviceLimit;

    RAVIK_RECORD(V2BoardPlan, RAVIK_FIELD(id).required(), RAVIK_FIELD(name).required(), RAVIK_FIELD(content),
                 RAVIK_FIELD(weekPrice).withKey("week_price"), RAVIK_FIELD(monthPrice).withKey("month_price"),
                 RAVIK_FIELD(quarterPrice).withKey("quarter_price"),
                 RAVIK_FIELD(halfYearPrice).withKey("half_year_price"),
                 RAVIK_FIELD(yearPrice).withKey("year_price"),
                 RAVIK_FIELD(twoYearPrice).withKey("two_year_price"),
                 RAVIK_FIELD(threeYearPrice).withKey("three_year_price"),
                 RAVIK_FIELD(onetimePrice).withKey("onetime_price"),
                 RAVIK_FIELD(resetPrice).withKey("reset_price"),
                 RAVIK_FIELD(transferEnable).withKey("transfer_enable"),
                 RAVIK_FIELD(deviceLimit).withKey("device_limit"))
};

// The signed-in account. `balance` and `commissionBalance` in hundredths; `autoRenewal` 1 or 0.
struct V2BoardUserInfo {
    std::optional<qint64> id;
    std::optional<QString> email;
    qint64 balance = 0;
    qint64 commissionBalance = 0;
    std::optional<qint64> planId;
    std::optional<qint64> expiredAt;
    qint64 autoRenewal = 0;

    RAVIK_RECORD(V2BoardUserInfo, RAVIK_FIELD(id), RAVIK_FIELD(email), RAVIK_FIELD(balance),
                 RAVIK_FIELD(commissionBalance).withKey("commission_balance"),
                 RAVIK_FIELD(planId).withKey("plan_id"), RAVIK_FIELD(expiredAt).withKey("expired_at"),
                 RAVIK_FIELD(autoRenewal).withKey("auto_renewal"))
};

// The account's subscription: traffic in bytes (`u` + `d` used of `transferEnable`, below 1 for
// no limit), expiry in Unix seconds (absent or below 1 for none), and the download address.
// `token`, `uuid` (the nodes' credential) and `subscribeUrl` are secrets: the text form leaves
// them out, and they are never logged.
struct V2BoardSubscribe {
    std::optional<qint64> planId;
    std::optional<QString> token;
    std::optional<qint64> expiredAt;
    qint64 u = 0;
    qint64 d = 0;
    qint64 transferEnable = 0;
    std::optional<QString> email;
    std::optional<QString> uuid;
    std::optional<QString> subscribeUrl;

    RAVIK_RECORD(V2BoardSubscribe, RAVIK_FIELD(planId).withKey("plan_id"), RAVIK_FIELD(token).hidden(),
                 RAVIK_FIELD(expiredAt).withKey("expired_at"), RAVIK_FIELD(u), RAVIK_FIELD(d),
                 RAVIK_FIELD(transferEnable).withKey("transfer_enable"), RAVIK_FIELD(email),
                 RAVIK_FIELD(uuid).hidden(), RAVIK_FIELD(subscribeUrl).withKey("subscribe_url").hidden())
};

// One order: `totalAmount` in hundredths; `status` 0 pending, 1 paid, 2 cancelled, 3 completed;
// `period` is a plan price key; `createdAt` in Unix seconds.
struct V2BoardOrder {
    QString tradeNo;
    std::optional<qint64> planId;
    std::optional<QString> period;
    qint64 totalAmount = 0;
    qint64 status = 0;
    std::optional<qint64> createdAt;

    RAVIK_RECORD(V2BoardOrder, RAVIK_FIELD(tradeNo).withKey("trade_no").required(),
                 RAVIK_FIELD(planId).withKey("plan_id"), RAVIK_FIELD(period),
                 RAVIK_FIELD(totalAmount).withKey("total_amount"), RAVIK_FIELD(status),
                 RAVIK_FIELD(createdAt).withKey("created_at"))
};

// One notice. An absent tag list differs from an empty one; a notice tagged "弹窗" is shown as a
// pop-up by the dashboard.
struct V2BoardNotice {
    qint64 id = 0;
    QString title;
    std::optional<QString> content;
    std::optional<QString> imgUrl;
    std::optional<QStringList> tags;
    std::optional<qint64> createdAt;

    RAVIK_RECORD(V2BoardNotice, RAVIK_FIELD(id).required(), RAVIK_FIELD(title).required(),
                 RAVIK_FIELD(content), RAVIK_FIELD(imgUrl).withKey("img_url"), RAVIK_FIELD(tags),
                 RAVIK_FIELD(createdAt).withKey("created_at"))
};

// The answer of a coupon check: `type` 1 takes `value` hundredths off the price; any other type
// takes `value` percent.
struct V2BoardCoupon {
    qint64 id = 0;
    QString code;
    qint64 type = 0;
    qint64 value = 0;

    RAVIK_RECORD(V2BoardCoupon, RAVIK_FIELD(id).required(), RAVIK_FIELD(code).required(),
                 RAVIK_FIELD(type).required(), RAVIK_FIELD(value).required())
};

// A payment method offered at checkout; `id` is sent as the checkout's method.
struct PaymentMethod {
    qint64 id = 0;
    QString name;
    std::optional<QString> payment;
    std::optional<QString> icon;

    RAVIK_RECORD(PaymentMethod, RAVIK_FIELD(id).required(), RAVIK_FIELD(name).required(),
                 RAVIK_FIELD(payment), RAVIK_FIELD(icon))
};

// The latest client versions and their download addresses, from the panel extension.
struct AppVersionInfo {
    std::optional<QString> androidVersion;
    std::optional<QString> androidDownloadUrl;
    std::optional<QString> windowsVersion;
    std::optional<QString> windowsDownloadUrl;
    std::optional<QString> macosVersion;
    std::optional<QString> macosDownloadUrl;

    RAVIK_RECORD(AppVersionInfo, RAVIK_FIELD(androidVersion).withKey("android_version"),
                 RAVIK_FIELD(androidDownloadUrl).withKey("android_download_url"),
                 RAVIK_FIELD(windowsVersion).withKey("windows_version"),
                 RAVIK_FIELD(windowsDownloadUrl).withKey("windows_download_url"),
                 RAVIK_FIELD(macosVersion).withKey("macos_version"),
                 RAVIK_FIELD(macosDownloadUrl).withKey("macos_download_url"))
};

} // namespace ravik
