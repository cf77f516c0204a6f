// SPDX-License-Identifier: GPL-3.0-or-later
// A payment method's 20 x 20 icon: an SVG picture (a brand-icon address or an address ending in
// ".svg"), a raster image with rounded corners, or the default icon when there is none or it
// cannot be loaded. The picture comes through the client's HTTP stack (RemoteImages), as every
// remote picture does.
pragma ComponentBehavior: Bound

import QtQuick
import Ravik.UI

Item {
    id: root

    property var icon: null
    readonly property string kind: ShopLogic.paymentIconKind(icon === undefined ? null : icon)
    readonly property bool loaded: picture.status === Image.Ready

    implicitWidth: Dp.r(20)
    implicitHeight: Dp.r(20)

    Text {
        objectName: "defaultPaymentIcon"
        anchors.centerIn: parent
        visible: !root.loaded
        text: "payment"
        color: Theme.panel.textSecondary
        font: Theme.icon(20)
    }
    Rectangle {
        anchors.fill: parent
        visible: root.loaded
        radius: root.kind === "image" ? Dp.r(4) : 0
        color: "transparent"
        clip: true

        Image {
            id: picture

            objectName: "paymentPicture"
            anchors.fill: parent
            source: root.kind === "svg" ? RemoteImages.drawing(String(root.icon)) : root.kind === "image" ? RemoteImages.source(String(root.icon)) : ""
            sourceSize.width: Dp.r(20) * 2
            sourceSize.height: Dp.r(20) * 2
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            // Pictures from the panel stay out of the shared pixmap cache.
            cache: false
            smooth: true
        }
    }
}
