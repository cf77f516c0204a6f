// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/views/v2board/shop/shop_models.h"

#include "foundation/models/record_variant.h"
#include "foundation/money.h"

#include <QCoro/QCoroQml>
#include <QLoggingCategory>
#include <QPointer>
#include <memory>

// Sits between the QML shop screens and the shop:: pricing rules: rows from QML become plans, the
// rules are applied, and the results go back as maps and lists. One class offers this as stateless
// helpers, one loads and filters the plans, and one holds the choices of a single purchase.
// Loading fetches plans and payment methods side by side and publishes them only when both arrive.
// In the purchase, the coupon check and the order share one loading flag, so neither starts while
// the other runs. The coroutines hold a QPointer to their object and test it after an await before
// touching members.
Q_LOGGING_CATEGORY(lcShop, "ravik.shop")

namespace ravik {

namespace {

// Keeps "no value" apart from zero: unset, null or unconvertible input such as "abc" gives
// nullopt, while 0 stays 0.
std::optional<qint64> optionalInteger(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

// Pairs a result with its finishing position: with a clock starting at 0, the first call to finish
// gets 1 and the second 2. load() uses this to choose between two errors.
template<class T>
struct Stamped {
    V2BoardResult<T> result;
    int order = 0;
};

// Awaits a call and notes when it finished relative to the others sharing `clock`.
template<class T>
QCoro::Task<Stamped<T>> stamped(QCoro::Task<V2BoardResult<T>> call, std::shared_ptr<int> clock) {
    V2BoardResult<T> result = co_await call;
    Stamped<T> out;
    out.result = std::move(result);
    // Must come after the await: counted earlier, it would record the order in which the calls
    // started, not finished.
    out.order = ++*clock;
    co_return out;
}

QVariantMap itemRow(const shop::PriceItem &item) {
    return {{QStringLiteral("labelKey"), item.labelKey},
            {QStringLiteral("price"), item.price},
            {QStringLiteral("key"), item.key}};
}

} // namespace

// The keys must match those of the rows handed to QML. A missing key isn't an error: the id
// becomes 0, the name empty, and a price stays unset.
V2BoardPlan planFromRow(const QVariantMap &row) {
    V2BoardPlan plan;
    plan.id = row.value(QStringLiteral("id")).toLongLong();
    plan.name = row.value(QStringLiteral("name")).toString();
    const QVariant content = row.value(QStringLiteral("content"));
    // Keeps unset content distinct from empty text, which toString() alone would merge.
    if (content.isValid() && !content.isNull())
        plan.content = content.toString();
    plan.weekPrice = optionalInteger(row.value(QStringLiteral("weekPrice")));
    plan.monthPrice = optionalInteger(row.value(QStringLiteral("monthPrice")));
    plan.quarterPrice = optionalInteger(row.value(QStringLiteral("quarterPrice")));
    plan.halfYearPrice = optionalInteger(row.value(QStringLiteral("halfYearPrice")));
    plan.yearPrice = optionalInteger(row.value(QStringLiteral("yearPrice")));
    plan.twoYearPrice = optionalInteger(row.value(QStringLiteral("twoYearPrice")));
    plan.threeYearPrice = optionalInteger(row.value(QStringLiteral("threeYearPrice")));
    plan.onetimePrice = optionalInteger(row.value(QStringLiteral("onetimePrice")));
    plan.resetPrice = optionalInteger(row.value(QStringLiteral("resetPrice")));
    return plan;
}

// ---- ShopLogic ----------------------------------------------------------------------------------

QString ShopLogic::formatMoney(qint64 cents) {
    // The qualification is needed: a plain formatMoney() would find this member first and call
    // itself without end.
    return ravik::formatMoney(cents);
}

QString ShopLogic::formatDeduction(qint64 cents) {
    return ravik::formatDeduction(cents);
}

QVariantList ShopLogic::priceItems(const QVariantMap &plan) {
    QVariantList items;
    for (const shop::PriceItem &item : shop::priceItems(planFromRow(plan)))
        items.append(itemRow(item));
    return items;
}

QString ShopLogic::defaultPeriod(const QVariantMap &plan) {
    return shop::defaultPeriod(planFromRow(plan));
}

// An empty map tells QML there is no price to show; otherwise the row has the item's three keys
// plus "fullPrice" and "saving".
QVariantMap ShopLogic::shownPrice(const QVariantMap &plan, const QString &selectedPeriod) {
    const std::optional<shop::ShownPrice> shown = shop::shownPrice(planFromRow(plan), selectedPeriod);
    if (!shown)
        return {};
    QVariantMap row = itemRow(shown->item);
    row.insert(QStringLiteral("fullPrice"), shown->fullPrice);
    row.insert(QStringLiteral("saving"), shown->saving);
    return row;
}

QVariantList ShopLogic::cardFeatures(const QVariant &content) {
    std::optional<QString> text;
    if (content.isValid() && !content.isNull())
        text = content.toString();
    QVariantList features;
    // mid() copes with a list shorter than the limit, so no length check is needed.
    for (const shop::Feature &f : shop::parseContentFeatures(text).mid(0, shop::maxCardFeatures))
        features.append(
            QVariantMap{{QStringLiteral("feature"), f.text}, {QStringLiteral("support"), f.supported}});
    return features;
}

QString ShopLogic::paymentIconKind(const QVariant &icon) {
    return shop::paymentIconKind(icon.isValid() && !icon.isNull() ? std::optional<QString>(icon.toString())
                                                                  : std::nullopt);
}

// ---- ShopViewModel ------------------------------------------------------------------------------

ShopViewModel::ShopViewModel(QObject *parent)
    : QObject(parent)
    , m_plans(new RecordListModel(qmlFieldNames<V2BoardPlan>(), this)) {
    // Makes QCoro's task type known to QML, which needs it to use what loadData() returns.
    QCoro::Qml::registerTypes();
}

// Filters the plans already loaded, without a new request, and replaces the rows before
// filterChanged(), so handlers of that signal see the new list.
void ShopViewModel::setFilter(const QString &filter) {
    if (m_filter == filter)
        return;
    m_filter = filter;
    applyFilter();
    Q_EMIT filterChanged();
}

void ShopViewModel::applyFilter() {
    const QList<V2BoardPlan> shown = shop::filterPlans(m_allPlans, m_filter);
    QList<QVariantMap> rows;
    for (const V2BoardPlan &plan : shown)
        rows.append(toQml(plan).toMap());
    m_plans->setRows(positionKeys(rows.size()), rows);
}

QCoro::QmlTask ShopViewModel::loadData() {
    return load();
}

// Calls may overlap, and the newest wins. If a second load starts while the first waits, the
// counter goes from 1 to 2; the first then sees 1 != 2 and returns false without touching the
// data, the error or the loading flag, which the second load will settle.
QCoro::Task<bool> ShopViewModel::load() {
    QPointer<ShopViewModel> self(this);
    const quint64 generation = ++m_generation;
    if (!m_isLoading) {
        m_isLoading = true;
        Q_EMIT isLoadingChanged();
    }
    if (m_error.isValid()) {
        m_error = QVariant();
        Q_EMIT errorChanged();
    }
    auto clock = std::make_shared<int>(0);
    // Both requests start before either is awaited.
    auto plansCall = stamped(m_requests.getPlans(), clock);
    auto methodsCall = stamped(m_requests.getPaymentMethods(), clock);
    // Awaiting the plans first doesn't distort the finishing order, because each call takes its
    // number from the clock by itself.
    Stamped<QList<V2BoardPlan>> plans = co_await plansCall;
    Stamped<QList<PaymentMethod>> methods = co_await methodsCall;
    // The pointer has to be tested first, as reading the generation needs a living object.
    if (!self || generation != self->m_generation)
        co_return false;
    // All or nothing: if either request fails, the plans and methods of an earlier load stay in
    // place.
    const bool ok = plans.result.hasValue() && methods.result.hasValue();
    if (ok) {
        m_allPlans = plans.result.value();
        m_paymentMethods = toQml(methods.result.value()).toList();
        applyFilter();
        Q_EMIT plansChanged();
        Q_EMIT paymentMethodsChanged();
    } else {
        // Picks the error that happened first. If both fail with plans at 2 and methods at 1, 2 <
        // 1 is false and the methods' error is shown; if only one fails, the order plays no part.
        const bool plansFirst =
            !plans.result.hasValue() && (methods.result.hasValue() || plans.order < methods.order);
        m_error = (plansFirst ? plans.result.error() : methods.result.error()).userText();
        Q_EMIT errorChanged();
    }
    m_isLoading = false;
    Q_EMIT isLoadingChanged();
    co_return ok;
}

// ---- PurchaseModel ------------------------------------------------------------------------------

PurchaseModel::PurchaseModel(QObject *parent)
    : QObject(parent) {
    QCoro::Qml::registerTypes();
}

// Leaves the selected period and the coupon as they were. A period the new plan lacks is caught
// later by orderPeriod(), or replaced by chooseDefaults().
void PurchaseModel::setPlan(const QVariantMap &plan) {
    if (m_planRow == plan)
        return;
    m_planRow = plan;
    m_plan = planFromRow(plan);
    Q_EMIT planChanged();
    Q_EMIT detailsChanged();
}

void PurchaseModel::setPaymentMethods(const QVariantList &methods) {
    if (m_paymentMethods == methods)
        return;
    m_paymentMethods = methods;
    Q_EMIT paymentMethodsChanged();
}

void PurchaseModel::setBalance(qint64 balance) {
    if (m_balance == balance)
        return;
    m_balance = balance;
    Q_EMIT balanceChanged();
    Q_EMIT detailsChanged();
}

QVariant PurchaseModel::selectedPeriod() const {
    return m_selectedPeriod ? QVariant(*m_selectedPeriod) : QVariant();
}

void PurchaseModel::setSelectedPeriod(const QVariant &period) {
    const std::optional<QString> next =
        period.isValid() && !period.isNull() ? std::optional<QString>(period.toString()) : std::nullopt;
    if (m_selectedPeriod == next)
        return;
    m_selectedPeriod = next;
    Q_EMIT selectedPeriodChanged();
    Q_EMIT detailsChanged();
}

QVariant PurchaseModel::selectedPaymentMethodId() const {
    return m_selectedPaymentMethodId ? QVariant(*m_selectedPaymentMethodId) : QVariant();
}

// An id that can't be read as an integer clears the selection, and runPurchase() then sends
// nothing.
void PurchaseModel::setSelectedPaymentMethodId(const QVariant &id) {
    const std::optional<qint64> next = optionalInteger(id);
    if (m_selectedPaymentMethodId == next)
        return;
    m_selectedPaymentMethodId = next;
    Q_EMIT selectedPaymentMethodIdChanged();
}

void PurchaseModel::setCouponText(const QString &text) {
    if (m_couponText == text)
        return;
    m_couponText = text;
    Q_EMIT couponTextChanged();
    // An accepted coupon belongs to the text it was checked with.
    setCoupon(std::nullopt);
}

QVariant PurchaseModel::coupon() const {
    return m_coupon ? toQml(*m_coupon) : QVariant();
}

// Takes part in the price, so a change also raises detailsChanged(); setting an equal coupon again
// is silent.
void PurchaseModel::setCoupon(std::optional<V2BoardCoupon> coupon) {
    if (m_coupon == coupon)
        return;
    m_coupon = std::move(coupon);
    Q_EMIT couponChanged();
    Q_EMIT detailsChanged();
}

void PurchaseModel::setLoading(bool loading) {
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

QVariantList PurchaseModel::priceItems() const {
    QVariantList items;
    for (const shop::PriceItem &item : shop::priceItems(m_plan))
        items.append(itemRow(item));
    return items;
}

// Recomputed on each call from four inputs: plan, period, coupon and balance. Their setters all
// emit detailsChanged(); a new input must do the same or the shown amounts go stale.
shop::PriceDetails PurchaseModel::priceDetails() const {
    return shop::priceDetails(m_plan, m_selectedPeriod, m_coupon, m_balance);
}

QVariantMap PurchaseModel::details() const {
    const shop::PriceDetails d = priceDetails();
    return {{QStringLiteral("selectedPrice"), d.selectedPrice},
            {QStringLiteral("discount"), d.discount},
            {QStringLiteral("finalPrice"), d.finalPrice},
            {QStringLiteral("balanceDeduction"), d.balanceDeduction},
            {QStringLiteral("amountDue"), d.amountDue}};
}

// Needs the plan and payment methods to be set beforehand, since it chooses from them. The
// requested period wins only if the plan offers it; an empty default leaves the period unset, and
// an empty method list leaves the method unset.
void PurchaseModel::chooseDefaults(const QVariant &initialPeriod) {
    const QString asked =
        initialPeriod.isValid() && !initialPeriod.isNull() ? initialPeriod.toString() : QString();
    const QString period = shop::offersPeriod(m_plan, asked) ? asked : shop::defaultPeriod(m_plan);
    setSelectedPeriod(period.isEmpty() ? QVariant() : QVariant(period));
    setSelectedPaymentMethodId(m_paymentMethods.isEmpty()
                                   ? QVariant()
                                   : m_paymentMethods.first().toMap().value(QStringLiteral("id")));
}

std::optional<QString> PurchaseModel::orderPeriod() const {
    if (!m_selectedPeriod || !shop::offersPeriod(m_plan, *m_selectedPeriod))
        return std::nullopt;
    return m_selectedPeriod;
}

// A code that was typed but never verified is still sent with the order. An accepted coupon's own
// code takes precedence; otherwise " SAVE " goes out as "SAVE" and blank text as no coupon.
std::optional<QString> PurchaseModel::orderCouponCode() const {
    if (m_coupon)
        return m_coupon->code;
    const QString text = m_couponText.trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QCoro::QmlTask PurchaseModel::verifyCoupon() {
    return runVerify();
}

// Has three answers for the sheet: an invalid variant when there is nothing to report, "accepted"
// true, or "accepted" false with a message that may be empty.
QCoro::Task<QVariant> PurchaseModel::runVerify() {
    const QString code = m_couponText.trimmed();
    if (code.isEmpty() || m_isLoading)
        co_return QVariant();
    QPointer<PurchaseModel> self(this);
    setLoading(true);
    auto checking = m_requests.verifyCoupon(code, m_plan.id);
    const V2BoardResult<V2BoardCoupon> answer = co_await checking;
    if (!self)
        co_return QVariant();
    setLoading(false);
    // The field can be edited during the check, so the answer counts only if the trimmed text is
    // still the one sent. A trailing space added meanwhile still matches; "SAVE" changed to
    // "SAVE2" doesn't.
    if (answer && m_couponText.trimmed() == code) {
        setCoupon(answer.value());
        co_return QVariantMap{{QStringLiteral("accepted"), true}};
    }
    setCoupon(std::nullopt);
    if (answer) // the text changed while the code was checked: nothing to report
        co_return QVariant();
    const V2BoardError &error = answer.error();
    // The panel's reason, or what failed on the way; an empty message (a refusal without one):
    // the sheet shows its invalid-coupon text.
    const QString message =
        error.isBusiness() && error.toText().trimmed().isEmpty() ? QString() : error.userText();
    co_return QVariantMap{{QStringLiteral("accepted"), false}, {QStringLiteral("message"), message}};
}

QCoro::QmlTask PurchaseModel::purchase() {
    return runPurchase();
}

// Without an offered period or a payment method, or while another action runs, it returns a
// default outcome, whose kind is NotSent.
QCoro::Task<PaymentOutcome> PurchaseModel::runPurchase() {
    const std::optional<QString> orderedPeriod = orderPeriod();
    if (!orderedPeriod || !m_selectedPaymentMethodId || m_isLoading)
        co_return PaymentOutcome{};
    QPointer<PurchaseModel> self(this);
    setLoading(true);
    // Copied before the first suspension, while the check above still guarantees a value.
    const qint64 methodAtStart = *m_selectedPaymentMethodId;
    PaymentOrder order;
    // Coupon, period and plan are fixed at this point; later edits in the sheet affect only the
    // payment method.
    order.creating = m_requests.createOrder(orderCouponCode(), *orderedPeriod, m_plan.id);
    // The method is read once the order exists; a sheet that has gone keeps its last choice.
    order.method = [self, methodAtStart]() -> std::optional<qint64> {
        // Starting with method 2 and switching to 5 while the order is being created checks out
        // with 5. If the sheet has gone or the selection was cleared, 2 is used. A value always
        // comes back, so a purchase never ends as Gone.
        return self && self->m_selectedPaymentMethodId ? *self->m_selectedPaymentMethodId : methodAtStart;
    };
    order.read = shop::readCheckoutAnswer;
    // The requests are passed by value, so the payment can run to its end even if this model is
    // destroyed on the way.
    const PaymentOutcome result = co_await pay(m_requests, std::move(order));
    if (result.kind == PaymentResult::Kind::Paid) {
        qCDebug(lcShop).noquote() << "[Shop] 余额支付成功，准备显示成功对话框";
        // The sheet closes now; its loading state stays.
        co_return result;
    }
    // Every outcome except Paid releases the sheet, including Waiting, where the payment itself is
    // still open.
    if (self)
        self->setLoading(false);
    co_return result;
}

} // namespace ravik
