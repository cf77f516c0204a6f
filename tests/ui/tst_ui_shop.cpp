// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the shop's Quick tests (and its screenshot gallery) against the demo panel over real
// HTTPS: a fresh panel (and a signed-in panel client) for each test, the browser replaced by a
// recorder of the opened addresses, and a driver that pays or cancels an order at the panel as a
// user's browser or the panel's operator would.
#include "account/v2board.h"
#include "demo_panel_driver.h"
#include "fakes/demo_panel.h"
#include "fakes/wait_for.h"
#include "panel/v2board_api.h"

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
    Q_INVOKABLE QVariant balance() {
        const V2BoardResult<V2BoardUserInfo> info =
            fakes::waitFor(testing::ProcessPanel::client().getUserInfo());
        return info ? QVariant(info.value().balance) : QVariant();
    }
};

class Setup : public testing::DemoPanelSetup {
public:
    Setup()
        : DemoPanelSetup("Ravik.ShopTest", "Ravik.GalleryTest", [] { return std::make_unique<Driver>(); }) {}
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(tst_ui_shop, Setup)

#include "tst_ui_shop.moc"
