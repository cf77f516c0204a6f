// SPDX-License-Identifier: GPL-3.0-or-later
// A popup notice's Markdown as the subscription page renders it: read into a text document, its
// paragraphs and links restyled, and written out as rich text.
#include "ui/views/v2board/subscription/subscription_logic.h"

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    // Fonts and text documents need the GUI application; no screen is needed to lay out text.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString markdown = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)ravik::subscription::noticeHtml(markdown, 150, QFont(), QColor(0x33, 0x66, 0xff));
    return 0;
}
