// SPDX-License-Identifier: GPL-3.0-or-later
// The sign-in frame's input rules, for its QML views: the e-mail domains the panel allows (or the
// built-in defaults), the full e-mail address of the registration and reset forms, and the checks
// of the sign-in, registration and reset forms, in their order. A check answers the catalogue key
// of the first failing rule, or an empty text when the input passes.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace ravik {

class AuthRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // The shortest password the forms accept, in UTF-16 code units.
    static constexpr int minPasswordLength = 6;

    using QObject::QObject;

    // Two Chinese mail services first, then two international ones.
    Q_INVOKABLE [[nodiscard]] static QStringList defaultEmailSuffixes();
    // The reset form's domain when the panel allows none: the first default.
    Q_INVOKABLE [[nodiscard]] static QString fallbackSuffix();

    // The domains the registration and reset forms offer. Before the panel client is initialised,
    // or while the site configuration is empty: the defaults. Otherwise the text of each entry of
    // the configuration's "email_suffix" list, or none when that key is missing or not a list.
    Q_INVOKABLE [[nodiscard]] static QStringList emailSuffixes(bool initialized,
                                                               const QVariantMap &siteConfig);

    // The registration form's address: the input trimmed, then "@" and the chosen domain (the
    // first one while none is chosen) when there are domains; the input alone otherwise.
    Q_INVOKABLE [[nodiscard]] static QString registerEmail(const QString &input, const QStringList &suffixes,
                                                           const QVariant &selectedSuffix);
    // The reset form's address: the prefix trimmed, "@", the chosen domain.
    Q_INVOKABLE [[nodiscard]] static QString resetEmail(const QString &prefix, const QString &selectedSuffix);

    // "auth_fillAllFields" when either field is empty as typed; "auth_emailInvalid" when the
    // trimmed e-mail is not an address (one "@", a local part, a dotted domain, no blanks, at
    // most 254 characters), so that nothing is sent.
    Q_INVOKABLE [[nodiscard]] static QString loginError(const QString &email, const QString &password);
    // The send-code check: "auth_emailRequired" when the e-mail input is blank.
    Q_INVOKABLE [[nodiscard]] static QString sendCodeError(const QString &emailInput);
    // The five checks of the registration and reset forms, in order: e-mail, code, password,
    // its length, its confirmation (compared exactly, spaces included).
    Q_INVOKABLE [[nodiscard]] static QString passwordFormError(const QString &emailInput, const QString &code,
                                                               const QString &password,
                                                               const QString &confirm);
};

} // namespace ravik
