// SPDX-License-Identifier: GPL-3.0-or-later
// Shows one thing at a time, aligned centre-right: when `value` changes, the shown item fades
// out, then the item for the new value fades and scales in; 300 ms in all. The item made from
// `delegate` gets the value in its `value` property; a null value shows nothing.
pragma ComponentBehavior: Bound

import QtQuick
import Ravik.UI

Item {
    id: root

    property Component delegate
    property var value: null
    readonly property Item item: holder.item as Item

    implicitWidth: root.item ? root.item.implicitWidth : 0
    implicitHeight: root.item ? root.item.implicitHeight : 0

    function show(v: var) {
        holder.active = v !== null && v !== undefined;
        if (holder.item)
            holder.item.value = v;
    }

    onValueChanged: {
        if (holder.item)
            fadeThrough.restart();
        else {
            show(value);
            fadeIn.restart();
        }
    }

    Loader {
        id: holder

        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        transformOrigin: Item.Right
        active: false
        sourceComponent: root.delegate
    }

    SequentialAnimation {
        id: fadeThrough

        NumberAnimation {
            target: holder
            property: "opacity"
            to: 0
            duration: 90
            easing.type: Easing.InCubic
        }
        ScriptAction {
            script: root.show(root.value)
        }
        ParallelAnimation {
            NumberAnimation {
                target: holder
                property: "opacity"
                from: 0
                to: 1
                duration: 210
                easing.type: Easing.OutCubic
            }
            NumberAnimation {
                target: holder
                property: "scale"
                from: 0.92
                to: 1
                duration: 210
                easing.type: Easing.OutCubic
            }
        }
    }
    ParallelAnimation {
        id: fadeIn

        NumberAnimation {
            target: holder
            property: "opacity"
            from: 0
            to: 1
            duration: 300
            easing.type: Easing.OutCubic
        }
        NumberAnimation {
            target: holder
            property: "scale"
            from: 0.92
            to: 1
            duration: 300
            easing.type: Easing.OutCubic
        }
    }
}
