// SPDX-License-Identifier: GPL-3.0-or-later
// What QML reads of the sign-in state and the operations the sign-in and home screens start:
// one singleton over the process's V2Board. Each property has its own change signal, records
// arrive as `toQml` maps (camelCase keys, secrets left out), the lists are models, and every
// operation returns a task whose result is written beside it:
// `V2Board.login(email, password).then(ok => ...)`.
#pragma once

#include "account/qml/panel_list_models.h"
#include "account/v2board.h"

#include <QCoro/QCoroQmlTask>
#include <QQmlEngine>
#include <QVariant>
#include <QVariantMap>
#include <functional>

namespace ravik {

class V2BoardFacade : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(V2Board)
    QML_SINGLETON

    Q_PROPERTY(bool isInitialized READ isInitialized NOTIFY isInitializedChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)
    // Maps, or null while absent. The subscription leaves out its secrets (token, node
    // credential, download address).
    Q_PROPERTY(QVariant subscribe READ subscribe NOTIFY subscribeChanged)
    Q_PROPERTY(QVariant userInfo READ userInfo NOTIFY userInfoChanged)
    // The panel's configurations as it sends them ("email_suffix" lists the allowed domains).
    Q_PROPERTY(QVariantMap siteConfig READ siteConfig NOTIFY siteConfigChanged)
    Q_PROPERTY(QVariantMap brenvoConfig READ brenvoConfig NOTIFY brenvoConfigChanged)
    // The text of the last failure, or null.
    Q_PROPERTY(QVariant error READ error NOTIFY errorChanged)
    // That failure is the panel out of reach: no answer came.
    Q_PROPERTY(bool errorOutOfReach READ errorOutOfReach NOTIFY errorOutOfReachChanged)
    // The last account refresh failed: the account shown is the one kept from before.
    Q_PROPERTY(bool refreshFailed READ refreshFailed NOTIFY refreshFailedChanged)
    // Why the panel signed the user out (its words), null when it did not; gone at the next sign-in.
    Q_PROPERTY(QVariant signedOutReason READ signedOutReason NOTIFY signedOutReasonChanged)
    // No keychain answers on this machine: a sign-in is kept in the private preference file.
    Q_PROPERTY(
        bool protectedStorageMissing READ protectedStorageMissing NOTIFY protectedStorageMissingChanged)

    // The lists. Plans and notices follow the sign-in state (their load() refreshes it); the
    // others load when asked.
    Q_PROPERTY(ravik::PanelListModel *plans READ plans CONSTANT)
    Q_PROPERTY(ravik::PanelListModel *notices READ notices CONSTANT)
    Q_PROPERTY(ravik::PanelListModel *orders READ orders CONSTANT)
    Q_PROPERTY(ravik::PanelListModel *paymentMethods READ paymentMethods CONSTANT)
    // Rows: the codes; `extra`: the answer's commission figures ("stat").
    Q_PROPERTY(ravik::PanelListModel *inviteCodes READ inviteCodes CONSTANT)
    Q_PROPERTY(ravik::PanelListModel *trafficLog READ trafficLog CONSTANT)

public:
    // The lists load through the sign-in state's requests.
    explicit V2BoardFacade(V2Board &board, QObject *parent = nullptr);

    static V2BoardFacade *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    [[nodiscard]] bool isInitialized() const { return m_board.state().isInitialized; }
    [[nodiscard]] bool isLoading() const { return m_board.state().isLoading; }
    [[nodiscard]] bool isLoggedIn() const { return m_board.state().isLoggedIn; }
    [[nodiscard]] QVariant subscribe() const;
    [[nodiscard]] QVariant userInfo() const;
    [[nodiscard]] QVariantMap siteConfig() const;
    [[nodiscard]] QVariantMap brenvoConfig() const;
    [[nodiscard]] QVariant error() const;
    [[nodiscard]] QVariant signedOutReason() const;
    [[nodiscard]] bool protectedStorageMissing() const { return m_board.state().protectedStorageMissing; }
    [[nodiscard]] bool errorOutOfReach() const { return m_board.state().errorOutOfReach; }
    [[nodiscard]] bool refreshFailed() const { return m_board.state().refreshFailed; }

    [[nodiscard]] PanelListModel *plans() const { return m_plans; }
    [[nodiscard]] PanelListModel *notices() const { return m_notices; }
    [[nodiscard]] PanelListModel *orders() const { return m_orders; }
    [[nodiscard]] PanelListModel *paymentMethods() const { return m_paymentMethods; }
    [[nodiscard]] PanelListModel *inviteCodes() const { return m_inviteCodes; }
    [[nodiscard]] PanelListModel *trafficLog() const { return m_trafficLog; }

    // Each resolves to: a bool (succeeded) for init, login, registerAccount, sendEmailVerify,
    // resetPassword, importSubscribeToTarnix and updateSubscription; the answer map or null for
    // checkIn; null or the failure's text for resetTrafficPeriod; null for the rest.
    Q_INVOKABLE QCoro::QmlTask init();
    Q_INVOKABLE QCoro::QmlTask login(const QString &email, const QString &password);
    // An empty invitation code sends none.
    Q_INVOKABLE QCoro::QmlTask registerAccount(const QString &email, const QString &emailCode,
                                               const QString &inviteCode, const QString &password);
    Q_INVOKABLE QCoro::QmlTask sendEmailVerify(const QString &email);
    Q_INVOKABLE QCoro::QmlTask resetPassword(const QString &email, const QString &emailCode,
                                             const QString &newPassword);
    Q_INVOKABLE QCoro::QmlTask refreshUserData();
    Q_INVOKABLE QCoro::QmlTask loadNotices();
    Q_INVOKABLE QCoro::QmlTask fetchSiteConfig();
    Q_INVOKABLE QCoro::QmlTask checkIn();
    Q_INVOKABLE QCoro::QmlTask resetTrafficPeriod();
    Q_INVOKABLE QCoro::QmlTask logout();
    Q_INVOKABLE QCoro::QmlTask importSubscribeToTarnix(bool silent = false);
    Q_INVOKABLE QCoro::QmlTask updateSubscription();

Q_SIGNALS:
    void isInitializedChanged();
    void isLoadingChanged();
    void isLoggedInChanged();
    void subscribeChanged();
    void userInfoChanged();
    void siteConfigChanged();
    void brenvoConfigChanged();
    void errorChanged();
    void signedOutReasonChanged();
    void protectedStorageMissingChanged();
    void errorOutOfReachChanged();
    void refreshFailedChanged();

private:
    // Tells QML of each field that differs from the state it saw last.
    void follow();
    QCoro::Task<Expected<PanelListModel::Page>> loadPlans();
    QCoro::Task<Expected<PanelListModel::Page>> loadNoticeList();
    QCoro::Task<Expected<PanelListModel::Page>> loadOrders();
    QCoro::Task<Expected<PanelListModel::Page>> loadPaymentMethods();
    QCoro::Task<Expected<PanelListModel::Page>> loadInviteCodes();
    QCoro::Task<Expected<PanelListModel::Page>> loadTrafficLog();

    V2Board &m_board;
    V2BoardState m_seen;
    PanelListModel *m_plans;
    PanelListModel *m_notices;
    PanelListModel *m_orders;
    PanelListModel *m_paymentMethods;
    PanelListModel *m_inviteCodes;
    PanelListModel *m_trafficLog;
};

} // namespace ravik
