// SPDX-License-Identifier: GPL-3.0-or-later
// The UI kit's screenshot gallery: the QML side lays out each dialog, control and sheet; this
// side switches the language and writes the window's picture to the screens folder.
#include "gallery_support.h"
#include "ui/ui_plugins.h"

#include <QQmlEngine>
#include <QtQuickTest>

namespace {

using ravik::testing::Gallery;

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        qmlRegisterSingletonInstance("Ravik.GalleryTest", 1, 0, "Gallery", &m_gallery);
    }

private:
    Gallery m_gallery;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(tst_ui_kit_gallery, Setup)
#include "tst_ui_kit_gallery.moc"
