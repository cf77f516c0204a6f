// SPDX-License-Identifier: GPL-3.0-or-later
// What a Quick test's failOnWarning is given: every warning fails the test but one line of Qt's.
// Qt 6.4's animation timer warns "QUnifiedTimer::stopAnimationDriver: driver is not running" when
// the only animation left running was a pause (the Basic style's scroll bars wait before they
// fade) and its item goes: the timer stops a driver it had stopped itself. Nothing of ours is at
// fault and nothing is lost; that exact line, whole, passes.
.pragma library

const anyWarning = /^(?!QUnifiedTimer::stopAnimationDriver: driver is not running$)/;
