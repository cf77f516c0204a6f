// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide key of the home frame: `currentState` is the live DoraHomePage, or null while
// none exists. Other screens switch to the Shop tab through it:
//   const home = DoraHomeKey.currentState as DoraHomePage;
//   if (home) home.switchToPage();
pragma Singleton

import QtQuick

QtObject {
    property Item currentState: null
}
