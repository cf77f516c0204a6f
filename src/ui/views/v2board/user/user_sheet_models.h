// SPDX-License-Identifier: GPL-3.0-or-later
// The state of the orders page, the traffic log and the invitation page: each a list model whose
// rows carry the texts the cards show, with the page's panel calls. A model belongs to its page:
// when the page goes, the model goes with it, and an answer that arrives later changes nothing
// and signals nothing. Calls go through the requests of the registered services.
#pragma once

#include "foundation/models/record_list_model.h"
#include "ui/services/view_services.h"

#include <QQmlEngine>
#include <QTimeZone>
#include <qcoro/qcorotask.h>

namespace ravik {

// The orders, in the panel's order. Rows: tradeNo, amountText, status, statusKey (catalogue key
// of the badge text), statusColor, createdText, cancellable. `loading` is true until the first
// answer (or failure); a reload keeps the rows on screen until its answer replaces them.
class V2BoardOrdersModel : public ravik::RecordListModel {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit V2BoardOrdersModel(QObject *parent = nullptr);

    // Times are shown in this zone (the system's unless set).
    void setTimeZone(const QTimeZone &zone) { m_zone = zone; }

    // Asks for the orders; a failure keeps the rows and is not shown.
    Q_INVOKABLE void loadData();
    // Cancels the order; `cancelled` or `cancelFailed` follows, and a success reloads the orders
    // and reads the account again (the panel gives back the balance the order had taken).
    Q_INVOKABLE void cancelOrder(const QString &tradeNo);

Q_SIGNALS:
    void cancelled();
    // `error`: the failure's text.
    void cancelFailed(const QString &error);

private:
    QCoro::Task<void> load();
    QCoro::Task<void> cancel(QString tradeNo);

    QTimeZone m_zone = QTimeZone::systemTimeZone();
    // The set this model was made with: the panel's requests and the sign-in state.
    ViewServices m_services = ViewServices::registered();
    AccountRequests m_requests = m_services.requests;
};

// The daily traffic records, in the panel's order. Rows: dateText, totalText, upText, downText.
class V2BoardTrafficLogModel : public ravik::RecordListModel {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit V2BoardTrafficLogModel(QObject *parent = nullptr);

    void setTimeZone(const QTimeZone &zone) { m_zone = zone; }

    // Asks for the records; a failure leaves the list as it was and is not shown.
    Q_INVOKABLE void loadData();

private:
    QCoro::Task<void> load();

    QTimeZone m_zone = QTimeZone::systemTimeZone();
    AccountRequests m_requests = ViewServices::registered().requests;
};

// The invitation codes and the commission. Rows: code, createdDate, link (empty without a usable
// invitation address). The figures read 0 until the panel has sent them.
class V2BoardInviteModel : public ravik::RecordListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString invitedText READ invitedText NOTIFY statChanged)
    Q_PROPERTY(QString totalCommissionText READ totalCommissionText NOTIFY statChanged)
    Q_PROPERTY(QString pendingCommissionText READ pendingCommissionText NOTIFY statChanged)
    Q_PROPERTY(QString rateText READ rateText NOTIFY statChanged)
    // The transferable commission: in cents, as "¥x.xx", and as the yuan text "x.xx".
    Q_PROPERTY(qint64 availableCents READ availableCents NOTIFY statChanged)
    Q_PROPERTY(QString availableText READ availableText NOTIFY statChanged)
    Q_PROPERTY(QString availableYuan READ availableYuan NOTIFY statChanged)
    // The invitation address prefix ("invite_url"), or null.
    Q_PROPERTY(QVariant inviteUrl READ inviteUrl NOTIFY inviteUrlChanged)

public:
    explicit V2BoardInviteModel(QObject *parent = nullptr);

    void setTimeZone(const QTimeZone &zone) { m_zone = zone; }

    [[nodiscard]] QString invitedText() const;
    [[nodiscard]] QString totalCommissionText() const;
    [[nodiscard]] QString pendingCommissionText() const;
    [[nodiscard]] QString rateText() const;
    [[nodiscard]] qint64 availableCents() const;
    [[nodiscard]] QString availableText() const;
    [[nodiscard]] QString availableYuan() const;
    [[nodiscard]] QVariant inviteUrl() const { return m_inviteUrl ? QVariant(*m_inviteUrl) : QVariant(); }

    // Loads the codes and figures, then the invitation address; failures are only logged.
    Q_INVOKABLE void loadData();
    // Asks the panel for a new code; a success reloads, a failure gives `generateFailed`.
    Q_INVOKABLE void generateCode();
    // The typed amount checked against `available` (the commission in cents the transfer dialog
    // showed when it opened): {"cents": n} or {"refusal": catalogue key}.
    Q_INVOKABLE static QVariantMap checkTransfer(const QString &text, qint64 available);
    // Moves `cents` of commission into the balance; `transferred` (then a reload) or
    // `transferFailed` follows.
    Q_INVOKABLE void transfer(qint64 cents);
    // Puts `text` on the clipboard.
    Q_INVOKABLE void copyToClipboard(const QString &text) const;

Q_SIGNALS:
    void statChanged();
    void inviteUrlChanged();
    void generateFailed(const QString &error);
    void transferred();
    void transferFailed(const QString &error);

private:
    QCoro::Task<void> load();
    QCoro::Task<void> generate();
    QCoro::Task<void> send(qint64 cents);
    void showCodes();

    QTimeZone m_zone = QTimeZone::systemTimeZone();
    // The set this model was made with: the panel's requests and the sign-in state.
    ViewServices m_services = ViewServices::registered();
    AccountRequests m_requests = m_services.requests;
    Json m_codes = Json::array();
    Json m_stat = Json::array();
    std::optional<QString> m_inviteUrl;
};

} // namespace ravik
