// SPDX-License-Identifier: GPL-3.0-or-later
// Where the tests find the build's programs and the fixture files, found at run time so that no
// folder of a particular checkout is compiled into a test program.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

namespace ravik::testing {

// The folder of the running program; usable before the application object exists too.
inline QString programDir() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
}

// The build folder: test programs run from its tests/ folder, benchmarks from its bench/ folder.
inline QString buildDir() {
    return QDir::cleanPath(programDir() + QStringLiteral("/.."));
}

// The build's programs.
inline QString binDir() {
    return buildDir() + QStringLiteral("/bin");
}

// The stand-in proxy core that the build makes.
inline QString tarnixCoreProgram() {
    return binDir() + QStringLiteral("/TarnixCore");
}

// tests/fixtures of the source tree: RAVIK_FIXTURES_DIR of the environment, which ctest sets.
inline QString fixturesDir() {
    const QString dir = qEnvironmentVariable("RAVIK_FIXTURES_DIR");
    if (dir.isEmpty())
        qFatal("RAVIK_FIXTURES_DIR is not set: run the test through ctest, or set it to the "
               "source tree's tests/fixtures");
    return dir;
}

} // namespace ravik::testing
