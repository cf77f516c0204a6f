// SPDX-License-Identifier: GPL-3.0-or-later
#include "corelink/system/windows.h"

#include "foundation/path.h"

#include <QCoro/QCoroTimer>
#include <QStringList>

namespace ravik {

namespace {

// In the registration command the path lies outside cmd's own quoting (cmd does not read \" as
// an escape), so every character cmd acts on there is refused rather than escaped: command
// separators, redirections, its escape character, variable expansion (% and, with delayed
// expansion on, !), the quote itself and control characters.
bool isRefusedInHelperPath(QChar c) {
    switch (c.unicode()) {
    case u'"':
    case u'%':
    case u'!':
    case u'&':
    case u'|':
    case u'<':
    case u'>':
    case u'^':
        return true;
    default:
        return c.unicode() < 0x20 || c.unicode() == 0x7f;
    }
}

} // namespace

Windows::Windows(ServicePlatform &platform, HelperClient &helper)
    : Windows(platform, helper, Options{}) {}

Windows::Windows(ServicePlatform &platform, HelperClient &helper, Options options)
    : m_platform(platform)
    , m_helper(helper)
    , m_options(std::move(options)) {}

QString Windows::helperPath() const {
    return m_options.helperPath.isEmpty() ? appPath().helperPath() : m_options.helperPath;
}

Expected<QString> Windows::checkHelperPath(const QString &helperPath) {
    if (helperPath.isEmpty())
        return unexpected(QStringLiteral("The helper service has no path"));
    if (std::any_of(helperPath.cbegin(), helperPath.cend(), isRefusedInHelperPath)) {
        return unexpected(
            QStringLiteral("The helper service cannot be installed from a folder whose path holds "
                           "any of the characters \" % ! & | < > ^"));
    }
    return helperPath;
}

Expected<QString> Windows::registerArguments(WindowsHelperServiceStatus status, const QString &helperPath) {
    const Expected<QString> path = checkHelperPath(helperPath);
    if (!path)
        return unexpected(path.error());
    const QString service = QString::fromLatin1(ServicePlatform::serviceName);
    QStringList pieces{QStringLiteral("/c")};
    if (status == WindowsHelperServiceStatus::presence) {
        pieces << QStringLiteral("taskkill") << QStringLiteral("/F") << QStringLiteral("/IM")
               << QStringLiteral("PellowHelperService.exe & sc") << QStringLiteral("delete") << service
               << QStringLiteral("&");
    }
    // sc reads \" as a quote that stays in the value, so the registered command line is the
    // quoted path; with plain quotes sc would strip them and register the path unquoted.
    pieces << QStringLiteral("sc") << QStringLiteral("create") << service
           << (QStringLiteral("binPath= \"\\\"") + *path + QStringLiteral("\\\"\""))
           << QStringLiteral("start= auto") << QStringLiteral("&&") << QStringLiteral("sc")
           << QStringLiteral("start") << service;
    return pieces.join(u' ');
}

QCoro::Task<Expected<WindowsHelperServiceStatus>> Windows::checkService() {
    const Expected<ServiceState> state = co_await m_platform.query();
    if (!state)
        co_return unexpected(state.error());
    switch (*state) {
    case ServiceState::absent:
        co_return WindowsHelperServiceStatus::none;
    case ServiceState::stopped:
        co_return WindowsHelperServiceStatus::presence;
    case ServiceState::running:
        break;
    }
    const bool answers = co_await m_helper.pingHelper();
    co_return answers ? WindowsHelperServiceStatus::running : WindowsHelperServiceStatus::presence;
}

QCoro::Task<Expected<bool>> Windows::registerService() {
    const Expected<WindowsHelperServiceStatus> status = co_await checkService();
    if (!status)
        co_return unexpected(status.error());
    if (*status == WindowsHelperServiceStatus::running)
        co_return true;

    const QString path = helperPath();
    // Built on every platform, so a path that the Windows command could not carry is refused
    // everywhere, before anything runs.
    const Expected<QString> arguments = registerArguments(*status, path);
    if (!arguments)
        co_return unexpected(arguments.error());

    const bool accepted = co_await m_platform.install(path, *status == WindowsHelperServiceStatus::presence);
    co_await QCoro::sleepFor(m_options.settleDelay);

    for (int attempt = 0; attempt < 3; ++attempt) {
        const Expected<WindowsHelperServiceStatus> check = co_await checkService();
        if (!check)
            co_return unexpected(check.error());
        if (*check == WindowsHelperServiceStatus::running)
            co_return accepted;
    }
    co_return unexpected(QStringLiteral("retry error"));
}

Windows &windows() {
    static Windows instance(servicePlatform(), helperClient());
    return instance;
}

} // namespace ravik
