// SPDX-License-Identifier: GPL-3.0-or-later
// The tray menu's pictures: the menu the desktop tray service makes from the tray's own build,
// for a stopped and a running proxy, under a light and a dark desktop palette, in Simplified
// Chinese and Russian, written as PNG files under screens/. Each picture is checked against the
// build it came from: every row there, in order, with its text and check mark.
#include "desktop/tray/qt_tray_service.h"
#include "desktop/tray/tray.h"
#include "l10n/app_localization_delegate.h"
#include "test_paths.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QPalette>
#include <QSet>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

using namespace ravik;

namespace {

// A desktop in dark mode, as the widget style draws menus there.
QPalette darkPalette() {
    QPalette palette;
    const QColor window(0x2d, 0x2d, 0x2d), base(0x1e, 0x1e, 0x1e), text(0xee, 0xee, 0xee);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(0x9f, 0xe8, 0x70));
    palette.setColor(QPalette::HighlightedText, QColor(0x16, 0x33, 0x00));
    palette.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4a));
    palette.setColor(QPalette::Midlight, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::Mid, QColor(0x25, 0x25, 0x25));
    palette.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return palette;
}

int colourCount(const QImage &image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

} // namespace

class TstTrayMenuGallery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    void menu_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("running");
        for (const char *language : {"zh_CN", "ru"})
            for (const bool dark : {false, true})
                for (const bool running : {false, true})
                    QTest::addRow("%s_%s_%s", language, dark ? "dark" : "light",
                                  running ? "running" : "stopped")
                        << QString::fromLatin1(language) << dark << running;
    }

    void menu() {
        QFETCH(QString, language);
        QFETCH(bool, dark);
        QFETCH(bool, running);
        LocalizationScope scope;
        scope.setLocale(QLocale(language));
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());

        QtTrayService service;
        DesktopTray tray(service, TrayActions{}, ravik::testing::binDir());
        TrayState state;
        state.mode = Mode::global;
        state.port = 7890;
        state.isStart = running;
        state.systemProxy = true;
        state.autoLaunch = true;
        QCoro::waitFor(tray.update(state));

        // The menu shows the build: every row in order, with its text and its check mark.
        const QList<TrayMenuItem> &items = tray.menu();
        QCOMPARE(items.size(), running ? 14 : 11);
        const QList<QAction *> actions = service.menu()->actions();
        QCOMPARE(actions.size(), items.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            const TrayMenuItem &item = items.at(i);
            QAction *action = actions.at(i);
            QCOMPARE(action->isSeparator(), item.kind == TrayMenuItem::Kind::separator);
            if (action->isSeparator())
                continue;
            QCOMPARE(action->text(), item.label);
            QVERIFY2(!item.label.isEmpty(), qPrintable(item.id));
            QCOMPARE(action->isCheckable(),
                     item.kind == TrayMenuItem::Kind::checkbox || item.kind == TrayMenuItem::Kind::radio);
            // The modes are one choice of three; every other checkable row stands alone.
            QCOMPARE(action->actionGroup() != nullptr, item.kind == TrayMenuItem::Kind::radio);
            if (action->actionGroup())
                QVERIFY(action->actionGroup()->isExclusive());
            QCOMPARE(action->isChecked(), item.checked);
        }
        QCOMPARE(actions.at(0)->text(), appLocalizations().show());
        QCOMPARE(actions.last()->text(), appLocalizations().exit());

        service.menu()->adjustSize();
        const QImage picture = service.menu()->grab().toImage();
        QVERIFY(!picture.isNull());
        QVERIFY2(colourCount(picture) > 8, "the menu is drawn");

        const QString dir = ravik::testing::buildDir() + QStringLiteral("/screens");
        QDir().mkpath(dir);
        const QString name = QStringLiteral("tray_menu_%1_%2_%3.png")
                                 .arg(running ? QStringLiteral("running") : QStringLiteral("stopped"),
                                      dark ? QStringLiteral("dark") : QStringLiteral("light"), language);
        QVERIFY(picture.save(dir + u'/' + name));
    }
};

QTEST_MAIN(TstTrayMenuGallery)

#include "tst_tray_menu_gallery.moc"
