// SPDX-License-Identifier: GPL-3.0-or-later
// The global state's start-up on real files in a temporary home: defaults, the legacy patch,
// the language, the accent colour, the orphan clean-up through a scripted core over the real
// socket (and nothing deleted when the stored configuration could not be read), the in-app log,
// the process-wide proxy rule and User-Agent, messages and dialogs, and the single-instance lock.
#include "corelink/system/helper_client.h"
#include "fakes/core_link_fixture.h"
#include "fakes/fake_secret_store.h"
#include "fakes/fake_shell.h"
#include "fakes/test_home.h"
#include "fakes/wait_for.h"
#include "foundation/http/http_overrides.h"
#include "foundation/path.h"
#include "foundation/preferences.h"
#include "foundation/print.h"
#include "foundation/request/request.h"
#include "foundation/safe_file.h"
#include "foundation/utils.h"
#include "l10n/app_localizations.h"
#include "state/basic_shell.h"
#include "state/global_state.h"
#include "state/headless_service.h"
#include "state/profile_files.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtConcurrent>
#include <optional>
#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

using namespace ravik;
using namespace Qt::StringLiterals;
using fakes::FakeCore;
using fakes::FakeSecretStore;
using fakes::FakeShell;

namespace {

void writeBytes(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QString fixture(const char *name) {
    return ravik::testing::fixturesDir() + QStringLiteral("/preferences/") + QLatin1StringView(name);
}

// The permission bits of a file or folder, -1 when it does not exist.
int modeOf(const QString &path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

Profile profileWithId(const char *id) {
    Profile profile;
    profile.id = QString::fromLatin1(id);
    profile.label = QString::fromLatin1(id);
    return profile;
}

// A configuration text that names profile "a" and fails the read on one bad value.
std::string unreadableConfigText() {
    Config config;
    config.profiles = {profileWithId("a")};
    Json j = config.toJson();
    j["proxiesStyle"]["layout"] = "sideways";
    return j.dump();
}

} // namespace

class TstGlobalState : public QObject {
    Q_OBJECT

    std::unique_ptr<fakes::TestHome> m_home;
    FakeSecretStore m_secrets;
    FakeShell m_shell;
    std::unique_ptr<testing::CoreLinkFixture> m_link;
    QString m_deleteAnswer; // what the fake core answers to a delete
    std::unique_ptr<GlobalState> m_state;

    QString home(const QString &relative = {}) const {
        return relative.isEmpty() ? m_home->path() : m_home->filePath(relative);
    }
    QString storePath() const { return appPath().sharedPreferencesPath(); }

    // A new process's view of the store file as it is now, and a fresh global state over it.
    // Until the state loads a language, every text is English, as in a new process.
    void restart() {
        AppLocalizations::load(LocaleTag{QStringLiteral("und"), std::nullopt, std::nullopt});
        m_state = std::make_unique<GlobalState>();
        m_state->setCoreController(*m_link->controller);
        setPreferences(std::make_unique<Preferences>(storePath(), m_secrets));
        m_shell = FakeShell::install();
    }

    void writeStore(const Json &members) {
        writeBytes(storePath(), QByteArray::fromStdString(members.dump()));
    }

    void startUp() {
        restart();
        QCoro::waitFor(m_state->initApp(10));
    }

    // The fake core connected over the socket; deletes are carried out and answered as told.
    void connectCore() {
        QCOMPARE(fakes::waitFor(m_link->controller->preload()), QString());
        QTRY_VERIFY(m_link->service->isCompleted());
    }

    QStringList deletedPaths() const {
        QStringList paths;
        for (const Json &request : m_link->core.requests())
            if (request["method"] == "deleteFile")
                paths << QString::fromStdString(request["data"].get<std::string>());
        return paths;
    }

    // profiles/a.yaml, profiles/b.yaml, profiles/providers/a, profiles/providers/c.
    void makeProfileFiles() {
        writeBytes(home(QStringLiteral("profiles/a.yaml")), "a: 1\n");
        writeBytes(home(QStringLiteral("profiles/b.yaml")), "b: 1\n");
        writeBytes(home(QStringLiteral("profiles/providers/a/p.yaml")), "p: 1\n");
        writeBytes(home(QStringLiteral("profiles/providers/c/p.yaml")), "p: 1\n");
    }

    void storeConfigWithProfiles(const QList<Profile> &profiles) {
        Config config;
        config.profiles = profiles;
        writeStore(Json{{"ravik.config", config.toJson().dump()}});
    }

private Q_SLOTS:
    void init() {
        m_home = std::make_unique<fakes::TestHome>();
        setAppPath(AppPath(m_home->path(), QCoreApplication::applicationDirPath()));
        m_deleteAnswer.clear();
        m_link = std::make_unique<testing::CoreLinkFixture>();
        m_link->core.setHandler([this](FakeCore &core, const Json &request) {
            if (request["method"] == "deleteFile") {
                const QString path = QString::fromStdString(request["data"].get<std::string>());
                if (m_deleteAnswer.isEmpty() && !QFile::remove(path))
                    QDir(path).removeRecursively();
                core.reply(request, m_deleteAnswer.toStdString());
            } else {
                core.reply(request, true);
            }
        });
    }

    void cleanup() {
        m_state.reset();
        m_link.reset();
        setPreferences(nullptr);
    }

    // Files of secrets left readable by every user by an earlier version are made private at
    // start; what is written later is private from the start, in private folders.
    void secretsArePrivate() {
        makeProfileFiles();
        writeStore(Json::object());
        writeBytes(home(QStringLiteral("config.yaml")), "secret: 1\n");
        for (const char *folder : {"", "profiles", "profiles/providers"})
            QVERIFY(::chmod(QFile::encodeName(home(QLatin1String(folder))).constData(), 0755) == 0);
        for (const char *file :
             {"config.yaml", "shared_preferences.json", "profiles/a.yaml", "profiles/b.yaml"})
            QVERIFY(::chmod(QFile::encodeName(home(QLatin1String(file))).constData(), 0644) == 0);
        startUp();
        for (const char *folder : {"", "profiles", "profiles/providers"})
            QCOMPARE(modeOf(home(QLatin1String(folder))), 0700);
        for (const char *file :
             {"config.yaml", "shared_preferences.json", "profiles/a.yaml", "profiles/b.yaml"})
            QCOMPARE(modeOf(home(QLatin1String(file))), 0600);

        // A file written again stays private though something opened it up in between; the
        // folders the writer makes are private too.
        QVERIFY(::chmod(QFile::encodeName(home(QStringLiteral("config.yaml"))).constData(), 0644) == 0);
        QCOMPARE(writeFileWhole(home(QStringLiteral("config.yaml")), "secret: 2\n"), QString());
        QCOMPARE(modeOf(home(QStringLiteral("config.yaml"))), 0600);
        QCOMPARE(writeFileWhole(home(QStringLiteral("new/deeper/x.yaml")), "secret: 3\n"), QString());
        QCOMPARE(modeOf(home(QStringLiteral("new"))), 0700);
        QCOMPARE(modeOf(home(QStringLiteral("new/deeper"))), 0700);
        QCOMPARE(modeOf(home(QStringLiteral("new/deeper/x.yaml"))), 0600);
    }

    // The start's privacy pass changes no mode through a link: a folder of the data folder that
    // is a link (to a folder every user shares, or any other) keeps its target's mode, and so do
    // the folders and files reached through it; the rest is made private as ever.
    void privacyPassFollowsNoLink_data() {
        QTest::addColumn<QString>("link"); // the folder of the data folder that is a link
        QTest::addColumn<int>("mode");     // of the folder it leads to
        QTest::newRow("temp, to a folder every user shares") << u"temp"_s << 01777;
        QTest::newRow("temp, to a folder others may read") << u"temp"_s << 0755;
        QTest::newRow("profiles") << u"profiles"_s << 0755;
        QTest::newRow("profiles/providers") << u"profiles/providers"_s << 0775;
    }
    void privacyPassFollowsNoLink() {
        QFETCH(QString, link);
        QFETCH(int, mode);
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString target = outside.filePath(u"target"_s);
        // What a linked profiles folder holds, readable by others as its owner left it.
        writeBytes(target + u"/a.yaml"_s, "a: 1\n");
        writeBytes(target + u"/providers/p/p.yaml"_s, "p: 1\n");
        QVERIFY(::chmod(QFile::encodeName(target + u"/a.yaml"_s).constData(), 0644) == 0);
        QVERIFY(::chmod(QFile::encodeName(target + u"/providers"_s).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(target).constData(), mode_t(mode)) == 0);
        makeProfileFiles();
        QDir(home(link)).removeRecursively();
        QVERIFY(QFile::link(target, home(link)));
        writeStore(Json::object());
        // The folders of the data folder that are neither the link nor reached through it.
        QStringList folders;
        for (const QString &folder : {QString(), u"profiles"_s, u"profiles/providers"_s})
            if (folder != link && !folder.startsWith(link + u'/'))
                folders.append(folder);
        for (const QString &folder : std::as_const(folders))
            QVERIFY(::chmod(QFile::encodeName(home(folder)).constData(), 0755) == 0);
        startUp();
        QCOMPARE(modeOf(target), mode);
        QCOMPARE(modeOf(target + u"/a.yaml"_s), 0644);
        QCOMPARE(modeOf(target + u"/providers"_s), 0755);
        QVERIFY(QFileInfo(home(link)).isSymLink());
        for (const QString &folder : std::as_const(folders))
            QCOMPARE(modeOf(home(folder)), 0700);
    }

    // Nothing stored: the built-in defaults, Chinese, the initial application state, the
    // built-in handshake, the window prepared, and no clean-up.
    void startUpFromNothing() {
        connectCore();
        makeProfileFiles();
        startUp();
        QVERIFY(m_state->config() == Config());
        QVERIFY(!m_state->configFromStore());
        QCOMPARE(appLocalizations().localeName(), QStringLiteral("zh_CN"));
        QCOMPARE(appLocalizations().cancel(), QStringLiteral("取消"));
        const AppState &state = m_state->appState();
        QCOMPARE(state.version, qint64(10));
        QCOMPARE(state.coreStatus, CoreStatus::connecting);
        QCOMPARE(state.requests->maxLength(), qsizetype(1000));
        QCOMPARE(state.logs->maxLength(), qsizetype(1000));
        QCOMPARE(state.traffics->maxLength(), qsizetype(30));
        QCOMPARE(m_state->helperHandshake(), helperHandshake());
        QCOMPARE(m_state->helperHandshake().size(), qsizetype(64));
        QCOMPARE(m_shell.window->calls, QStringList{QStringLiteral("init")});
        QCOMPARE(fakes::waitFor(m_state->_shakingStore()), QString());
        QVERIFY(deletedPaths().isEmpty());
        QVERIFY(QFile::exists(home(QStringLiteral("profiles/b.yaml"))));
    }

    void accentColour_data() {
        QTest::addColumn<std::optional<quint32>>("accent");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("none") << std::optional<quint32>() << false << quint32(0xFF9FE870);
        QTest::newRow("given") << std::optional<quint32>(0xFF2040A0) << false << quint32(0xFF2040A0);
        QTest::newRow("request fails") << std::optional<quint32>(0xFF2040A0) << true << quint32(0xFF9FE870);
    }

    // The palette read before a failing accent request stays.
    void accentColour() {
        QFETCH(std::optional<quint32>, accent);
        QFETCH(bool, fails);
        QFETCH(quint32, expected);
        restart();
        m_shell.appearance->accent = accent;
        m_shell.appearance->accentFails = fails;
        m_shell.appearance->palette = CorePalette{0xFF112233};
        QCoro::waitFor(m_state->_initDynamicColor());
        QCOMPARE(m_state->accentColor(), expected);
        QVERIFY(m_state->corePalette().has_value());
        QCOMPARE(m_state->corePalette()->primary, quint32(0xFF112233));
    }

    // The legacy patch moves into the configuration, in memory and in the store, and its key
    // goes; the next start finds nothing to move and the same configuration.
    void legacyPatchMigratedOnce() {
        QFile::copy(fixture("legacy_clash_config.json"), storePath());
        startUp();
        const Config first = m_state->config();
        QVERIFY(first.overrideDns);
        QCOMPARE(first.patchClashConfig.mixedPort, qint64(7899));
        QCOMPARE(first.patchClashConfig.mode, Mode::global);
        QVERIFY(first.patchClashConfig.tun.enable);

        Preferences reopened(storePath(), m_secrets);
        QVERIFY(!reopened.getClashConfig().value().has_value());
        const auto stored = fakes::waitFor(reopened.getConfig());
        QVERIFY(stored && stored.value());
        QVERIFY(*stored.value() == first);

        startUp();
        QVERIFY(m_state->config() == first);
        QVERIFY(m_state->configFromStore());
    }

    // A legacy value that cannot be read changes nothing and stays where it is.
    void unreadableLegacyPatchStays() {
        QFile::copy(fixture("legacy_clash_config_broken.json"), storePath());
        startUp();
        QVERIFY(m_state->config() == Config());
        Preferences reopened(storePath(), m_secrets);
        QVERIFY(!reopened.getClashConfig());
    }

    // The stored language is loaded at start-up; one that cannot be parsed gives the system's.
    // A QLocale always names a country, so "en" loads as en_US and zh_Hant_TW as zh_TW.
    void language_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString system = canonicalizedLocale(localeNameOf(LocaleTag::fromQLocale(QLocale::system())));
        QTest::newRow("zh_CN") << QStringLiteral("zh_CN") << QStringLiteral("zh_CN");
        QTest::newRow("language only") << QStringLiteral("en") << QStringLiteral("en_US");
        QTest::newRow("with script") << QStringLiteral("zh_Hant_TW") << QStringLiteral("zh_TW");
        QTest::newRow("four parts") << QStringLiteral("zh_Hans_CN_x") << system;
        QTest::newRow("no such language") << QStringLiteral("klingon") << system;
        QTest::newRow("empty") << QString() << system;
    }

    void language() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        Config config;
        config.appSetting.locale = text;
        writeStore(Json{{"ravik.config", config.toJson().dump()}});
        startUp();
        QCOMPARE(appLocalizations().localeName(), expected);
    }

    // The orphan clean-up as start-up runs it: everything that belongs to no profile is deleted
    // through the core, the rest stays.
    void orphanCleanUp() {
        connectCore();
        makeProfileFiles();
        storeConfigWithProfiles({profileWithId("a")});
        startUp();
        QVERIFY(m_state->configFromStore());
        QTRY_COMPARE(deletedPaths().size(), qsizetype(2));
        QCOMPARE(deletedPaths(), (QStringList{home(QStringLiteral("profiles/b.yaml")),
                                              home(QStringLiteral("profiles/providers/c"))}));
        QVERIFY(QFile::exists(home(QStringLiteral("profiles/a.yaml"))));
        QVERIFY(QFile::exists(home(QStringLiteral("profiles/providers/a/p.yaml"))));
        QVERIFY(!QFile::exists(home(QStringLiteral("profiles/b.yaml"))));
        QVERIFY(!QFileInfo::exists(home(QStringLiteral("profiles/providers/c"))));

        // Nothing left to delete; no directories at all is no error either.
        QCOMPARE(fakes::waitFor(m_state->_shakingStore()), QString());
        QCOMPARE(deletedPaths().size(), qsizetype(2));
        QDir(home(QStringLiteral("profiles"))).removeRecursively();
        QCOMPARE(fakes::waitFor(m_state->_shakingStore()), QString());
    }

    // A process saving the preference store and a profile's file over and over, killed at
    // random moments: the file is never torn, and after the start nothing is left beside it. What
    // an earlier version's writes left (the same names) goes too; a profile's file that a job of
    // this process is writing is no orphan.
    void killedSavesLeaveNothing() {
        QVERIFY(QDir().mkpath(home(QStringLiteral("profiles"))));
        for (int kill = 0; kill < 60; ++kill) {
            QProcess writer;
            writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writer.start(ravik::testing::programDir() + QStringLiteral("/store_writer"),
                         {home(), QStringLiteral("loop")});
            // Killed within its first rounds, at a moment of its own.
            const int rounds = QRandomGenerator::global()->bounded(1, 3);
            int saved = 0;
            while (saved < rounds && writer.waitForReadyRead(60000))
                saved += int(writer.readAll().count('\n'));
            QCOMPARE(writer.state(), QProcess::Running);
            QThread::usleep(QRandomGenerator::global()->bounded(30000));
            writer.kill();
            QVERIFY(writer.waitForFinished(60000));
        }
        QVERIFY(PreferenceStore::open(storePath()).value().getString(QStringLiteral("token")));
        writeBytes(home(QStringLiteral("shared_preferences.json.4k2j9x1q0a.tmp")),
                   "left by an earlier version");
        writeBytes(home(QStringLiteral("profiles/n.yaml")), "n: 1\n");
        writeBytes(home(QStringLiteral("notes.tmp")), "the user's");
        const auto leftovers = [this] {
            QStringList found;
            for (const QString &folder :
                 {home(), home(QStringLiteral("profiles")), home(QStringLiteral("temp"))})
                for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
                    if (name.endsWith(QStringLiteral(".tmp")) && name != u"notes.tmp")
                        found.append(name);
            return found;
        };

        connectCore();
        storeConfigWithProfiles({});
        const ProfileWriteTicket writing = ProfileExtension(profileWithId("n")).startWrite();
        startUp();
        QTRY_COMPARE(leftovers(), QStringList());
        QTRY_COMPARE(deletedPaths(), QStringList{home(QStringLiteral("profiles/p.yaml"))});
        QVERIFY(QFile::exists(home(QStringLiteral("profiles/n.yaml"))));
        QVERIFY(QFile::exists(home(QStringLiteral("notes.tmp"))));
    }

    // The start's sweep takes only its own leftovers: `<a name the client writes there>.<the
    // writer's random part>.tmp`, in the data folder, the profiles folder and temp; every other
    // name stays, however much it looks like one.
    void sweepTakesOnlyItsOwn_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("taken");
        for (const char *own :
             {"config.yaml.4k2j9x1q0a.tmp", "shared_preferences.json.0.tmp",
              "system_proxy.json.3w5e11264sgsf.tmp", "profiles/1700000000000.yaml.abc.tmp",
              "profiles/n.yaml.zz.tmp", "temp/validate1765990000123456qwertyui.yaml.4k2j9x1q0a.tmp"})
            QTest::newRow(own) << QString::fromLatin1(own) << true;
        for (const char *other :
             {"my.backup.tmp", "Notes.2024.tmp", "notes.tmp", "config.yaml.tmp", "config.yaml..tmp",
              "config.yaml.4K2J9X1Q0A.tmp", "config.yaml.4k2j9x1q0a.tmp.bak", "config.yaml.4k2j-9x1.tmp",
              "config.yaml.3w5e11264sgsg.tmp", "config.yaml.00000000000000.tmp", "other.json.4k2j9x1q0a.tmp",
              ".4k2j9x1q0a.tmp", "profiles/Notes.2024.tmp", "profiles/a.yml.4k2j9x1q0a.tmp",
              "profiles/.yaml.4k2j9x1q0a.tmp", "profiles/config.json.4k2j9x1q0a.tmp", "temp/my.backup.tmp",
              "temp/validate123.yaml.4k2j9x1q0a.tmp", "temp/config.yaml.4k2j9x1q0a.tmp"})
            QTest::newRow(other) << QString::fromLatin1(other) << false;
    }
    void sweepTakesOnlyItsOwn() {
        QFETCH(QString, name);
        QFETCH(bool, taken);
        writeBytes(home(name), "the user's\n");
        startUp();
        // A whole pass more: the start's own may still run.
        QCOMPARE(fakes::waitFor(m_state->_shakingStore()), QString());
        QCOMPARE(!QFile::exists(home(name)), taken);
    }

    // The file the core validates a profile from, left in temp by a client killed while the core
    // read it, goes at the next start: only a regular file of that exact name, never through a
    // link, and never the file of a validation this process has under way.
    void killedValidationLeavesNothing() {
        std::optional<Json> held; // the validation the core has not answered yet
        m_link->core.setHandler([&held](FakeCore &core, const Json &request) {
            if (request["method"] == "validateConfig")
                held = request;
            else
                core.reply(request, true);
        });
        connectCore();
        storeConfigWithProfiles({});
        const QString left = home(QStringLiteral("temp/validate1765990000123456qwertyui.yaml"));
        writeBytes(left, "proxies: [{name: n, password: secret}]\n");
        const QStringList kept{
            home(QStringLiteral("temp/validate1765990000123456qwertyui.yaml.bak")),
            home(QStringLiteral("temp/validate123.yaml")),
            home(QStringLiteral("temp/validate1765990000123456QWERTYUI.yaml")),
            home(QStringLiteral("temp/myvalidate1765990000123456qwertyui.yaml")),
        };
        for (const QString &path : kept)
            writeBytes(path, "the user's\n");
        const QTemporaryDir outside;
        const QString target = outside.filePath(QStringLiteral("validate1765990000123456asdfghjk.yaml"));
        writeBytes(target, "elsewhere\n");
        const QString link = home(QStringLiteral("temp/validate1765990000123456zxcvbnmm.yaml"));
        QVERIFY(QFile::link(target, link));

        auto validating = m_link->controller->validateProfile("proxies: []\n", QStringLiteral("p"));
        QTRY_VERIFY(held.has_value());
        const QString running = QString::fromStdString((*held)["data"].get<std::string>());
        QVERIFY(QFile::exists(running));

        startUp();
        QTRY_VERIFY(!QFile::exists(left));
        // A whole pass more, to be sure that none spares the running validation by its order.
        QCOMPARE(fakes::waitFor(m_state->_shakingStore()), QString());
        QVERIFY(QFile::exists(running));
        for (const QString &path : kept)
            QVERIFY2(QFile::exists(path), qPrintable(path));
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(QFile::exists(target));

        m_link->core.reply(*held, "");
        const CoreController::ProfileVerdict verdict = fakes::waitFor(std::move(validating));
        QVERIFY(verdict.answered);
        QVERIFY(!QFile::exists(running));
    }

    // A temp folder that is a link leads neither the start's sweeps nor a validation's file out of
    // the data folder.
    void validationStaysInTheDataFolder() {
        connectCore();
        storeConfigWithProfiles({});
        const QTemporaryDir outside;
        const QString foreign = outside.filePath(QStringLiteral("validate1765990000123456qwertyui.yaml"));
        writeBytes(foreign, "another program's\n");
        const QString foreignWrite = outside.filePath(QStringLiteral("notes.txt.4k2j9x1q0a.tmp"));
        writeBytes(foreignWrite, "another program's\n");
        QVERIFY(QFile::link(outside.path(), home(QStringLiteral("temp"))));

        startUp();
        QCOMPARE(fakes::waitFor(m_state->_shakingStore()), QString());
        QVERIFY(QFile::exists(foreign));
        QVERIFY(QFile::exists(foreignWrite));

        const CoreController::ProfileVerdict verdict =
            fakes::waitFor(m_link->controller->validateProfile("proxies: []\n", QStringLiteral("p")));
        QVERIFY(!verdict.written.ok());
        QVERIFY2(verdict.written.error.contains(u"is a link"), qPrintable(verdict.written.error));
        QCOMPARE(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{foreignWrite.section(u'/', -1), foreign.section(u'/', -1)}));
    }

    // The core's error ends the clean-up with that error.
    void orphanCleanUpError() {
        connectCore();
        makeProfileFiles();
        storeConfigWithProfiles({profileWithId("a")});
        restart();
        QCoro::waitFor(m_state->init());
        m_deleteAnswer = QStringLiteral("permission denied");
        QCOMPARE(fakes::waitFor(m_state->_shakingStore()), QStringLiteral("permission denied"));
        QVERIFY(QFile::exists(home(QStringLiteral("profiles/b.yaml"))));
    }

    void unreadableStore_data() {
        QTest::addColumn<QByteArray>("storeFile");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("configText");
        QTest::addColumn<QStringList>("laterDeleted");
        const QString text = QString::fromStdString(unreadableConfigText());
        QTest::newRow("configuration unreadable")
            << QByteArray::fromStdString(Json{{"ravik.config", text.toStdString()}}.dump()) << true << text
            << QStringList{QStringLiteral("profiles/b.yaml")};
        // Which profiles it named cannot be told: nothing is deleted while it is kept.
        QTest::newRow("configuration not JSON")
            << QByteArray("{\"ravik.config\":\"{oops\"}") << true << QStringLiteral("{oops") << QStringList();
        QTest::newRow("store not JSON")
            << QByteArray("{\"ravik.config\": ") << false << QString() << QStringList();
    }

    // The defaults taken for a configuration that could not be read hold no profiles: nothing
    // may be deleted for them. An unreadable configuration is kept aside, and the files of the
    // profiles it names stay even after the defaults were saved over it.
    void unreadableStore() {
        QFETCH(QByteArray, storeFile);
        QFETCH(bool, opens);
        QFETCH(QString, configText);
        QFETCH(QStringList, laterDeleted);
        connectCore();
        makeProfileFiles();
        writeBytes(storePath(), storeFile);
        startUp();
        QVERIFY(m_state->config() == Config());
        QVERIFY(!m_state->configFromStore());
        QCOMPARE(fakes::waitFor(m_state->_shakingStore()), QString());
        QVERIFY(deletedPaths().isEmpty());
        QVERIFY(QFile::exists(home(QStringLiteral("profiles/b.yaml"))));
        if (!opens) {
            QCOMPARE(QFile(storePath()).size(), storeFile.size()); // left for the user to decide
            return;
        }

        Preferences reopened(storePath(), m_secrets);
        const auto kept =
            reopened.store().value()->getStringList(QString::fromLatin1(GlobalState::unreadableConfigKey));
        QCOMPARE(kept, QStringList{configText});

        // The controller saves the defaults with a new profile c; the next start deletes only
        // what neither configuration names.
        Config saved;
        saved.profiles = {profileWithId("c")};
        QVERIFY(fakes::waitFor(preferences().saveConfig(saved)));
        restart();
        QCoro::waitFor(m_state->init());
        QVERIFY(m_state->configFromStore());
        QCOMPARE(fakes::waitFor(m_state->_shakingStore()), QString());
        QStringList expected;
        for (const QString &path : std::as_const(laterDeleted))
            expected << home(path);
        QCOMPARE(deletedPaths(), expected);
        QVERIFY(QFile::exists(home(QStringLiteral("profiles/a.yaml"))));
        QVERIFY(QFileInfo::exists(home(QStringLiteral("profiles/providers/c"))));

        // The same text is kept once, however often it is met.
        writeBytes(storePath(), storeFile);
        startUp();
        startUp();
        Preferences again(storePath(), m_secrets);
        QCOMPARE(again.store()
                     .value()
                     ->getStringList(QString::fromLatin1(GlobalState::unreadableConfigKey))
                     ->size(),
                 qsizetype(1));
    }

    // Once a controller is stored, log lines land in the in-app list in place (the same list
    // object), from any thread.
    void inAppLog() {
        restart();
        QCoro::waitFor(m_state->initApp(10));
        const auto logs = m_state->appState().logs;
        commonPrint().log(QStringLiteral("before"));
        QCOMPARE(logs->size(), qsizetype(0));
        m_state->setAppController(nullptr);
        QVERIFY(m_state->hasAppController());
        commonPrint().log(QStringLiteral("after"), LogLevel::warning);
        QCOMPARE(logs->size(), qsizetype(1));
        QCOMPARE(logs->at(0).payload, QStringLiteral("[APP] after"));
        QCOMPARE(logs->at(0).logLevel, LogLevel::warning);
        QVERIFY(m_state->appState().logs == logs);

        auto worker = QtConcurrent::run([] { commonPrint().log(QStringLiteral("from a worker")); });
        worker.waitForFinished();
        QTRY_COMPARE(logs->size(), qsizetype(2));
        QCOMPARE(logs->at(1).payload, QStringLiteral("[APP] from a worker"));

        m_state.reset(); // the sink goes with the state
        commonPrint().log(QStringLiteral("later"));
        QCOMPARE(logs->size(), qsizetype(2));
    }

    // The proxy rule follows the run time and the patch's mixed port; profile downloads follow
    // the patch's User-Agent; both let go when the state goes.
    void processWiring() {
        restart();
        m_state->wireProcessServices();
        const QUrl url(QStringLiteral("https://example.com/x"));
        QCOMPARE(tarnixHttpOverrides().handleFindProxy(url), QStringLiteral("DIRECT"));

        Config config;
        config.patchClashConfig.mixedPort = 7999;
        config.patchClashConfig.globalUa = QStringLiteral("clash.meta/1.18");
        m_state->setConfig(config);
        AppState state = m_state->appState();
        state.runTime = 1500;
        m_state->setAppState(state);
        QCOMPARE(tarnixHttpOverrides().handleFindProxy(url), QStringLiteral("PROXY localhost:7999"));
        QCOMPARE(request().profileUserAgent(), QStringLiteral("clash.meta/1.18"));

        state.runTime.reset();
        m_state->setAppState(state);
        QCOMPARE(tarnixHttpOverrides().handleFindProxy(url), QStringLiteral("DIRECT"));

        config.patchClashConfig.globalUa.reset();
        m_state->setConfig(config);
        QCOMPARE(request().profileUserAgent(), utils().ua());

        config.patchClashConfig.globalUa = QStringLiteral("custom/2");
        m_state->setConfig(config);
        state.runTime = 1;
        m_state->setAppState(state);
        m_state.reset();
        QCOMPARE(tarnixHttpOverrides().handleFindProxy(url), QStringLiteral("DIRECT"));
        QCOMPARE(request().profileUserAgent(), utils().ua());
    }

    void notifier() {
        restart();
        m_state->showNotifier(QString());
        QVERIFY(m_shell.messages->shown.isEmpty());
        m_shell.messages->context = false;
        m_state->showNotifier(QStringLiteral("no navigator yet"));
        QVERIFY(m_shell.messages->shown.isEmpty());
        m_shell.messages->context = true;
        bool pressed = false;
        m_state->showNotifier(QStringLiteral("copied"),
                              MessageAction{QStringLiteral("undo"), [&pressed] { pressed = true; }});
        QCOMPARE(m_shell.messages->shown.size(), qsizetype(1));
        QCOMPARE(m_shell.messages->shown.at(0).text, QStringLiteral("copied"));
        QCOMPARE(m_shell.messages->shown.at(0).action->label, QStringLiteral("undo"));
        m_shell.messages->shown.at(0).action->operation();
        QVERIFY(pressed);
    }

    void message_data() {
        QTest::addColumn<bool>("context");
        QTest::addColumn<std::optional<int>>("press");
        QTest::addColumn<std::optional<bool>>("expected");
        QTest::newRow("confirm") << true << std::optional<int>(1) << std::optional<bool>(true);
        QTest::newRow("cancel") << true << std::optional<int>(0) << std::optional<bool>(false);
        QTest::newRow("tap outside") << true << std::optional<int>() << std::optional<bool>();
        QTest::newRow("no navigator") << false << std::optional<int>(1) << std::optional<bool>();
    }

    void message() {
        QFETCH(bool, context);
        QFETCH(std::optional<int>, press);
        QFETCH(std::optional<bool>, expected);
        restart();
        m_shell.messages->context = context;
        m_shell.messages->press = press;
        const std::optional<bool> answer =
            fakes::waitFor(m_state->showMessage(QStringLiteral("<b>Clear</b> it?"), QStringLiteral("tip")));
        QCOMPARE(answer, expected);
        if (!context) {
            QVERIFY(m_shell.messages->dialogs.isEmpty());
            return;
        }
        QCOMPARE(m_shell.messages->dialogs.size(), qsizetype(1));
        const auto &asked = m_shell.messages->dialogs.at(0);
        QVERIFY(asked.dismissible);
        QCOMPARE(asked.dialog.title, QStringLiteral("tip"));
        QCOMPARE(asked.dialog.content, QStringLiteral("<b>Clear</b> it?"));
        QCOMPARE(asked.dialog.actions.size(), qsizetype(2));
        QCOMPARE(asked.dialog.actions.at(0).label, QStringLiteral("Cancel"));
        QCOMPARE(asked.dialog.actions.at(1).label, QStringLiteral("Confirm"));
    }

    // The buttons speak the language the start-up loaded (Chinese, by default).
    void messageButtonsInLanguage() {
        restart();
        QCoro::waitFor(m_state->init());
        fakes::waitFor(m_state->showMessage(QStringLiteral("?"), QStringLiteral("t")));
        const auto &actions = m_shell.messages->dialogs.at(0).dialog.actions;
        QCOMPARE(actions.at(0).label, QStringLiteral("取消"));
        QCOMPARE(actions.at(1).label, QStringLiteral("确定"));
    }

    // The bare executable's window: the first instance holds the lock, a second one ends its
    // process, and the lock is free again once the first is gone.
    void singleInstanceLock() {
        const QString lockPath = home(QStringLiteral("missing/dir/Tarnix.lock"));
        int ended = 0;
        auto first = std::make_unique<BasicWindow>(lockPath, [&ended] { ++ended; });
        QCoro::waitFor(first->init());
        QVERIFY(first->holdsLock());
        QCOMPARE(ended, 0);

        BasicWindow second(lockPath, [&ended] { ++ended; });
        QCoro::waitFor(second.init());
        QCOMPARE(ended, 1);
        QVERIFY(!second.holdsLock());

        first.reset();
        BasicWindow third(lockPath, [&ended] { ++ended; });
        QCoro::waitFor(third.init());
        QVERIFY(third.holdsLock());
        QCOMPARE(ended, 1);
    }

    // The headless start: no window, the core started and initialised, the current profile
    // applied with TUN off while the stored setting stays on, the listener started right after
    // the configuration was sent, and no tick armed.
    void headlessStart() {
        Config config;
        config.profiles = {profileWithId("a")};
        config.currentProfileId = QStringLiteral("a");
        config.patchClashConfig.tun.enable = true;
        writeStore(Json{{"ravik.config", config.toJson().dump()}});
        writeBytes(home(QStringLiteral("profiles/a.yaml")),
                   "proxies:\n  - {name: jp-1, type: socks5, server: 127.0.0.1, port: 1080}\n");
        m_link->core.setHandler([](FakeCore &core, const Json &request) {
            if (request["method"] == "getConfig")
                core.reply(request, Json{{"proxies", Json::array({Json{{"name", "jp-1"},
                                                                       {"type", "socks5"},
                                                                       {"server", "127.0.0.1"},
                                                                       {"port", 1080}}})}});
            else if (request["method"] == "setupConfig")
                core.reply(request, "");
            else
                core.reply(request, true);
        });
        restart();
        QCoro::waitFor(_service({QStringLiteral("ignored")}, *m_state, *m_link->controller));

        QTRY_VERIFY(std::any_of(m_link->core.requests().cbegin(), m_link->core.requests().cend(),
                                [](const Json &r) { return r["method"] == "startListener"; }));
        QStringList methods;
        for (const Json &request : m_link->core.requests())
            methods << QString::fromStdString(request["method"].get<std::string>());
        QVERIFY(methods.indexOf(QStringLiteral("initClash")) >= 0);
        QVERIFY(methods.indexOf(QStringLiteral("setupConfig")) >= 0);
        QVERIFY(methods.indexOf(QStringLiteral("setupConfig")) <
                methods.indexOf(QStringLiteral("startListener")));

        const YAML::Node written = YAML::LoadFile(appPath().configFilePath().toStdString());
        QCOMPARE(written["tun"]["enable"].as<bool>(), false);
        QCOMPARE(written["proxies"][0]["name"].as<std::string>(), std::string("jp-1"));
        QVERIFY(m_state->config().patchClashConfig.tun.enable);
        QVERIFY(m_shell.window->calls.isEmpty());
        for (const QTimer *timer : m_state->findChildren<QTimer *>())
            QVERIFY(!timer->isActive());
    }
};

QTEST_GUILESS_MAIN(TstGlobalState)
#include "tst_global_state.moc"
