// SPDX-License-Identifier: GPL-3.0-or-later
// The sign-in screens as pictures: welcome, sign-in (empty, with its error, loading, without a
// keyring), registration with the code countdown running, password reset, the update dialog and
// both snack bars, light and dark, in Simplified Chinese and Russian.
import QtQuick
import QtTest
import Ravik.UI
import Ravik.L10n
import Ravik.State
import Ravik.GalleryTest
import "../quick_test_noise.js" as Warnings
import "../gallery_rest.js" as Rest

TestCase {
    id: test

    name: "AuthGallery"
    width: 400
    height: 844
    visible: true
    when: windowShown

    readonly property var suffixes: ["example.com", "gmail.com", "qq.com", "outlook.com"]

    Rectangle {
        id: screen

        anchors.fill: parent
        color: Theme.panel.background
    }

    Component {
        id: welcome

        WelcomeView {
            anchors.fill: parent
        }
    }
    Component {
        id: login

        LoginView {
            anchors.fill: parent
            loginHandler: (email, password, done) => {}
        }
    }
    Component {
        id: register

        RegisterView {
            anchors.fill: parent
            emailSuffixes: test.suffixes
            sendCodeHandler: (email, done) => done(true)
            registerHandler: (form, done) => {}
        }
    }
    Component {
        id: forgot

        ForgotPasswordView {
            anchors.fill: parent
            emailSuffixes: []
            sendCodeHandler: (email, done) => done(true)
            resetHandler: (email, code, password, done) => {}
        }
    }

    function snap(name) {
        Rest.settle(test, Gallery, name);
        const path = Gallery.save(test, name);
        verify(path.length > 0, "saved " + name);
        compare(Gallery.faults(test), [], name);
    }

    function test_gallery_data() {
        const rows = [];
        for (const lang of ["zh_CN", "ru"])
            for (const mode of ["light", "dark"])
                rows.push({
                    "tag": lang + "-" + mode,
                    "lang": lang,
                    "mode": mode
                });
        return rows;
    }

    function test_gallery(data) {
        failOnWarning(Warnings.anyWarning);
        const was = ThemeFacade.themeMode;
        Gallery.setLanguage(data.lang);
        ThemeFacade.setThemeMode(data.mode);
        const suffix = "-" + data.mode + "-" + data.lang;

        const welcomeView = createTemporaryObject(welcome, screen);
        snap("auth-welcome" + suffix);
        welcomeView.destroy();

        const loginView = createTemporaryObject(login, screen);
        snap("auth-login-empty" + suffix);
        loginView.emailField.text = "demo@example.com";
        loginView.passwordField.text = "wrong-password";
        loginView.error = AppLocalizations.auth_loginFailed;
        snap("auth-login-error" + suffix);
        loginView.error = AppLocalizations.v2board_panelUnreachable;
        snap("auth-login-unreachable" + suffix);
        loginView.submit();
        snap("auth-login-loading" + suffix);
        loginView.destroy();

        const noKeyringView = createTemporaryObject(login, screen, {
            "keyringMissing": true
        });
        snap("auth-login-no-keyring" + suffix);
        noKeyringView.destroy();

        const registerView = createTemporaryObject(register, screen);
        registerView.emailField.text = "newbie";
        registerView.codeSender.send("newbie", registerView.fullEmail);
        registerView.passwordField.text = "12345";
        registerView.confirmField.text = "12345";
        registerView.submit();
        snap("auth-register-countdown" + suffix);
        registerView.destroy();

        const forgotView = createTemporaryObject(forgot, screen);
        forgotView.emailField.text = "demo";
        snap("auth-reset" + suffix);
        forgotView.destroy();

        const dialog = createTemporaryObject(Qt.createComponent("qrc:/qt/qml/Ravik/UI/DoraUpdateDialog.qml"), screen, {
            "currentVersion": "0.2.0",
            "latestVersion": "9.9.9",
            "downloadUrl": "https://example.com/setup.exe"
        });
        dialog.open();
        snap("auth-update-dialog" + suffix);
        dialog.finish(false);
        Rest.settle(test, Gallery, "the window");

        for (const isError of [true, false]) {
            const bar = DoraDialogs.component("AuthSnackBar").createObject(screen, {
                "text": isError ? "邮箱或密码错误" : AppLocalizations.auth_registerSuccess,
                "isError": isError
            });
            bar.show();
            snap("auth-snack-" + (isError ? "error" : "success") + suffix);
            bar.dismiss();
        }
        ThemeFacade.setThemeMode(was);
    }
}
