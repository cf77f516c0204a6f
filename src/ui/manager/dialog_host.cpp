// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/manager/dialog_host.h"

#include "ui/manager/status_manager_state.h"

#include <QCoroSignal>

namespace ravik {

namespace {
// The QPointer turns null by itself once the host is destroyed.
QPointer<DialogHost> &host() {
    static QPointer<DialogHost> instance;
    return instance;
}
} // namespace

DialogRequest::DialogRequest(CommonDialog dialog, bool dismissible, QObject *parent)
    : QObject(parent)
    , m_dialog(std::move(dialog))
    , m_dismissible(dismissible) {}

QVariantList DialogRequest::actions() const {
    QVariantList out;
    for (const DialogAction &action : m_dialog.actions)
        out.append(
            QVariantMap{{QStringLiteral("label"), action.label}, {QStringLiteral("value"), action.value}});
    return out;
}

void DialogRequest::choose(int index) {
    // An index outside the actions leaves the dialog open and unanswered.
    if (index < 0 || index >= m_dialog.actions.size())
        return;
    finish(m_dialog.actions.at(index).value);
}

void DialogRequest::dismiss() {
    finish(std::nullopt);
}

void DialogRequest::finish(std::optional<QVariant> value) {
    if (m_done)
        return;
    // Set before the signal, so a slot that calls choose() or dismiss() again ends nothing twice:
    // the first answer stands.
    m_done = true;
    Q_EMIT finished(value);
}

DialogHost::DialogHost(QObject *parent)
    : QObject(parent) {
    host() = this;
}

DialogHost::~DialogHost() {
    // With two hosts the newer one is registered; the older one's end must not clear it.
    if (host() == this)
        host() = nullptr;
}

DialogHost *DialogHost::current() {
    return host().data();
}

bool DialogHost::open(DialogRequest *request) {
    // With no listener the signal would be lost and the caller would wait for an answer that
    // cannot come.
    if (!isSignalConnected(QMetaMethod::fromSignal(&DialogHost::openRequested)))
        return false;
    Q_EMIT openRequested(request);
    return true;
}

bool UiMessages::hasContext() const {
    return StatusManagerState::current() != nullptr || DialogHost::current() != nullptr;
}

void UiMessages::message(const QString &text, std::optional<MessageAction> action, MessageTopic topic) {
    if (StatusManagerState *state = StatusManagerState::current())
        state->message(text, std::move(action), topic);
}

QCoro::Task<Expected<std::optional<QVariant>>> UiMessages::showCommonDialog(CommonDialog dialog,
                                                                            bool dismissible) {
    DialogHost *dialogs = DialogHost::current();
    if (!dialogs)
        co_return unexpected(QStringLiteral("the window shows no dialogs yet"));
    auto *request = new DialogRequest(std::move(dialog), dismissible);
    // The request has no parent, so it is kept from the QML engine's garbage collector; this
    // coroutine deletes it.
    QJSEngine::setObjectOwnership(request, QJSEngine::CppOwnership);
    QPointer<DialogRequest> guard(request);
    // The outer optional tells whether the dialog has ended, the inner one whether it ended with a
    // value: a dismissal is a set outer holding an empty inner.
    std::optional<std::optional<QVariant>> result;
    // Connected before the request is opened, since a slot may answer while open() is still
    // running.
    QObject::connect(request, &DialogRequest::finished, request,
                     [&result](const std::optional<QVariant> &value) { result = value; });
    if (!dialogs->open(request)) {
        delete request;
        co_return unexpected(QStringLiteral("the window shows no dialogs yet"));
    }
    // Waiting after such an early answer would never end, as finished is emitted once.
    if (!result) {
        auto closing = qCoro(request, &DialogRequest::finished);
        const auto closed = co_await closing;
        if (!result)
            result = closed;
    }
    // This may be running inside the request's own finished signal, so deletion is left to the
    // event loop.
    if (guard)
        guard->deleteLater();
    co_return *result;
}

} // namespace ravik
