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

// The profile as the user knows it.
QString profileName(const Profile &profile) {
    return profile.label && !profile.label->isEmpty() ? *profile.label : profile.id;
}

QCoro::Task<Expected<Profile>> saveProfileFile(Profile profile, QString path, QByteArray bytes,
                                               CoreController *core) {
    if (path.isEmpty())
        co_return unexpected(noFileText());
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
        co_return unexpected(verdict.refusal);
    if (!verdict.refusal.isEmpty())
        co_return unexpected(texts.core_profileRefused(verdict.refusal));
    // The whole file is replaced in one rename, so a failed write leaves the old file (or none),
    // never an empty or partial one that would later pass for a present profile.
    auto write = QtConcurrent::run([path, bytes]() -> FileWrite { return writeFileChecked(path, bytes); });
    const FileWrite written = co_await write;
    if (!written.ok()) {
        commonPrint().log(QStringLiteral("profile not saved: ") + written.error, LogLevel::warning);
        co_return unexpected(fileWriteFailureText(written.failure, QFileInfo(path).absolutePath()));
    }
    profile.lastUpdateDate = QDateTime::currentDateTime();
    co_return profile;
}

// The downloads of profiles under way, by profile id; read and changed on the thread that asks
// for the downloads alone.
QHash<QString, QFuture<Expected<Profile>>> &downloadsUnderWay() {
    static QHash<QString, QFuture<Expected<Profile>>> downloads;
    return downloads;
}

// One profile's download, which later askers wait for: however it ends (its coroutine gone
// too), they get an outcome, and the next asker downloads anew.
class SharedDownload {
public:
    explicit SharedDownload(QString id)
        : m_id(std::move(id)) {
        m_promise.start();
        downloadsUnderWay().insert(m_id, m_promise.future());
    }
    ~SharedDownload() {
        downloadsUnderWay().remove(m_id);
        m_promise.addResult(m_outcome);
        m_promise.finish();
    }
    SharedDownload(const SharedDownload &) = delete;
    SharedDownload &operator=(const SharedDownload &) = delete;

    void setOutcome(Expected<Profile> outcome) { m_outcome = std::move(outcome); }

private:
    QString m_id;
    QPromise<Expected<Profile>> m_promise;
    Expected<Profile> m_outcome = unexpected(QStringLiteral("the download of the profile was abandoned"));
};

QCoro::Task<Expected<Profile>> updateProfile(Profile profile, QString path, CoreController *core,
                                             Request *request) {
    const QUrl url(profile.url);
    auto download = request->getFileResponseForUrl(url);
    const Expected<HttpResponse> response = co_await download;
    if (!response)
        co_return unexpected(response.error());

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
    auto saving = saveProfileFile(std::move(profile), std::move(path), response->body, core);
    Expected<Profile> saved = co_await saving;
    co_return saved;
}

} // namespace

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
    if (!QFileInfo::exists(path)) {
        if (const QString error = writeFileWhole(path, {}); !error.isEmpty())
            co_return unexpected(error);
    }
    co_return path;
}

QCoro::Task<Expected<Profile>> ProfileExtension::saveFile(QByteArray bytes) const {
    return saveProfileFile(m_profile, appPath().getProfilePath(m_profile.id), std::move(bytes),
                           m_core ? m_core : &coreController());
}

QCoro::Task<Expected<Profile>> ProfileExtension::update() const {
    const Profile profile = m_profile;
    CoreController *core = m_core ? m_core : &coreController();
    Request *client = m_request ? m_request : &request();
    auto &downloads = downloadsUnderWay();
    if (const auto running = downloads.constFind(profile.id); running != downloads.cend()) {
        QFuture<Expected<Profile>> shared = *running;
        const Expected<Profile> outcome = co_await shared;
        co_return outcome;
    }
    const auto sharing = std::make_unique<SharedDownload>(profile.id);
    auto downloading = updateProfile(profile, appPath().getProfilePath(profile.id), core, client);
    const Expected<Profile> outcome = co_await downloading;
    sharing->setOutcome(outcome);
    co_return outcome;
}

QCoro::Task<QString> ProfileExtension::checkAndUpdate() const {
    // A copy, so the task owns what it needs whatever happens to this object.
    const ProfileExtension self = *this;
    const bool exists = profileFileExists(self.m_profile);
    if (exists || self.m_profile.url.isEmpty())
        co_return QString();
    auto updating = self.update();
    const Expected<Profile> updated = co_await updating;
    co_return updated.error();
}

} // namespace ravik
