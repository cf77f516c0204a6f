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
        property string mode: ConfigFacade.mode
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
        compare(probe.mode, "rule")
        verify(ConfigFacade.setMode("global"))
        compare(probe.mode, "global")
        compare(Driver.storedMode(), "global")
        verify(!ConfigFacade.setMode("sideways"))
        compare(probe.mode, "global")
        verify(ConfigFacade.setMode("rule"))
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
