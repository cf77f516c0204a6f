// SPDX-License-Identifier: GPL-3.0-or-later
#include "account/qml/v2board_facade.h"

#include "foundation/models/record_variant.h"

#include <QCoro/QCoroQml>
#include <QPointer>

namespace ravik {

namespace {

QString userText(const V2BoardError &error) {
    return V2Board::_parseError(error);
}

// The task is taken by value so that it lives in this coroutine's frame for the whole wait. No
// answer becomes an empty QVariant, which is how QML tells it from an answer.
QCoro::Task<QVariant> checkInResult(QCoro::Task<std::optional<Json>> checking) {
    const std::optional<Json> answer = co_await checking;
    co_return answer ? toQml(*answer) : QVariant();
}

// The sense is the reverse of the bool operations: an empty QVariant means success and a text
// means failure, so QML must not read a truthy result as success.
QCoro::Task<QVariant> resetResult(QCoro::Task<V2BoardResult<void>> resetting) {
    const V2BoardResult<void> result = co_await resetting;
    co_return result ? QVariant() : QVariant(userText(result.error()));
}

QString idKey(qint64 id) {
    return QString::number(id);
}

} // namespace

// m_seen is declared before the models and so is filled before them. The loaders capture `this`
// unguarded, which holds because the models are children of the facade and go with it.
V2BoardFacade::V2BoardFacade(V2Board &board, QObject *parent)
    : QObject(parent)
    , m_board(board)
    , m_seen(board.state())
    , m_plans(new PanelListModel(
          qmlFieldNames<V2BoardPlan>(), [this] { return loadPlans(); }, this))
    , m_notices(new PanelListModel(
          qmlFieldNames<V2BoardNotice>(), [this] { return loadNoticeList(); }, this))
    , m_orders(new PanelListModel(
          qmlFieldNames<V2BoardOrder>(), [this] { return loadOrders(); }, this))
    , m_paymentMethods(new PanelListModel(
          qmlFieldNames<PaymentMethod>(), [this] { return loadPaymentMethods(); }, this))
    , m_inviteCodes(new PanelListModel(
          camelRoles({"id", "user_id", "code", "status", "pv", "created_at", "updated_at"}),
          [this] { return loadInviteCodes(); }, this))
    , m_trafficLog(new PanelListModel(
          camelRoles({"u", "d", "record_at", "user_id", "server_rate"}), [this] { return loadTrafficLog(); },
          this)) {
    connect(&m_board, &V2Board::stateChanged, this, &V2BoardFacade::follow);
    // follow() replaces a list only when it differs from m_seen, so plans and notices already in
    // the state at construction would stay unseen without this first fill.
    m_plans->setPage(PanelListModel::pageOf(m_seen.plans, [](const V2BoardPlan &p) { return idKey(p.id); }));
    m_notices->setPage(
        PanelListModel::pageOf(m_seen.notices, [](const V2BoardNotice &n) { return idKey(n.id); }));
}

V2BoardFacade *V2BoardFacade::create(QQmlEngine *, QJSEngine *) {
    // The static local runs this once, so later calls get the same object and the engine arguments
    // are not needed. The task types are registered before QML can receive a task from it.
    static auto *instance = [] {
        QCoro::Qml::registerTypes();
        return new V2BoardFacade(v2BoardProvider());
    }();
    // Lives as long as the process's sign-in state; QML must never delete it.
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

void V2BoardFacade::follow() {
    const V2BoardState previous = m_seen;
    // Stored before the first signal: a handler that changes the board can bring control back
    // here, and that inner run must compare with this state, not with the older one.
    m_seen = m_board.state();
    // A reference to m_seen, not a copy, so after such an inner run the remaining comparisons use
    // the newest state against this run's own `previous`.
    const V2BoardState &now = m_seen;
    // The model pointers are CONSTANT properties and the models keep their own rows, so a changed
    // list is pushed into its model instead of being announced by a signal here.
    if (now.plans != previous.plans)
        m_plans->setPage(PanelListModel::pageOf(now.plans, [](const V2BoardPlan &p) { return idKey(p.id); }));
    if (now.notices != previous.notices)
        m_notices->setPage(
            PanelListModel::pageOf(now.notices, [](const V2BoardNotice &n) { return idKey(n.id); }));
    if (now.isInitialized != previous.isInitialized)
        Q_EMIT isInitializedChanged();
    if (now.isLoading != previous.isLoading)
        Q_EMIT isLoadingChanged();
    if (now.isLoggedIn != previous.isLoggedIn)
        Q_EMIT isLoggedInChanged();
    if (now.subscribe != previous.subscribe)
        Q_EMIT subscribeChanged();
    if (now.userInfo != previous.userInfo)
        Q_EMIT userInfoChanged();
    if (now.siteConfig != previous.siteConfig)
        Q_EMIT siteConfigChanged();
    if (now.brenvoConfig != previous.brenvoConfig)
        Q_EMIT brenvoConfigChanged();
    if (now.error != previous.error)
        Q_EMIT errorChanged();
    if (now.signedOutReason != previous.signedOutReason)
        Q_EMIT signedOutReasonChanged();
    if (now.protectedStorageMissing != previous.protectedStorageMissing)
        Q_EMIT protectedStorageMissingChanged();
    if (now.errorOutOfReach != previous.errorOutOfReach)
        Q_EMIT errorOutOfReachChanged();
    if (now.refreshFailed != previous.refreshFailed)
        Q_EMIT refreshFailedChanged();
}

// The getters read the board directly, not m_seen, so a read between a change and follow() already
// gives the new value.
QVariant V2BoardFacade::subscribe() const {
    return toQml(m_board.state().subscribe);
}

QVariant V2BoardFacade::userInfo() const {
    return toQml(m_board.state().userInfo);
}

// toMap() gives an empty map for a value that is not a map, so QML can index this property without
// a null check, unlike `subscribe` and `userInfo`.
QVariantMap V2BoardFacade::siteConfig() const {
    return toQml(m_board.state().siteConfig).toMap();
}

QVariantMap V2BoardFacade::brenvoConfig() const {
    return toQml(m_board.state().brenvoConfig).toMap();
}

QVariant V2BoardFacade::error() const {
    return toQml(m_board.state().error);
}

QVariant V2BoardFacade::signedOutReason() const {
    return toQml(m_board.state().signedOutReason);
}

// ---- lists ------------------------------------------------------------------------------------

QCoro::Task<Expected<PanelListModel::Page>> V2BoardFacade::loadPlans() {
    QPointer<V2BoardFacade> self(this);
    // The refresh's own result is not used; success and rows are both taken from the state after
    // the wait. If the refresh changes the plans, follow() also fills the model, and the page
    // returned here then sets the same list again.
    auto refreshing = m_board.refreshUserData();
    co_await refreshing;
    // The empty text is not shown: the model is a child of the facade and is gone too, so
    // PanelListModel::run() stops at its own pointer check. Without this test the next line would
    // go through a destroyed object.
    if (!self)
        co_return unexpected(QString());
    const V2BoardState &state = self->m_board.state();
    if (state.error)
        co_return unexpected(*state.error);
    co_return PanelListModel::pageOf(state.plans, [](const V2BoardPlan &p) { return idKey(p.id); });
}

// Gives a page with whatever notices the state holds after the wait, and does not consult the
// state's error as loadPlans does.
QCoro::Task<Expected<PanelListModel::Page>> V2BoardFacade::loadNoticeList() {
    QPointer<V2BoardFacade> self(this);
    auto loading = m_board.loadNotices();
    co_await loading;
    if (!self)
        co_return unexpected(QString());
    const V2BoardState &state = self->m_board.state();
    co_return PanelListModel::pageOf(state.notices, [](const V2BoardNotice &n) { return idKey(n.id); });
}

// Needs no guard on the facade, because after the wait the coroutine uses just its local result.
// The same holds for the three loads below.
QCoro::Task<Expected<PanelListModel::Page>> V2BoardFacade::loadOrders() {
    auto fetching = m_board.requests().getOrders();
    const V2BoardResult<QList<V2BoardOrder>> orders = co_await fetching;
    if (!orders)
        co_return unexpected(userText(orders.error()));
    // Orders are keyed by their trade number, where plans, notices and payment methods use the
    // numeric id.
    co_return PanelListModel::pageOf(*orders, [](const V2BoardOrder &o) { return o.tradeNo; });
}

QCoro::Task<Expected<PanelListModel::Page>> V2BoardFacade::loadPaymentMethods() {
    auto fetching = m_board.requests().getPaymentMethods();
    const V2BoardResult<QList<PaymentMethod>> methods = co_await fetching;
    if (!methods)
        co_return unexpected(userText(methods.error()));
    co_return PanelListModel::pageOf(*methods, [](const PaymentMethod &m) { return idKey(m.id); });
}

QCoro::Task<Expected<PanelListModel::Page>> V2BoardFacade::loadInviteCodes() {
    auto fetching = m_board.requests().getInviteCodes();
    const V2BoardResult<Json> answer = co_await fetching;
    if (!answer)
        co_return unexpected(userText(answer.error()));
    PanelListModel::Page page;
    // The default covers a missing "codes"; a null or another type under that key is caught by the
    // array test and gives an empty list.
    const Json codes = answer->value("codes", Json::array());
    if (codes.is_array()) {
        for (const Json &code : codes) {
            // An element that is not an object still adds an empty row with an empty key, which
            // keeps `keys` and `rows` the same length.
            const QVariantMap row = camelRow(code);
            page.keys.append(row.value(QStringLiteral("code")).toString());
            page.rows.append(row);
        }
    }
    // Without "stat" the page's extra stays empty, and setPage() then clears the figures left from
    // an earlier load.
    if (answer->contains("stat"))
        page.extra = toQml(answer->at("stat"));
    co_return page;
}

QCoro::Task<Expected<PanelListModel::Page>> V2BoardFacade::loadTrafficLog() {
    auto fetching = m_board.requests().getTrafficLog();
    const V2BoardResult<QList<Json>> records = co_await fetching;
    if (!records)
        co_return unexpected(userText(records.error()));
    PanelListModel::Page page;
    // The keys depend on the number of records alone, as the roles declared for this list include
    // no id. One row is added per record below, so the two lists match in length.
    page.keys = positionKeys(records->size());
    for (const Json &record : *records)
        page.rows.append(camelRow(record));
    co_return page;
}

// ---- operations -------------------------------------------------------------------------------

QCoro::QmlTask V2BoardFacade::init() {
    return m_board.init();
}
QCoro::QmlTask V2BoardFacade::login(const QString &email, const QString &password) {
    return m_board.login(email, password);
}
QCoro::QmlTask V2BoardFacade::registerAccount(const QString &email, const QString &emailCode,
                                              const QString &inviteCode, const QString &password) {
    // Only a zero-length code counts as absent; a code of blanks is not trimmed and goes on as it
    // is.
    const std::optional<QString> invite =
        inviteCode.isEmpty() ? std::nullopt : std::optional<QString>(inviteCode);
    return m_board.registerAccount(email, emailCode, invite, password);
}
QCoro::QmlTask V2BoardFacade::sendEmailVerify(const QString &email) {
    return m_board.sendEmailVerify(email);
}
QCoro::QmlTask V2BoardFacade::resetPassword(const QString &email, const QString &emailCode,
                                            const QString &newPassword) {
    return m_board.resetPassword(email, emailCode, newPassword);
}
QCoro::QmlTask V2BoardFacade::refreshUserData() {
    return m_board.refreshUserData();
}
QCoro::QmlTask V2BoardFacade::loadNotices() {
    return m_board.loadNotices();
}
QCoro::QmlTask V2BoardFacade::fetchSiteConfig() {
    return m_board.fetchSiteConfig();
}
QCoro::QmlTask V2BoardFacade::checkIn() {
    // Wrapped because the board answers with an optional JSON value, which has to become a
    // QVariant before QML can use it.
    return checkInResult(m_board.checkIn());
}
QCoro::QmlTask V2BoardFacade::resetTrafficPeriod() {
    return resetResult(m_board.resetTrafficPeriod());
}
QCoro::QmlTask V2BoardFacade::logout() {
    return m_board.logout();
}
QCoro::QmlTask V2BoardFacade::importSubscribeToTarnix(bool silent) {
    return m_board.importSubscribeToTarnix(silent);
}
QCoro::QmlTask V2BoardFacade::updateSubscription() {
    return m_board.updateSubscription();
}

} // namespace ravik
