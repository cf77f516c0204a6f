// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/app_localizations.h"

namespace ravik {

QCoro::Task<> BasicLocalization::load(QLocale locale) {
    m_locale = std::move(locale);
    co_return;
}

QCoro::Task<> AppLocalizations::load(QLocale locale) {
    co_await localization().load(std::move(locale));
}

// The key is read as Latin-1, the default as UTF-8, so English texts may hold characters beyond
// ASCII.
QString AppLocalizations::text(const char *key, const char *english) {
    return localization().lookup(QString::fromLatin1(key)).value_or(QString::fromUtf8(english));
}

const AppLocalizations &appLocalizations() {
    static const AppLocalizations catalogue;
    return catalogue;
}

namespace {
std::unique_ptr<Localization> &instance() {
    static std::unique_ptr<Localization> runTime;
    return runTime;
}
} // namespace

Localization &localization() {
    auto &runTime = instance();
    if (!runTime)
        runTime = std::make_unique<BasicLocalization>();
    return *runTime;
}

// Destroys the previous run time, so references obtained from localization() must not be kept
// across this call. After a null argument, the next localization() call creates a basic one.
void setLocalization(std::unique_ptr<Localization> runTime) {
    instance() = std::move(runTime);
}

} // namespace ravik
