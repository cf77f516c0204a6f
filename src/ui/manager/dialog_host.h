// SPDX-License-Identifier: GPL-3.0-or-later
// The bridge between the shell's messages and the window: in-app messages go to the message
// queue, and each shared dialog becomes a request that the window's dialog layer opens and
// closes through the request's own handle.
#pragma once

#include "state/shell.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

namespace ravik {

// One open dialog: what to show and how it ended.
class DialogRequest : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the dialog host")

    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString content READ content CONSTANT)
    // Each a map of "label" and "value".
    Q_PROPERTY(QVariantList actions READ actions CONSTANT)
    Q_PROPERTY(bool dismissible READ dismissible CONSTANT)

public:
    DialogRequest(CommonDialog dialog, bool dismissible, QObject *parent = nullptr);

    [[nodiscard]] QString title() const { return m_dialog.title; }
    [[nodiscard]] QString content() const { return m_dialog.content; }
    [[nodiscard]] QVariantList actions() const;
    [[nodiscard]] bool dismissible() const { return m_dismissible; }

    // Closes with the value of the action at `index`.
    Q_INVOKABLE void choose(int index);
    // Closes without a value (a tap outside, Esc).
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    // Once: the value, or none when dismissed.
    void finished(const std::optional<QVariant> &value);

private:
    void finish(std::optional<QVariant> value);

    CommonDialog m_dialog;
    bool m_dismissible = true;
    bool m_done = false;
};

// The window's dialog layer registers itself here; the shell's messages reach it.
class DialogHost : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit DialogHost(QObject *parent = nullptr);
    ~DialogHost() override;

    static DialogHost *current();

    // Hands the request to the window; false when nothing shows it.
    bool open(DialogRequest *request);

Q_SIGNALS:
    void openRequested(ravik::DialogRequest *request);
};

// The shell's message service once a window shows the UI.
class UiMessages : public Messages {
public:
    [[nodiscard]] bool hasContext() const override;
    void message(const QString &text, std::optional<MessageAction> action, MessageTopic topic) override;
    QCoro::Task<Expected<std::optional<QVariant>>> showCommonDialog(CommonDialog dialog,
                                                                    bool dismissible) override;
};

} // namespace ravik
