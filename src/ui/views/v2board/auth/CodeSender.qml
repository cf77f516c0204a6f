// SPDX-License-Identifier: GPL-3.0-or-later
// The code request of the registration and reset forms: a blank e-mail input sets
// "auth_emailRequired"; otherwise the full address goes to `sendCodeHandler(email, done)`, and a
// success starts the 60-second resend countdown (a new one replaces a running one). The
// countdown belongs to the address, for the life of the process: leaving the form and coming
// back to the same address shows the time still left. Each press sends its own request; a
// failure starts no countdown.
import QtQuick
import Ravik.UI
import Ravik.L10n

QtObject {
    id: sender

    // The form whose `error` and `life` this object uses.
    required property Item form
    property var sendCodeHandler: null
    property bool isSending: false
    // The full address a code would go to (the form's own).
    property string address
    readonly property DoraCountdown countdown: DoraCountdown {
        key: sender.address
    }
    // What the code field shows: the seconds left, or null when no countdown runs.
    readonly property var shownCountdown: countdown.remaining >= 1 ? countdown.remaining : null

    function send(emailInput: string, fullEmail: string) {
        const check = AuthRules.sendCodeError(emailInput);
        if (check.length > 0) {
            form.error = AppLocalizations[check];
            return;
        }
        isSending = true;
        form.error = null;
        const life = form.life;
        const finish = (ok, failure) => {
            if (!life.alive)
                return;
            if (failure !== undefined)
                sender.form.error = AppLocalizations.auth_sendCodeFailed + ": " + failure;
            else if (ok)
                sender.countdown.start(60);
            else
                sender.form.error = AppLocalizations.auth_sendCodeFailed;
            sender.isSending = false;
        };
        try {
            sendCodeHandler(fullEmail, ok => finish(ok));
        } catch (e) {
            finish(false, String(e));
        }
    }
}
