// SPDX-License-Identifier: GPL-3.0-or-later
// Certificate authorities trusted besides the system's, fixed when the client is built
// (RAVIK_EXTRA_CA_FILE). For development only: the `dev` preset trusts the demo panel's private
// authority; a release build has none.
#pragma once

#include <QList>
#include <QSslCertificate>

namespace ravik {

// The built-in extra authorities; empty in a release build.
[[nodiscard]] const QList<QSslCertificate> &extraCaCertificates();

// Adds them to the process's default TLS configuration, so that every HTTP client of the
// platform trusts them too. Runs its work once.
void trustExtraCaCertificates();

} // namespace ravik
