// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Ravik.UI
import Ravik.State
import Ravik.L10n
import Ravik.Account
import Ravik.UiTest
import "../quick_test_noise.js" as Warnings

Item {
    id: testRoot

    width: 400
    height: 844

    property int signedInCalls: 0

    Component {
        id: authPage

        AuthPage {
            width: 400
            height: 844
            loginCallback: () => ++testRoot.signedInCalls
        }
    }
    Component {
        id: startupPage

        StartupPage {
            width: 400
            height: 844
        }
    }

    TestCase {
        id: test

        name: "AuthScreens"
        when: windowShown

        readonly property string demoEmail: "demo@example.com"
        readonly property string demoPassword: "demo-password"
        // The keys of the demo panel's Linux build, as a packager would set them.
        readonly property string linuxFields: "linux_version,linux_download_url"

        function initTestCase() {
            verify(Driver.isPanelRunning());
        }

        function init() {
            failOnWarning(Warnings.anyWarning);
            testRoot.signedInCalls = 0;
            Driver.clearOpened();
            Driver.forgetOfferedVersions();
            Driver.setUpdateFields(linuxFields);
            for (const bar of snackBars())
                bar.dismiss();
        }

        function cleanup() {
            if (V2Board.isLoggedIn) {
                V2Board.logout();
                tryCompare(V2Board, "isLoggedIn", false, 10000);
            }
        }

        function snackBars() {
            const host = testRoot.Window.window.contentItem;
            const found = [];
            for (let i = 0; i < host.children.length; ++i) {
                if (host.children[i].objectName === "authSnackBar" && host.children[i].visible)
                    found.push(host.children[i]);
            }
            return found;
        }
        // The frames' bars stay until the test takes them away (see openFrame): each wait finds
        // the bar its step brought, however long the machine took, and takes it away.
        function waitForSnack(text, isError) {
            tryVerify(() => snackBars().length === 1 && snackBars()[0].text === text, 15000, "snack bar " + text);
            const bar = snackBars()[0];
            compare(bar.isError, isError);
            compare(String(bar.color), isError ? "#ff4757" : "#4caf50");
            bar.dismiss();
        }

        // A frame on `view`, with the panel client initialised and its site configuration in.
        function openFrame(view) {
            const page = createTemporaryObject(authPage, testRoot, {
                "initialView": view,
                "snackBarDuration": 0
            });
            tryCompare(V2Board, "isInitialized", true, 20000);
            tryVerify(() => Object.keys(V2Board.siteConfig).length > 0, 10000);
            settle(page, ["login", "register", "forgot"].indexOf(view) >= 0 ? view : "welcome");
            return page;
        }
        // Waits until `page` shows the view `name`, laid out and still. A view that is already
        // drawn renders no further frame: the wait for one is short.
        function settle(page, name) {
            tryVerify(() => page.view !== null && page.view.objectName === name + "View" && page.view.StackView.status === StackView.Active, 5000);
            waitForRendering(page.view, 1000);
            return page.view;
        }
        // Returns once a panel request sent now has been answered and the calls queued
        // meanwhile (Qt.callLater, which opens an offered update) have run: what a step before
        // it would have started has shown by then.
        function afterPanelRoundTrip() {
            let answered = false;
            V2Board.fetchSiteConfig().then(() => answered = true);
            tryVerify(() => answered, 15000, "the panel answers");
            let ran = false;
            Qt.callLater(() => ran = true);
            tryVerify(() => ran, 5000, "the queued calls run");
        }
        function go(page, name) {
            page.showView(name);
            return settle(page, name);
        }

        function test_views_and_back() {
            const page = openFrame("nonsense");
            compare(page.view.objectName, "welcomeView");
            compare(page.handleBack(), false);
            page.view.login();
            settle(page, "login");
            compare(page.handleBack(), true);
            settle(page, "welcome");
            // The reset form's back button leads to the sign-in form, a back request to welcome.
            let forgot = go(page, "forgot");
            forgot.back();
            settle(page, "login");
            go(page, "forgot");
            compare(page.handleBack(), true);
            settle(page, "welcome");
            // A view shown again starts empty.
            const login = go(page, "login");
            login.emailField.text = "typed@example.com";
            go(page, "register");
            compare(go(page, "login").emailField.text, "");
        }

        // Each form opens with its first field in focus; Enter moves down the fields, and Enter
        // in the last one submits (an empty form is refused with its inline error).
        function test_keyboard_data() {
            return [{
                    "tag": "login",
                    "fields": ["emailField", "passwordField"]
                }, {
                    "tag": "register",
                    "fields": ["", "codeField", "passwordField", "confirmField", "inviteField"]
                }, {
                    "tag": "forgot",
                    "fields": ["emailField", "codeField", "passwordField", "confirmField"]
                }];
        }
        function test_keyboard(data) {
            const page = openFrame(data.tag);
            const view = page.view;
            if (data.tag === "register")
                view.agreeTerms = true;
            for (let name of data.fields) {
                if (name === "")
                    name = view.usesSuffixes ? "emailField" : "plainEmailField";
                const field = findChild(view, name);
                verify(field.visible, name);
                tryVerify(() => field.input.activeFocus, 5000, name + " has the focus");
                compare(view.error, null);
                keyClick(Qt.Key_Return);
            }
            verify(view.error !== null);
        }

        function test_login_empty_fields_data() {
            return [
                {
                    "tag": "both empty",
                    "email": "",
                    "password": ""
                },
                {
                    "tag": "password empty",
                    "email": demoEmail,
                    "password": ""
                },
                {
                    "tag": "e-mail empty",
                    "email": "",
                    "password": demoPassword
                },
                {
                    "tag": "e-mail without a domain",
                    "email": "demo@",
                    "password": demoPassword,
                    "expected": AppLocalizations.auth_emailInvalid
                },
                {
                    "tag": "e-mail with a blank inside",
                    "email": "demo @example.com",
                    "password": demoPassword,
                    "expected": AppLocalizations.auth_emailInvalid
                },
                {
                    "tag": "no e-mail at all",
                    "email": "demo",
                    "password": demoPassword,
                    "expected": AppLocalizations.auth_emailInvalid
                }
            ];
        }
        function test_login_empty_fields(data) {
            const page = openFrame("login");
            const view = page.view;
            let loads = 0;
            const counter = () => {
                if (V2Board.isLoading)
                    ++loads;
            };
            V2Board.isLoadingChanged.connect(counter);
            view.emailField.text = data.email;
            view.passwordField.text = data.password;
            mouseClick(view.loginButton);
            compare(view.error, data.expected || AppLocalizations.auth_fillAllFields);
            compare(view.isLoading, false);
            afterPanelRoundTrip();
            V2Board.isLoadingChanged.disconnect(counter);
            compare(loads, 0);
            compare(snackBars().length, 0);
        }

        // Nothing reaches the panel and one message shows: the fields are left out, or the
        // e-mail is not an address.
        // The panel refuses with 500 and its message: the red snack bar carries the message, the
        // form its own text; both fields keep their input.
        function test_login_wrong_password() {
            const page = openFrame("login");
            const view = page.view;
            view.emailField.text = "  " + demoEmail + " ";
            view.passwordField.text = "wrong-password";
            mouseClick(view.loginButton);
            waitForSnack("邮箱或密码错误", true);
            tryCompare(view, "isLoading", false);
            compare(view.error, AppLocalizations.auth_loginFailed);
            compare(view.passwordField.text, "wrong-password");
            verify(view.loginButton.enabled);
            compare(testRoot.signedInCalls, 0);
            compare(V2Board.isLoggedIn, false);
        }

        // Enter on the sign-in button: the button keeps the keyboard's focus and its ring while
        // the request runs and after the panel refuses it.
        function test_login_by_keyboard_keeps_focus() {
            const page = openFrame("login");
            const view = page.view;
            const window = testRoot.Window.window;
            let loads = 0;
            const counter = () => {
                if (V2Board.isLoading)
                    ++loads;
            };
            V2Board.isLoadingChanged.connect(counter);
            view.emailField.text = demoEmail;
            view.passwordField.text = "wrong-password";
            view.loginButton.forceActiveFocus(Qt.TabFocusReason);
            keyClick(Qt.Key_Return);
            compare(window.activeFocusItem, view.loginButton, "the button keeps the focus while it loads");
            verify(view.loginButton.visualFocus, "and its ring");
            waitForSnack("邮箱或密码错误", true);
            tryCompare(view, "isLoading", false);
            V2Board.isLoadingChanged.disconnect(counter);
            compare(loads, 1, "one request");
            compare(window.activeFocusItem, view.loginButton, "the focus stays on the button");
            verify(view.loginButton.visualFocus, "with its ring");
            compare(testRoot.signedInCalls, 0);
        }

        // The panel cuts the connection: the form says once that the server cannot be reached,
        // blames no password, and no snack bar repeats it.
        function test_login_panel_unreachable() {
            const page = openFrame("login");
            const view = page.view;
            view.emailField.text = demoEmail;
            view.passwordField.text = demoPassword;
            verify(Driver.setScenario("drop", true));
            try {
                mouseClick(view.loginButton);
                tryCompare(view, "isLoading", false, 20000);
            } finally {
                Driver.setScenario("drop", false);
            }
            compare(view.error, AppLocalizations.v2board_panelUnreachable);
            verify(findChild(view, "errorBox").visible);
            compare(snackBars().length, 0);
            compare(V2Board.isLoggedIn, false);
        }

        // From the start page: the right password lands on the home frame's stand-in, signed in.
        function test_login_lands_on_home() {
            const start = createTemporaryObject(startupPage, testRoot);
            tryVerify(() => start.screen !== null && start.screen.objectName === "AuthPage", 20000);
            const page = start.screen;
            page.view.login();
            settle(page, "login");
            page.view.emailField.text = demoEmail;
            page.view.passwordField.text = demoPassword;
            mouseClick(page.view.loginButton);
            tryVerify(() => start.screen && start.screen.objectName === "DoraHomePage", 20000);
            verify(V2Board.isLoggedIn);
            compare(snackBars().length, 0);
        }

        // Registration with the panel's domains: the chosen one is sent, the code button counts
        // down from 60 on the test's clock and sends again afterwards, the checks stop bad input,
        // and a good form signs the new user in.
        // The panel drops the session: the sign-in view says why until the next attempt; a
        // sign-in clears the reason, and a plain sign-out gives none.
        function test_signed_out_reason() {
            let ok = null;
            V2Board.login(demoEmail, demoPassword).then(r => ok = r);
            tryVerify(() => ok !== null, 20000);
            verify(ok);
            verify(Driver.setScenario("revoked-token", true));
            try {
                V2Board.refreshUserData();
                tryCompare(V2Board, "isLoggedIn", false, 15000);
            } finally {
                Driver.setScenario("revoked-token", false);
            }
            compare(V2Board.signedOutReason, "未登录或登陆已过期");

            const page = openFrame("login");
            let view = page.view;
            compare(view.error, "未登录或登陆已过期");
            verify(findChild(view, "errorBox").visible);
            // Another view and back: still said.
            go(page, "welcome");
            view = go(page, "login");
            compare(view.error, "未登录或登陆已过期");
            mouseClick(view.loginButton);
            compare(view.error, AppLocalizations.auth_fillAllFields);

            view.emailField.text = demoEmail;
            view.passwordField.text = demoPassword;
            mouseClick(view.loginButton);
            tryCompare(V2Board, "isLoggedIn", true, 20000);
            verify(!V2Board.signedOutReason);
            let out = false;
            V2Board.logout().then(() => out = true);
            tryVerify(() => out, 10000);
            verify(!V2Board.signedOutReason);
            compare(go(page, "login").error, null);
        }

        // Without a keychain the sign-in view says where the sign-in is kept; with one it does not.
        function test_no_keyring_notice() {
            const page = openFrame("login");
            let view = page.view;
            verify(!findChild(view, "keyringNotice").visible);
            Driver.setKeyringFailing(true);
            try {
                view.emailField.text = demoEmail;
                view.passwordField.text = demoPassword;
                mouseClick(view.loginButton);
                tryCompare(testRoot, "signedInCalls", 1, 20000);
                let out = false;
                V2Board.logout().then(() => out = true);
                tryVerify(() => out, 10000);
                view = go(page, "login");
                verify(findChild(view, "keyringNotice").visible);
                compare(findChild(view, "keyringNoticeText").text, AppLocalizations.auth_noKeyring);
            } finally {
                Driver.setKeyringFailing(false);
            }
            // A keychain that answers again takes the next sign-in, and the notice goes.
            let ok = null;
            V2Board.login(demoEmail, demoPassword).then(r => ok = r);
            tryVerify(() => ok !== null, 20000);
            verify(ok);
            tryCompare(V2Board, "protectedStorageMissing", false);
            verify(!findChild(view, "keyringNotice").visible);
        }

        function test_register_with_suffixes() {
            const page = openFrame("register");
            const view = page.view;
            Driver.useTestClock(view.codeSender.countdown);
            verify(view.emailField.visible);
            verify(!view.plainEmailField.visible);
            tryCompare(view, "emailSuffixes", ["example.com", "gmail.com", "qq.com", "outlook.com"]);
            view.emailField.text = " newbie ";
            view.emailField.suffixChosen(view.emailSuffixes[1]);
            compare(view.fullEmail, "newbie@gmail.com");
            mouseClick(view.codeField.sendButton);
            waitForSnack(AppLocalizations.auth_sendCodeSuccess, false);
            tryVerify(() => Driver.emailCode("newbie@gmail.com").length === 6);
            tryCompare(view.codeField, "countdown", 60);
            verify(!view.codeField.sendButton.enabled);
            Driver.advanceClock(59000);
            compare(view.codeField.countdown, 1);
            Driver.advanceClock(1000);
            compare(view.codeField.countdown, null);
            verify(view.codeField.sendButton.enabled);
            // Another domain keeps the typed prefix; the button sends again.
            view.emailField.suffixChosen("qq.com");
            compare(view.emailField.text, " newbie ");
            mouseClick(view.codeField.sendButton);
            tryVerify(() => Driver.emailCode("newbie@qq.com").length === 6, 15000);
            const code = Driver.emailCode("newbie@qq.com");

            view.codeField.text = code;
            const cases = [["12345", "12345", AppLocalizations.auth_passwordTooShort], ["secret-pass", "secret-pass ", AppLocalizations.auth_passwordMismatch]];
            for (const [password, confirm, expected] of cases) {
                view.passwordField.text = password;
                view.confirmField.text = confirm;
                mouseClick(view.registerButton);
                compare(view.error, expected);
                compare(view.isLoading, false);
            }
            // The terms box gates the button.
            mouseClick(view.termsBox);
            compare(view.agreeTerms, false);
            verify(!view.registerButton.enabled);
            mouseClick(view.termsBox);
            verify(view.registerButton.enabled);
            // Six characters pass the form's checks and reach the panel, which wants more.
            view.passwordField.text = "abc123";
            view.confirmField.text = "abc123";
            mouseClick(view.registerButton);
            waitForSnack("密码必须大于8个字符", true);
            tryCompare(view, "isLoading", false);
            compare(view.error, AppLocalizations.auth_registerFailed);
            view.passwordField.text = "newbie-pass";
            view.confirmField.text = "newbie-pass";
            mouseClick(view.registerButton);
            waitForSnack(AppLocalizations.auth_registerSuccess, false);
            compare(testRoot.signedInCalls, 1);
            verify(V2Board.isLoggedIn);
        }

        // A panel without a whitelist: registration shows the plain field and sends the address
        // trimmed; the reset form keeps its prefix field and adds the fallback domain.
        function test_open_email() {
            verify(Driver.setScenario("open-email", true));
            try {
                const page = openFrame("register");
                tryCompare(page, "emailSuffixes", []);
                const register = page.view;
                tryVerify(() => register.plainEmailField.visible);
                mouseClick(register.codeField.sendButton);
                compare(register.error, AppLocalizations.auth_emailRequired);
                register.plainEmailField.text = "  plain@anything.org ";
                mouseClick(register.codeField.sendButton);
                waitForSnack(AppLocalizations.auth_sendCodeSuccess, false);
                compare(register.error, null);
                tryVerify(() => Driver.emailCode("plain@anything.org").length === 6);

                const forgot = go(page, "forgot");
                verify(forgot.emailField.visible);
                compare(forgot.selectedSuffix, AuthRules.fallbackSuffix());
                forgot.emailField.text = "resetme";
                mouseClick(forgot.codeField.sendButton);
                waitForSnack(AppLocalizations.auth_sendCodeSuccess, false);
                tryVerify(() => Driver.emailCode("resetme@" + AuthRules.fallbackSuffix()).length === 6);
                // No such account: the panel's refusal, red, and the form's own text.
                forgot.codeField.text = Driver.emailCode("resetme@" + AuthRules.fallbackSuffix());
                forgot.passwordField.text = "whatever-1";
                forgot.confirmField.text = "whatever-1";
                mouseClick(forgot.resetButton);
                waitForSnack("该邮箱不存在系统中", true);
                tryCompare(forgot, "isLoading", false);
                compare(forgot.error, AppLocalizations.auth_resetFailed);
            } finally {
                Driver.setScenario("open-email", false);
                V2Board.fetchSiteConfig();
                tryVerify(() => V2Board.siteConfig.email_suffix !== undefined, 10000);
            }
        }

        // A successful reset: the green snack bar, then an empty sign-in form.
        function test_reset_success() {
            const page = openFrame("forgot");
            const view = page.view;
            view.emailField.text = "demo";
            view.emailField.suffixChosen("example.com");
            mouseClick(view.codeField.sendButton);
            tryVerify(() => Driver.emailCode(demoEmail).length === 6, 15000);
            view.codeField.text = Driver.emailCode(demoEmail);
            view.passwordField.text = demoPassword;
            view.confirmField.text = demoPassword;
            mouseClick(view.resetButton);
            waitForSnack(AppLocalizations.auth_resetSuccess, false);
            settle(page, "login");
            compare(page.view.emailField.text, "");
            compare(V2Board.isLoggedIn, false);
        }

        function updateOffer(page) {
            return page.view.updateOffer;
        }
        // The welcome view as the start shows it: the start has initialised the panel client
        // before the frame comes, so the view's update check asks an initialised client.
        function openWelcome() {
            if (!V2Board.isInitialized)
                V2Board.init();
            tryCompare(V2Board, "isInitialized", true, 20000);
            return openFrame("welcome");
        }

        // 9.9.9 with a web address: one dialog in the run; "立即更新" opens the address; the
        // welcome view shown again does not offer it again.
        function test_update_offered_once() {
            verify(Driver.setScenario("new-version", true));
            try {
                const page = openWelcome();
                const offer = updateOffer(page);
                tryCompare(offer, "shownCount", 1, 15000);
                compare(offer.dialog.currentVersion, "0.2.0");
                compare(offer.dialog.latestVersion, "9.9.9");
                offer.start();
                afterPanelRoundTrip();
                compare(offer.shownCount, 1);
                mouseClick(findChild(offer.dialog.contentItem, "updateButton"));
                tryVerify(() => Driver.openedUrls().length > 0);
                // The Linux build's address, never the Windows installer's.
                compare(Driver.openedUrls(), [Driver.panelBase() + "/downloads/raVIK-x86_64.AppImage"]);
                // Back on the welcome view, the check runs again and offers nothing.
                go(page, "login");
                page.handleBack();
                settle(page, "welcome");
                tryCompare(updateOffer(page).check, "done", true, 15000);
                afterPanelRoundTrip();
                compare(updateOffer(page).shownCount, 0);
            } finally {
                Driver.setScenario("new-version", false);
            }
        }

        // Offered while another dialog is shown: the offer waits until that one has closed.
        function test_update_waits_for_other_dialog() {
            verify(Driver.setScenario("new-version", true));
            try {
                const other = DoraDialogs.showFail(testRoot, "other", 600000);
                const page = openWelcome();
                const offer = updateOffer(page);
                tryCompare(offer.check, "done", true, 15000);
                afterPanelRoundTrip();
                compare(offer.shownCount, 0);
                other.finish(undefined);
                tryCompare(offer, "shownCount", 1, 5000);
                compare(DoraDialogs.openDialogs, 1);
                offer.dialog.finish(false);
            } finally {
                Driver.setScenario("new-version", false);
            }
        }

        function test_update_not_offered_data() {
            return [
                {
                    "tag": "a new version without a download address",
                    "scenario": "version-without-url",
                    "fields": linuxFields
                },
                {
                    "tag": "a build without Linux keys: the other systems' builds are not offered",
                    "scenario": "new-version",
                    "fields": ""
                }
            ];
        }
        function test_update_not_offered(data) {
            verify(Driver.setScenario(data.scenario, true));
            Driver.setUpdateFields(data.fields);
            try {
                const page = openWelcome();
                tryCompare(updateOffer(page).check, "done", true, 15000);
                afterPanelRoundTrip();
                compare(updateOffer(page).shownCount, 0);
            } finally {
                Driver.setScenario(data.scenario, false);
            }
        }

        // A script address is offered but never opened.
        function test_update_script_address() {
            verify(Driver.setScenario("script-download", true));
            try {
                const page = openWelcome();
                const offer = updateOffer(page);
                tryCompare(offer, "shownCount", 1, 15000);
                // The dialog hands its address to the opener as it closes.
                let closed = false;
                offer.dialog.finished.connect(() => closed = true);
                offer.dialog.finish(true);
                tryVerify(() => closed, 10000, "the dialog closes");
                compare(Driver.openedUrls(), []);
            } finally {
                Driver.setScenario("script-download", false);
            }
        }

        // The chat id goes percent-encoded as one query value.
        function test_chat_link() {
            verify(Driver.setScenario("odd-chat-id", true));
            try {
                const page = openFrame("welcome");
                tryVerify(() => V2Board.brenvoConfig.crisp_website_id === "demo&site#1/x?y", 10000);
                mouseClick(page.view.header.chatButton);
                compare(Driver.openedUrls(), ["https://" + "go.crisp.chat/chat/embed/?website_id=demo%26site%231%2Fx%3Fy"]);
            } finally {
                Driver.setScenario("odd-chat-id", false);
                V2Board.fetchSiteConfig();
                tryVerify(() => V2Board.brenvoConfig.crisp_website_id === "demo-crisp-site", 10000);
            }
        }

        // The switch stores the opposite of what is shown, never "system".
        function test_theme_switch() {
            const page = openFrame("welcome");
            const before = Theme.dark;
            mouseClick(page.view.header.themeButton);
            compare(ThemeFacade.themeMode, before ? "light" : "dark");
            mouseClick(page.view.header.themeButton);
            compare(ThemeFacade.themeMode, before ? "dark" : "light");
        }
    }
}
