// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/window_ext_manager.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ravik {

namespace {

int signalPipe[2] = {-1, -1};

// Only what is safe in a signal handler: one byte to the event loop.
void onSignal(int signal) {
    const char byte = char(signal);
    const ssize_t written = ::write(signalPipe[1], &byte, 1);
    (void)written;
}

} // namespace

WindowExtManager::WindowExtManager(QObject *parent)
    : QObject(parent) {}

void WindowExtManager::addListener(WindowExtListener *listener) {
    if (!m_listeners.contains(listener))
        m_listeners.append(listener);
}

void WindowExtManager::removeListener(WindowExtListener *listener) {
    m_listeners.removeAll(listener);
}

void WindowExtManager::handleMethodCall(const QString &method) {
    if (method != u"shouldTerminate")
        return;
    const QList<WindowExtListener *> listeners = m_listeners;
    for (WindowExtListener *listener : listeners)
        if (m_listeners.contains(listener))
            listener->onShouldTerminate();
}

void WindowExtManager::listenToSystem() {
    if (m_signals)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    m_signals = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signals, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        if (::read(signalPipe[0], &byte, 1) == 1)
            handleMethodCall(QStringLiteral("shouldTerminate"));
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Ctrl+C and Ctrl+\ in a terminal end the client as a session's end does: the desktop's
    // proxy is put back and the settings saved, never left pointing at a core that is gone.
    for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT})
        sigaction(signal, &action, nullptr);
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // The session ends: let the controller save and leave before the session manager does.
        app->setQuitOnLastWindowClosed(false);
        connect(app, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager &) { handleMethodCall(QStringLiteral("shouldTerminate")); });
    }
}

WindowExtManager &windowExtManager() {
    static WindowExtManager *instance = new WindowExtManager();
    return *instance;
}

} // namespace ravik
