// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/models/rule.h"

namespace ravik {

// Converts between a comma-separated rule line and its split record. parseString takes the flags
// out first, then reads the first part as type, the last as target and all between as payload;
// value() joins them again in that order.
Expected<ParsedRule> ParsedRule::parseString(const QString &line) {
    QStringList parts = line.split(u',');
    ParsedRule rule;
    rule.src = parts.contains(QStringLiteral("src"));
    rule.noResolve = parts.contains(QStringLiteral("no-resolve"));
    // Removed before the count and before last(), so a trailing flag is neither counted as a part
    // nor taken for the target.
    parts.removeIf([](const QString &p) { return p == u"src" || p == u"no-resolve"; });
    if (parts.size() < 2)
        return unexpected(QStringLiteral("not a rule line (it needs a type and a target): %1").arg(line));

    static const QHash<QString, RuleAction> types = [] {
        QHash<QString, RuleAction> t;
        for (qsizetype i = 0, n = json::enumCount<RuleAction>(); i < n; ++i)
            t.insert(ruleActionText(RuleAction(i)), RuleAction(i));
        return t;
    }();
    // An unknown type word is no error: the line reads as a DOMAIN rule.
    rule.ruleAction = types.value(parts.first(), RuleAction::DOMAIN);
    if (rule.ruleAction == RuleAction::SUB_RULE)
        rule.subRule = parts.last();
    else
        rule.ruleTarget = parts.last();

    // A payload may hold commas itself: from X,(a,b),T the middle parts "(a" and "b)" are joined
    // back to "(a,b)". With just two parts it is empty.
    const QString payload = parts.mid(1, parts.size() - 2).join(u',');
    if (rule.ruleAction == RuleAction::RULE_SET)
        rule.ruleProvider = payload;
    else
        rule.content = payload;
    return rule;
}

QString ParsedRule::value() const {
    QStringList parts{ruleActionText(ruleAction),
                      (ruleAction == RuleAction::RULE_SET ? ruleProvider : content).value_or(QString()),
                      (ruleAction == RuleAction::SUB_RULE ? subRule : ruleTarget).value_or(QString())};
    // Flags come out as src, then no-resolve, whatever their order in the parsed line.
    if (ruleActionHasParams(ruleAction)) {
        if (src)
            parts.append(QStringLiteral("src"));
        if (noResolve)
            parts.append(QStringLiteral("no-resolve"));
    }
    return parts.join(u',');
}

} // namespace ravik
