// SPDX-License-Identifier: GPL-3.0-or-later
// The sign-in form: e-mail, password, remember-me, the links to reset and registration, and
// Login. Both fields must be filled (as typed); the e-mail goes trimmed and the password as
// typed to `loginHandler(email, password, done)`, whose `done(ok, reason)` ends the attempt: a
// failure shows `reason` when one is given, else that the sign-in failed. With
// `keyringMissing` a line under remember-me says that the sign-in is kept in a private file.
import QtQuick
import QtQuick.Layouts
import Ravik.UI
import Ravik.L10n

AuthForm {
    id: view

    property var loginHandler: null
    property bool isLoading: false
    property bool rememberMe: false
    property bool keyringMissing: false
    readonly property alias emailField: emailField
    readonly property alias passwordField: passwordField
    readonly property alias loginButton: loginButton

    signal forgotPassword
    signal register

    function submit() {
        // One request at a time: Enter in a field while one is under way does nothing.
        if (isLoading)
            return;
        const check = AuthRules.loginError(emailField.text, passwordField.text);
        if (check.length > 0) {
            error = AppLocalizations[check];
            return;
        }
        isLoading = true;
        error = null;
        const life = view.life;
        const finish = (ok, failure, reason) => {
            if (!life.alive)
                return;
            if (failure !== undefined)
                view.error = AppLocalizations.auth_loginFailed + ": " + failure;
            else if (!ok)
                view.error = typeof reason === "string" && reason.length > 0 ? reason : AppLocalizations.auth_loginFailed;
            view.isLoading = false;
        };
        try {
            loginHandler(emailField.text.trim(), passwordField.text, (ok, reason) => finish(ok, undefined, reason));
        } catch (e) {
            finish(false, String(e));
        }
    }

    objectName: "loginView"
    title: AppLocalizations.auth_login
    subtitle: AppLocalizations.auth_loginSubtitle
    firstField: emailField

    DoraTextField {
        id: emailField

        objectName: "emailField"
        Layout.fillWidth: true
        hint: AppLocalizations.auth_emailHint
        keyboardType: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        onAccepted: passwordField.forceActiveFocus()
    }
    DoraPasswordField {
        id: passwordField

        objectName: "passwordField"
        Layout.fillWidth: true
        hint: AppLocalizations.auth_passwordHint
        onAccepted: if (loginButton.enabled) view.submit()
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        DoraCheckbox {
            objectName: "rememberMe"
            Layout.fillWidth: true
            value: view.rememberMe
            label: AppLocalizations.auth_rememberMe
            onChanged: value => view.rememberMe = value
        }
        AuthLinkLine {
            objectName: "forgotLink"
            Layout.maximumWidth: view.width * 0.5
            question: ""
            link: AppLocalizations.auth_forgotPassword
            onClicked: view.forgotPassword()
        }
    }
    RowLayout {
        objectName: "keyringNotice"
        Layout.fillWidth: true
        Layout.topMargin: -8
        visible: view.keyringMissing
        spacing: Dp.w(8)

        Text {
            Layout.alignment: Qt.AlignTop
            text: "lock_outline"
            color: Theme.panel.textSecondary
            font: Theme.icon(16)
        }
        Text {
            objectName: "keyringNoticeText"
            Layout.fillWidth: true
            text: AppLocalizations.auth_noKeyring
            color: Theme.panel.textSecondary
            font: Theme.textStyle(13, Font.Normal)
            wrapMode: Text.Wrap
        }
    }
    AuthErrorBox {
        Layout.fillWidth: true
        visible: view.error !== null
        text: view.error === null ? "" : view.error
    }
    DoraPrimaryButton {
        id: loginButton

        objectName: "loginButton"
        fullWidth: true
        text: AppLocalizations.auth_login
        isLoading: view.isLoading
        pressHandler: () => view.submit()
    }
    AuthLinkLine {
        objectName: "registerLink"
        Layout.fillWidth: true
        question: AppLocalizations.auth_noAccount
        link: AppLocalizations.auth_createAccount
        onClicked: view.register()
    }
}
