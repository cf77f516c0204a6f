// SPDX-License-Identifier: GPL-3.0-or-later
// One short user text for any panel or network error: a message the panel wrote for the user is
// shown as it is (less its technical prefix); a network failure becomes one of a few fixed
// sentences; anything else a general failure sentence.
#pragma once

#include <QString>
#include <exception>

namespace ravik {

class HttpError;

class ErrorHelper {
public:
    static QString getFriendlyMessage(const QString &errorText);
    static QString getFriendlyMessage(const HttpError &error);
    static QString getFriendlyMessage(const std::exception &error);

    ErrorHelper() = delete;
};

} // namespace ravik
