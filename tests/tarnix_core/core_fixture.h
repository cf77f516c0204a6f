// SPDX-License-Identifier: GPL-3.0-or-later
// A running stand-in core with a temporary home directory, for the core's tests.
#pragma once

#include "fakes/fake_core_client.h"
#include "fakes/free_port.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>

namespace ravik::tests {

using Json = nlohmann::ordered_json;

// Gives the core's tests one object that holds a temporary home directory and the client that runs
// and talks to the core. A test calls start() and then init(), which tells the core its home;
// setup() after that stores a profile there and has the core load it. The small helpers turn Qt
// strings and JSON into each other, so that failures print readable text.
inline std::string text(const QString &value) {
    return value.toStdString();
}
inline QString dumped(const Json &value) {
    return QString::fromStdString(value.dump());
}

// JSON values compare by their compact text: QCOMPARE cannot take them directly.
#define QCOMPARE_JSON(actual, expected)                                                                      \
    QCOMPARE(::ravik::tests::dumped(actual), ::ravik::tests::dumped(expected))

using fakes::freePort;

class CoreFixture {
public:
    CoreFixture()
        : m_home(std::make_unique<QTemporaryDir>()) {}

    [[nodiscard]] bool start() { return core.start(ravik::testing::tarnixCoreProgram()); }

    [[nodiscard]] bool init() {
        // The parameters travel as a JSON text inside the JSON request, hence dump() wrapped in a
        // second Json.
        const auto reply = core.call(QStringLiteral("initClash"),
                                     Json(Json{{"home-dir", text(home())}, {"version", 10}}.dump()));
        return reply && (*reply)["data"] == true;
    }

    [[nodiscard]] bool startAndInit() { return start() && init(); }

    // The canonical path has its symbolic links resolved, so a linked temporary directory does not
    // make paths differ from those the core works out.
    [[nodiscard]] QString home() const { return QFileInfo(m_home->path()).canonicalFilePath(); }
    [[nodiscard]] QString path(const QString &relative) const { return home() + u'/' + relative; }

    bool writeFile(const QString &relative, const QByteArray &content) const {
        const QString target = path(relative);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile file(target);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    // Writes config.yaml and sends setupConfig; the core's answer text, or "no answer".
    QString setup(const QByteArray &yaml, const Json &selected = Json::object(), int timeoutMs = 10'000) {
        writeFile(QStringLiteral("config.yaml"), yaml);
        const auto reply =
            core.call(QStringLiteral("setupConfig"),
                      Json(Json{{"selected-map", selected}, {"test-url", ""}}.dump()), timeoutMs);
        // "no answer" can't be mistaken for success, which is the empty text.
        if (!reply || !(*reply)["data"].is_string())
            return QStringLiteral("no answer");
        return QString::fromStdString((*reply)["data"].get<std::string>());
    }

    fakes::FakeCoreClient core;

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

} // namespace ravik::tests
