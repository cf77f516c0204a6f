// SPDX-License-Identifier: GPL-3.0-or-later
// The UI kit's screenshot gallery: the QML side lays out each dialog, control and sheet; this
// side switches the language and writes the window's picture to the screens folder.
#include "gallery_support.h"
#include "ui/ui_plugins.h"

#include <QtQuickTest>

namespace {

class Setup : public ravik::testing::GallerySetupOf<> {
public:
    Setup()
        : GallerySetupOf("Ravik.GalleryTest") {}
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(tst_ui_kit_gallery, Setup)
