// SPDX-License-Identifier: GPL-3.0-or-later
// The registration form: the e-mail (a prefix with the panel's domains, or a plain address when
// the panel allows any), the e-mail code with its resend countdown, password and confirmation,
// an optional invite code and the terms box. The five checks run in order; the form goes to
// `registerHandler(form, done)` with "email", "password", "email_code" and "invite_code".
import QtQuick
import QtQuick.Layouts
import Ravik.UI
import Ravik.L10n

AuthForm {
    id: view

    property var sendCodeHandler: null
    property var registerHandler: null
    property var emailSuffixes: []
    // The domain chosen in the menu: the first one at creation, null when there was none.
    property var selectedSuffix: null
    property bool agreeTerms: true
    property bool isLoading: false
    // The e-mail input's text, shared by the prefix field and the plain field.
    property string emailText
    readonly property bool usesSuffixes: emailSuffixes.length > 0
    readonly property string fullEmail: AuthRules.registerEmail(emailText, emailSuffixes, selectedSuffix)
    readonly property alias codeSender: codeSender
    readonly property alias emailField: emailField
    readonly property alias plainEmailField: plainEmailField
    readonly property alias codeField: codeField
    readonly property alias passwordField: passwordField
    readonly property alias confirmField: confirmField
    readonly property alias inviteField: inviteField
    readonly property alias registerButton: registerButton
    readonly property alias termsBox: termsBox

    signal login

    function submit() {
        // One request at a time: Enter in a field while one is under way does nothing.
        if (isLoading)
            return;
        const check = AuthRules.passwordFormError(emailText, codeField.text, passwordField.text, confirmField.text);
        if (check.length > 0) {
            error = AppLocalizations[check];
            return;
        }
        isLoading = true;
        error = null;
        const form = {
            "email": fullEmail,
            "password": passwordField.text,
            "email_code": codeField.text.trim(),
            "invite_code": inviteField.text.trim()
        };
        const life = view.life;
        const finish = (ok, failure) => {
            if (!life.alive)
                return;
            if (failure !== undefined)
                view.error = AppLocalizations.auth_registerFailed + ": " + failure;
            else if (!ok)
                view.error = AppLocalizations.auth_registerFailed;
            view.isLoading = false;
        };
        try {
            registerHandler(form, ok => finish(ok));
        } catch (e) {
            finish(false, String(e));
        }
    }

    objectName: "registerView"
    title: AppLocalizations.auth_register
    subtitle: AppLocalizations.auth_registerSubtitle
    Component.onCompleted: selectedSuffix = emailSuffixes.length > 0 ? emailSuffixes[0] : null
    firstField: usesSuffixes ? emailField : plainEmailField

    CodeSender {
        id: codeSender

        form: view
        address: view.fullEmail
        sendCodeHandler: view.sendCodeHandler
    }

    DoraEmailField {
        id: emailField

        objectName: "emailField"
        Layout.fillWidth: true
        visible: view.usesSuffixes
        suffixes: view.emailSuffixes
        selectedSuffix: view.selectedSuffix
        onSuffixChosen: suffix => view.selectedSuffix = suffix
        onAccepted: codeField.forceActiveFocus()
        onTextChanged: view.emailText = text
        onVisibleChanged: if (visible && text !== view.emailText) text = view.emailText
    }
    DoraTextField {
        id: plainEmailField

        objectName: "plainEmailField"
        Layout.fillWidth: true
        visible: !view.usesSuffixes
        hint: AppLocalizations.auth_emailHint
        prefixIcon: "email"
        keyboardType: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        onAccepted: codeField.forceActiveFocus()
        onTextChanged: view.emailText = text
        onVisibleChanged: if (visible && text !== view.emailText) text = view.emailText
    }
    DoraVerifyField {
        id: codeField

        objectName: "codeField"
        Layout.fillWidth: true
        hint: AppLocalizations.auth_verifyCodeHint
        sendText: AppLocalizations.auth_sendCode
        isSending: codeSender.isSending
        countdown: codeSender.shownCountdown
        onSend: codeSender.send(view.emailText, view.fullEmail)
        onAccepted: passwordField.forceActiveFocus()
    }
    DoraPasswordField {
        id: passwordField

        objectName: "passwordField"
        Layout.fillWidth: true
        hint: AppLocalizations.auth_passwordHint
        onAccepted: confirmField.forceActiveFocus()
    }
    DoraPasswordField {
        id: confirmField

        objectName: "confirmField"
        Layout.fillWidth: true
        hint: AppLocalizations.auth_confirmPasswordHint
        onAccepted: inviteField.forceActiveFocus()
    }
    DoraTextField {
        id: inviteField

        objectName: "inviteField"
        Layout.fillWidth: true
        hint: AppLocalizations.auth_inviteCodeHint
        onAccepted: if (registerButton.enabled) view.submit()
    }
    DoraCheckbox {
        id: termsBox

        objectName: "termsBox"
        Layout.fillWidth: true
        value: view.agreeTerms
        richLabel: AppLocalizations.auth_agreeTerms + " <b>" + AppLocalizations.auth_termsOfService + "</b>"
        onChanged: value => view.agreeTerms = value
    }
    AuthErrorBox {
        Layout.fillWidth: true
        visible: view.error !== null
        text: view.error === null ? "" : view.error
    }
    DoraPrimaryButton {
        id: registerButton

        objectName: "registerButton"
        fullWidth: true
        text: AppLocalizations.auth_register
        isLoading: view.isLoading
        pressHandler: view.agreeTerms ? () => view.submit() : null
    }
    AuthLinkLine {
        objectName: "loginLink"
        Layout.fillWidth: true
        question: AppLocalizations.auth_hasAccount
        link: AppLocalizations.auth_login
        onClicked: view.login()
    }
}
