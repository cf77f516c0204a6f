// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/v2board/qml/v2board_facade.h"

#include <QJsonDocument>
#include <QPointer>

namespace ravik {

namespace {

// A task nobody awaits runs on and frees itself when done.
template<class T>
void detach(QCoro::Task<T> task) {
    Q_UNUSED(task)
}

// Wraps the value in a one-element array, because not every Qt 6 JSON parser takes a bare scalar
// at the top level. So 5 is written as "[5]", parsed to a list holding 5, and its first element is
// returned; an array [1,2] becomes [[1,2]] and comes back whole.
QVariant toVariant(const Json &value) {
    Json wrapper = Json::array();
    wrapper.push_back(value);
    // The replace handler turns invalid UTF-8 into replacement characters; the default one would
    // throw from inside a property read.
    const QByteArray text =
        QByteArray::fromStdString(wrapper.dump(-1, ' ', false, Json::error_handler_t::replace));
    const QVariantList list = QJsonDocument::fromJson(text).toVariant().toList();
    // Text that fails to parse gives an empty list, and so an invalid QVariant.
    return list.isEmpty() ? QVariant() : list.first();
}

// Converts the records anew on each call, in their stored order, so changes QML makes to the list
// don't reach the state.
template<class T>
QVariantList listOf(const QList<T> &records) {
    QVariantList list;
    list.reserve(records.size());
    for (const T &record : records)
        list.append(toVariant(record.toJson()));
    return list;
}

} // namespace

V2BoardFacade::V2BoardFacade(V2Board &board, QObject *parent)
    : QObject(parent)
    , m_board(board) {
    // One signal serves as the notifier of each property, so a single change makes QML read all
    // bound properties again.
    connect(&m_board, &V2Board::stateChanged, this, &V2BoardFacade::stateChanged);
}

V2BoardFacade *V2BoardFacade::create(QQmlEngine *, QJSEngine *) {
    // Built on the first call only; a later call, even from another engine, gets the same object.
    static auto *instance = new V2BoardFacade(v2BoardProvider());
    // Lives as long as the process's sign-in state; QML must never delete it.
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

QVariant V2BoardFacade::subscribe() const {
    const std::optional<V2BoardSubscribe> &subscribe = m_board.state().subscribe;
    if (!subscribe)
        return {};
    // This is a copy, so erasing keys leaves the board's own subscription intact. Whatever else
    // toJson writes reaches QML, so a new secret field must be added to the list below.
    Json json = subscribe->toJson();
    for (const char *secret : {"token", "uuid", "subscribe_url"})
        json.erase(secret);
    return toVariant(json);
}

QVariant V2BoardFacade::userInfo() const {
    const std::optional<V2BoardUserInfo> &info = m_board.state().userInfo;
    return info ? toVariant(info->toJson()) : QVariant();
}

QVariantList V2BoardFacade::plans() const {
    return listOf(m_board.state().plans);
}

QVariantList V2BoardFacade::notices() const {
    return listOf(m_board.state().notices);
}

// A value that isn't a JSON object becomes an empty map here, not null.
QVariantMap V2BoardFacade::siteConfig() const {
    return toVariant(m_board.state().siteConfig).toMap();
}

QVariantMap V2BoardFacade::brenvoConfig() const {
    return toVariant(m_board.state().brenvoConfig).toMap();
}

QVariant V2BoardFacade::error() const {
    const std::optional<QString> &error = m_board.state().error;
    return error ? QVariant(*error) : QVariant();
}

// Both parameters are taken by value so that they live in the coroutine frame: the caller has
// returned by the time a suspended task resumes.
QCoro::Task<void> V2BoardFacade::report(QString operation, QCoro::Task<bool> task) {
    // The facade may be destroyed during the await; the pointer then reads null and the signal is
    // skipped.
    QPointer<V2BoardFacade> self(this);
    const bool result = co_await task;
    if (self)
        Q_EMIT self->finished(operation, result);
}

// A void task carries no outcome, so the null result says that the operation ended, not that it
// succeeded.
QCoro::Task<void> V2BoardFacade::reportDone(QString operation, QCoro::Task<void> task) {
    QPointer<V2BoardFacade> self(this);
    co_await task;
    if (self)
        Q_EMIT self->finished(operation, QVariant());
}

QCoro::Task<void> V2BoardFacade::reportCheckIn() {
    QPointer<V2BoardFacade> self(this);
    auto checking = m_board.checkIn();
    const std::optional<Json> answer = co_await checking;
    if (self)
        Q_EMIT self->finished(QStringLiteral("checkIn"), answer ? toVariant(*answer) : QVariant());
}

// Null means success here and a text means failure, the reverse of what a truth test in QML
// suggests.
QCoro::Task<void> V2BoardFacade::reportReset() {
    QPointer<V2BoardFacade> self(this);
    auto resetting = m_board.resetTrafficPeriod();
    const V2BoardResult<void> result = co_await resetting;
    if (self)
        Q_EMIT self->finished(QStringLiteral("resetTrafficPeriod"),
                              result ? QVariant() : QVariant(V2Board::_parseError(result.error())));
}

// The operation name is the only thing that ties `finished` to a call, so two overlapping calls of
// the same operation can't be told apart by it.
void V2BoardFacade::init() {
    detach(report(QStringLiteral("init"), m_board.init()));
}
void V2BoardFacade::login(const QString &email, const QString &password) {
    detach(report(QStringLiteral("login"), m_board.login(email, password)));
}
void V2BoardFacade::registerAccount(const QString &email, const QString &emailCode, const QString &inviteCode,
                                    const QString &password) {
    // "" becomes nullopt, while "ABC" is passed on as it is.
    const std::optional<QString> invite =
        inviteCode.isEmpty() ? std::nullopt : std::optional<QString>(inviteCode);
    detach(report(QStringLiteral("registerAccount"),
                  m_board.registerAccount(email, emailCode, invite, password)));
}
void V2BoardFacade::sendEmailVerify(const QString &email) {
    detach(report(QStringLiteral("sendEmailVerify"), m_board.sendEmailVerify(email)));
}
void V2BoardFacade::resetPassword(const QString &email, const QString &emailCode,
                                  const QString &newPassword) {
    detach(report(QStringLiteral("resetPassword"), m_board.resetPassword(email, emailCode, newPassword)));
}
void V2BoardFacade::refreshUserData() {
    detach(reportDone(QStringLiteral("refreshUserData"), m_board.refreshUserData()));
}
void V2BoardFacade::loadNotices() {
    detach(reportDone(QStringLiteral("loadNotices"), m_board.loadNotices()));
}
void V2BoardFacade::fetchSiteConfig() {
    detach(reportDone(QStringLiteral("fetchSiteConfig"), m_board.fetchSiteConfig()));
}
// Needs its own coroutine, since the optional JSON answer fits neither the bool nor the void
// reporter.
void V2BoardFacade::checkIn() {
    detach(reportCheckIn());
}
void V2BoardFacade::resetTrafficPeriod() {
    detach(reportReset());
}
void V2BoardFacade::logout() {
    detach(reportDone(QStringLiteral("logout"), m_board.logout()));
}
// `silent` goes to the board only; `finished` is emitted either way.
void V2BoardFacade::importSubscribeToTarnix(bool silent) {
    detach(report(QStringLiteral("importSubscribeToTarnix"), m_board.importSubscribeToTarnix(silent)));
}
void V2BoardFacade::updateSubscription() {
    detach(report(QStringLiteral("updateSubscription"), m_board.updateSubscription()));
}

} // namespace ravik
