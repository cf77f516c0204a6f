// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtTest
import Ravik.State
import Ravik.StateTest

TestCase {
    id: testCase
    name: "StateFacades"

    QtObject {
        id: probe
        property bool started: AppStateFacade.isStart
        property int mode: ConfigFacade.mode
        property string viewMode: AppStateFacade.viewMode
        property string currentProfileId: ConfigFacade.currentProfileId
    }

    function init() {
        failOnWarning(/.?/)
    }

    function test_runningFollowsTheRunTime() {
        compare(probe.started, false)
        Driver.setRunTime(1500)
        compare(probe.started, true)
        Driver.stop()
        compare(probe.started, false)
    }

    function test_modeSwitchWritesBack() {
        compare(probe.mode, Enums.Mode.rule)
        verify(ConfigFacade.setMode(Enums.Mode.global))
        compare(probe.mode, Enums.Mode.global)
        // The enumeration in QML, its text where it is stored.
        compare(Driver.storedMode(), "global")
        verify(ConfigFacade.setMode(Enums.Mode.direct))
        compare(Driver.storedMode(), "direct")
        verify(!ConfigFacade.setMode(7))
        compare(probe.mode, Enums.Mode.direct)
        verify(ConfigFacade.setMode(Enums.Mode.rule))
    }

    function test_viewMode() {
        Driver.setViewWidth(900)
        compare(probe.viewMode, "desktop")
        Driver.setViewWidth(600)
        compare(probe.viewMode, "mobile")
        compare(AppStateFacade.isMobileView, true)
    }

    function test_currentProfile() {
        compare(probe.currentProfileId, "")
        Driver.addProfile("1", "Home")
        Driver.addProfile("2", "Home")
        Driver.setCurrentProfile("2")
        compare(probe.currentProfileId, "2")
    }
}
