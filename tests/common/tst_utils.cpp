// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/await_task.h"
#include "foundation/future.h"
#include "foundation/utils.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <stdexcept>

using namespace ravik;
using ravik::fakes::awaitTask;

// Each slot checks one helper or a small group of them. Slots ending in _data fill the rows for
// the slot of the same name. The coroutine tests either run a task to its end through awaitTask()
// or start it, complete a Completer by hand and watch local variables, so those locals must
// outlive the coroutines that write to them.
class TestUtils : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Only the first id is matched against the shape; the second is there to show that two calls
    // in a row differ.
    void idDigitsThenLetters() {
        const QString a = utils().id();
        const QString b = utils().id();
        static const QRegularExpression shape(QStringLiteral("^\\d{16}[a-z]{8}$"));
        QVERIFY2(shape.match(a).hasMatch(), qPrintable(a));
        QVERIFY(a != b);
    }

    void uuidV4Layout() {
        // The fixed 4 is the UUID version, and the digit from 8, 9, a or b carries the variant
        // bits.
        static const QRegularExpression shape(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        // One draw could pass by luck: a variant digit left fully random would still fit one time
        // in four. Repeating the draw exposes that.
        for (int i = 0; i < 200; ++i) {
            const QString id = utils().uuidV4();
            QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
        }
    }

    void localeForString_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QLocale::Language>("language");
        QTest::addColumn<QLocale::Script>("script");
        QTest::addColumn<QLocale::Territory>("territory");
        QTest::newRow("zh_CN") << "zh_CN" << true << QLocale::Chinese << QLocale::AnyScript << QLocale::China;
        QTest::newRow("en") << "en" << true << QLocale::English << QLocale::AnyScript
                            << QLocale::AnyTerritory;
        QTest::newRow("zh_Hans_CN") << "zh_Hans_CN" << true << QLocale::Chinese
                                    << QLocale::SimplifiedHanScript << QLocale::China;
        // One part more than language, script and territory is refused, not cut down to the first
        // three. The Any values only fill the columns, since the test returns before it reads
        // them.
        QTest::newRow("four parts") << "zh_Hans_CN_x" << false << QLocale::AnyLanguage << QLocale::AnyScript
                                    << QLocale::AnyTerritory;
        QTest::newRow("empty") << "" << false << QLocale::AnyLanguage << QLocale::AnyScript
                               << QLocale::AnyTerritory;
    }
    void localeForString() {
        QFETCH(QString, text);
        QFETCH(bool, present);
        const auto locale = utils().getLocaleForString(text);
        QCOMPARE(locale.has_value(), present);
        // Without a locale there is nothing to dereference, so the rows that expect none end here.
        if (!present)
            return;
        QFETCH(QLocale::Language, language);
        QFETCH(QLocale::Script, script);
        QFETCH(QLocale::Territory, territory);
        QCOMPARE(locale->language(), language);
        // An Any value in the table means that the text named no script or territory. QLocale may
        // fill in a likely one by itself, so that part is left unchecked.
        if (script != QLocale::AnyScript)
            QCOMPARE(locale->script(), script);
        if (territory != QLocale::AnyTerritory)
            QCOMPARE(locale->territory(), territory);
        QVERIFY(!utils().getLocaleForString(std::nullopt));
    }

    void localIpAddress_data() {
        QTest::addColumn<QList<LocalInterface>>("interfaces");
        QTest::addColumn<QString>("expected");
        const QHostAddress v4a(QStringLiteral("192.168.1.5"));
        const QHostAddress v4b(QStringLiteral("10.0.0.2"));
        const QHostAddress v6(QStringLiteral("2001:db8::2"));
        const QHostAddress linkLocal(QStringLiteral("fe80::1"));
        // The wireless interface wins although it is listed second.
        QTest::newRow("wi-fi ipv4 over ethernet ipv6")
            << QList<LocalInterface>{{QStringLiteral("enp3s0"), {v6}}, {QStringLiteral("wlan0"), {v4a}}}
            << QStringLiteral("192.168.1.5");
        // Here the preferred name has only an IPv6 address and still beats an IPv4 one, so the
        // interface name is weighed before the address family.
        QTest::newRow("eth0 counts as wi-fi")
            << QList<LocalInterface>{{QStringLiteral("enp3s0"), {v4b}}, {QStringLiteral("eth0"), {v6}}}
            << QStringLiteral("2001:db8::2");
        // Neither name is preferred, so the address family decides and the order of the list does
        // not.
        QTest::newRow("ipv4 interface first among equals")
            << QList<LocalInterface>{{QStringLiteral("enp1"), {v6}}, {QStringLiteral("enp2"), {v4b}}}
            << QStringLiteral("10.0.0.2");
        QTest::newRow("ipv4 address first within one interface")
            << QList<LocalInterface>{{QStringLiteral("Wi-Fi"), {v6, v4a}}} << QStringLiteral("192.168.1.5");
        // Once its two addresses are discarded wlan0 has nothing to offer, and its preferred name
        // must not stop the search from reaching enp1.
        QTest::newRow("loopback and link-local never count")
            << QList<LocalInterface>{{QStringLiteral("wlan0"),
                                      {linkLocal, QHostAddress(QHostAddress::LocalHost)}},
                                     {QStringLiteral("enp1"), {v4b}}}
            << QStringLiteral("10.0.0.2");
        // With no usable address the result is an empty text. QCOMPARE treats null and empty
        // strings as equal, so either passes.
        QTest::newRow("nothing") << QList<LocalInterface>{{QStringLiteral("lo"),
                                                           {QHostAddress(QHostAddress::LocalHost)}}}
                                 << QString();
    }
    void localIpAddress() {
        QFETCH(QList<LocalInterface>, interfaces);
        QFETCH(QString, expected);
        // The choice is made from a list passed in, which keeps the result independent of the
        // network cards of the machine running the test.
        QCOMPARE(Utils::pickLocalIpAddress(interfaces), expected);
    }

    void fileNameForDisposition_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected"); // "<none>" for nothing
        QTest::newRow("rfc 5987 name") << "attachment; filename*=UTF-8''My%20Profile.yaml"
                                       << "My Profile.yaml";
        // The charset is accepted in lower case too, and the six percent-encoded bytes must be
        // joined before decoding, as they form two characters of three bytes each.
        QTest::newRow("utf-8 name") << "attachment; filename*=utf-8''%E6%9C%BA%E5%9C%BA.yaml"
                                    << "机场.yaml";
        QTest::newRow("plain") << "attachment; filename=a.yaml"
                               << "a.yaml";
        // The parameter name matches in any case, and a semicolon inside quotes does not end the
        // value.
        QTest::newRow("quoted") << "attachment; FileName=\"b; c.yaml\""
                                << "b; c.yaml";
        QTest::newRow("inline without name") << "inline"
                                             << "<none>";
        // An extended value needs two apostrophes to set off its charset and language. Without
        // them it is passed over and the plain name is used.
        QTest::newRow("star without apostrophes")
            << "attachment; filename*=broken.yaml; filename=fallback.yaml"
            << "fallback.yaml";
        // The extended name wins even when it comes after the plain one.
        QTest::newRow("star first") << "attachment; filename=a.yaml; filename*=UTF-8''b.yaml"
                                    << "b.yaml";
    }
    void fileNameForDisposition() {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        const auto name = utils().getFileNameForDisposition(value);
        // A missing name is mapped to the marker used in the table, so one comparison serves both
        // kinds of row.
        QCOMPARE(name.value_or(QStringLiteral("<none>")), expected);
        QVERIFY(!utils().getFileNameForDisposition(std::nullopt));
    }

    void listHelpers() {
        QList<int> five{1, 2, 3, 4, 5};
        QList<int> copy = five;
        // A limit of 0 leaves the list as it is and does not empty it.
        truncate(copy, 0);
        QCOMPARE(copy, five);
        // Entries are dropped from the front: of 1 to 5 the last two, 4 and 5, remain.
        truncate(copy, 2);
        QCOMPARE(copy, (QList<int>{4, 5}));

        // The default chunk size is 100, so 250 entries give chunks of 100, 100 and 50. An empty
        // list gives no chunk at all, not one empty chunk.
        QList<int> many(250);
        const auto chunks = batch(many);
        QCOMPARE(chunks.size(), 3);
        QCOMPARE(chunks[0].size(), 100);
        QCOMPARE(chunks[2].size(), 50);
        QVERIFY(batch(QList<int>{}).isEmpty());

        // The second argument is returned only when the list has no last entry.
        QCOMPARE(safeLast(five, 9), 5);
        QCOMPARE(safeLast(QList<int>{}, 9), 9);
    }

    void textHelpers() {
        // Commas, semicolons and blanks all separate, and neither the doubled semicolon nor the
        // trailing blank yields an empty entry.
        QCOMPARE(splitByMultipleSeparators(QStringLiteral("a, b;;c ")),
                 (QStringList{u"a"_qs, u"b"_qs, u"c"_qs}));
        QCOMPARE(toMd5(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
        // A digest is taken over bytes, so a non-ASCII text also pins the encoding used before
        // hashing.
        QCOMPARE(toMd5(QStringLiteral("机场")), QStringLiteral("9fb66e93bc41e72292f88be054a51ad1"));
        // Surrounding blanks go first, then one character of the local part is kept in front of
        // three stars. The number of stars says nothing about the real length.
        QCOMPARE(maskEmail(u" demo@example.com "_qs), u"d***@example.com"_qs);
        QCOMPARE(maskEmail(u"no-at-sign"_qs), u"n***"_qs);
        QCOMPARE(maskEmail(QString()), QString());
        // The domain here is 104 characters long, 100 letters plus ".com"; it is cut to 64 and
        // marked with an ellipsis.
        const QString longAddress = QString(300, u'a') + u"@"_qs + QString(100, u'b') + u".com"_qs;
        QCOMPARE(maskEmail(longAddress), u"a***@"_qs + QString(64, u'b') + u"…"_qs);
        // Single digits are padded with a zero and the 123 milliseconds are dropped, not rounded.
        QCOMPARE(showFull(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 123))),
                 QStringLiteral("2024-03-05 07:08:09"));
        // The margins of 5 and 60 seconds keep a slow run from changing either answer.
        QVERIFY(isBeforeNow(QDateTime::currentDateTime().addSecs(-5)));
        QVERIFY(!isBeforeNow(QDateTime::currentDateTime().addSecs(60)));
    }

    void colours() {
        // Pure red at lightness 0.5 becomes lightness 0.45: 0xE60000.
        QCOMPARE(darken(0xFFFF0000u), 0xFFE60000u);
        QCOMPARE(darken(0x80000000u), 0x80000000u); // black stays black, alpha kept
        // White goes from lightness 1.0 to 0.95, and 0.95 x 255 = 242.25 gives 0xF2 in each
        // channel.
        QCOMPARE(darken(0xFFFFFFFFu), 0xFFF2F2F2u); // grey keeps no hue
        // Only the alpha byte is replaced: 0.15 x 255 = 38.25, which becomes 38 or 0x26.
        QCOMPARE(opacity15(0xFF123456u), 0x26123456u);
    }

    void userAgent() {
        QCOMPARE(utils().ua(QStringLiteral("1.2.0")),
                 QStringLiteral("raVIK/v1.2.0 clash-verge Platform/windows"));
        // Without an argument the version is not fixed by the test, so only the text in front of
        // it is compared.
        QVERIFY(utils().ua().startsWith(u"raVIK/v"));
        QCOMPARE(utils().controlSingleActivator(), QKeyCombination(Qt::ControlModifier, Qt::Key_W));
    }

    // The second function given to retry() answers whether to try again. Here it says yes to each
    // empty list, so the attempts run out and the outcome is an error, not the last list.
    void retryGivesUpAfterThree() {
        int calls = 0;
        const auto result = awaitTask(retry(
            [&calls]() -> QCoro::Task<QList<int>> {
                ++calls;
                co_return QList<int>{};
            },
            [](const QList<int> &list) { return list.isEmpty(); }));
        // There are two layers: awaitTask() must have delivered something before the result of
        // retry() inside it can be asked for its error.
        QVERIFY(result);
        QCOMPARE(result->error(), QStringLiteral("retry error"));
        QCOMPARE(calls, 3);
    }

    // The task returns its own call count, so 1 is refused by n < 2 and 2 is accepted without a
    // third call.
    void retryStopsAtFirstGoodResult() {
        int calls = 0;
        const auto result = awaitTask(
            retry([&calls]() -> QCoro::Task<int> { co_return ++calls; }, [](int n) { return n < 2; }));
        QVERIFY(result && result->hasValue());
        QCOMPARE(result->value(), 2);
        QCOMPARE(calls, 2);
    }

    // The check function would always ask for another try, yet one call is expected: an exception
    // leaves retry() at once and is not counted as a bad result.
    void retryLetsTaskErrorsThrough() {
        int calls = 0;
        bool thrown = false;
        const auto outer = [&]() -> QCoro::Task<bool> {
            try {
                co_await retry(
                    [&calls]() -> QCoro::Task<int> {
                        ++calls;
                        throw std::runtime_error("boom");
                        // Never reached, but without a co_return the lambda would not be a
                        // coroutine, and the throw would come out of the call itself and not out
                        // of the awaited task.
                        co_return 0;
                    },
                    [](int) { return true; });
            } catch (const std::runtime_error &) {
                thrown = true;
            }
            co_return thrown;
        };
        QVERIFY(awaitTask(outer()).value_or(false));
        QCOMPARE(calls, 1);
    }

    void withTimeoutValueInTime() {
        Completer<int> source;
        bool last = false;
        // The Completer is passed as a parameter because parameters are copied into the coroutine
        // frame. A capture would be lost with the temporary lambda at the end of this statement.
        // The copy shares its state with source, so completing source wakes it.
        auto pending = [](Completer<int> c) -> QCoro::Task<int> { co_return co_await c.wait(); }(source);
        std::optional<int> got;
        // A QCoro task starts running when called and goes on after its Task object is dropped, so
        // this coroutine waits in the background and later writes to got.
        [](QCoro::Task<int> t,
           std::optional<int> &out) -> QCoro::Task<> {
            out = co_await t;
        }(withTimeout<int>(
                                        std::move(pending), std::chrono::milliseconds(400),
                                        [&last] { last = true; }, [] { return -1; }),
                                    got);
        QVERIFY(!got);
        source.complete(7);
        // The value is there as soon as complete() returns, with no turn of the event loop
        // between.
        QCOMPARE(got.value_or(0), 7);
        QVERIFY(!last); // onLast waits for the time-out plus 300 ms, whatever came
        // This also keeps the local variable alive until the callback has written to it.
        QTRY_VERIFY(last);
    }

    // Nothing completes source before the 50 ms are over, so the result has to come from the
    // time-out function.
    void withTimeoutGivesOnTimeoutValue() {
        Completer<int> source;
        int lastCalls = 0;
        auto pending = [](Completer<int> c) -> QCoro::Task<int> { co_return co_await c.wait(); }(source);
        const auto result = awaitTask(withTimeout<int>(
            std::move(pending), std::chrono::milliseconds(50), [&lastCalls] { ++lastCalls; },
            [] { return -1; }));
        QCOMPARE(result.value_or(0), -1);
        // The last callback comes later than the result, so it is waited for and not expected at
        // once.
        QTRY_COMPARE(lastCalls, 1);
        source.complete(7); // late: dropped
        // What the late value could have set going, posted or at once, comes before this.
        bool passed = false;
        QTimer::singleShot(0, this, [&passed] { passed = true; });
        QTRY_VERIFY(passed);
        QCOMPARE(lastCalls, 1);
    }

    void completerWakesEveryWaiterOnce() {
        Completer<QString> completer;
        QStringList seen;
        // The list is taken by reference and the coroutine may still be suspended when the call
        // returns, so the list has to outlive each waiter.
        const auto waiter = [](Completer<QString> c, QStringList &out) -> QCoro::Task<> {
            out.append(co_await c.wait());
        };
        waiter(completer, seen);
        waiter(completer, seen);
        // The first call wakes both waiters before it returns. Later calls report false and leave
        // the stored "a" unchanged, which the third waiter then proves.
        QVERIFY(completer.complete(QStringLiteral("a")));
        QVERIFY(!completer.complete(QStringLiteral("b")));
        QVERIFY(!completer.safeComplete());
        waiter(completer, seen); // already complete: no wait
        QCOMPARE(seen, (QStringList{u"a"_qs, u"a"_qs, u"a"_qs}));

        // On a fresh Completer of an optional, safeComplete() needs no value and reports true;
        // above it came second and reported false.
        Completer<std::optional<int>> empty;
        QVERIFY(empty.safeComplete());
        QVERIFY(empty.isCompleted());
    }
};

QTEST_GUILESS_MAIN(TestUtils)
#include "tst_utils.moc"
