// SPDX-License-Identifier: GPL-3.0-or-later
// The certificate authorities a TLS connection trusts, as a file. curl keeps the authorities it
// loaded from a file for the next connections of its multi handle; those it is handed as bytes it
// parses again for every new connection (tens of milliseconds for the system's bundle).
#pragma once

#include <QByteArray>
#include <QString>

namespace ravik {

// A file holding exactly `pem` (0600) in the client's folder of temporary files, written the first
// time these bytes are asked for in this process and again only when it has gone or is no longer
// that file; once written, the files of other authorities there go. Nothing is written where the
// folder is not the user's own (a link, or a folder that others may write in), and no link is
// followed. Empty when it cannot be written (no home, such a folder, a full or read-only disk):
// the caller then hands over the bytes.
[[nodiscard]] QString authoritiesFile(const QByteArray &pem);

} // namespace ravik
