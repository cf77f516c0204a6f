// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a profile's override script: its `main` gets the profile map and returns the new one. The
// JavaScript engine (QuickJS) lives in libquickjs.so beside the executable and is loaded at first use.
#pragma once

#include "foundation/expected.h"
#include "foundation/models/record.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <cstddef>

namespace ravik {

class HttpClient;

struct ScriptEngineOptions {
    // Empty: libquickjs.so in the folder of the executable.
    QString libraryPath;
    std::size_t memoryLimit = std::size_t{256} * 1024 * 1024;
    // Wall-clock budget of one run, pending fetches included; a script still running then fails.
    std::chrono::milliseconds timeLimit{30'000};
    // Largest response body one fetch may receive.
    qint64 maxResponseSize = qint64{16} * 1024 * 1024;
    // Fetches that may be in flight at once within one run.
    int maxPendingFetches = 16;
};

class ScriptEngine {
public:
    static constexpr std::size_t stackLimit = std::size_t{1} * 1024 * 1024;

    // `client` carries the script's fetch requests (none: every fetch fails); it must outlive the
    // engine's runs.
    explicit ScriptEngine(HttpClient *client = nullptr, ScriptEngineOptions options = {});

    void setHttpClient(HttpClient *client);
    [[nodiscard]] const ScriptEngineOptions &options() const { return m_options; }

    // Runs the script on a copy of `config` with a fresh engine and returns the object its `main`
    // returned (or, for an asynchronous `main`, the object its promise resolved to), keys in the
    // engine's property order. Fails with the engine's error text when the script throws, with a
    // text naming the kind of result when it is not an object, and when the limits are exceeded.
    // Runs on the calling thread; only the wait for fetches gives the event loop back.
    [[nodiscard]] QCoro::Task<Expected<Json>> handleEvaluate(QString script, Json config) const;

    // The text handed to the engine: the script followed by the call of its `main`.
    [[nodiscard]] static QByteArray sourceText(const QString &script, const Json &config);

    [[nodiscard]] static QString defaultLibraryPath();

private:
    HttpClient *m_client = nullptr;
    ScriptEngineOptions m_options;
};

} // namespace ravik
