// SPDX-License-Identifier: GPL-3.0-or-later
// The panel records and the remote configuration: reading rules (required, optional, zero,
// truncation, 64-bit money and traffic, wrong kinds), writers, equality, hash and text forms.
#include "panel/v2board_models.h"

#include <QTest>
#include <functional>

using namespace ravik;

namespace {

// For literals written inside test bodies. Table rows hold a QByteArray instead and reach
// Json::parse through toStdString().
Json parse(const char *text) {
    return Json::parse(text);
}

// Reads `input` as the named record and gives its JSON form, or null when the read fails.
template<class R>
Json readBack(const Json &input) {
    // The record type is the only thing that varies between kinds: each one offers a static
    // fromJson() returning an Expected, and a toJson().
    const Expected<R> record = R::fromJson(input);
    // A failed read becomes a null Json, which no row expects from a successful one, since every
    // successful row expects an object. The error text is dropped here; remoteConfig() is the test
    // that looks at one.
    return record ? record->toJson() : Json();
}

// Turns the record kind named in a table row into a call of the matching readBack<R>, because a
// data row can carry a string but not a template argument. A kind missing from the map yields an
// empty std::function, and calling that throws std::bad_function_call, so register a new record
// here before adding rows for it.
Json readAs(const QString &type, const Json &input) {
    static const QMap<QString, std::function<Json(const Json &)>> readers{
        {QStringLiteral("plan"), readBack<V2BoardPlan>},
        {QStringLiteral("user"), readBack<V2BoardUserInfo>},
        {QStringLiteral("subscribe"), readBack<V2BoardSubscribe>},
        {QStringLiteral("order"), readBack<V2BoardOrder>},
        {QStringLiteral("notice"), readBack<V2BoardNotice>},
        {QStringLiteral("coupon"), readBack<V2BoardCoupon>},
        {QStringLiteral("payment"), readBack<PaymentMethod>},
        {QStringLiteral("version"), readBack<AppVersionInfo>},
        {QStringLiteral("endpoint"), readBack<ApiEndpoint>},
    };
    return readers.value(type)(input);
}

} // namespace

// Checks the panel records mostly through their JSON: a table row gives the input and the expected
// output of the writer, and the test reads, writes and compares. Qt Test runs each private slot as
// a test and pairs a slot with the one of the same name ending in _data, which fills its table.
// Equality, hashing and text forms can't be seen in that output, so they have slots of their own.
class TestV2BoardModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row: a record kind, the JSON read, and its writer's output ("fails" when the read
    // must fail).
    void reading_data() {
        // Column names and types must match the QFETCH calls in reading(). A bare literal streams
        // into a row as a QString, which suits this column; the other two are QByteArray, so their
        // values are wrapped explicitly.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("written");

        // An unknown key is ignored and doesn't come back on writing, while each absent optional
        // field is written as an explicit null rather than left out.
        QTest::newRow("plan with id and name only")
            << "plan" << QByteArray("{\"id\":1,\"name\":\"A\",\"unknown\":[1]}")
            << QByteArray(
                   "{\"id\":1,\"name\":\"A\",\"content\":null,\"week_price\":null,\"month_price\":null,"
                   "\"quarter_price\":null,\"half_year_price\":null,\"year_price\":null,\"two_year_price\":"
                   "null,"
                   "\"three_year_price\":null,\"onetime_price\":null,\"reset_price\":null,"
                   "\"transfer_enable\":null,\"device_limit\":null}");
        // Truncation applies to required and optional numbers alike: 7.9 gives 7, and -1.5 gives
        // -1, where rounding down would give -2.
        QTest::newRow("plan: integers truncated toward zero")
            << "plan" << QByteArray("{\"id\":7.9,\"name\":\"A\",\"month_price\":-1.5,\"year_price\":12.0}")
            << QByteArray("{\"id\":7,\"name\":\"A\",\"content\":null,\"week_price\":null,\"month_price\":-1,"
                          "\"quarter_price\":null,\"half_year_price\":null,\"year_price\":12,\"two_year_"
                          "price\":null,"
                          "\"three_year_price\":null,\"onetime_price\":null,\"reset_price\":null,"
                          "\"transfer_enable\":null,\"device_limit\":null}");
        // 9007199254740993 is 2^53 + 1, the first positive integer a double can't hold. A read
        // that passed through double would give 9007199254740992 and fail this row.
        QTest::newRow("plan: money beyond 32 bits kept exactly")
            << "plan" << QByteArray("{\"id\":1,\"name\":\"A\",\"onetime_price\":9007199254740993}")
            << QByteArray(
                   "{\"id\":1,\"name\":\"A\",\"content\":null,\"week_price\":null,\"month_price\":null,"
                   "\"quarter_price\":null,\"half_year_price\":null,\"year_price\":null,\"two_year_price\":"
                   "null,"
                   "\"three_year_price\":null,\"onetime_price\":9007199254740993,\"reset_price\":null,"
                   "\"transfer_enable\":null,\"device_limit\":null}");
        // Digits inside a text are not converted, even though "7" would parse as a number.
        QTest::newRow("plan: id sent as text")
            << "plan" << QByteArray("{\"id\":\"7\",\"name\":\"A\"}") << QByteArray("fails");
        // A flag must be refused explicitly, as C++ would otherwise convert true to 1 without
        // complaint.
        QTest::newRow("plan: id a flag")
            << "plan" << QByteArray("{\"id\":true,\"name\":\"A\"}") << QByteArray("fails");
        QTest::newRow("plan: name missing") << "plan" << QByteArray("{\"id\":1}") << QByteArray("fails");
        // For a required field null counts the same as missing, unlike an optional field, where
        // both read as null.
        QTest::newRow("plan: name null")
            << "plan" << QByteArray("{\"id\":1,\"name\":null}") << QByteArray("fails");
        QTest::newRow("plan: name a number")
            << "plan" << QByteArray("{\"id\":1,\"name\":5}") << QByteArray("fails");
        // Optional means absent or null only. A value of the wrong kind fails the whole record
        // instead of turning that one field into null.
        QTest::newRow("plan: price as text")
            << "plan" << QByteArray("{\"id\":1,\"name\":\"A\",\"month_price\":\"100\"}")
            << QByteArray("fails");
        // An int64 ends near 9.2e18, and converting a larger double to it is undefined behaviour
        // in C++, so the range has to be tested before the conversion.
        QTest::newRow("plan: price out of 64 bits")
            << "plan" << QByteArray("{\"id\":1,\"name\":\"A\",\"month_price\":1e30}") << QByteArray("fails");
        // 18446744073709551615 is 2^64 - 1: it fits an unsigned 64-bit integer, but reinterpreted
        // as signed it would become a price of -1.
        QTest::newRow("plan: price past int64 as unsigned")
            << "plan" << QByteArray("{\"id\":1,\"name\":\"A\",\"month_price\":18446744073709551615}")
            << QByteArray("fails");
        QTest::newRow("plan: not an object") << "plan" << QByteArray("[1]") << QByteArray("fails");

        // No field is required here, but absence has two meanings: the two balances and
        // auto_renewal fall back to 0, while the id, email, plan and expiry stay null.
        QTest::newRow("user: empty object, zero fields 0")
            << "user" << QByteArray("{}")
            << QByteArray(
                   "{\"id\":null,\"email\":null,\"balance\":0,\"commission_balance\":0,\"plan_id\":null,"
                   "\"expired_at\":null,\"auto_renewal\":0}");
        // An explicit null gives 0 in a zero field, just as a missing key does. The fraction of
        // 1999.99 is cut, not rounded up to 2000.
        QTest::newRow("user: null zero fields 0, balance truncated")
            << "user"
            << QByteArray(
                   "{\"balance\":1999.99,\"commission_balance\":null,\"auto_renewal\":1,\"email\":\"a@b\"}")
            << QByteArray("{\"id\":null,\"email\":\"a@b\",\"balance\":1999,\"commission_balance\":0,\"plan_"
                          "id\":null,"
                          "\"expired_at\":null,\"auto_renewal\":1}");
        // The fallback to 0 doesn't hide a wrong kind: a text balance fails the read.
        QTest::newRow("user: balance as text")
            << "user" << QByteArray("{\"balance\":\"10\"}") << QByteArray("fails");

        // Only the three traffic counters default to 0; every other field, including the token and
        // the URL, stays null.
        QTest::newRow("subscribe: empty object")
            << "subscribe" << QByteArray("{}")
            << QByteArray("{\"plan_id\":null,\"token\":null,\"expired_at\":null,\"u\":0,\"d\":0,\"transfer_"
                          "enable\":0,"
                          "\"email\":null,\"uuid\":null,\"subscribe_url\":null}");
        // Each counter is above 2^32 (4294967296), so 32-bit storage would corrupt it. 1.2e10 is a
        // floating-point literal in the JSON, yet it is accepted and written back as the integer
        // 12000000000.
        QTest::newRow("subscribe: traffic in bytes past 32 bits, from any number")
            << "subscribe"
            << QByteArray("{\"u\":5000000000000,\"d\":1.2e10,\"transfer_enable\":1099511627776,\"expired_"
                          "at\":1700000000,"
                          "\"subscribe_url\":\"https://x/s?token=t\"}")
            << QByteArray("{\"plan_id\":null,\"token\":null,\"expired_at\":1700000000,\"u\":5000000000000,"
                          "\"d\":12000000000,\"transfer_enable\":1099511627776,\"email\":null,\"uuid\":null,"
                          "\"subscribe_url\":\"https://x/s?token=t\"}");
        QTest::newRow("subscribe: url a number")
            << "subscribe" << QByteArray("{\"subscribe_url\":1}") << QByteArray("fails");

        // trade_no is the one required field; the amount and the status fall back to 0, while the
        // plan, period and creation time stay null.
        QTest::newRow("order: only trade_no")
            << "order" << QByteArray("{\"trade_no\":\"T1\"}")
            << QByteArray(
                   "{\"trade_no\":\"T1\",\"plan_id\":null,\"period\":null,\"total_amount\":0,\"status\":0,"
                   "\"created_at\":null}");
        QTest::newRow("order: without trade_no")
            << "order" << QByteArray("{\"total_amount\":100}") << QByteArray("fails");
        // The strictness works both ways: a number isn't turned into text, just as text isn't
        // turned into a number.
        QTest::newRow("order: trade_no a number")
            << "order" << QByteArray("{\"trade_no\":123}") << QByteArray("fails");

        // Null tags and an empty list are different values. This row and the next pin that each
        // one is written back as it came.
        QTest::newRow("notice: tags null")
            << "notice" << QByteArray("{\"id\":1,\"title\":\"T\",\"tags\":null}")
            << QByteArray("{\"id\":1,\"title\":\"T\",\"content\":null,\"img_url\":null,\"tags\":null,"
                          "\"created_at\":null}");
        QTest::newRow("notice: tags empty")
            << "notice" << QByteArray("{\"id\":1,\"title\":\"T\",\"tags\":[]}")
            << QByteArray("{\"id\":1,\"title\":\"T\",\"content\":null,\"img_url\":null,\"tags\":[],\"created_"
                          "at\":null}");
        // The order of the tags is kept, and the non-ASCII tag checks that UTF-8 text passes
        // through unchanged.
        QTest::newRow("notice: tags in order")
            << "notice"
            << QByteArray("{\"id\":1,\"title\":\"T\",\"tags\":[\"弹窗\",\"b\"],\"img_url\":\"i\"}")
            << QByteArray(
                   "{\"id\":1,\"title\":\"T\",\"content\":null,\"img_url\":\"i\",\"tags\":[\"弹窗\",\"b\"],"
                   "\"created_at\":null}");
        // One bad element fails the whole notice; it is neither skipped nor converted.
        QTest::newRow("notice: a tag that is a number")
            << "notice" << QByteArray("{\"id\":1,\"title\":\"T\",\"tags\":[\"a\",1]}") << QByteArray("fails");
        // A lone text is not wrapped into a list of one.
        QTest::newRow("notice: tags a text")
            << "notice" << QByteArray("{\"id\":1,\"title\":\"T\",\"tags\":\"a\"}") << QByteArray("fails");
        QTest::newRow("notice: without title") << "notice" << QByteArray("{\"id\":1}") << QByteArray("fails");

        QTest::newRow("coupon: all four")
            << "coupon" << QByteArray("{\"id\":3,\"code\":\"C\",\"type\":1,\"value\":500}")
            << QByteArray("{\"id\":3,\"code\":\"C\",\"type\":1,\"value\":500}");
        // All four coupon fields are required, so a missing type or value fails here instead of
        // falling back to 0 as an order's status or amount does.
        QTest::newRow("coupon: without type")
            << "coupon" << QByteArray("{\"id\":3,\"code\":\"C\",\"value\":500}") << QByteArray("fails");
        QTest::newRow("coupon: without value")
            << "coupon" << QByteArray("{\"id\":3,\"code\":\"C\",\"type\":1}") << QByteArray("fails");

        QTest::newRow("payment method")
            << "payment" << QByteArray("{\"id\":2,\"name\":\"Alipay\",\"icon\":\"https://x/i.svg\"}")
            << QByteArray("{\"id\":2,\"name\":\"Alipay\",\"payment\":null,\"icon\":\"https://x/i.svg\"}");
        QTest::newRow("payment method: without name")
            << "payment" << QByteArray("{\"id\":2}") << QByteArray("fails");

        // Every version field is optional, so an empty object is a successful read with nothing
        // set, not a failure.
        QTest::newRow("version: empty object")
            << "version" << QByteArray("{}")
            << QByteArray(
                   "{\"android_version\":null,\"android_download_url\":null,\"windows_version\":null,"
                   "\"windows_download_url\":null,\"macos_version\":null,\"macos_download_url\":null}");
        QTest::newRow("version: a number for a text")
            << "version" << QByteArray("{\"windows_version\":2}") << QByteArray("fails");

        // The default is applied while reading, so a null type is written back as "standard",
        // whereas the missing host and desc remain null.
        QTest::newRow("endpoint: type defaults to standard")
            << "endpoint" << QByteArray("{\"url\":\"https://a\",\"type\":null}")
            << QByteArray("{\"type\":\"standard\",\"url\":\"https://a\",\"host\":null,\"desc\":null}");
        QTest::newRow("endpoint: without url")
            << "endpoint" << QByteArray("{\"host\":\"h\"}") << QByteArray("fails");
        QTest::newRow("endpoint: host a number")
            << "endpoint" << QByteArray("{\"url\":\"u\",\"host\":1}") << QByteArray("fails");
    }

    void reading() {
        QFETCH(QString, type);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, written);
        const Json got = readAs(type, Json::parse(input.toStdString()));
        // The marker must be tested before parsing, because the bare word fails isn't valid JSON.
        // A null Json then matches what readBack() returns for a failed read.
        const Json expected = written == "fails" ? Json() : Json::parse(written.toStdString());
        // QVERIFY reports only the text of its expression, so the actual JSON is printed first to
        // make a failing row readable.
        if (!(got == expected))
            qWarning() << "got" << got.dump().c_str();
        QVERIFY(got == expected);
    }

    // Writing, encoding, decoding and reading gives an equal record, and equal records hash
    // equal.
    void roundTripEqualityAndHash() {
        // 4294967296000 is 1000 * 2^32, so its low 32 bits are all zero: cutting it to 32 bits
        // would leave 0 and break the equality below.
        const Json plan = parse("{\"id\":9,\"name\":\"P\",\"content\":\"c\",\"month_price\":1000,"
                                "\"onetime_price\":4294967296000,\"device_limit\":3}");
        const V2BoardPlan a = V2BoardPlan::fromJson(plan).value();
        // Going through dump() and parse() takes the record through real text, so the check covers
        // the encoding as well as the in-memory Json.
        const V2BoardPlan b = V2BoardPlan::fromJson(Json::parse(a.toJson().dump())).value();
        QCOMPARE(a, b);
        // The second record is read afresh, so the hash has to depend on the field values and not
        // on the identity of the object. QHash and QSet rely on equal keys hashing equal.
        QCOMPARE(qHash(a), qHash(V2BoardPlan::fromJson(plan).value()));

        const V2BoardNotice tagged =
            V2BoardNotice::fromJson(
                parse("{\"id\":1,\"title\":\"T\",\"tags\":[\"a\",\"b\"],\"created_at\":5}"))
                .value();
        QCOMPARE(V2BoardNotice::fromJson(Json::parse(tagged.toJson().dump())).value(), tagged);
        // Same tags, other order: equality compares the lists position by position, so these two
        // notices differ.
        const V2BoardNotice reordered =
            V2BoardNotice::fromJson(
                parse("{\"id\":1,\"title\":\"T\",\"tags\":[\"b\",\"a\"],\"created_at\":5}"))
                .value();
        QVERIFY(!(tagged == reordered));
        // The difference between null and empty tags must survive in the record itself, not just
        // in its JSON, so equality has to tell them apart.
        const V2BoardNotice noTags = V2BoardNotice::fromJson(parse("{\"id\":1,\"title\":\"T\"}")).value();
        const V2BoardNotice emptyTags =
            V2BoardNotice::fromJson(parse("{\"id\":1,\"title\":\"T\",\"tags\":[]}")).value();
        QVERIFY(!(noTags == emptyTags));

        // expired_at is left out on purpose of the input, so the trip also covers a null among the
        // filled fields.
        const V2BoardSubscribe subscribe =
            V2BoardSubscribe::fromJson(
                parse("{\"plan_id\":1,\"token\":\"t\",\"u\":1,\"d\":2,\"transfer_enable\":3,\"uuid\":\"x\","
                      "\"subscribe_url\":\"s\",\"email\":\"e\"}"))
                .value();
        QCOMPARE(V2BoardSubscribe::fromJson(Json::parse(subscribe.toJson().dump())).value(), subscribe);
        const V2BoardUserInfo user = V2BoardUserInfo::fromJson(parse("{\"id\":1,\"balance\":5}")).value();
        QCOMPARE(V2BoardUserInfo::fromJson(Json::parse(user.toJson().dump())).value(), user);

        // A cached plan list survives the trip element by element.
        Json list = Json::array();
        // The array is built by hand from each record's toJson() and encoded once as a whole;
        // after decoding, each element is read on its own.
        list.push_back(a.toJson());
        list.push_back(V2BoardPlan::fromJson(parse("{\"id\":2,\"name\":\"Q\"}")).value().toJson());
        const Json decoded = Json::parse(list.dump());
        QCOMPARE(V2BoardPlan::fromJson(decoded[0]).value(), a);
        QCOMPARE(V2BoardPlan::fromJson(decoded[1]).value().name, QStringLiteral("Q"));
    }

    void textForms() {
        // Text forms use camelCase names where the JSON has snake_case (month_price becomes
        // monthPrice), list the fields in a fixed order and print an unset optional as null.
        const V2BoardPlan plan =
            V2BoardPlan::fromJson(parse("{\"id\":1,\"name\":\"A\",\"month_price\":100}")).value();
        QCOMPARE(
            plan.toText(),
            QStringLiteral("V2BoardPlan(id: 1, name: A, content: null, weekPrice: null, monthPrice: 100, "
                           "quarterPrice: null, halfYearPrice: null, yearPrice: null, twoYearPrice: null, "
                           "threeYearPrice: null, onetimePrice: null, resetPrice: null, "
                           "transferEnable: null, deviceLimit: null)"));
        QVERIFY(V2BoardOrder::fromJson(parse("{\"trade_no\":\"T\"}"))
                    .value()
                    .toText()
                    .startsWith(u"V2BoardOrder(tradeNo: T, "));
        // Tags print in square brackets, separated by a comma and a space, without quotes around
        // each text.
        QCOMPARE(V2BoardNotice::fromJson(parse("{\"id\":1,\"title\":\"T\",\"tags\":[\"a\",\"b\"]}"))
                     .value()
                     .toText(),
                 QStringLiteral("V2BoardNotice(id: 1, title: T, content: null, imgUrl: null, tags: [a, b], "
                                "createdAt: null)"));
        QVERIFY(AppVersionInfo::fromJson(parse("{}"))
                    .value()
                    .toText()
                    .startsWith(u"AppVersionInfo(androidVersion: null"));
        // The input has no type, so the text shows the default that reading filled in.
        const ApiEndpoint endpoint =
            ApiEndpoint::fromJson(parse("{\"url\":\"https://a\",\"host\":\"h\"}")).value();
        QCOMPARE(endpoint.toText(),
                 QStringLiteral("ApiEndpoint(type: standard, url: https://a, host: h, desc: null)"));

        // The subscription's secrets stay out of its text form (which may end up in a log).
        const QString subscribe =
            V2BoardSubscribe::fromJson(parse("{\"token\":\"TOKEN1\",\"uuid\":\"UUID1\",\"subscribe_url\":"
                                             "\"https://x/s?token=TOKEN2\",\"email\":\"e\"}"))
                .value()
                .toText();
        // These two checks prove that the text was really produced and still carries ordinary
        // fields; without them an empty string would pass the search for secrets.
        QVERIFY(subscribe.startsWith(u"V2BoardSubscribe(planId: null, "));
        QVERIFY(subscribe.contains(u"email: e"));
        // The three values sit in different places: the token field, the uuid field and the query
        // of subscribe_url. Hiding the token field alone would still leak TOKEN2 through the URL.
        for (const char16_t *secret : {u"TOKEN1", u"UUID1", u"TOKEN2"})
            QVERIFY2(!subscribe.contains(QStringView(secret)), qPrintable(subscribe));
    }

    // Both forms of the remote configuration; the written form is always {"endpoints": [...]}.
    void remoteConfig_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("written");

        // Endpoints keep their order and their own fields. The second one has no type, so it gets
        // "standard", as in a single endpoint read.
        QTest::newRow("endpoints form") << QByteArray("{\"endpoints\":[{\"type\":\"direct_ip\",\"url\":"
                                                      "\"https://1.2.3.4:8443\",\"host\":\"p.example\","
                                                      "\"desc\":\"d\"},{\"url\":\"https://p.example\"}]}")
                                        << QByteArray("{\"endpoints\":[{\"type\":\"direct_ip\",\"url\":"
                                                      "\"https://1.2.3.4:8443\",\"host\":\"p.example\","
                                                      "\"desc\":\"d\"},{\"type\":\"standard\",\"url\":"
                                                      "\"https://p.example\",\"host\":null,\"desc\":null}]}");
        // The legacy form has one host for the whole list, and it is copied into every endpoint,
        // including the one addressed by name. The type isn't given either, so it is derived from
        // each URL: a dotted numeric address right after the scheme makes it direct_ip.
        QTest::newRow("legacy form with a shared host")
            << QByteArray("{\"url\":[\"https://1.2.3.4:8443\",\"https://p.example\"],\"host\":\"p.example\"}")
            << QByteArray("{\"endpoints\":[{\"type\":\"direct_ip\",\"url\":\"https://"
                          "1.2.3.4:8443\",\"host\":\"p.example\","
                          "\"desc\":null},{\"type\":\"standard\",\"url\":\"https://"
                          "p.example\",\"host\":\"p.example\","
                          "\"desc\":null}]}");
        QTest::newRow("legacy form: the address test is anchored at the start only")
            << QByteArray("{\"url\":[\"https://1.2.3.4.example.com\",\"https://a1.2.3.4\"]}")
            << QByteArray("{\"endpoints\":[{\"type\":\"direct_ip\",\"url\":\"https://"
                          "1.2.3.4.example.com\",\"host\":null,"
                          "\"desc\":null},{\"type\":\"standard\",\"url\":\"https://"
                          "a1.2.3.4\",\"host\":null,\"desc\":null}]}");
        // The presence of the endpoints key picks the form, not its content: an empty list is
        // final and url is not used as a fallback.
        QTest::newRow("endpoints form wins over url")
            << QByteArray("{\"endpoints\":[],\"url\":[\"https://x\"]}") << QByteArray("{\"endpoints\":[]}");
        QTest::newRow("neither key: no endpoints")
            << QByteArray("{\"other\":1}") << QByteArray("{\"endpoints\":[]}");
        // A null still counts as the key being present, so it fails instead of giving the empty
        // list that a missing key gives.
        QTest::newRow("endpoints null") << QByteArray("{\"endpoints\":null}") << QByteArray("fails");
        // The valid first endpoint is not kept: one bad element fails the whole configuration.
        QTest::newRow("an endpoint without url")
            << QByteArray("{\"endpoints\":[{\"url\":\"https://a\"},{\"host\":\"h\"}]}")
            << QByteArray("fails");
        QTest::newRow("an endpoint that is a text")
            << QByteArray("{\"endpoints\":[\"https://a\"]}") << QByteArray("fails");
        QTest::newRow("legacy url a text") << QByteArray("{\"url\":\"https://a\"}") << QByteArray("fails");
        // The legacy list follows the same all-or-nothing rule as the endpoints list.
        QTest::newRow("legacy url element a number")
            << QByteArray("{\"url\":[\"https://a\",1]}") << QByteArray("fails");
        QTest::newRow("legacy host a number")
            << QByteArray("{\"url\":[\"https://a\"],\"host\":1}") << QByteArray("fails");
        // An object without known keys reads as an empty configuration, but an array fails even
        // when it is empty.
        QTest::newRow("not an object") << QByteArray("[]") << QByteArray("fails");
    }

    void remoteConfig() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, written);
        const Expected<RemoteConfig> config = RemoteConfig::fromJson(Json::parse(input.toStdString()));
        // The failure path returns early, since the marker can't be parsed as JSON below. A failed
        // read must also carry a message, which the record rows in reading() don't check.
        if (written == "fails") {
            QVERIFY(!config);
            QVERIFY(!config.error().isEmpty());
            return;
        }
        QVERIFY2(config, qPrintable(config.error()));
        QVERIFY(config->toJson() == Json::parse(written.toStdString()));
        // Reading the written form must give an equal configuration. For legacy rows this shows
        // that the derived type and the copied host survive the move to the endpoints form.
        QCOMPARE(RemoteConfig::fromJson(config->toJson()).value(), config.value());
    }
};

QTEST_GUILESS_MAIN(TestV2BoardModels)
#include "tst_v2board_models.moc"
