// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/fake_shell.h"

#include <stdexcept>

namespace ravik::fakes {

QCoro::Task<> FakeWindow::init() {
    calls << QStringLiteral("init");
    co_return;
}

QCoro::Task<> FakeWindow::show() {
    calls << QStringLiteral("show");
    visible = true;
    co_return;
}

QCoro::Task<> FakeWindow::hide() {
    calls << QStringLiteral("hide");
    visible = false;
    co_return;
}

QCoro::Task<> FakeWindow::close() {
    calls << QStringLiteral("close");
    co_return;
}

QCoro::Task<bool> FakeWindow::isVisible() {
    calls << QStringLiteral("isVisible");
    co_return visible;
}

QCoro::Task<> FakeTray::update(TrayState state) {
    updates << state;
    co_return;
}

QCoro::Task<QString> FakeAutoLaunch::updateStatus(bool isAutoLaunch) {
    wished << isAutoLaunch;
    co_return QString();
}

QCoro::Task<> FakeLinkManager::initAppLinksListen(InstallConfig callback) {
    ++listens;
    installConfig = std::move(callback);
    co_return;
}

QCoro::Task<std::optional<bool>> FakeProxyPlugin::startProxy(qint64 port, QStringList bypassDomain) {
    // Port 7890 with "a" and "b" is recorded as "StartProxy 7890 a,b".
    calls.append(QStringLiteral("StartProxy %1 %2").arg(port).arg(bypassDomain.join(u',')));
    co_return answer;
}

QCoro::Task<std::optional<bool>> FakeProxyPlugin::stopProxy() {
    ++stops;
    calls.append(QStringLiteral("StopProxy"));
    co_return answer;
}

void FakeMessages::message(const QString &text, std::optional<MessageAction> action, MessageTopic topic) {
    shown << Shown{text, std::move(action), topic};
}

QCoro::Task<Expected<std::optional<QVariant>>> FakeMessages::showCommonDialog(CommonDialog dialog,
                                                                              bool dismissible) {
    dialogs << Asked{dialog, dismissible};
    using Out = Expected<std::optional<QVariant>>;
    // With no button chosen the dialog succeeds with an empty result. Otherwise press is an index
    // into the actions: with two of them, 0 and 1 return that action's value, while 2 or a
    // negative number is an error.
    if (!press)
        co_return Out(std::optional<QVariant>());
    if (*press < 0 || *press >= dialog.actions.size())
        co_return unexpected(QStringLiteral("no such button"));
    co_return Out(std::optional<QVariant>(dialog.actions.at(*press).value));
}

QCoro::Task<std::optional<CorePalette>> FakeAppearance::corePalette() {
    co_return palette;
}

QCoro::Task<std::optional<quint32>> FakeAppearance::accentColor() {
    // The throw surfaces when the caller awaits the task, unlike an unset accent, which is an
    // ordinary empty answer.
    if (accentFails)
        throw std::runtime_error("no accent colour service");
    co_return accent;
}

namespace {

template<class Fake, class Service>
Fake *put(std::unique_ptr<Service> &slot) {
    auto fake = std::make_unique<Fake>();
    // The pointer is taken before the move, which leaves the local one null. Moving the owner does
    // not move the object, so the address stays good.
    Fake *held = fake.get();
    slot = std::move(fake);
    return held;
}

} // namespace

// The returned pointers own nothing: the fakes belong to the services passed to setShell(), and
// the pointers are valid only while those live.
FakeShell FakeShell::install() {
    FakeShell fakes;
    Shell services;
    fakes.window = put<FakeWindow>(services.window);
    fakes.tray = put<FakeTray>(services.tray);
    fakes.autoLaunch = put<FakeAutoLaunch>(services.autoLaunch);
    fakes.linkManager = put<FakeLinkManager>(services.linkManager);
    fakes.proxy = put<FakeProxyPlugin>(services.proxy);
    fakes.messages = put<FakeMessages>(services.messages);
    fakes.appearance = put<FakeAppearance>(services.appearance);
    setShell(std::move(services));
    return fakes;
}

} // namespace ravik::fakes
