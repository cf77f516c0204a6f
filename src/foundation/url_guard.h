// SPDX-License-Identifier: GPL-3.0-or-later
// Which addresses that come from a server (the panel, its configuration host) the client opens:
// web pages only. A `javascript:`, `file:` or custom-scheme address, or one without a host, is
// refused, so a panel cannot make the client run a script, open a local file or start another
// program.
#pragma once

#include <QString>
#include <QUrl>

namespace ravik {

// True for an absolute http or https URL with a host.
[[nodiscard]] bool isOpenableWebUrl(const QUrl &url);
// The same for a text, read strictly (a text with spaces or other invalid characters fails).
[[nodiscard]] bool isOpenableWebUrl(const QString &text);

} // namespace ravik
