// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pages/startup/startup_gate.h"

#include "account/v2board.h"
#include "foundation/first_frame.h"
#include "ui/services/view_services.h"

#include <QDebug>
#include <QFile>
#include <QPointer>

namespace ravik {

namespace {
const char *truth(bool value) {
    return value ? "true" : "false";
}
} // namespace

// The panel client reports one failure of its own: protected storage that cannot be asked for the
// token. The rest of its start (cached and remote configuration, endpoints) only leaves it not
// ready.
QCoro::Task<QString> V2BoardPanelGate::lostSignIn(QCoro::Task<QString> reading,
                                                  std::function<bool()> signInKept) {
    QString error = co_await reading;
    if (!error.isEmpty() && !(signInKept && signInKept())) {
        qDebug().noquote() << "[StartupPage] 受保护存储不可用，未保存过登录:" << error;
        error.clear();
    }
    co_return error;
}

std::function<bool()> V2BoardPanelGate::signInKept() const {
    if (!m_account)
        return {};
    // The sign-in state is asked only when protected storage failed, once the step has run.
    return [account = m_account] { return account().holdsCachedAccount(); };
}

QCoro::Task<QString> V2BoardPanelGate::loadTokenOnly() {
    return lostSignIn(m_requests.loadToken(), signInKept());
}

QCoro::Task<QString> V2BoardPanelGate::init() {
    return lostSignIn(m_requests.initPanel(), signInKept());
}

bool V2BoardPanelGate::likelyLoggedIn() const {
    return m_account && m_account().holdsCachedAccount();
}

QCoro::Task<void> V2BoardPanelGate::takeSignIn() {
    if (!m_account)
        co_return;
    auto taking = m_account().takeKeptSignIn();
    co_await taking;
}

bool V2BoardPanelGate::isReady() const {
    return m_requests.panelReady();
}

bool V2BoardPanelGate::isLoggedIn() const {
    return m_requests.tokenHeld();
}

namespace {
std::shared_ptr<PanelGate> registeredPanel() {
    const ViewServices &services = ViewServices::registered();
    if (services.startupPanel)
        return services.startupPanel;
    return std::make_shared<V2BoardPanelGate>(services.requests,
                                              [services]() -> V2Board & { return services.signIn(); });
}
} // namespace

StartupGate::StartupGate(QObject *parent)
    : QObject(parent)
    , m_panel(registeredPanel()) {}

StartupGate::~StartupGate() = default;

namespace {

const QString splashPath = QStringLiteral(":/assets/images/login.png");

bool &splashProviderInstalled() {
    static bool installed = false;
    return installed;
}

} // namespace

SplashImageProvider::SplashImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
    , m_prepared(std::async(std::launch::async, [] { return QImage(splashPath); })) {}

QImage SplashImageProvider::requestImage(const QString &, QSize *size, const QSize &requestedSize) {
    QImage image;
    {
        const std::lock_guard lock(m_mutex);
        if (m_prepared.valid())
            image = m_prepared.get();
    }
    if (image.isNull())
        image = QImage(splashPath);
    if (!image.isNull() && requestedSize.isValid() && requestedSize != image.size())
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (size)
        *size = image.size();
    return image;
}

void SplashImageProvider::install(QQmlEngine &engine, std::unique_ptr<SplashImageProvider> provider) {
    engine.addImageProvider(QStringLiteral("splash"), provider.release());
    splashProviderInstalled() = true;
}

QString StartupGate::splashImage() {
    if (!QFile::exists(splashPath))
        return {};
    return splashProviderInstalled() ? QStringLiteral("image://splash/login")
                                     : QStringLiteral("qrc") + splashPath;
}

QString StartupGate::initErrorBody(const QString &message) {
    return QStringLiteral("API 初始化遇到问题：\n") + message + QStringLiteral("\n\n你仍然可以尝试登录。");
}

void StartupGate::start() {
    if (m_started)
        return;
    m_started = true;
    // The splash is drawn first; the token read and the panel's requests come after it, before
    // the rest of the held work, which runs while they are answered.
    firstFrameGate().whenShown(
        this, [this] { QCoro::connect(checkLoginStatus(), this, [] {}); }, FirstFrameGate::Order::first);
}

void StartupGate::onLoginSuccess() {
    if (m_isLoggedIn)
        return;
    m_isLoggedIn = true;
    Q_EMIT changed();
}

QCoro::Task<void> StartupGate::checkLoginStatus() {
    // Debug output only; the token itself is never written.
    QPointer<StartupGate> self(this);
    std::shared_ptr<PanelGate> panel = m_panel;
    QString error;
    // A first guess, before protected storage is asked.
    Q_EMIT screenExpected(panel->likelyLoggedIn(), false);
    if (!self)
        co_return;
    auto loading = panel->loadTokenOnly();
    const QString loadError = co_await loading;
    if (!self)
        co_return;
    // The screen the token points to; the panel's answer below rarely changes it.
    Q_EMIT screenExpected(panel->isLoggedIn(), true);
    if (!self)
        co_return;
    if (!loadError.isEmpty()) {
        error = loadError;
    } else {
        qDebug().noquote() << "[StartupPage] isLoggedIn:" << truth(panel->isLoggedIn());
        qDebug().noquote() << "[StartupPage] 正在初始化 V2Board API...";
        auto initialising = panel->init();
        const QString initFailure = co_await initialising;
        if (!self)
            co_return;
        if (!initFailure.isEmpty())
            error = initFailure;
        else
            qDebug().noquote() << "[StartupPage] V2Board API 初始化完成，isReady:" << truth(panel->isReady());
    }
    if (!error.isEmpty())
        qDebug().noquote() << "[StartupPage] V2Board API 初始化失败:" << error;
    const bool decision = panel->isLoggedIn();
    qDebug().noquote() << "[StartupPage] 最终登录状态:" << truth(decision);
    // The home frame shows the sign-in screens while the sign-in state is signed out: the state
    // takes the token before the splash goes, so a kept sign-in never shows the welcome page.
    if (decision) {
        auto taking = panel->takeSignIn();
        co_await taking;
        if (!self)
            co_return;
    }
    m_isLoggedIn = m_isLoggedIn || decision;
    m_isLoading = false;
    Q_EMIT changed();
    if (!error.isEmpty())
        Q_EMIT initError(error);
}

} // namespace ravik
