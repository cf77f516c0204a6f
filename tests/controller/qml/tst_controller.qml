// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtTest
import Ravik.Controller
import Ravik.State
import Ravik.ControllerTest

TestCase {
    id: testCase
    name: "ControllerFacade"

    ProxyGroupsModel {
        id: groups
    }
    ProxiesModel {
        id: proxies
        groupName: "Proxy"
    }

    // What the proxies model announced: changes of one row's delay alone, and anything wider.
    QtObject {
        id: changes
        property int rowChanges: 0
        property int wider: 0
        property int structural: 0
        property int role: -1

        function reset() {
            rowChanges = 0;
            wider = 0;
            structural = 0;
            role = -1;
        }
    }
    Connections {
        target: proxies
        function onDataChanged(topLeft, bottomRight, roles) {
            if (changes.role === -1 && roles.length === 1)
                changes.role = roles[0];
            if (topLeft.row !== bottomRight.row || roles.length !== 1 || roles[0] !== changes.role)
                changes.wider += 1;
            else
                changes.rowChanges += 1;
        }
        function onModelReset() {
            changes.structural += 1;
        }
        function onRowsInserted() {
            changes.structural += 1;
        }
        function onRowsRemoved() {
            changes.structural += 1;
        }
        function onRowsMoved() {
            changes.structural += 1;
        }
    }

    function init() {
        failOnWarning(/.?/);
    }

    function rowNamed(name) {
        return proxies.get(proxies.indexOf(name));
    }

    function test_road() {
        verify(Fixture.ready, "the stand-in core and the profile are set up");
        verify(Controller.available);
        tryVerify(() => groups.indexOf("Proxy") >= 0, 20000, "the applied profile's groups arrive");
        tryCompare(proxies, "count", 3, 20000);
        compare(proxies.get(0).name, "Up");
        compare(proxies.get(0).delay, undefined);

        // Start: resolves to the running state.
        let running = null;
        Controller.start().then(result => running = result);
        tryVerify(() => running !== null, 20000, "start resolves");
        compare(running, true);
        verify(AppStateFacade.isStart);

        // Switch the node at once: "" for a choice the core took, and the row follows.
        let refused = null;
        Controller.changeProxy("Proxy", "DIRECT").then(result => refused = result);
        tryVerify(() => refused !== null, 20000);
        compare(refused, "");
        tryVerify(() => rowNamed("DIRECT").selected, 5000);
        verify(!rowNamed("Up").selected);

        // The delay test: each result changes its own row's delay role, nothing is reset.
        changes.reset();
        let tested = null;
        Controller.delayTest("Proxy").then(result => tested = result);
        tryVerify(() => tested !== null, 30000);
        compare(tested, 3);
        for (let i = 0; i < proxies.count; ++i)
            verify(proxies.get(i).delay !== undefined, proxies.get(i).name);
        compare(changes.structural, 0);
        compare(changes.wider, 0);
        verify(changes.rowChanges >= 3);
        compare(changes.role, proxies.role("delay"));

        // Stop: resolves to the running state.
        running = null;
        Controller.stop().then(result => running = result);
        tryVerify(() => running !== null, 20000);
        compare(running, false);
        verify(!AppStateFacade.isStart);
    }

    function test_refusals() {
        verify(!Controller.setMode("sideways"));
        verify(!Controller.setCurrentProfile("no such id"));
        let answer = null;
        Controller.updateProfile("no such id").then(result => answer = result);
        tryVerify(() => answer !== null);
        verify(answer.length > 0);
    }
}
