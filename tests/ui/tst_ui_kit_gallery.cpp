// SPDX-License-Identifier: GPL-3.0-or-later
// The UI kit's screenshot gallery: the QML side lays out each dialog, control and sheet; this
// side switches the language and writes the window's picture to the screens folder.
#include "l10n/app_localization_delegate.h"
#include "ui_plugins.h"
#include "window_picture.h"

#include <QQmlEngine>
#include <QtQuickTest>

namespace {

class Gallery : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE void setLanguage(const QString &name) { m_scope.setLocale(QLocale(name)); }

    // Writes the picture of the window that shows `item` as <name>.png; the path, or "" on failure.
    Q_INVOKABLE QString save(QQuickItem *item, const QString &name) {
        return ravik::tests::saveWindowPicture(item, QStringLiteral(RAVIK_SCREENS_DIR), name);
    }

private:
    ravik::LocalizationScope m_scope;
};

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
