// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/services/view_services.h"

#include "account/v2board.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"

namespace ravik {

namespace {
// Resolves each service a view model asks for: a member set in the struct wins, else the
// process-wide object answers. One static set, built on first use, backs both registration and
// lookup. The update check takes its two keys from the set, asks the panel, and looks each key up
// in the JSON that comes back.
ViewServices &registeredServices() {
    static ViewServices services;
    return services;
}
} // namespace

V2Board &ViewServices::signIn() const {
    return account ? account() : v2BoardProvider();
}

// A set `account` is called here as well; the fallback alone can answer null.
V2Board *ViewServices::madeSignIn() const {
    return account ? &account() : existingV2BoardProvider();
}

AppController *ViewServices::appController() const {
    return controller ? controller() : globalState().appController();
}

GlobalState &ViewServices::globalState() const {
    return state ? *state : ravik::globalState();
}

StateHub &ViewServices::notifiers() const {
    return hub ? *hub : stateHub();
}

QCoro::Task<LatestVersion> ViewServices::latestVersion() const {
    LatestVersion answer;
    const QString fields = updateFields.value_or(AccountRequests::linuxUpdateFields());
    const QStringList keys = fields.split(QLatin1Char(','));
    // Exactly two non-blank keys pass: "a,b" goes on, while "", "a", "a," and "a,b,c" return the
    // empty answer before a request is made.
    if (keys.size() != 2 || keys.at(0).trimmed().isEmpty() || keys.at(1).trimmed().isEmpty())
        co_return answer;
    auto asking = requests.getAppVersionData();
    const V2BoardResult<Json> data = co_await asking;
    if (!data) {
        answer.error = V2Board::_parseError(data.error());
        co_return answer;
    }
    const auto text = [&data](const QString &key) -> std::optional<QString> {
        const auto it = data->find(key.trimmed().toStdString());
        // A missing key or a non-string value leaves that field unset and `error` empty.
        if (it == data->end() || !it->is_string())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    answer.version = text(keys.at(0));
    answer.downloadUrl = text(keys.at(1));
    co_return answer;
}

const ViewServices &ViewServices::registered() {
    return registeredServices();
}

void ViewServices::registerServices(ViewServices services) {
    // Assigned in place, so a reference taken earlier from registered() sees the new set.
    registeredServices() = std::move(services);
}

} // namespace ravik
