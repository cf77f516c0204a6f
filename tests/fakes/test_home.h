// SPDX-License-Identifier: GPL-3.0-or-later
// A test's temporary home for the client: removed only once the client's file work asked for so
// far has ended (the background saves, the writes of profiles and of config.yaml, the removals of
// validate files, the sweeps), so that no save that outlived its owner writes into the folder
// while it goes, or after. A test that ends the client's objects and keeps the home settles it
// the same way before it looks at the files.
#pragma once

#include "foundation/safe_file.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtGlobal>
#include <algorithm>

namespace ravik::fakes {

class TestHome : public QTemporaryDir {
public:
    using QTemporaryDir::QTemporaryDir;
    ~TestHome() {
        if (!settle())
            qWarning("the client's file work did not end within a minute: its home is removed anyway");
    }
    TestHome(const TestHome &) = delete;
    TestHome &operator=(const TestHome &) = delete;

    // Waits until the file work asked for so far has ended; false when it has not in a minute (a
    // disk that does not answer).
    static bool settle() {
        const QDeadlineTimer bound(60'000);
        return finishBackgroundSaves(bound) &&
               fileWork().waitForDone(int(std::max<qint64>(bound.remainingTime(), 1)));
    }
};

} // namespace ravik::fakes
