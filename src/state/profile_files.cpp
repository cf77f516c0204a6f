// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/profile_files.h"

#include "corelink/controller.h"
#include "foundation/path.h"
#include "foundation/request/request.h"
#include "foundation/safe_file.h"
#include "foundation/utils.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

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

QCoro::Task<Expected<Profile>> saveProfileFile(Profile profile, QString path, QByteArray bytes,
                                               CoreController *core) {
    if (path.isEmpty())
        co_return unexpected(noFileText());
    auto validation = core->validateConfigFormBytes(bytes);
    const QString verdict = co_await validation;
    if (!verdict.isEmpty())
        co_return unexpected(verdict);
    // The whole file is replaced in one rename, so a failed write leaves the old file (or none),
    // never an empty or partial one that would later pass for a present profile.
    auto write = QtConcurrent::run([path, bytes]() -> QString { return writeFileWhole(path, bytes); });
    const QString written = co_await write;
    if (!written.isEmpty())
        co_return unexpected(written);
    profile.lastUpdateDate = QDateTime::currentDateTime();
    co_return profile;
}

QCoro::Task<Expected<Profile>> updateProfile(Profile profile, QString path, CoreController *core,
                                             Request *request) {
    const QUrl url(profile.url);
    auto download = request->getFileResponseForUrl(url);
    const Expected<HttpResponse> response = co_await download;
    if (!response)
        co_return unexpected(response.error());

    const auto disposition = ProfileExtension::singleHeader(*response, "content-disposition");
    if (!disposition)
        co_return unexpected(disposition.error());
    const auto userInfo = ProfileExtension::singleHeader(*response, "subscription-userinfo");
    if (!userInfo)
        co_return unexpected(userInfo.error());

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
    return updateProfile(m_profile, appPath().getProfilePath(m_profile.id),
                         m_core ? m_core : &coreController(), m_request ? m_request : &request());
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
