// SPDX-License-Identifier: GPL-3.0-or-later
// Kept apart from the other providers: it is the one that needs the global state's set-up
// computation, and code that never asks for it does not link that in.
#include "state/providers/state_hub.h"

namespace ravik {

Derived<SetupState> &StateHub::setupStateProvider(const QString &profileId) {
    return provider<SetupState>(
        QStringLiteral("setupStateProvider(%1)").arg(profileId), [&]() -> Derived<SetupState> & {
            using ProfileInputs =
                VM3<std::optional<QString>, std::optional<QDateTime>, std::optional<Overwrite>>;
            auto &profile =
                select<ProfileInputs>(profileProvider(profileId), [](const std::optional<Profile> &p) {
                    return p ? ProfileInputs{p->id, p->lastUpdateDate, p->overwrite} : ProfileInputs{};
                });
            auto &dns = select<Dns>(*m_patchClashConfig, [](const ClashConfig &c) { return c.dns; });
            auto &node =
                make<SetupState>({&profile, &dns, m_overrideDns.get(), m_scripts.get(), m_rules.get()},
                                 [this, profileId] { return m_globalState.getSetupState(profileId); });
            return node;
        });
}

} // namespace ravik
