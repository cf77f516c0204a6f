// SPDX-License-Identifier: GPL-3.0-or-later
// User rule lines in the core's rule syntax, and their split form used when the final
// configuration is built.
#pragma once

#include "foundation/models/record.h"

namespace ravik {

// One stored rule line.
struct Rule {
    QString id;
    QString value;

    RAVIK_RECORD(Rule, RAVIK_FIELD(id).required(), RAVIK_FIELD(value).required())
};

// A rule line split into type, payload, target and flags ("src", "no-resolve").
struct ParsedRule {
    RuleAction ruleAction = RuleAction::DOMAIN;
    std::optional<QString> content;      // the payload; absent for RULE-SET
    std::optional<QString> ruleTarget;   // absent for SUB-RULE
    std::optional<QString> ruleProvider; // RULE-SET only
    std::optional<QString> subRule;      // SUB-RULE only
    bool noResolve = false;
    bool src = false;

    RAVIK_RECORD(ParsedRule, RAVIK_FIELD(ruleAction).noJson(), RAVIK_FIELD(content).noJson(),
                 RAVIK_FIELD(ruleTarget).noJson(), RAVIK_FIELD(ruleProvider).noJson(),
                 RAVIK_FIELD(subRule).noJson(), RAVIK_FIELD(noResolve).noJson(), RAVIK_FIELD(src).noJson())

    // Splits a line; fails on a line of fewer than two parts besides the flags.
    static Expected<ParsedRule> parseString(const QString &line);
    // The rule line built back from the record.
    [[nodiscard]] QString value() const;
};

} // namespace ravik
