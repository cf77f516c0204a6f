// SPDX-License-Identifier: GPL-3.0-or-later
// A core link whose "helper service" connects the scripted fake core, so every request of the
// controller crosses the real loopback socket.
#pragma once

#include "corelink/controller.h"
#include "fakes/fake_core.h"

#include <QCoroTask>
#include <QTest>
#include <memory>
#include <optional>

namespace ravik::testing {

struct CoreLinkFixture {
    CoreEventManager events;
    fakes::FakeCore core;
    std::unique_ptr<CoreService> service;
    std::unique_ptr<CoreController> controller;

    // The link's waits are the product's own; a test shortens the reply time-out only where the
    // wait itself is under test, against a core that never answers.
    explicit CoreLinkFixture(std::optional<std::chrono::milliseconds> replyTimeout = std::nullopt) {
        CoreService::Options options;
        options.events = &events;
        if (replyTimeout)
            options.replyTimeout = *replyTimeout;
        options.corePath = QStringLiteral("/nonexistent/TarnixCore");
        options.helper.isRunning = []() -> QCoro::Task<bool> { co_return true; };
        options.helper.startCore = [this](QString arg) -> QCoro::Task<bool> {
            core.connectTo(quint16(arg.toUInt()));
            co_return true;
        };
        options.helper.stopCore = []() -> QCoro::Task<void> { co_return; };
        service = std::make_unique<CoreService>(options);
        controller = std::make_unique<CoreController>(*service);
    }

    // Starts the link and waits for the fake core to be adopted.
    [[nodiscard]] bool start() {
        const QString failure = QCoro::waitFor(controller->preload());
        return failure.isEmpty() && QTest::qWaitFor([this] { return service->isCompleted(); }, 5000);
    }

    // The requests of one method, in order.
    [[nodiscard]] QList<fakes::FakeCore::Json> requestsOf(const char *method) const {
        QList<fakes::FakeCore::Json> out;
        for (const auto &request : core.requests())
            if (request.value("method", "") == method)
                out.append(request);
        return out;
    }
};

} // namespace ravik::testing
