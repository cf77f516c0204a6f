// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/models/rule.h"

#include <QTest>

using namespace ravik;

// Takes rule lines through ParsedRule::parseString and checks the result twice: toText() shows
// which field each part landed in, and value() shows the line written back. The two can differ,
// because a flag may be read and then left out on writing. The parse and tooShort slots are fed by
// their _data tables, one run per row. hasParams checks ruleActionHasParams over the whole enum,
// the same trait that the dropped DOMAIN flag illustrates.
class TstRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("parsed");  // text form of the ParsedRule
        QTest::addColumn<QString>("written"); // the line written back

        // The values are streamed by position, so their order here must match the addColumn calls.
        const auto row = [](const char *name, const char *line, const char *parsed, const char *written) {
            QTest::newRow(name) << QString::fromUtf8(line) << QString::fromUtf8(parsed)
                                << QString::fromUtf8(written);
        };
        row("domain suffix", "DOMAIN-SUFFIX,example.com,DIRECT",
            "ParsedRule(ruleAction: RuleAction.DOMAIN_SUFFIX, content: example.com, ruleTarget: DIRECT, "
            "ruleProvider: null, "
            "subRule: null, noResolve: false, src: false)",
            "DOMAIN-SUFFIX,example.com,DIRECT");
        row("ip-cidr no-resolve", "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve",
            "ParsedRule(ruleAction: RuleAction.IP_CIDR, content: 10.0.0.0/8, ruleTarget: DIRECT, "
            "ruleProvider: null, "
            "subRule: null, noResolve: true, src: false)",
            "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve");
        // Flags come back in a fixed order, src before no-resolve, whatever order the input had.
        row("flags reordered", "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve,src",
            "ParsedRule(ruleAction: RuleAction.IP_CIDR, content: 10.0.0.0/8, ruleTarget: DIRECT, "
            "ruleProvider: null, "
            "subRule: null, noResolve: true, src: true)",
            "IP-CIDR,10.0.0.0/8,DIRECT,src,no-resolve");
        // The flag is still recorded as noResolve: true; only the written line loses it, as DOMAIN
        // is an action without parameters.
        row("flag dropped for DOMAIN", "DOMAIN,a.com,Proxy,no-resolve",
            "ParsedRule(ruleAction: RuleAction.DOMAIN, content: a.com, ruleTarget: Proxy, ruleProvider: "
            "null, "
            "subRule: null, noResolve: true, src: false)",
            "DOMAIN,a.com,Proxy");
        // For RULE-SET the second part names the provider, so content stays null.
        row("rule set", "RULE-SET,ads,REJECT",
            "ParsedRule(ruleAction: RuleAction.RULE_SET, content: null, ruleTarget: REJECT, ruleProvider: "
            "ads, "
            "subRule: null, noResolve: false, src: false)",
            "RULE-SET,ads,REJECT");
        // The last part goes to subRule here, and ruleTarget stays null.
        row("sub rule", "SUB-RULE,(AND,((NETWORK,TCP),(DST-PORT,443))),sub1",
            "ParsedRule(ruleAction: RuleAction.SUB_RULE, content: (AND,((NETWORK,TCP),(DST-PORT,443))), "
            "ruleTarget: null, "
            "ruleProvider: null, subRule: sub1, noResolve: false, src: false)",
            "SUB-RULE,(AND,((NETWORK,TCP),(DST-PORT,443))),sub1");
        // Splitting at each comma gives six pieces; the first is the type, the last the target,
        // and the four between are joined back into the content.
        row("and with commas", "AND,((DOMAIN,a.com),(NETWORK,UDP)),REJECT",
            "ParsedRule(ruleAction: RuleAction.AND, content: ((DOMAIN,a.com),(NETWORK,UDP)), ruleTarget: "
            "REJECT, "
            "ruleProvider: null, subRule: null, noResolve: false, src: false)",
            "AND,((DOMAIN,a.com),(NETWORK,UDP)),REJECT");
        // The content is empty, not null, so the written line has two commas in a row and differs
        // from the input.
        row("match two parts", "MATCH,DIRECT",
            "ParsedRule(ruleAction: RuleAction.MATCH, content: , ruleTarget: DIRECT, ruleProvider: null, "
            "subRule: null, "
            "noResolve: false, src: false)",
            "MATCH,,DIRECT");
        // A flag must fill a whole part: neither src.example.com nor no-resolve-proxy counts as
        // one.
        row("letters src inside a part", "DOMAIN,src.example.com,no-resolve-proxy",
            "ParsedRule(ruleAction: RuleAction.DOMAIN, content: src.example.com, ruleTarget: "
            "no-resolve-proxy, "
            "ruleProvider: null, subRule: null, noResolve: false, src: false)",
            "DOMAIN,src.example.com,no-resolve-proxy");
        row("lower-case type reads as DOMAIN", "domain-suffix,a.com,DIRECT",
            "ParsedRule(ruleAction: RuleAction.DOMAIN, content: a.com, ruleTarget: DIRECT, ruleProvider: "
            "null, "
            "subRule: null, noResolve: false, src: false)",
            "DOMAIN,a.com,DIRECT");
        // The doubled blanks are one from the text form and one from the input, as parts are not
        // trimmed.
        row("blanks kept", "DOMAIN, a.com, DIRECT",
            "ParsedRule(ruleAction: RuleAction.DOMAIN, content:  a.com, ruleTarget:  DIRECT, ruleProvider: "
            "null, "
            "subRule: null, noResolve: false, src: false)",
            "DOMAIN, a.com, DIRECT");
    }

    void parse() {
        QFETCH(QString, line);
        QFETCH(QString, parsed);
        QFETCH(QString, written);
        const auto rule = ParsedRule::parseString(line);
        // On failure this returns from the slot, so the dereferences below need a value.
        QVERIFY2(rule, qPrintable(rule.error()));
        QCOMPARE(rule->toText(), parsed);
        QCOMPARE(rule->value(), written);
    }

    void tooShort_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << QString();
        QTest::newRow("lone type") << QStringLiteral("MATCH");
        // Flags do not count as parts: without the two, only DIRECT is left, and one part is too
        // few.
        QTest::newRow("target and flags") << QStringLiteral("DIRECT,no-resolve,src");
    }
    void tooShort() {
        QFETCH(QString, line);
        QVERIFY(!ParsedRule::parseString(line));
    }

    void hasParams() {
        int count = 0;
        // Casting the index works only while the enumerators run from 0 without gaps.
        for (qsizetype i = 0; i < json::enumCount<RuleAction>(); ++i)
            count += ruleActionHasParams(RuleAction(i)) ? 1 : 0;
        // A new action with parameters must raise this total; the named checks below catch a swap
        // that leaves it at 7.
        QCOMPARE(count, 7);
        QVERIFY(ruleActionHasParams(RuleAction::GEOIP));
        QVERIFY(!ruleActionHasParams(RuleAction::DOMAIN));
    }
};

QTEST_GUILESS_MAIN(TstRules)
#include "tst_rules.moc"
