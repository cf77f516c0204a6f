// SPDX-License-Identifier: GPL-3.0-or-later
// The shared half of a screen test's driver against the demo panel: the panel, started anew with
// its seeded state behind a new panel client; the protected storage that client keeps its token
// in; the browser replaced by a recorder of the opened addresses; and what the user does at the
// panel behind the client's back (pay an order, read the newest one).
#pragma once

#include "absent_core.h"
#include "demo_orders.h"
#include "fakes/demo_panel.h"
#include "fakes/fake_secret_store.h"
#include "foundation/preferences.h"
#include "panel/v2board_api.h"
#include "process_panel.h"

#include <memory>
#include <optional>

namespace ravik::testing {

class DemoPanelDriver : public QObject {
    Q_OBJECT

public:
    DemoPanelDriver() { m_pages.emplace(m_opened); }
    ~DemoPanelDriver() override {
        m_pages.reset();
        ProcessPanel::use();
    }

    // Turns a scenario of the panel on or off ("drop": connections closed unanswered).
    Q_INVOKABLE bool setScenario(const QString &name, bool on) { return m_panel->setScenario(name, on); }
    Q_INVOKABLE QStringList openedUrls() const { return m_opened; }
    // Presses the pay button of the payment page, as the user's browser would.
    Q_INVOKABLE bool pay(const QString &pageUrl) { return payAtDemoPanel(pageUrl); }
    // The newest order of the demo user: {tradeNo, period, totalAmount, status} or null.
    Q_INVOKABLE QVariant lastOrder() { return newestOrder(); }
    Q_INVOKABLE int orderCount() { return testing::orderCount(); }

protected:
    // A new demo panel with its seeded state behind a new process-wide panel client, with no
    // address opened yet; the client, or null when the panel did not start.
    V2BoardApi *startPanel() {
        ProcessPanel::use();
        m_panel = std::make_unique<fakes::DemoPanel>();
        if (!m_panel->start())
            return nullptr;
        V2BoardApi::Settings settings;
        settings.configSources = {m_panel->configUrl()};
        V2BoardApi &client = ProcessPanel::use(std::make_unique<V2BoardApi>(
            settings, m_secrets, []() -> Expected<PreferenceStore *> { return preferences().store(); }));
        m_opened.clear();
        return &client;
    }

    fakes::FakeSecretStore m_secrets;
    std::unique_ptr<fakes::DemoPanel> m_panel;
    QStringList m_opened;
    std::optional<RecordedPages> m_pages;
    // A sign-in's import fails at once instead of waiting for a core.
    AbsentCore m_core;
};

} // namespace ravik::testing
