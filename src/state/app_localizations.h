// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue texts the core side shows, and the message run time behind them. The
// localization layer installs the run time with the language tables; the basic one has none, so
// every text is its English default.
#pragma once

#include <QCoroTask>
#include <QLocale>
#include <QString>
#include <memory>
#include <optional>

namespace ravik {

class Localization {
public:
    virtual ~Localization() = default;
    // Loads the locale's table and makes it the current one; when no table fits, every text is
    // its English default.
    virtual QCoro::Task<> load(QLocale locale) = 0;
    // The current table's text for the key; none when the table has none.
    [[nodiscard]] virtual std::optional<QString> lookup(const QString &key) const = 0;
};

class BasicLocalization : public Localization {
public:
    QCoro::Task<> load(QLocale locale) override;
    [[nodiscard]] std::optional<QString> lookup(const QString &) const override { return std::nullopt; }
    [[nodiscard]] const QLocale &locale() const { return m_locale; }

private:
    QLocale m_locale = QLocale::c();
};

// Each text in the current language, else in English.
class AppLocalizations {
public:
    // Loads the locale's texts; afterwards `appLocalizations()` reads them.
    static QCoro::Task<> load(QLocale locale);

    [[nodiscard]] QString cancel() const { return text("cancel", "Cancel"); }
    [[nodiscard]] QString confirm() const { return text("confirm", "Confirm"); }
    [[nodiscard]] QString tip() const { return text("tip", "tip"); }
    [[nodiscard]] QString cacheCorrupt() const {
        return text("cacheCorrupt", "The cache is corrupt. Do you want to clear it?");
    }
    [[nodiscard]] QString add() const { return text("add", "Add"); }
    [[nodiscard]] QString profile() const { return text("profile", "Profile"); }
    [[nodiscard]] QString doYouWantToPass() const { return text("doYouWantToPass", "Do you want to pass"); }
    [[nodiscard]] QString create() const { return text("create", "Create"); }

private:
    [[nodiscard]] static QString text(const char *key, const char *english);
};

// The current catalogue, for code without a UI context.
const AppLocalizations &appLocalizations();

// The process's message run time; the basic one until another is installed.
Localization &localization();
void setLocalization(std::unique_ptr<Localization> instance);

} // namespace ravik
