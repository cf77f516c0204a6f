// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pages/startup/startup_gate.h"

#include "account/v2board.h"
#include "foundation/first_frame.h"
#include "ui/services/view_services.h"

#include <QDebug>
#include <QFile>
#include <QPointer>
#include <optional>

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

// The start pictures' packaged files, by id.
QString picturePath(const QString &id) {
    if (id == u"login")
        return QStringLiteral(":/assets/images/login.png");
    if (id == u"wordmark")
        return QStringLiteral(":/assets/images/loginzi.png");
    return {};
}

// The installed provider's pictures; gone with the engine that owns it, and with them the
// provider's addresses.
std::weak_ptr<SplashImageProvider::Prepared> &installedPictures() {
    static std::weak_ptr<SplashImageProvider::Prepared> pictures;
    return pictures;
}

} // namespace

SplashImageProvider::SplashImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
    , m_prepared(std::make_shared<Prepared>()) {
    for (const char *id : {"login", "wordmark"}) {
        const QString name = QString::fromLatin1(id);
        m_prepared->pictures.emplace(name, std::async(std::launch::async, [path = picturePath(name)] {
                                               return QImage(path);
                                           }).share());
    }
}

QImage SplashImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize) {
    std::shared_future<QImage> prepared;
    {
        const std::lock_guard lock(m_prepared->mutex);
        const auto found = m_prepared->pictures.find(id);
        if (found != m_prepared->pictures.end())
            prepared = found->second;
    }
    QImage image = prepared.valid() ? prepared.get() : QImage();
    if (image.isNull()) {
        const QString path = picturePath(id);
        if (!path.isEmpty())
            image = QImage(path);
    }
    if (!image.isNull() && requestedSize.isValid() && requestedSize != image.size())
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (size)
        *size = image.size();
    return image;
}

void SplashImageProvider::install(QQmlEngine &engine, std::unique_ptr<SplashImageProvider> provider) {
    installedPictures() = provider->m_prepared;
    engine.addImageProvider(QStringLiteral("splash"), provider.release());
}

void SplashImageProvider::letGo() {
    const std::shared_ptr<Prepared> prepared = installedPictures().lock();
    if (!prepared)
        return;
    std::map<QString, std::shared_future<QImage>> pictures;
    {
        const std::lock_guard lock(prepared->mutex);
        pictures.swap(prepared->pictures);
    }
    // Here the last hold on each goes; one still being decoded (long done in any start) is waited
    // for, as its decoding cannot be stopped.
}

QString SplashImageProvider::address(const QString &id) {
    const QString path = picturePath(id);
    if (path.isEmpty() || !QFile::exists(path))
        return {};
    return installedPictures().expired() ? QStringLiteral("qrc") + path
                                         : QStringLiteral("image://splash/") + id;
}

QString StartupGate::splashImage() {
    return SplashImageProvider::address(QStringLiteral("login"));
}

QString StartupGate::initErrorBody(const QString &message) {
    return QStringLiteral("API 初始化遇到问题：\n") + message + QStringLiteral("\n\n你仍然可以尝试登录。");
}

void StartupGate::start() {
    if (m_started)
        return;
    m_started = true;
    Q_EMIT screenLikely(m_panel->likelyLoggedIn());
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
    // The panel is asked first, so that its requests are under way while the screen the token
    // points to is made; its answer rarely changes that screen.
    std::optional<QCoro::Task<QString>> initialising;
    if (loadError.isEmpty()) {
        qDebug().noquote() << "[StartupPage] isLoggedIn:" << truth(panel->isLoggedIn());
        qDebug().noquote() << "[StartupPage] 正在初始化 V2Board API...";
        initialising.emplace(panel->init());
    }
    Q_EMIT screenExpected(panel->isLoggedIn(), true);
    if (!self)
        co_return;
    if (!initialising) {
        error = loadError;
    } else {
        const QString initFailure = co_await *initialising;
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
    // The chosen screen has been made, with the start pictures it shows.
    SplashImageProvider::letGo();
    if (!error.isEmpty())
        Q_EMIT initError(error);
}

} // namespace ravik
