// SPDX-License-Identifier: GPL-3.0-or-later
// Every dialog, control (enabled, disabled, focused, loading) and the sheet with and without
// search, light and dark, in Simplified Chinese and Russian, saved as pictures to look at.
import QtQuick
import QtQuick.Layouts
import QtTest
import Ravik.UI
import Ravik.L10n
import Ravik.State
import Ravik.GalleryTest
import "../quick_test_noise.js" as Warnings
import "../gallery_rest.js" as Rest

TestCase {
    id: test

    name: "UiKitGallery"
    width: 400
    height: 844
    // A TestCase is hidden unless told: the controls must be on screen to take clicks.
    visible: true
    when: windowShown

    readonly property var tr: AppLocalizations.current

    Rectangle {
        id: screen

        anchors.fill: parent
        color: Theme.panel.background
    }

    Component {
        id: controlsPage

        Flickable {
            anchors.fill: parent
            contentWidth: width
            contentHeight: column.implicitHeight + 32

            ColumnLayout {
                id: column

                x: 16
                y: 16
                width: parent.width - 32
                spacing: 12

                RowLayout {
                    spacing: 12
                    DoraBackButton {
                        pressHandler: () => {}
                    }
                    DoraPrimaryButton {
                        text: AppLocalizations.v2board_confirm
                        pressHandler: () => {}
                    }
                    DoraPrimaryButton {
                        text: AppLocalizations.v2board_confirm
                    }
                    DoraPrimaryButton {
                        text: AppLocalizations.v2board_confirm
                        isLoading: true
                        pressHandler: () => {}
                    }
                }
                DoraPrimaryButton {
                    objectName: "focusedButton"
                    fullWidth: true
                    text: AppLocalizations.v2board_recharge + " — " + AppLocalizations.v2board_confirmTransfer + " " + AppLocalizations.v2board_confirmTransfer
                    pressHandler: () => {}
                }
                // Four buttons are wider than the window in some languages: they wrap.
                Flow {
                    Layout.fillWidth: true
                    spacing: 12
                    DoraSecondaryButton {
                        text: AppLocalizations.cancel
                        pressHandler: () => {}
                    }
                    DoraSecondaryButton {
                        text: AppLocalizations.cancel
                    }
                    DoraOutlineButton {
                        text: AppLocalizations.v2board_verify
                        pressHandler: () => {}
                    }
                    DoraOutlineButton {
                        text: AppLocalizations.v2board_verify
                    }
                }
                DoraTextField {
                    Layout.fillWidth: true
                    hint: AppLocalizations.v2board_recharge
                    prefixIcon: "person"
                }
                DoraTextField {
                    objectName: "focusedField"
                    Layout.fillWidth: true
                    hint: AppLocalizations.v2board_rechargeAmount
                    text: "100"
                }
                DoraPasswordField {
                    Layout.fillWidth: true
                    label: AppLocalizations.v2board_confirmPassword
                    hint: AppLocalizations.v2board_confirmNewPassword
                    text: "secret12"
                }
                DoraPasswordField {
                    Layout.fillWidth: true
                    hint: AppLocalizations.v2board_confirmNewPassword
                    text: "secret12"
                    obscured: false
                }
                DoraEmailField {
                    Layout.fillWidth: true
                    text: "user"
                    suffixes: ["gmail.com", "qq.com", "163.com"]
                }
                DoraEmailField {
                    Layout.fillWidth: true
                    suffixes: []
                    selectedSuffix: "outlook.com"
                }
                DoraVerifyField {
                    Layout.fillWidth: true
                    hint: AppLocalizations.v2board_verify
                    sendText: AppLocalizations.v2board_verify
                    text: "123456"
                }
                DoraVerifyField {
                    Layout.fillWidth: true
                    hint: AppLocalizations.v2board_verify
                    sendText: AppLocalizations.v2board_verify
                    countdown: 59
                }
                DoraVerifyField {
                    Layout.fillWidth: true
                    hint: AppLocalizations.v2board_verify
                    sendText: AppLocalizations.v2board_verify
                    isSending: true
                }
                DoraCheckbox {
                    Layout.fillWidth: true
                    value: true
                    richLabel: AppLocalizations.v2board_confirm + " <a href=\"terms\">" + AppLocalizations.v2board_verify + "</a>"
                }
                DoraCheckbox {
                    Layout.fillWidth: true
                    label: AppLocalizations.v2board_passwordMismatch
                }
            }
        }
    }

    Component {
        id: sheetList

        ListView {
            property var sheet

            model: 30
            delegate: Text {
                required property int index

                x: 16
                height: 44
                verticalAlignment: Text.AlignVCenter
                text: AppLocalizations.v2board_searchNode + " " + index
                color: Theme.panel.textPrimary
                font: Theme.bodyLarge
            }
        }
    }

    function snap(name) {
        Rest.settle(test, Gallery, name);
        const path = Gallery.save(test, name);
        verify(path.length > 0, "saved " + name);
        verify(!Gallery.looksBlank(test), name + " is blank");
        const overflowing = Gallery.overflowingTexts(test.Window.window ? test.Window.window.contentItem : test);
        verify(overflowing.length === 0, name + ": texts wider than their box: " + overflowing.join(" | "));
        compare(Gallery.invisibleBoxes(test), [], name + ": boxes that melt into what is under them");
        compare(Gallery.contrastFaults(test), [], name);
    }

    // A fade by a behaviour, a state's transition, a pulse that runs twice and a spinner that
    // turns for as long as it shows.
    Component {
        id: restProbe

        Item {
            property alias fader: fader
            property alias pulse: pulse

            anchors.fill: parent

            Rectangle {
                id: fader

                width: 40
                height: 40
                color: "red"
                states: State {
                    name: "wide"

                    PropertyChanges {
                        fader.width: 200
                    }
                }
                transitions: Transition {
                    NumberAnimation {
                        property: "width"
                        duration: 300
                    }
                }

                Behavior on opacity {
                    NumberAnimation {
                        duration: 300
                    }
                }
            }
            NumberAnimation {
                id: pulse

                target: fader
                property: "y"
                from: 0
                to: 40
                loops: 2
                duration: 300
            }
            Rectangle {
                width: 40
                height: 40
                x: 100

                RotationAnimation on rotation {
                    from: 0
                    to: 360
                    duration: 1000
                    loops: Animation.Infinite
                }
            }
        }
    }

    // What the pictures wait for: a behaviour, a transition and an animation under way each
    // count as moving until they end; an endless spinner never does.
    function test_rest() {
        const probe = createTemporaryObject(restProbe, screen);
        Rest.settle(test, Gallery, "the spinner alone");
        probe.fader.opacity = 0.5;
        verify(Gallery.moving(test).some(what => what.startsWith("behaviour on opacity")), Gallery.moving(test).join(" | "));
        Rest.settle(test, Gallery, "the fade");
        compare(probe.fader.opacity, 0.5);
        probe.fader.state = "wide";
        verify(Gallery.moving(test).some(what => what.startsWith("transition")), Gallery.moving(test).join(" | "));
        Rest.settle(test, Gallery, "the transition");
        compare(probe.fader.width, 200);
        probe.pulse.start();
        verify(Gallery.moving(test).some(what => what.startsWith("animation")), Gallery.moving(test).join(" | "));
        Rest.settle(test, Gallery, "the pulse");
        compare(probe.fader.y, 40);
    }

    function test_gallery_data() {
        const rows = [];
        for (const lang of ["zh_CN", "ru"])
            for (const mode of ["light", "dark"])
                rows.push({tag: lang + "-" + mode, lang: lang, mode: mode});
        return rows;
    }

    function test_gallery(data) {
        failOnWarning(Warnings.anyWarning);
        const was = ThemeFacade.themeMode;
        Gallery.setLanguage(data.lang);
        ThemeFacade.setThemeMode(data.mode);
        const suffix = "-" + data.mode + "-" + data.lang;

        const page = createTemporaryObject(controlsPage, screen);
        findChild(page, "focusedButton").forceActiveFocus(Qt.TabFocusReason);
        snap("kit-controls-focused-button" + suffix);
        findChild(page, "focusedField").forceActiveFocus();
        snap("kit-controls" + suffix);
        page.destroy();

        const fail = DoraDialogs.showFail(screen, AppLocalizations.v2board_passwordMismatch, 60000);
        snap("kit-dialog-fail" + suffix);
        DoraDialogs.dismiss(fail);
        const loading = DoraDialogs.showLoading(screen, AppLocalizations.v2board_recharge);
        snap("kit-dialog-loading" + suffix);
        DoraDialogs.dismiss(loading);
        // A wait that lasts, with its way out.
        const lasting = DoraDialogs.showLoading(screen, AppLocalizations.v2board_recharge);
        lasting.wayOut = true;
        snap("kit-dialog-loading-way-out" + suffix);
        DoraDialogs.dismiss(lasting);
        const ring = DoraDialogs.showLoading(screen, "");
        snap("kit-dialog-loading-empty" + suffix);
        DoraDialogs.dismiss(ring);
        const confirm = DoraDialogs.showConfirm(screen, AppLocalizations.v2board_cancelOrder,
                                                AppLocalizations.v2board_cancelOrderConfirm,
                                                AppLocalizations.v2board_confirm);
        snap("kit-dialog-confirm" + suffix);
        DoraDialogs.dismiss(confirm);
        // The toast's stay runs on the real clock: long enough for its entry on a busy machine.
        DoraDialogs.showSuccess(screen, AppLocalizations.v2board_passwordChangeSuccess, 2000 * Gallery.slowdown());
        snap("kit-toast-success" + suffix);
        tryVerify(() => DoraToastSlot.current === null, 10000 * Gallery.slowdown());

        const plain = DoraBottomSheet.show(screen, AppLocalizations.v2board_searchNode, sheetList, {});
        snap("kit-sheet" + suffix);
        plain.finish(undefined);
        const search = DoraBottomSheet.show(screen, AppLocalizations.v2board_searchNode, sheetList, {
            "showSearch": true,
            "trailingIcon": "refresh",
            "onTrailingTap": () => {}
        });
        snap("kit-sheet-search" + suffix);
        search.searchField.text = "HK";
        snap("kit-sheet-search-text" + suffix);
        search.finish(undefined);
        Rest.settle(test, Gallery, "the window");
        ThemeFacade.setThemeMode(was);
    }
}
