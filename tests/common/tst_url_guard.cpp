// SPDX-License-Identifier: GPL-3.0-or-later
// Which server-given addresses the client opens: web pages with a host, nothing else.
#include "foundation/url_guard.h"

#include <QTest>

using namespace ravik;

// Qt Test calls test_guard_data() first and then runs test_guard() once for each row it added, so
// a new case needs only a new row. The rows cover accepted addresses, refused schemes and
// malformed input.
class TestUrlGuard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void test_guard_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("openable");
        QTest::newRow("https") << "https://panel.example/chat?id=1" << true;
        QTest::newRow("http with port") << "http://127.0.0.1:8080/pay" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://panel.example/" << true;
        // Blanks around the address are tolerated, while a blank within it, as in the last row,
        // makes it unopenable.
        QTest::newRow("padded") << "  https://panel.example/  " << true;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
        QTest::newRow("custom scheme") << "clash://install-config?url=x" << false;
        // Three slashes leave the host empty, so a web scheme alone is not enough.
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("relative") << "/user/order" << false;
        // Without a scheme this is only a relative path; no scheme is assumed for it.
        QTest::newRow("no scheme") << "panel.example/pay" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("space inside") << "https://panel.example/a b" << false;
    }
    void test_guard() {
        QFETCH(QString, url);
        QFETCH(bool, openable);
        QCOMPARE(isOpenableWebUrl(url), openable);
    }
};

QTEST_GUILESS_MAIN(TestUrlGuard)
#include "tst_url_guard.moc"
