// SPDX-License-Identifier: GPL-3.0-or-later
// What the notice dialog holds the window's thread for while it opens (the dialog made with a
// notice, opened, laid out and drawn once), for the notices a panel may send: the demo panel's,
// the largest and most intricate ones still shown as rich text (links, list items, nesting, a
// table, length) and hostile ones shown as plain text, cut at the bound (thousands of links, a
// mebibyte).
//
// The yardstick is the least a dialog of the same size does with the longest text a notice shows,
// opened in the same process and window: a bare Popup of the Basic style, as wide and at most as
// high as the notice dialog, whose content is a plain-text TextEdit of the same font in a
// Flickable, showing 16 K characters of paragraphs (the bound at which the dialog cuts a notice
// shown as plain text). Both make the same kinds of object and lay out and draw text, so a
// machine's speed and load weigh on both alike; a notice that costs the dialog more than a few
// such layouts (rich text too intricate, a hostile notice shown whole) misses the goal.
//
// For each notice the dialog and the yardstick open in turn, round after round (which goes first
// alternates), after a warm-up; each round gives the ratio of its two times, and each notice's
// figure is the median of its 15 rounds' ratios with their spread. Goal: each at most its own
// bound (`Case::limit`, at most 3x the yardstick); exits with 1 when one is missed or a dialog did
// not open.
#include "ratio_rounds.h"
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
#include <vector>

namespace {

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double medianOf(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
    // The most the dialog's time may be of the yardstick's: about 1.5 times the case's median
    // beside other builds, and at most 3, so that a notice twice as costly as it is misses it.
    double limit = 3.0;
};

QList<Case> cases() {
    QString nested;
    for (int level = 0; level < 12; ++level)
        nested += QString(level * 2, u' ') + QStringLiteral("- level %1\n").arg(level);
    QString quotes;
    for (int level = 1; level <= 23; ++level)
        quotes += QString(level, u'>') + QStringLiteral(" quoted %1\n\n").arg(level);
    return {
        {"demo notice",
         QStringLiteral("Hello from the **stand-in** panel.\n\nSee "
                        "[the status page](https://example.com/status).\n\n- one\n- two"),
         0.5},
        {"rich: 199 links", repeated(199, QStringLiteral("[link %1](https://a.example/%1) "))},
        {"rich: 399 list items", repeated(399, QStringLiteral("- item %1\n"))},
        {"rich: 12 nested lists", nested.repeated(8), 1.2},
        {"rich: 23 nested quotes", quotes, 0.6},
        {"rich: table of 320 cells",
         QStringLiteral("|a|b|c|d|\n|-|-|-|-|\n") + repeated(78, QStringLiteral("|%1|cell|cell|cell|\n")),
         0.8},
        {"rich: 8 K characters",
         repeated(100, QStringLiteral("Paragraph %1 of a long notice, with words that wrap in the dialog's "
                                      "width.\n\n"))
             .leftJustified(8 * 1024, u'x', true),
         1.6},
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
    component.setData("import QtQuick\nimport QtQuick.Controls.Basic\nimport Ravik.UI\n"
                      "Item {\n"
                      "  id: host\n"
                      "  anchors.fill: parent\n"
                      "  function show(notice) { const d = dialog.createObject(host, { notice: notice });"
                      " d.open(); return d; }\n"
                      "  function showPlain(text) { const p = plain.createObject(host, { shown: text });"
                      " p.open(); return p; }\n"
                      "  Component { id: dialog; DoraNoticeDialog {} }\n"
                      "  Component {\n"
                      "    id: plain\n"
                      "    Popup {\n"
                      "      id: popup\n"
                      "      property string shown\n"
                      "      anchors.centerIn: parent\n"
                      "      padding: 0\n"
                      "      width: Math.min(Dp.w(400), parent.width - Dp.w(48))\n"
                      "      height: Math.min(implicitHeight, Dp.h(500), parent.height - Dp.h(48))\n"
                      "      contentItem: Flickable {\n"
                      "        implicitHeight: text.implicitHeight + 2 * Dp.h(16)\n"
                      "        contentWidth: width\n"
                      "        contentHeight: text.implicitHeight + 2 * Dp.h(16)\n"
                      "        clip: true\n"
                      "        TextEdit {\n"
                      "          id: text\n"
                      "          x: Dp.w(20)\n"
                      "          y: Dp.h(16)\n"
                      "          width: popup.width - Dp.w(40)\n"
                      "          readOnly: true\n"
                      "          wrapMode: TextEdit.Wrap\n"
                      "          textFormat: TextEdit.PlainText\n"
                      "          font: Theme.textStyle(14, Font.Normal)\n"
                      "          text: popup.shown\n"
                      "        }\n"
                      "      }\n"
                      "    }\n"
                      "  }\n"
                      "}\n",
                      QUrl(QStringLiteral("bench.qml")));
    std::unique_ptr<QObject> host(component.create());
    auto *item = qobject_cast<QQuickItem *>(host.get());
    if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    item->setParentItem(window.contentItem());

    // One opening of the dialog: from its making to its first frame, all on the window's thread;
    // 0 when it did not open.
    const auto open = [&](const QString &markdown, bool *rich) {
        const QVariantMap notice{{QStringLiteral("title"), QStringLiteral("Notice")},
                                 {QStringLiteral("content"), markdown}};
        QVariant dialog;
        const auto start = std::chrono::steady_clock::now();
        QMetaObject::invokeMethod(item, "show", Q_RETURN_ARG(QVariant, dialog), Q_ARG(QVariant, notice));
        (void)window.grabWindow();
        const double ms = msSince(start);
        auto *popup = dialog.value<QObject *>();
        if (!popup)
            return -1.0;
        if (rich)
            *rich = popup->property("rich").toBool();
        QMetaObject::invokeMethod(popup, "finish", Q_ARG(QVariant, QVariant()));
        // The closing transition ends and the dialog frees itself.
        QEventLoop rest;
        QTimer::singleShot(300, &rest, &QEventLoop::quit);
        rest.exec();
        return ms;
    };
    // One opening of the yardstick, the same way; it has no closing transition and goes at once.
    const auto openPlain = [&](const QString &shown) {
        QVariant made;
        const auto start = std::chrono::steady_clock::now();
        QMetaObject::invokeMethod(item, "showPlain", Q_RETURN_ARG(QVariant, made), Q_ARG(QVariant, shown));
        (void)window.grabWindow();
        const double ms = msSince(start);
        auto *popup = made.value<QObject *>();
        if (!popup)
            return -1.0;
        QMetaObject::invokeMethod(popup, "close");
        popup->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        (void)window.grabWindow();
        return ms;
    };

    constexpr int rounds = 15;
    const QList<Case> all = cases();
    const QString longestPlain = std::find_if(all.begin(), all.end(), [](const Case &c) {
                                     return QByteArrayView(c.name) == "plain: 16 K characters";
                                 })->markdown;
    // Warm-up: types, fonts, the first layouts of both.
    (void)open(all.first().markdown, nullptr);
    (void)openPlain(longestPlain);
    std::printf("notice dialog against a bare popup showing 16 K characters as plain text, both opened, "
                "laid out and drawn once (%d alternating rounds; times are medians, ms):\n",
                rounds);
    bool met = true;
    for (const Case &c : all) {
        bool rich = false;
        std::vector<double> dialogMs, plainMs;
        const ravik::bench::Ratios ratios = ravik::bench::alternate(
            rounds,
            [&] {
                dialogMs.push_back(open(c.markdown, &rich));
                return dialogMs.back();
            },
            [&] {
                plainMs.push_back(openPlain(longestPlain));
                return plainMs.back();
            });
        std::printf("  %-28s %7lld chars  %-5s dialog %7.1f, bare popup %7.1f\n", c.name,
                    static_cast<long long>(c.markdown.size()), rich ? "rich" : "plain", medianOf(dialogMs),
                    medianOf(plainMs));
        const QByteArray what = QByteArray(c.name) + ": the dialog's time / the bare popup's";
        met = ravik::bench::goal(what.constData(), ratios, ravik::bench::Bound::atMost, c.limit) && met;
    }
    return met ? 0 : 1;
}
