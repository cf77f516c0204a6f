// SPDX-License-Identifier: GPL-3.0-or-later
// Operations on one profile's configuration file: whether it exists, downloading it, having the
// core validate it and saving it. They store nothing but the file: callers put the returned
// profile into the profile list.
#pragma once

#include "foundation/expected.h"
#include "foundation/http/http_client.h"
#include "foundation/models/profile.h"

#include <QByteArray>
#include <qcoro/qcorotask.h>

namespace ravik {

class CoreController;
class Request;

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
    // the time of the write. Fails with the core's verdict (the file untouched) or the write error.
    [[nodiscard]] QCoro::Task<Expected<Profile>> saveFile(QByteArray bytes) const;
    // Downloads the profile's URL, takes label and quota from the response and saves the body.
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
