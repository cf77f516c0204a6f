// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/basic_shell.h"

#include "foundation/path.h"
#include "foundation/print.h"
#include "foundation/safe_file.h"

#include <QDir>
#include <QFileInfo>
#include <cstdlib>

namespace ravik {

BasicWindow::BasicWindow(QString lockFilePath, EndProcess endProcess)
    : m_lockFilePath(std::move(lockFilePath))
    , m_endProcess(std::move(endProcess)) {}

QCoro::Task<> BasicWindow::init() {
    // A repeated call must stop here: a second lock on the same file would find it held by this
    // very process and end it.
    if (m_lock)
        co_return;
    const QString path = m_lockFilePath.isEmpty() ? appPath().lockFilePath() : m_lockFilePath;
    if (path.isEmpty()) {
        commonPrint().log(QStringLiteral("no home directory: running without the single-instance lock"),
                          LogLevel::warning);
        co_return;
    }
    (void)makePrivateFolder(QFileInfo(path).absolutePath());
    // Stays local until it is taken, so `m_lock` is set only when the lock is really held.
    auto lock = std::make_unique<QLockFile>(path);
    // The lock is held for the whole run: only a lock whose process is gone is stale, never
    // one that is merely old.
    lock->setStaleLockTime(0);
    // A timeout of 0 tries without waiting for another instance to quit.
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        co_return;
    }
    // Only this error means that someone else holds the lock; others, such as missing write
    // permission, fall through to the warning.
    if (lock->error() == QLockFile::LockFailedError) {
        commonPrint().log(QStringLiteral("another instance is running"));
        // A supplied callback may return, so the coroutine has to leave by itself afterwards.
        endProcess();
        co_return;
    }
    // A lock that cannot be written must not keep the client from starting.
    commonPrint().log(QStringLiteral("the single-instance lock could not be taken"), LogLevel::warning);
}

QCoro::Task<> BasicWindow::show() {
    m_visible = true;
    commonPrint().log(QStringLiteral("window show"));
    co_return;
}

QCoro::Task<> BasicWindow::hide() {
    m_visible = false;
    commonPrint().log(QStringLiteral("window hide"));
    co_return;
}

QCoro::Task<> BasicWindow::close() {
    commonPrint().log(QStringLiteral("window close"));
    endProcess();
    co_return;
}

// Answers from the flag that show() and hide() set, so it is false until the first show().
QCoro::Task<bool> BasicWindow::isVisible() {
    commonPrint().log(QStringLiteral("window visible check: %1").arg(m_visible ? u"true" : u"false"));
    co_return m_visible;
}

void BasicWindow::endProcess() {
    if (m_endProcess) {
        m_endProcess();
        return;
    }
    std::exit(0);
}

QCoro::Task<QString> BasicAutoLaunch::updateStatus(bool isAutoLaunch) {
    commonPrint().log(QStringLiteral("autoLaunch: %1").arg(isAutoLaunch ? u"true" : u"false"));
    co_return QString();
}

QCoro::Task<> BasicLinkManager::initAppLinksListen(InstallConfig) {
    commonPrint().log(QStringLiteral("initAppLinksListen"));
    co_return;
}

// None is neither true nor false: callers can tell "no answer" from a refused start.
QCoro::Task<std::optional<bool>> BasicProxyPlugin::startProxy(qint64, QStringList) {
    co_return std::nullopt;
}

QCoro::Task<std::optional<bool>> BasicProxyPlugin::stopProxy() {
    co_return std::nullopt;
}

// Only the text is logged; the action is dropped and can't be triggered from here.
void BasicMessages::message(const QString &text, std::optional<MessageAction>, MessageTopic) {
    commonPrint().log(QStringLiteral("message: ") + text);
}

// Returns the error side, which stays distinct from a successful result that holds no value.
QCoro::Task<Expected<std::optional<QVariant>>> BasicMessages::showCommonDialog(CommonDialog, bool) {
    co_return unexpected(QStringLiteral("no window to show a dialog on"));
}

QCoro::Task<std::optional<CorePalette>> BasicAppearance::corePalette() {
    co_return std::nullopt;
}

QCoro::Task<std::optional<quint32>> BasicAppearance::accentColor() {
    co_return std::nullopt;
}

} // namespace ravik
