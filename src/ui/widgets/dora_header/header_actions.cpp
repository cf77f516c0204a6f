// SPDX-License-Identifier: GPL-3.0-or-later
#include "header_actions.h"

#include "state/global_state.h"
#include "ui/services/view_services.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace ravik {

// Builds the chat page's address and runs the update check. run() starts the check() coroutine,
// which awaits the latest version from the view services, compares it with the running one and
// emits offered unless the process-wide set already holds that version. Where the object is still
// alive, both an error and an answer end in finish().
const QString HeaderActions::chatHost = QStringLiteral("go.crisp.chat");

QString HeaderActions::chatUrl(const QVariantMap &brenvoConfig) {
    const QVariant websiteId = brenvoConfig.value(QStringLiteral("crisp_website_id"));
    if (!websiteId.isValid() || websiteId.isNull())
        return {};
    const QString id = websiteId.toString();
    if (id.isEmpty())
        return {};
    return QStringLiteral("https://") + chatHost + QStringLiteral("/chat/embed/?website_id=") +
           QString::fromLatin1(QUrl::toPercentEncoding(id));
}

bool HeaderActions::isUpdateOffered(const QString &latestVersion, const QString &downloadUrl,
                                    const QString &runningVersion) {
    return !latestVersion.isEmpty() && latestVersion != runningVersion && !downloadUrl.isEmpty();
}

// The package information comes first; the application version stands in when that text is empty.
QString HeaderActions::runningVersion() {
    const QString version = ViewServices::registered().globalState().packageInfo().version;
    return version.isEmpty() ? QCoreApplication::applicationVersion() : version;
}

namespace {

// The versions offered by the checks of this process.
QSet<QString> &offeredVersions() {
    static QSet<QString> versions;
    return versions;
}

} // namespace

void AppUpdateCheck::forgetOfferedVersions() {
    offeredVersions().clear();
}

void AppUpdateCheck::run() {
    if (m_checked)
        return;
    // Set before the request starts and not reset afterwards, so a second run() returns at once
    // even while the first is waiting.
    m_checked = true;
    Q_EMIT checkedChanged();
    QCoro::connect(check(), this, [] {});
}

void AppUpdateCheck::finish() {
    m_done = true;
    Q_EMIT doneChanged();
}

QCoro::Task<void> AppUpdateCheck::check() {
    // The object may be destroyed during the await, so no member may be touched afterwards until
    // this pointer has been tested.
    QPointer<AppUpdateCheck> self(this);
    auto asking = ViewServices::registered().latestVersion();
    const LatestVersion answer = co_await asking;
    if (!self)
        co_return;
    if (!answer.error.isEmpty()) {
        qDebug().noquote() << QStringLiteral("检查更新失败: ") + answer.error;
        self->finish();
        co_return;
    }
    const QString running = HeaderActions::runningVersion();
    // A missing version or address becomes empty text, which isUpdateOffered() turns down.
    const QString latest = answer.version.value_or(QString());
    const QString url = answer.downloadUrl.value_or(QString());
    if (HeaderActions::isUpdateOffered(latest, url, running) && !offeredVersions().contains(latest)) {
        // Recorded before the signal, so a check that resumes while a handler runs does not offer
        // the same version again.
        offeredVersions().insert(latest);
        Q_EMIT self->offered(running, url, latest);
    }
    // Tested again because a handler of offered may have deleted the object.
    if (self)
        self->finish();
}

} // namespace ravik
