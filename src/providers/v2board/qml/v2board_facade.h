// SPDX-License-Identifier: GPL-3.0-or-later
// What QML reads of the sign-in state and the operations the sign-in and home screens start:
// one singleton over the process's V2Board, a property per field of the state (records as maps
// with the panel's keys) and one change signal. Operations run in the background; each ends
// with `finished(operation, result)`.
#pragma once

#include "providers/v2board/v2board.h"

#include <QQmlEngine>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace ravik {

class V2BoardFacade : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(V2Board)
    QML_SINGLETON

    Q_PROPERTY(bool isInitialized READ isInitialized NOTIFY stateChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY stateChanged)
    // Maps, or null while absent. The subscription leaves out its secrets (token, node
    // credential, download address).
    Q_PROPERTY(QVariant subscribe READ subscribe NOTIFY stateChanged)
    Q_PROPERTY(QVariant userInfo READ userInfo NOTIFY stateChanged)
    Q_PROPERTY(QVariantList plans READ plans NOTIFY stateChanged)
    Q_PROPERTY(QVariantList notices READ notices NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap siteConfig READ siteConfig NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap brenvoConfig READ brenvoConfig NOTIFY stateChanged)
    // The text of the last failure, or null.
    Q_PROPERTY(QVariant error READ error NOTIFY stateChanged)

public:
    explicit V2BoardFacade(V2Board &board, QObject *parent = nullptr);

    static V2BoardFacade *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    [[nodiscard]] bool isInitialized() const { return m_board.state().isInitialized; }
    [[nodiscard]] bool isLoading() const { return m_board.state().isLoading; }
    [[nodiscard]] bool isLoggedIn() const { return m_board.state().isLoggedIn; }
    [[nodiscard]] QVariant subscribe() const;
    [[nodiscard]] QVariant userInfo() const;
    [[nodiscard]] QVariantList plans() const;
    [[nodiscard]] QVariantList notices() const;
    [[nodiscard]] QVariantMap siteConfig() const;
    [[nodiscard]] QVariantMap brenvoConfig() const;
    [[nodiscard]] QVariant error() const;

    // `finished` gives: a bool for init, login, registerAccount, sendEmailVerify, resetPassword,
    // importSubscribeToTarnix and updateSubscription; the answer map or null for checkIn; null or
    // the failure's text for resetTrafficPeriod; null for the rest.
    Q_INVOKABLE void init();
    Q_INVOKABLE void login(const QString &email, const QString &password);
    // An empty invitation code sends none.
    Q_INVOKABLE void registerAccount(const QString &email, const QString &emailCode,
                                     const QString &inviteCode, const QString &password);
    Q_INVOKABLE void sendEmailVerify(const QString &email);
    Q_INVOKABLE void resetPassword(const QString &email, const QString &emailCode,
                                   const QString &newPassword);
    Q_INVOKABLE void refreshUserData();
    Q_INVOKABLE void loadNotices();
    Q_INVOKABLE void fetchSiteConfig();
    Q_INVOKABLE void checkIn();
    Q_INVOKABLE void resetTrafficPeriod();
    Q_INVOKABLE void logout();
    Q_INVOKABLE void importSubscribeToTarnix(bool silent = false);
    Q_INVOKABLE void updateSubscription();

Q_SIGNALS:
    void stateChanged();
    void finished(const QString &operation, const QVariant &result);

private:
    QCoro::Task<void> report(QString operation, QCoro::Task<bool> task);
    QCoro::Task<void> reportDone(QString operation, QCoro::Task<void> task);
    QCoro::Task<void> reportCheckIn();
    QCoro::Task<void> reportReset();

    V2Board &m_board;
};

} // namespace ravik
