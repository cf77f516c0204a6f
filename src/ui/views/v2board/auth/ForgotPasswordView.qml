// SPDX-License-Identifier: GPL-3.0-or-later
// The password reset form: the e-mail prefix with the domain menu (the fallback domain when the
// panel allows any), the e-mail code with its resend countdown, the new password and its
// confirmation. The registration form's checks, then `resetHandler(email, code, password, done)`.
import QtQuick
import QtQuick.Layouts
import Ravik.UI
import Ravik.L10n

AuthForm {
    id: view

    property var sendCodeHandler: null
    property var resetHandler: null
    property var emailSuffixes: []
    // The domain chosen in the menu: the first one at creation, else the fallback; never null.
    property string selectedSuffix: AuthRules.fallbackSuffix()
    property bool isLoading: false
    readonly property string fullEmail: AuthRules.resetEmail(emailField.text, selectedSuffix)
    readonly property alias codeSender: codeSender
    readonly property alias emailField: emailField
    readonly property alias codeField: codeField
    readonly property alias passwordField: passwordField
    readonly property alias confirmField: confirmField
    readonly property alias resetButton: resetButton

    signal login

    function submit() {
        // One request at a time: Enter in a field while one is under way does nothing.
        if (isLoading)
            return;
        const check = AuthRules.passwordFormError(emailField.text, codeField.text, passwordField.text, confirmField.text);
        if (check.length > 0) {
            error = AppLocalizations[check];
            return;
        }
        isLoading = true;
        error = null;
        const life = view.life;
        const finish = (ok, failure) => {
            if (!life.alive)
                return;
            if (failure !== undefined)
                view.error = AppLocalizations.auth_resetFailed + ": " + failure;
            else if (!ok)
                view.error = AppLocalizations.auth_resetFailed;
            view.isLoading = false;
        };
        try {
            resetHandler(fullEmail, codeField.text.trim(), passwordField.text, ok => finish(ok));
        } catch (e) {
            finish(false, String(e));
        }
    }

    objectName: "forgotView"
    title: AppLocalizations.auth_resetPassword
    subtitle: AppLocalizations.auth_resetSubtitle
    Component.onCompleted: selectedSuffix = emailSuffixes.length > 0 ? emailSuffixes[0] : AuthRules.fallbackSuffix()
    firstField: emailField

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
        suffixes: view.emailSuffixes
        selectedSuffix: view.selectedSuffix
        onSuffixChosen: suffix => view.selectedSuffix = suffix
        onAccepted: codeField.forceActiveFocus()
    }
    DoraVerifyField {
        id: codeField

        objectName: "codeField"
        Layout.fillWidth: true
        hint: AppLocalizations.auth_verifyCodeHint
        sendText: AppLocalizations.auth_sendCode
        isSending: codeSender.isSending
        countdown: codeSender.shownCountdown
        onSend: codeSender.send(emailField.text, view.fullEmail)
        onAccepted: passwordField.forceActiveFocus()
    }
    DoraPasswordField {
        id: passwordField

        objectName: "passwordField"
        Layout.fillWidth: true
        hint: AppLocalizations.auth_newPasswordHint
        onAccepted: confirmField.forceActiveFocus()
    }
    DoraPasswordField {
        id: confirmField

        objectName: "confirmField"
        Layout.fillWidth: true
        hint: AppLocalizations.auth_confirmPasswordHint
        onAccepted: if (resetButton.enabled) view.submit()
    }
    AuthErrorBox {
        Layout.fillWidth: true
        visible: view.error !== null
        text: view.error === null ? "" : view.error
    }
    DoraPrimaryButton {
        id: resetButton

        objectName: "resetButton"
        fullWidth: true
        text: AppLocalizations.auth_resetPassword
        isLoading: view.isLoading
        pressHandler: () => view.submit()
    }
    AuthLinkLine {
        objectName: "loginLink"
        Layout.fillWidth: true
        question: AppLocalizations.auth_rememberedPassword
        link: AppLocalizations.auth_backToLogin
        onClicked: view.login()
    }
}
