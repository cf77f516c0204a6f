// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/shell.h"

#include "state/basic_shell.h"

namespace ravik {

namespace {

// Only null members are replaced, so a caller may supply one service and keep basic ones for the
// rest.
void fillBasic(Shell &services) {
    if (!services.window)
        services.window = std::make_unique<BasicWindow>();
    if (!services.autoLaunch)
        services.autoLaunch = std::make_unique<BasicAutoLaunch>();
    if (!services.linkManager)
        services.linkManager = std::make_unique<BasicLinkManager>();
    if (!services.proxy)
        services.proxy = std::make_unique<BasicProxyPlugin>();
    if (!services.messages)
        services.messages = std::make_unique<BasicMessages>();
    if (!services.appearance)
        services.appearance = std::make_unique<BasicAppearance>();
}

Shell &installed() {
    // Built on first use, so shell() works before setShell() has run.
    static Shell services = [] {
        Shell basic;
        fillBasic(basic);
        return basic;
    }();
    return services;
}

} // namespace

Shell &shell() {
    return installed();
}

void setShell(Shell services) {
    // The gaps are filled before the old set is replaced. The assignment then destroys the earlier
    // services, so pointers kept to them dangle.
    fillBasic(services);
    installed() = std::move(services);
}

} // namespace ravik
