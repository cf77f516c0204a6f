// SPDX-License-Identifier: GPL-3.0-or-later
// The application controller's profiles: adding one from a file, an address or an app link,
// updating, choosing and deleting them.
#include "controller/app_controller.h"
#include "corelink/controller.h"
#include "foundation/detach.h"
#include "foundation/path.h"
#include "foundation/print.h"
#include "foundation/safe_file.h"
#include "l10n/app_localizations.h"
#include "state/global_state.h"

#include <QCoroFuture>
#include <QFile>
#include <QUrl>
#include <QtConcurrent>

namespace ravik {

namespace {

// Serves both as the title of the confirmation for an app link and as the prefix of the log line
// when the download fails.
QString addProfileTitle() {
    const AppLocalizations &texts = appLocalizations();
    return texts.add() + texts.profile();
}

} // namespace

// Delays go first, since they were measured for the previous profile's nodes. The apply is
// detached, so the fresh log and request lists, 500 entries each, are put in without waiting for
// it to finish.
void AppController::handleChangeProfile() {
    updateAppState([](AppState &s) { s.delayMap.clear(); });
    detach(applyProfile());
    updateAppState([](AppState &s) {
        s.logs = FixedList<Log>::create(500);
        s.requests = FixedList<TrackerInfo>::create(500);
    });
}

QCoro::Task<void> AppController::addProfile(Profile profile) {
    setProfile(profile);
    // Only the first profile becomes the current one by itself; with a choice already made, the
    // new profile is just stored.
    if (!m_state.config().currentProfileId)
        updateConfig([&profile](Config &c) { c.currentProfileId = profile.id; });
    co_return;
}

QCoro::Task<void> AppController::addProfileFormURL(QString url) {
    toPage();
    QPointer<AppController> self(this);
    // A coroutine lambda's captures live in the lambda object, not in the coroutine's frame.
    // Moving it into `safeRun`, which holds it as a parameter until the action has ended, keeps
    // `self` and `url` valid across the download.
    std::function<QCoro::Task<Expected<Profile>>()> action = [self, url]() -> QCoro::Task<Expected<Profile>> {
        if (!self || !self->m_profiles.update)
            co_return unexpected(QStringLiteral("no profile download"));
        const Profile fresh = Profile::normal(url);
        auto download = self->m_profiles.update(fresh);
        co_return co_await download;
    };
    const QString title = addProfileTitle();
    auto run = safeRun<Profile>(std::move(action), title);
    const std::optional<Profile> profile = co_await run;
    // None means that the controller went, or that the download failed and `safeRun` has already
    // logged and shown why.
    if (!self || !profile)
        co_return;
    auto adding = addProfile(*profile);
    co_await adding;
}

QCoro::Task<void> AppController::initLink() {
    QPointer<AppController> self(this);
    // The link manager keeps the callback beyond this call, so it holds a guarded pointer and
    // ignores links once the controller is gone.
    LinkManager::InstallConfig callback = [self](const QString &url) {
        if (self)
            detach(self->handleInstallConfig(url));
    };
    auto listening = m_shell.linkManager->initAppLinksListen(std::move(callback));
    co_await listening;
}

QCoro::Task<void> AppController::handleInstallConfig(QString url) {
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.isRelative() || parsed.host().isEmpty() ||
        (scheme != u"http" && scheme != u"https")) {
        // Only web addresses are downloaded: a link must not make the client read local files.
        commonPrint().log(QStringLiteral("app link refused: not an http or https URL"), LogLevel::warning);
        const AppLocalizations &texts = appLocalizations();
        m_state.showNotifier(texts.profileLinkNotWeb());
        co_return;
    }
    const AppLocalizations &texts = appLocalizations();
    // The message is marked up, so the address is escaped: a "<" in it shows as text and cannot
    // change the question.
    const QString message = texts.doYouWantToPass() + QStringLiteral(" <u>") + url.toHtmlEscaped() +
                            QStringLiteral("</u> ") + texts.create() + texts.profile();
    QPointer<AppController> self(this);
    const QString title = addProfileTitle();
    auto asking = m_state.showMessage(message, title);
    const std::optional<bool> confirmed = co_await asking;
    // A question that ends without an answer counts as no.
    if (self && confirmed.value_or(false))
        detach(addProfileFormURL(parsed.toString()));
}

// A failure is returned without being shown, so telling the user is up to the caller.
QCoro::Task<Expected<Profile>> AppController::updateProfile(Profile profile) {
    if (!m_profiles.update)
        co_return unexpected(QStringLiteral("no profile download"));
    QPointer<AppController> self(this);
    auto download = m_profiles.update(profile);
    const Expected<Profile> updated = co_await download;
    if (!self || !updated)
        co_return updated;
    setProfile(*updated);
    // The current profile is read after the download, as the user may have switched meanwhile;
    // only the one in use is applied again.
    if (m_state.config().currentProfileId == profile.id)
        applyProfileDebounce(true);
    co_return updated;
}

void AppController::setProfileAndAutoApply(const Profile &profile) {
    setProfile(profile);
    if (m_state.config().currentProfileId == profile.id)
        applyProfileDebounce(true);
}

void AppController::setProfile(const Profile &profile) {
    updateConfig([&profile](Config &c) {
        Profile stored = profile;
        // The label is settled against the list as it stands, before the entry is replaced. A
        // known id keeps its place in the list, and a new one goes to the end.
        stored.label = getLabel(c.profiles, profile.label, profile.id);
        for (Profile &existing : c.profiles) {
            if (existing.id == profile.id) {
                existing = std::move(stored);
                return;
            }
        }
        c.profiles.append(std::move(stored));
    });
}

QCoro::Task<void> AppController::autoUpdateProfiles() {
    // A copy, because each `updateProfile` writes to the configuration's list while this loop is
    // suspended.
    const QList<Profile> profiles = m_state.config().profiles;
    QPointer<AppController> self(this);
    for (const Profile &profile : profiles) {
        if (!profile.autoUpdate)
            continue;
        // A profile never updated is due at once. One updated at 10:00 with a duration of one hour
        // is skipped up to and including 11:00.
        if (profile.lastUpdateDate) {
            const QDateTime due = profile.lastUpdateDate->addMSecs(
                std::chrono::duration_cast<std::chrono::milliseconds>(profile.autoUpdateDuration).count());
            if (!(due < QDateTime::currentDateTime()))
                continue;
        }
        if (profile.url.isEmpty())
            continue;
        // Downloads run one after another, and a failed one is logged without keeping the rest
        // from their turn.
        auto updating = updateProfile(profile);
        const Expected<Profile> updated = co_await updating;
        if (!self)
            co_return;
        if (!updated)
            commonPrint().log(updated.error(), LogLevel::warning);
    }
}

void AppController::deleteProfile(const QString &id) {
    // Read before the removal, because the steps after it depend on whether the deleted profile
    // was in use.
    const bool wasCurrent = m_state.config().currentProfileId == id;
    updateConfig([&id](Config &c) { c.profiles.removeIf([&id](const Profile &p) { return p.id == id; }); });
    detach(clearEffect(id));
    if (!wasCurrent)
        return;
    if (!m_state.config().profiles.isEmpty()) {
        const QString first = m_state.config().profiles.first().id;
        updateConfig([&first](Config &c) { c.currentProfileId = first; });
        return;
    }
    // With no profile left there is nothing to run on, so the choice is cleared and the proxy
    // stopped.
    updateConfig([](Config &c) { c.currentProfileId.reset(); });
    detach(updateStatus(false));
}

QCoro::Task<void> AppController::clearEffect(QString id) {
    const QString file = m_paths.getProfilePath(id);
    if (file.isEmpty())
        co_return;
    const QString providers = m_paths.getProvidersDirPath(id);
    // The disk work runs on a worker, which takes the path by value and so needs nothing of the
    // controller. The core is asked to delete the providers' directory only afterwards, and a
    // non-empty answer is its error.
    auto removal = QtConcurrent::run(&fileWork(), [file] {
        if (QFile::exists(file))
            QFile::remove(file);
    });
    QPointer<AppController> self(this);
    co_await removal;
    if (!self)
        co_return;
    const QString error = co_await m_core.deleteFile(providers);
    if (!error.isEmpty())
        commonPrint().log(error, LogLevel::warning);
}

} // namespace ravik
