// SPDX-License-Identifier: GPL-3.0-or-later
// The final core configuration against the scripted fake core over the real socket: the
// "config.yaml" of a fixture profile byte for byte, the assembly's cases and failures from a
// fixture table, the set-up request, and what a failure leaves behind.
#include "fakes/core_link_fixture.h"
#include "fakes/test_home.h"
#include "fakes/wait_for.h"
#include "foundation/compute/script_engine.h"
#include "foundation/http/http_client.h"
#include "foundation/path.h"
#include "foundation/utils.h"
#include "l10n/app_localizations.h"
#include "state/global_state.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace ravik;
using fakes::FakeCore;

namespace {

// The same digits stand spelled out in goldenConfigYaml, which expects the core to be asked for
// "profiles/1700000000000.yaml"; change both together.
const QString profileId = QStringLiteral("1700000000000");

// A file that cannot be opened gives the same empty bytes as an empty one, so a missing file shows
// up only where the caller compares with text that is not empty.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Cuts an existing file to nothing and writes into that same file, so its inode stays;
// unchangedFileKept relies on this. The folder has to exist already, since QFile makes none. The
// file is closed on return, so the bytes can be read back at once.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A missing fixture reads as empty text, which the parser refuses with an exception, so a wrong
// name stops the test instead of passing as an empty table.
Json readFixture(const char *name) {
    return Json::parse(
        readFile(ravik::testing::fixturesDir() + QStringLiteral("/pipeline/") + QLatin1StringView(name))
            .toStdString());
}

// Ids are the prefix and the line's index: two lines with "r" become r0 and r1. A row's "disabled"
// list names rules by these ids, so reordering a row's "rules" changes which one is switched off.
QList<Rule> rulesOf(const Json &lines, const char *idPrefix) {
    QList<Rule> rules;
    for (size_t i = 0; i < lines.size(); ++i)
        rules.append({QLatin1StringView(idPrefix) + QString::number(i), json::toQString(lines[i])});
    return rules;
}

// The configuration a table row describes: one profile, current, with the row's rules, overwrite
// and DNS switches, and the row's patch over the default one.
Config configFor(const Json &settings) {
    Profile profile;
    profile.id = profileId;
    profile.autoUpdateDuration = std::chrono::hours(24);
    profile.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("hk-1"));
    // The prefix "a" keeps the profile's own rules apart from the shared ones, which get "r"
    // below; with one prefix for both, a disabled id could mean a rule in either list.
    profile.overwrite.standardOverwrite.addedRules =
        rulesOf(settings.value("addedRules", Json::array()), "a");
    for (const Json &id : settings.value("disabled", Json::array()))
        profile.overwrite.standardOverwrite.disabledRuleIds.append(json::toQString(id));
    // Just the word "script" changes the type. With the key absent, or with another word, the
    // profile keeps its default type, which setupStateAndParams expects to be the standard one.
    if (settings.value("overwrite", "") == "script")
        profile.overwrite.type = OverwriteType::script;

    Config config;
    config.profiles = {profile};
    config.currentProfileId = profileId;
    config.rules = rulesOf(settings.value("rules", Json::array()), "r");
    config.overrideDns = settings.value("overrideDns", false);
    config.networkProps.appendSystemDns = settings.value("appendSystemDns", false);
    // A row without "patch" goes through the same parser with an empty object, so the default
    // patch is whatever ClashConfig::fromJson makes of "{}".
    config.patchClashConfig = ClashConfig::fromJson(settings.value("patch", Json::object())).value();
    return config;
}

// Expected texts name the home directory "<home>".
Json withHome(Json value, const QString &home) {
    // Works on its own copy of the value and goes down through arrays and maps. In a map it is the
    // values that are visited, so "<home>" in a key stays as it is; numbers, booleans and null
    // come back unchanged.
    if (value.is_string()) {
        QString text = json::toQString(value);
        return text.replace(QStringLiteral("<home>"), home).toStdString();
    }
    if (value.is_structured())
        for (auto &item : value)
            item = withHome(item, home);
    return value;
}

} // namespace

// Each test runs between init() and cleanup(), once per data row, with a new home, link and state.
// A test steers the fake core through the three reply members, which the handler reads when a
// request arrives, so they must be set before the call that sends it. The test then looks at three
// things: the returned value or error, the "config.yaml" on disk, and the list of requests the
// fake core received.
class TstFinalConfig : public QObject {
    Q_OBJECT

    std::unique_ptr<fakes::TestHome> m_home;
    // Holds both ends of the link: the scripted core and the controller that talks to it. m_state
    // is given that controller by reference, so the link has to outlive the state.
    std::unique_ptr<testing::CoreLinkFixture> m_link;
    std::unique_ptr<GlobalState> m_state;
    // Sent as the answer to getConfig as long as m_profileError is empty; with an error text set,
    // this value is not used.
    Json m_profileReply = Json::object();
    QString m_profileError;
    // An empty string stands for a set-up the core accepted, any other text is the core's
    // complaint, and a JSON null leaves setupConfig without an answer.
    Json m_setupAnswer = "";
    // As the core's getConfig error: no answer at all.
    static constexpr QLatin1StringView silent{"<silent>"};

    // Worked out at each call, because the home, and with it the path, is a new one for every test
    // and data row.
    [[nodiscard]] QString configPath() const { return m_home->filePath(QStringLiteral("config.yaml")); }

private Q_SLOTS:
    void initTestCase() {
        // The client's own User-Agent, and so "global-ua", carries the application's version.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2.0"));
    }

    // The order matters: the home comes first because the application's paths point into it, the
    // handler is in place before the link starts, and the state comes last because it needs the
    // link's controller.
    void init() {
        m_home = std::make_unique<fakes::TestHome>();
        QVERIFY(m_home->isValid());
        // The path is set for the whole process, not for this object, so it has to be pointed at
        // the new home each time; otherwise the state would write into the home of the test
        // before.
        setAppPath(AppPath(m_home->path(), QCoreApplication::applicationDirPath()));
        // QTest uses one object for all the tests, so these members would carry the last test's
        // replies into the next one, such as the 4000 added rules of unchangedFileKept.
        m_profileReply = Json::object();
        m_profileError.clear();
        m_setupAnswer = "";
        m_link = std::make_unique<testing::CoreLinkFixture>();
        // Answers two methods, getConfig and setupConfig; a request for another method gets no
        // reply. The lambda holds this object and reads the members at the time of the request, so
        // a test may change them after init().
        m_link->core.setHandler([this](FakeCore &core, const Json &request) {
            const std::string method = request.value("method", "");
            if (method == "getConfig") {
                // Leaves the request hanging, which is a different case from an error reply: the
                // client has to notice by itself that nothing came.
                if (m_profileError == silent)
                    return;
                if (m_profileError.isEmpty())
                    core.reply(request, m_profileReply);
                else
                    core.reply(request, m_profileError.toStdString(), -1);
            } else if (method == "setupConfig" && !m_setupAnswer.is_null()) {
                core.reply(request, m_setupAnswer);
            }
        });
        QVERIFY(m_link->start());
        m_state = std::make_unique<GlobalState>();
        m_state->setCoreController(*m_link->controller);
    }

    // Takes things down in the reverse order of init(): the state refers to the link's controller,
    // and the home holds the files both work with. Resetting an empty pointer does nothing, so
    // this also fits an init() that stopped half way.
    void cleanup() {
        m_state.reset();
        m_link.reset();
        m_home.reset();
    }

    // A profile with providers, hosts, DNS, sniffer and rules, and the default patch: the file
    // the core reads, key order and quoting included; then the set-up with the profile's
    // selections and the test URL.
    void goldenConfigYaml() {
        m_profileReply = readFixture("profile.json");
        m_state->setConfig(configFor(Json::object()));
        const auto answer = fakes::waitFor(
            m_state->setupConfig(m_state->config().patchClashConfig, m_state->getSetupState(profileId)));
        QVERIFY2(answer.hasValue(), qPrintable(answer.error()));
        QCOMPARE(answer.value(), QString());

        // The home is a different folder on each run, so its path is turned into "<home>" before
        // the bytes are compared with the fixture.
        const QByteArray written =
            QByteArray(readFile(configPath())).replace(m_home->path().toUtf8(), "<home>");
        const QByteArray expected =
            readFile(ravik::testing::fixturesDir() + QStringLiteral("/pipeline/config.yaml"));
        // Compared by hand instead of with QCOMPARE, so that a difference leaves the whole text in
        // a file to be diffed. That file already has "<home>" in place of the real path, as the
        // fixture does.
        if (written != expected) {
            const QString actual =
                QDir(ravik::testing::binDir()).filePath(QStringLiteral("config.actual.yaml"));
            writeFile(actual, written);
            QFAIL(qPrintable(QStringLiteral("config.yaml differs from the fixture; see %1").arg(actual)));
        }

        // The whole list is compared, so this checks the order and also that each request was sent
        // exactly once.
        QCOMPARE(m_link->core.methods(),
                 (QStringList{QStringLiteral("getConfig"), QStringLiteral("setupConfig")}));
        const Json getConfig = m_link->requestsOf("getConfig").first();
        // The core gets the path of the profile and not its text, so it reads the file itself.
        QCOMPARE(json::toQString(getConfig["data"]),
                 m_home->filePath(QStringLiteral("profiles/1700000000000.yaml")));
        // The "data" of setupConfig is JSON text inside a JSON string, hence the second parse; the
        // "data" of getConfig above is a plain path.
        const Json setup = Json::parse(m_link->requestsOf("setupConfig").first()["data"].get<std::string>());
        Json expectedSetup = Json::object();
        // The nested braces make a map with one entry, {"Proxy": "hk-1"}, the selection configFor
        // gave the profile.
        expectedSetup["selected-map"] = {{"Proxy", "hk-1"}};
        expectedSetup["test-url"] = m_state->config().appSetting.testUrl.toStdString();
        QVERIFY(setup == expectedSetup);
    }

    void assembly_data() {
        QTest::addColumn<QByteArray>("row");
        // The row travels as JSON text in a QByteArray, a type the test table can hold, and
        // assembly() parses it back. A new case needs just an entry in the fixture, whose "name"
        // becomes the row's tag.
        for (const Json &row : readFixture("cases.json"))
            QTest::newRow(row["name"].get<std::string>().c_str()) << QByteArray::fromStdString(row.dump());
    }

    // Each row: the core's parsed profile, the client's settings, and what the final map holds
    // (values at JSON pointers, absent pointers, the top-level key order) or the error it fails
    // with.
    void assembly() {
        QFETCH(QByteArray, row);
        const Json c = Json::parse(row.toStdString());
        m_profileReply = c["profile"];
        m_state->setConfig(configFor(c["settings"]));
        // Builds the map alone, without writing "config.yaml" or setting up the core, so a row
        // tests the assembly and nothing after it.
        const auto built = fakes::waitFor(
            m_state->makeRealConfig(m_state->config().patchClashConfig, m_state->getSetupState(profileId)));
        // The row's text needs to be just a part of the error. Such a row ends here, so an
        // "expect", "absent" or "keys" beside "error" would not be looked at.
        if (c.contains("error")) {
            QVERIFY(!built);
            QVERIFY2(built.error().contains(json::toQString(c["error"])), qPrintable(built.error()));
            return;
        }
        QVERIFY2(built.hasValue(), qPrintable(built.error()));
        const Json &config = built.value();
        // Kept in a variable because items() refers to the value it is called on; a temporary
        // would be gone before the loop body ran.
        const Json expect = c.value("expect", Json::object());
        for (const auto &[pointer, value] : expect.items()) {
            const Json::json_pointer at(pointer);
            // Tested before at(), which throws on a missing pointer; this way the failure names
            // the pointer.
            QVERIFY2(config.contains(at), pointer.c_str());
            QVERIFY2(config.at(at) == withHome(value, m_home->path()),
                     qPrintable(QStringLiteral("%1: %2").arg(QString::fromStdString(pointer),
                                                             QString::fromStdString(config.at(at).dump()))));
        }
        const Json absent = c.value("absent", Json::array());
        for (const Json &pointer : absent)
            QVERIFY2(!config.contains(Json::json_pointer(pointer.get<std::string>())),
                     pointer.get<std::string>().c_str());
        // The keys are gathered into an array, and arrays compare position by position, so the
        // right keys in the wrong order fail too.
        if (c.contains("keys")) {
            Json keys = Json::array();
            for (const auto &[key, value] : config.items())
                keys.push_back(key);
            QVERIFY2(keys == c["keys"], keys.dump().c_str());
        }
        // Holds for each row that builds, whether or not it lists "keys": the rules are the last
        // entry of the map.
        QCOMPARE(std::prev(config.end()).key(), std::string("rules"));
    }

    // No current profile: an empty map is written and the core is still set up; it is not asked
    // for a profile.
    void noProfile_data() {
        QTest::addColumn<std::optional<QString>>("id");
        QTest::newRow("no id") << std::optional<QString>();
        QTest::newRow("empty id") << std::optional<QString>(QString());
    }
    // configFor still sets a current profile here, so the test also shows that the id given to
    // getSetupState decides, not the one in the configuration: getConfig is missing from the
    // requests.
    void noProfile() {
        QFETCH(std::optional<QString>, id);
        m_state->setConfig(configFor(Json::object()));
        const auto answer = fakes::waitFor(m_state->setupConfig(ClashConfig{}, m_state->getSetupState(id)));
        QVERIFY2(answer.hasValue(), qPrintable(answer.error()));
        QCOMPARE(readFile(configPath()), QByteArray("{}\n"));
        QCOMPARE(m_link->core.methods(), QStringList{QStringLiteral("setupConfig")});
    }

    // A failed build or write leaves the old "config.yaml" and sends no set-up.
    void failureKeepsOldFile_data() {
        QTest::addColumn<QString>("coreError");
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QString>("error");
        QTest::newRow("the core cannot parse the profile")
            << QStringLiteral("yaml: line 3: bad indentation") << QByteArray("{}")
            << appLocalizations().core_profileRefused(QStringLiteral("yaml: line 3: bad indentation"));
        // Here the core answers normally, with a list where a map belongs, so the failure arises
        // in the client's own assembly.
        QTest::newRow("the assembly fails") << QString() << QByteArray(R"({"hosts":[]})")
                                            << QStringLiteral("the profile's \"hosts\" is not a map");
        // No answer is no profile: never a configuration without nodes.
        QTest::newRow("the core does not answer")
            << QString(silent) << QByteArray("{}")
            << QStringLiteral("the core did not send the profile's configuration");
    }
    void failureKeepsOldFile() {
        QFETCH(QString, coreError);
        QFETCH(QByteArray, profile);
        QFETCH(QString, error);
        // Planted first, so that the old text found at the end proves the failed build did not
        // touch, empty or remove the file.
        QVERIFY(writeFile(configPath(), "old: 1\n"));
        m_profileError = coreError;
        m_profileReply = Json::parse(profile.toStdString());
        m_state->setConfig(configFor(Json::object()));
        const auto answer =
            fakes::waitFor(m_state->setupConfig(ClashConfig{}, m_state->getSetupState(profileId)));
        QCOMPARE(answer.error(), error);
        QCOMPARE(readFile(configPath()), QByteArray("old: 1\n"));
        QVERIFY(m_link->requestsOf("setupConfig").isEmpty());
    }

    // A config.yaml that already holds the configuration's very bytes is left as it is (a client on
    // a full disk still connects); one that differs anywhere, or holds more, is written again. The
    // configuration runs past one piece of the comparison.
    void unchangedFileKept_data() {
        QTest::addColumn<QByteArray>("change");
        QTest::addColumn<qint64>("at"); // -1: the end
        // Whether the second set-up leaves the planted file in place, judged by its inode and not
        // by its content.
        QTest::addColumn<bool>("kept");
        QTest::newRow("the same bytes") << QByteArray() << qint64(0) << true;
        QTest::newRow("a byte changed in the first piece") << QByteArray("#") << qint64(10) << false;
        // Counted back from the end: in a file of 140000 bytes, -2 is offset 139998. A comparison
        // that stopped after its first piece would miss this change.
        QTest::newRow("a byte changed past the first piece") << QByteArray("#") << qint64(-2) << false;
        // The old bytes are all there with one more behind them, so a comparison that ended with
        // the configuration's last byte, without looking at the length, would wrongly keep the
        // file.
        QTest::newRow("a byte more") << QByteArray("\n") << qint64(-1) << false;
    }
    void unchangedFileKept() {
        QFETCH(QByteArray, change);
        QFETCH(qint64, at);
        QFETCH(bool, kept);
        m_profileReply = readFixture("profile.json");
        // A reference into the member, so the rules pushed below are part of what the handler
        // sends. The core's reply calls the list "rule", while the final configuration calls it
        // "rules".
        Json &rules = m_profileReply["rule"];
        // Each rule has 31 fixed characters and its number: 4000 times 31 is 124000, and the
        // digits of 0 to 3999 add 14890. That makes 138890 bytes of rule text, above the 131072
        // checked below even before the rest of the file is counted.
        for (int i = 0; i < 4000; ++i)
            rules.push_back("DOMAIN,host-" + std::to_string(i) + ".example.com,DIRECT");
        m_state->setConfig(configFor(Json::object()));
        const auto first =
            fakes::waitFor(m_state->setupConfig(ClashConfig{}, m_state->getSetupState(profileId)));
        QVERIFY2(first.hasValue(), qPrintable(first.error()));
        const QByteArray written = readFile(configPath());
        QVERIFY(written.size() > 128 * 1024);

        QByteArray planted = written;
        // Three cases: -1 appends the change, an empty change leaves the bytes as written, and
        // otherwise one byte is overwritten, counted from the end when the offset is negative.
        // Overwriting keeps the length, so only the content can give the difference away.
        if (at == -1)
            planted += change;
        else if (!change.isEmpty())
            planted.replace(at < 0 ? planted.size() + at : at, change.size(), change);
        // The file is planted again even when the bytes are the same, and its inode is read after
        // that, so only what the second set-up does can change it.
        QVERIFY(writeFile(configPath(), planted));
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(configPath()).constData(), &before), 0);
        const auto again =
            fakes::waitFor(m_state->setupConfig(ClashConfig{}, m_state->getSetupState(profileId)));
        QVERIFY2(again.hasValue(), qPrintable(again.error()));
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(configPath()).constData(), &after), 0);
        // A write replaces the file by a new one under its name.
        QCOMPARE(after.st_ino == before.st_ino, kept);
        // Kept or written again, the file ends up with the configuration's own bytes.
        QCOMPARE(readFile(configPath()), written);
        // The core is set up a second time even if the file was kept; skipping the write does not
        // skip the request.
        QCOMPARE(m_link->requestsOf("setupConfig").size(), qsizetype(2));
    }

    void writeFailure() {
        // The profile is fine and the build succeeds; the failure comes from the write, since a
        // file cannot take the place of a folder.
        QVERIFY(QDir(m_home->path()).mkpath(QStringLiteral("config.yaml"))); // a folder in the way
        m_profileReply = readFixture("profile.json");
        m_state->setConfig(configFor(Json::object()));
        const auto answer =
            fakes::waitFor(m_state->setupConfig(ClashConfig{}, m_state->getSetupState(profileId)));
        QVERIFY(!answer);
        QVERIFY(!answer.error().isEmpty());
        QVERIFY(m_link->requestsOf("setupConfig").isEmpty());
    }

    // The core's answer to the set-up comes back as it is; the preload hook runs once the
    // request is under way.
    void setupAnswer() {
        // A complaint from the core is still a value of the result and not its error: the error
        // side is for set-ups that failed before the core could answer.
        m_setupAnswer = "proxy group Proxy not found";
        m_state->setConfig(configFor(Json::object()));
        int preloads = 0;
        const auto answer = fakes::waitFor(m_state->setupConfig(
            ClashConfig{}, m_state->getSetupState(std::nullopt), [&preloads] { ++preloads; }));
        QCOMPARE(answer.value(), QStringLiteral("proxy group Proxy not found"));
        QCOMPARE(preloads, 1);
    }

    // The inputs of an apply: the profile's added rules, then the shared ones it keeps; the
    // script its overwrite names; the update time in whole milliseconds.
    void setupStateAndParams() {
        // The rules get the ids a0, r0 and r1, and r1 is disabled, so the state below must hold a0
        // and then r0.
        Config config = configFor(Json::parse(
            R"({"addedRules":["DOMAIN,p.com,DIRECT"],"rules":["DOMAIN,s0.com,DIRECT","DOMAIN,s1.com,DIRECT"],"disabled":["r1"],"overrideDns":true})"));
        Profile &profile = config.profiles.first();
        // The last digits, 123, are there to be lost if the time were cut to whole seconds.
        profile.lastUpdateDate = QDateTime::fromMSecsSinceEpoch(1700000000123);
        profile.overwrite.scriptOverwrite.scriptId = QStringLiteral("s");
        // The wanted script comes second, so taking the first of the list instead of looking for
        // the id would give "other".
        config.scripts = {
            {QStringLiteral("t"), QStringLiteral("T"), QStringLiteral("other")},
            {QStringLiteral("s"), QStringLiteral("S"), QStringLiteral("function main(c) { return c; }")}};
        config.patchClashConfig.dns.ipv6 = true;
        m_state->setConfig(config);

        const SetupState state = m_state->getSetupState(profileId);
        QCOMPARE(state.profileId, std::optional<QString>(profileId));
        QCOMPARE(state.profileLastUpdateDate, std::optional<qint64>(1700000000123));
        // The type is still standard although a script is named and its text is filled in below:
        // the state carries both, and the type decides which of them the assembly uses.
        QCOMPARE(state.overwriteType, OverwriteType::standard);
        QCOMPARE(state.addedRules,
                 (QList<Rule>{{QStringLiteral("a0"), QStringLiteral("DOMAIN,p.com,DIRECT")},
                              {QStringLiteral("r0"), QStringLiteral("DOMAIN,s0.com,DIRECT")}}));
        QCOMPARE(state.scriptContent,
                 std::optional<QString>(QStringLiteral("function main(c) { return c; }")));
        QVERIFY(state.overrideDns);
        QVERIFY(state.dns.ipv6);

        // An unknown profile: every shared rule, the standard overwrite, no script, no date.
        const SetupState unknown = m_state->getSetupState(QStringLiteral("nope"));
        // The list of disabled ids belongs to the profile, so without the profile r1 is back among
        // the rules.
        QCOMPARE(unknown.addedRules, config.rules);
        QCOMPARE(unknown.overwriteType, OverwriteType::standard);
        QVERIFY(!unknown.scriptContent);
        QVERIFY(!unknown.profileLastUpdateDate);

        QCOMPARE(m_state->getSetupParams().selectedMap, profile.selectedMap);
        config.currentProfileId = std::nullopt;
        config.appSetting.testUrl = QStringLiteral("http://127.0.0.1/t");
        m_state->setConfig(config);
        const SetupParams params = m_state->getSetupParams();
        // The selections come from the current profile, so without one there are none; the test
        // URL is an application setting and is still given.
        QVERIFY(params.selectedMap.isEmpty());
        QCOMPARE(params.testUrl, QStringLiteral("http://127.0.0.1/t"));
    }

    // A profile script sees the profile as the core parsed it, rules under "rules" and
    // "proxy-providers" always present; the patch is laid over its result, and added rules are
    // not used with it.
    void script_data() {
        // An empty "error" means the script must succeed; otherwise the text has to appear
        // somewhere in the failure.
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("error");
        QTest::newRow("identity") << QStringLiteral("function main(c) { return c; }") << QString();
        // Touches the three things script() checks: a port that the patch must overwrite, a rule
        // placed in front, and a provider added to a map the profile did not have. Without that
        // map, setting "p" would throw.
        QTest::newRow("rewrites")
            << QStringLiteral(
                   "function main(c) { c['mixed-port'] = 1; c.rules.unshift('DOMAIN,s.com,DIRECT'); "
                   "c['proxy-providers'].p = {type: 'file', path: './p.yaml'}; return c; }")
            << QString();
        QTest::newRow("returns a number")
            << QStringLiteral("function main(c) { return 1; }") << QStringLiteral("number");
        QTest::newRow("returns nothing")
            << QStringLiteral("function main(c) { }") << QStringLiteral("undefined");
        QTest::newRow("syntax error")
            << QStringLiteral("function main(c) { return c; ") << QStringLiteral("SyntaxError");
        QTest::newRow("throws") << QStringLiteral("function main(c) { throw new Error('no nodes'); }")
                                << QStringLiteral("no nodes");
    }
    void script() {
#if !RAVIK_HAVE_QUICKJS
        QSKIP("this build has no script engine");
#endif
        QFETCH(QString, script);
        QFETCH(QString, error);
        // The engine gets a pointer to the client, and the state a pointer to the engine, so both
        // are kept until the end of the function. The next row starts with a new state that knows
        // neither.
        HttpClient network{HttpClient::Options{}};
        ScriptEngineOptions options;
        options.libraryPath = ravik::testing::binDir() + QStringLiteral("/libquickjs.so");
        const ScriptEngine engine(&network, options);
        m_state->setScriptEngine(&engine);
        m_profileReply = readFixture("profile.json");
        // Taken out of the core's reply, so a "proxy-providers" seen by the script can only have
        // been added by the client.
        m_profileReply.erase("proxy-providers");

        Config config = configFor(Json::parse(R"({"addedRules":["DOMAIN,added.com,DIRECT"]})"));
        config.scripts = {{QStringLiteral("s"), QStringLiteral("S"), script}};
        Profile &profile = config.profiles.first();
        profile.overwrite.scriptOverwrite.scriptId = QStringLiteral("s");
        m_state->setConfig(config);
        // Built from the same settings with the standard overwrite, to serve as the measure: the
        // scripted result should differ from it only where the script or the rules for scripts say
        // so.
        const auto plain = fakes::waitFor(
            m_state->makeRealConfig(config.patchClashConfig, m_state->getSetupState(profileId)));
        QVERIFY2(plain.hasValue(), qPrintable(plain.error()));

        profile.overwrite.type = OverwriteType::script;
        m_state->setConfig(config);
        QVERIFY(writeFile(configPath(), "old: 1\n"));
        const auto answer =
            fakes::waitFor(m_state->setupConfig(config.patchClashConfig, m_state->getSetupState(profileId)));
        if (!error.isEmpty()) {
            QVERIFY(!answer);
            QVERIFY2(answer.error().contains(error), qPrintable(answer.error()));
            QCOMPARE(readFile(configPath()), QByteArray("old: 1\n"));
            QVERIFY(m_link->requestsOf("setupConfig").isEmpty());
            return;
        }
        QVERIFY2(answer.hasValue(), qPrintable(answer.error()));
        // Built once more as a map, since setupConfig returns only the core's answer and the
        // comparison needs the values.
        const auto scripted = fakes::waitFor(
            m_state->makeRealConfig(config.patchClashConfig, m_state->getSetupState(profileId)));
        QVERIFY2(scripted.hasValue(), qPrintable(scripted.error()));

        Json expected = plain.value();
        // The profile's added rule stands first in the standard result, so index 0 is
        // "DOMAIN,added.com,DIRECT".
        expected["rules"].erase(0); // the added rule is not used with a script
        if (QTest::currentDataTag() == QByteArrayView("rewrites")) {
            expected["rules"].insert(expected["rules"].begin(), "DOMAIN,s.com,DIRECT");
            QVERIFY(scripted.value()["mixed-port"] == Json(7890)); // the patch's, laid over the result
            QVERIFY(scripted.value()["proxy-providers"] ==
                    Json::parse(R"({"p":{"type":"file","path":"./p.yaml"}})"));
        } else {
            QVERIFY(scripted.value()["proxy-providers"] == Json::object());
        }
        // The plain result has no "proxy-providers", as the profile lost its own above, while the
        // scripted one has the key even when empty. It was checked by itself, so it is removed
        // before the rest is compared.
        Json withoutProviders = scripted.value();
        withoutProviders.erase("proxy-providers");
        QVERIFY2(withoutProviders == expected, withoutProviders.dump().c_str());
    }

    // The file the core validates: written whole with its folders, private, and never through a
    // link at its name; a failure is its text.
    void validationFile() {
        // Neither "temp/deeper" nor the file exists yet, so the first write also has to make the
        // folders; the second one meets an existing file.
        const QString path = m_home->filePath(QStringLiteral("temp/deeper/validate1.yaml"));
        QCOMPARE(QCoro::waitFor(GlobalState::genValidateFileFormBytes(path, "a: 1\n")), QString());
        QCOMPARE(readFile(path), QByteArray("a: 1\n"));
        QCOMPARE(QCoro::waitFor(GlobalState::genValidateFileFormBytes(path, "b: 2\n")), QString());
        QCOMPARE(readFile(path), QByteArray("b: 2\n"));
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        // The mask drops the file type bits and keeps the permissions, which must be exactly read
        // and write for the owner.
        QCOMPARE(status.st_mode & 07777, mode_t(0600));

        const QTemporaryDir outside;
        const QString target = outside.filePath(QStringLiteral("shared.yaml"));
        QVERIFY(writeFile(target, "another program's\n"));
        QVERIFY(QFile::remove(path));
        // The name now leads to a file outside the home. Writing through it would change that
        // file, so the checks want a regular file at the name and the target's text untouched.
        QVERIFY(QFile::link(target, path));
        QCOMPARE(QCoro::waitFor(GlobalState::genValidateFileFormBytes(path, "c: 3\n")), QString());
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(readFile(path), QByteArray("c: 3\n"));
        QCOMPARE(readFile(target), QByteArray("another program's\n"));

        // A plain file stands where a folder is needed, so the folder cannot be made and the
        // returned text must not be empty.
        QVERIFY(writeFile(m_home->filePath(QStringLiteral("blocker")), "x"));
        const QString blocked = m_home->filePath(QStringLiteral("blocker/validate2.yaml"));
        QVERIFY(!QCoro::waitFor(GlobalState::genValidateFileFormBytes(blocked, "a: 1\n")).isEmpty());
        QVERIFY(!QCoro::waitFor(GlobalState::genValidateFileFormBytes(QString(), "a: 1\n")).isEmpty());

        // A validation that outlives the home its data folder was in makes none of them again.
        const QString homeless = m_home->filePath(QStringLiteral("gone/data/temp/validate3.yaml"));
        // Unlike "temp/deeper" above, whose home exists, here even "gone" is missing. The error
        // must name that folder, and it must still be missing afterwards.
        const QString error = QCoro::waitFor(GlobalState::genValidateFileFormBytes(homeless, "a: 1\n"));
        QVERIFY2(error.contains(m_home->filePath(QStringLiteral("gone")) + QStringLiteral(" is gone")),
                 qPrintable(error));
        QVERIFY(!QFileInfo::exists(m_home->filePath(QStringLiteral("gone"))));
    }
};

// Makes a QCoreApplication, whose event loop the socket and the awaited calls need, without asking
// for a display.
QTEST_GUILESS_MAIN(TstFinalConfig)
#include "tst_final_config.moc"
