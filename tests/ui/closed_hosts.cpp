// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into every program of this folder. Before the program starts, the website directory's
// list and services (in the registered view services) and the helper service's client point at a
// loopback port held closed for the life of the program, so a screen that shows the home page, or
// a start of the core, reaches no server its test did not start (the build's own defaults name
// the operator's or the demo panel's host, and the helper's fixed port). A test that serves the
// list sets its own.
#include "corelink/system/helper_client.h"
#include "fakes/refused_port.h"
#include "registered_services.h"

namespace {

struct ClosedWebsiteHosts {
    ravik::fakes::RefusedPort port;

    ClosedWebsiteHosts() {
        // Built from nothing: the build's defaults live in another object, which may not be
        // initialised yet.
        ravik::WebsiteDirectorySettings settings;
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port.port());
        settings.listUrl = QUrl(base + QStringLiteral("/domain.json"));
        settings.services = {base, base, base};
        ravik::testing::changeViewServices(
            [&settings](ravik::ViewServices &views) { views.website = settings; });
        ravik::HelperClient::Options helper;
        helper.port = port.port();
        ravik::setHelperClientOptions(std::move(helper));
    }
};

const ClosedWebsiteHosts closedWebsiteHosts;

} // namespace
