// SPDX-License-Identifier: GPL-3.0-or-later
// The UI kit's screenshot gallery: the QML side lays out each dialog, control and sheet; this
// side switches the language and writes the window's picture to the screens folder.
#include "l10n/app_localization_delegate.h"
#include "ui_plugins.h"

#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTest>

namespace {

class Gallery : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE void setLanguage(const QString &name) { m_scope.setLocale(QLocale(name)); }

    // Writes the picture of the window that shows `item` as <name>.png; the path, or "" on failure.
    Q_INVOKABLE QString save(QQuickItem *item, const QString &name) {
        if (!item || !item->window())
            return {};
        const QString dir = QStringLiteral(RAVIK_SCREENS_DIR);
        QDir().mkpath(dir);
        const QString path = dir + u'/' + name + QStringLiteral(".png");
        const QImage image = item->window()->grabWindow();
        return !image.isNull() && image.save(path) ? path : QString();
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
