// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/enum/enum.h"

#include <QMetaEnum>

namespace ravik {

// Derives rule text from the enumerator's own name, so IP_CIDR6 gives "IP-CIDR6" and renaming a
// value changes the text.
QString ruleActionText(RuleAction action) {
    return QString::fromLatin1(QMetaEnum::fromType<RuleAction>().valueToKey(int(action))).replace(u'_', u'-');
}

bool ruleActionHasParams(RuleAction action) {
    switch (action) {
    case RuleAction::GEOIP:
    case RuleAction::IP_ASN:
    case RuleAction::SRC_IP_ASN:
    case RuleAction::IP_CIDR:
    case RuleAction::IP_CIDR6:
    case RuleAction::IP_SUFFIX:
    case RuleAction::RULE_SET:
        return true;
    // A newly added rule type gets false until it is listed above.
    default:
        return false;
    }
}

} // namespace ravik
