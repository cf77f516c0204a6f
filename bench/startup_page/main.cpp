// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick of bench_startup: the least program that does what the client's start shows and
// starts, written plainly. A widgets application (the tray), the client's drawing (the software
// scene graph, the window's size), a splash while the sign-in is checked and then the welcome page,
// in plain Basic controls with the same images, texts, fonts and the icon font, compiled as the
// client's screens are. After its first frame: the check the client's start page makes before it
// may leave its splash (the saved token read from protected storage, then the panel's configuration
// asked at the client's two addresses in turn: connecting to each, the least any request does, so
// that the yardstick stays the lower bound where a panel answers), the tray's icon and menu, and
// the same stand-in core, told a port to connect back to, as the client starts it. It reports what
// it shows as the client does (the same report).
#include "startup_report.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QMenu>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <functional>
#include <qt6keychain/keychain.h>

int main(int argc, char *argv[]) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/StartupPage/WelcomePage.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window)
        return 1;
    new ravik::StartupReport(window);

    // The sign-in check: the token, then each configuration address until one takes the connection.
    const QStringList configHosts{QStringLiteral(RAVIK_BENCH_PRIMARY_HOST),
                                  QStringLiteral(RAVIK_BENCH_BACKUP_HOST)};
    std::function<void(qsizetype)> askConfig;
    askConfig = [&](qsizetype index) {
        if (index >= configHosts.size()) {
            window->setProperty("checking", false);
            return;
        }
        const QUrl address(QStringLiteral("https://") + configHosts.at(index));
        auto *socket = new QTcpSocket(&app);
        QObject::connect(socket, &QTcpSocket::connected, socket, [&, socket] {
            socket->deleteLater();
            window->setProperty("checking", false);
        });
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [&askConfig, socket, index] {
            socket->deleteLater();
            askConfig(index + 1);
        });
        socket->connectToHost(address.host(), quint16(address.port(443)));
    };
    const auto checkSignIn = [&] {
        auto *read = new QKeychain::ReadPasswordJob(QStringLiteral("raVIK"), &app);
        read->setInsecureFallback(false);
        read->setKey(QStringLiteral("v2board-token"));
        QObject::connect(read, &QKeychain::Job::finished, &app, [&askConfig] { askConfig(0); });
        read->start();
    };

    QSystemTrayIcon tray;
    QMenu menu;
    QTcpServer link;
    QProcess core;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [&] {
            checkSignIn();
            tray.setIcon(QIcon(QStringLiteral(":/assets/images/login.png")));
            for (const char *text : {"显示", "启动", "系统代理", "退出"})
                menu.addAction(QString::fromUtf8(text));
            tray.setContextMenu(&menu);
            tray.show();
            // The core connects back to the port it is given and waits there for its requests.
            if (link.listen(QHostAddress::LocalHost, 0)) {
                core.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/TarnixCore"),
                           {QString::number(link.serverPort())});
            }
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    const int code = QApplication::exec();
    core.terminate();
    core.waitForFinished(2000);
    return code;
}
