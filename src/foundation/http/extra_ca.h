// SPDX-License-Identifier: GPL-3.0-or-later
// Certificate authorities the HTTP client trusts besides the system's: the one fixed when the
// client is built (RAVIK_EXTRA_CA_FILE; for development only: the `dev` preset trusts the demo
// panel's private authority; a release build has none), and any added while the process runs (a
// test's own authority). Kept as PEM text, so that asking for them loads no TLS library.
#pragma once

#include <QByteArray>

namespace ravik {

// Every authority added, the built-in one first, as one PEM text; empty when there is none.
[[nodiscard]] QByteArray addedAuthoritiesPem();

// Trusts the authorities of `pem` (PEM text) until removed; adding the same text twice trusts it
// once, and one removal takes it away.
void addTrustedAuthority(const QByteArray &pem);
void removeTrustedAuthority(const QByteArray &pem);

} // namespace ravik
