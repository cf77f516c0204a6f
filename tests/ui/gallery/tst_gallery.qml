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
        wait(400);
        const path = Gallery.save(test, name);
        verify(path.length > 0, "saved " + name);
        verify(!Gallery.looksBlank(test), name + " is blank");
        const overflowing = Gallery.overflowingTexts(test.Window.window ? test.Window.window.contentItem : test);
        verify(overflowing.length === 0, name + ": texts wider than their box: " + overflowing.join(" | "));
        compare(Gallery.invisibleBoxes(test), [], name + ": boxes that melt into what is under them");
        compare(Gallery.contrastFaults(test), [], name);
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
        DoraDialogs.showSuccess(screen, AppLocalizations.v2board_passwordChangeSuccess, 600);
        snap("kit-toast-success" + suffix);
        tryVerify(() => DoraToastSlot.current === null, 3000);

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
        wait(300);
        ThemeFacade.setThemeMode(was);
    }
}
