// SPDX-License-Identifier: GPL-3.0-or-later
// The start page's sign-in gate: loads the panel token, initialises the panel client and then
// decides between the home frame and the sign-in screens, keeping an initialisation error for
// the page's dialog.
#pragma once

#include "account/account_requests.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>

namespace ravik {

class V2Board;

// What the gate asks of the panel client; a step gives its error text, "" when it went well.
class PanelGate {
public:
    virtual ~PanelGate() = default;
    virtual QCoro::Task<QString> loadTokenOnly() = 0;
    virtual QCoro::Task<QString> init() = 0;
    [[nodiscard]] virtual bool isReady() const = 0;
    [[nodiscard]] virtual bool isLoggedIn() const = 0;
    // Before the token is read: whether a sign-in is likely kept (only a guess, to prepare the
    // screen that will probably follow).
    [[nodiscard]] virtual bool likelyLoggedIn() const { return false; }
    // The start goes on signed in: the sign-in state the screens watch takes the token read, so
    // that the first screen after the splash is the signed-in one.
    virtual QCoro::Task<void> takeSignIn() { co_return; }
};

// The panel, through the account's requests, and the sign-in state `account` (none: the start
// touches no sign-in state). Its steps fail only when protected storage cannot be asked for the
// token and the sign-in state holds the account of a sign-in kept: a machine without a keychain
// that never signed in starts quietly, and the sign-in screen explains the keychain. An
// unreachable panel leaves it not ready.
class V2BoardPanelGate : public PanelGate {
public:
    explicit V2BoardPanelGate(AccountRequests requests, std::function<V2Board &()> account = {})
        : m_requests(std::move(requests))
        , m_account(std::move(account)) {}
    QCoro::Task<QString> loadTokenOnly() override;
    QCoro::Task<QString> init() override;
    [[nodiscard]] bool isReady() const override;
    [[nodiscard]] bool isLoggedIn() const override;
    [[nodiscard]] bool likelyLoggedIn() const override;
    QCoro::Task<void> takeSignIn() override;

private:
    // A read's failure, kept only when it cost a sign-in.
    static QCoro::Task<QString> lostSignIn(QCoro::Task<QString> reading, std::function<bool()> signInKept);
    [[nodiscard]] std::function<bool()> signInKept() const;

    AccountRequests m_requests;
    std::function<V2Board &()> m_account;
};

// The pictures the start shows first, decoded on worker threads from the moment the provider is
// made while the window's QML loads, and handed to the pages by the engine's "splash" image
// provider: "login" (the splash's picture, which the welcome page's artwork is too) and
// "wordmark" (the welcome page's). The splash's first frame still shows its picture, and the
// welcome page, made behind the splash, decodes nothing on the window's thread. The provider keeps
// what it decoded until the start page has chosen its screen (`letGo`); a later request decodes
// on the spot. A picture that is missing or broken comes as a null image.
class SplashImageProvider : public QQuickImageProvider {
public:
    SplashImageProvider();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // Hands the provider to `engine` and points the start pages at it.
    static void install(QQmlEngine &engine, std::unique_ptr<SplashImageProvider> provider);
    // Lets go of the pictures the installed provider decoded ahead.
    static void letGo();
    // The address of the start picture `id` ("login", "wordmark"): the provider's once one is
    // installed, the packaged file's otherwise; "" when the package has no such picture.
    [[nodiscard]] static QString address(const QString &id);

    struct Prepared {
        std::mutex mutex;
        std::map<QString, std::shared_future<QImage>> pictures; // by id
    };

private:
    std::shared_ptr<Prepared> m_prepared;
};

// The start pictures' addresses, for the pages (see SplashImageProvider).
class StartPictures : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE [[nodiscard]] static QString address(const QString &id) {
        return SplashImageProvider::address(id);
    }
};

class StartupGate : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY changed)
    // The splash image when the package has one, else "" (the page shows its fallback icon);
    // the splash provider's address once one is installed.
    Q_PROPERTY(QString splashImage READ splashImage CONSTANT)

public:
    // Asks the panel the registered services name (their startup panel, else their requests).
    explicit StartupGate(QObject *parent = nullptr);
    ~StartupGate() override;

    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] bool isLoggedIn() const { return m_isLoggedIn; }
    [[nodiscard]] static QString splashImage();

    // Starts the check once; the result comes with `changed`, an error with `initError`.
    Q_INVOKABLE void start();
    // The sign-in screens report a successful sign-in.
    Q_INVOKABLE void onLoginSuccess();
    // The dialog's body for an error text.
    Q_INVOKABLE [[nodiscard]] static QString initErrorBody(const QString &message);

Q_SIGNALS:
    void changed();
    void initError(const QString &message);
    // The screen the account kept points to (the home frame when `isLoggedIn`, else the sign-in
    // screens), said by `start` before the splash's first frame, so that it can be compiled beside
    // that frame.
    void screenLikely(bool isLoggedIn);
    // The screen that will most likely follow the splash. Said once protected storage has been
    // asked for the token (the account kept's guess) and again once the token has been read
    // (`tokenRead`), before the panel is asked.
    void screenExpected(bool isLoggedIn, bool tokenRead);

private:
    QCoro::Task<void> checkLoginStatus();

    std::shared_ptr<PanelGate> m_panel;
    bool m_isLoading = true;
    bool m_isLoggedIn = false;
    bool m_started = false;
};

} // namespace ravik
