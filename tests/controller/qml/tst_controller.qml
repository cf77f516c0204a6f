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

    // Every change the proxies model announced, to show that a delay touches its row alone.
    QtObject {
        id: changes
        property var rows: []
        property int structural: 0

        function reset() {
            rows = [];
            structural = 0;
        }
    }
    Connections {
        target: proxies
        function onDataChanged(topLeft, bottomRight, roles) {
            changes.rows.push({
                "top": topLeft.row,
                "bottom": bottomRight.row,
                "roles": roles
            });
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
        verify(changes.rows.length >= 3);
        const delayRole = changes.rows[0].roles[0];
        for (const change of changes.rows) {
            compare(change.top, change.bottom);
            compare(change.roles.length, 1);
            compare(change.roles[0], delayRole);
        }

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
