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
#include <qcoro/qcorotask.h>

namespace ravik {

class CoreController;
class Request;

// The most the proxy core reads as a profile: a larger one is refused before it is asked.
inline constexpr qint64 maxProfileBytes = 8 * 1024 * 1024;

// What the user reads when a file in `folder` could not be written, by the cause the write met.
[[nodiscard]] QString fileWriteFailureText(WriteFailure failure, const QString &folder);

class ProfileExtension {
public:
    // Empty pointers take the process's core controller and HTTP clients. The operations work on
    // copies, so the object may go away while they run.
    explicit ProfileExtension(Profile profile, CoreController *core = nullptr, Request *request = nullptr);

    // Whether the profile's file exists.
    [[nodiscard]] QCoro::Task<bool> check() const;
    // The file's path; the file is created empty, with its folders, when it does not exist.
    [[nodiscard]] QCoro::Task<Expected<QString>> getFile() const;
    // Has the core validate the bytes, then replaces the file with them; the profile stamped with
    // the time of the write. A failure, the file untouched, is said in the user's words: the
    // profile is larger than the core reads, the core's refusal (the profile named in it), or
    // why its file could not be written.
    [[nodiscard]] QCoro::Task<Expected<Profile>> saveFile(QByteArray bytes) const;
    // Downloads the profile's URL, takes label and quota from the response and saves the body.
    // One download of a profile runs at a time: an update asked for while one of the same
    // profile runs waits for it and has its outcome.
    [[nodiscard]] QCoro::Task<Expected<Profile>> update() const;
    // Restores a missing file of a profile with a URL; the stored profile is not changed.
    // "" on success (also when there was nothing to do), else why it failed.
    [[nodiscard]] QCoro::Task<QString> checkAndUpdate() const;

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
