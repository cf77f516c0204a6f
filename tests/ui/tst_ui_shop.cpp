// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the shop's Quick tests (and its screenshot gallery) against the demo panel over real
// HTTPS: a fresh panel (and a signed-in panel client) for each test, the browser replaced by a
// recorder of the opened addresses, and a driver that pays or cancels an order at the panel as a
// user's browser or the panel's operator would.
#include "account/v2board.h"
#include "demo_panel_driver.h"
#include "fakes/demo_panel.h"
#include "fakes/fake_http_server.h"
#include "fakes/wait_for.h"
#include "panel/v2board_api.h"

#include <QBuffer>
#include <QImage>
#include <QtQuickTest>

namespace {

using namespace ravik;

class Driver : public testing::DemoPanelDriver {
    Q_OBJECT

public:
    // A new demo panel with its seeded state, and the process's panel client signed in to it.
    Q_INVOKABLE bool restartPanel() {
        V2BoardApi *client = startPanel();
        if (!client || !fakes::waitFor(client->init()))
            return false;
        const V2BoardResult<QString> token =
            fakes::waitFor(client->login(QString::fromLatin1(fakes::DemoPanel::demoEmail),
                                         QString::fromLatin1(fakes::DemoPanel::demoPassword)));
        m_opened.clear();
        return token.hasValue();
    }
    // Cancels the order at the panel behind the client's back.
    Q_INVOKABLE bool cancelAtPanel(const QString &tradeNo) {
        return fakes::waitFor(testing::ProcessPanel::client().cancelOrder(tradeNo)).hasValue();
    }
    // The order's status at the panel, or -1.
    Q_INVOKABLE int orderStatus(const QString &tradeNo) {
        const V2BoardResult<qint64> status =
            fakes::waitFor(testing::ProcessPanel::client().checkOrderStatus(tradeNo));
        return status ? int(status.value()) : -1;
    }
    // The address of a picture that a loopback server gives as `answer`: "stall" (the request
    // read, never answered), "garbage" (bytes that are not HTTP), "huge" (a body announced far
    // past every bound), "long" (2 MiB of a body that announces no length), "page" (an HTML page)
    // or "picture" (a 16 x 16 PNG); `suffix` ends the path (".svg" makes it a drawing's).
    Q_INVOKABLE QString pictureUrl(const QString &answer, const QString &suffix) {
        if (!m_pictures) {
            m_pictures = std::make_unique<fakes::FakeHttpServer>();
            QImage picture(16, 16, QImage::Format_ARGB32);
            picture.fill(Qt::blue);
            QBuffer png;
            png.open(QIODevice::WriteOnly);
            picture.save(&png, "PNG");
            const QByteArray pngBytes = png.data();
            m_pictures->setHandler([pngBytes](const fakes::HttpExchange &exchange) {
                const QString name =
                    QString::fromLatin1(exchange.path()).section(u'/', 1, 1).section(u'.', 0, 0);
                using fakes::FakeResponse;
                if (name == u"stall")
                    return FakeResponse::withMode(FakeResponse::Mode::stall);
                if (name == u"garbage")
                    return FakeResponse::withMode(FakeResponse::Mode::garbage);
                if (name == u"huge") {
                    FakeResponse huge = FakeResponse::text("x");
                    huge.contentLength = false;
                    return huge.withHeader("Content-Length", "1099511627776");
                }
                if (name == u"long") {
                    FakeResponse longBody = FakeResponse::text(QByteArray(2 * 1024 * 1024, 'x'));
                    longBody.contentLength = false;
                    return longBody;
                }
                if (name == u"page")
                    return FakeResponse::text("<html><body>no picture</body></html>");
                FakeResponse good = FakeResponse::text(pngBytes);
                good.headers = {{"Content-Type", "image/png"}};
                return good;
            });
        }
        return m_pictures->url(u'/' + answer + suffix).toString();
    }
    // How many requests for pictures the loopback server has read.
    Q_INVOKABLE int pictureRequests() const { return m_pictures ? int(m_pictures->exchanges().size()) : 0; }
    Q_INVOKABLE QVariant balance() {
        const V2BoardResult<V2BoardUserInfo> info =
            fakes::waitFor(testing::ProcessPanel::client().getUserInfo());
        return info ? QVariant(info.value().balance) : QVariant();
    }

private:
    std::unique_ptr<fakes::FakeHttpServer> m_pictures;
};

class Setup : public testing::DemoPanelSetup {
public:
    Setup()
        : DemoPanelSetup("Ravik.ShopTest", "Ravik.GalleryTest", [] { return std::make_unique<Driver>(); }) {}
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(tst_ui_shop, Setup)

#include "tst_ui_shop.moc"
