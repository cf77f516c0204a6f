// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/profile_files.h"

#include "corelink/controller.h"
#include "foundation/path.h"
#include "foundation/print.h"
#include "foundation/request/request.h"
#include "foundation/safe_file.h"
#include "foundation/utils.h"
#include "l10n/app_localizations.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QtConcurrent>
#include <memory>

namespace ravik {

namespace {

QString noFileText() {
    return QStringLiteral("the profile's id cannot name a file");
}

// Whether the profile's configuration file exists; never for an id that cannot name a file.
bool profileFileExists(const Profile &profile) {
    const QString path = appPath().getProfilePath(profile.id);
    return !path.isEmpty() && QFileInfo::exists(path);
}

// Whether the value holds a comma outside double quotes: a list of values rather than one.
bool isJoinedList(QStringView value) {
    bool inQuotes = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (inQuotes && c == u'\\')
            ++i;
        else if (c == u'"')
            inQuotes = !inQuotes;
        else if (!inQuotes && c == u',')
            return true;
    }
    return false;
}

// The profile `own` as the last write of its file left it: that write's quota and time, and its
// label when `own` has none.
Profile asWritten(Profile own, const Profile &written) {
    own.subscriptionInfo = written.subscriptionInfo;
    own.lastUpdateDate = written.lastUpdateDate;
    if (!own.label)
        own.label = written.label;
    return own;
}

} // namespace

// The jobs that write one profile's file; read and changed on the thread that asks for them
// alone. It lives while a ticket of the profile does.
struct ProfileFileJobs {
    QString id;
    quint64 lastWritten = 0;                            // the ticket of the write the file holds
    Profile written;                                    // the profile as that write returned it
    QFuture<void> saving;                               // the last save asked for: the next one waits for it
    std::optional<QFuture<Expected<Profile>>> download; // the update under way, which others join
};

namespace {

QHash<QString, std::weak_ptr<ProfileFileJobs>> &profileJobs() {
    // Never destroyed: a ticket held by a coroutine may go after the statics.
    static auto *jobs = new QHash<QString, std::weak_ptr<ProfileFileJobs>>;
    return *jobs;
}

std::shared_ptr<ProfileFileJobs> jobsOf(const QString &id) {
    QHash<QString, std::weak_ptr<ProfileFileJobs>> &all = profileJobs();
    if (std::shared_ptr<ProfileFileJobs> found = all.value(id).lock())
        return found;
    auto *made = new ProfileFileJobs;
    made->id = id;
    std::shared_ptr<ProfileFileJobs> jobs(made, [](ProfileFileJobs *gone) {
        QHash<QString, std::weak_ptr<ProfileFileJobs>> &left = profileJobs();
        if (const auto entry = left.find(gone->id); entry != left.end() && entry->expired())
            left.erase(entry);
        delete gone;
    });
    all.insert(id, jobs);
    return jobs;
}

} // namespace

bool profileFileBusy(const QString &id) {
    return !profileJobs().value(id).expired();
}

namespace {

quint64 nextWriteOrder() {
    static quint64 last = 0;
    return ++last;
}

// A save's turn among the saves of one profile: it begins when the save asked for before it has
// ended, and ends however its coroutine does.
class SaveTurn {
public:
    explicit SaveTurn(ProfileFileJobs &jobs)
        : m_previous(jobs.saving) {
        m_promise.start();
        jobs.saving = m_promise.future();
    }
    ~SaveTurn() { m_promise.finish(); }
    SaveTurn(const SaveTurn &) = delete;
    SaveTurn &operator=(const SaveTurn &) = delete;

    [[nodiscard]] QFuture<void> previous() const { return m_previous; }

private:
    QFuture<void> m_previous;
    QPromise<void> m_promise;
};

QCoro::Task<Expected<Profile>> saveProfileFile(Profile profile, QString path, QByteArray bytes,
                                               CoreController *core, std::shared_ptr<ProfileFileJobs> jobs,
                                               quint64 order) {
    if (path.isEmpty())
        co_return unexpected(noFileText());
    const auto turn = std::make_unique<SaveTurn>(*jobs);
    QFuture<void> previous = turn->previous();
    if (!previous.isFinished())
        co_await previous;
    // A job started later has written the file: its bytes are the newer ones.
    if (jobs->lastWritten > order)
        co_return asWritten(std::move(profile), jobs->written);
    const AppLocalizations &texts = appLocalizations();
    // The core would refuse it whole: no retry makes it smaller.
    if (bytes.size() > maxProfileBytes)
        co_return unexpected(texts.core_profileTooLarge(profileName(profile)));
    auto validation = core->validateProfile(bytes, profileName(profile));
    const CoreController::ProfileVerdict verdict = co_await validation;
    if (!verdict.written.ok()) {
        commonPrint().log(QStringLiteral("profile not validated: ") + verdict.written.error,
                          LogLevel::warning);
        co_return unexpected(fileWriteFailureText(verdict.written.failure, appPath().homeDirPath()));
    }
    if (!verdict.answered)
        co_return unexpected(texts.core_profileNotChecked(profileName(profile)));
    if (!verdict.refusal.isEmpty())
        co_return unexpected(texts.core_profileRefused(verdict.refusal));
    // The whole file is replaced in one rename, so a failed write leaves the old file (or none),
    // never an empty or partial one that would later pass for a present profile.
    // The profiles' folder is made with the data folder when missing, never the folders the data
    // folder is in: a save that outlives its home makes nothing again.
    auto write = QtConcurrent::run(&fileWork(), [path, bytes, home = appPath().homeDirPath()]() -> FileWrite {
        return writeFileChecked(path, bytes, FileAccess::ownerOnly, FileSync::synced, home);
    });
    const FileWrite written = co_await write;
    if (!written.ok()) {
        commonPrint().log(QStringLiteral("profile not saved: ") + written.error, LogLevel::warning);
        co_return unexpected(fileWriteFailureText(written.failure, QFileInfo(path).absolutePath()));
    }
    profile.lastUpdateDate = QDateTime::currentDateTime();
    jobs->lastWritten = order;
    jobs->written = profile;
    co_return profile;
}

// One profile's download, which later askers wait for: however it ends (its coroutine gone
// too), they get an outcome, and the next asker downloads anew.
class SharedDownload {
public:
    SharedDownload(std::shared_ptr<ProfileFileJobs> jobs, const Profile &profile)
        : m_jobs(std::move(jobs))
        , m_outcome(unexpected(appLocalizations().core_profileDownloadStopped(profileName(profile)))) {
        m_promise.start();
        m_jobs->download = m_promise.future();
    }
    ~SharedDownload() {
        m_jobs->download.reset();
        m_promise.addResult(m_outcome);
        m_promise.finish();
    }
    SharedDownload(const SharedDownload &) = delete;
    SharedDownload &operator=(const SharedDownload &) = delete;

    void setOutcome(Expected<Profile> outcome) { m_outcome = std::move(outcome); }

private:
    std::shared_ptr<ProfileFileJobs> m_jobs;
    QPromise<Expected<Profile>> m_promise;
    Expected<Profile> m_outcome;
};

QCoro::Task<Expected<Profile>> updateProfile(Profile profile, QString path, CoreController *core,
                                             Request *request, std::shared_ptr<ProfileFileJobs> jobs,
                                             quint64 order) {
    const QUrl url(profile.url);
    auto download = request->getFileResponseForUrl(url);
    const Expected<HttpResponse> response = co_await download;
    if (!response)
        co_return response.failure();

    // A header sent twice is the server's bad answer: the download failed.
    const auto disposition = ProfileExtension::singleHeader(*response, "content-disposition");
    const auto userInfo = ProfileExtension::singleHeader(*response, "subscription-userinfo");
    if (!disposition || !userInfo) {
        commonPrint().log(disposition ? userInfo.error() : disposition.error(), LogLevel::warning);
        const AppLocalizations &texts = appLocalizations();
        co_return unexpected(texts.core_profileDownloadFailed(texts.v2board_panelFailed()));
    }

    if (!profile.label) {
        const std::optional<QString> fileName = utils().getFileNameForDisposition(*disposition);
        profile.label = fileName && !fileName->isEmpty() ? *fileName : profile.id;
    }
    profile.subscriptionInfo = SubscriptionInfo::formHString(*userInfo);
    auto saving =
        saveProfileFile(std::move(profile), std::move(path), response->body, core, std::move(jobs), order);
    Expected<Profile> saved = co_await saving;
    co_return saved;
}

} // namespace

QString profileName(const Profile &profile) {
    return profile.label && !profile.label->isEmpty() ? *profile.label : profile.id;
}

QString fileWriteFailureText(WriteFailure failure, const QString &folder) {
    const AppLocalizations &texts = appLocalizations();
    const QString shown = QDir::toNativeSeparators(folder);
    switch (failure) {
    case WriteFailure::noSpace:
        return texts.diskFull(shown);
    case WriteFailure::notWritable:
        return texts.folderNotWritable(shown);
    case WriteFailure::none:
    case WriteFailure::other:
        break;
    }
    return texts.folderWriteFailed(shown);
}

ProfileExtension::ProfileExtension(Profile profile, CoreController *core, Request *request)
    : m_profile(std::move(profile))
    , m_core(core)
    , m_request(request) {}

Expected<std::optional<QString>> ProfileExtension::singleHeader(const HttpResponse &response,
                                                                QByteArrayView name) {
    std::optional<QString> value;
    for (const auto &[key, raw] : response.headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (value)
            value = QString(u','); // a second copy: reported below
        else
            value = QString::fromUtf8(raw);
    }
    if (value && isJoinedList(*value))
        return unexpected(QStringLiteral("the response carries \"%1\" more than once")
                              .arg(QString::fromLatin1(name.data(), name.size())));
    return value;
}

QCoro::Task<bool> ProfileExtension::check() const {
    const bool exists = profileFileExists(m_profile);
    co_return exists;
}

QCoro::Task<Expected<QString>> ProfileExtension::getFile() const {
    const QString path = appPath().getProfilePath(m_profile.id);
    if (path.isEmpty())
        co_return unexpected(noFileText());
    if (QFileInfo::exists(path))
        co_return path;
    // The empty file takes its turn among the profile's saves, so that it never replaces one
    // written meanwhile: a save asked for before it is awaited, one asked for after waits for it.
    const std::shared_ptr<ProfileFileJobs> jobs = jobsOf(m_profile.id);
    const auto turn = std::make_unique<SaveTurn>(*jobs);
    QFuture<void> previous = turn->previous();
    if (!previous.isFinished())
        co_await previous;
    auto write = QtConcurrent::run(&fileWork(), [path, home = appPath().homeDirPath()]() -> FileWrite {
        if (QFileInfo::exists(path))
            return {};
        return writeFileChecked(path, {}, FileAccess::ownerOnly, FileSync::synced, home);
    });
    const FileWrite written = co_await write;
    if (!written.ok())
        co_return unexpected(written.error);
    co_return path;
}

ProfileWriteTicket ProfileExtension::startWrite() const {
    return ProfileWriteTicket(jobsOf(m_profile.id), nextWriteOrder());
}

QCoro::Task<Expected<Profile>> ProfileExtension::saveFile(QByteArray bytes, ProfileWriteTicket ticket) const {
    if (!ticket.m_jobs)
        ticket = startWrite();
    return saveProfileFile(m_profile, appPath().getProfilePath(m_profile.id), std::move(bytes),
                           m_core ? m_core : &coreController(), std::move(ticket.m_jobs), ticket.m_order);
}

QCoro::Task<Expected<Profile>> ProfileExtension::update(bool forStart) const {
    const Profile profile = m_profile;
    CoreController *core = m_core ? m_core : &coreController();
    Request *client = m_request ? m_request : &request();
    const std::shared_ptr<ProfileFileJobs> jobs = jobsOf(profile.id);
    if (jobs->download) {
        QFuture<Expected<Profile>> shared = *jobs->download;
        const Expected<Profile> outcome = co_await shared;
        if (!outcome)
            co_return outcome;
        co_return asWritten(profile, *outcome);
    }
    // A start's download is not offered to others: the start may end while it is held, and what
    // it comes to is then nobody's.
    std::unique_ptr<SharedDownload> sharing;
    if (!forStart)
        sharing = std::make_unique<SharedDownload>(jobs, profile);
    auto downloading =
        updateProfile(profile, appPath().getProfilePath(profile.id), core, client, jobs, nextWriteOrder());
    const Expected<Profile> outcome = co_await downloading;
    if (sharing)
        sharing->setOutcome(outcome);
    co_return outcome;
}

QCoro::Task<Expected<bool>> ProfileExtension::checkAndUpdate(bool forStart) const {
    // A copy, so the task owns what it needs whatever happens to this object.
    const ProfileExtension self = *this;
    const bool exists = profileFileExists(self.m_profile);
    if (exists || self.m_profile.url.isEmpty())
        co_return true;
    auto updating = self.update(forStart);
    const Expected<Profile> updated = co_await updating;
    if (!updated)
        co_return updated.failure();
    co_return true;
}

} // namespace ravik
