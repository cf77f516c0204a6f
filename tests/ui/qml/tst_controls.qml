// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Ravik.UI
import Ravik.State
import "../quick_test_noise.js" as Warnings

TestCase {
    id: test

    name: "DoraControls"
    width: 400
    height: 800
    // A TestCase is hidden unless told: the controls must be on screen to take clicks.
    visible: true
    when: windowShown

    Component {
        id: primary

        DoraPrimaryButton {
            text: "登录"
        }
    }
    Component {
        id: verify

        DoraVerifyField {
            width: 360
            hint: "code"
            sendText: "发送"
        }
    }
    Component {
        id: email

        DoraEmailField {
            width: 360
        }
    }
    Component {
        id: password

        DoraPasswordField {
            width: 360
            hint: "password"
        }
    }
    Component {
        id: checkbox

        DoraCheckbox {
            width: 300
        }
    }

    function init() {
        failOnWarning(Warnings.anyWarning);
    }

    function test_primaryButton_data() {
        return [
            {tag: "with an action", action: true, loading: false, pressed: 1, spinner: false, opacity: 1},
            {tag: "without an action", action: false, loading: false, pressed: 0, spinner: false, opacity: 0.6},
            {tag: "loading with an action", action: true, loading: true, pressed: 0, spinner: true, opacity: 0.6}
        ];
    }
    function test_primaryButton(data) {
        let presses = 0;
        const button = createTemporaryObject(primary, test, {
            "isLoading": data.loading,
            "pressHandler": data.action ? () => presses++ : null
        });
        compare(button.height, Dp.h(52));
        mouseClick(button);
        button.forceActiveFocus();
        keyClick(Qt.Key_Return);
        compare(presses, data.pressed * 2);
        compare(findChild(button, "spinner").visible, data.spinner);
        compare(button.opacity, data.opacity);
    }

    function test_verifyField_data() {
        return [
            {tag: "no countdown", countdown: null, sending: false, label: "发送", sends: 1},
            {tag: "countdown 0", countdown: 0, sending: false, label: "发送", sends: 1},
            {tag: "countdown 1", countdown: 1, sending: false, label: "1s", sends: 0},
            {tag: "countdown 59", countdown: 59, sending: false, label: "59s", sends: 0},
            {tag: "sending stays tappable", countdown: null, sending: true, label: "", sends: 1}
        ];
    }
    function test_verifyField(data) {
        let sends = 0;
        const field = createTemporaryObject(verify, test, {
            "countdown": data.countdown,
            "isSending": data.sending
        });
        field.send.connect(() => sends++);
        const label = findChild(field, "sendLabel");
        compare(label.visible, !data.sending);
        compare(findChild(field, "sendSpinner").visible, data.sending);
        if (!data.sending)
            compare(label.text, data.label);
        mouseClick(field.sendButton);
        compare(sends, data.sends);
    }

    function test_verifyFieldKeepsSixDigits() {
        const field = createTemporaryObject(verify, test);
        field.input.forceActiveFocus();
        // Typed: letters refused, a seventh digit refused.
        for (const key of "a1b2345678")
            keyClick(key);
        compare(field.text, "123456");
        // Pasted over the whole text: the first six digits of the pasted text.
        field.text = "";
        field.input.insert(0, "ab123456789");
        compare(field.text, "123456");
    }

    function test_emailSuffix_data() {
        return [
            {tag: "none chosen shows the first", suffixes: ["a.com", "b.com"], selected: undefined, shown: "a.com", open: true},
            {tag: "chosen", suffixes: ["a.com", "b.com"], selected: "b.com", shown: "b.com", open: true},
            {tag: "chosen not in the list", suffixes: ["a.com"], selected: "x.com", shown: "", open: true},
            {tag: "empty list", suffixes: [], selected: "qq.com", shown: "", open: false}
        ];
    }
    function test_emailSuffix(data) {
        const field = createTemporaryObject(email, test, {
            "suffixes": data.suffixes,
            "selectedSuffix": data.selected
        });
        compare(field.shownSuffix, data.shown);
        compare(field.suffixBox.enabled, data.open);
        compare(field.input.placeholderText, "请输入邮箱前缀");
    }

    function test_emailSuffixChoice() {
        let chosen = [];
        const field = createTemporaryObject(email, test, {
            "suffixes": ["a.com", "b.com"]
        });
        field.suffixChosen.connect(s => chosen.push(s));
        mouseClick(field.suffixBox);
        tryVerify(() => field.suffixBox.popup.opened, 2000);
        keyClick(Qt.Key_Down);
        keyClick(Qt.Key_Return);
        compare(chosen, ["b.com"]);
        // The field shows what the screen sets, not what was clicked.
        compare(field.shownSuffix, "a.com");
    }

    function test_passwordEye() {
        const field = createTemporaryObject(password, test, {
            "text": "secret"
        });
        const eye = findChild(field, "eyeButton");
        compare(field.input.echoMode, TextInput.Password);
        compare(field.input.displayText, "••••••");
        mouseClick(eye);
        compare(field.input.echoMode, TextInput.Normal);
        compare(field.input.displayText, "secret");
        mouseClick(eye);
        compare(field.input.echoMode, TextInput.Password);
    }

    function test_checkbox_data() {
        return [
            {tag: "rich label wins", label: "plain", rich: "<b>agree</b>", shown: "<b>agree</b>"},
            {tag: "plain label", label: "plain", rich: "", shown: "plain"},
            {tag: "no label", label: "", rich: "", shown: ""}
        ];
    }
    function test_checkbox(data) {
        let changes = [];
        const box = createTemporaryObject(checkbox, test, {
            "label": data.label,
            "richLabel": data.rich
        });
        box.changed.connect(v => changes.push(v));
        const label = findChild(box, "label");
        compare(label.text, data.shown);
        compare(label.visible, data.shown.length > 0);
        if (label.visible)
            mouseClick(label);
        mouseClick(findChild(box, "box"));
        // Each click asks for the opposite; the box shows what the screen sets.
        compare(changes, label.visible ? [true, true] : [true]);
        compare(box.value, false);
        box.forceActiveFocus();
        keyClick(Qt.Key_Space);
        compare(changes[changes.length - 1], true);
    }

    Component {
        id: textField

        DoraTextField {
            hint: "hint"
        }
    }
    function test_themeSwitchRecolours() {
        const was = ThemeFacade.themeMode;
        const field = createTemporaryObject(textField, test);
        const button = createTemporaryObject(primary, test, {"pressHandler": () => {}});
        ThemeFacade.setThemeMode("light");
        // On the light page, whose grey is the field's own, the field takes white; on a white
        // surface it keeps its grey. It has its outline on both.
        compare(field.color, Qt.color("#FFFFFF"));
        compare(field.border.width, 1);
        field.under = "white";
        compare(field.color, Qt.color("#F5F5F5"));
        compare(field.border.width, 1);
        ThemeFacade.setThemeMode("dark");
        compare(field.color, Qt.color("#333333"));
        compare(button.background.color, Qt.color("#9FE870"));
        ThemeFacade.setThemeMode(was);
    }
}
