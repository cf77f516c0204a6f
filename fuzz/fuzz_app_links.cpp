// SPDX-License-Identifier: GPL-3.0-or-later
// App links as a start's arguments and as a second start's message: the link filter on the
// arguments (one per line of the input) and the install-config URL of each link.
#include "desktop/link/app_links.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

using namespace ravik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList arguments;
    for (const QByteArray &line : bytes.split('\n'))
        arguments.append(QString::fromUtf8(line).trimmed());
    for (const QString &link : appLinksOf(arguments))
        (void)installConfigUrl(link);
    for (const QString &argument : arguments)
        (void)installConfigUrl(argument);
    return 0;
}
