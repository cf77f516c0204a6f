// SPDX-License-Identifier: GPL-3.0-or-later
// A program a test starts ends with the test's process, also when that one is killed without
// warning (ctest's time-out sends SIGKILL to the test program alone, and a crash runs no
// destructor): the kernel sends the child SIGKILL when the thread that started it ends.
#pragma once

#include <QProcess>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace ravik::fakes {

inline void diesWithParent(QProcess &process) {
    process.setChildProcessModifier([parent = ::getpid()] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that ended before the line above sends nothing any more.
        if (::getppid() != parent)
            ::_exit(127);
    });
}

} // namespace ravik::fakes
