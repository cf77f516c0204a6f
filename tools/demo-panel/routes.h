// SPDX-License-Identifier: GPL-3.0-or-later
// The demo panel's routes, one function per area, and the JSON views the areas share.
#pragma once

#include "panel_server.h"

namespace ravik::demo {

// Where the demo's upstream proxies listen; the subscription points its nodes at them.
struct ProxyPorts {
    quint16 http = 0;
    quint16 socks = 0;
};

// Sign-in, registration, e-mail codes and password reset ("/api/v1/passport/...").
void addPassportRoutes(PanelServer &server);
// The public site configuration and the panel extension's answers ("/api/v1/guest/...",
// "/api/v1/brenvo/...").
void addGuestRoutes(PanelServer &server);
// The account: information, subscription, notices, plans, settings, gift cards, check-in,
// traffic period, invitations and commission, traffic log ("/api/v1/user/...").
void addUserRoutes(PanelServer &server);
// Coupons, payment methods, orders, checkout and the demo payment page.
void addOrderRoutes(PanelServer &server);
// What lies beside the API: the remote configuration, the website list, the subscription and
// the payment-method icons.
void addSiteRoutes(PanelServer &server, ProxyPorts ports);

// ---- shared views -------------------------------------------------------------------------------
Json planView(const Json &plan);
// The public site configuration; without the whitelist its e-mail domain list is empty.
Json siteConfig(bool emailWhitelist = true);
// The subscription address of an account: the panel's own host, with flag=clash.
std::string subscribeUrl(const PanelServer &server, const Json &user);

} // namespace ravik::demo
