// SPDX-License-Identifier: GPL-3.0-or-later
// The services the screens' view models reach: the account (its panel requests and the sign-in
// state), the core side (the application controller, the global state and its notifiers) and the
// outside the screens open (the browser, the website list, the update check's keys). A model made
// in C++ is given them in its constructor; a model QML makes reads the registered set when it is
// made: the application's, or the one a test registered in its place.
#pragma once

#include "account/account_requests.h"
#include "ui/services/website_list.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace ravik {

class AppController;
class GlobalState;
class PanelGate;
class StateHub;
class V2Board;

// The panel's latest client version, as the update check reads it.
struct LatestVersion {
    std::optional<QString> version;
    std::optional<QString> downloadUrl;
    QString error; // why the panel's answer is missing, in words; "" when it answered or was not asked
};

struct ViewServices {
    // The panel, through the account layer.
    AccountRequests requests;
    // The sign-in state; the process's when empty.
    std::function<V2Board &()> account;
    // The application controller, asked at each use (the application makes it after the screens'
    // services); the global state's when empty.
    std::function<AppController *()> controller;
    GlobalState *state = nullptr; // the process's when null
    StateHub *hub = nullptr;      // the process's notifiers when null
    // What the start page's gate asks of the panel; these requests when null.
    std::shared_ptr<PanelGate> startupPanel;
    // Opens a page in the user's browser; the desktop's when empty (tests record the addresses).
    std::function<bool(const QUrl &)> openUrl;
    // The website directory's list and services; the operator's when none.
    std::optional<WebsiteDirectorySettings> website;
    // The keys of the panel's version answer that describe this build ("version key,download
    // key"); the build's setting when none. Empty: no update is asked for or offered.
    std::optional<QString> updateFields;

    [[nodiscard]] V2Board &signIn() const;
    // The sign-in state when it has been made (the process's is made at first use); else null.
    [[nodiscard]] V2Board *madeSignIn() const;
    [[nodiscard]] AppController *appController() const;
    [[nodiscard]] GlobalState &globalState() const;
    [[nodiscard]] StateHub &notifiers() const;
    // The panel's latest client version under the keys of this build (`updateFields`), through
    // `requests`. When those name no two keys nothing is asked and the answer is empty (the panel's
    // other keys describe builds for other systems). Everything it needs is read before it waits.
    QCoro::Task<LatestVersion> latestVersion() const;

    // The set the models QML makes read: the last one registered, else the process's own.
    [[nodiscard]] static const ViewServices &registered();
    // Registers `services` for the models made from now on (tests register their own, and an
    // empty set when they end).
    static void registerServices(ViewServices services);
};

} // namespace ravik
