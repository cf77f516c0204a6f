// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into every program of this folder. QML's type loader reports a cycle between two files
// of a module with a warning printed while the test file is compiled, before the first test runs
// and so before any test's failOnWarning is in effect: the program would pass with types that
// failed to load. Here that warning ends the program, failed.
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace {

QtMessageHandler previousHandler = nullptr;

void failOnLoadCycle(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type == QtWarningMsg && message.contains(QLatin1StringView("Cyclic dependency detected"))) {
        std::fprintf(stderr, "FAIL: the QML module's files depend on each other in a cycle\n");
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
}

struct LoadCycleGuard {
    LoadCycleGuard() { previousHandler = qInstallMessageHandler(failOnLoadCycle); }
};

const LoadCycleGuard loadCycleGuard;

} // namespace
