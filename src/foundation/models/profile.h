// SPDX-License-Identifier: GPL-3.0-or-later
// Profiles: one subscription or file profile each, with its quota, its overwrite choice and the
// rules for its id and its label. The configuration text lives in the profile's own file.
#pragma once

#include "foundation/models/record.h"
#include "foundation/models/rule.h"

#include <QMutex>
#include <chrono>
#include <functional>

namespace ravik {

// The quota of a subscription, stored as the provider sends it.
struct SubscriptionInfo {
    qint64 upload = 0;
    qint64 download = 0;
    qint64 total = 0;
    qint64 expire = 0;

    RAVIK_RECORD(SubscriptionInfo, RAVIK_FIELD(upload), RAVIK_FIELD(download), RAVIK_FIELD(total),
                 RAVIK_FIELD(expire))

    // From the "subscription-userinfo" header ("upload=1; download=2; total=3; expire=4"). Never
    // fails: unusable parts are skipped, and no header gives four zeros.
    static SubscriptionInfo formHString(const std::optional<QString> &header);
};

// The core's quota form: an object with "Upload", "Download", "Total" and "Expire"; none for
// JSON null.
[[nodiscard]] std::optional<SubscriptionInfo> subscriptionInfoFormCore(const Json &j);

// Rules laid over the profile's configuration before it goes to the core.
struct StandardOverwrite {
    QList<Rule> addedRules;
    QList<QString> disabledRuleIds; // shared rules (Config.rules) this profile leaves out

    RAVIK_RECORD(StandardOverwrite, RAVIK_FIELD(addedRules), RAVIK_FIELD(disabledRuleIds))
};

// A script of Config.scripts run over the profile's configuration.
struct ScriptOverwrite {
    std::optional<QString> scriptId;

    RAVIK_RECORD(ScriptOverwrite, RAVIK_FIELD(scriptId))
};

// How the client changes the profile's configuration: by rules or by a script.
struct Overwrite {
    OverwriteType type = OverwriteType::standard;
    StandardOverwrite standardOverwrite;
    ScriptOverwrite scriptOverwrite;

    RAVIK_RECORD(Overwrite, RAVIK_FIELD(type), RAVIK_FIELD(standardOverwrite), RAVIK_FIELD(scriptOverwrite))
};

// Carried and stored; nothing reads it.
struct OverrideRule {
    OverrideRuleType type = OverrideRuleType::added;
    QList<Rule> overrideRules;
    QList<Rule> addedRules;

    RAVIK_RECORD(OverrideRule, RAVIK_FIELD(type), RAVIK_FIELD(overrideRules), RAVIK_FIELD(addedRules))
};

// Carried and stored; nothing reads it.
struct OverrideData {
    bool enable = false;
    OverrideRule rule;

    RAVIK_RECORD(OverrideData, RAVIK_FIELD(enable), RAVIK_FIELD(rule))
};

// One profile. Its id names its file ("profiles/<id>.yaml") and its provider directory.
struct Profile {
    QString id;
    std::optional<QString> label;
    std::optional<QString> currentGroupName;
    QString url;
    std::optional<QDateTime> lastUpdateDate;
    std::chrono::microseconds autoUpdateDuration{0};
    std::optional<SubscriptionInfo> subscriptionInfo;
    bool autoUpdate = true;
    // Group name to the proxy chosen in it. A lookup table: its order reaches nothing.
    QMap<QString, QString> selectedMap;
    OrderedSet<QString> unfoldSet;
    OverrideData overrideData;
    Overwrite overwrite;

    // Written as local time without a zone, to the millisecond.
    static Json writeLastUpdateDate(const std::optional<QDateTime> &date);

    RAVIK_RECORD(Profile, RAVIK_FIELD(id).required(), RAVIK_FIELD(label), RAVIK_FIELD(currentGroupName),
                 RAVIK_FIELD(url).hidden(), RAVIK_FIELD(lastUpdateDate).write(&Profile::writeLastUpdateDate),
                 RAVIK_FIELD(autoUpdateDuration).required(), RAVIK_FIELD(subscriptionInfo),
                 RAVIK_FIELD(autoUpdate), RAVIK_FIELD(selectedMap), RAVIK_FIELD(unfoldSet),
                 RAVIK_FIELD(overrideData), RAVIK_FIELD(overwrite))

    // A new profile for `url` with a fresh id from profileIds(), updated once a day.
    static Profile normal(const QString &url, const std::optional<QString> &label = std::nullopt);
};

// The first profile with that id.
[[nodiscard]] std::optional<Profile> getProfile(const QList<Profile> &profiles, const QString &id);

// The label after `label`: a trailing "(n)" counts up, otherwise "(1)" is appended.
[[nodiscard]] QString getOverwriteLabel(const QString &label);

// The label a profile is stored with among `profiles`: its own label (or, without one, its id)
// unless another profile already has it, else the next free label after it. A profile's own
// entry (same id) never clashes, and a missing label stays missing when nothing clashes.
[[nodiscard]] std::optional<QString> getLabel(const QList<Profile> &profiles,
                                              const std::optional<QString> &label, const QString &id);

// Hands out profile ids: the decimal milliseconds since the epoch, or one more than the last id
// when the clock has not moved past it, so no two profiles ever share an id even when they are
// made in the same millisecond.
class ProfileIdSource {
public:
    using Clock = std::function<qint64()>; // milliseconds since the epoch

    explicit ProfileIdSource(Clock clock = {});

    [[nodiscard]] QString next();
    // An id that is already taken (a stored profile's): later ids go past it.
    void notice(const QString &id);

private:
    Clock m_clock;
    QMutex m_mutex;
    qint64 m_last = 0;
};

// The process-wide id source.
ProfileIdSource &profileIds();

} // namespace ravik
