// SPDX-License-Identifier: GPL-3.0-or-later
// Operations on one profile's configuration file: whether it exists, downloading it, having the
// core validate it and saving it. They store nothing but the file: callers put the returned
// profile into the profile list.
#pragma once

#include "foundation/expected.h"
#include "foundation/http/http_client.h"
#include "foundation/models/profile.h"
#include "foundation/safe_file.h"

#include <QByteArray>
#include <memory>
#include <qcoro/qcorotask.h>

namespace ravik {

class CoreController;
class Request;

// The most the proxy core reads as a profile: a larger one is refused before it is asked.
inline constexpr qint64 maxProfileBytes = 8 * 1024 * 1024;

// What the user reads when a file in `folder` could not be written, by the cause the write met.
[[nodiscard]] QString fileWriteFailureText(WriteFailure failure, const QString &folder);

// The profile as the user knows it: its label, else its id.
[[nodiscard]] QString profileName(const Profile &profile);

struct ProfileFileJobs;

// Whether a job of this process may be writing the file of the profile `id` (a download or a
// save under way, a ticket held): a clean-up leaves that file alone.
[[nodiscard]] bool profileFileBusy(const QString &id);

// A job's place among the writes of one profile's file, taken when the job starts (before its
// download): a job's write never replaces what a job started after it has written. Copies share
// the place.
class ProfileWriteTicket {
public:
    ProfileWriteTicket() = default;

private:
    friend class ProfileExtension;
    ProfileWriteTicket(std::shared_ptr<ProfileFileJobs> jobs, quint64 order)
        : m_jobs(std::move(jobs))
        , m_order(order) {}

    std::shared_ptr<ProfileFileJobs> m_jobs;
    quint64 m_order = 0;
};

class ProfileExtension {
public:
    // Empty pointers take the process's core controller and HTTP clients. The operations work on
    // copies, so the object may go away while they run.
    explicit ProfileExtension(Profile profile, CoreController *core = nullptr, Request *request = nullptr);

    // Whether the profile's file exists.
    [[nodiscard]] QCoro::Task<bool> check() const;
    // The file's path; the file is created empty, with its folders, when it does not exist.
    [[nodiscard]] QCoro::Task<Expected<QString>> getFile() const;
    // The profile's next place among the writes of its file, for a job that starts now and saves
    // what it downloads through saveFile (an import).
    [[nodiscard]] ProfileWriteTicket startWrite() const;
    // Has the core validate the bytes, then replaces the file with them; the profile stamped with
    // the time of the write. A failure, the file untouched, is said in the user's words: the
    // profile is larger than the core reads, the core's refusal (the profile named in it), a core
    // that did not answer, or why its file could not be written. The writes of one profile run
    // one at a time, in the order of their tickets (without one, the job starts at the call):
    // when a job started later has written the file meanwhile, the file stays as it wrote it and
    // the profile comes back as that write left it (see update()).
    [[nodiscard]] QCoro::Task<Expected<Profile>> saveFile(QByteArray bytes,
                                                          ProfileWriteTicket ticket = {}) const;
    // Downloads the profile's URL, takes label and quota from the response and saves the body.
    // A download of a profile is shared: an update asked for while one of the same profile runs
    // waits for it and has its outcome. An update for a start (`forStart`) waits for a shared
    // one under way too, but a download it begins is the start's own, which no other update
    // joins: a start that ends leaves no wait behind for the next one, whose update downloads
    // anew (the writes of the file keep their order, so the newer download's is the one that
    // stays). A success is always this object's profile as the file's last write left it: that
    // write's quota and time, and its label when this profile has none.
    [[nodiscard]] QCoro::Task<Expected<Profile>> update(bool forStart = false) const;
    // Restores a missing file of a profile with a URL; the stored profile is not changed.
    // True on success (also when there was nothing to do), else why it failed, with the HTTP
    // client's kind of failure when the download failed. `forStart` as for update().
    [[nodiscard]] QCoro::Task<Expected<bool>> checkAndUpdate(bool forStart = false) const;

    // The single value of a response header; none when absent. Fails when the header is present
    // more than once, also when the HTTP stack has joined the copies into one comma-separated
    // value: neither header read here has a comma outside a quoted text.
    [[nodiscard]] static Expected<std::optional<QString>> singleHeader(const HttpResponse &response,
                                                                       QByteArrayView name);

private:
    Profile m_profile;
    CoreController *m_core;
    Request *m_request;
};

} // namespace ravik
