// SPDX-License-Identifier: GPL-3.0-or-later
// Prints how long the notice dialog holds the window's thread while it opens: the dialog made
// with a notice, opened, laid out and drawn once, for the notices a panel may send: the demo
// panel's, the largest and most intricate ones still shown as rich text (links, list items,
// nesting, a table, length) and hostile ones shown as plain text, cut at the bound (thousands of
// links, a mebibyte). Each figure is the worst of five rounds after a warm-up; exits with 1 when
// the longest holds the thread more than 100 ms.
#include "ui/ui_plugins.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

QString repeated(int count, const QString &pattern) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += pattern.arg(i);
    return text;
}

struct Case {
    const char *name;
    QString markdown;
};

QList<Case> cases() {
    QString nested;
    for (int level = 0; level < 12; ++level)
        nested += QString(level * 2, u' ') + QStringLiteral("- level %1\n").arg(level);
    QString quotes;
    for (int level = 1; level <= 23; ++level)
        quotes += QString(level, u'>') + QStringLiteral(" quoted %1\n\n").arg(level);
    return {
        {"demo notice", QStringLiteral("Hello from the **stand-in** panel.\n\nSee "
                                       "[the status page](https://example.com/status).\n\n- one\n- two")},
        {"rich: 199 links", repeated(199, QStringLiteral("[link %1](https://a.example/%1) "))},
        {"rich: 399 list items", repeated(399, QStringLiteral("- item %1\n"))},
        {"rich: 12 nested lists", nested.repeated(8)},
        {"rich: 23 nested quotes", quotes},
        {"rich: table of 320 cells",
         QStringLiteral("|a|b|c|d|\n|-|-|-|-|\n") + repeated(78, QStringLiteral("|%1|cell|cell|cell|\n"))},
        {"rich: 8 K characters",
         repeated(100, QStringLiteral("Paragraph %1 of a long notice, with words that wrap in the dialog's "
                                      "width.\n\n"))
             .leftJustified(8 * 1024, u'x', true)},
        {"plain: 16 K characters",
         repeated(199, QStringLiteral("Paragraph %1 of a long notice, with words that wrap in the dialog's "
                                      "width.\n\n"))
             .leftJustified(16 * 1024, u'x', true)},
        {"plain: 5000 links", repeated(5000, QStringLiteral("[link %1](https://a.example/%1) "))},
        {"plain: 16 K of links", repeated(1000, QStringLiteral("[l%1](https://a.example/%1)\n"))
                                     .leftJustified(16 * 1024, u'x', true)},
        {"plain: 64 K of links", repeated(3000, QStringLiteral("[l%1](https://a.example/%1)\n"))
                                     .leftJustified(64 * 1024, u'x', true)},
        {"plain: 1 MiB of words", QStringLiteral("word ").repeated(200 * 1024)},
    };
}

} // namespace

int main(int argc, char **argv) {
    // As the client draws: the software scene graph and the Basic style.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    QGuiApplication app(argc, argv);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(400, 844);
    window.show();

    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Ravik.UI\n"
                      "Item {\n"
                      "  id: host\n"
                      "  anchors.fill: parent\n"
                      "  function show(notice) { const d = dialog.createObject(host, { notice: notice });"
                      " d.open(); return d; }\n"
                      "  Component { id: dialog; DoraNoticeDialog {} }\n"
                      "}\n",
                      QUrl(QStringLiteral("bench.qml")));
    std::unique_ptr<QObject> host(component.create());
    auto *item = qobject_cast<QQuickItem *>(host.get());
    if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    item->setParentItem(window.contentItem());

    // One opening: from the dialog's making to its first frame, all on the window's thread.
    const auto open = [&](const QString &markdown, bool *rich) {
        const QVariantMap notice{{QStringLiteral("title"), QStringLiteral("Notice")},
                                 {QStringLiteral("content"), markdown}};
        QVariant dialog;
        const auto start = std::chrono::steady_clock::now();
        QMetaObject::invokeMethod(item, "show", Q_RETURN_ARG(QVariant, dialog), Q_ARG(QVariant, notice));
        (void)window.grabWindow();
        const double ms = msSince(start);
        auto *popup = dialog.value<QObject *>();
        if (rich && popup)
            *rich = popup->property("rich").toBool();
        if (popup)
            QMetaObject::invokeMethod(popup, "finish", Q_ARG(QVariant, QVariant()));
        // The closing transition ends and the dialog frees itself.
        QEventLoop rest;
        QTimer::singleShot(300, &rest, &QEventLoop::quit);
        rest.exec();
        return ms;
    };

    const QList<Case> all = cases();
    (void)open(all.first().markdown, nullptr); // warm-up: types, fonts
    std::printf("notice dialog opened, laid out and drawn once (worst of 5 rounds, ms):\n");
    double worst = 0;
    for (const Case &c : all) {
        double most = 0;
        bool rich = false;
        for (int round = 0; round < 5; ++round)
            most = std::max(most, open(c.markdown, &rich));
        worst = std::max(worst, most);
        std::printf("  %-28s %7lld chars  %-5s %8.1f\n", c.name, static_cast<long long>(c.markdown.size()),
                    rich ? "rich" : "plain", most);
        std::fflush(stdout);
    }
    const bool met = worst > 0 && worst <= 100;
    std::printf("the longest: %.1f ms (goal <= 100 ms): %s\n", worst, met ? "pass" : "FAIL");
    return met ? 0 : 1;
}
