// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/views/v2board/subscription/subscription_model.h"

#include "account/v2board.h"
#include "foundation/error_helper.h"
#include "foundation/models/record_variant.h"
#include "ui/services/remote_images.h"
#include "ui/services/view_services.h"

#include <QDateTime>
#include <QPointer>
#include <climits>

namespace ravik {

namespace {

// Gives QML its view of the signed-in account. Property reads are computed from the board's
// current state by the plain functions of the subscription namespace, and the board's stateChanged
// is passed on as changed so that bindings read again. The check-in, the reset and the renewal run
// as coroutines that resolve to a map whose "ok" tells success from failure. Popup notices are
// picked from the same state, with the ids already opened kept in a set that models share unless
// another is passed in.
QVariantMap outcome(bool ok, const QString &message) {
    return {{QStringLiteral("ok"), ok}, {QStringLiteral("message"), message}};
}

} // namespace

namespace {
SubscriptionModel::Services registeredSubscriptionServices() {
    const ViewServices &registered = ViewServices::registered();
    SubscriptionModel::Services services;
    services.board = &registered.signIn();
    services.requests = registered.requests;
    return services;
}
} // namespace

SubscriptionModel::SubscriptionModel(QObject *parent)
    : SubscriptionModel(registeredSubscriptionServices(), parent) {}

// The board and the shown set are held by reference, so whatever the caller passes in must outlive
// the model. The time zone is read once here and kept for the model's lifetime.
SubscriptionModel::SubscriptionModel(Services services, QObject *parent)
    : QObject(parent)
    , m_board(services.board ? *services.board : v2BoardProvider())
    , m_requests(std::move(services.requests))
    , m_clock(std::move(services.clock))
    , m_zone(services.zone.value_or(QTimeZone::systemTimeZone()))
    , m_shown(services.shownPopupNotices ? *services.shownPopupNotices : shownPopupNotices()) {
    connect(&m_board, &V2Board::stateChanged, this, &SubscriptionModel::changed);
}

// The local static is built on the first call and lasts until the process ends, so a model created
// later still knows which notices were opened.
QSet<qint64> &SubscriptionModel::shownPopupNotices() {
    static QSet<qint64> shown;
    return shown;
}

qint64 SubscriptionModel::now() const {
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

// Nothing is cached: each property read builds the whole card from the current state and clock, so
// the getters stay consistent with the board without any update step.
subscription::CardFacts SubscriptionModel::facts() const {
    const V2BoardState &state = m_board.state();
    return subscription::cardFacts(state.subscribe, state.userInfo, state.plans, now(), m_zone);
}

QString SubscriptionModel::planKind() const {
    switch (facts().plan.kind) {
    case subscription::PlanKind::named:
        return QStringLiteral("named");
    case subscription::PlanKind::unknown:
        return QStringLiteral("unknown");
    case subscription::PlanKind::none:
        break;
    }
    return QStringLiteral("none");
}

double SubscriptionModel::balance() const {
    const std::optional<V2BoardUserInfo> &info = m_board.state().userInfo;
    return info ? double(info->balance) : 0.0;
}

// The flag counts only while signed in; after a sign-out a leftover failure is not reported.
bool SubscriptionModel::refreshFailed() const {
    const V2BoardState &state = m_board.state();
    return state.isLoggedIn && state.refreshFailed;
}

QCoro::QmlTask SubscriptionModel::checkIn() {
    return runCheckIn();
}

QCoro::Task<QVariant> SubscriptionModel::runCheckIn() {
    // The model may be destroyed while the answer is awaited, so it is reached through this
    // guarded pointer afterwards.
    QPointer<SubscriptionModel> self(this);
    auto checking = m_board.checkIn();
    const std::optional<Json> answer = co_await checking;
    if (!self)
        co_return QVariant();
    // No answer means the check-in failed; its reason is then read from the board's state, with a
    // fixed text when none is there.
    if (!answer) {
        const std::optional<QString> &error = self->m_board.state().error;
        co_return outcome(false, error ? *error : QStringLiteral("签到失败"));
    }
    const Expected<QString> message = subscription::checkInMessage(*answer);
    // An answer that arrived can still be unreadable, for example with a "message" that is not
    // text; that counts as a failure too.
    if (!message)
        co_return outcome(false, ErrorHelper::getFriendlyMessage(message.error()));
    co_return outcome(true, *message);
}

// runReset does not repeat this test, so the caller has to ask here before starting a reset.
QString SubscriptionModel::resetRefusal() const {
    return subscription::resetRefusal(m_board.state().subscribe).value_or(QString());
}

QCoro::QmlTask SubscriptionModel::resetTrafficPeriod() {
    return runReset();
}

QCoro::Task<QVariant> SubscriptionModel::runReset() {
    auto resetting = m_board.resetTrafficPeriod();
    // Nothing of the model is touched after this wait, so no guarded pointer is needed here,
    // unlike in runCheckIn.
    const V2BoardResult<void> result = co_await resetting;
    if (result)
        co_return outcome(true, QStringLiteral("流量周期已重置"));
    const V2BoardError &error = result.error();
    co_return outcome(false, subscription::resetFailureText(error.toText(), error.userText()));
}

QVariant SubscriptionModel::renewPlanId() const {
    const V2BoardState &state = m_board.state();
    const std::optional<qint64> id = subscription::renewPlanId(state.subscribe, state.userInfo);
    // A double is a plain number in QML; loadRenewal takes it back as a double and turns it into
    // an integer again.
    return id ? QVariant(double(*id)) : QVariant();
}

QCoro::QmlTask SubscriptionModel::loadRenewal(double planId) {
    return runLoadRenewal(qint64(planId));
}

QCoro::Task<QVariant> SubscriptionModel::runLoadRenewal(qint64 planId) {
    // Both requests run at once.
    auto fetchingPlans = m_requests.getPlans();
    auto fetchingMethods = m_requests.getPaymentMethods();
    // Both answers are awaited before either is judged, so a failed plan request does not cut the
    // other one short.
    const V2BoardResult<QList<V2BoardPlan>> plans = co_await fetchingPlans;
    const V2BoardResult<QList<PaymentMethod>> methods = co_await fetchingMethods;
    QVariantMap result{{QStringLiteral("ok"), false}};
    // A failure resolves to a map with "ok" alone, so "plan" and "paymentMethods" may be read only
    // after "ok" is seen to be true.
    if (!plans || !methods)
        co_return result;
    const std::optional<qsizetype> at = subscription::renewPlanIndex(*plans, planId);
    if (!at)
        co_return result;
    result.insert(QStringLiteral("ok"), true);
    result.insert(QStringLiteral("plan"), toQml(plans->at(*at)));
    result.insert(QStringLiteral("paymentMethods"), toQml(*methods));
    co_return result;
}

QVariant SubscriptionModel::expiryReminder() const {
    const std::optional<V2BoardSubscribe> &subscribe = m_board.state().subscribe;
    if (!subscribe)
        return QVariant();
    const subscription::Reminder reminder = subscription::reminderFor(*subscribe, now(), m_zone);
    // Indexed by the enum's value, so the order must match ReminderKind: expired is 2 and gives
    // "expired". A new kind needs its text at the same position.
    static const char *const kinds[] = {"none", "trafficUsedUp", "expired", "expiring"};
    return QVariantMap{{QStringLiteral("kind"), QLatin1String(kinds[int(reminder.kind)])},
                       {QStringLiteral("days"), double(reminder.days)},
                       {QStringLiteral("date"), reminder.date}};
}

QVariant SubscriptionModel::takePopupNotice() {
    const QList<V2BoardNotice> &notices = m_board.state().notices;
    // This call changes the shared set: with two unseen popup notices, the first call returns one,
    // the second call the other, and a third returns null.
    const std::optional<qsizetype> at = subscription::takePopupNotice(notices, m_shown);
    return at ? toQml(notices.at(*at)) : QVariant();
}

int SubscriptionModel::clampNoticeIndex(int index, int length) {
    // The index is clamped into a list whose length came in as an int, so narrowing the result
    // loses nothing.
    return int(subscription::clampNoticeIndex(index, length));
}

int SubscriptionModel::swipeNoticeIndex(int index, int length, double velocity) {
    return int(subscription::swipeNoticeIndex(index, length, velocity));
}

bool SubscriptionModel::noticeIsRich(const QString &markdown) {
    return subscription::noticeFitsRichText(markdown);
}

QString SubscriptionModel::noticePlainText(const QString &markdown) {
    return subscription::noticePlainText(markdown);
}

QString SubscriptionModel::noticeHtml(const QString &markdown, const QFont &font,
                                      const QColor &linkColor) const {
    // The notice's pictures load through the engine's provider of remote pictures.
    RemoteImages::installIn(qmlEngine(this));
    // The line height is 160 percent, that is 1.6 times the normal one.
    return subscription::noticeHtml(markdown, 160, font, linkColor);
}

} // namespace ravik
