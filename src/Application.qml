// SPDX-License-Identifier: GPL-3.0-or-later
// The application window and its shell: theme, design units and the page stack.
import QtQuick
import QtQuick.Controls.Basic

Window {
    id: window

    width: 400
    height: 844
    visible: true
    title: "raVIK"
    color: Theme.scheme.surface

    Binding {
        target: Dp
        property: "viewWidth"
        value: window.width
    }
    Binding {
        target: Dp
        property: "viewHeight"
        value: window.height
    }

    StackView {
        id: navigator

        anchors.fill: parent
        initialItem: StartupPage {}
    }
}
