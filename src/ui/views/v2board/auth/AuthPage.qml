// SPDX-License-Identifier: GPL-3.0-or-later
// The sign-in frame: one of four views at a time ("welcome", "login", "register", "forgot"; any
// other name shows the welcome view), each created empty when it is shown and dropped when the
// frame moves on. The frame makes every panel call of its views and reports each outcome as a
// snack bar on the window, but for a sign-in the panel could not be reached for: the sign-in form
// says that alone. After a sign-in or registration it runs `loginCallback` (through
// `loginSuccess()`). A back request (Esc, the back key) on any view but the welcome view leads to
// the welcome view; on the welcome view it is not taken.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Ravik.UI
import Ravik.L10n
import Ravik.Account

Page {
    id: page

    objectName: "AuthPage"
    property string initialView: "welcome"
    // Called after a successful sign-in or registration.
    property var loginCallback: null
    // The name of the view shown; set from `initialView` when the frame is made.
    property string currentView
    // How long the snack bars of the outcomes stay, in milliseconds (0: until a newer one comes).
    property int snackBarDuration: 4000
    // The e-mail domains for the registration and reset views.
    readonly property var emailSuffixes: AuthRules.emailSuffixes(V2Board.isInitialized, V2Board.siteConfig)
    readonly property Item view: stack.currentItem
    readonly property var life: ({
            "alive": true,
            "started": false
        })

    function loginSuccess() {
        if (loginCallback)
            loginCallback(); // qmllint disable type
    }

    function componentFor(name: string): Component {
        switch (name) {
        case "login":
            return loginView;
        case "register":
            return registerView;
        case "forgot":
            return forgotView;
        default:
            return welcomeView;
        }
    }

    function showView(name: string) {
        currentView = name;
        stack.replace(null, componentFor(name));
    }

    // True when the request was taken (the frame went to the welcome view).
    function handleBack(): bool {
        if (currentView === "welcome" || componentFor(currentView) === welcomeView)
            return false;
        showView("welcome");
        return true;
    }

    function showMessage(text: string, isError: bool) {
        if (!life.alive)
            return;
        const host = page.Window.window ? page.Window.window.contentItem : page;
        // Made in the dialogs' lasting context, so that the bar outlives this frame.
        const bar = DoraDialogs.component("AuthSnackBar").createObject(host, {
            "text": text,
            "isError": isError === true,
            "duration": page.snackBarDuration
        });
        bar.show();
    }

    function errorOr(fallback: string): string {
        return V2Board.error !== null && V2Board.error !== undefined ? V2Board.error : fallback;
    }

    function handleLogin(email: string, password: string, done: var) {
        const life = page.life;
        V2Board.login(email, password).then(ok => {
            if (ok && life.alive) {
                page.loginSuccess();
                done(true);
                return;
            }
            // The panel out of reach is said once, on the form, and blames no password.
            if (life.alive && V2Board.errorOutOfReach) {
                done(false, AppLocalizations.v2board_panelUnreachable);
                return;
            }
            if (life.alive && V2Board.error !== null && V2Board.error !== undefined)
                page.showMessage(V2Board.error, true);
            done(false);
        });
    }

    function handleRegister(form: var, done: var) {
        const life = page.life;
        V2Board.registerAccount(form.email || "", form.email_code || "", form.invite_code || "", form.password || "").then(ok => {
            if (ok && life.alive) {
                page.showMessage(AppLocalizations.auth_registerSuccess, false);
                page.loginSuccess();
                done(true);
                return;
            }
            if (life.alive)
                page.showMessage(page.errorOr(AppLocalizations.auth_registerFailed), true);
            done(false);
        });
    }

    function handleSendCode(email: string, done: var) {
        const life = page.life;
        V2Board.sendEmailVerify(email).then(ok => {
            if (!life.alive) {
                done(false);
                return;
            }
            if (ok)
                page.showMessage(AppLocalizations.auth_sendCodeSuccess, false);
            else
                page.showMessage(page.errorOr(AppLocalizations.auth_sendCodeFailed), true);
            done(ok);
        });
    }

    function handleResetPassword(email: string, code: string, password: string, done: var) {
        const life = page.life;
        V2Board.resetPassword(email, code, password).then(ok => {
            if (ok && life.alive) {
                page.showMessage(AppLocalizations.auth_resetSuccess, false);
                page.showView("login");
                done(true);
                return;
            }
            if (life.alive)
                page.showMessage(page.errorOr(AppLocalizations.auth_resetFailed), true);
            done(false);
        });
    }

    // Initialises the panel client when it is not, then fetches the site configuration; the
    // frame follows the sign-in state, so neither answer is read here.
    function startUp() {
        if (V2Board.isInitialized) {
            V2Board.fetchSiteConfig();
            return;
        }
        const life = page.life;
        V2Board.init().then(() => {
            if (life.alive)
                V2Board.fetchSiteConfig();
        });
    }

    // The panel is asked once the frame is on screen: one made ahead behind the splash waits.
    function startUpWhenShown() {
        if (life.started || !visible)
            return;
        life.started = true;
        Qt.callLater(() => { // qmllint disable type
            if (page.life.alive)
                page.startUp();
        });
    }

    Component.onCompleted: {
        currentView = initialView;
        stack.replace(null, componentFor(currentView), {}, StackView.Immediate);
        startUpWhenShown();
    }
    onVisibleChanged: startUpWhenShown()
    Component.onDestruction: life.alive = false
    focus: true
    Keys.onBackPressed: event => {
        event.accepted = page.handleBack();
    }
    Keys.onEscapePressed: event => {
        event.accepted = page.handleBack();
    }

    background: Rectangle {
        color: Theme.panel.background
    }

    StackView {
        id: stack

        anchors.fill: parent

        replaceEnter: Transition {
            NumberAnimation {
                property: "opacity"
                from: 0
                to: 1
                duration: 250
                easing.type: Easing.OutCubic
            }
            NumberAnimation {
                property: "x"
                from: stack.width / 10
                to: 0
                duration: 250
                easing.type: Easing.OutCubic
            }
        }
        replaceExit: Transition {
            NumberAnimation {
                property: "opacity"
                from: 1
                to: 0
                duration: 200
            }
        }
    }

    Component {
        id: welcomeView

        WelcomeView {
            onLogin: page.showView("login")
            onRegister: page.showView("register")
        }
    }
    Component {
        id: loginView

        LoginView {
            id: login

            loginHandler: page.handleLogin
            keyringMissing: V2Board.protectedStorageMissing
            // Why the panel signed the user out (an expired session), until the next attempt.
            Component.onCompleted: {
                if (V2Board.signedOutReason !== null && V2Board.signedOutReason !== undefined)
                    login.error = V2Board.signedOutReason;
            }
            onBack: page.showView("welcome")
            onForgotPassword: page.showView("forgot")
            onRegister: page.showView("register")
        }
    }
    Component {
        id: registerView

        RegisterView {
            emailSuffixes: page.emailSuffixes
            sendCodeHandler: page.handleSendCode
            registerHandler: page.handleRegister
            onBack: page.showView("welcome")
            onLogin: page.showView("login")
        }
    }
    Component {
        id: forgotView

        ForgotPasswordView {
            emailSuffixes: page.emailSuffixes
            sendCodeHandler: page.handleSendCode
            resetHandler: page.handleResetPassword
            onBack: page.showView("login")
            onLogin: page.showView("login")
        }
    }
}
