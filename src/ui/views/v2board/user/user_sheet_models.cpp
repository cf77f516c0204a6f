// SPDX-License-Identifier: GPL-3.0-or-later
#include "user_sheet_models.h"

#include "account/v2board.h"
#include "foundation/detach.h"
#include "foundation/money.h"
#include "foundation/print.h"
#include "user_sheets_format.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QSet>
#include <cmath>

namespace ravik {

namespace {

// Row keys: the given ones when they are unique, else the positions.
QStringList rowKeys(const QStringList &wanted) {
    // The set drops duplicates, so equal sizes mean unique keys. With "A", "B", "A" the set has 2
    // entries against 3 wanted, and all rows, not just the repeated ones, get position keys.
    return QSet<QString>(wanted.begin(), wanted.end()).size() == wanted.size() ? wanted
                                                                               : positionKeys(wanted.size());
}

// A JSON value as text: a text as it stands, null as "null", anything else as JSON.
QString jsonText(const Json &value) {
    // Texts need their own branch: dump() would put quotes around them and escape characters,
    // which would then show up in codes and links.
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

void inviteLog(const QString &text) {
    commonPrint().log(QStringLiteral("[INVITE_DEBUG] ") + text);
}

} // namespace

// ---- orders -----------------------------------------------------------------------------------

V2BoardOrdersModel::V2BoardOrdersModel(QObject *parent)
    : RecordListModel({QStringLiteral("tradeNo"), QStringLiteral("amountText"), QStringLiteral("status"),
                       QStringLiteral("statusKey"), QStringLiteral("statusColor"),
                       QStringLiteral("createdText"), QStringLiteral("cancellable")},
                      parent) {
    // True from the start, before loadData is called. load() only ever sets it to false, which is
    // why a reload does not bring the loading state back.
    setLoading(true);
}

void V2BoardOrdersModel::loadData() {
    detach(load());
}

// The task runs on after this call returns, so cancel() takes the trade number by value instead of
// keeping the reference.
void V2BoardOrdersModel::cancelOrder(const QString &tradeNo) {
    detach(cancel(tradeNo));
}

QCoro::Task<void> V2BoardOrdersModel::load() {
    QPointer<V2BoardOrdersModel> self(this);
    auto fetching = m_requests.getOrders();
    const V2BoardResult<QList<V2BoardOrder>> orders = co_await fetching;
    // Must precede every use of a member below, the time zone and the rows included: the page may
    // have closed while the request was running.
    if (!self)
        co_return;
    // A failure skips the rows but still reaches setLoading(false), so the page does not stay in
    // its loading state.
    if (orders) {
        QStringList keys;
        QList<QVariantMap> rows;
        for (const V2BoardOrder &order : *orders) {
            const OrderStatusBadge badge = orderStatusBadge(order.status);
            keys.append(order.tradeNo);
            // A missing creation time is passed to the formatter as 0. Only status 0 makes a row
            // cancellable.
            rows.append(
                {{QStringLiteral("tradeNo"), order.tradeNo},
                 {QStringLiteral("amountText"), formatMoney(order.totalAmount)},
                 {QStringLiteral("status"), order.status},
                 {QStringLiteral("statusKey"), QString::fromLatin1(badge.textKey)},
                 {QStringLiteral("statusColor"), badge.color},
                 {QStringLiteral("createdText"), formatOrderTime(order.createdAt.value_or(0), m_zone)},
                 {QStringLiteral("cancellable"), order.status == 0}});
        }
        // Trade numbers serve as row keys while they are unique; rowKeys turns to positions when
        // two orders share one.
        setRows(rowKeys(keys), rows);
    }
    setLoading(false);
}

QCoro::Task<void> V2BoardOrdersModel::cancel(QString tradeNo) {
    QPointer<V2BoardOrdersModel> self(this);
    // A copy held by the coroutine, since the account is refreshed after the wait, before the
    // check that the model still exists. Reading m_services there would touch a destroyed object
    // if the page had closed.
    const ViewServices services = m_services;
    auto cancelling = m_requests.cancelOrder(tradeNo);
    const V2BoardResult<void> done = co_await cancelling;
    // The panel gave back the balance the order had taken: the account's figures are read
    // again, even when the page has gone meanwhile.
    if (done)
        if (V2Board *board = services.madeSignIn())
            detach(board->refreshUserData());
    if (!self)
        co_return;
    // A refused cancellation leaves the rows as they are: it reports the text and does not reload.
    if (!done) {
        Q_EMIT cancelFailed(done.error().userText());
        co_return;
    }
    // Handlers connected directly run inside this emit and may close the page, deleting the model.
    // Hence the pointer is tested once more before loadData is called.
    Q_EMIT cancelled();
    if (self)
        loadData();
}

// ---- traffic log ------------------------------------------------------------------------------

V2BoardTrafficLogModel::V2BoardTrafficLogModel(QObject *parent)
    : RecordListModel({QStringLiteral("dateText"), QStringLiteral("totalText"), QStringLiteral("upText"),
                       QStringLiteral("downText")},
                      parent) {
    // Cleared by the first answer or failure; later loads do not set it again.
    setLoading(true);
}

void V2BoardTrafficLogModel::loadData() {
    detach(load());
}

QCoro::Task<void> V2BoardTrafficLogModel::load() {
    QPointer<V2BoardTrafficLogModel> self(this);
    auto fetching = m_requests.getTrafficLog();
    const V2BoardResult<QList<Json>> records = co_await fetching;
    if (!self)
        co_return;
    // On failure the earlier rows remain, and only the loading state is ended below.
    if (records) {
        QList<QVariantMap> rows;
        for (const Json &record : *records) {
            // The panel sends integers; anything else shows as no date and 0 bytes.
            const Json recordAt = record.is_object() ? record.value("record_at", Json()) : Json();
            // Gives the number under a key, or 0 when the record is no object, the key is missing
            // or the value is not a number. It refers to the current record, so it must not be
            // kept beyond this pass of the loop.
            const auto bytes = [&record](const char *key) {
                const Json value = record.is_object() ? record.value(key, Json()) : Json();
                return value.is_number() ? value.get<double>() : 0.0;
            };
            const double up = bytes("u");
            const double down = bytes("d");
            // The total is added up here rather than read from the record: with u = 100 and d =
            // 300, the row shows 400 bytes as traffic text. A date that is not a number leaves the
            // date text empty.
            rows.append({{QStringLiteral("dateText"),
                          recordAt.is_number() ? formatLogDay(recordAt.get<qint64>(), m_zone) : QString()},
                         {QStringLiteral("totalText"), formatTraffic(up + down)},
                         {QStringLiteral("upText"), formatTraffic(up)},
                         {QStringLiteral("downText"), formatTraffic(down)}});
        }
        // No field of a record is used as its identity, so a row is known by its position.
        setRows(positionKeys(rows.size()), rows);
    }
    setLoading(false);
}

// ---- invitations ------------------------------------------------------------------------------

V2BoardInviteModel::V2BoardInviteModel(QObject *parent)
    : RecordListModel({QStringLiteral("code"), QStringLiteral("createdDate"), QStringLiteral("link")},
                      parent) {
    setLoading(true);
}

// Like the other figures, worked out from m_stat on each read and stored nowhere else. Whoever
// replaces m_stat must emit statChanged, or bindings go on showing the old numbers.
QString V2BoardInviteModel::invitedText() const {
    return numberText(readInviteStat(m_stat).invited);
}
QString V2BoardInviteModel::totalCommissionText() const {
    // Rounded to whole cents before formatting, halves away from zero: 1250.5 becomes 1251.
    return formatMoney(std::llround(readInviteStat(m_stat).totalCommission));
}
QString V2BoardInviteModel::pendingCommissionText() const {
    return formatMoney(std::llround(readInviteStat(m_stat).pendingCommission));
}
QString V2BoardInviteModel::rateText() const {
    return numberText(readInviteStat(m_stat).rate);
}
// The one place where the available commission is rounded; both texts are built on it, so the
// three properties agree.
qint64 V2BoardInviteModel::availableCents() const {
    return std::llround(readInviteStat(m_stat).available);
}
QString V2BoardInviteModel::availableText() const {
    return formatMoney(availableCents());
}
QString V2BoardInviteModel::availableYuan() const {
    return formatMoney(availableCents()).remove(QStringLiteral("¥"));
}

void V2BoardInviteModel::loadData() {
    detach(load());
}

void V2BoardInviteModel::generateCode() {
    detach(generate());
}

void V2BoardInviteModel::transfer(qint64 cents) {
    detach(send(cents));
}

QVariantMap V2BoardInviteModel::checkTransfer(const QString &text, qint64 available) {
    const TransferAmount amount = checkTransferAmount(text, available);
    // The map carries exactly one key: a refusal when a key was given, otherwise the amount in
    // cents.
    if (amount.refusalKey)
        return {{QStringLiteral("refusal"), QString::fromLatin1(amount.refusalKey)}};
    return {{QStringLiteral("cents"), amount.cents}};
}

void V2BoardInviteModel::copyToClipboard(const QString &text) const {
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

// Two requests in sequence, the second sent whether or not the first succeeded. Each part is
// stored only when its own answer has the expected shape, so a bad configuration does not cost the
// codes and figures, nor the reverse.
QCoro::Task<void> V2BoardInviteModel::load() {
    QPointer<V2BoardInviteModel> self(this);
    // Unlike the order and traffic lists, this one shows its loading state on every reload.
    setLoading(true);
    inviteLog(QStringLiteral("开始加载邀请数据..."));

    auto fetchingCodes = m_requests.getInviteCodes();
    const V2BoardResult<Json> answer = co_await fetchingCodes;
    if (!self)
        co_return;
    if (!answer) {
        inviteLog(QStringLiteral("获取邀请码失败: ") + answer.error().toText());
    } else {
        // An answer that is no object, or lacks the key, gives null here, which counts below as an
        // empty list and not as an error.
        const Json codes = answer->is_object() ? answer->value("codes", Json()) : Json();
        const Json stat = answer->is_object() ? answer->value("stat", Json()) : Json();
        inviteLog(QStringLiteral("邀请码获取成功: count=") +
                  (codes.is_array() ? QString::number(codes.size()) : QStringLiteral("null")));
        // Both parts are checked before either is stored. If one has a wrong type, the previous
        // codes and figures both stay, so the two always come from the same answer.
        if (!codes.is_null() && !codes.is_array()) {
            inviteLog(QStringLiteral("获取邀请码失败: \"codes\" is not a list"));
        } else if (!stat.is_null() && !stat.is_array()) {
            inviteLog(QStringLiteral("获取邀请码失败: \"stat\" is not a list"));
        } else {
            m_codes = codes.is_array() ? codes : Json::array();
            m_stat = stat.is_array() ? stat : Json::array();
            // Shows the codes before the address request is sent. On a first load the links are
            // still empty at this point and are filled in by the second showCodes below.
            showCodes();
            Q_EMIT statChanged();
        }
    }

    inviteLog(QStringLiteral("开始获取 Brenvo 配置..."));
    auto fetchingConfig = m_requests.getBrenvoConfig();
    const V2BoardResult<Json> config = co_await fetchingConfig;
    if (!self)
        co_return;
    if (!config) {
        inviteLog(QStringLiteral("获取 Brenvo 配置失败: ") + config.error().toText());
    } else {
        inviteLog(QStringLiteral("Brenvo 配置获取成功: ") + QString::fromStdString(config->dump()));
        const Json url = config->is_object() ? config->value("invite_url", Json()) : Json();
        inviteLog(QStringLiteral("解析 invite_url: ") + jsonText(url));
        // Null or a missing key is accepted and clears the address; a value of another type is
        // only logged, and the earlier address stays.
        if (!url.is_null() && !url.is_string()) {
            inviteLog(QStringLiteral("获取 Brenvo 配置失败: \"invite_url\" is not a text"));
        } else {
            const std::optional<QString> next =
                url.is_string() ? std::optional<QString>(jsonText(url)) : std::nullopt;
            // The links are stored inside the rows, so a new address means building the rows
            // again. An unchanged one needs neither that nor a signal.
            if (next != m_inviteUrl) {
                m_inviteUrl = next;
                showCodes();
                Q_EMIT inviteUrlChanged();
            }
        }
    }
    // Comes after both requests, so loading can still be true while the codes are already on
    // screen.
    setLoading(false);
}

// Builds all rows anew from the stored codes and the current address. It sends nothing, so load()
// can call it after either answer.
void V2BoardInviteModel::showCodes() {
    const QString prefix = m_inviteUrl.value_or(QString());
    QList<QVariantMap> rows;
    for (const Json &record : m_codes) {
        const Json code = record.is_object() ? record.value("code", Json()) : Json();
        const Json created = record.is_object() ? record.value("created_at", Json()) : Json();
        const QString codeText = jsonText(code);
        // The code is appended directly, with no separator: a prefix ending in "code=" and the
        // code "AB12" give a link ending in "code=AB12". A missing or empty prefix gives an empty
        // link, and a creation time that is not a number is passed on as no date.
        rows.append(
            {{QStringLiteral("code"), codeText},
             {QStringLiteral("createdDate"),
              formatInviteDate(
                  created.is_number() ? std::optional<qint64>(created.get<qint64>()) : std::nullopt, m_zone)},
             {QStringLiteral("link"), prefix.isEmpty() ? QString() : prefix + codeText}});
    }
    setRows(positionKeys(rows.size()), rows);
}

QCoro::Task<void> V2BoardInviteModel::generate() {
    QPointer<V2BoardInviteModel> self(this);
    auto generating = m_requests.generateInviteCode();
    const V2BoardResult<void> done = co_await generating;
    if (!self)
        co_return;
    // The answer to the request carries no code, so the new one can appear only through a full
    // reload.
    if (done)
        loadData();
    else
        Q_EMIT generateFailed(done.error().userText());
}

QCoro::Task<void> V2BoardInviteModel::send(qint64 cents) {
    QPointer<V2BoardInviteModel> self(this);
    // Kept in the coroutine for the same reason as in cancel(): the refresh must work without the
    // model.
    const ViewServices services = m_services;
    auto transferring = m_requests.transferCommission(cents);
    const V2BoardResult<void> done = co_await transferring;
    // The commission went into the balance: the account's figures are read again, even when
    // the page has gone meanwhile.
    if (done)
        if (V2Board *board = services.madeSignIn())
            detach(board->refreshUserData());
    if (!self)
        co_return;
    // After a failure the figures are not loaded again; only the text is signalled.
    if (!done) {
        Q_EMIT transferFailed(done.error().userText());
        co_return;
    }
    Q_EMIT transferred();
    // Tested again because a handler of `transferred` may have closed the page. The reload then
    // brings the figures up to date.
    if (self)
        loadData();
}

} // namespace ravik
