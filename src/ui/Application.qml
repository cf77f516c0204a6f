// SPDX-License-Identifier: GPL-3.0-or-later
// The application window and its shell: design units, theme, the manager chain around the page
// stack, and the layer that shows the shared dialogs.

import QtQuick
import Ravik.UI
import QtQuick.Controls

Window {
    id: window

    readonly property alias navigator: navigator
    readonly property alias statusManager: frame.statusManager

    width: 400
    height: 844
    // Shown by the desktop shell once it has prepared the window (frame, size and position), so
    // that the window is mapped once, as it stays.
    visible: false
    title: "raVIK"
    color: Theme.scheme.surface

    Behavior on color {
        ColorAnimation {
            duration: Theme.themeAnimationDuration
        }
    }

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
    // On a screen shorter than the design's floor, the window is as high as the screen leaves
    // free, and the design scales to that height.
    ScreenArea {
        id: screenArea

        target: window
    }
    Binding {
        target: Dp
        property: "shortestHeight"
        value: screenArea.availableHeight > 0 ? Math.min(700, screenArea.availableHeight) : 700
    }

    // The chain, outermost first, as the root nests it around the navigator; innermost, the
    // window's frame: the title band, the in-app messages' band under it, the pages below both.
    AppEnvManager {
        anchors.fill: parent

        ThemeManager {
            anchors.fill: parent

            WindowManager {
                anchors.fill: parent

                TrayManager {
                    anchors.fill: parent

                    HotKeyManager {
                        anchors.fill: parent

                        ProxyManager {
                            anchors.fill: parent

                            AppStateManager {
                                anchors.fill: parent

                                CoreManager {
                                    anchors.fill: parent

                                    ConnectivityManager {
                                        anchors.fill: parent

                                        WindowFrame {
                                            id: frame

                                            anchors.fill: parent
                                            // The shown page's own colour (the splash's white).
                                            pageColor: ((navigator.currentItem as Page)?.background as Rectangle)?.color ?? Theme.panel.background

                                            StackView {
                                                id: navigator

                                                objectName: "navigator"
                                                anchors.fill: parent
                                                initialItem: StartupPage {}

                                                // Horizontal shared-axis transitions.
                                                pushEnter: Transition {
                                                    ParallelAnimation {
                                                        NumberAnimation {
                                                            property: "x"
                                                            from: navigator.width * 0.1
                                                            to: 0
                                                            duration: 300
                                                            easing.type: Easing.OutCubic
                                                        }
                                                        NumberAnimation {
                                                            property: "opacity"
                                                            from: 0
                                                            to: 1
                                                            duration: 300
                                                        }
                                                    }
                                                }
                                                pushExit: Transition {
                                                    ParallelAnimation {
                                                        NumberAnimation {
                                                            property: "x"
                                                            from: 0
                                                            to: -navigator.width * 0.1
                                                            duration: 300
                                                            easing.type: Easing.OutCubic
                                                        }
                                                        NumberAnimation {
                                                            property: "opacity"
                                                            from: 1
                                                            to: 0
                                                            duration: 300
                                                        }
                                                    }
                                                }
                                                popEnter: Transition {
                                                    ParallelAnimation {
                                                        NumberAnimation {
                                                            property: "x"
                                                            from: -navigator.width * 0.1
                                                            to: 0
                                                            duration: 300
                                                            easing.type: Easing.OutCubic
                                                        }
                                                        NumberAnimation {
                                                            property: "opacity"
                                                            from: 0
                                                            to: 1
                                                            duration: 300
                                                        }
                                                    }
                                                }
                                                popExit: Transition {
                                                    ParallelAnimation {
                                                        NumberAnimation {
                                                            property: "x"
                                                            from: 0
                                                            to: navigator.width * 0.1
                                                            duration: 300
                                                            easing.type: Easing.OutCubic
                                                        }
                                                        NumberAnimation {
                                                            property: "opacity"
                                                            from: 1
                                                            to: 0
                                                            duration: 300
                                                        }
                                                    }
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // The shared dialogs that the application's state asks for, each closed through its request.
    DialogHost {
        onOpenRequested: request => dialogs.createObject(window.contentItem, {
                "request": request
            })
    }
    Component {
        id: dialogs

        CommonDialog {
            id: shown

            required property DialogRequest request

            parent: Overlay.overlay
            title: request.title
            content: request.content
            actions: request.actions
            dismissible: request.dismissible
            onChosen: index => request.choose(index)
            onDismissed: request.dismiss()
            onClosed: shown.destroy()
            Component.onCompleted: open()
        }
    }
}
