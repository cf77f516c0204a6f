// SPDX-License-Identifier: GPL-3.0-or-later
// The first page: a splash while the panel sign-in is checked, then the home frame when a token
// is held or the sign-in screens otherwise; an initialisation error is shown in a dialog over
// the chosen screen.

import QtQuick
import Ravik.UI
import QtQuick.Controls

Page {
    id: page

    objectName: "StartupPage"
    readonly property alias gate: gate
    readonly property Item screen: gate.isLoading ? splash : loader.item as Item
    // Made when an initialisation error is first shown.
    readonly property CommonDialog initErrorDialog: initError.dialog
    // The screens compiled ahead while the sign-in is checked ("home", "auth"; null until asked).
    readonly property alias prepared: preparing

    StartupGate {
        id: gate

        // From before the splash's first frame, the screen expected is compiled on the engine's
        // loader thread, so that the loader below only makes it. Once the token is read and
        // points to the sign-in screens, they are made behind the splash while the panel is
        // asked. (The home frame waits for the decision: the sign-in is taken before it is made.)
        onScreenLikely: isLoggedIn => preparing.compile(isLoggedIn)
        onScreenExpected: (isLoggedIn, tokenRead) => {
            preparing.compile(isLoggedIn);
            if (tokenRead && !isLoggedIn)
                loader.makeAhead(preparing.auth);
        }
        onInitError: message => {
            if (!initError.dialog)
                initError.dialog = initErrorDialogComponent.createObject(page);
            const dialog = initError.dialog;
            dialog.content = gate.initErrorBody(message).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/\n/g, "<br>");
            dialog.open();
        }
    }
    QtObject {
        id: initError

        property CommonDialog dialog: null
    }
    QtObject {
        id: preparing

        property Component home: null
        property Component auth: null

        function compile(isLoggedIn: bool) {
            if (isLoggedIn && !home)
                home = Qt.createComponent(loader.homeUrl, Component.Asynchronous, page);
            else if (!isLoggedIn && !auth)
                auth = Qt.createComponent(loader.authUrl, Component.Asynchronous, page);
        }
    }
    Component.onCompleted: gate.start()

    background: Rectangle {
        color: gate.isLoading ? "white" : Theme.panel.background
    }

    // The screens are loaded by address when chosen, so that the start compiles and loads none of
    // their files before the splash is on screen. One made ahead stays hidden behind the splash
    // until the decision, and is kept when the decision is for it.
    Loader {
        id: loader

        // The module keeps its files side by side.
        readonly property url homeUrl: Qt.resolvedUrl("DoraHomePage.qml")
        readonly property url authUrl: Qt.resolvedUrl("AuthPage.qml")
        readonly property url pageUrl: gate.isLoading ? "" : gate.isLoggedIn ? homeUrl : authUrl

        // Makes the screen at `url` unless it is the one made already.
        function make(url: url) {
            if (item && String(source) === String(url))
                return;
            if (String(url) === String(homeUrl))
                setSource(url);
            else
                setSource(url, {
                    "initialView": "welcome",
                    "loginCallback": () => gate.onLoginSuccess()
                });
        }
        // The sign-in screens, made behind the splash once `component` is compiled.
        function makeAhead(component: Component) {
            if (!component || !gate.isLoading)
                return;
            if (component.status === Component.Ready)
                make(authUrl);
            else if (component.status === Component.Loading)
                component.statusChanged.connect(() => {
                    if (component.status === Component.Ready && gate.isLoading && !item)
                        make(authUrl);
                });
        }
        function show() {
            if (!gate.isLoading)
                make(pageUrl);
        }

        anchors.fill: parent
        visible: !gate.isLoading
        onPageUrlChanged: show()
        Component.onCompleted: show()
    }

    // Shown while the sign-in is checked; its image is let go once it is hidden.
    Item {
        id: splash

        objectName: "splash"
        anchors.fill: parent
        visible: gate.isLoading

        Column {
            anchors.centerIn: parent
            spacing: 24

            Item {
                width: 120
                height: 120

                Image {
                    id: image

                    anchors.fill: parent
                    fillMode: Image.PreserveAspectFit
                    // Kept out of the process-wide pixmap cache, whose entries are never freed.
                    cache: false
                    source: gate.isLoading ? gate.splashImage : ""
                }
                // The fallback icon, made only when the image is missing or broken.
                Loader {
                    anchors.centerIn: parent
                    active: image.status !== Image.Ready
                    sourceComponent: Text {
                        text: "lock_outline"
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 80
                        color: Theme.accent
                    }
                }
            }
            // The accent's indeterminate ring.
            Canvas {
                objectName: "splashSpinner"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 40
                height: 40
                onPaint: {
                    const ctx = getContext("2d");
                    ctx.reset();
                    ctx.lineWidth = 4;
                    ctx.lineCap = "round";
                    ctx.strokeStyle = Theme.accent;
                    ctx.beginPath();
                    ctx.arc(width / 2, height / 2, width / 2 - 3, 0, Math.PI * 1.5);
                    ctx.stroke();
                }

                RotationAnimator on rotation {
                    from: 0
                    to: 360
                    duration: 1000
                    loops: Animation.Infinite
                    running: gate.isLoading && !RenderState.paused
                }
            }
        }
    }

    Component {
        id: initErrorDialogComponent

        CommonDialog {
            objectName: "initErrorDialog"
            parent: Overlay.overlay
            title: "初始化提示"
            actions: [
                {
                    "label": "知道了"
                }
            ]
        }
    }
}
