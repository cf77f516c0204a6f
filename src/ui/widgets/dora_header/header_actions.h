// SPDX-License-Identifier: GPL-3.0-or-later
// The header row's logic: the address of the customer-chat page for the panel's chat site id,
// and the update offer, asked of the panel once per screen.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace ravik {

class HeaderActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // The host of the hosted chat's embed page.
    static const QString chatHost;

    using QObject::QObject;

    // "https://<chatHost>/chat/embed/?website_id=" and the text of the extension configuration's
    // "crisp_website_id", percent-encoded as a query value, so that an id holding "&", "#", "?"
    // or "/" stays one value. Empty when the id is absent, null or its text is empty.
    Q_INVOKABLE [[nodiscard]] static QString chatUrl(const QVariantMap &brenvoConfig);
    // Whether the panel's version is offered: present, different from the running version as
    // text (a lower one too), and with a download address.
    Q_INVOKABLE [[nodiscard]] static bool
    isUpdateOffered(const QString &latestVersion, const QString &downloadUrl, const QString &runningVersion);
    // The client's own version text.
    Q_INVOKABLE [[nodiscard]] static QString runningVersion();
};

// One screen's update check: the first run() asks the panel for the latest client version (under
// the keys of this build, the view services' `updateFields`) and
// emits `offered` when HeaderActions::isUpdateOffered holds and no check of this process has
// offered that version yet (a version is offered once per run, whatever the user answered);
// later runs do nothing. A failure
// writes one debug line ("检查更新失败: " and the error) and nothing else. Nothing is emitted
// once the object is gone.
class AppUpdateCheck : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool checked READ checked NOTIFY checkedChanged)
    // The panel has answered (or the request failed) and the offer, if any, was emitted.
    Q_PROPERTY(bool done READ done NOTIFY doneChanged)

public:
    using QObject::QObject;

    [[nodiscard]] bool checked() const { return m_checked; }
    [[nodiscard]] bool done() const { return m_done; }

    Q_INVOKABLE void run();

    // Forgets the versions offered so far, as a new run would.
    static void forgetOfferedVersions();

Q_SIGNALS:
    void checkedChanged();
    void doneChanged();
    void offered(const QString &currentVersion, const QString &downloadUrl, const QString &latestVersion);

private:
    QCoro::Task<void> check();

    void finish();

    bool m_checked = false;
    bool m_done = false;
};

} // namespace ravik
